#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tavrin {

// One job run on several threads at once, the caller's among them. Where the
// system has no thread to spare, the group runs on the threads it could start,
// or on the caller's alone: a slower load is better than a program that ends.
// The job must take its work from a shared source, so that any number of runs
// of it, one included, do all of it.
class ThreadGroup {
  public:
    explicit ThreadGroup(std::function<void()> job) : job_(std::move(job)) {}
    ~ThreadGroup() { Join(); }
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    // Starts threads until total runs of the job are under way, the caller's
    // counted as one; callable from the job itself. Does nothing once joined.
    void GrowTo(std::size_t total) {
        std::lock_guard lock(mutex_);
        try {
            while (!joined_ && threads_.size() + 1 < total) threads_.emplace_back(job_);
        } catch (const std::system_error&) {
            // The runs under way do the rest.
        }
    }

    // Runs the job on this thread too, then waits for every run to end.
    void RunAndJoin() {
        job_();
        Join();
    }

    // Lets no thread start any more and waits for those that run.
    void Join() {
        std::vector<std::jthread> running;
        {
            std::lock_guard lock(mutex_);
            joined_ = true;
            running = std::move(threads_);
        }
        running.clear();
    }

  private:
    std::function<void()> job_;
    std::mutex mutex_;
    std::vector<std::jthread> threads_;  // under mutex_
    bool joined_ = false;                // under mutex_
};

// Runs job on up to threads threads, the caller's among them, and returns when
// every run has ended.
inline void RunOnThreads(std::size_t threads, std::function<void()> job) {
    ThreadGroup group(std::move(job));
    group.GrowTo(threads);
    group.RunAndJoin();
}

}  // namespace tavrin
