/*
 * Picks the iPod root a command reads. A folder the user gives counts if it holds iPod_Control, or
 * if it is the iPod_Control folder itself, in which case its parent is taken. With no folder
 * given, the connected drives are searched, and a root is chosen only when exactly one is found.
 */
#include "library/ipod_root.h"

#include <filesystem>

#include "base/text.h"
#include "base/utf8_path.h"
#include "ipod/discovery.h"

namespace tavrin {

std::optional<std::string> IpodRootOfFolder(const std::string& folder) {
    if (HoldsIpodControl(folder)) return folder;
    const std::filesystem::path named = RootPath(folder);
    // The name is compared after FoldCase, so any capitalisation of iPod_Control matches.
    if (FoldCase(Utf8FromPath(named.filename())) != "ipod_control") return std::nullopt;
    std::string parent = Utf8FromPath(named.parent_path());
    if (!HoldsIpodControl(parent)) return std::nullopt;
    return parent;
}

RootChoice ChooseIpodRoot(DriveSource& drives, const std::optional<std::string>& given) {
    RootChoice choice;
    if (given) {
        std::optional<std::string> root = IpodRootOfFolder(*given);
        choice.kind = root ? RootChoice::Kind::Found : RootChoice::Kind::NotAnIpod;
        if (root) choice.root = std::move(*root);
        return choice;
    }
    choice.candidates = FindAllIpodDrives(drives);
    if (choice.candidates.empty()) {
        choice.kind = RootChoice::Kind::NoneFound;
    } else if (choice.candidates.size() > 1) {
        choice.kind = RootChoice::Kind::SeveralFound;
    } else {
        choice.kind = RootChoice::Kind::Found;
        choice.root = choice.candidates.front();
    }
    return choice;
}

}  // namespace tavrin
