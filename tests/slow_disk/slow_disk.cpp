// A simulated USB iPod disk: a FUSE file system that serves one disk image as
// the file "disk" and holds every read for as long as the modelled device
// would take. A loop device over that file gives the kernel a block device
// that answers like the iPod, with the kernel's own elevator and read-ahead in
// front of it (tests/slow_disk/slow_disk.sh sets both up).
//
// The device answers one command at a time, in the order they arrive: the
// file system runs single-threaded, and the delay is served while the next
// request waits in the kernel's queue, as behind a USB mass-storage bridge
// that has no command queue.
//
//   slow_disk IMAGE MOUNTPOINT [--model hdd|flash] [--command-ms X]
//             [--seek-min-ms X] [--seek-max-ms X] [--rpm N] [--mbs X]
//             [--stats FILE] [--ready FIFO] [-f]
//
// Without -f the mount is in place when the command returns, and it serves in
// the background; with -f it serves until unmounted, and writes a line to
// FIFO once it serves. umount ends it, writing the totals to FILE.

#define FUSE_USE_VERSION 35
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The numbers of one device; README.md's section on the simulated disk says
// where each comes from.
struct Model {
    double commandMs = 0;  // every command: the USB bulk-only transport's round trips
    double seekMinMs = 0;  // track to track; 0 with seekMaxMs 0: no seeks (flash)
    double seekMaxMs = 0;  // across the whole disk
    double rpm = 0;        // 0: nothing rotates
    double mbPerSecond = 1;
};

Model HardDisk() {
    return Model{0.5, 1.5, 15.0, 4200, 30};
}
Model Flash() {
    return Model{1.0, 0, 0, 0, 20};
}

struct State {
    std::string image;
    int fd = -1;
    std::int64_t size = 0;
    Model model;
    std::string statsPath;
    std::string readyPath;
    std::int64_t lastEnd = -1;  // where the head stands after the last read
    std::uint64_t reads = 0, seeks = 0, bytes = 0;
    double modelledMs = 0;
};

State g;

double DelayMs(std::int64_t offset, std::size_t length) {
    const Model& m = g.model;
    double ms = m.commandMs + static_cast<double>(length) / (m.mbPerSecond * 1e6) * 1e3;
    if (offset != g.lastEnd && (m.seekMaxMs > 0 || m.rpm > 0)) {
        ++g.seeks;
        // Seek time grows roughly with the square root of the distance: the
        // arm accelerates over the first half of the way and brakes over the
        // second.
        const double distance = std::abs(static_cast<double>(offset - g.lastEnd));
        const double fraction =
            g.size > 0 ? std::min(1.0, distance / static_cast<double>(g.size)) : 1;
        ms += m.seekMinMs + (m.seekMaxMs - m.seekMinMs) * std::sqrt(fraction);
        // The sector comes round after half a turn on average.
        if (m.rpm > 0) ms += 0.5 * 60000.0 / m.rpm;
    }
    g.lastEnd = offset + static_cast<std::int64_t>(length);
    return ms;
}

void SleepUntil(const timespec& start, double ms) {
    timespec until = start;
    const auto ns = static_cast<long long>(ms * 1e6);
    until.tv_sec += static_cast<time_t>(ns / 1000000000LL);
    until.tv_nsec += static_cast<long>(ns % 1000000000LL);
    if (until.tv_nsec >= 1000000000L) {
        until.tv_nsec -= 1000000000L;
        ++until.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

constexpr const char* kFile = "/disk";

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
    std::memset(st, 0, sizeof *st);
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(path, kFile) != 0) return -ENOENT;
    st->st_mode = S_IFREG | 0644;
    st->st_nlink = 1;
    st->st_size = g.size;
    return 0;
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
    if (std::strcmp(path, "/") != 0) return -ENOENT;
    fill(buf, ".", nullptr, 0, fuse_fill_dir_flags{});
    fill(buf, "..", nullptr, 0, fuse_fill_dir_flags{});
    fill(buf, kFile + 1, nullptr, 0, fuse_fill_dir_flags{});
    return 0;
}

int Open(const char* path, fuse_file_info* fi) {
    if (std::strcmp(path, kFile) != 0) return -ENOENT;
    // No page cache for this file: every read the loop device makes reaches
    // the model, and the only cache left to drop is the iPod file system's.
    fi->direct_io = 1;
    fi->keep_cache = 0;
    return 0;
}

int Read(const char*, char* buf, size_t length, off_t offset, fuse_file_info*) {
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    ssize_t got = ::pread(g.fd, buf, length, offset);
    if (got < 0) return -errno;
    const double ms = DelayMs(offset, static_cast<std::size_t>(got));
    ++g.reads;
    g.bytes += static_cast<std::uint64_t>(got);
    g.modelledMs += ms;
    SleepUntil(start, ms);
    return static_cast<int>(got);
}

int Write(const char*, const char* buf, size_t length, off_t offset, fuse_file_info*) {
    // Writes make the tree; they cost nothing in the model, since only reads
    // are measured.
    ssize_t done = ::pwrite(g.fd, buf, length, offset);
    return done < 0 ? -errno : static_cast<int>(done);
}

void* Init(fuse_conn_info*, fuse_config*) {
    if (!g.readyPath.empty())
        if (FILE* f = std::fopen(g.readyPath.c_str(), "w")) {
            std::fputs("serving\n", f);
            std::fclose(f);
        }
    return nullptr;
}

void Destroy(void*) {
    if (g.statsPath.empty()) return;
    if (FILE* f = std::fopen(g.statsPath.c_str(), "w")) {
        std::fprintf(f, "reads %llu\nseeks %llu\nbytes %llu\nmodelled_ms %.1f\n",
                     static_cast<unsigned long long>(g.reads),
                     static_cast<unsigned long long>(g.seeks),
                     static_cast<unsigned long long>(g.bytes), g.modelledMs);
        std::fclose(f);
    }
}

[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr,
                 "slow_disk: %s\nusage: slow_disk IMAGE MOUNTPOINT [--model hdd|flash] "
                 "[--command-ms X] [--seek-min-ms X] [--seek-max-ms X] [--rpm N] [--mbs X] "
                 "[--stats FILE] [--ready FIFO] [-f]\n",
                 why);
    std::exit(2);
}

double Number(const char* text) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || v < 0) Usage("not a number");
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) Usage("IMAGE and MOUNTPOINT are needed");
    g.image = argv[1];
    std::string mountPoint = argv[2];
    g.model = HardDisk();
    bool foreground = false;
    // The model first, so that the numbers given after it change it.
    for (int i = 3; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "--model") {
            const std::string_view m = argv[i + 1];
            if (m == "hdd")
                g.model = HardDisk();
            else if (m == "flash")
                g.model = Flash();
            else
                Usage("the model is hdd or flash");
        }
    for (int i = 3; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "-f") {
            foreground = true;
            continue;
        }
        if (i + 1 >= argc) Usage("an option without its value");
        const char* v = argv[++i];
        if (a == "--model") continue;
        if (a == "--command-ms")
            g.model.commandMs = Number(v);
        else if (a == "--seek-min-ms")
            g.model.seekMinMs = Number(v);
        else if (a == "--seek-max-ms")
            g.model.seekMaxMs = Number(v);
        else if (a == "--rpm")
            g.model.rpm = Number(v);
        else if (a == "--mbs")
            g.model.mbPerSecond = Number(v) > 0 ? Number(v) : 1;
        else if (a == "--stats")
            g.statsPath = v;
        else if (a == "--ready")
            g.readyPath = v;
        else
            Usage("unknown option");
    }
    g.fd = ::open(g.image.c_str(), O_RDWR | O_CLOEXEC);
    if (g.fd < 0) {
        std::perror(g.image.c_str());
        return 1;
    }
    struct stat st {};
    if (::fstat(g.fd, &st) != 0) return 1;
    g.size = st.st_size;

    fuse_operations ops{};
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
    ops.open = Open;
    ops.read = Read;
    ops.write = Write;
    ops.init = Init;
    ops.destroy = Destroy;
    // One thread: one request at a time, in the order the kernel hands them over.
    std::vector<const char*> args = {argv[0], mountPoint.c_str(), "-s", "-o",
                                     "default_permissions,fsname=slow_disk,subtype=slow_disk"};
    if (foreground) args.push_back("-f");
    return fuse_main(static_cast<int>(args.size()), const_cast<char**>(args.data()), &ops, nullptr);
}
