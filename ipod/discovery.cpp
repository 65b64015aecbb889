/*
 * Finds an iPod among the system's drives by looking for iPod_Control/iTunes/iTunesDB on each
 * removable drive, matching each path part regardless of ASCII case. FindPath walks the parts one
 * at a time, trying the exact name first and listing the folder only when that name is absent.
 * FindIpodDrive skips drives the caller declined. FindAllIpodDrives calls it again and again,
 * declining each root it finds, until nothing more turns up.
 */
#include "ipod/discovery.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/utf8_path.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace tavrin {

namespace fs = std::filesystem;

namespace {

// Only A to Z are folded, so other bytes, UTF-8 sequences included, must match exactly; strings of
// different lengths never match.
bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// The marker every iPod carries at its root.
const std::vector<std::string_view> kMarker = {"iPod_Control", "iTunes", "iTunesDB"};

}  // namespace

std::filesystem::path RootPath(const std::string& root) {
#ifdef _WIN32
    // A bare drive such as E: names the drive's current folder; its root is E:\.
    if (root.size() == 2 && root[1] == ':') return PathFromUtf8(root + "\\");
#endif
    return PathFromUtf8(root);
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(PathFromUtf8(path), ec) && !ec;
}

std::optional<std::string> FindPath(const std::string& root,
                                    const std::vector<std::string_view>& components) {
    fs::path current = RootPath(root);
    for (std::string_view name : components) {
        std::error_code ec;
        fs::path exact = current / PathFromUtf8(std::string(name));
        if (fs::exists(exact, ec)) {
            current = exact;
            continue;
        }
        // Only look through the folder when the exact name is not there.
        std::optional<fs::path> match;
        // A folder that cannot be listed leaves ec set, so the loop never runs and the component
        // counts as missing.
        fs::directory_iterator it(current, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            // The first matching entry in the directory's own order wins, so if two names differ
            // only by case, which one is taken depends on that order.
            if (SameIgnoringAsciiCase(Utf8FromPath(it->path().filename()), name)) {
                match = it->path();
                break;
            }
        }
        if (!match) return std::nullopt;
        current = *match;
    }
    return Utf8FromPath(current);
}

bool HoldsIpodControl(const std::string& root) {
    std::error_code ec;
    auto control = FindPath(root, {kMarker[0]});
    return control && fs::is_directory(PathFromUtf8(*control), ec);
}

namespace {

#ifdef _WIN32
// An empty card reader or floppy drive would otherwise make Windows ask the
// user, in a box, to insert a disk, once for every drive and every scan.
class NoDiskBoxes {
  public:
    // Sets the mode for this thread only and saves the previous one, which the destructor
    // restores.
    NoDiskBoxes() { ::SetThreadErrorMode(SEM_FAILCRITICALERRORS, &before_); }
    ~NoDiskBoxes() { ::SetThreadErrorMode(before_, nullptr); }
    NoDiskBoxes(const NoDiskBoxes&) = delete;
    NoDiskBoxes& operator=(const NoDiskBoxes&) = delete;

  private:
    DWORD before_ = 0;
};
#else
struct NoDiskBoxes {};
#endif

}  // namespace

DiscoveryResult FindIpodDrive(DriveSource& drives, const std::vector<std::string>& declinedDrives,
                              const std::string& heldRoot) {
    // Kept alive for the whole scan, so every drive probed below runs without the boxes.
    [[maybe_unused]] NoDiskBoxes quiet;
    for (const Drive& drive : drives.Drives()) {
        if (std::find(declinedDrives.begin(), declinedDrives.end(), drive.root) !=
            declinedDrives.end()) {
            continue;
        }
        if (!drive.removable) continue;
        auto marker = FindPath(drive.root, kMarker);
        if (marker && FileExists(*marker)) return {DiscoveryResult::Kind::Found, drive.root};
    }
    // With nothing declined, or no root held, the result is the default NotFound with an empty
    // root.
    if (!declinedDrives.empty() && !heldRoot.empty())
        return {DiscoveryResult::Kind::AllDeclined, {}};
    return {};
}

std::vector<std::string> FindAllIpodDrives(DriveSource& drives) {
    std::vector<std::string> roots, declined;
    for (;;) {
        // Each found root is added to the declined list, so the next call cannot return it again;
        // the loop ends at the first call that finds nothing new.
        DiscoveryResult r = FindIpodDrive(drives, declined, roots.empty() ? "" : roots.back());
        if (r.kind != DiscoveryResult::Kind::Found) return roots;
        roots.push_back(r.root);
        declined.push_back(r.root);
    }
}

}  // namespace tavrin
