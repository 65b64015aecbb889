#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_source.h"
#include "base/read_fault.h"
#include "ipod/song_file.h"
#include "tags/song_tag.h"

namespace tavrin {

// How a load reads the first blocks of its songs' files.
//  Queue: a few threads, each with a queue of reads in the kernel (io_uring),
//    read every file many at a time; threads read the few files they leave.
//  Threads: threads read the files, one read in flight each.
enum class ReadEngineKind : std::uint8_t { Queue, Threads };
std::string_view ReadEngineName(ReadEngineKind kind);  // "queue", "threads"
// Whether this system can run the engine (the queue needs io_uring).
bool ReadEngineAvailable(ReadEngineKind kind);

// Which engine a load uses: the best the system has, or one named (tests and
// measures). A named engine that the system lacks reads nothing: the load says
// so instead of reading with the other.
enum class ReadEngineChoice : std::uint8_t { Best, Queue, Threads };

// Where an engine puts what it read; called from the engine's threads at once.
class SongReadSink {
  public:
    virtual ~SongReadSink() = default;
    // The file paths[index] was read; lossless: it is Apple Lossless.
    virtual void Finish(std::size_t index, const SongTag& tag, TitleSource source,
                        bool lossless) = 0;
    // paths[index] could not be opened or read: err is the system's number
    // (LastSystemError).
    virtual void Unreadable(std::size_t index, int err) = 0;
    // paths[index] could not be opened and its folder is gone: the iPod went away.
    virtual void FolderGone(std::size_t index) = 0;
    // True once the load is stopped or failed: the engine asks for no more files.
    virtual bool Ending() const = 0;
};

// The order in which an engine asks for the files: where they lie on the disk
// (ipod/disk_order.h; the paths' order where the system cannot tell), or the
// paths' order (measures).
enum class ReadOrder : std::uint8_t { Disk, Listed };

struct ReadEngineSettings {
    // Threads that read files one by one (for the queue: those it leaves);
    // 0 starts with a few and, for the threads engine, grows to enough to keep
    // a disk's queue full once it finds the files are not in the cache.
    unsigned threads = 0;
    ReadOrder order = ReadOrder::Disk;
    // Reads the queue keeps in flight per ring thread; 0 for its own choice.
    unsigned queueDepth = 0;
    // For tests: the queue's kernel queue fails once it has handed this many
    // files to the tag reader, as a ring the kernel stops serving mid-load.
    std::size_t queueFailsAfter = std::numeric_limits<std::size_t>::max();
    // For tests: a failing disk's reads.
    ReadFault readFault;
};

class ReadEngine {
  public:
    virtual ~ReadEngine() = default;
    virtual ReadEngineKind Kind() const = 0;
    // Reads every path once into sink, returning when all are read or the sink
    // is Ending. The paths must outlive the call.
    virtual void ReadAll(const std::vector<std::string>& paths, SongReadSink& sink,
                         std::stop_token stop) = 0;
};

// The engine a load uses, or nothing when the one named is not on this system.
std::unique_ptr<ReadEngine> MakeReadEngine(ReadEngineChoice choice,
                                           const ReadEngineSettings& settings);

}  // namespace tavrin
