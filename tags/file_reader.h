#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tavrin {

// A read-only file handle for positioned reads. Reads past the end deliver only
// the bytes that exist and leave the rest of the caller's buffer untouched, so a
// zero-filled buffer reads as zeros beyond the end of the file.
class FileReader {
  public:
    // Opens an existing regular file for reading; nullopt for anything else
    // (missing, unreadable, a folder, a device or a pipe).
    static std::optional<FileReader> Open(const std::string& utf8Path);

    FileReader(FileReader&& other) noexcept;
    FileReader& operator=(FileReader&& other) noexcept;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    ~FileReader();

    // Size in bytes at the time of opening.
    std::int64_t Size() const { return size_; }

    // Reads up to out.size() bytes at offset; returns how many were delivered.
    // A negative offset or one at or past the end delivers nothing.
    std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> out);

    // Total bytes delivered by ReadAt since opening.
    std::uint64_t BytesRead() const { return bytesRead_; }

  private:
#ifdef _WIN32
    using Handle = void*;
    static constexpr Handle kNoHandle = nullptr;
#else
    using Handle = int;
    static constexpr Handle kNoHandle = -1;
#endif
    FileReader(Handle handle, std::int64_t size) : handle_(handle), size_(size) {}
    void Close() noexcept;

    Handle handle_;
    std::int64_t size_ = 0;
    std::uint64_t bytesRead_ = 0;
};

}  // namespace tavrin
