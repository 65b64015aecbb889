#include "ipod/read_queue.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

#ifdef TAVRIN_HAVE_URING
#include <fcntl.h>
#include <liburing.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tavrin {

namespace {

// Reads in flight. A disk's queue takes some tens; on the disks measured, 64
// answered a cold walk in two thirds of the time 16 took.
constexpr unsigned kInFlight = 64;
constexpr unsigned kMostInFlight = 1024;
// Blocks read of one file before it is left to the reading threads: the tag of nearly
// every song lies in its first block, or in one more past a picture or at its
// end; MP4 atoms may take a few.
constexpr std::size_t kMostBlocks = 8;
// The most asked for at once; a reader that wants more is left to the reading threads.
constexpr std::size_t kLargestAsk = 256 * 1024;
// Marks a close, whose end needs no answer, among the slots' reads.
constexpr std::uint64_t kClosing = ~std::uint64_t{0};
// Files a ring thread claims at a time: neighbours, mostly of one folder.
constexpr std::size_t kClaim = 16;

}  // namespace

std::size_t ReadQueue::ReadSoFar::ReadAt(std::int64_t offset, std::span<std::uint8_t> out) {
    if (offset < 0 || out.empty() || offset >= head_.size) return 0;
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(out.size()), head_.size - offset));
    for (const Block& b : head_.blocks) {
        const std::int64_t end = b.offset + static_cast<std::int64_t>(b.bytes.size());
        if (b.offset <= offset && offset + static_cast<std::int64_t>(want) <= end) {
            std::memcpy(out.data(), b.bytes.data() + (offset - b.offset), want);
            bytesRead_ += want;
            return want;
        }
    }
    if (missed_.kind == Verdict::Done) missed_ = Verdict{Verdict::More, offset, want};
    return 0;
}

ReadQueue::ReadQueue(const std::vector<std::string>& paths, std::size_t from, Consumer consume,
                     std::stop_token load, Settings settings)
    : paths_(paths),
      consume_(std::move(consume)),
      load_(std::move(load)),
      order_(settings.order.size() == paths.size() ? std::move(settings.order)
                                                   : std::vector<std::size_t>{}),
      inFlight_(settings.inFlight ? std::min(settings.inFlight, kMostInFlight) : kInFlight),
      next_(std::min(from, paths.size())),
      failAfter_(settings.failAfter) {}

ReadQueue::~ReadQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    taken_.notify_all();
    threads_.clear();  // joins
#ifdef TAVRIN_HAVE_URING
    for (const Head& h : ready_)
        if (h.fd >= 0) ::close(h.fd);
#endif
}

bool ReadQueue::Supported() {
#ifdef TAVRIN_HAVE_URING
    static const bool supported = [] {
        io_uring ring;
        // Refused where the kernel is too old, or io_uring is switched off or
        // filtered out (some containers): the readers then read alone.
        if (io_uring_queue_init(2 * kInFlight, &ring, 0) < 0) return false;
        io_uring_queue_exit(&ring);
        return true;
    }();
    return supported;
#else
    return false;
#endif
}

std::unique_ptr<ReadQueue> ReadQueue::Start(const std::vector<std::string>& paths, std::size_t from,
                                            Consumer consume, std::stop_token load,
                                            unsigned ringThreads, Settings settings) {
    if (!Supported()) return nullptr;
    ringThreads = std::max(ringThreads, 1u);
    std::unique_ptr<ReadQueue> q(
        new ReadQueue(paths, from, std::move(consume), std::move(load), std::move(settings)));
    for (unsigned ringThread = 0; ringThread < ringThreads; ++ringThread) {
        // Counted before it starts: the last ring thread to end hands on what no ring thread
        // claimed, and one that ends before the next starts may be the last.
        {
            std::lock_guard lock(q->mutex_);
            ++q->running_;
        }
        try {
            q->threads_.emplace_back([self = q.get(), ringThread] { self->Run(ringThread); });
        } catch (const std::system_error&) {
            // The system has no thread to spare: the ring threads that run claim
            // every file, and with none the readers read alone.
            std::lock_guard lock(q->mutex_);
            --q->running_;
            break;
        }
    }
    if (q->threads_.empty()) return nullptr;
    return q;
}

bool ReadQueue::NextLeftOver(Head& head) {
    std::unique_lock lock(mutex_);
    taken_.wait(lock, [this] { return !ready_.empty() || running_ == 0 || stopping_; });
    if (ready_.empty()) return false;
    head = ready_.front();
    ready_.pop_front();
    return true;
}

void ReadQueue::LeaveToThreads(std::size_t index, int fd, std::int64_t size) {
    {
        std::lock_guard lock(mutex_);
        ready_.push_back(Head{.index = index, .fd = fd, .size = size, .blocks = {}});
    }
    taken_.notify_one();
}

bool ReadQueue::Reserve(std::size_t& position, std::size_t& end) {
    position = next_.fetch_add(kClaim, std::memory_order_relaxed);
    end = std::min(position + kClaim, paths_.size());
    if (position < end) return true;
    position = end = paths_.size();
    return false;
}

bool ReadQueue::Stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void ReadQueue::Run([[maybe_unused]] unsigned ringThread) {
    std::size_t next = 0, end = 0;  // the positions this ring thread claimed and has not asked for
#ifdef TAVRIN_HAVE_URING
    bool claimedAll = false;
    // A stopped load wakes the reading threads.
    std::stop_callback wake(load_, [this] {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        taken_.notify_all();
    });
    io_uring ring;
    // Each open ends on a kernel worker, which would otherwise interrupt this
    // thread to hand it over: on two cores that cost a sixth of a cold load
    // (measured). So the thread picks up what ended when it next waits.
    // Kernels before 5.19 refuse the flags and get the plain ring. Every
    // entry is submitted even when one fails, so that no close is left behind.
    const bool ready =
        io_uring_queue_init(2 * inFlight_, &ring,
                            IORING_SETUP_COOP_TASKRUN | IORING_SETUP_SUBMIT_ALL) >= 0 ||
        io_uring_queue_init(2 * inFlight_, &ring, 0) >= 0;
    struct Flight {
        std::size_t index = 0;
        int fd = -1;  // -1 while the file is being opened
        std::int64_t size = 0;
        bool busy = false;
        std::vector<Block> blocks;
        std::vector<std::vector<std::uint8_t>> buffers;  // the blocks' bytes
    };
    std::vector<Flight> flights(inFlight_);
    std::vector<unsigned> idle(inFlight_);
    for (unsigned s = 0; s < inFlight_; ++s) idle[s] = inFlight_ - 1 - s;
    std::vector<unsigned> arrived;
    // Asks for length bytes at offset of the file in slot s.
    auto read = [&](unsigned s, std::int64_t offset, std::size_t length) {
        io_uring_sqe* sqe = io_uring_get_sqe(&ring);
        if (!sqe) return false;  // not with twice the entries in flight
        Flight& f = flights[s];
        f.buffers.emplace_back(length);
        f.blocks.push_back(Block{offset, {}});
        io_uring_prep_read(sqe, f.fd, f.buffers.back().data(), static_cast<unsigned>(length),
                           static_cast<std::uint64_t>(offset));
        io_uring_sqe_set_data64(sqe, s);
        return true;
    };
    auto finish = [&](unsigned s) {
        Flight& f = flights[s];
        f.busy = false;
        f.blocks.clear();
        f.buffers.clear();
        idle.push_back(s);
    };
    // The reading threads read it from the start, with its descriptor if it has one.
    auto leave = [&](unsigned s) {
        LeaveToThreads(flights[s].index, flights[s].fd, flights[s].size);
        finish(s);
    };
    // Closes asked for but not yet handed to the kernel.
    std::vector<int> unsent;
    auto submit = [&] {
        if (consumed_.load(std::memory_order_relaxed) >= failAfter_) return false;
        const int submitted = io_uring_submit(&ring);
        if (submitted >= 0) unsent.clear();
        return submitted >= 0 || submitted == -EINTR;
    };
    bool broken = !ready;
    while (!broken) {
        if (!Stopping()) {
            while (!idle.empty()) {
                if (next == end && (claimedAll || !Reserve(next, end))) {
                    claimedAll = true;
                    break;
                }
                io_uring_sqe* sqe = io_uring_get_sqe(&ring);
                if (!sqe) break;
                const unsigned s = idle.back();
                idle.pop_back();
                Flight& f = flights[s];
                f.index = At(next++);
                f.fd = -1;
                f.size = 0;
                f.busy = true;
                // As the readers open: never waiting on a pipe, never taking a
                // terminal.
                io_uring_prep_openat(sqe, AT_FDCWD, paths_[f.index].c_str(),
                                     O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
                io_uring_sqe_set_data64(sqe, s);
            }
        }
        if (!submit()) {
            broken = true;
            break;
        }
        if (idle.size() == inFlight_) break;  // nothing in flight, nothing more to ask
        io_uring_cqe* cqe = nullptr;
        if (int waited = io_uring_wait_cqe(&ring, &cqe); waited < 0) {
            if (waited == -EINTR) continue;
            broken = true;
            break;
        }
        arrived.clear();
        // A stopped load asks for nothing more: what is in flight only ends.
        const bool stopped = Stopping();
        unsigned head = 0, seen = 0;
        io_uring_for_each_cqe(&ring, head, cqe) {
            ++seen;
            if (io_uring_cqe_get_data64(cqe) == kClosing) continue;
            const auto s = static_cast<unsigned>(io_uring_cqe_get_data64(cqe));
            Flight& f = flights[s];
            if (stopped) {
                const int fd = f.fd >= 0 ? f.fd : cqe->res;
                if (fd >= 0) ::close(fd);
                finish(s);
                continue;
            }
            if (f.fd < 0) {
                if (cqe->res < 0) {
                    leave(s);  // the reading thread opens it, and learns why it cannot
                    continue;
                }
                f.fd = cqe->res;
                // Only a regular file's read is sure to end: a device's could
                // wait for ever, and the load with it.
                struct stat st {};
                if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                    ::close(f.fd);
                    f.fd = -1;
                    leave(s);
                    continue;
                }
                f.size = st.st_size;
                const auto first = static_cast<std::size_t>(
                    std::min<std::int64_t>(f.size, static_cast<std::int64_t>(kBlockSize)));
                if (first == 0 || !read(s, 0, first)) {
                    leave(s);  // nothing to read ahead: the reading thread reads it whole
                }
                continue;
            }
            Block& b = f.blocks.back();
            const auto got = static_cast<std::int64_t>(cqe->res);
            // Short of what was asked and of the file's end: read by a reading thread.
            if (got < 0 || (static_cast<std::size_t>(got) < f.buffers.back().size() &&
                            b.offset + got < f.size)) {
                leave(s);
                continue;
            }
            b.bytes = std::span<const std::uint8_t>(f.buffers.back())
                          .first(static_cast<std::size_t>(got));
            arrived.push_back(s);
        }
        io_uring_cq_advance(&ring, seen);
        // The reads just asked for go out before the consumer works through
        // the blocks that arrived, so that the disk is kept busy meanwhile.
        if (!arrived.empty() && !submit()) broken = true;
        for (unsigned s : arrived) {
            Flight& f = flights[s];
            const Verdict v = consume_ ? consume_(Head{.index = f.index,
                                                       .ringThread = ringThread,
                                                       .fd = f.fd,
                                                       .size = f.size,
                                                       .blocks = f.blocks})
                                       : Verdict{Verdict::Leave};
            consumed_.fetch_add(1, std::memory_order_relaxed);
            if (v.kind == Verdict::Done) {
                // Closed with the next batch of reads: a system call of its
                // own per file took a tenth of the load.
                if (io_uring_sqe* sqe = io_uring_get_sqe(&ring)) {
                    io_uring_prep_close(sqe, f.fd);
                    io_uring_sqe_set_data64(sqe, kClosing);
                    unsent.push_back(f.fd);
                } else {
                    ::close(f.fd);
                }
                finish(s);
                continue;
            }
            // More of the file: at least a block, never past its end.
            const bool more = v.kind == Verdict::More && f.blocks.size() < kMostBlocks &&
                              v.offset >= 0 && v.offset < f.size && v.length <= kLargestAsk;
            const auto length = static_cast<std::size_t>(std::min<std::int64_t>(
                static_cast<std::int64_t>(std::max(v.length, kBlockSize)), f.size - v.offset));
            if (!more || broken || !read(s, v.offset, length)) leave(s);
        }
    }
    for (int fd : unsent) ::close(fd);  // the ring failed before it took them
    if (ready) io_uring_queue_exit(&ring);
    // A queue that failed part way leaves what it had in flight to the reading threads.
    bool inFlight = false;
    for (Flight& f : flights) {
        if (!f.busy) continue;
        inFlight = true;
        if (f.fd >= 0) ::close(f.fd);
        LeaveToThreads(f.index);
        f.busy = false;
    }
    // Closing the ring does not wait for what it still has in flight, and
    // the kernel may yet write into those buffers: they are never freed.
    if (inFlight) {
        // Kept where a leak checker sees them still reachable.
        static std::mutex keptMutex;
        static auto* kept = new std::vector<std::shared_ptr<void>>;
        std::lock_guard lock(keptMutex);
        kept->push_back(std::make_shared<std::vector<Flight>>(std::move(flights)));
    }
#endif
    // What was never asked for, unless the load stopped: what this ring thread
    // claimed, and, from the last ring thread to end, what no ring thread claimed (where
    // every ring thread failed).
    if (!Stopping())
        for (; next < end; ++next) LeaveToThreads(At(next));
    {
        std::lock_guard lock(mutex_);
        if (running_ == 1 && !stopping_)
            for (std::size_t i; (i = next_.fetch_add(1)) < paths_.size();)
                ready_.push_back(Head{.index = At(i), .blocks = {}});
        --running_;
    }
    taken_.notify_all();
}

}  // namespace tavrin
