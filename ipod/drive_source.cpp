#include "ipod/drive_source.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace tavrin {

namespace fs = std::filesystem;

namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(const std::string& s) {
    auto isOct = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && isOct(s[i + 1]) && isOct(s[i + 2]) &&
            isOct(s[i + 3])) {
            out.push_back(
                static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::string ReadLine(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    return line;
}

// The whole disk a block device belongs to: the device itself, or for a
// partition the folder above it.
fs::path DiskOf(const fs::path& device) {
    std::error_code ec;
    if (fs::exists(device / "partition", ec)) return device.parent_path();
    return device;
}

bool IsRemovable(const std::string& sysfs, const std::string& majorMinor) {
    std::error_code ec;
    fs::path link = fs::path(sysfs) / "dev" / "block" / majorMinor;
    fs::path device = fs::canonical(link, ec);
    if (ec) return false;
    fs::path disk = DiskOf(device);
    if (ReadLine(disk / "removable") == "1") return true;
    // USB disks and card readers often say removable 0; their place in the
    // device tree still tells.
    for (const fs::path& part : disk) {
        std::string name = part.string();
        if (name.rfind("usb", 0) == 0) return true;
    }
    return false;
}

}  // namespace

LinuxDriveSource::LinuxDriveSource(std::string mountinfo, std::string sysfs)
    : mountinfo_(std::move(mountinfo)), sysfs_(std::move(sysfs)) {}

std::vector<Drive> LinuxDriveSource::Drives() {
    std::vector<Drive> drives;
    std::vector<std::string> devices;
    std::ifstream in(mountinfo_);
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mount-point options ... - type source super-options
        std::istringstream fields(line);
        std::string id, parent, majorMinor, root, mountPoint;
        if (!(fields >> id >> parent >> majorMinor >> root >> mountPoint)) continue;
        // Only block devices: pseudo and network file systems have none in sysfs.
        std::error_code ec;
        if (!fs::exists(fs::path(sysfs_) / "dev" / "block" / majorMinor, ec)) continue;
        Drive drive{Unescape(mountPoint), IsRemovable(sysfs_, majorMinor)};
        // A later mount on the same point hides the earlier one.
        bool replaced = false;
        for (Drive& d : drives) {
            if (d.root == drive.root) {
                d = drive;
                replaced = true;
            }
        }
        if (!replaced) drives.push_back(drive);
    }
    return drives;
}

#ifdef _WIN32
std::vector<Drive> WindowsDriveSource::Drives() {
    std::vector<Drive> drives;
    wchar_t buffer[512] = {};
    DWORD n = GetLogicalDriveStringsW(511, buffer);
    for (const wchar_t* p = buffer; p < buffer + n && *p != L'\0'; p += wcslen(p) + 1) {
        // Roots come as E:\; the program names a drive E:.
        char root[3] = {static_cast<char>(p[0]), ':', '\0'};
        drives.push_back({root, GetDriveTypeW(p) == DRIVE_REMOVABLE});
    }
    return drives;
}
#endif

std::unique_ptr<DriveSource> MakeSystemDriveSource() {
#ifdef _WIN32
    return std::make_unique<WindowsDriveSource>();
#else
    return std::make_unique<LinuxDriveSource>();
#endif
}

}  // namespace tavrin
