#include "export/copier.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "base/time_left.h"
#include "base/utf8_path.h"
#include "export/atomic_file.h"
#include "export/copy_tags.h"
#include "ipod/disk_order.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tavrin {

namespace fs = std::filesystem;

namespace {

// A killed export can leave no unnamed file behind, but it can leave a named
// temporary file where the file system has no unnamed ones.
void RemoveLeftovers(const fs::path& dir) {
#ifdef _WIN32
    // Folders past the old path limit are listed by the system itself, which
    // alone reads the \\?\ form.
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileExW((SystemPath(dir) / L"*").c_str(), FindExInfoBasic, &entry,
                                     FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            IsTemporaryName(Utf8FromPath(fs::path(entry.cFileName))))
            ::DeleteFileW(SystemPath(dir / entry.cFileName).c_str());
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
#else
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (IsTemporaryName(Utf8FromPath(it->path().filename())) && it->is_regular_file(ec)) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
#endif
}

// Makes the folder and those above it that are missing.
Status MakeFolders(const fs::path& dir) {
#ifdef _WIN32
    // std::filesystem cannot walk up a path in the \\?\ form, which folders
    // past the old path limit need: the system makes them one by one.
    auto isFolder = [](const fs::path& p) {
        DWORD attributes = ::GetFileAttributesW(SystemPath(p).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    };
    if (dir.empty() || isFolder(dir)) return Ok();
    const fs::path parent = dir.parent_path();
    if (parent != dir) {
        Status above = MakeFolders(parent);
        if (!above) return above;
    }
    if (!::CreateDirectoryW(SystemPath(dir).c_str(), nullptr) && !isFolder(dir))
        return Error{
            ExportError::FolderNotMade, {}, SystemReason(static_cast<int>(::GetLastError()))};
    return Ok();
#else
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return Error{ExportError::FolderNotMade, {}, ec.message()};
    return Ok();
#endif
}

// Progress inside a file: bytes of it copied so far.
using ChunkReport = std::function<void(std::uint64_t)>;

// Data is copied in steps of this size, so that a stop request and progress
// come through during a large file.
constexpr std::uint64_t kStep = 8u << 20;

#ifndef _WIN32
// What the copy reads at a time and asks of the disk ahead of itself.
constexpr std::uint64_t kRead = 1u << 20;
constexpr std::uint64_t kAhead = 4u << 20;
#endif

// Copies are flushed in batches: one flush of the file system for many copies
// costs about what one fdatasync costs for each, and the flush is what makes an
// export slower than a plain copy. Each copy waits on an open file, so a batch
// takes at most a quarter of the files the process may open.
constexpr std::size_t kBatchFiles = 4096;
constexpr std::uint64_t kBatchBytes = 1u << 30;

// A complete copy waiting for its flush and its name.
struct Staged {
    AtomicFile file;
    std::size_t item = 0;
    std::uint64_t bytes = 0;
    TaggingDone tagged{};
};

#ifndef _WIN32

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

Error SystemError(ErrorCode code, int err, std::string subject = {}) {
    return Error{code, std::move(subject), std::strerror(err)};
}

// Kernel-side copy: copy_file_range where the file systems allow it, then
// sendfile, then plain reads and writes.
Status CopyData(int in, int out, std::uint64_t size, const ChunkReport& report,
                const std::stop_token& stop, bool fromDisk) {
    // Songs already in memory are copied in large pieces without advice:
    // asking for what is there costs a walk over its pages.
    const std::uint64_t piece = fromDisk ? kRead : kStep;
    const std::uint64_t ahead = fromDisk ? kAhead : 0;
    std::uint64_t done = 0, asked = 0, reported = 0;
    bool tryRange = true, trySendfile = true;
    while (done < size) {
        if (stop.stop_requested()) return Error{ExportError::ExportStopped};
        // The song is asked of the disk a few reads ahead of the copy, each as
        // large as the disk takes in one command. The kernel's copy reads a
        // little at a time, and with a USB disk's read-ahead (128 KB) a disk
        // that serves one command at a time spends much of its time on the
        // commands themselves. The system caps each advice at one read.
        for (; asked < std::min(size, done + ahead); asked += kRead)
            (void)::posix_fadvise(in, static_cast<off_t>(asked),
                                  static_cast<off_t>(std::min(kRead, size - asked)),
                                  POSIX_FADV_WILLNEED);
        std::size_t chunk = static_cast<std::size_t>(std::min(size - done, piece));
        ssize_t n = -1;
        if (tryRange) {
            n = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
            if (n < 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                tryRange = false;
                continue;
            }
        } else if (trySendfile) {
            n = ::sendfile(out, in, nullptr, chunk);
            if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
                trySendfile = false;
                continue;
            }
        } else {
            char buf[1 << 16];
            n = ::read(in, buf, std::min(chunk, sizeof buf));
            if (n > 0) {
                for (ssize_t w = 0; w < n;) {
                    ssize_t m = ::write(out, buf + w, static_cast<std::size_t>(n - w));
                    if (m < 0 && errno == EINTR) continue;
                    if (m < 0) return SystemError(ExportError::WriteFailed, errno);
                    w += m;
                }
            }
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return SystemError(ExportError::CopyFailed, errno);
        if (n == 0) return Error{ExportError::SongShrank};
        done += static_cast<std::uint64_t>(n);
        if (report && done < size && done - reported >= kStep) {
            report(done);
            reported = done;
        }
    }
    return Ok();
}

Result<Staged> Stage(const std::string& source, const std::string& destination,
                     const ChunkReport& report, const std::stop_token& stop,
                     const ExportItem* item = nullptr, bool fromDisk = false) {
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (in.get() < 0) return SystemError(ExportError::SongUnreadable, errno);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return SystemError(ExportError::SongUnreadable, errno);
    if (!S_ISREG(st.st_mode)) return Error{ExportError::SongNotRegular};

    Result<AtomicFile> file = AtomicFile::Create(destination);
    if (!file) return file.error();
    Staged staged{std::move(*file)};
    const auto size = static_cast<std::uint64_t>(st.st_size);
    Status copied = CopyData(in.get(), staged.file.Descriptor(), size, report, stop, fromDisk);
    if (!copied) return copied.error();  // the file dropped leaves no trace
    if (item && item->tagging) {
        Result<TaggingDone> tagged = TagCopy(staged.file.Descriptor(), item->kind, *item->tagging);
        if (!tagged) return tagged.error();
        staged.tagged = *tagged;
    }
    // As cp -p: the copy keeps the song's times. A file system that cannot
    // hold them still gets the song.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::futimens(staged.file.Descriptor(), times);
    staged.bytes = size;
    return staged;
}

// Brings the batch's data to the disk: one syncfs for each file system, and a
// file-by-file fdatasync only where that fails, to find the copies concerned.
void Flush(std::vector<Staged>& batch) {
    std::set<dev_t> synced;
    std::set<dev_t> failed;
    for (Staged& s : batch) {
        const int fd = s.file.Descriptor();
        struct stat st {};
        if (::fstat(fd, &st) != 0) continue;
        if (synced.insert(st.st_dev).second && ::syncfs(fd) != 0) failed.insert(st.st_dev);
        s.file.SetFlushed(!failed.contains(st.st_dev) || ::fdatasync(fd) == 0);
    }
}

// The new names in a folder reach the disk with the folder.
void SyncFolders(const std::set<std::string>& dirs) {
    std::set<dev_t> synced;
    for (const std::string& d : dirs) {
        Fd dir(::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() < 0) continue;
        struct stat st {};
        // Folders made for the export live in their parents: the file system's
        // own sync takes those along.
        if (::fstat(dir.get(), &st) == 0 && synced.insert(st.st_dev).second)
            (void)::syncfs(dir.get());
        (void)::fsync(dir.get());
    }
}

#else  // _WIN32

class Handle {
  public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(Handle&& other) noexcept {
        std::swap(h_, other.h_);
        return *this;
    }
    ~Handle() { Close(); }
    HANDLE get() const { return h_; }
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
    bool Close() {
        bool closed = !ok() || ::CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
        return closed;
    }

  private:
    HANDLE h_;
};

Error SystemError(ErrorCode code, DWORD err, std::string subject = {}) {
    return Error{code, std::move(subject), SystemReason(static_cast<int>(err))};
}

Status CopyData(HANDLE in, HANDLE out, std::uint64_t size, const ChunkReport& report,
                const std::stop_token& stop) {
    std::vector<char> buf(1u << 20);
    std::uint64_t done = 0, reported = 0;
    while (done < size) {
        if (done - reported >= kStep) {
            if (stop.stop_requested()) return Error{ExportError::ExportStopped};
            if (report) report(done);
            reported = done;
        }
        DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(size - done, buf.size()));
        DWORD got = 0;
        if (!::ReadFile(in, buf.data(), want, &got, nullptr))
            return SystemError(ExportError::CopyFailed, ::GetLastError());
        if (got == 0) return Error{ExportError::SongShrank};
        for (DWORD w = 0; w < got;) {
            DWORD put = 0;
            if (!::WriteFile(out, buf.data() + w, got - w, &put, nullptr))
                return SystemError(ExportError::WriteFailed, ::GetLastError());
            w += put;
        }
        done += got;
    }
    return Ok();
}

Result<Staged> Stage(const std::string& source, const std::string& destination,
                     const ChunkReport& report, const std::stop_token& stop,
                     const ExportItem* item = nullptr, bool /*fromDisk*/ = false) {
    if (stop.stop_requested()) return Error{ExportError::ExportStopped};
    // A player may hold the song open, even for writing.
    Handle in(::CreateFileW(SystemPath(source).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS,
                            nullptr));
    if (!in.ok()) return SystemError(ExportError::SongUnreadable, ::GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(in.get(), &info))
        return SystemError(ExportError::SongUnreadable, ::GetLastError());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        ::GetFileType(in.get()) != FILE_TYPE_DISK)
        return Error{ExportError::SongNotRegular};

    Result<AtomicFile> file = AtomicFile::Create(destination);
    if (!file) return file.error();
    Staged staged{std::move(*file)};
    const std::uint64_t size =
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    Status done = CopyData(in.get(), staged.file.Handle(), size, report, stop);
    if (done && item && item->tagging) {
        Result<TaggingDone> tagged = TagCopy(staged.file.Handle(), item->kind, *item->tagging);
        if (tagged)
            staged.tagged = *tagged;
        else
            done = tagged.error();
    }
    if (done) {
        // As cp -p: the copy keeps the song's times. A file system that cannot
        // hold them still gets the song.
        (void)::SetFileTime(staged.file.Handle(), nullptr, &info.ftLastAccessTime,
                            &info.ftLastWriteTime);
        // The copy is on the disk before it takes its name.
        done = staged.file.Flush();
    }
    if (!done) return done.error();  // the file dropped leaves no trace
    staged.bytes = size;
    return staged;
}

void Flush(std::vector<Staged>&) {}

void SyncFolders(const std::set<std::string>&) {}

#endif

// The plan's positions in the order to take them: the songs to copy in the
// order their sources lie on the disk, each put in a place the plan gives a
// song to copy, so that the counts run as they would in the plan's order. An
// iPod's disk serves one command at a time, and a seek and half a turn of the
// platter between songs laid apart cost more than the copy of a small song.
// fromDisk tells whether the songs are to be read from the disk: their place
// was known and they were not in memory.
std::vector<std::size_t> CopyOrder(const std::vector<ExportItem>& plan, const std::stop_token& stop,
                                   bool& fromDisk) {
    std::vector<std::size_t> order(plan.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::vector<std::size_t> copies;
    std::vector<std::string> sources;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (plan[i].state != ItemState::Copy) continue;
        copies.push_back(i);
        sources.push_back(plan[i].source);
    }
    const std::vector<std::size_t> onDisk = DiskOrder(sources, stop);
    fromDisk = !onDisk.empty();
    if (onDisk.empty()) return order;
    std::size_t next = 0;
    for (std::size_t& at : order)
        if (plan[at].state == ItemState::Copy) at = copies[onDisk[next++]];
    return order;
}

std::size_t BatchFiles() {
#ifndef _WIN32
    struct rlimit limit {};
    // The soft limit is often 1024 while the hard one allows far more: take
    // what is allowed, as the batches are worth it.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        struct rlimit raised = limit;
        raised.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4 * kBatchFiles + 1024);
        if (raised.rlim_cur > limit.rlim_cur && ::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur / 4), 1,
                                       kBatchFiles);
#endif
    return kBatchFiles;
}

}  // namespace

Result<std::uint64_t> CopyFileAtomically(const std::string& source,
                                         const std::string& destination) {
    Result<Staged> staged = Stage(source, destination, {}, {});
    if (!staged) return staged.error();
    std::vector<Staged> batch;
    batch.push_back(std::move(*staged));
    Flush(batch);
    Status placed = batch.front().file.Place();
    if (!placed) return placed.error();
    SyncFolders({Utf8FromPath(PathFromUtf8(destination).parent_path())});
    return batch.front().bytes;
}

std::optional<double> SecondsLeft(const ExportProgress& p, double secondsElapsed) {
    if (p.filesDone == p.filesTotal) return 0.0;
    // The first seconds' rate, or that of a few small files, says little.
    return SecondsLeft(p.bytesDone, p.bytesTotal, secondsElapsed, 2, 4u << 20);
}

ExportResult RunExport(const std::vector<ExportItem>& plan,
                       const std::function<void(const ExportProgress&)>& progress,
                       std::stop_token stop) {
    ExportResult result;
    ExportProgress p;
    p.filesTotal = plan.size();
    for (const ExportItem& item : plan) {
        if (item.state != ItemState::Copy) continue;
        if (item.size) {
            p.bytesTotal += *item.size;
            continue;
        }
        std::error_code ec;
        auto size = fs::file_size(PathFromUtf8(item.source), ec);
        if (!ec) p.bytesTotal += size;
    }
    auto report = [&] {
        if (progress) progress(p);
    };

    // Failures are told in the plan's order, whatever the order of the copies.
    std::vector<std::pair<std::size_t, ExportFailure>> failed;
    std::vector<Staged> batch;
    std::uint64_t batchBytes = 0;
    const std::size_t batchFiles = BatchFiles();
    std::set<std::string> folders;
    auto finishBatch = [&] {
        Flush(batch);
        for (Staged& s : batch) {
            const ExportItem& item = plan[s.item];
            Status placed = s.file.Place();
            if (placed) {
                ++result.copied;
                if (item.renamed) ++result.renamed;
                if (item.keptBoth) ++result.keptBoth;
                if (item.replace) ++result.replaced;
                if (s.tagged.stats) ++result.statsWritten;
                if (s.tagged.cover) ++result.coversEmbedded;
                if (item.kind == SongKind::ProtectedAac) ++result.protectedCopied;
                result.bytes += s.bytes;
            } else {
                failed.push_back({s.item, {item.source, item.destination, placed.error()}});
            }
        }
        batch.clear();
        batchBytes = 0;
    };

    bool fromDisk = false;
    for (const std::size_t i : CopyOrder(plan, stop, fromDisk)) {
        const ExportItem& item = plan[i];
        if (stop.stop_requested()) {
            result.cancelled = true;
            break;
        }
        if (item.state != ItemState::Copy) {
            ++(item.state == ItemState::AlreadyThere ? result.alreadyThere
               : item.state == ItemState::Duplicate  ? result.duplicates
                                                     : result.skipped);
            ++p.filesDone;
            if (p.filesDone == p.filesTotal) {
                p.current = p.filesTotal;
                report();
            }
            continue;
        }
        p.current = i;
        report();
        const std::uint64_t before = p.bytesDone;
        const fs::path dir = PathFromUtf8(item.destination).parent_path();
        Status made = MakeFolders(dir);
        if (made && folders.insert(Utf8FromPath(dir)).second) RemoveLeftovers(dir);
        Result<Staged> staged = !made ? Result<Staged>(made.error())
                                      : Stage(
                                            item.source, item.destination,
                                            [&](std::uint64_t bytes) {
                                                p.bytesDone = before + bytes;
                                                report();
                                            },
                                            stop, &item, fromDisk);
        if (!staged && staged.error().code == ExportError::ExportStopped) {
            p.bytesDone = before;
            result.cancelled = true;
            break;
        }
        if (staged) {
            (*staged).item = i;
            p.bytesDone = before + (*staged).bytes;
            batchBytes += (*staged).bytes;
            batch.push_back(std::move(*staged));
            if (batch.size() >= batchFiles || batchBytes >= kBatchBytes) finishBatch();
        } else {
            p.bytesDone = before;
            failed.push_back({i, {item.source, item.destination, staged.error()}});
        }
        ++p.filesDone;
        if (p.filesDone == p.filesTotal) p.current = p.filesTotal;
        report();
    }
    finishBatch();
    SyncFolders(folders);
    std::stable_sort(failed.begin(), failed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& f : failed) result.failed.push_back(std::move(f.second));
    return result;
}

}  // namespace tavrin
