#pragma once

#include <QMetaObject>
#include <QObject>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>

#include "base/watched_call.h"

namespace tavrin {

// A call that touches the iPod, made for a window object: it runs on a
// watched call, and its result is handed to the object on the window's thread.
// The window never waits for it: a newer call, Drop or the end of this object
// leaves the one under way behind, and its result, whenever it comes, is
// dropped.
class WindowCall {
  public:
    WindowCall() = default;
    WindowCall(const WindowCall&) = delete;
    WindowCall& operator=(const WindowCall&) = delete;
    ~WindowCall() { Drop(); }

    // call(stop, pulse) runs away from the window; deliver(result) then runs
    // on owner's thread, unless dropped first.
    template <typename Call, typename Deliver>
    void Start(QObject* owner, Call call, Deliver deliver) {
        Drop();
        auto handOver = std::make_shared<std::mutex>();
        handOver_ = handOver;
        call_ = std::make_unique<WatchedCall<bool>>(
            [handOver, owner, call = std::move(call), deliver = std::move(deliver)](
                std::stop_token stop, CallPulse& pulse) mutable {
                auto result = call(stop, pulse);
                // Drop leaves the call behind under the same lock, so it
                // waits only for a hand-over already under way to be queued,
                // which Qt then drops with the object it was queued for.
                std::lock_guard lock(*handOver);
                if (stop.stop_requested()) return false;
                QMetaObject::invokeMethod(
                    owner,
                    [deliver = std::move(deliver), result = std::move(result)]() mutable {
                        deliver(std::move(result));
                    },
                    Qt::QueuedConnection);
                return true;
            });
    }

    // Leaves the call under way behind, asked to stop; nothing of it is
    // delivered.
    void Drop() {
        if (!call_) return;
        {
            std::lock_guard lock(*handOver_);
            call_->LeaveBehind();
        }
        handOver_.reset();
        call_.reset();
    }

  private:
    std::shared_ptr<std::mutex> handOver_;
    std::unique_ptr<WatchedCall<bool>> call_;
};

}  // namespace tavrin
