#pragma once

// Small helpers that assemble ID3v2 tags and MPEG frames byte by byte, and
// temporary files for the tests that are about files.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_source.h"

namespace tavrin::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes B(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

inline Bytes Str(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes Zeros(std::size_t n) {
    return Bytes(n, 0);
}

inline Bytes Plain32(std::uint32_t v) {
    return B({int(v >> 24), int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255)});
}

inline Bytes Syncsafe32(std::uint32_t v) {
    return B({int(v >> 21 & 127), int(v >> 14 & 127), int(v >> 7 & 127), int(v & 127)});
}

// Encoding byte followed by text bytes.
inline Bytes Text(int encoding, const Bytes& text) {
    return B({encoding}) + text;
}
inline Bytes Latin(std::string_view s) {
    return Text(0, Str(s));
}

// UTF-16LE with byte-order mark, from ASCII text.
inline Bytes Utf16Le(std::string_view s, bool bom = true) {
    Bytes out = bom ? B({0xFF, 0xFE}) : Bytes{};
    for (char c : s) out = out + B({c, 0});
    return out;
}

inline Bytes Header(int version, int flags, std::uint32_t bodySize) {
    return Str("ID3") + B({version, 0, flags}) + Syncsafe32(bodySize);
}

inline Bytes Frame2(std::string_view id, const Bytes& content) {
    auto n = static_cast<std::uint32_t>(content.size());
    return Str(id) + B({int(n >> 16 & 255), int(n >> 8 & 255), int(n & 255)}) + content;
}

inline Bytes Frame3(std::string_view id, const Bytes& content, int formatFlags = 0) {
    return Str(id) + Plain32(static_cast<std::uint32_t>(content.size())) + B({0, formatFlags}) +
           content;
}

inline Bytes Frame4(std::string_view id, const Bytes& content, int formatFlags = 0) {
    return Str(id) + Syncsafe32(static_cast<std::uint32_t>(content.size())) + B({0, formatFlags}) +
           content;
}

// A whole tag: header sized to the body.
inline Bytes Tag(int version, const Bytes& body, int flags = 0) {
    return Header(version, flags, static_cast<std::uint32_t>(body.size())) + body;
}

// Passes reads through to another source and counts them.
class CountingSource : public ByteSource {
  public:
    explicit CountingSource(ByteSource& inner) : inner_(inner) {}
    std::int64_t Size() override { return inner_.Size(); }
    bool IsRegular() override { return inner_.IsRegular(); }
    std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> out) override {
        ++reads_;
        std::size_t n = inner_.ReadAt(offset, out);
        bytesRead_ += n;
        return n;
    }
    int Reads() const { return reads_; }

  private:
    ByteSource& inner_;
    int reads_ = 0;
};

// A file in the test's temporary folder, removed when the object goes.
class TempFile {
  public:
    explicit TempFile(const Bytes& content, std::string_view name = "song.mp3") {
        // A random stem tells apart test processes running side by side.
        static const std::string stem = std::to_string(std::random_device{}());
        static int counter = 0;
        auto dir = std::filesystem::temp_directory_path() /
                   ("tavrin-test-" + stem + "-" + std::to_string(counter++));
        std::filesystem::create_directories(dir);
        path_ = dir / name;
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()),
                   static_cast<std::streamsize>(content.size()));
    }
    ~TempFile() {
        std::error_code ec;
        std::filesystem::remove_all(path_.parent_path(), ec);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    std::string Path() const { return path_.string(); }

  private:
    std::filesystem::path path_;
};

}  // namespace tavrin::test
