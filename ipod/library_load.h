#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/result.h"
#include "ipod/itunes_db.h"
#include "ipod/song_rows.h"

namespace tavrin {

enum class LoadStatus {
    Loaded,          // rows hold the titled songs in their final order
    NoMusicFolders,  // the iPod has no F00
    Cancelled,
    Failed,  // the iPod could not be read (unplugged during the load)
};

struct GatheredPaths {
    LoadStatus status = LoadStatus::Loaded;
    std::vector<std::string> paths;
    std::optional<Error> error;  // why it Failed
};

// What named a song: its ID3v2 tag, its MP4 tags, the iPod's database, nothing.
enum class TitleSource : std::uint8_t { None, Id3, Mp4, Database };

struct LoadResult {
    LoadStatus status = LoadStatus::Loaded;
    std::vector<SongRow> rows;
    std::size_t filesRead = 0;
    std::optional<Error> error;  // why it Failed
    // What named each row, beside rows until SettleTitles; then empty.
    std::vector<TitleSource> sources;
    // Songs without an ID3v2 title that their MP4 tags, or else the iPod's
    // database, name: listed (and counted here by source) with allSongs, only
    // counted in leftOut without it, so that nobody loses music unknowingly.
    std::size_t fromMp4 = 0;
    std::size_t fromDatabase = 0;
    std::size_t leftOut = 0;
};

struct LoadOptions {
    // Threads that read the files the queue of reads leaves (every file where
    // there is none), each with one read in flight; 0 starts with a few and
    // grows to enough to keep a disk's queue full (32) once it finds the
    // files are not in the cache.
    unsigned threads = 0;
    // Called now and then from a reading thread with (files done, files in all),
    // and once at the end with both equal.
    std::function<void(std::size_t, std::size_t)> progress;
    // Also list the songs without an ID3v2 title that their MP4 tags, or else
    // the iPod's database, name.
    bool allSongs = false;
    // Read through the system's queue of reads where it has one; false reads
    // with the threads alone, as where it has none (for tests and measures).
    bool queueReads = true;
};

// The paths of the song files in the music folders of root; Cancelled, with no
// paths, when stop is requested before the last folder is listed.
GatheredPaths GatherLibrary(const std::string& root, std::stop_token stop = {});

// A row per path, in path order, untitled rows included; a song without an
// ID3v2 title is named by its MP4 tags when it has them. Stops early when
// asked to, or when a file's folder vanishes (the iPod unplugged).
LoadResult ReadSongRows(const std::vector<std::string>& paths, const LoadOptions& options,
                        std::stop_token stop = {});

// Reads the iPod's database, root/iPod_Control/iTunes/iTunesDB, each part of
// the path found ignoring case as FAT keeps any case. Errors as ReadITunesDb's;
// DatabaseUnreadable, with the path looked for as subject and the system's
// reason as cause, when there is no such file or it cannot be opened.
Result<ITunesDb> ReadIpodDatabase(const std::string& root);

// What matches a song file on the iPod to its database entry: its path below
// the root, iPod_Control/Music/Fnn/name (the path's last four parts), folded as
// the iPod's file system compares names. For an entry it is
// FoldCase(SongPathOfLocation(location)).
std::string SongKeyOfPath(const std::string& songPath);

// Names the rows that nothing named yet from the iPod's database of root. A
// database that is missing, damaged or of another kind names nothing.
void NameFromDatabase(const std::string& root, LoadResult& result);

// Keeps the rows to list: those named by their ID3v2 tags, and with allSongs
// those named otherwise, counted by source; without it those are counted as
// left out. Untitled rows go. Clears sources.
void SettleTitles(LoadResult& result, bool allSongs);

// Removes untitled rows and puts the rest in list order.
void FinishSongRows(std::vector<SongRow>& rows);

// Removes the rows that nothing named and puts the rest in list order, their
// sources beside them, so that SettleTitles can then give either list (with or
// without allSongs) of one load without ordering again: keeping some rows of
// an ordered list leaves them in their list order.
void OrderNamedRows(LoadResult& result);

// Everything above, one after the other.
LoadResult LoadLibrary(const std::string& root, const LoadOptions& options,
                       std::stop_token stop = {});

}  // namespace tavrin
