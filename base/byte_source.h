#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tavrin {

// Bytes to parse, read at explicit offsets: a file or a block of memory. Reads
// past the end deliver only the bytes that exist and leave the rest of the
// caller's buffer untouched, so a zero-filled buffer reads as zeros beyond the end.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Size in bytes; 0 for anything but a regular file.
    virtual std::int64_t Size() = 0;
    virtual bool IsRegular() = 0;
    // Reads up to out.size() bytes at offset; returns how many were delivered.
    // A negative offset or one at or past the end delivers nothing.
    virtual std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> out) = 0;
    // Total bytes delivered by ReadAt so far.
    std::uint64_t BytesRead() const { return bytesRead_; }
    // The system's error number (LastSystemError) of the first read that
    // failed, 0 while none has: a file cut short by a failing disk reads like
    // one that ends there, and only this tells them apart.
    virtual int ReadError() const { return readError_; }

  protected:
    std::uint64_t bytesRead_ = 0;
    int readError_ = 0;
};

// Bytes held in memory, which the source does not own; a regular "file".
class MemorySource : public ByteSource {
  public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::int64_t Size() override { return static_cast<std::int64_t>(bytes_.size()); }
    bool IsRegular() override { return true; }
    std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> out) override;

  private:
    std::span<const std::uint8_t> bytes_;
};

// Another source with its first block kept in memory, so that readers taking
// turns over the same file (the tag, then the audio stream) share the bytes
// most of them need: the tag and the first frame nearly always lie in it. The
// last bytes (an ID3v1 tag, the footer of an appended tag) are kept the same
// way once a read falls wholly inside them. Between the two, a small read
// brings in the block it starts, so that a run of them (the frames after a
// picture too large for the head) costs one read. Each block is read on first
// use; a short block marks where the source ends.
class HeadCachedSource : public ByteSource {
  public:
    static constexpr std::size_t kBlockSize = 8 * 1024;
    static constexpr std::size_t kTailSize = 512;

    explicit HeadCachedSource(ByteSource& inner) : inner_(inner) {}
    std::int64_t Size() override { return inner_.Size(); }
    bool IsRegular() override { return inner_.IsRegular(); }
    std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> out) override;
    int ReadError() const override { return inner_.ReadError(); }

  private:
    std::size_t ReadPastHead(std::int64_t offset, std::span<std::uint8_t> out);
    std::size_t ReadBetween(std::int64_t offset, std::span<std::uint8_t> out);

    ByteSource& inner_;
    bool headLoaded_ = false;
    std::size_t headLength_ = 0;
    bool tailLoaded_ = false;
    std::int64_t tailStart_ = 0;
    std::size_t tailLength_ = 0;
    bool betweenLoaded_ = false;
    std::int64_t betweenStart_ = 0;
    std::size_t betweenLength_ = 0;
    std::array<std::uint8_t, kBlockSize> head_;
    std::array<std::uint8_t, kTailSize> tail_;
    std::array<std::uint8_t, kBlockSize> between_;
};

// A read-only file handle for positioned reads.
class FileReader : public ByteSource {
  public:
    // Opens an existing file for reading; nullopt when it cannot be opened.
    // Whether it is a regular file is learnt on the first call that needs the
    // size, which spares a system call on the tag reader's common path.
    static std::optional<FileReader> Open(const std::string& utf8Path);

    // Opens an existing regular file; nullopt for anything else (missing,
    // unreadable, a folder, a device or a pipe).
    static std::optional<FileReader> OpenRegular(const std::string& utf8Path);

#ifndef _WIN32
    // As Open, for the file called name in the folder open as folder.
    static std::optional<FileReader> OpenAt(int folder, const char* name);
    // Takes over a descriptor opened for reading, closing it when done.
    static FileReader Adopt(int fd) {
        return FileReader(fd);
    }
#endif

    FileReader(FileReader&& other) noexcept;
    FileReader& operator=(FileReader&& other) noexcept;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    ~FileReader() override;

    std::int64_t Size() override;
    bool IsRegular() override;
    std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> out) override;

    // Whether the file's first byte is already in the system's cache, so that
    // reading it will not wait for the device; nullopt where that cannot be asked.
    std::optional<bool> HeadInCache();

  private:
#ifdef _WIN32
    using Handle = void*;
    static constexpr Handle kNoHandle = nullptr;
#else
    using Handle = int;
    static constexpr Handle kNoHandle = -1;
#endif
    explicit FileReader(Handle handle) : handle_(handle) {}
    void Close() noexcept;
    void Measure();

    Handle handle_;
    std::int64_t size_ = -1;  // -1 until measured
    bool regular_ = false;
};

// Opens files one after the other as FileReader::Open does, holding the folder
// of the last one open: a file in the same folder is then opened by its name
// alone, and the system looks up one name instead of every folder on its path.
// Where folders cannot be held so (Windows), each file opens by its path.
class FolderCursor {
  public:
    FolderCursor() = default;
    FolderCursor(const FolderCursor&) = delete;
    FolderCursor& operator=(const FolderCursor&) = delete;
    ~FolderCursor();

    std::optional<FileReader> Open(const std::string& utf8Path);

  private:
    std::string folder_;
    int handle_ = -1;
};

}  // namespace tavrin
