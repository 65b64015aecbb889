#pragma once

#include <string>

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

    bool operator==(const SongTag&) const = default;
};

void ClearSongTag(SongTag& tag);

}  // namespace tavrin
