#include "ipod/read_engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "base/failure_run.h"
#include "base/result.h"
#include "base/thread_group.h"
#include "base/utf8_path.h"
#include "ipod/disk_order.h"
#include "ipod/read_queue.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

// Without a queue, the threads read every file, each waiting for its own: the
// load starts with a few, which is best from the page cache, where more only
// fight over the cores and the file system's locks, and grows to a pool sized
// for the device, not for the cores, once a few files turn out not to be in
// the cache (asked of the system where it can tell, else judged by how long a
// read took).
constexpr unsigned kIoThreads = 32;
// Even from the page cache each file costs a few system calls that block
// briefly; four threads overlap them best on two to four cores (measured).
constexpr unsigned kCacheThreads = 4;
constexpr auto kDeviceRead = std::chrono::microseconds(300);
constexpr int kDeviceReadsToGrow = 4;
// Files asked about before the load settles on the few threads for good.
constexpr int kCacheProbes = 64;
// Threads of the queue, each parsing the tags it read while the others'
// reads are in flight. Two took two thirds of the time one took, cold and
// warm, on two cores; a third added nothing there.
unsigned QueueRingThreads() {
    return std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
}

// One file read whole by the thread that asks, with the descriptor the queue
// opened where it has one. False when the file's folder is gone.
bool ReadOneFile(const std::vector<std::string>& paths, std::size_t i, int fd,
                 FolderCursor& folders, SongTag& tag, SongReadSink& sink,
                 const ReadEngineSettings& settings, std::optional<bool>* cached = nullptr) {
    const int faulted = settings.readFault ? settings.readFault(paths[i]) : 0;
    ClearSongTag(tag);
    std::optional<FileReader> file;
#ifndef _WIN32
    if (fd >= 0) file = FileReader::Adopt(fd);
#else
    static_cast<void>(fd);
#endif
    if (faulted != 0) file.reset();
    if (faulted == 0 && !file) file = folders.Open(paths[i]);
    // Out of open files (the queue holds many at once, and a low limit is
    // soon reached) is no fault of the song: it is opened once some close.
    for (int tries = 0; faulted == 0 && !file && MeansOutOfFiles(LastSystemError()) && tries < 500;
         ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        file = folders.Open(paths[i]);
    }
    int err = faulted != 0 ? faulted : file ? 0 : LastSystemError();
    TitleSource source = TitleSource::None;
    bool lossless = false;
    if (file) {
        if (cached) *cached = file->HeadInCache();
        HeadCachedSource head(*file);
        source = ReadTitleTag(head, tag, &lossless);
        // A folder or a pipe among the songs reads as nothing, as before; a
        // song the disk would not give is another matter.
        if (head.ReadError() != 0 && file->IsRegular()) err = head.ReadError();
    }
    if (err != 0) {
        if (!FolderStillThere(paths[i])) {
            sink.FolderGone(i);
            return false;
        }
        sink.Unreadable(i, err);
        return true;
    }
    sink.Finish(i, tag, source, lossless);
    return true;
}

std::vector<std::size_t> OrderFor(const std::vector<std::string>& paths,
                                  const ReadEngineSettings& settings, std::stop_token stop) {
    return settings.order == ReadOrder::Disk ? DiskOrder(paths, stop) : std::vector<std::size_t>{};
}

class ThreadEngine final : public ReadEngine {
  public:
    explicit ThreadEngine(const ReadEngineSettings& settings) : settings_(settings) {}
    ReadEngineKind Kind() const override { return ReadEngineKind::Threads; }

    void ReadAll(const std::vector<std::string>& paths, SongReadSink& sink,
                 std::stop_token stop) override {
        ReadInOrder(paths, OrderFor(paths, settings_, stop), sink, stop);
    }

    // order: positions into paths, or empty for the paths' own order.
    void ReadInOrder(const std::vector<std::string>& paths, const std::vector<std::size_t>& order,
                     SongReadSink& sink, std::stop_token stop) {
        const std::size_t total = paths.size();
        const bool ordered = order.size() == total;
        const unsigned asked = settings_.threads;
        const bool adaptive = asked == 0;
        const auto cap = static_cast<unsigned>(
            std::min<std::size_t>(adaptive ? kIoThreads : asked, std::max<std::size_t>(total, 1)));
        std::atomic<std::size_t> next{0};
        std::atomic<int> deviceReads{0}, probes{0};
        ThreadGroup* group = nullptr;
        ThreadGroup threads([&] {
            SongTag tag;
            // Each thread takes the next file, so its files mostly share a folder.
            FolderCursor folders;
            for (;;) {
                if (stop.stop_requested() || sink.Ending()) return;
                const std::size_t position = next.fetch_add(1, std::memory_order_relaxed);
                if (position >= total) return;
                const std::size_t i = ordered ? order[position] : position;
                const auto started = std::chrono::steady_clock::now();
                const bool probing =
                    adaptive && probes.load(std::memory_order_relaxed) < kCacheProbes;
                if (probing) probes.fetch_add(1, std::memory_order_relaxed);
                std::optional<bool> cached;
                if (!ReadOneFile(paths, i, -1, folders, tag, sink, settings_,
                                 probing ? &cached : nullptr))
                    return;
                if (!probing) continue;
                const bool fromDevice =
                    cached ? !*cached : std::chrono::steady_clock::now() - started > kDeviceRead;
                if (fromDevice &&
                    deviceReads.fetch_add(1, std::memory_order_relaxed) + 1 == kDeviceReadsToGrow)
                    group->GrowTo(cap);
            }
        });
        group = &threads;
        threads.GrowTo(adaptive ? std::min(cap, kCacheThreads) : cap);
        threads.RunAndJoin();
    }

  private:
    ReadEngineSettings settings_;
};

class QueueEngine final : public ReadEngine {
  public:
    explicit QueueEngine(const ReadEngineSettings& settings) : settings_(settings) {}
    ReadEngineKind Kind() const override { return ReadEngineKind::Queue; }

    void ReadAll(const std::vector<std::string>& paths, SongReadSink& sink,
                 std::stop_token stop) override {
        const unsigned ringThreads = QueueRingThreads();
        std::vector<SongTag> tags(ringThreads);
        // The tag header and, for most songs, the whole tag lie in the first
        // block: one read where the tag reader alone makes two.
        auto fromBlocks = [&](const ReadQueue::Head& h) {
            SongTag& tag = tags[h.ringThread];
            ClearSongTag(tag);
            ReadQueue::ReadSoFar source(h);
            bool lossless = false;
            const TitleSource title = ReadTitleTag(source, tag, &lossless);
            const ReadQueue::Verdict missed = source.Missed();
            if (missed.kind == ReadQueue::Verdict::Done) sink.Finish(h.index, tag, title, lossless);
            return missed;
        };
        std::vector<std::size_t> order = OrderFor(paths, settings_, stop);
        std::unique_ptr<ReadQueue> queue =
            ReadQueue::Start(paths, 0, fromBlocks, stop, ringThreads,
                             ReadQueue::Settings{.order = order,
                                                 .inFlight = settings_.queueDepth,
                                                 .failAfter = settings_.queueFailsAfter});
        if (!queue) {
            // No thread of its own could start: the threads read every file.
            return ThreadEngine(settings_).ReadInOrder(paths, order, sink, stop);
        }
        // The few files the queue leaves (a tag past its first blocks, a file
        // it could not open) are read whole here.
        const unsigned readers = settings_.threads ? settings_.threads : kCacheThreads;
        RunOnThreads(readers, [&] {
            SongTag tag;
            FolderCursor folders;
            for (ReadQueue::Head h; !sink.Ending() && queue->NextLeftOver(h);) {
                if (!ReadOneFile(paths, h.index, h.fd, folders, tag, sink, settings_)) return;
            }
        });
        // A load that failed or was stopped leaves the queue's threads still at
        // work on the rows: they end before the caller looks at them.
        queue.reset();
    }

  private:
    ReadEngineSettings settings_;
};

}  // namespace

std::string_view ReadEngineName(ReadEngineKind kind) {
    return kind == ReadEngineKind::Queue ? "queue" : "threads";
}

bool ReadEngineAvailable(ReadEngineKind kind) {
    return kind == ReadEngineKind::Threads || ReadQueue::Supported();
}

std::unique_ptr<ReadEngine> MakeReadEngine(ReadEngineChoice choice,
                                           const ReadEngineSettings& settings) {
    const bool queue = choice == ReadEngineChoice::Queue ||
                       (choice == ReadEngineChoice::Best && ReadQueue::Supported());
    if (queue) {
        if (!ReadQueue::Supported()) return nullptr;
        return std::make_unique<QueueEngine>(settings);
    }
    return std::make_unique<ThreadEngine>(settings);
}

}  // namespace tavrin
