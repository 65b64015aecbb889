#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipod/drive_source.h"

namespace tavrin {

// The folder a drive root names (E: becomes E:\, a mount point stays as it is).
std::filesystem::path RootPath(const std::string& root);

// True when a file (not a folder) exists at path; false on any failure.
bool FileExists(const std::string& path);

// Joins a root with a relative path of components, matching each component
// case-insensitively against what is on disk (vfat and copied trees keep any
// case). Returns the path as it exists, or nullopt.
std::optional<std::string> FindPath(const std::string& root,
                                    const std::vector<std::string_view>& components);

// True when root holds iPod_Control (any case) as a folder.
bool HoldsIpodControl(const std::string& root);

struct DiscoveryResult {
    enum class Kind { Found, AllDeclined, NotFound };
    Kind kind = Kind::NotFound;
    std::string root;  // set when Found

    bool operator==(const DiscoveryResult&) const = default;
};

// The first removable drive, not declined, that holds iPod_Control/iTunes/iTunesDB.
// When none is left: AllDeclined if something was declined and an iPod root is
// held from the previous search, else NotFound.
DiscoveryResult FindIpodDrive(DriveSource& drives, const std::vector<std::string>& declinedDrives,
                              const std::string& heldRoot);

// Every removable drive that holds the marker, in the system's order.
std::vector<std::string> FindAllIpodDrives(DriveSource& drives);

}  // namespace tavrin
