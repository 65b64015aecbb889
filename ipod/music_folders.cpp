#include "music_folders.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "discovery.h"
#include "utf8_path.h"

namespace tavrin {

namespace fs = std::filesystem;

std::string MusicFolderName(int number) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d", number);
    return name;
}

namespace {

std::optional<std::string> MusicFolder(const std::string& root, int number) {
    std::string name = MusicFolderName(number);
    return FindPath(root, {"iPod_Control", "Music", name});
}

bool IsHidden(const std::string& name) {
    // Also drops the "._" companions a Mac leaves on FAT drives.
    return !name.empty() && name[0] == '.';
}

}  // namespace

int CountMusicFolders(const std::string& root) {
    int n = 0;
    while (MusicFolder(root, n)) ++n;
    return n;
}

bool GatherSongPaths(const std::string& root, int count, std::vector<std::string>& paths,
                     std::string& error) {
    for (int f = 0; f < count; ++f) {
        std::optional<std::string> folder = MusicFolder(root, f);
        if (!folder) {
            error = "The music folder " + MusicFolderName(f) + " on " + root +
                    " can no longer be read.";
            return false;
        }
        std::error_code ec;
        fs::path dir = PathFromUtf8(*folder);
        // A plain file that bears a folder's name holds no songs.
        if (!fs::is_directory(dir, ec)) continue;
        std::vector<std::string> names;
        fs::directory_iterator it(dir, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::string name = Utf8FromPath(it->path().filename());
            std::error_code typeError;
            if (IsHidden(name) || !it->is_regular_file(typeError)) continue;
            names.push_back(std::move(name));
        }
        if (ec) {
            error = "The music folder " + *folder + " can no longer be read: " + ec.message();
            return false;
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            paths.push_back(Utf8FromPath(dir / PathFromUtf8(name)));
    }
    return true;
}

}  // namespace tavrin
