/*
 * Implements AtomicFile for Linux and for Windows. On Linux, Create first asks for an unnamed
 * O_TMPFILE file in the destination's folder and otherwise makes a randomly named temporary file
 * there; Place either renames that temporary or links the unnamed file in. On Windows the file is
 * always a named temporary, closed by Flush and moved over the destination by Place. Calls go
 * Create, Write, Flush (or SetFlushed), then Place; Drop, run on failure and by the destructor,
 * closes the file and removes any temporary name. WriteFileAtomically runs that sequence, then
 * syncs the folder.
 */
#include "export/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>
#include <utility>

#include "base/utf8_path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tavrin {

namespace fs = std::filesystem;

namespace {

// The three parts of a temporary name, 8 + 12 + 5 = 25 characters in all, the exact length
// IsTemporaryName checks first.
constexpr std::string_view kTempStart = ".tavrin-";
constexpr std::string_view kTempEnd = ".part";
constexpr int kTempLetters = 12;

// Of 36^12 names one is taken only by chance, which a second try settles; a
// file system that calls every name taken should fail the file soon, not after
// a hundred creations for each of thousands of songs.
constexpr int kTempTries = 16;

std::string FolderOf(const std::string& destination) {
    // A bare file name has an empty parent, which becomes "." so that the temporary lands in the
    // current folder.
    const fs::path dir = PathFromUtf8(destination).parent_path();
    return Utf8FromPath(dir.empty() ? fs::path(".") : dir);
}

#ifdef _WIN32
Error SystemError(ErrorCode code, DWORD err, std::string subject = {}) {
    return Error{code, std::move(subject), SystemReason(static_cast<int>(err))};
}
#else
Error SystemError(ErrorCode code, int err, std::string subject = {}) {
    return Error{code, std::move(subject), SystemReason(err)};
}

// The file systems that have no unnamed files say so in one of these ways.
bool NoUnnamedFiles(int err) {
    return err == EOPNOTSUPP || err == EISDIR || err == EINVAL;
}
#endif

}  // namespace

std::string TemporaryName() {
    // Each thread has its own generator, seeded once, so names can be drawn concurrently without a
    // lock.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name(kTempStart);
    for (int i = 0; i < kTempLetters; ++i) name += kDigits[rng() % 36];
    return name + std::string(kTempEnd);
}

bool IsTemporaryName(std::string_view name) {
    if (name.size() != kTempStart.size() + kTempLetters + kTempEnd.size() ||
        !name.starts_with(kTempStart) || !name.ends_with(kTempEnd))
        return false;
    // The 12 letters must come from the same alphabet as kDigits, so an uppercase letter or a dot
    // in between fails.
    return std::all_of(name.begin() + kTempStart.size(), name.end() - kTempEnd.size(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

// Members start at their defaults (no file, empty names), so after the swap the moved-from object
// holds nothing its destructor would close or remove.
AtomicFile::AtomicFile(AtomicFile&& other) noexcept {
    *this = std::move(other);
}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    // What this held goes with other, which drops it.
#ifdef _WIN32
    std::swap(handle_, other.handle_);
#else
    std::swap(fd_, other.fd_);
#endif
    std::swap(temp_, other.temp_);
    std::swap(destination_, other.destination_);
    std::swap(flushed_, other.flushed_);
    return *this;
}

AtomicFile::~AtomicFile() {
    Drop();
}

#ifndef _WIN32

Result<AtomicFile> AtomicFile::Create(const std::string& destination) {
    const std::string dir = FolderOf(destination);
    AtomicFile file;
    file.destination_ = destination;
    // O_TMPFILE opens the folder itself and yields a file with no name; any error other than the
    // no-unnamed-file ones means the folder cannot be written and ends Create at once.
    file.fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (file.fd_ < 0 && !NoUnnamedFiles(errno))
        return SystemError(ExportError::FolderUnwritable, errno, dir);
    // Runs only when no unnamed file was made; O_EXCL turns a taken name into EEXIST, which simply
    // tries another name.
    for (int attempt = 0; attempt < kTempTries && file.fd_ < 0; ++attempt) {
        std::string temp = Utf8FromPath(PathFromUtf8(dir) / TemporaryName());
        file.fd_ = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (file.fd_ >= 0)
            file.temp_ = std::move(temp);
        else if (errno != EEXIST)
            return SystemError(ExportError::FolderUnwritable, errno, dir);
    }
    if (file.fd_ < 0) return Error{ExportError::NoTemporaryName, dir};
    return file;
}

Status AtomicFile::Write(std::string_view data) {
    for (std::size_t at = 0; at < data.size();) {
        ssize_t wrote = ::write(fd_, data.data() + at, data.size() - at);
        if (wrote < 0 && errno == EINTR) continue;
        // A write of zero bytes sets no errno, so it is reported as ENOSPC.
        if (wrote <= 0) return SystemError(ExportError::WriteFailed, wrote < 0 ? errno : ENOSPC);
        at += static_cast<std::size_t>(wrote);
    }
    return Ok();
}

Status AtomicFile::Flush() {
    if (::fsync(fd_) != 0) return SystemError(ExportError::FlushFailed, errno);
    flushed_ = true;
    return Ok();
}

Status AtomicFile::Place() {
    // An unflushed file never takes its name: it is dropped, leaving no temporary behind.
    if (!flushed_) {
        Drop();
        return Error{ExportError::FlushFailed};
    }
    if (!temp_.empty()) {
        Status st = Ok();
        // Closing before the rename lets a close error stop the placing; a failure at either step
        // drops the temporary, and the destination stays as it was.
        const int closed = ::close(std::exchange(fd_, -1));
        if (closed != 0) st = SystemError(ExportError::FinishFailed, errno);
        if (st && ::rename(temp_.c_str(), destination_.c_str()) != 0)
            st = SystemError(ExportError::PutInPlaceFailed, errno);
        if (st) {
            temp_.clear();  // the name is the destination's now
        } else {
            Drop();
        }
        return st;
    }
    // An unnamed file takes its name by linking its /proc path; linkat never replaces an existing
    // name, which is why EEXIST is handled below.
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
    auto link = [&](const std::string& name) {
        int r = ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
        // Without /proc the empty-path form still works for a privileged process.
        if (r != 0 && errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
            r = ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
        return r;
    };
    // fd_ stays open after linking; Drop in the destructor closes it, and with temp_ empty it
    // removes nothing.
    if (link(destination_) == 0) return Ok();
    if (errno != EEXIST) return SystemError(ExportError::PutInPlaceFailed, errno);
    // A file of that name was there before: replace it in one step, under a
    // temporary name first.
    const std::string dir = FolderOf(destination_);
    // The file is linked under a fresh temporary name and renamed over the destination, a one-step
    // replacement; errno is saved before unlink can change it.
    for (int attempt = 0; attempt < kTempTries; ++attempt) {
        std::string temp = Utf8FromPath(PathFromUtf8(dir) / TemporaryName());
        if (link(temp) != 0) {
            if (errno == EEXIST) continue;
            return SystemError(ExportError::PutInPlaceFailed, errno);
        }
        if (::rename(temp.c_str(), destination_.c_str()) != 0) {
            int err = errno;
            ::unlink(temp.c_str());
            return SystemError(ExportError::PutInPlaceFailed, err);
        }
        return Ok();
    }
    return Error{ExportError::NoTemporaryName, dir};
}

void AtomicFile::Drop() {
    // A second call does nothing, as fd_ is then -1 and temp_ empty.
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

#else  // _WIN32

Result<AtomicFile> AtomicFile::Create(const std::string& destination) {
    const std::string dir = FolderOf(destination);
    AtomicFile file;
    file.destination_ = destination;
    // CREATE_NEW fails with an exists error when the name is taken, which tries another; share
    // mode 0 keeps others from opening the temporary while it is written.
    for (int attempt = 0; attempt < kTempTries && file.handle_ == INVALID_HANDLE_VALUE; ++attempt) {
        std::string temp = Utf8FromPath(PathFromUtf8(dir) / TemporaryName());
        file.handle_ = ::CreateFileW(SystemPath(temp).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Read at once, before any later call can overwrite the error.
        const DWORD err = ::GetLastError();
        if (file.handle_ != INVALID_HANDLE_VALUE)
            file.temp_ = std::move(temp);
        else if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS)
            return SystemError(ExportError::FolderUnwritable, err, dir);
    }
    if (file.handle_ == INVALID_HANDLE_VALUE) return Error{ExportError::NoTemporaryName, dir};
    return file;
}

Status AtomicFile::Write(std::string_view data) {
    for (std::size_t at = 0; at < data.size();) {
        DWORD wrote = 0;
        // At most 1 MiB per call, so the count always fits a DWORD; a 3 MiB write takes three
        // calls.
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - at, 1 << 20));
        if (!::WriteFile(handle_, data.data() + at, chunk, &wrote, nullptr) || wrote == 0)
            return SystemError(ExportError::WriteFailed, ::GetLastError());
        at += wrote;
    }
    return Ok();
}

Status AtomicFile::Flush() {
    if (!::FlushFileBuffers(handle_))
        return SystemError(ExportError::FlushFailed, ::GetLastError());
    // handle_ becomes invalid here, so a later Drop closes nothing but still deletes the
    // temporary.
    if (!::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)))
        return SystemError(ExportError::FinishFailed, ::GetLastError());
    flushed_ = true;
    return Ok();
}

Status AtomicFile::Place() {
    if (!flushed_) {
        Drop();
        return Error{ExportError::FlushFailed};
    }
    // MOVEFILE_WRITE_THROUGH returns only once the move has reached the disk.
    if (!::MoveFileExW(SystemPath(temp_).c_str(), SystemPath(destination_).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        Error failed = SystemError(ExportError::PutInPlaceFailed, ::GetLastError());
        Drop();
        return failed;
    }
    temp_.clear();  // the name is the destination's now
    return Ok();
}

void AtomicFile::Drop() {
    if (handle_ != INVALID_HANDLE_VALUE)
        ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
    if (!temp_.empty()) ::DeleteFileW(SystemPath(temp_).c_str());
    temp_.clear();
}

#endif

Status WriteFileAtomically(const std::string& destination, std::string_view data) {
    Result<AtomicFile> file = AtomicFile::Create(destination);
    if (!file) return file.error();
    // Each step runs only after the one before succeeded; on failure the AtomicFile is dropped by
    // Place or its destructor.
    Status done = (*file).Write(data);
    if (done) done = (*file).Flush();
    if (done) done = (*file).Place();
    if (!done) return done;
#ifndef _WIN32
    // The new name itself reaches the disk with its folder.
    const int folder = ::open(FolderOf(destination).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The folder's sync is best effort: failing to open or sync it leaves the result unchanged.
    if (folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
#endif
    return done;
}

}  // namespace tavrin
