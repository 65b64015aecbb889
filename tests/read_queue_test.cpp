#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stop_token>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "ipod/read_queue.h"
#include "tests/ipod_tree.h"

namespace tavrin {
namespace {

using namespace test;
using Verdict = ReadQueue::Verdict;

Bytes Pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + seed);
    return b;
}

// The descriptors this process holds open, where the system tells.
std::size_t OpenFiles() {
    std::error_code ec;
    std::size_t n = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
         it.increment(ec))
        ++n;
    return n;
}

// What a consumer met of one file: every read it asked for, served from the
// blocks the queue read, must be the file's own bytes.
struct Seen {
    int rounds = 0;
    bool badBytes = false;
};

TEST(ReadQueue, ReadsWhatTheConsumerAsksForAndLeavesTheRestToTheTakers) {
    if (!ReadQueue::Supported()) GTEST_SKIP() << "this system cannot queue reads";
    TempDir dir;
    // a: finished from its first block; b: asks for a far range twice; c:
    // asks for more than the queue reads at once; d: empty; e: missing.
    const std::vector<Bytes> contents = {Pattern(100, 1), Pattern(400'000, 2),
                                         Pattern(1'000'000, 3), Bytes{}};
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        paths.push_back((dir.Path() / ("f" + std::to_string(i))).string());
        WriteFile(paths.back(), contents[i]);
    }
    paths.push_back((dir.Path() / "missing").string());

    std::map<std::size_t, Seen> seen;  // only on the queue's thread until it is done
    auto consume = [&](const ReadQueue::Head& h) -> Verdict {
        Seen& s = seen[h.index];
        ++s.rounds;
        const Bytes& file = contents.at(h.index);
        EXPECT_EQ(h.size, static_cast<std::int64_t>(file.size()));
        ReadQueue::ReadSoFar source(h);
        auto check = [&](std::int64_t at, std::size_t n) {
            Bytes out(n, 0xEE);
            const std::size_t got = source.ReadAt(at, out);
            if (got == 0) return false;
            const std::size_t want =
                std::min<std::size_t>(n, file.size() - static_cast<std::size_t>(at));
            if (got != want ||
                !std::equal(out.begin(), out.begin() + static_cast<long>(got), file.begin() + at))
                s.badBytes = true;
            return true;
        };
        if (h.index == 0) {
            EXPECT_TRUE(check(0, 100));
            EXPECT_TRUE(check(90, 50));  // runs past the end: what there is
            return source.Missed();
        }
        if (h.index == 1) {
            EXPECT_TRUE(check(0, 8192));
            if (!check(300'000, 20)) return source.Missed();
            if (!check(399'990, 10)) return source.Missed();
            EXPECT_TRUE(check(300'000, 8192));  // a whole block was read there
            return source.Missed();
        }
        if (!check(10'000, 300'000)) return source.Missed();
        return Verdict{};
    };
    auto queue = ReadQueue::Start(paths, 0, consume);
    ASSERT_TRUE(queue);
    std::map<std::size_t, int> left;
    for (ReadQueue::Head h; queue->NextLeftOver(h);) {
        left[h.index] = h.fd;
#ifndef _WIN32
        if (h.fd >= 0) ::close(h.fd);
#endif
    }
    queue.reset();
    EXPECT_EQ(seen[0].rounds, 1);
    EXPECT_EQ(seen[1].rounds, 3);
    EXPECT_EQ(seen[2].rounds, 1);
    for (auto& [index, s] : seen) EXPECT_FALSE(s.badBytes) << index;
    EXPECT_EQ(seen.count(3), 0u);  // nothing to read ahead of an empty file
    EXPECT_EQ(seen.count(4), 0u);
    // The files the consumer could not finish, each handed out once: the one
    // that asked for too much and the empty one open, the missing one not.
    ASSERT_EQ(left.size(), 3u);
    EXPECT_GE(left.at(2), 0);
    EXPECT_GE(left.at(3), 0);
    EXPECT_EQ(left.at(4), -1);
}

TEST(ReadQueue, EveryFileIsFinishedOrHandedOutOnceAndAStoppedLoadEndsIt) {
    if (!ReadQueue::Supported()) GTEST_SKIP() << "this system cannot queue reads";
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 300; ++i) {
        paths.push_back((dir.Path() / ("s" + std::to_string(i))).string());
        WriteFile(paths.back(), Pattern(100 + static_cast<std::size_t>(i), 7));
    }
    // Several ring threads take the files in turn and call the consumer at once.
    for (unsigned ringThreads : {1u, 3u}) {
        std::mutex mutex;
        std::multiset<std::size_t> consumed;
        std::set<unsigned> ringThreadsSeen;
        auto odd = [&](const ReadQueue::Head& h) {
            std::lock_guard lock(mutex);
            ringThreadsSeen.insert(h.ringThread);
            if (h.index % 2 == 1) return Verdict{Verdict::Leave};
            consumed.insert(h.index);
            return Verdict{};
        };
        const std::size_t openBefore = OpenFiles();
        auto queue = ReadQueue::Start(paths, 10, odd, {}, ringThreads);
        ASSERT_TRUE(queue);
        std::multiset<std::size_t> taken;
        for (ReadQueue::Head h; queue->NextLeftOver(h);) {
            taken.insert(h.index);
#ifndef _WIN32
            if (h.fd >= 0) ::close(h.fd);
#endif
        }
        queue.reset();
        // Every file the queue finished is closed by the time it is gone.
        EXPECT_EQ(OpenFiles(), openBefore) << ringThreads;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const bool wanted = i >= 10;
            EXPECT_EQ(consumed.count(i), wanted && i % 2 == 0 ? 1u : 0u) << ringThreads << " " << i;
            EXPECT_EQ(taken.count(i), wanted && i % 2 == 1 ? 1u : 0u) << ringThreads << " " << i;
        }
        ASSERT_FALSE(ringThreadsSeen.empty());
        EXPECT_LT(*ringThreadsSeen.rbegin(), ringThreads);
    }

    // Stopped before it starts: nothing is read, and the reading threads are let go.
    std::stop_source stop;
    stop.request_stop();
    bool called = false;
    auto stopped = ReadQueue::Start(
        paths, 0, [&](const ReadQueue::Head&) { return called = true, Verdict{}; },
        stop.get_token());
    ReadQueue::Head h;
    EXPECT_FALSE(stopped->NextLeftOver(h));
    stopped.reset();
    EXPECT_FALSE(called);

    // Stopped part way: the files in flight end, none is left open, and no
    // more are read.
    std::stop_source midway;
    std::atomic<int> calls{0};
    const std::size_t openBefore = OpenFiles();
    auto stopping = ReadQueue::Start(
        paths, 0,
        [&](const ReadQueue::Head&) {
            if (++calls == 20) midway.request_stop();
            return Verdict{};
        },
        midway.get_token(), 2);
    while (stopping->NextLeftOver(h))
        if (h.fd >= 0) ::close(h.fd);
    stopping.reset();
    EXPECT_EQ(OpenFiles(), openBefore);
    EXPECT_GE(calls.load(), 20);
    EXPECT_LT(calls.load(), 300);
}

}  // namespace
}  // namespace tavrin
