#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_source.h"
#include "base/result.h"

namespace tavrin {

// One song as the iPod's database (iPod_Control/iTunes/iTunesDB) names it.
struct DbTrack {
    std::uint32_t Id = 0;
    std::string Title, Artist, Album, Genre, Composer, Comment;
    std::string FileType;  // "MPEG audio file", "AAC audio file", ...
    std::string Location;  // as stored: ":iPod_Control:Music:F07:ABCD.m4a"
    std::int32_t TrackNumber = 0, TrackCount = 0, Year = 0, LengthMs = 0, Bitrate = 0,
                 SampleRate = 0;
};

struct DbPlaylist {
    std::string Name;
    bool Master = false;  // the hidden list of every song, named after the iPod
    std::vector<std::uint32_t> TrackIds;
};

struct ITunesDb {
    std::vector<DbTrack> Tracks;
    std::vector<DbPlaylist> Playlists;
};

// Reads the songs and playlists of an iTunesDB (or a zlib-compressed
// iTunesCDB, where the build has zlib). The database is outside input: a
// record whose lengths do not fit inside its parent and the file ends the read
// with DatabaseDamaged, never a partial result; record kinds this reader does
// not know are skipped by their length. Errors: DatabaseNotRecognised when the
// first record is not "mhbd", DatabaseCompressed when it is compressed and
// cannot be inflated here, DatabaseDamaged (cause: what was wrong).
Result<ITunesDb> ReadITunesDb(ByteSource& source);

// The song's path below the iPod's root for a stored location:
// ":iPod_Control:Music:F07:ABCD.m4a" -> "iPod_Control/Music/F07/ABCD.m4a".
// Empty when the location is not of that form, or when any part of it could
// lead elsewhere (".", "..", a slash or backslash, a name of dots and spaces).
std::string SongPathOfLocation(std::string_view location);

}  // namespace tavrin
