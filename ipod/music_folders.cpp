#include "ipod/music_folders.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "base/thread_group.h"
#include "base/utf8_path.h"
#include "ipod/discovery.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace tavrin {

namespace fs = std::filesystem;

std::string MusicFolderName(int number) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d", number);
    return name;
}

namespace {

// iPod_Control/Music, found once per call rather than once per folder.
std::optional<std::string> MusicRoot(const std::string& root) {
    return FindPath(root, {"iPod_Control", "Music"});
}

// The number of a music folder's name ("F07", "f100") as its digits without
// leading zeros; none for any other name. A sync never leaves a folder out on
// purpose, but a copy of the iPod made by hand can, and no gap may hide the
// folders after it.
std::optional<std::string> FolderNumber(std::string_view name) {
    if (name.size() < 2 || (name[0] != 'F' && name[0] != 'f')) return std::nullopt;
    std::string_view digits = name.substr(1);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const std::size_t first = digits.find_first_not_of('0');
    return std::string(first == std::string_view::npos ? std::string_view() : digits.substr(first));
}

// Folders listed at once.
constexpr std::size_t kListingThreads = 4;

bool IsHidden(const std::string& name) {
    // Also drops the "._" companions a Mac leaves on FAT drives.
    return !name.empty() && name[0] == '.';
}

// The names of the files in dir that a file manager shows, in no set order.
// Checks stop once per entry: a slow iPod takes a trip to the device for each.
Status ListVisibleFiles(const fs::path& dir, std::vector<std::string>& names,
                        const std::stop_token& stop) {
#ifdef _WIN32
    // Windows marks hidden and system files by attribute, which the listing
    // gives with each name.
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileExW((SystemPath(dir) / L"*").c_str(), FindExInfoBasic, &entry,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_FILE_NOT_FOUND) return Ok();
        return Error{IpodError::MusicFolderUnreadable, Utf8FromPath(dir),
                     SystemReason(static_cast<int>(err))};
    }
    constexpr DWORD kNotASong = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                                FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;
    do {
        if (stop.stop_requested()) break;
        if (entry.dwFileAttributes & kNotASong) continue;
        std::string name = Utf8FromPath(fs::path(entry.cFileName));
        if (!IsHidden(name)) names.push_back(std::move(name));
    } while (::FindNextFileW(find, &entry));
    const DWORD err = stop.stop_requested() ? ERROR_NO_MORE_FILES : ::GetLastError();
    ::FindClose(find);
    if (err != ERROR_NO_MORE_FILES)
        return Error{IpodError::MusicFolderUnreadable, Utf8FromPath(dir),
                     SystemReason(static_cast<int>(err))};
    return Ok();
#else
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (stop.stop_requested()) return Ok();
        std::string name = Utf8FromPath(it->path().filename());
        std::error_code typeError;
        if (IsHidden(name) || !it->is_regular_file(typeError)) continue;
        names.push_back(std::move(name));
    }
    if (ec) return Error{IpodError::MusicFolderUnreadable, Utf8FromPath(dir), ec.message()};
    return Ok();
#endif
}

}  // namespace

MusicFolders FindMusicFolders(const std::string& root) {
    MusicFolders found{root, {}};
    std::optional<std::string> music = MusicRoot(root);
    if (!music) return found;
    struct Numbered {
        std::string digits;  // without leading zeros, so that length orders them first
        std::string name;
        fs::path path;
    };
    std::vector<Numbered> numbered;
    std::error_code ec;
    fs::directory_iterator it(PathFromUtf8(*music), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::string name = Utf8FromPath(it->path().filename());
        std::optional<std::string> digits = FolderNumber(name);
        std::error_code typeError;
        if (!digits || !it->is_directory(typeError)) continue;
        numbered.push_back({std::move(*digits), std::move(name), it->path()});
    }
    // By number, as a sync fills them; F1 beside F01 (a copy made by hand)
    // keeps one order from one load to the next.
    std::sort(numbered.begin(), numbered.end(), [](const Numbered& a, const Numbered& b) {
        if (a.digits.size() != b.digits.size()) return a.digits.size() < b.digits.size();
        if (a.digits != b.digits) return a.digits < b.digits;
        return a.name < b.name;
    });
    for (const Numbered& n : numbered) found.folders.push_back(Utf8FromPath(n.path));
    return found;
}

Result<std::vector<std::string>> GatherSongPaths(const MusicFolders& music, std::stop_token stop,
                                                 CallPulse* pulse, const ReadFault* fault) {
    const std::string& root = music.root;
    // Each folder's listing, or why it has none.
    struct Folder {
        std::vector<std::string> paths;
        std::optional<Error> error;
    };
    std::vector<Folder> folders(music.folders.size());
    std::atomic<std::size_t> next{0};
    auto list = [&] {
        for (std::size_t f; !stop.stop_requested() && (f = next.fetch_add(1)) < folders.size();) {
            Folder& out = folders[f];
            const std::string& folder = music.folders[f];
            std::error_code ec;
            fs::path dir = PathFromUtf8(folder);
            // Found when the load began: gone since, the iPod went with it.
            if (!fs::exists(dir, ec)) {
                out.error =
                    Error{IpodError::MusicFolderGone, Utf8FromPath(dir.filename()) + " on " + root};
                continue;
            }
            // Found as a folder, a plain file since: it holds no songs.
            if (!fs::is_directory(dir, ec)) continue;
            std::vector<std::string> names;
            if (const int err = fault && *fault ? (*fault)(folder) : 0; err != 0) {
                out.error = Error{IpodError::MusicFolderUnreadable, folder, SystemReason(err)};
                continue;
            }
            Status listed = ListVisibleFiles(dir, names, stop);
            if (!listed) {
                out.error = Error{listed.error().code, folder, listed.error().cause};
                continue;
            }
            std::sort(names.begin(), names.end());
            // The folder's part of every path is converted once, not per song.
            const std::string prefix = Utf8FromPath(dir / "");
            out.paths.reserve(names.size());
            for (const std::string& name : names) out.paths.push_back(prefix + name);
            if (pulse) pulse->Beat();
        }
    };
    // A cold iPod answers several folders' listings at once about as soon as
    // one (half the time with four, measured); warm, they share the cores.
    RunOnThreads(std::min<std::size_t>(kListingThreads, folders.size()), list);
    // As one walk in folder order would end: at the first folder that failed.
    std::size_t total = 0;
    for (const Folder& folder : folders) {
        if (folder.error) return *folder.error;
        total += folder.paths.size();
    }
    std::vector<std::string> paths;
    paths.reserve(total);
    for (Folder& folder : folders)
        for (std::string& path : folder.paths) paths.push_back(std::move(path));
    return paths;
}

}  // namespace tavrin
