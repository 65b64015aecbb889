#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/result.h"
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

struct LoadResult {
    LoadStatus status = LoadStatus::Loaded;
    std::vector<SongRow> rows;
    std::size_t filesRead = 0;
    std::optional<Error> error;  // why it Failed
};

struct LoadOptions {
    // Threads that read tags, each with one file read in flight; 0 picks
    // enough to keep a disk's queue full (32).
    unsigned threads = 0;
    // Called now and then from a reading thread with (files done, files in all),
    // and once at the end with both equal.
    std::function<void(std::size_t, std::size_t)> progress;
};

// The paths of the song files in the music folders of root; Cancelled, with no
// paths, when stop is requested before the last folder is listed.
GatheredPaths GatherLibrary(const std::string& root, std::stop_token stop = {});

// A row per path, in path order, untitled rows included. Stops early when
// asked to, or when a file's folder vanishes (the iPod unplugged).
LoadResult ReadSongRows(const std::vector<std::string>& paths, const LoadOptions& options,
                        std::stop_token stop = {});

// Removes untitled rows and puts the rest in list order.
void FinishSongRows(std::vector<SongRow>& rows);

// Everything above, one after the other.
LoadResult LoadLibrary(const std::string& root, const LoadOptions& options,
                       std::stop_token stop = {});

}  // namespace tavrin
