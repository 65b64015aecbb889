#include "export/copier.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/failure_run.h"
#include "base/time_left.h"
#include "base/utf8_path.h"
#include "base/watched_call.h"
#include "export/atomic_file.h"
#include "export/copy_tags.h"
#include "export/existing_files.h"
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

// How a song is staged, and what its staging tells back.
struct StageSettings {
    bool fromDisk = false;  // the song is to be read from the disk (not in memory)
    // Told the copy's temporary name once it has one (empty for an unnamed file).
    std::function<void(const std::string&)> temporary;
    // The system's error number of a read of the song that failed; 0 when none did.
    mutable int readError = 0;
    const ReadFault* readFault = nullptr;
};

// A complete copy waiting for its flush and its name.
struct FinishedCopy {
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

// A kernel-side copy that fails does not say which side failed: a read of the
// song where it stopped does.
int SourceReadError(int in, std::uint64_t at) {
    char probe[4096];
    const ssize_t got = ::pread(in, probe, sizeof probe, static_cast<off_t>(at));
    return got < 0 ? errno : 0;
}

// Kernel-side copy: copy_file_range where the file systems allow it, then
// sendfile, then plain reads and writes. readError: the error number of a
// read of the song that failed.
Status CopyData(int in, int out, std::uint64_t size, const ChunkReport& report,
                const std::stop_token& stop, bool fromDisk, int& readError) {
    // Songs already in memory are copied in large pieces without advice:
    // asking for what is there costs a walk over its pages.
    const std::uint64_t piece = fromDisk ? kRead : kStep;
    const std::uint64_t ahead = fromDisk ? kAhead : 0;
    std::uint64_t done = 0, asked = 0;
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
            if (n < 0 && errno != EINTR) {
                readError = errno;
                return SystemError(ExportError::CopyFailed, errno);
            }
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
        if (n < 0) {
            const int err = errno;
            readError = SourceReadError(in, done);
            return SystemError(ExportError::CopyFailed, readError != 0 ? readError : err);
        }
        if (n == 0) return Error{ExportError::SongShrank};
        done += static_cast<std::uint64_t>(n);
        // Every piece tells that the iPod still answers.
        if (report && done < size) report(done);
    }
    return Ok();
}

Result<FinishedCopy> Stage(const std::string& source, const std::string& destination,
                           const ChunkReport& report, const std::stop_token& stop,
                           const ExportItem* item, const StageSettings& settings) {
    const int faulted =
        settings.readFault && *settings.readFault ? (*settings.readFault)(source) : 0;
    Fd in(faulted != 0 ? -1 : ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    auto unreadable = [&settings, faulted] {
        const int err = faulted != 0 ? faulted : errno;
        // Out of open files is the program's limit, not the iPod failing.
        if (!MeansOutOfFiles(err)) settings.readError = err;
        return SystemError(ExportError::SongUnreadable, err);
    };
    if (in.get() < 0) return unreadable();
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return unreadable();
    if (!S_ISREG(st.st_mode)) return Error{ExportError::SongNotRegular};

    Result<AtomicFile> file = AtomicFile::Create(destination);
    if (!file) return file.error();
    FinishedCopy staged{std::move(*file)};
    if (settings.temporary) settings.temporary(staged.file.TemporaryPath());
    const auto size = static_cast<std::uint64_t>(st.st_size);
    Status copied = CopyData(in.get(), staged.file.Descriptor(), size, report, stop,
                             settings.fromDisk, settings.readError);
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
void Flush(std::vector<FinishedCopy>& batch) {
    std::set<dev_t> synced;
    std::set<dev_t> failed;
    for (FinishedCopy& s : batch) {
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
                const std::stop_token& stop, int& readError) {
    std::vector<char> buf(1u << 20);
    std::uint64_t done = 0;
    while (done < size) {
        if (stop.stop_requested()) return Error{ExportError::ExportStopped};
        // Every piece tells that the iPod still answers.
        if (done > 0 && report) report(done);
        DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(size - done, buf.size()));
        DWORD got = 0;
        if (!::ReadFile(in, buf.data(), want, &got, nullptr)) {
            readError = static_cast<int>(::GetLastError());
            return SystemError(ExportError::CopyFailed, static_cast<DWORD>(readError));
        }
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

Result<FinishedCopy> Stage(const std::string& source, const std::string& destination,
                           const ChunkReport& report, const std::stop_token& stop,
                           const ExportItem* item, const StageSettings& settings) {
    if (stop.stop_requested()) return Error{ExportError::ExportStopped};
    const int faulted =
        settings.readFault && *settings.readFault ? (*settings.readFault)(source) : 0;
    auto unreadable = [&settings, faulted] {
        settings.readError = faulted != 0 ? faulted : static_cast<int>(::GetLastError());
        return SystemError(ExportError::SongUnreadable, static_cast<DWORD>(settings.readError));
    };
    if (faulted != 0) return unreadable();
    // A player may hold the song open, even for writing.
    Handle in(::CreateFileW(SystemPath(source).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS,
                            nullptr));
    if (!in.ok()) return unreadable();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(in.get(), &info)) return unreadable();
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        ::GetFileType(in.get()) != FILE_TYPE_DISK)
        return Error{ExportError::SongNotRegular};

    Result<AtomicFile> file = AtomicFile::Create(destination);
    if (!file) return file.error();
    FinishedCopy staged{std::move(*file)};
    if (settings.temporary) settings.temporary(staged.file.TemporaryPath());
    const std::uint64_t size =
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    Status done = CopyData(in.get(), staged.file.Handle(), size, report, stop, settings.readError);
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

void Flush(std::vector<FinishedCopy>&) {}

void SyncFolders(const std::set<std::string>&) {}

#endif

// The plan's positions in the order to take them: the songs to copy in the
// order their sources lie on the disk, each put in a place the plan gives a
// song to copy, so that the counts run as they would in the plan's order. An
// iPod's disk serves one command at a time, and a seek and half a turn of the
// platter between songs laid apart cost more than the copy of a small song.
// fromDisk tells whether the songs are to be read from the disk: their place
// was known and they were not in memory. Asking where the files lie touches
// the iPod, so it is a watched call: one that hangs or is stopped costs the
// order, never the export.
std::vector<std::size_t> CopyOrder(const std::vector<ExportItem>& plan, const std::stop_token& stop,
                                   std::chrono::milliseconds answerWithin, bool& fromDisk) {
    std::vector<std::size_t> order(plan.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::vector<std::size_t> copies;
    std::vector<std::string> sources;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (plan[i].state != ItemState::Copy) continue;
        copies.push_back(i);
        sources.push_back(plan[i].source);
    }
    std::vector<std::size_t> onDisk;
    if (sources.size() > 1) {
        WatchedCall<std::vector<std::size_t>> asking(
            [sources = std::move(sources)](std::stop_token left, CallPulse& pulse) {
                return DiskOrder(sources, left, &pulse);
            });
        if (asking.Wait(stop, answerWithin) == CallEnd::Done) onDisk = std::move(asking.Value());
    }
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
    Result<FinishedCopy> staged = Stage(source, destination, {}, {}, nullptr, {});
    if (!staged) return staged.error();
    std::vector<FinishedCopy> batch;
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

namespace {

using Clock = std::chrono::steady_clock;

// Songs in a row that gave nothing at all, which end an export.
constexpr std::size_t kSilentInARow = 2;
// A batch of finished copies takes its names once it is this old, so that
// even a killed export loses only the last seconds of its work.
constexpr auto kBatchAge = std::chrono::seconds(2);
// What a stopped copy is given to end on its own before it is left behind.
constexpr auto kStopGrace = std::chrono::milliseconds(300);

// What a copy gives the export: the copy, staged under a temporary name, or
// why it failed, with the read's own error where the read failed.
struct Copied {
    Result<FinishedCopy> staged;
    int readError = 0;
};

// The copies are made one at a time on a line of their own, which the export
// leaves behind when a read of the iPod never answers: the export and its
// caller never wait for the iPod itself. A copy left behind drops itself if
// its read ever returns.
using CopyLine = WatchedLine<Copied>;

// What the export hears of the copy under way: its bytes so far, and the
// temporary file it writes, which goes at once when the copy is left behind.
struct CopyNews {
    std::atomic<std::uint64_t> bytes{0};
    std::mutex mutex;
    std::string temporary;  // under mutex
};

// The copy of item as a call on the line; it holds what it needs by value, as
// it may outlive the export.
CopyLine::Call CopyCall(const ExportItem& item, bool fromDisk,
                        std::shared_ptr<const ReadFault> readFault, std::shared_ptr<CopyNews> news,
                        CopyLine* line) {
    return [item, fromDisk, readFault, news, line](std::stop_token stop, CallPulse& pulse) {
        news->bytes.store(0, std::memory_order_relaxed);
        StageSettings settings;
        settings.fromDisk = fromDisk;
        settings.readFault = readFault.get();
        settings.temporary = [news](const std::string& temporary) {
            std::lock_guard lock(news->mutex);
            news->temporary = temporary;
        };
        ChunkReport heard = [&pulse, news, line,
                             told = std::uint64_t{0}](std::uint64_t bytes) mutable {
            news->bytes.store(bytes, std::memory_order_relaxed);
            pulse.Beat();
            // The export's progress moves every few megabytes.
            if (bytes >= told + kStep) {
                told = bytes;
                line->Poke();
            }
        };
        Result<FinishedCopy> staged =
            Stage(item.source, item.destination, heard, stop, &item, settings);
        {
            std::lock_guard lock(news->mutex);
            news->temporary.clear();
        }
        return Copied{std::move(staged), settings.readError};
    };
}

}  // namespace

ExportResult RunExport(const std::vector<ExportItem>& plan,
                       const std::function<void(const ExportProgress&)>& progress,
                       std::stop_token stop, const ExportSettings& settings) {
    ExportResult result;
    result.placed.assign(plan.size(), false);
    ExportProgress p;
    p.filesTotal = plan.size();
    // Songs not measured before are measured as any call to the iPod is.
    std::vector<std::string> unmeasured;
    for (const ExportItem& item : plan) {
        if (item.state != ItemState::Copy) continue;
        if (item.size)
            p.bytesTotal += *item.size;
        else
            unmeasured.push_back(item.source);
    }
    for (const std::optional<FileFacts>& song :
         FactsOfAll(std::move(unmeasured), stop, settings.answerWithin))
        if (song && song->regular) p.bytesTotal += song->size;
    auto report = [&] {
        if (progress) progress(p);
    };

    // Failures are told in the plan's order, whatever the order of the copies.
    std::vector<std::pair<std::size_t, ExportFailure>> failed;
    std::vector<FinishedCopy> batch;
    std::uint64_t batchBytes = 0;
    Clock::time_point batchBegan;
    const std::size_t batchFiles = BatchFiles();
    std::set<std::string> folders;
    auto finishBatch = [&] {
        Flush(batch);
        for (FinishedCopy& s : batch) {
            const ExportItem& item = plan[s.item];
            Status placed = s.file.Place();
            if (placed) {
                result.placed[s.item] = true;
                if (item.update) {
                    ++result.updated;
                } else {
                    ++result.copied;
                    if (item.renamed) ++result.renamed;
                    if (item.keptBoth) ++result.keptBoth;
                    if (item.replace) ++result.replaced;
                }
                if (s.tagged.stats) ++result.statsWritten;
                if (s.tagged.filled) ++result.namesFilled;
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

    std::shared_ptr<CopyLine> line;
    bool threaded = true;
    const auto readFault = std::make_shared<const ReadFault>(settings.readFault);
    auto news = std::make_shared<CopyNews>();
    auto give = [&](std::size_t i, bool fromDisk) {
        line->Give(i, CopyCall(plan[i], fromDisk, readFault, news, line.get()));
    };

    // Source-side failures in a row, and how many of the failures told last
    // belong to them (an unplugged iPod is said once, not once per song).
    FailureRun run;
    std::size_t silentInARow = 0, rowFailures = 0;
    auto giveUp = [&](Error why) {
        if (why.code == ExportError::IpodDisconnected)
            failed.erase(
                failed.end() - static_cast<std::ptrdiff_t>(std::min(rowFailures, failed.size())),
                failed.end());
        result.stoppedBy = std::move(why);
    };
    const auto answerWithin = settings.answerWithin;
    const std::string seconds =
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(answerWithin).count());

    // Copies the item: then the next, or set aside for a second try, or the
    // export ends here (stopped, or stoppedBy says why).
    enum class Outcome { Next, SetAside, End };
    // A song's folder, made once per export (and cleared of what a killed
    // export left in it).
    auto folderFor = [&](const ExportItem& item) -> Status {
        const fs::path dir = PathFromUtf8(item.destination).parent_path();
        std::string name = Utf8FromPath(dir);
        if (folders.contains(name)) return Ok();
        Status made = MakeFolders(dir);
        if (!made) return made;
        RemoveLeftovers(dir);
        folders.insert(std::move(name));
        return Ok();
    };
    // next: the song to be copied after this one (none: no song), given to the
    // copy thread as soon as this one is, so that the thread never waits for this one.
    const std::size_t none = plan.size();
    std::size_t givenAhead = none;  // given to the copy thread before its turn
    auto copyOne = [&](std::size_t i, bool fromDisk, bool secondTry, std::size_t next) -> Outcome {
        const ExportItem& item = plan[i];
        p.current = i;
        report();
        const std::uint64_t before = p.bytesDone;
        std::optional<Copied> finished;
        if (Status made = folderFor(item); !made) {
            finished = Copied{made.error()};
        } else {
            if (!line) {
                line = std::make_shared<CopyLine>(stop);
                threaded = CopyLine::Start(line);
            }
            if (givenAhead != i) give(i, fromDisk);
            givenAhead = none;
            if (threaded && next != none && folderFor(plan[next])) {
                give(next, fromDisk);
                givenAhead = next;
            }
            if (!threaded) line->RunHere();
            std::uint64_t reported = 0;
            std::optional<Clock::time_point> stopAsked;
            for (;;) {
                const Clock::time_point now = Clock::now();
                Clock::time_point deadline = std::min(now + std::chrono::milliseconds(200),
                                                      line->LastHeard() + answerWithin);
                if (stopAsked) deadline = std::min(deadline, *stopAsked + kStopGrace);
                if (!batch.empty()) deadline = std::min(deadline, batchBegan + kBatchAge);
                finished = line->WaitUntil(i, deadline);
                if (finished) break;
                const Clock::time_point after = Clock::now();
                if (stop.stop_requested() && !stopAsked) {
                    line->Stop();
                    stopAsked = after;
                }
                // A copy left behind: its song counts for nothing yet.
                auto leave = [&] {
                    line->Abandon();
                    std::string temporary;
                    {
                        std::lock_guard lock(news->mutex);
                        temporary = std::move(news->temporary);
                    }
                    if (!temporary.empty()) {
                        std::error_code ignored;
                        fs::remove(PathFromUtf8(temporary), ignored);
                    }
                    line.reset();
                    // The line left behind keeps its news; the next one has its own.
                    news = std::make_shared<CopyNews>();
                    givenAhead = none;  // went with it
                    p.bytesDone = before;
                };
                if (stopAsked && after >= *stopAsked + kStopGrace) {
                    leave();
                    result.cancelled = true;
                    return Outcome::End;
                }
                if (!stopAsked && after >= line->LastHeard() + answerWithin) {
                    leave();
                    const bool silentTooLong = ++silentInARow >= kSilentInARow;
                    if (!secondTry && !silentTooLong) return Outcome::SetAside;
                    if (secondTry) {
                        failed.push_back({i,
                                          {item.source, item.destination,
                                           Error{ExportError::SongNotAnswering, {}, seconds}}});
                        ++rowFailures;
                    }
                    if (silentTooLong) {
                        giveUp(Error{ExportError::IpodNotAnswering, std::to_string(silentInARow),
                                     seconds});
                        return Outcome::End;
                    }
                    ++p.filesDone;
                    return Outcome::Next;
                }
                // The copies finished meanwhile take their names while this one runs.
                if (!batch.empty() && after >= batchBegan + kBatchAge) finishBatch();
                const std::uint64_t bytes = news->bytes.load(std::memory_order_relaxed);
                if (bytes >= reported + kStep) {
                    reported = bytes;
                    p.bytesDone = before + bytes;
                    report();
                }
            }
        }
        Result<FinishedCopy>& staged = finished->staged;
        if (!staged && staged.error().code == ExportError::ExportStopped) {
            p.bytesDone = before;
            result.cancelled = true;
            return Outcome::End;
        }
        if (staged) {
            run.Read();
            silentInARow = rowFailures = 0;
            (*staged).item = i;
            p.bytesDone = before + (*staged).bytes;
            batchBytes += (*staged).bytes;
            if (batch.empty()) batchBegan = Clock::now();
            batch.push_back(std::move(*staged));
            if (batch.size() >= batchFiles || batchBytes >= kBatchBytes ||
                Clock::now() >= batchBegan + kBatchAge)
                finishBatch();
        } else {
            p.bytesDone = before;
            failed.push_back({i, {item.source, item.destination, staged.error()}});
            if (finished->readError != 0) {
                ++rowFailures;
                silentInARow = 0;
                const int err = finished->readError;
                const FailureRun::Verdict verdict = run.Failed(item.source, err);
                if (!FolderStillThere(item.source) || verdict == FailureRun::Verdict::Gone) {
                    giveUp(Error{ExportError::IpodDisconnected,
                                 Utf8FromPath(PathFromUtf8(item.source).parent_path())});
                    return Outcome::End;
                }
                if (verdict == FailureRun::Verdict::Failing) {
                    giveUp(Error{ExportError::IpodFailing, std::to_string(run.Count()),
                                 SystemReason(err)});
                    return Outcome::End;
                }
            } else {
                run.Read();
                silentInARow = rowFailures = 0;
            }
        }
        ++p.filesDone;
        if (p.filesDone == p.filesTotal) p.current = p.filesTotal;
        report();
        return Outcome::Next;
    };

    bool fromDisk = false;
    // Songs that gave nothing for a while are copied once more at the end: a
    // disk that stalled on them may answer by then.
    std::vector<std::size_t> setAside;
    const std::vector<std::size_t> order = CopyOrder(plan, stop, answerWithin, fromDisk);
    // For each place in the order, the next song there to copy.
    std::vector<std::size_t> nextCopy(order.size(), none);
    for (std::size_t k = order.size(), following = none; k-- > 0;) {
        nextCopy[k] = following;
        if (plan[order[k]].state == ItemState::Copy) following = order[k];
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t i = order[k];
        const ExportItem& item = plan[i];
        if (stop.stop_requested()) {
            result.cancelled = true;
            break;
        }
        if (item.state != ItemState::Copy) {
            if (item.state == ItemState::AlreadyThere) result.placed[i] = true;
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
        const Outcome outcome = copyOne(i, fromDisk, false, nextCopy[k]);
        if (outcome == Outcome::SetAside) setAside.push_back(i);
        if (outcome == Outcome::End) break;
    }
    const bool ended = result.cancelled || result.stoppedBy;
    for (std::size_t k = 0; !ended && k < setAside.size(); ++k) {
        if (stop.stop_requested()) {
            result.cancelled = true;
            break;
        }
        const std::size_t next = k + 1 < setAside.size() ? setAside[k + 1] : none;
        if (copyOne(setAside[k], fromDisk, true, next) == Outcome::End) break;
    }
    // A song given ahead of an export that ended early is dropped with what
    // it made; a thread with nothing more to do ends.
    if (line && (result.cancelled || result.stoppedBy) && threaded)
        line->Abandon();
    else if (line)
        line->Quit();
    finishBatch();
    SyncFolders(folders);
    for (std::size_t i = 0; i < plan.size(); ++i)
        if (plan[i].state == ItemState::Duplicate && plan[i].original < plan.size())
            result.placed[i] = result.placed[plan[i].original];
    std::stable_sort(failed.begin(), failed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& f : failed) result.failed.push_back(std::move(f.second));
    return result;
}

}  // namespace tavrin
