#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ipod/drive_source.h"

namespace tavrin {

// The iPod a folder the user named stands for: the folder itself when it holds
// iPod_Control, or the iPod around it when the iPod_Control folder itself was
// named (a folder picker lands there easily); none otherwise.
std::optional<std::string> IpodRootOfFolder(const std::string& folder);

// Which iPod a command reads: the folder it was given, else the one connected.
struct RootChoice {
    enum class Kind {
        Found,         // root is the iPod
        NotAnIpod,     // the folder given holds no iPod_Control
        NoneFound,     // none given and none connected
        SeveralFound,  // none given and several connected: candidates
    };
    Kind kind = Kind::NoneFound;
    std::string root;
    std::vector<std::string> candidates;
};
RootChoice ChooseIpodRoot(DriveSource& drives, const std::optional<std::string>& given);

}  // namespace tavrin
