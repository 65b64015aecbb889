#include "ipod/library_load.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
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

// A thread mostly waits for its file to arrive: the pool is sized to keep the
// device's queue full, not the cores busy. A cold iPod (USB flash or a spinning
// disk) answers many queued reads far sooner than the same reads one by one, and
// a queue lets the kernel order them by position on the disk.
constexpr unsigned kIoThreads = 32;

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

    auto worker = [&] {
        SongTag tag;
        for (;;) {
            if (stop.stop_requested() || failed.load(std::memory_order_relaxed)) return;
            std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= total) return;
            ClearSongTag(tag);
            if (std::optional<FileReader> file = FileReader::Open(paths[i])) {
                // The tag header and, for most songs, the whole tag lie in the
                // first block: one read where the tag reader alone makes two.
                HeadCachedSource head(*file);
                ReadSongTag(head, tag);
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

    unsigned threads = options.threads != 0 ? options.threads : kIoThreads;
    threads =
        static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(total, 1)));
    {
        std::vector<std::jthread> pool;
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
        worker();
    }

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
