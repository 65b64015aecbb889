#include "export/same_content.h"

// Header-only: no library to link, on Windows either.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "base/thread_group.h"
#include "base/utf8_path.h"
#include "base/watched_call.h"
#include "export/existing_files.h"

namespace tavrin {

namespace {

using Hash = std::pair<std::uint64_t, std::uint64_t>;

// The first bytes of a song (its tag, the start of its audio) tell nearly
// every two songs of one size apart; only those they do not are read whole.
constexpr std::uint64_t kHead = 4u << 10;

#ifndef _WIN32
class File {
  public:
    explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Ok() const { return fd_ >= 0; }
    // Bytes read, 0 at the end, -1 on failure.
    long long Read(char* buffer, std::size_t size) {
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, size);
            if (n >= 0 || errno != EINTR) return n;
        }
    }

  private:
    int fd_;
};
#else
class File {
  public:
    explicit File(const std::string& path) : in_(PathFromUtf8(path), std::ios::binary) {}
    bool Ok() const { return static_cast<bool>(in_); }
    long long Read(char* buffer, std::size_t size) {
        in_.read(buffer, static_cast<std::streamsize>(size));
        if (in_.bad()) return -1;
        return in_.gcount();
    }

  private:
    std::ifstream in_;
};
#endif

// The 128-bit xxHash of the song's first limit bytes.
std::optional<Hash> HashOf(const std::string& path, std::uint64_t limit) {
    File in(path);
    if (!in.Ok()) return std::nullopt;
    XXH3_state_t state;
    XXH3_128bits_reset(&state);
    static thread_local std::array<char, 1 << 18> buffer;
    for (std::uint64_t done = 0; done < limit;) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - done));
        const long long got = in.Read(buffer.data(), want);
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        XXH3_128bits_update(&state, buffer.data(), static_cast<std::size_t>(got));
        done += static_cast<std::uint64_t>(got);
    }
    const XXH128_hash_t h = XXH3_128bits_digest(&state);
    return Hash{h.high64, h.low64};
}

// The hashes of the first limit bytes of some songs, made on a few threads
// that the caller waits for only while they answer: most of the time goes to
// opening files, which threads overlap, and a read of a dying iPod can hang,
// which the caller must not. A song left unhashed (the wait was stopped, or
// the songs gave nothing for a while) counts as unique, for its copy to meet.
std::vector<std::optional<Hash>> HashAll(std::vector<std::string> paths, std::uint64_t limit,
                                         std::stop_token stop,
                                         std::chrono::milliseconds answerWithin) {
    constexpr std::size_t kPerThread = 256;
    const std::size_t threads = std::min<std::size_t>(
        {std::max(1u, std::thread::hardware_concurrency()), 4, paths.size() / kPerThread + 1});
    const std::size_t count = paths.size();
    std::vector<std::optional<std::optional<Hash>>> made = WatchedEach(
        count, [paths = std::move(paths), limit](std::size_t i) { return HashOf(paths[i], limit); },
        stop, answerWithin, threads);
    std::vector<std::optional<Hash>> hashes(count);
    for (std::size_t i = 0; i < made.size(); ++i)
        if (made[i]) hashes[i] = *made[i];
    return hashes;
}

}  // namespace

void MeasureSongs(std::vector<ExportItem>& plan, std::stop_token stop,
                  std::chrono::milliseconds answerWithin) {
    std::vector<std::size_t> unmeasured;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (plan[i].size) continue;
        unmeasured.push_back(i);
        paths.push_back(plan[i].source);
    }
    const std::vector<std::optional<FileFacts>> facts =
        FactsOfAll(std::move(paths), stop, answerWithin);
    for (std::size_t k = 0; k < facts.size(); ++k)
        if (facts[k] && facts[k]->regular) plan[unmeasured[k]].size = facts[k]->size;
}

void MarkDuplicates(std::vector<ExportItem>& plan, std::stop_token stop,
                    std::chrono::milliseconds answerWithin) {
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> bySize;
    std::vector<std::uint64_t> sizes(plan.size());
    MeasureSongs(plan, stop, answerWithin);
    for (std::size_t i = 0; i < plan.size(); ++i) {
        // A song that could not be measured is searched for no twin: its copy
        // meets what the disk does.
        if (plan[i].state != ItemState::Copy || !plan[i].size) continue;
        sizes[i] = *plan[i].size;
        bySize[sizes[i]].push_back(i);
    }
    std::vector<std::size_t> shared;  // songs whose size another song has
    for (const auto& [size, items] : bySize) {
        if (items.size() > 1) shared.insert(shared.end(), items.begin(), items.end());
    }
    // Songs of one size and head, then of one size and content; in plan order,
    // so that the first of them is the one copied.
    using Key = std::tuple<std::uint64_t, Hash>;
    auto group = [&](const std::vector<std::size_t>& items, std::uint64_t limit) {
        std::vector<std::string> paths;
        paths.reserve(items.size());
        for (std::size_t i : items) paths.push_back(plan[i].source);
        const std::vector<std::optional<Hash>> hashes =
            HashAll(std::move(paths), limit, stop, answerWithin);
        std::map<Key, std::vector<std::size_t>> same;
        for (std::size_t k = 0; k < items.size(); ++k) {
            if (hashes[k]) same[{sizes[items[k]], *hashes[k]}].push_back(items[k]);
        }
        return same;
    };
    std::vector<std::size_t> whole;  // songs that share a head and are longer than it
    auto mark = [&](std::vector<std::size_t>& same) {
        std::sort(same.begin(), same.end());
        for (std::size_t k = 1; k < same.size(); ++k) {
            plan[same[k]].state = ItemState::Duplicate;
            plan[same[k]].original = same.front();
        }
    };
    for (auto& [key, same] : group(shared, kHead)) {
        if (same.size() < 2) continue;
        if (std::get<0>(key) <= kHead)
            mark(same);
        else
            whole.insert(whole.end(), same.begin(), same.end());
    }
    for (auto& [key, same] : group(whole, std::numeric_limits<std::uint64_t>::max())) {
        if (same.size() > 1) mark(same);
    }
}

void PointDuplicatesAtOriginals(std::vector<ExportItem>& plan) {
    for (ExportItem& item : plan) {
        if (item.state == ItemState::Duplicate) item.destination = plan[item.original].destination;
    }
}

}  // namespace tavrin
