// The watched call every read of the iPod that may hang goes through: the one
// waiting on it stops waiting when asked or when the call gives nothing for
// the time it is given, and a call left behind is counted until it returns.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/watched_call.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// A read that answers only when the test lets it go, and hears no stop: a
// dying disk's read in the system's driver.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    void Open() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    void Wait() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return open; });
    }
};

TEST(WatchedCall, EndsAsTheCallOrTheWaiterSays) {
    enum class Call { Answers, Hangs, SlowButAlive };
    struct Case {
        const char* what;
        Call call;
        bool stopFirst;  // the stop was asked before the wait began
        bool stopDuring;
        std::chrono::milliseconds answerWithin;
        CallEnd want;
    };
    const Case cases[] = {
        {"answers", Call::Answers, false, false, 0ms, CallEnd::Done},
        {"stopped before the wait", Call::Hangs, true, false, 0ms, CallEnd::Stopped},
        {"stopped while it hangs", Call::Hangs, false, true, 0ms, CallEnd::Stopped},
        {"gives nothing for too long", Call::Hangs, false, false, 200ms, CallEnd::GaveUp},
        {"slow, with signs of life", Call::SlowButAlive, false, false, 300ms, CallEnd::Done},
    };
    for (const Case& c : cases) {
        Gate gate;
        std::stop_source stop;
        if (c.stopFirst) stop.request_stop();
        auto call = std::make_unique<WatchedCall<int>>([&](std::stop_token, CallPulse& pulse) {
            if (c.call == Call::Hangs) gate.Wait();
            if (c.call == Call::SlowButAlive)
                // Ten beats 100 ms apart: a whole second, never 300 ms silent.
                for (int i = 0; i < 10; ++i) {
                    std::unique_lock lock(gate.mutex);
                    gate.changed.wait_for(lock, 100ms, [&] { return gate.open; });
                    pulse.Beat();
                }
            return 42;
        });
        std::jthread stopper;
        if (c.stopDuring) stopper = std::jthread([&] { stop.request_stop(); });
        const auto began = std::chrono::steady_clock::now();
        const CallEnd end = call->Wait(stop.get_token(), c.answerWithin);
        const auto waited = std::chrono::steady_clock::now() - began;
        EXPECT_EQ(end, c.want) << c.what;
        if (end == CallEnd::Done) {
            EXPECT_EQ(call->Value(), 42) << c.what;
        }
        // The grace a stopped call is given ends with it, or on time while it hangs.
        EXPECT_EQ(call->WaitToEnd(50ms), c.call != Call::Hangs) << c.what;
        // A hanging call never holds its waiter past a stop or the time given.
        if (c.call == Call::Hangs) {
            EXPECT_LT(waited, 5s) << c.what;
        }
        if (end != CallEnd::Done) {
            call.reset();  // left behind, as a caller that stops waiting does
            EXPECT_TRUE(ThreadsLeftBehind()) << c.what;
        }
        gate.Open();
        if (c.call == Call::Hangs) {
            // Once its read returns, the thread is no longer left behind.
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (ThreadsLeftBehind() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            EXPECT_FALSE(ThreadsLeftBehind()) << c.what;
        }
    }
}

// One call per song as one watched call: every result when all answer; those
// before the song that hangs when it gives up or is stopped, at once either
// way; and a result that comes after the caller went on is dropped.
TEST(WatchedEach, GivesWhatAnsweredAndWaitsForNoHang) {
    enum class Way { AllAnswer, GivesUp, Stopped };
    for (Way way : {Way::AllAnswer, Way::GivesUp, Way::Stopped}) {
        SCOPED_TRACE(static_cast<int>(way));
        auto gate = std::make_shared<Gate>();
        std::stop_source stop;
        if (way == Way::Stopped) stop.request_stop();
        const bool hangs = way != Way::AllAnswer;
        const auto began = std::chrono::steady_clock::now();
        const std::vector<std::optional<int>> got = WatchedEach(
            5,
            [gate, hangs](std::size_t i) {
                if (hangs && i == 2) gate->Wait();
                return static_cast<int>(i) * 10;
            },
            stop.get_token(), way == Way::GivesUp ? 200ms : 0ms);
        EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
        ASSERT_EQ(got.size(), 5u);
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (way == Way::AllAnswer || (way == Way::GivesUp && i < 2)) {
                EXPECT_EQ(got[i], std::optional<int>(static_cast<int>(i) * 10)) << i;
            } else if (i >= 2) {
                EXPECT_FALSE(got[i].has_value()) << i;
            }
        }
        gate->Open();
        // The call left behind comes back and is no longer counted.
        for (int i = 0; i < 500 && ThreadsLeftBehind(); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_FALSE(ThreadsLeftBehind());
    }
}

// Calls on one thread in the order given, each result taken by its key in
// any order, the same where no thread could start; a hanging call does not
// hold its waiter past the line's stop, and abandoned it is left behind until
// it returns, dropping its result and the calls after it.
TEST(WatchedLine, RunsCallsInTurnAndLeavesAHangingOneBehind) {
    using Line = WatchedLine<int>;
    auto soon = [] { return std::chrono::steady_clock::now() + 10s; };
    for (bool threaded : {true, false}) {
        SCOPED_TRACE(threaded);
        auto ran = std::make_shared<std::vector<std::size_t>>();  // on the line's thread only
        auto line = std::make_shared<Line>(std::stop_token{});
        for (std::size_t key = 0; key < 3; ++key)
            line->Give(key, [ran, key](std::stop_token, CallPulse&) {
                ran->push_back(key);
                return static_cast<int>(key) * 10;
            });
        if (!threaded || !Line::Start(line)) line->RunHere();
        EXPECT_EQ(line->WaitUntil(2, soon()), std::optional<int>(20));
        EXPECT_EQ(line->WaitUntil(0, soon()), std::optional<int>(0));
        EXPECT_EQ(line->WaitUntil(1, soon()), std::optional<int>(10));
        line->Quit();
        EXPECT_EQ(*ran, (std::vector<std::size_t>{0, 1, 2}));
    }

    auto gate = std::make_shared<Gate>();
    auto ranAfter = std::make_shared<std::atomic<bool>>(false);
    std::stop_source stop;
    auto line = std::make_shared<Line>(stop.get_token());
    ASSERT_TRUE(Line::Start(line));
    line->Give(0, [gate](std::stop_token, CallPulse&) {
        gate->Wait();  // hears no stop, as a read in a dying disk's driver
        return 0;
    });
    line->Give(1, [ranAfter](std::stop_token, CallPulse&) {
        *ranAfter = true;
        return 1;
    });
    EXPECT_FALSE(line->WaitUntil(0, std::chrono::steady_clock::now() + 100ms));
    std::jthread stopper([&] { stop.request_stop(); });
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(line->WaitUntil(0, soon()));
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    line->Abandon();
    line.reset();
    EXPECT_TRUE(ThreadsLeftBehind());
    gate->Open();
    for (int i = 0; i < 500 && ThreadsLeftBehind(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(ThreadsLeftBehind());
    EXPECT_FALSE(*ranAfter);
}

}  // namespace
}  // namespace tavrin
