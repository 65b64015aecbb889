#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/background_job.h"
#include "base/thread_group.h"

namespace tavrin {

// How a watched call ended for the one waiting on it.
enum class CallEnd {
    Done,     // it returned: its value is there
    Stopped,  // the waiter was asked to stop first
    GaveUp,   // it gave no sign of life for the time it was given
};

// Signs of life a watched call gives while it works (bytes read, files
// listed): each one restarts the time it is given.
class CallPulse {
  public:
    void Beat() { last_.store(Now(), std::memory_order_relaxed); }
    std::chrono::steady_clock::time_point Last() const {
        return std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(last_.load(std::memory_order_relaxed)));
    }

  private:
    static std::chrono::steady_clock::rep Now() {
        return std::chrono::steady_clock::now().time_since_epoch().count();
    }
    std::atomic<std::chrono::steady_clock::rep> last_{Now()};
};

// A call that touches the iPod, run on a thread of its own so that whoever
// waits for it can stop waiting: a read of a dying disk may never return, and
// a window, Ctrl+C or Cancel must answer all the same. The waiter stops within
// a few milliseconds of a stop request and gives up once the call gives no
// sign of life for the time allowed; the thread is then left behind, counted
// (ThreadsLeftBehind), and what it returns later is dropped. Where no thread
// can start, the call runs at once on the caller's thread.
template <typename T>
class WatchedCall {
  public:
    // fn(stop, pulse): stop is requested when the call is left behind.
    template <typename Fn>
    explicit WatchedCall(Fn&& fn) : state_(std::make_shared<State>()) {
        auto held = std::make_shared<std::decay_t<Fn>>(std::forward<Fn>(fn));
        auto state = state_;
        auto run = [held, state] {
            std::optional<T> value;
            value.emplace((*held)(state->stopper.get_token(), state->pulse));
            std::lock_guard lock(state->mutex);
            if (state->leftBehind) NoteThreadBack();
            state->value = std::move(value);
            state->done = true;
            state->changed.notify_all();
        };
        try {
            std::thread([run] {
                KeepSignalsAway();
                run();
            }).detach();
        } catch (const std::system_error&) {
            run();
        }
    }
    WatchedCall(const WatchedCall&) = delete;
    WatchedCall& operator=(const WatchedCall&) = delete;
    ~WatchedCall() { LeaveBehind(); }

    // Waits until the call returns, stop is requested, or it gives no sign of
    // life for answerWithin (zero: waits for ever).
    CallEnd Wait(std::stop_token stop, std::chrono::milliseconds answerWithin = {}) {
        // Before the lock: a token already stopped runs this at once.
        std::stop_callback wake(stop, [state = state_] {
            std::lock_guard inner(state->mutex);
            state->changed.notify_all();
        });
        std::unique_lock lock(state_->mutex);
        for (;;) {
            if (state_->done) return CallEnd::Done;
            if (stop.stop_requested()) return CallEnd::Stopped;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
            if (answerWithin.count() > 0) {
                const auto silentUntil = state_->pulse.Last() + answerWithin;
                if (std::chrono::steady_clock::now() >= silentUntil) return CallEnd::GaveUp;
                deadline = std::min(deadline, silentUntil);
            }
            state_->changed.wait_until(lock, deadline);
        }
    }

    // Gives a call that was asked to stop (or will soon end) up to atMost to
    // return, whatever signs of life it gives; true if it did.
    bool WaitToEnd(std::chrono::milliseconds atMost) {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, atMost, [&] { return state_->done; });
    }

    // Whether the call has returned, without waiting.
    bool Done() const {
        std::lock_guard lock(state_->mutex);
        return state_->done;
    }

    // The value, once Wait or Done said it is there.
    T& Value() { return *state_->value; }

    // Stops waiting for good: a call still under way is asked to stop and
    // counted as left behind until it returns.
    void LeaveBehind() {
        std::lock_guard lock(state_->mutex);
        if (state_->done || state_->leftBehind) return;
        state_->leftBehind = true;
        state_->stopper.request_stop();
        NoteThreadLeftBehind();
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<T> value;   // under mutex
        bool done = false;        // under mutex
        bool leftBehind = false;  // under mutex
        std::stop_source stopper;
        CallPulse pulse;
    };
    std::shared_ptr<State> state_;
};

// Calls run one after another on one thread of their own, each watched as a
// WatchedCall is: for many calls in a row (an export's copies), where a thread
// started for each would cost more than a small song's copy. Calls given while
// one runs wait their turn, so that the thread goes from one to the next
// without waiting for the one who takes the results. Whoever waits never waits
// for the iPod itself: Abandon leaves the thread behind, counted
// (ThreadsLeftBehind) until its call returns, and what it returns is dropped.
template <typename T>
class WatchedLine {
  public:
    using Clock = std::chrono::steady_clock;
    // A call is given a stop token (asked to stop by Stop, Abandon or the
    // line's stop) and the line's pulse.
    using Call = std::function<T(std::stop_token, CallPulse&)>;

    // A stop request of stop stops the call under way at once and wakes the
    // one waiting.
    explicit WatchedLine(std::stop_token stop)
        : onStop_(std::move(stop), [this] {
              stopper_.request_stop();
              Poke();
          }) {}
    WatchedLine(const WatchedLine&) = delete;
    WatchedLine& operator=(const WatchedLine&) = delete;

    // Starts the thread, which holds the line; false where none can start (the
    // calls then run on the caller's thread, in RunHere).
    static bool Start(const std::shared_ptr<WatchedLine>& line) {
        try {
            std::thread([line] {
                KeepSignalsAway();
                line->Serve();
            }).detach();
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

    // Queues call under key, the name its result is taken by.
    void Give(std::size_t key, Call call) {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back({key, std::move(call)});
            // Waiting for nothing was no silence of the call to come.
            if (!busy_) pulse_.Beat();
        }
        given_.fetch_add(1, std::memory_order_release);
        changed_.notify_all();
    }

    // Runs the calls given on the caller's thread (no thread could start).
    void RunHere() {
        while (!calls_.empty()) {
            Given given = std::move(calls_.front());
            calls_.pop_front();
            results_.emplace_back(given.key, given.call(stopper_.get_token(), pulse_));
        }
    }

    // Waits until the call given under key returns, Poke is called or the
    // deadline passes; takes its result if it returned.
    std::optional<T> WaitUntil(std::size_t key, Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        auto mine = [&] {
            return std::find_if(results_.begin(), results_.end(),
                                [key](const auto& r) { return r.first == key; });
        };
        auto ready = [&] { return mine() != results_.end() || poked_; };
        if (!ready()) {
            const std::uint64_t seen = news_.load(std::memory_order_acquire);
            lock.unlock();
            SpinWhile(news_, seen);
            lock.lock();
        }
        changed_.wait_until(lock, deadline, ready);
        poked_ = false;
        auto found = mine();
        if (found == results_.end()) return std::nullopt;
        std::optional<T> out = std::move(found->second);
        results_.erase(found);
        return out;
    }

    // Wakes WaitUntil: a call's news (progress) or a stop request.
    void Poke() {
        {
            std::lock_guard lock(mutex_);
            poked_ = true;
        }
        news_.fetch_add(1, std::memory_order_release);
        changed_.notify_all();
    }

    // Asks the call under way, and those after it, to stop.
    void Stop() { stopper_.request_stop(); }
    // The last sign of life: a call begun, or one's own beats.
    Clock::time_point LastHeard() const { return pulse_.Last(); }

    // Stops waiting for good: the calls not begun are dropped, the call under
    // way is asked to stop, and the thread, counted as left behind until that
    // call returns, then ends and drops its result.
    void Abandon() {
        {
            std::lock_guard lock(mutex_);
            if (leftBehind_) return;
            leftBehind_ = ended_ = true;
            NoteThreadLeftBehind();
        }
        stopper_.request_stop();
        changed_.notify_all();
    }
    // Ends the thread once it has nothing to do.
    void Quit() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
    }

  private:
    struct Given {
        std::size_t key = 0;
        Call call;
    };

    void Serve() {
        for (;;) {
            Given given;
            {
                std::unique_lock lock(mutex_);
                auto ready = [this] { return !calls_.empty() || ended_; };
                if (!ready()) {
                    const std::uint64_t seen = given_.load(std::memory_order_acquire);
                    lock.unlock();
                    SpinWhile(given_, seen);
                    lock.lock();
                }
                changed_.wait(lock, ready);
                if (ended_) break;
                given = std::move(calls_.front());
                calls_.pop_front();
                busy_ = true;
                pulse_.Beat();
            }
            T result = given.call(stopper_.get_token(), pulse_);
            {
                std::lock_guard lock(mutex_);
                busy_ = false;
                if (ended_) break;  // abandoned: what it made goes with it
                results_.emplace_back(given.key, std::move(result));
            }
            news_.fetch_add(1, std::memory_order_release);
            changed_.notify_all();
        }
        // Left behind as hanging, it came back after all.
        std::lock_guard lock(mutex_);
        if (leftBehind_) NoteThreadBack();
    }

    // Before a thread sleeps on changed_ it watches count for a few
    // microseconds: a small song's copy ends sooner than a sleeping thread
    // wakes, and the hand-over would cost more than the copy.
    static void SpinWhile(const std::atomic<std::uint64_t>& count, std::uint64_t seen) {
        const auto until = Clock::now() + std::chrono::microseconds(20);
        while (count.load(std::memory_order_acquire) == seen && Clock::now() < until)
            std::this_thread::yield();
    }

    std::atomic<std::uint64_t> given_{0};  // calls given so far
    std::atomic<std::uint64_t> news_{0};   // results and pokes so far
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Given> calls_;                        // under mutex_: not yet begun
    std::deque<std::pair<std::size_t, T>> results_;  // under mutex_: not yet taken
    bool busy_ = false;                              // under mutex_: a call runs
    bool ended_ = false;                             // under mutex_
    bool leftBehind_ = false;                        // under mutex_
    bool poked_ = false;                             // under mutex_
    CallPulse pulse_;
    std::stop_source stopper_;
    std::stop_callback<std::function<void()>> onStop_;  // last: it uses the rest
};

// Runs one(i) for every i below count as one watched call, on up to threads
// threads, each result a sign of life, and waits for it as Wait does. Gives
// each result there is when the call ends, is stopped or gives up, and none
// for the rest: a stat or a read of a dying iPod that hangs costs the caller
// that song, never the wait. one is copied into the call, which may outlive
// the caller: it must hold what it needs by value.
template <typename One>
auto WatchedEach(std::size_t count, One one, std::stop_token stop,
                 std::chrono::milliseconds answerWithin, std::size_t threads = 1)
    -> std::vector<std::optional<std::invoke_result_t<One&, std::size_t>>> {
    using T = std::invoke_result_t<One&, std::size_t>;
    struct Results {
        std::mutex mutex;
        std::vector<std::optional<T>> out;  // under mutex
        bool taken = false;                 // under mutex: the caller has out
    };
    auto results = std::make_shared<Results>();
    results->out.resize(count);
    if (count == 0) return {};
    WatchedCall<bool> call([results, one = std::move(one), count, threads](
                               std::stop_token left, CallPulse& pulse) mutable {
        std::atomic<std::size_t> next{0};
        RunOnThreads(std::max<std::size_t>(1, std::min(threads, count)), [&] {
            for (std::size_t i; !left.stop_requested() && (i = next.fetch_add(1)) < count;) {
                T value = one(i);
                {
                    std::lock_guard lock(results->mutex);
                    if (results->taken) return;
                    results->out[i] = std::move(value);
                }
                pulse.Beat();
            }
        });
        return true;
    });
    call.Wait(stop, answerWithin);
    call.LeaveBehind();
    std::lock_guard lock(results->mutex);
    results->taken = true;
    return std::move(results->out);
}

}  // namespace tavrin
