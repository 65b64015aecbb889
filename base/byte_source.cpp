/*
 * Byte sources that copy bytes from an offset into a span and return how many they got, each
 * adding the count to bytesRead_. MemorySource reads from a held buffer; HeadCachedSource wraps
 * another source and keeps up to three blocks of it (the head from offset 0, a tail near the end,
 * and one block in between), so repeated small reads near the start and end of a song reach the
 * inner source once. FileReader reads a file by offset through the Windows or POSIX calls, learns
 * its size and whether it is a regular file only when first asked, and keeps the first read error.
 * On POSIX, FolderCursor keeps the last folder open so files in the same folder are opened
 * relative to it.
 */
#include "base/byte_source.h"

#include "base/utf8_path.h"

#include <algorithm>
#include <cstring>
#include <utility>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace tavrin {

std::size_t MemorySource::ReadAt(std::int64_t offset, std::span<std::uint8_t> out) {
    const auto size = static_cast<std::int64_t>(bytes_.size());
    // A negative offset or one at or past the end gives 0 without touching out.
    if (offset < 0 || offset >= size) return 0;
    std::size_t n = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(out.size()), size - offset));
    if (n != 0) std::memcpy(out.data(), bytes_.data() + offset, n);
    bytesRead_ += n;
    return n;
}

std::size_t HeadCachedSource::ReadAt(std::int64_t offset, std::span<std::uint8_t> out) {
    if (offset < 0 || out.empty()) return 0;
    // The head is read once, at the first non-empty read; headLength_ is shorter than the block
    // when the whole source is.
    if (!headLoaded_) {
        headLength_ = inner_.ReadAt(0, head_);
        headLoaded_ = true;
    }
    const auto head = static_cast<std::int64_t>(headLength_);
    std::size_t done = 0;
    if (offset < head) {
        done = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(out.size()), head - offset));
        std::memcpy(out.data(), head_.data() + offset, done);
    }
    // Only a full head can have more after it; a short head already held the whole source, so
    // nothing further is asked of the inner source.
    if (done < out.size() && headLength_ == kBlockSize) {
        done += ReadPastHead(offset + static_cast<std::int64_t>(done), out.subspan(done));
    }
    bytesRead_ += done;
    return done;
}

std::size_t HeadCachedSource::ReadPastHead(std::int64_t offset, std::span<std::uint8_t> out) {
    const std::int64_t size = inner_.Size();
    // The tail starts kTailSize before the end but never inside the head: a source shorter than
    // head plus tail has its tail start right after the head.
    const std::int64_t tailStart = std::max(static_cast<std::int64_t>(kBlockSize),
                                            size - static_cast<std::int64_t>(kTailSize));
    if (offset < tailStart) return ReadBetween(offset, out);
    // The tail is read only once, so later calls go by the stored tailStart_, not the freshly
    // computed start, should Size() report something else.
    if (!tailLoaded_) {
        tailStart_ = tailStart;
        auto n = static_cast<std::size_t>(std::max<std::int64_t>(0, size - tailStart));
        tailLength_ = n == 0 ? 0 : inner_.ReadAt(tailStart, std::span(tail_).first(n));
        tailLoaded_ = true;
    }
    const std::int64_t tailEnd = tailStart_ + static_cast<std::int64_t>(tailLength_);
    if (offset < tailStart_) return ReadBetween(offset, out);
    // Past what the tail read returned is the source's end.
    if (offset >= tailEnd) return 0;
    auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(out.size()), tailEnd - offset));
    std::memcpy(out.data(), tail_.data() + (offset - tailStart_), n);
    return n;
}

std::size_t HeadCachedSource::ReadBetween(std::int64_t offset, std::span<std::uint8_t> out) {
    const std::int64_t end = betweenStart_ + static_cast<std::int64_t>(betweenLength_);
    // A block that came back short ends where the inner source ends, so a read that starts inside
    // it is answered from it even when it asks for more than remains.
    const bool atEnd = betweenLength_ < kBlockSize;  // the block holds the rest of the source
    const bool inside = betweenLoaded_ && offset >= betweenStart_ &&
                        (offset + static_cast<std::int64_t>(out.size()) <= end || atEnd);
    // A block-sized read that the block does not already hold gains nothing from it.
    if (!inside && out.size() >= kBlockSize) return inner_.ReadAt(offset, out);
    // Otherwise the block is refilled from the asked offset, so small reads moving forward hit it
    // until they pass its end.
    if (!inside) {
        betweenLength_ = inner_.ReadAt(offset, between_);
        betweenStart_ = offset;
        betweenLoaded_ = true;
    }
    const std::int64_t from = offset - betweenStart_;
    // The offset lies past the end of a short block, which is past the source's end.
    if (from >= static_cast<std::int64_t>(betweenLength_)) return 0;
    const std::size_t n = std::min(out.size(), betweenLength_ - static_cast<std::size_t>(from));
    std::memcpy(out.data(), between_.data() + from, n);
    return n;
}

#ifdef _WIN32

std::optional<FileReader> FileReader::Open(const std::string& utf8Path) {
    // Songs that a player or another program holds open, even for writing, are
    // still read; backup semantics open a folder too, which then reads as not
    // regular, as it does elsewhere.
    HANDLE h = CreateFileW(SystemPath(utf8Path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    return FileReader(h);
}

// Only a disk file that is not a folder counts as regular; anything else has size 0.
void FileReader::Measure() {
    BY_HANDLE_FILE_INFORMATION info{};
    regular_ = GetFileType(handle_) == FILE_TYPE_DISK &&
               GetFileInformationByHandle(handle_, &info) &&
               !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    size_ = regular_
                ? static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                            info.nFileSizeLow)
                : 0;
}

void FileReader::Close() noexcept {
    if (handle_ != kNoHandle) CloseHandle(handle_);
    handle_ = kNoHandle;
}

std::size_t FileReader::ReadAt(std::int64_t offset, std::span<std::uint8_t> out) {
    if (offset < 0 || out.empty()) return 0;
    std::size_t want = out.size();
    std::size_t done = 0;
    while (done < want) {
        OVERLAPPED ov{};
        std::uint64_t at = static_cast<std::uint64_t>(offset) + done;
        // The 64-bit offset goes to ReadFile split into the OVERLAPPED low and high halves, so
        // each call reads at its own position.
        ov.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
        ov.OffsetHigh = static_cast<DWORD>(at >> 32);
        // One call reads at most 1 GiB because ReadFile takes a DWORD count; the loop reads the
        // rest.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(want - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(handle_, out.data() + done, chunk, &got, &ov)) {
            const DWORD err = GetLastError();
            // Past the end is the file's end, not a failure.
            if (err != ERROR_HANDLE_EOF && readError_ == 0) readError_ = static_cast<int>(err);
            break;
        }
        // Success with zero bytes is the end of the file.
        if (got == 0) break;
        done += got;
    }
    bytesRead_ += done;
    return done;
}

#else

std::optional<FileReader> FileReader::Open(const std::string& utf8Path) {
    // O_NONBLOCK keeps a named pipe from stalling the open; regular files ignore it.
    int fd = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    return FileReader(fd);
}

std::optional<FileReader> FileReader::OpenAt(int folder, const char* name) {
    int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    return FileReader(fd);
}

void FileReader::Measure() {
    struct stat st {};
    // Folders, pipes and devices are not regular and get size 0.
    regular_ = ::fstat(handle_, &st) == 0 && S_ISREG(st.st_mode);
    size_ = regular_ ? static_cast<std::int64_t>(st.st_size) : 0;
}

void FileReader::Close() noexcept {
    if (handle_ != kNoHandle) ::close(handle_);
    handle_ = kNoHandle;
}

std::size_t FileReader::ReadAt(std::int64_t offset, std::span<std::uint8_t> out) {
    constexpr std::size_t kLargestRead = 0x7ffff000;
    if (offset < 0 || out.empty()) return 0;
    // Before the file is measured the read itself finds the end (or fails on a
    // folder or a pipe); afterwards it is clamped to the measured size.
    std::size_t want = out.size();
    // A size of 0 or more means Measure() has run; below zero the file is not measured yet.
    if (size_ >= 0) {
        if (offset >= size_) return 0;
        want = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(want), size_ - offset));
    }
    std::size_t done = 0;
    while (done < want) {
        ssize_t got = ::pread(handle_, out.data() + done, want - done,
                              static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        // A read interrupted by a signal is tried again at the same position.
        if (got < 0 && errno == EINTR) continue;
        // Only the first error is kept; later ones leave readError_ as it is.
        if (got < 0 && readError_ == 0) readError_ = errno;
        if (got <= 0) break;  // an error or a file that shrank: the rest stays as it was
        const auto asked = want - done;
        done += static_cast<std::size_t>(got);
        // A regular file reads short only at its end (Linux caps one read just
        // below 2 GiB): no second call to hear nothing more.
        if (static_cast<std::size_t>(got) < asked && asked < kLargestRead) break;
    }
    bytesRead_ += done;
    return done;
}

#endif

// A one-byte read at offset 0 that must not wait: true when it succeeds, false on EAGAIN (reading
// would wait for the device), nullopt for any other failure or where RWF_NOWAIT is not defined.
// The byte is not counted in bytesRead_.
std::optional<bool> FileReader::HeadInCache() {
#if defined(RWF_NOWAIT)
    std::uint8_t byte = 0;
    iovec one{&byte, 1};
    if (::preadv2(handle_, &one, 1, 0, RWF_NOWAIT) >= 0) return true;
    if (errno == EAGAIN) return false;
#endif
    return std::nullopt;
}

#ifdef _WIN32
FolderCursor::~FolderCursor() = default;

std::optional<FileReader> FolderCursor::Open(const std::string& utf8Path) {
    return FileReader::Open(utf8Path);
}
#else
FolderCursor::~FolderCursor() {
    if (handle_ >= 0) ::close(handle_);
}

std::optional<FileReader> FolderCursor::Open(const std::string& utf8Path) {
    const std::size_t slash = utf8Path.rfind('/');
    // A path with no slash, or one that ends in a slash, is opened as given.
    if (slash == std::string::npos || slash + 1 == utf8Path.size())
        return FileReader::Open(utf8Path);
    // The folder is reopened only when the path's folder differs from the held one, so the songs
    // of one folder have it resolved once.
    if (utf8Path.compare(0, slash, folder_) != 0 || folder_.size() != slash) {
        if (handle_ >= 0) ::close(handle_);
        folder_.assign(utf8Path, 0, slash);
#ifdef O_PATH
        constexpr int kFolderOnly = O_PATH;  // a place to open from, not to read
#else
        constexpr int kFolderOnly = 0;
#endif
        // A slash at position 0 leaves folder_ empty, so the root is opened.
        handle_ = ::open(slash == 0 ? "/" : folder_.c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC | kFolderOnly);
    }
    // A folder that failed to open stays recorded with no handle, so each later file in it is
    // opened by its full path without trying the folder again.
    if (handle_ < 0) return FileReader::Open(utf8Path);
    return FileReader::OpenAt(handle_, utf8Path.c_str() + slash + 1);
}
#endif

std::optional<FileReader> FileReader::OpenRegular(const std::string& utf8Path) {
    std::optional<FileReader> file = Open(utf8Path);
    // Opening this way measures the file at once and gives nothing for a folder, pipe or device.
    if (file && !file->IsRegular()) file.reset();
    return file;
}

std::int64_t FileReader::Size() {
    // Measure() runs at most once while it finds a regular file; for anything else size_ stays 0
    // afterwards.
    if (size_ < 0) Measure();
    return size_;
}

bool FileReader::IsRegular() {
    if (size_ < 0) Measure();
    return regular_;
}

// The moved-from reader is left with no handle, so its destructor closes nothing; the size, read
// count and error come along.
FileReader::FileReader(FileReader&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)),
      size_(other.size_),
      regular_(other.regular_) {
    bytesRead_ = other.bytesRead_;
    readError_ = other.readError_;
}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
    if (this != &other) {
        // The reader's own handle is closed first, so moving another reader onto it does not leak
        // it.
        Close();
        handle_ = std::exchange(other.handle_, kNoHandle);
        size_ = other.size_;
        regular_ = other.regular_;
        bytesRead_ = other.bytesRead_;
        readError_ = other.readError_;
    }
    return *this;
}

FileReader::~FileReader() {
    Close();
}

}  // namespace tavrin
