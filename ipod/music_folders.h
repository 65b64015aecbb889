#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "base/result.h"
#include "ipod/errors.h"

namespace tavrin {

// "F" and the number with at least two digits: F00 ... F99, F100.
std::string MusicFolderName(int number);

// The consecutive music folders F00, F01, ... under iPod_Control/Music of
// root, found once for a load (each part of the path ignoring case, as FAT
// keeps any case); the folders after the first gap are not seen.
struct MusicFolders {
    std::string root;
    std::vector<std::string> folders;  // in number order
};
MusicFolders FindMusicFolders(const std::string& root);

// Number of consecutive music folders F00, F01, ... under iPod_Control/Music of
// root; the folders after the first gap are not seen.
int CountMusicFolders(const std::string& root);

// The full path of every visible file in music folders 0 to count - 1, folder
// by folder, names sorted; an error when a counted folder can no longer be
// listed (the iPod went away). Once stop is requested it returns at the next
// folder or entry with what it has so far; the caller tells that from a full
// list by the token.
Result<std::vector<std::string>> GatherSongPaths(const std::string& root, int count,
                                                 std::stop_token stop = {});
// The same over folders found before; a folder gone since is an error.
Result<std::vector<std::string>> GatherSongPaths(const MusicFolders& music,
                                                 std::stop_token stop = {});

}  // namespace tavrin
