#pragma once

#include <string>
#include <string_view>

namespace tavrin {

// The texts read from a song's tags, UTF-8; a field is empty when no tag supplied it.
struct SongTag {
    std::string Artist;
    std::string Album;
    std::string Title;
    std::string Year;
    std::string Genre;
    std::string Comment;
    std::string Track;
    std::string EncodedBy;
    std::string Url;
    std::string Copyright;
    std::string Composer;
    std::string OriginalArtist;
    // For the copies' names: the album's artist, and the disc as "1/2".
    std::string AlbumArtist;
    std::string Disc;

    bool operator==(const SongTag&) const = default;
};

void ClearSongTag(SongTag& tag);

struct SongTagField {
    std::string_view name;
    std::string SongTag::*member;
};

// The fields of SongTag the outputs list, named, in the order declared: all
// but the album artist and the disc, which only name copies.
inline constexpr SongTagField kSongTagFields[] = {
    {"Artist", &SongTag::Artist},     {"Album", &SongTag::Album},
    {"Title", &SongTag::Title},       {"Year", &SongTag::Year},
    {"Genre", &SongTag::Genre},       {"Comment", &SongTag::Comment},
    {"Track", &SongTag::Track},       {"EncodedBy", &SongTag::EncodedBy},
    {"Url", &SongTag::Url},           {"Copyright", &SongTag::Copyright},
    {"Composer", &SongTag::Composer}, {"OriginalArtist", &SongTag::OriginalArtist},
};

}  // namespace tavrin
