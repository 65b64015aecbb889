#include "base/utf8_path.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace tavrin {

std::filesystem::path SystemPath(const std::filesystem::path& path) {
#ifdef _WIN32
    // CreateDirectoryW stops 12 characters short of MAX_PATH (260).
    constexpr std::size_t kLongest = 247;
    const std::wstring& given = path.native();
    if (given.size() <= kLongest || given.starts_with(L"\\\\?\\")) return path;
    // The literal form takes "." and ".." as names and "/" as a character: the
    // system's own clean-up makes the path absolute and clean first.
    DWORD n = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    n = ::GetFullPathNameW(given.c_str(), n, full.data(), nullptr);
    if (n == 0 || n >= full.size()) return path;
    full.resize(n);
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return path;
#else
    return path;
#endif
}

}  // namespace tavrin
