#pragma once

#include <stop_token>
#include <thread>
#include <utility>

namespace tavrin {

// Runs a job on a thread of its own so that a window's event loop never waits
// for the disk. The job's callbacks run on that thread; the owner passes them
// on to its own thread. Destroying the object asks the job to stop and waits.
class BackgroundJob {
  public:
    BackgroundJob() = default;
    template <typename Fn>
    explicit BackgroundJob(Fn&& job) : thread_(std::forward<Fn>(job)) {}
    void RequestStop() { thread_.request_stop(); }

  private:
    std::jthread thread_;
};

}  // namespace tavrin
