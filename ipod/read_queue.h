#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_source.h"

namespace tavrin {

// How a queue reads, past what it reads.
struct ReadQueueSettings {
    // The order in which files are asked for, as positions into the paths
    // (every one once); empty for the paths' own order.
    std::vector<std::size_t> order;
    // Reads in flight per ring thread; 0 for the queue's own choice.
    unsigned inFlight = 0;
    // For tests: once the consumer has been handed that many files, every
    // submission fails, as when the kernel stops serving a ring with
    // reads in flight.
    std::size_t failAfter = std::numeric_limits<std::size_t>::max();
};

// Opens files and reads them many at a time (io_uring), from a few threads
// (ring threads) that each keep their own queue of reads and take the next files in
// turn. A cold disk answers a queue of reads several times sooner than the
// same reads asked for one by one, and here without a thread and a system call
// per read. Each file's first block goes to a consumer on its ring thread,
// which finishes the file or asks for more of it, as often as it needs; the
// few files it gives up on wait, open, for the threads that read on. Where the
// system has no such queue, Start gives nothing and the readers read alone.
class ReadQueue {
  public:
    // The first read of each file: the block the tag reader reads first.
    static constexpr std::size_t kBlockSize = HeadCachedSource::kBlockSize;

    struct Block {
        std::int64_t offset = 0;
        std::span<const std::uint8_t> bytes;  // fewer than asked for only at the file's end
    };
    // One file, as the queue read it.
    struct Head {
        std::size_t index = 0;    // into the paths
        unsigned ringThread = 0;  // the thread that read it, below the ring threads asked for
        // Open for reading; for a reading thread, -1 when the queue could not open or
        // read it: the reading thread opens it itself (and learns why it cannot).
        int fd = -1;
        std::int64_t size = 0;          // of the file, where fd is open
        std::span<const Block> blocks;  // for the consumer, the first block first
    };
    // What the consumer made of a file from its blocks.
    struct Verdict {
        enum Kind { Done, More, Leave } kind = Done;
        std::int64_t offset = 0;  // More: the bytes it asks for
        std::size_t length = 0;
    };
    using Consumer = std::function<Verdict(const Head&)>;

    // A file as far as the queue has read it. A read outside its blocks
    // delivers nothing and the first is kept, for the consumer to ask for.
    class ReadSoFar : public ByteSource {
      public:
        explicit ReadSoFar(const Head& head) : head_(head) {}
        std::int64_t Size() override { return head_.size; }
        bool IsRegular() override { return true; }
        std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> out) override;
        // Verdict::More for the first read it could not serve, Done when none.
        Verdict Missed() const { return missed_; }

      private:
        const Head& head_;
        Verdict missed_;
    };

    // Whether this system can queue reads so; Start gives nothing otherwise.
    static bool Supported();

    using Settings = ReadQueueSettings;

    // Starts on the from-th file of the order, then the next, ... and stops
    // early when the load it serves is stopped; the paths must outlive the
    // queue. Every ring thread calls consume, at the same time as the others:
    // what it keeps per file it keeps per ring thread.
    static std::unique_ptr<ReadQueue> Start(const std::vector<std::string>& paths, std::size_t from,
                                            Consumer consume, std::stop_token load = {},
                                            unsigned ringThreads = 1, Settings settings = {});
    ~ReadQueue();  // stops, and waits for what is in flight
    ReadQueue(const ReadQueue&) = delete;
    ReadQueue& operator=(const ReadQueue&) = delete;

    // The next file left to the reading threads, waiting for one; false once every
    // file was handed out, or the queue stopped with the load. The reading thread
    // reads the file itself and closes the descriptor.
    bool NextLeftOver(Head& head);

  private:
    ReadQueue(const std::vector<std::string>& paths, std::size_t from, Consumer consume,
              std::stop_token load, Settings settings);
    void Run(unsigned ringThread);
    // The next files a ring thread may read, the order's [position, end): a few
    // neighbours at a time, so that a ring thread's files mostly share a folder
    // or a stretch of the disk; false when none is left.
    bool Reserve(std::size_t& position, std::size_t& end);
    // The file at a position of the order.
    std::size_t At(std::size_t position) const {
        return order_.empty() ? position : order_[position];
    }
    void LeaveToThreads(std::size_t index, int fd = -1, std::int64_t size = 0);
    bool Stopping();

    const std::vector<std::string>& paths_;
    const Consumer consume_;
    const std::stop_token load_;
    const std::vector<std::size_t> order_;
    const unsigned inFlight_;
    std::atomic<std::size_t> next_;  // the first position no ring thread has reserved
    const std::size_t failAfter_;
    std::atomic<std::size_t> consumed_{0};

    std::mutex mutex_;
    std::condition_variable taken_;
    std::deque<Head> ready_;             // under mutex_
    bool stopping_ = false;              // under mutex_
    unsigned running_ = 0;               // under mutex_: ring threads still at work
    std::vector<std::jthread> threads_;  // last: stopped and joined before the rest goes
};

}  // namespace tavrin
