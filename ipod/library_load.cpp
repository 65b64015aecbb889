#include "ipod/library_load.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "base/byte_source.h"
#include "base/utf8_path.h"
#include "ipod/music_folders.h"
#include "tags/id3v2_reader.h"

namespace tavrin {

namespace fs = std::filesystem;

GatheredPaths GatherLibrary(const std::string& root, std::stop_token stop) {
    GatheredPaths out;
    int count = CountMusicFolders(root);
    if (stop.stop_requested()) {
        out.status = LoadStatus::Cancelled;
        return out;
    }
    if (count == 0) {
        out.status = LoadStatus::NoMusicFolders;
        return out;
    }
    Result<std::vector<std::string>> paths = GatherSongPaths(root, count, stop);
    if (stop.stop_requested()) {
        out.status = LoadStatus::Cancelled;  // what was gathered is only part of the iPod
    } else if (paths) {
        out.paths = std::move(*paths);
    } else {
        out.status = LoadStatus::Failed;
        out.error = paths.error();
    }
    return out;
}

namespace {

// On a cold iPod a thread mostly waits for its file to arrive: the pool is then
// sized to keep the device's queue full, not the cores busy. A cold iPod (USB
// flash or a spinning disk) answers many queued reads far sooner than the same
// reads one by one, and a queue lets the kernel order them by position on the
// disk. From the page cache, though, so many threads only fight over the cores
// and the file system's locks: the load starts with a few threads and grows
// to the full pool once a few files turn out not to be in the cache (asked of
// the system where it can tell, else judged by how long a read took).
constexpr unsigned kIoThreads = 32;
// Even from the page cache each file costs a few system calls that block
// briefly; four threads overlap them best on two to four cores (measured).
constexpr unsigned kCacheThreads = 4;
constexpr auto kDeviceRead = std::chrono::microseconds(300);
constexpr int kDeviceReadsToGrow = 4;
// Files asked about before the load settles on the few threads for good.
constexpr int kCacheProbes = 64;

bool FolderGone(const std::string& path) {
    std::error_code ec;
    return !fs::is_directory(PathFromUtf8(path).parent_path(), ec);
}

}  // namespace

LoadResult ReadSongRows(const std::vector<std::string>& paths, const LoadOptions& options,
                        std::stop_token stop) {
    const std::size_t total = paths.size();
    LoadResult result;
    result.rows.resize(total);

    std::atomic<std::size_t> next{0}, done{0};
    std::atomic<bool> failed{false};
    std::mutex failMutex, progressMutex;
    std::optional<Error> failure;
    std::size_t reported = 0;  // under progressMutex
    // Often enough for a smooth bar, rarely enough not to flood its owner.
    const std::size_t step = std::max<std::size_t>(1, total / 200);

    std::mutex poolMutex;
    std::vector<std::jthread> pool;  // under poolMutex
    bool poolClosed = false;         // under poolMutex
    std::atomic<int> deviceReads{0}, probes{0};
    std::function<void()> worker;
    const bool adaptive = options.threads == 0;
    const auto cap = static_cast<unsigned>(std::min<std::size_t>(
        adaptive ? kIoThreads : options.threads, std::max<std::size_t>(total, 1)));
    auto grow = [&](unsigned threads) {
        std::lock_guard lock(poolMutex);
        while (!poolClosed && pool.size() + 1 < threads) pool.emplace_back(worker);
    };

    worker = [&] {
        SongTag tag;
        for (;;) {
            if (stop.stop_requested() || failed.load(std::memory_order_relaxed)) return;
            std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= total) return;
            ClearSongTag(tag);
            const auto started = std::chrono::steady_clock::now();
            if (std::optional<FileReader> file = FileReader::Open(paths[i])) {
                std::optional<bool> cached;
                const bool probing =
                    adaptive && probes.load(std::memory_order_relaxed) < kCacheProbes;
                if (probing) {
                    probes.fetch_add(1, std::memory_order_relaxed);
                    cached = file->HeadInCache();
                }
                // The tag header and, for most songs, the whole tag lie in the
                // first block: one read where the tag reader alone makes two.
                HeadCachedSource head(*file);
                ReadSongTag(head, tag);
                const bool fromDevice =
                    cached ? !*cached
                           : probing && std::chrono::steady_clock::now() - started > kDeviceRead;
                if (fromDevice &&
                    deviceReads.fetch_add(1, std::memory_order_relaxed) + 1 == kDeviceReadsToGrow)
                    grow(cap);
            } else if (FolderGone(paths[i])) {
                std::lock_guard lock(failMutex);
                if (!failed.exchange(true)) {
                    failure = Error{ErrorCode::Disconnected,
                                    Utf8FromPath(PathFromUtf8(paths[i]).parent_path())};
                }
                return;
            }
            // Rows stay in path order whatever the number of threads.
            result.rows[i] = MakeSongRow(tag, paths[i]);
            std::size_t d = done.fetch_add(1, std::memory_order_relaxed) + 1;
            if (options.progress && d % step == 0 && d != total) {
                std::lock_guard lock(progressMutex);
                // With many threads a later count can take the lock first; the
                // bar never moves back.
                if (d <= reported) continue;
                reported = d;
                options.progress(d, total);
            }
        }
    };

    grow(adaptive ? std::min(cap, kCacheThreads) : cap);
    worker();
    std::vector<std::jthread> finished;
    {
        std::lock_guard lock(poolMutex);
        poolClosed = true;
        finished = std::move(pool);
    }
    finished.clear();  // joins

    result.filesRead = done.load();
    if (failed) {
        result.status = LoadStatus::Failed;
        result.error = failure;
        result.rows.clear();
    } else if (stop.stop_requested() && result.filesRead < total) {
        result.status = LoadStatus::Cancelled;
        result.rows.clear();
    } else if (options.progress) {
        options.progress(total, total);
    }
    return result;
}

void FinishSongRows(std::vector<SongRow>& rows) {
    PurgeUntitled(rows);
    OrderSongRows(rows);
}

LoadResult LoadLibrary(const std::string& root, const LoadOptions& options, std::stop_token stop) {
    GatheredPaths gathered = GatherLibrary(root, stop);
    if (gathered.status != LoadStatus::Loaded) {
        return {gathered.status, {}, 0, gathered.error};
    }
    LoadResult result = ReadSongRows(gathered.paths, options, stop);
    if (result.status == LoadStatus::Loaded) FinishSongRows(result.rows);
    return result;
}

}  // namespace tavrin
