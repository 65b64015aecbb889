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

}  // namespace tavrin
