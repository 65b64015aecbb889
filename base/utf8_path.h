#pragma once

#include <filesystem>
#include <string>

namespace tavrin {

// Paths travel through the program as UTF-8 text; these convert at the edge so
// that Windows gets wide names and Linux gets the bytes unchanged.
inline std::filesystem::path PathFromUtf8(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
    std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

// The form of a path to hand to the system. Windows refuses paths of about 260
// characters and more (an export into Artist/Album folders can build three
// names of 255 bytes) unless they are written \\?\C:\..., a form the system
// takes literally: such a path is made absolute and clean first. Short paths,
// and every path elsewhere, pass unchanged.
std::filesystem::path SystemPath(const std::filesystem::path& path);

inline std::filesystem::path SystemPath(const std::string& utf8) {
    return SystemPath(PathFromUtf8(utf8));
}

}  // namespace tavrin
