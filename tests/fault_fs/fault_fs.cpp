// A failing iPod disk for tests: a FUSE file system that serves a folder
// read-only, as it is, and makes its reads fail, stall or vanish on demand, so
// that a test can see what the program does when the disk under it dies
// (tests/fault_fs/fault_fs.sh mounts and unmounts it).
//
//   fault_fs SOURCE_DIR MOUNTPOINT [--eio-after N] [--fail-ms X] [--eio-file TEXT]
//            [--block-file TEXT] [--block-ms X] [--block-from OFFSET] [--vanish-after N]
//            [--cache-names]
//            [--log FILE] [--ready FILE] [-f]
//
// Every fault counts read calls only, over all files, from the mount on:
//   --eio-after N     reads after the first N fail with EIO (a dying disk)
//   --fail-ms X       each read that a fault fails takes X ms first
//   --eio-file TEXT   reads of files whose path holds TEXT fail with EIO
//   --block-file TEXT reads of files whose path holds TEXT wait --block-ms X
//                     ms and then answer, or without it wait until the mount
//                     is gone (umount -l suffices) and then fail with EIO
//   --block-from OFFSET only reads at or past OFFSET wait, so that a song's
//                     first blocks (its tags) read and the rest of it stalls
//   --vanish-after N  once N reads have come the device is gone: reads fail
//                     with EIO, names with ENOENT (see Gone below)
//   --cache-names     the kernel keeps names and attributes for an hour, as
//                     it would for folders listed before a disk was pulled
//   --log FILE        a line per read, "read PATH OFFSET SIZE RESULT" (RESULT
//                     the bytes given or an errno name), and before a read
//                     waits, "block PATH OFFSET SIZE MS|unmount"
//   --ready FILE      a line written once it serves (a FIFO to wait on)
//
// It serves on many threads, so that a read held up in one file leaves the
// others served, and nothing of the files' data is cached by the kernel: each
// read(2) reaches it. Without -f it serves in the background.

#define FUSE_USE_VERSION 35
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct State {
    std::string source;
    std::string mountPoint;  // absolute, as /proc/self/mountinfo names it
    std::optional<std::uint64_t> eioAfter, vanishAfter;
    double failMs = 0;
    std::string eioFile, blockFile;
    std::optional<double> blockMs;  // none: until the mount is gone
    off_t blockFrom = 0;
    bool cacheNames = false;
    std::string readyPath;
    FILE* log = nullptr;
    std::mutex logLock;

    std::atomic<std::uint64_t> reads{0};
    // Set once the file system is ending (unmounted or told to stop): held
    // reads must give up, or the threads that serve them can never be joined.
    std::mutex endLock;
    std::condition_variable endChanged;
    bool ending = false;
    std::atomic<bool> mountGone{false};
    fuse_session* session = nullptr;
    int wakePipe[2] = {-1, -1};
};

State g;

bool Holds(const char* path, const std::string& text) {
    return !text.empty() && std::string_view(path).find(text) != std::string_view::npos;
}

// The device has gone once the read after which it vanishes has arrived.
//
// What a program then meets is modelled on a USB disk pulled out under Linux:
// the SCSI layer rejects I/O to the removed device, and the file system passes
// that up as EIO, so reads (and listings through a folder already open) fail
// with EIO; ENODEV comes only from opening the gone device node itself, which a
// program reading files never does. The desktop then detaches the mount, and
// paths below the mount point lead nowhere: ENOENT for every name. The mount
// point itself is still there, an empty folder, so it stats and lists empty.
bool Gone() {
    return g.vanishAfter && g.reads.load() >= *g.vanishAfter;
}

void Log(const char* what, const char* path, off_t offset, size_t size, const std::string& tail) {
    if (!g.log) return;
    std::lock_guard<std::mutex> hold(g.logLock);
    std::fprintf(g.log, "%s %s %lld %zu %s\n", what, path, static_cast<long long>(offset), size,
                 tail.c_str());
    // Tests wait on these lines while the read is still held.
    std::fflush(g.log);
}

std::string ErrnoName(int e) {
    const char* name = strerrorname_np(e);
    return name ? name : std::to_string(e);
}

// Waits ms milliseconds, or with none until the end; false if the end came first.
bool Wait(std::optional<double> ms) {
    // A held read also ends when the kernel interrupts it: a process that ends
    // with a thread in such a read (as a program that left it behind does)
    // only goes once the read is answered, and the kernel asks for that.
    constexpr auto kLook = std::chrono::milliseconds(50);
    std::unique_lock<std::mutex> hold(g.endLock);
    const auto until = ms ? std::chrono::steady_clock::now() +
                                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double, std::milli>(*ms))
                          : std::chrono::steady_clock::time_point::max();
    for (;;) {
        if (g.ending || fuse_interrupted()) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return true;
        g.endChanged.wait_until(hold, std::min(until, now + kLook));
    }
}

std::string Source(const char* path) {
    return g.source + path;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
    if (Gone() && std::strcmp(path, "/") != 0) return -ENOENT;
    return ::lstat(Source(path).c_str(), st) == 0 ? 0 : -errno;
}

int ReadLink(const char* path, char* buf, size_t size) {
    if (Gone()) return -ENOENT;
    const ssize_t n = ::readlink(Source(path).c_str(), buf, size - 1);
    if (n < 0) return -errno;
    buf[n] = '\0';
    return 0;
}

int OpenDir(const char* path, fuse_file_info* fi) {
    if (Gone()) {
        if (std::strcmp(path, "/") != 0) return -ENOENT;
        fi->fh = 0;  // the emptied mount point
        return 0;
    }
    DIR* dir = ::opendir(Source(path).c_str());
    if (!dir) return -errno;
    fi->fh = reinterpret_cast<std::uintptr_t>(dir);
    return 0;
}

int ReadDir(const char*, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info* fi,
            fuse_readdir_flags) {
    auto* dir = reinterpret_cast<DIR*>(fi->fh);
    if (dir && Gone()) return -EIO;
    if (!dir) {
        fill(buf, ".", nullptr, 0, fuse_fill_dir_flags{});
        fill(buf, "..", nullptr, 0, fuse_fill_dir_flags{});
        return 0;
    }
    // Offsets of 0 throughout: libfuse asks once per opening and keeps the
    // whole listing.
    ::rewinddir(dir);
    while (const dirent* e = ::readdir(dir))
        if (fill(buf, e->d_name, nullptr, 0, fuse_fill_dir_flags{})) break;
    return 0;
}

int ReleaseDir(const char*, fuse_file_info* fi) {
    if (auto* dir = reinterpret_cast<DIR*>(fi->fh)) ::closedir(dir);
    return 0;
}

int Open(const char* path, fuse_file_info* fi) {
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    if (Gone()) return -ENOENT;
    const int fd = ::open(Source(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    fi->fh = static_cast<std::uint64_t>(fd);
    // Every read(2) comes here, never served from the page cache.
    fi->direct_io = 1;
    fi->keep_cache = 0;
    return 0;
}

int Read(const char* path, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    const std::uint64_t n = ++g.reads;
    if (Holds(path, g.blockFile) && offset >= g.blockFrom) {
        Log("block", path, offset, size,
            g.blockMs ? std::to_string(static_cast<long long>(*g.blockMs)) : "unmount");
        if (!Wait(g.blockMs)) {
            Log("read", path, offset, size, ErrnoName(EIO));
            return -EIO;
        }
    }
    const bool fails = (g.vanishAfter && n > *g.vanishAfter) || (g.eioAfter && n > *g.eioAfter) ||
                       Holds(path, g.eioFile);
    if (fails) {
        if (g.failMs > 0) Wait(g.failMs);
        Log("read", path, offset, size, ErrnoName(EIO));
        return -EIO;
    }
    const ssize_t got = ::pread(static_cast<int>(fi->fh), buf, size, offset);
    const int e = errno;
    Log("read", path, offset, size, got < 0 ? ErrnoName(e) : std::to_string(got));
    return got < 0 ? -e : static_cast<int>(got);
}

int Release(const char*, fuse_file_info* fi) {
    ::close(static_cast<int>(fi->fh));
    return 0;
}

int StatFs(const char*, struct statvfs* st) {
    return ::statvfs(g.source.c_str(), st) == 0 ? 0 : -errno;
}

void* Init(fuse_conn_info*, fuse_config* cfg) {
    // Names and attributes asked for each time unless told otherwise, so that
    // a vanished disk is seen at once.
    const double timeout = g.cacheNames ? 3600 : 0;
    cfg->entry_timeout = timeout;
    cfg->attr_timeout = timeout;
    cfg->negative_timeout = 0;
    cfg->direct_io = 1;
    cfg->kernel_cache = 0;
    if (!g.readyPath.empty())
        if (FILE* f = std::fopen(g.readyPath.c_str(), "w")) {
            std::fputs("serving\n", f);
            std::fclose(f);
        }
    return nullptr;
}

void OnSignal(int) {
    // Only what is safe in a handler: the loop's flag, and a byte that wakes
    // the watcher, which releases the held reads.
    if (g.session) fuse_session_exit(g.session);
    const char byte = 's';
    [[maybe_unused]] const ssize_t done = ::write(g.wakePipe[1], &byte, 1);
}

std::string Unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i)
        if (field[i] == '\\' && i + 3 < field.size()) {
            out += static_cast<char>(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    return out;
}

// The id of our mount in /proc/self/mountinfo, or none once it is gone.
std::optional<std::string> MountId(int fd) {
    std::string text;
    char chunk[8192];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, n);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        const auto dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream after(line.substr(dash + 3));
        std::string type;
        after >> type;
        if (type == "fuse.fault_fs" && Unescape(point) == g.mountPoint) return id;
    }
    return std::nullopt;
}

// A lazy unmount leaves the file system alive while a file on it is open, and
// a held read keeps one open: so the mount table is watched, and the mount's
// going is the end. A signal is the end too.
void Watch() {
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    const std::optional<std::string> ours = fd >= 0 ? MountId(fd) : std::nullopt;
    for (;;) {
        pollfd fds[2] = {{g.wakePipe[0], POLLIN, 0}, {fd, POLLPRI, 0}};
        const int nfds = ours ? 2 : 1;
        if (::poll(fds, nfds, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents & POLLIN) break;
        if (nfds == 2 && (fds[1].revents & (POLLPRI | POLLERR))) {
            const std::optional<std::string> id = MountId(fd);
            const bool stillMounted = id && *id == *ours;
            if (!stillMounted && !g.mountGone.exchange(true)) ::kill(::getpid(), SIGTERM);
        }
    }
    {
        std::lock_guard<std::mutex> hold(g.endLock);
        g.ending = true;
    }
    g.endChanged.notify_all();
    if (fd >= 0) ::close(fd);
}

[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr,
                 "fault_fs: %s\nusage: fault_fs SOURCE_DIR MOUNTPOINT [--eio-after N] "
                 "[--fail-ms X] [--eio-file TEXT] [--block-file TEXT] [--block-ms X] "
                 "[--vanish-after N] [--cache-names] [--log FILE] [--ready FILE] [-f]\n",
                 why);
    std::exit(2);
}

double Number(const char* text) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || v < 0) Usage("not a number");
    return v;
}

std::uint64_t Count(const char* text) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || text[0] == '-') Usage("not a count");
    return v;
}

}  // namespace

// libfuse keeps the mount point's name until it unmounts; a file system whose
// mount was taken away (umount -l) must not unmount again, as the place may
// already hold another mount, so that name is never freed. Read only by a
// leak checker, when the tests are built with one.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:fuse_session_mount\n";
}

int main(int argc, char** argv) {
    if (argc < 3) Usage("SOURCE_DIR and MOUNTPOINT are needed");
    char* source = ::realpath(argv[1], nullptr);
    char* point = ::realpath(argv[2], nullptr);
    if (!source || !point) Usage("SOURCE_DIR and MOUNTPOINT must exist");
    g.source = std::strcmp(source, "/") == 0 ? "" : source;
    g.mountPoint = point;
    std::free(source);
    std::free(point);
    bool foreground = false;
    std::string logPath;
    for (int i = 3; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "-f") {
            foreground = true;
            continue;
        }
        if (a == "--cache-names") {
            g.cacheNames = true;
            continue;
        }
        if (i + 1 >= argc) Usage("an option without its value");
        const char* v = argv[++i];
        if (a == "--eio-after")
            g.eioAfter = Count(v);
        else if (a == "--vanish-after")
            g.vanishAfter = Count(v);
        else if (a == "--fail-ms")
            g.failMs = Number(v);
        else if (a == "--block-ms")
            g.blockMs = Number(v);
        else if (a == "--block-from")
            g.blockFrom = static_cast<off_t>(Count(v));
        else if (a == "--eio-file")
            g.eioFile = v;
        else if (a == "--block-file")
            g.blockFile = v;
        else if (a == "--log")
            logPath = v;
        else if (a == "--ready")
            g.readyPath = v;
        else
            Usage("unknown option");
    }
    if (!logPath.empty() && !(g.log = std::fopen(logPath.c_str(), "a"))) {
        std::perror(logPath.c_str());
        return 1;
    }

    fuse_operations ops{};
    ops.getattr = GetAttr;
    ops.readlink = ReadLink;
    ops.opendir = OpenDir;
    ops.readdir = ReadDir;
    ops.releasedir = ReleaseDir;
    ops.open = Open;
    ops.read = Read;
    ops.release = Release;
    ops.statfs = StatFs;
    ops.init = Init;
    // Mounted read-only, so that the kernel refuses every change with EROFS
    // before it reaches here.
    fuse_args args = FUSE_ARGS_INIT(0, nullptr);
    for (const char* a : {static_cast<const char*>(argv[0]), "-o",
                          "ro,default_permissions,fsname=fault_fs,subtype=fault_fs"})
        fuse_opt_add_arg(&args, a);
    fuse* fs = fuse_new(&args, &ops, sizeof ops, nullptr);
    fuse_opt_free_args(&args);
    if (!fs) return 1;
    if (fuse_mount(fs, g.mountPoint.c_str()) != 0) {
        fuse_destroy(fs);
        return 1;
    }
    if (fuse_daemonize(foreground) != 0 || ::pipe2(g.wakePipe, O_CLOEXEC) != 0) {
        fuse_unmount(fs);
        fuse_destroy(fs);
        return 1;
    }
    g.session = fuse_get_session(fs);
    // libfuse's own handlers would end the loop but leave held reads held; and
    // SA_RESTART is left out so that the loop's wait is interrupted.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    // Signals go to the loop's own thread only: the watcher and libfuse's
    // workers start with them blocked.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    std::thread watcher(Watch);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);

    fuse_loop_config loop{};
    loop.clone_fd = 0;
    loop.max_idle_threads = 10;
    const int rc = fuse_loop_mt(fs, &loop);

    const char byte = 'e';
    [[maybe_unused]] const ssize_t done = ::write(g.wakePipe[1], &byte, 1);
    watcher.join();
    // Once the mount has gone, its path may name something else.
    if (!g.mountGone) fuse_unmount(fs);
    fuse_destroy(fs);
    if (g.log) std::fclose(g.log);
    return rc == 0 ? 0 : 1;
}
