#pragma once

#include <memory>
#include <stop_token>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace tavrin {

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
