#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "ipod/song_rows.h"

namespace tavrin {

// How an export names its copies: a text of tokens (%title %artist
// %albumartist %album %track %disc %year %genre %composer, %% for a "%"),
// "/" between folders, and {...} for text left out when any token in it is
// empty. The flat name and the Artist/Album layout of old keep their own
// rules, byte for byte: their templates are read as those layouts.
class NameTemplate {
  public:
    enum class Layout { Flat, Organized, Template };

    // The presets: the two layouts of old, and one that keeps compilations in
    // one folder and the discs of an album apart.
    static constexpr std::string_view kFlat = "%track %title";
    static constexpr std::string_view kOrganized = "%artist/%album/%track %title";
    static constexpr std::string_view kAlbumArtist = "%albumartist/%album/{%disc-}%track %title";

    // ExportError::BadNameTemplate saying what is wrong: an unknown token, a
    // brace not closed or inside another, no file name at the end.
    static Result<NameTemplate> Parse(std::string_view text);

    Layout Kind() const { return layout_; }
    // Whether the copies go into folders (where album covers then go).
    bool Foldered() const;
    const std::string& Text() const { return text_; }

    // The folders and the file name (without its extension) of row's copy,
    // each made safe as one name (fileRoom: the bytes the file name may
    // take). manyDiscs: the song's album has more than one disc, which
    // %disc is empty without.
    std::vector<std::string> Parts(const SongRow& row, bool manyDiscs, std::size_t fileRoom) const;

    // The album artist a song's folder takes: its own, else "Various
    // Artists" for a compilation, else its artist.
    static std::string AlbumArtistOf(const SongRow& row);

  private:
    enum class Token { Title, Artist, AlbumArtist, Album, Track, Disc, Year, Genre, Composer };
    struct Piece {
        enum class Kind { Text, Token, Slash, Optional } kind;
        std::string text;
        Token token = Token::Title;
        std::vector<Piece> inner;  // of an Optional
    };
    static std::string Value(Token token, const SongRow& row, bool manyDiscs);

    std::string text_;
    Layout layout_ = Layout::Template;
    std::vector<Piece> pieces_;
};

}  // namespace tavrin
