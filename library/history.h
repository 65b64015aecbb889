#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "export/name_template.h"
#include "ipod/itunes_db.h"
#include "ipod/song_rows.h"

namespace tavrin {

// The listening history the iPod kept, written for the next player or
// service: iTunes and the system's device agent delete the iPod's "Play
// Counts" file at the next sync, so this is often the last chance to read it.
enum class HistoryFormat {
    Scrobbler,     // an Audioscrobbler portable player log (.scrobbler.log, 1.1)
    ListenBrainz,  // ListenBrainz's JSON listen import
    ItunesXml,     // an iTunes-style library XML (an Apple property list)
};

// "scrobbler", "listenbrainz", "itunes-xml"; nullopt for any other name.
std::optional<HistoryFormat> HistoryFormatNamed(std::string_view name);
// The file a format is written to where the user names none.
const char* HistoryFileName(HistoryFormat format);

struct HistorySettings {
    std::string client = "Orlune Tavrin";  // named in the scrobbler log's header
    // The iPod's root: the library XML's locations point at its songs...
    std::string root;
    // ...or at their copies, by the song's key (SongKeyOfPath of its path).
    std::unordered_map<std::string, std::string> copies;
};

struct HistoryFile {
    std::string text;
    std::size_t plays = 0;  // the plays written (each a line or a listen)
    std::size_t songs = 0;  // the songs they are of, or the songs of the library
};

// The plays since the last sync (the "Play Counts" file's, RecentPlays) as a
// scrobbler log or as listens, oldest first: the iPod keeps one time per song,
// its last play, so a song's earlier plays are given times counted back from
// it by the song's length (estimated). A song without a last played time has
// none to give and is left out. The library XML holds every song the database
// lists, with its counts, rating, dates and playlists.
HistoryFile WriteHistory(const ITunesDb& db, HistoryFormat format, const HistorySettings& settings);

class LoadedLibrary;

// What a face asks for: the format, and for the library XML the copies its
// locations point at.
struct HistoryRequest {
    HistoryFormat format = HistoryFormat::Scrobbler;
    std::string client = "Orlune Tavrin";
    // Where the songs were copied, and how: the rows an export there took
    // (the list's), named as the export names them. Unset: the iPod.
    std::optional<std::string> exportFolder;
    bool organize = false;
    std::shared_ptr<const NameTemplate> names;  // in place of organize's layouts
    std::vector<SongRow> rows;
};

// The history of the load's iPod, its database read as the load reads it (a
// watched wait: nullopt once stop is asked); the database's error where there
// is none to read.
std::optional<Result<HistoryFile>> MakeHistory(const LoadedLibrary& library,
                                               const HistoryRequest& request, std::stop_token stop);

// A time in seconds since 1970 as ISO 8601 in UTC: "2009-03-14T12:00:00Z".
std::string IsoTime(std::int64_t unixTime);

}  // namespace tavrin
