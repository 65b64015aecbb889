#include "ipod/disk_order.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>

#include "base/thread_group.h"
#include "base/utf8_path.h"
#include "base/watched_call.h"

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#else
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#ifdef __linux__
#include <linux/fiemap.h>
#include <linux/fs.h>
#endif
#endif

namespace tavrin {

namespace {

constexpr auto kUnknown = std::numeric_limits<unsigned long long>::max();
// Each question waits for the file's inode when it is not in the cache: a few
// threads keep a disk's queue busy with them, as the reads after them do.
constexpr unsigned kAskingThreads = 16;
// Files asked about before the answers decide whether ordering pays: all of
// them in the page cache, or none with a place, and the rest are not asked.
constexpr std::size_t kFirstAsked = 32;

enum class Answer { Placed, Unplaced, Unsupported };

#if defined(__linux__)
// Whether the file's first page is in the page cache, asked without reading:
// a read that must not wait still starts the disk's read-ahead, in the very
// order this is here to avoid.
bool FirstPageCached(int fd) {
    void* page = ::mmap(nullptr, 1, PROT_READ, MAP_SHARED, fd, 0);
    if (page == MAP_FAILED) return false;
    unsigned char in = 0;
    const bool cached = ::mincore(page, 1, &in) == 0 && (in & 1);
    ::munmap(page, 1);
    return cached;
}

// Where the first byte lies, and with probe, whether the first block is in the
// page cache.
Answer Ask(const std::string& path, unsigned long long& where, bool probe, bool& cached) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return Answer::Unplaced;
    // The map and room for one extent after it.
    alignas(fiemap) std::array<std::uint8_t, sizeof(fiemap) + sizeof(fiemap_extent)> request{};
    auto* map = reinterpret_cast<fiemap*>(request.data());
    map->fm_length = 1;
    map->fm_extent_count = 1;
    Answer answer = Answer::Unplaced;
    if (::ioctl(fd, FS_IOC_FIEMAP, map) == 0) {
        // Data kept inside the inode, or not yet written, has no block of its own.
        const fiemap_extent& e = map->fm_extents[0];
        if (map->fm_mapped_extents == 1 &&
            !(e.fe_flags & (FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DATA_INLINE))) {
            where = e.fe_physical;
            answer = Answer::Placed;
        }
    } else if (errno == EOPNOTSUPP || errno == ENOTTY) {
        answer = Answer::Unsupported;
    }
    cached = probe && FirstPageCached(fd);
    ::close(fd);
    return answer;
}
#elif defined(_WIN32)
Answer Ask(const std::string& path, unsigned long long& where, bool, bool& cached) {
    cached = false;  // Windows cannot say without reading
    HANDLE file = ::CreateFileW(PathFromUtf8(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Answer::Unplaced;
    STARTING_VCN_INPUT_BUFFER from{};
    from.StartingVcn.QuadPart = 0;
    RETRIEVAL_POINTERS_BUFFER runs{};  // room for the first run, all that is asked
    DWORD got = 0;
    const BOOL ok = ::DeviceIoControl(file, FSCTL_GET_RETRIEVAL_POINTERS, &from, sizeof from, &runs,
                                      sizeof runs, &got, nullptr);
    const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
    ::CloseHandle(file);
    // More runs than the buffer holds still gives the first.
    if ((ok || error == ERROR_MORE_DATA) && runs.ExtentCount > 0 &&
        runs.Extents[0].Lcn.QuadPart >= 0) {
        where = static_cast<unsigned long long>(runs.Extents[0].Lcn.QuadPart);
        return Answer::Placed;
    }
    // A file kept inside its directory's record (NTFS) has no run of its own.
    if (error == ERROR_HANDLE_EOF) return Answer::Unplaced;
    return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ? Answer::Unsupported
                                                                           : Answer::Unplaced;
}
#else
Answer Ask(const std::string&, unsigned long long&, bool, bool& cached) {
    cached = false;
    return Answer::Unsupported;
}
#endif

}  // namespace

bool FirstByteOnDisk(const std::string& path, unsigned long long& where) {
    bool cached = false;
    return Ask(path, where, false, cached) == Answer::Placed;
}

std::vector<std::size_t> DiskOrder(const std::vector<std::string>& paths, std::stop_token stop,
                                   CallPulse* pulse) {
    const std::size_t total = paths.size();
    if (total < 2) return {};
    std::vector<unsigned long long> where(total, kUnknown);
    std::atomic<std::size_t> next{0};
    // Of the first files asked about: answered so far, in the cache, placed.
    std::atomic<std::size_t> firstAnswered{0}, firstCached{0}, firstPlaced{0};
    std::atomic<bool> giveUp{false};
    RunOnThreads(std::min<std::size_t>(kAskingThreads, total), [&] {
        for (;;) {
            if (giveUp.load(std::memory_order_relaxed) || stop.stop_requested()) return;
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= total) return;
            bool cached = false;
            const Answer answer = Ask(paths[i], where[i], i < kFirstAsked, cached);
            if (pulse) pulse->Beat();
            if (i >= kFirstAsked) continue;
            if (cached) firstCached.fetch_add(1, std::memory_order_relaxed);
            if (answer == Answer::Placed) firstPlaced.fetch_add(1, std::memory_order_relaxed);
            const std::size_t asked = std::min(total, kFirstAsked);
            if (firstAnswered.fetch_add(1, std::memory_order_acq_rel) + 1 != asked) continue;
            if (firstCached.load() == asked || firstPlaced.load() == 0)
                giveUp.store(true, std::memory_order_relaxed);
        }
    });
    if (giveUp.load() || stop.stop_requested()) return {};
    std::vector<std::size_t> order(total);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return where[a] < where[b]; });
    return order;
}

}  // namespace tavrin
