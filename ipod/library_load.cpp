#include "ipod/library_load.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "base/byte_source.h"
#include "base/head_queue.h"
#include "base/text.h"
#include "base/utf8_path.h"
#include "ipod/discovery.h"
#include "ipod/itunes_db.h"
#include "ipod/music_folders.h"
#include "mp4/mp4_reader.h"
#include "tags/id3v2_reader.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

// As the list sees it: a title of blanks is no title.
bool IsBlank(std::string_view text) {
    return text.find_first_not_of(' ') == std::string::npos;
}

}  // namespace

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

// Where the system can queue reads (io_uring), every file is read many at a
// time by a few lanes of the queue, which read the tags too: a cold iPod (USB
// flash or a spinning disk) answers many queued reads far sooner than the same
// reads one by one, and a queue lets the kernel order them by position on the
// disk; from the page cache, the batched system calls beat a thread per read
// too. A few threads read what the queue leaves. Where there is no queue, the
// threads read every file, each waiting for its own: the load starts with a
// few, which is best from the page cache, where more only fight over the cores
// and the file system's locks, and grows to a pool sized for the device, not
// for the cores, once a few files turn out not to be in the cache (asked of the
// system where it can tell, else judged by how long a read took).
constexpr unsigned kIoThreads = 32;
// Even from the page cache each file costs a few system calls that block
// briefly; four threads overlap them best on two to four cores (measured).
constexpr unsigned kCacheThreads = 4;
constexpr auto kDeviceRead = std::chrono::microseconds(300);
constexpr int kDeviceReadsToGrow = 4;
// Files asked about before the load settles on the few threads for good.
constexpr int kCacheProbes = 64;
// Lanes of the queue: each parses the tags it read while the others' reads
// are in flight. Two took two thirds of the time one took, cold and warm, on
// two cores; a third added nothing there.
unsigned QueueLanes() {
    return std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
}

// The title of a song from its tags: the ID3v2 tag's, else for AAC and Apple
// Lossless songs their MP4 tags' (read only when no ID3v2 title named it). The
// tag header and, for most songs, the whole tag lie in the first block: one
// read where the tag reader alone makes two.
TitleSource ReadTitle(ByteSource& head, SongTag& tag) {
    ReadSongTag(head, tag);
    if (!IsBlank(tag.Title)) return TitleSource::Id3;
    if (!IsMp4(head)) return TitleSource::None;
    ClearSongTag(tag);
    return ReadMp4Tag(head, tag) && !IsBlank(tag.Title) ? TitleSource::Mp4 : TitleSource::None;
}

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
    result.sources.resize(total, TitleSource::None);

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
        try {
            while (!poolClosed && pool.size() + 1 < threads) pool.emplace_back(worker);
        } catch (const std::system_error&) {
            // The system has no thread to spare: the readers that run, the
            // load's own thread among them, read every file all the same.
        }
    };
    // A song's row once its tag is read: rows stay in path order whatever
    // the thread that read them.
    auto finishRow = [&](std::size_t i, const SongTag& tag, TitleSource source) {
        result.sources[i] = source;
        result.rows[i] = MakeSongRow(tag, paths[i]);
        std::size_t d = done.fetch_add(1, std::memory_order_relaxed) + 1;
        if (options.progress && d % step == 0 && d != total) {
            std::lock_guard lock(progressMutex);
            // With many threads a later count can take the lock first; the
            // bar never moves back.
            if (d <= reported) return;
            reported = d;
            options.progress(d, total);
        }
    };

    // Takes every file, and reads the tags on its lanes from what it read of
    // each, asking for more where a tag goes on past it; the threads of the
    // pool take the few files it leaves. It outlives the pool, which is joined
    // before this function returns.
    std::unique_ptr<HeadQueue> queue;
    const unsigned lanes = QueueLanes();
    std::vector<SongTag> laneTags(lanes);
    auto fromBlocks = [&](const HeadQueue::Head& h) {
        SongTag& tag = laneTags[h.lane];
        ClearSongTag(tag);
        HeadQueue::ReadSoFar source(h);
        const TitleSource title = ReadTitle(source, tag);
        const HeadQueue::Verdict missed = source.Missed();
        if (missed.kind == HeadQueue::Verdict::Done) finishRow(h.index, tag, title);
        return missed;
    };

    worker = [&] {
        SongTag tag;
        // Each thread takes the next file, so its files mostly share a folder.
        FolderCursor folders;
        for (;;) {
            if (stop.stop_requested() || failed.load(std::memory_order_relaxed)) return;
            std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            HeadQueue::Head queuedHead;
            if (i >= total) {
                if (!queue || !queue->Take(queuedHead)) return;
                i = queuedHead.index;
            }
            ClearSongTag(tag);
            const auto started = std::chrono::steady_clock::now();
            std::optional<FileReader> file;
#ifndef _WIN32
            if (queuedHead.fd >= 0) file = FileReader::Adopt(queuedHead.fd);
#endif
            if (!file) file = folders.Open(paths[i]);
            const bool opened = file.has_value();
            TitleSource source = TitleSource::None;
            if (opened) {
                std::optional<bool> cached;
                const bool probing =
                    !queue && adaptive && probes.load(std::memory_order_relaxed) < kCacheProbes;
                if (probing) {
                    probes.fetch_add(1, std::memory_order_relaxed);
                    cached = file->HeadInCache();
                }
                HeadCachedSource head(*file);
                source = ReadTitle(head, tag);
                const bool fromDevice =
                    cached ? !*cached
                           : probing && std::chrono::steady_clock::now() - started > kDeviceRead;
                if (fromDevice &&
                    deviceReads.fetch_add(1, std::memory_order_relaxed) + 1 == kDeviceReadsToGrow)
                    grow(cap);
            }
            if (!opened && FolderGone(paths[i])) {
                std::lock_guard lock(failMutex);
                if (!failed.exchange(true)) {
                    failure = Error{ErrorCode::Disconnected,
                                    Utf8FromPath(PathFromUtf8(paths[i]).parent_path())};
                }
                return;
            }
            finishRow(i, tag, source);
        }
    };

    // Started before the pool, which then only takes what it leaves.
    if (options.queueReads && total > 0)
        queue = HeadQueue::Start(paths, 0, fromBlocks, stop, lanes);
    if (queue) next.store(total);
    grow(adaptive ? std::min(cap, kCacheThreads) : cap);
    worker();
    std::vector<std::jthread> finished;
    {
        std::lock_guard lock(poolMutex);
        poolClosed = true;
        finished = std::move(pool);
    }
    finished.clear();  // joins
    // A load that failed or was stopped leaves the queue's lanes still at
    // work on the rows: they end before the rows are looked at.
    queue.reset();

    result.filesRead = done.load();
    if (failed) {
        result.status = LoadStatus::Failed;
        result.error = failure;
        result.rows.clear();
        result.sources.clear();
    } else if (stop.stop_requested() && result.filesRead < total) {
        result.status = LoadStatus::Cancelled;
        result.rows.clear();
        result.sources.clear();
    } else if (options.progress) {
        options.progress(total, total);
    }
    return result;
}

Result<ITunesDb> ReadIpodDatabase(const std::string& root) {
    std::optional<std::string> path = FindPath(root, {"iPod_Control", "iTunes", "iTunesDB"});
    std::optional<FileReader> file = path ? FileReader::OpenRegular(*path) : std::nullopt;
    if (!path) {
        return Error{ErrorCode::DatabaseUnreadable,
                     Utf8FromPath(RootPath(root) / "iPod_Control" / "iTunes" / "iTunesDB"),
                     SystemReason(ENOENT)};
    }
    if (!file) return Error{ErrorCode::DatabaseUnreadable, *path, "not a readable file"};
    Result<ITunesDb> db = ReadITunesDb(*file);
    if (!db && db.error().subject.empty()) {
        Error named = db.error();
        named.subject = *path;  // so that a message says which file
        return named;
    }
    return db;
}

std::string SongKeyOfPath(const std::string& songPath) {
    std::filesystem::path p = PathFromUtf8(songPath);
    std::string below;
    for (int part = 0; part < 4 && p.has_filename(); ++part, p = p.parent_path())
        below = Utf8FromPath(p.filename()) + (below.empty() ? "" : "/" + below);
    return FoldCase(below);
}

void NameFromDatabase(const std::string& root, LoadResult& result) {
    if (std::find(result.sources.begin(), result.sources.end(), TitleSource::None) ==
        result.sources.end())
        return;
    Result<ITunesDb> db = ReadIpodDatabase(root);
    if (!db) return;
    // Songs by their path below the root, compared as the iPod's file system
    // compares names: ignoring case.
    std::unordered_map<std::string, const DbTrack*> byPath;
    for (const DbTrack& track : (*db).Tracks) {
        std::string songPath = SongPathOfLocation(track.Location);
        if (!songPath.empty() && !IsBlank(track.Title)) byPath.emplace(FoldCase(songPath), &track);
    }
    for (std::size_t i = 0; i < result.rows.size(); ++i) {
        if (result.sources[i] != TitleSource::None) continue;
        auto found = byPath.find(SongKeyOfPath(result.rows[i].Path));
        if (found == byPath.end()) continue;
        const DbTrack& t = *found->second;
        SongTag tag;
        tag.Title = t.Title;
        tag.Artist = t.Artist;
        tag.Album = t.Album;
        tag.Genre = t.Genre;
        if (t.TrackNumber > 0)
            tag.Track = std::to_string(t.TrackNumber) +
                        (t.TrackCount > 0 ? "/" + std::to_string(t.TrackCount) : "");
        result.rows[i] = MakeSongRow(tag, std::move(result.rows[i].Path));
        result.sources[i] = TitleSource::Database;
    }
}

void SettleTitles(LoadResult& result, bool allSongs) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < result.rows.size(); ++i) {
        const TitleSource source = i < result.sources.size() ? result.sources[i] : TitleSource::Id3;
        bool keep = source == TitleSource::Id3;
        if (source == TitleSource::Mp4 || source == TitleSource::Database) {
            keep = allSongs;
            if (!allSongs)
                ++result.leftOut;
            else if (source == TitleSource::Mp4)
                ++result.fromMp4;
            else
                ++result.fromDatabase;
        }
        if (!keep) continue;
        if (kept != i) result.rows[kept] = std::move(result.rows[i]);
        ++kept;
    }
    result.rows.resize(kept);
    result.sources.clear();
}

void FinishSongRows(std::vector<SongRow>& rows) {
    PurgeUntitled(rows);
    OrderSongRows(rows);
}

void OrderNamedRows(LoadResult& result) {
    std::vector<SongRow> rows;
    std::vector<TitleSource> sources;
    rows.reserve(result.rows.size());
    sources.reserve(result.rows.size());
    for (std::size_t i = 0; i < result.rows.size(); ++i) {
        const TitleSource source = i < result.sources.size() ? result.sources[i] : TitleSource::Id3;
        if (source == TitleSource::None || IsUntitled(result.rows[i])) continue;
        rows.push_back(std::move(result.rows[i]));
        sources.push_back(source);
    }
    const std::vector<std::size_t> order = SongRowOrder(rows);
    result.rows.clear();
    result.sources.clear();
    for (std::size_t i : order) {
        result.rows.push_back(std::move(rows[i]));
        result.sources.push_back(sources[i]);
    }
}

LoadResult LoadLibrary(const std::string& root, const LoadOptions& options, std::stop_token stop) {
    GatheredPaths gathered = GatherLibrary(root, stop);
    if (gathered.status != LoadStatus::Loaded) {
        LoadResult ended;
        ended.status = gathered.status;
        ended.error = gathered.error;
        return ended;
    }
    LoadResult result = ReadSongRows(gathered.paths, options, stop);
    if (result.status == LoadStatus::Loaded) {
        NameFromDatabase(root, result);
        SettleTitles(result, options.allSongs);
        FinishSongRows(result.rows);
    }
    return result;
}

}  // namespace tavrin
