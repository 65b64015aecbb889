#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/byte_source.h"
#include "base/result.h"
#include "ipod/errors.h"

namespace tavrin {

// A text of the database. Those the reader fills live in one store that the
// ITunesDb owns: a full iPod holds some hundred thousand of them, and a heap
// block each cost more than reading the file. A copy of a track or text is an
// ordinary one again; a track moved out of the database lives only as long as
// the database does.
using DbText = std::pmr::string;

// One song as the iPod's database (iPod_Control/iTunes/iTunesDB) names it.
struct DbTrack {
    DbTrack() = default;
    explicit DbTrack(std::pmr::memory_resource* texts)
        : Title(texts),
          Artist(texts),
          Album(texts),
          Genre(texts),
          Composer(texts),
          Comment(texts),
          FileType(texts),
          Location(texts),
          AlbumArtist(texts) {}

    std::uint32_t Id = 0;
    DbText Title, Artist, Album, Genre, Composer, Comment;
    DbText FileType;  // "MPEG audio file", "AAC audio file", ...
    DbText Location;  // as stored: ":iPod_Control:Music:F07:ABCD.m4a"
    DbText AlbumArtist;
    std::int32_t TrackNumber = 0, TrackCount = 0, Year = 0, LengthMs = 0, Bitrate = 0,
                 SampleRate = 0, DiscNumber = 0, DiscCount = 0;
    // What the iPod knew of the song. Times are seconds since 1970 (UTC as the
    // iPod's clock kept it), 0 for never; the counts include the plays and
    // skips of the "Play Counts" file since the last sync where it was read.
    std::int32_t Rating = 0;  // stars, 0 to 5
    std::uint32_t PlayCount = 0, SkipCount = 0;
    // Of PlayCount, the plays since the last sync (the "Play Counts" file's),
    // which no computer has seen yet.
    std::uint32_t RecentPlays = 0;
    std::int64_t LastPlayed = 0, LastSkipped = 0, DateAdded = 0;
    std::uint32_t MediaKind = 0;  // DbMediaKind bits; 0 in databases older than the field
    bool Compilation = false;
    std::uint64_t DbId = 0;       // what the artwork database names the song by
    std::uint32_t ArtworkId = 0;  // its artwork record (mhii), 0 for none known
};

// The kinds a database's media kind word combines.
enum DbMediaKind : std::uint32_t {
    kMediaAudio = 0x01,
    kMediaVideo = 0x02,
    kMediaPodcast = 0x04,
    kMediaAudiobook = 0x08,
    kMediaMusicVideo = 0x20,
    kMediaTvShow = 0x40,
};

struct DbPlaylist {
    DbPlaylist() = default;
    explicit DbPlaylist(std::pmr::memory_resource* texts) : Name(texts) {}

    DbText Name;
    bool Master = false;  // the hidden list of every song, named after the iPod
    std::vector<std::uint32_t> TrackIds;
};

struct ITunesDb {
    // First, so that it outlives the texts kept in it.
    std::shared_ptr<std::pmr::monotonic_buffer_resource> Texts =
        std::make_shared<std::pmr::monotonic_buffer_resource>();
    std::vector<DbTrack> Tracks;
    std::vector<DbPlaylist> Playlists;
};

// Seconds since 1970 of a time the iPod keeps as seconds since 1904; 0 stays 0.
std::int64_t UnixTimeOfMacTime(std::uint32_t macTime);

// One song's entry of the "Play Counts" file (iPod_Control/iTunes/Play Counts):
// what the iPod counted since the last sync, in the database's track order.
struct PlayCountEntry {
    std::uint32_t Plays = 0, Skips = 0;
    std::int64_t LastPlayed = 0, LastSkipped = 0;
    std::int32_t Rating = -1;  // stars, -1 where the entry holds none
};

// Reads the "Play Counts" file: an "mhdp" header, then an entry per song of at
// least 12 bytes (plays, last played, bookmark; then rating, and skips with
// the last skip in longer ones). Errors: DatabaseNotRecognised,
// DatabaseDamaged when its header or entries are cut off.
Result<std::vector<PlayCountEntry>> ReadPlayCounts(ByteSource& source);

// Adds the entries to the songs in track order, as iTunes does at a sync: the
// plays and skips add up, a newer last play, last skip or rating replaces.
void ApplyPlayCounts(const std::vector<PlayCountEntry>& entries, ITunesDb& db);

// Reads the songs and playlists of an iTunesDB (or a zlib-compressed
// iTunesCDB, where the build has zlib). The database is outside input: a
// record whose lengths do not fit inside its parent and the file ends the read
// with DatabaseDamaged, never a partial result; record kinds this reader does
// not know are skipped by their length. Errors: DatabaseNotRecognised when the
// first record is not "mhbd", DatabaseCompressed when it is compressed and
// cannot be inflated here, DatabaseDamaged (cause: what was wrong).
Result<ITunesDb> ReadITunesDb(ByteSource& source);

// The songs of an On-The-Go playlist, one the user made on the iPod since the
// last sync (iPod_Control/iTunes/OTGPlaylistInfo, OTGPlaylistInfo_1, ...): an
// "mhpo" header and then, in playlist order, indexes into the database's track
// list (ITunesDb::Tracks). Errors: DatabaseNotRecognised when the file does not
// start with "mhpo", DatabaseDamaged when its header or entries are cut off.
Result<std::vector<std::uint32_t>> ReadOnTheGoPlaylist(ByteSource& source);

// The song's path below the iPod's root for a stored location:
// ":iPod_Control:Music:F07:ABCD.m4a" -> "iPod_Control/Music/F07/ABCD.m4a".
// Empty when the location is not of that form, or when any part of it could
// lead elsewhere (".", "..", a slash or backslash, a name of dots and spaces).
std::string SongPathOfLocation(std::string_view location);

// What matches a song file on the iPod to its database entry: its path below
// the root, iPod_Control/Music/Fnn/name (the path's last four parts), folded as
// the iPod's file system compares names. For an entry it is
// FoldCase(SongPathOfLocation(location)).
std::string SongKeyOfPath(const std::string& songPath);

// The database's songs by their key (the entry's side of SongKeyOfPath), for
// finding the entry of a song file; entries of no usable location are left out.
std::unordered_map<std::string, const DbTrack*> TracksBySongKey(const ITunesDb& db);

}  // namespace tavrin
