#pragma once

// Temporary folders shaped like an iPod: iPod_Control/iTunes/iTunesDB and music
// folders of small tagged MP3 files. The one maker of iPod folders for the C++
// tests and benchmarks; their databases come from tests/itunesdb_builder.h, the
// script tests' and the demo's folders from tests/make_ipod.py.

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>

#include <unistd.h>

#include "tests/byte_builder.h"
#include "tests/itunesdb_builder.h"

namespace tavrin::test {

class TempDir {
  public:
    TempDir() {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("tavrin-tree-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::string Str() const { return path_.string(); }

  private:
    std::filesystem::path path_;
};

// The whole of a file, as bytes in a string; empty when it cannot be read.
inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file below root with its bytes and time, to tell what changed.
inline std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> Snapshot(
    const std::filesystem::path& root) {
    std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) out[e.path().string()] = {ReadText(e.path()), e.last_write_time()};
    }
    return out;
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()),
               static_cast<std::streamsize>(content.size()));
}

// A small MP3: an ID3v2.3 tag with the given texts (empty ones left out) and
// two MPEG-1 Layer III frames.
inline Bytes Song(std::string_view title, std::string_view artist = "", std::string_view album = "",
                  std::string_view track = "", std::string_view genre = "") {
    Bytes body;
    auto add = [&body](std::string_view id, std::string_view text) {
        if (!text.empty()) body = body + Frame3(id, Latin(text));
    };
    add("TIT2", title);
    add("TPE1", artist);
    add("TALB", album);
    add("TRCK", track);
    add("TCON", genre);
    Bytes frame = B({0xFF, 0xFB, 0x90, 0x64}) + Bytes(413, 0x11);
    return Tag(3, body + Zeros(32)) + frame + frame;
}

// root/iPod_Control/iTunes/iTunesDB, so the folder passes for an iPod.
// The iPod's marker: a database with nothing in it, as a freshly restored iPod
// holds (a shorter file would be a damaged database, which a load reports).
inline void MakeIpodMarker(const std::filesystem::path& root) {
    WriteFile(root / "iPod_Control" / "iTunes" / "iTunesDB", itdb::Database({}));
}

inline std::filesystem::path MusicFolder(const std::filesystem::path& root,
                                         const std::string& name) {
    return root / "iPod_Control" / "Music" / name;
}

}  // namespace tavrin::test
