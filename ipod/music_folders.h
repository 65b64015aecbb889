#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "base/result.h"
#include "ipod/errors.h"

#include "base/read_fault.h"
#include "base/watched_call.h"

namespace tavrin {

// "F" and the number with at least two digits, as a sync names its folders:
// F00 ... F99, F100.
std::string MusicFolderName(int number);

// Every music folder under iPod_Control/Music of root, found once for a load:
// each folder named "F" and digits in any case (F00, f07, F100), in number
// order (F9 before F10 before F100). A folder missing between two others (a
// copy of the iPod made by hand) hides none after it. The path's other parts
// are found ignoring case too, as FAT keeps any case.
struct MusicFolders {
    std::string root;
    std::vector<std::string> folders;  // in number order, as named on the disk
};
MusicFolders FindMusicFolders(const std::string& root);

// The full path of every visible file in the folders found before, folder by
// folder, names sorted; an error when one of them can no longer be listed or
// is gone since (the iPod went away). Once stop is requested it returns at the
// next folder or entry with what it has so far; the caller tells that from a
// full list by the token. Each folder listed beats pulse, where there is one;
// fault, for tests, meets each folder's listing as it meets a song's read.
Result<std::vector<std::string>> GatherSongPaths(const MusicFolders& music,
                                                 std::stop_token stop = {},
                                                 CallPulse* pulse = nullptr,
                                                 const ReadFault* fault = nullptr);

}  // namespace tavrin
