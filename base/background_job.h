#pragma once

#include <atomic>
#include <chrono>
#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif
#include <memory>
#include <stop_token>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace tavrin {

// How long a read of the iPod may give nothing before the song is set aside
// and tried once more at the end: an iPod's disk waking from sleep answers
// within a few seconds, while a dying one can stall on one spot for ever.
inline constexpr std::chrono::milliseconds kAnswerWithin{20000};

// Keeps the signals a user sends (Ctrl+C, a polite kill) away from the
// calling thread, for threads that read a slow device: the program's own
// thread takes them, and a read they would interrupt is not taken for one
// the device failed. Threads this one starts inherit it.
inline void KeepSignalsAway() {
#ifndef _WIN32
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
#endif
}

// Threads left behind in a read of a device that never answered: a program
// that has any ends without the usual clean-up at exit (which would run
// beside them, and a leak checker at exit would wait for them for ever).
inline std::atomic<unsigned> threadsLeftBehind{0};
inline void NoteThreadLeftBehind() {
    threadsLeftBehind.fetch_add(1, std::memory_order_relaxed);
}
// A thread left behind whose read returned after all.
inline void NoteThreadBack() {
    threadsLeftBehind.fetch_sub(1, std::memory_order_relaxed);
}
inline bool ThreadsLeftBehind() {
    return threadsLeftBehind.load(std::memory_order_relaxed) != 0;
}

// Runs a job on a thread of its own so that a window's event loop never waits
// for the disk. The job's callbacks run on that thread; the owner passes them
// on to its own thread. Destroying the object asks the job to stop and waits.
// Where the system has no thread to spare, the job runs at once on the
// caller's thread: a window that waits is better than a program that ends.
class BackgroundJob {
  public:
    BackgroundJob() = default;
    template <typename Fn>
    explicit BackgroundJob(Fn&& job) {
        auto held = std::make_shared<std::decay_t<Fn>>(std::forward<Fn>(job));
        try {
            thread_ = std::jthread([held](std::stop_token stop) { (*held)(stop); });
        } catch (const std::system_error&) {
            (*held)(std::stop_token{});
        }
    }
    void RequestStop() { thread_.request_stop(); }

  private:
    std::jthread thread_;
};

// Runs job(stop) on a thread that nobody waits for, or, where the system has
// no thread to spare, at once on the caller's.
template <typename Fn>
void RunDetached(Fn&& job, std::stop_token stop) {
    auto held = std::make_shared<std::decay_t<Fn>>(std::forward<Fn>(job));
    try {
        std::thread([held, stop] { (*held)(stop); }).detach();
    } catch (const std::system_error&) {
        (*held)(stop);
    }
}

}  // namespace tavrin
