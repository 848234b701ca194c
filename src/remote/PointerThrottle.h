// The pointer-move throttle: at most one pointer message per interval, on the installed
// platform clock. Motion that arrives inside an interval is kept by the caller (summed into
// the next message); `flushDelay` says when the held-back motion may go out on its own.
// Not thread-safe: its owner guards it.
#pragma once

#include "platform/Clock.h"

namespace zr {

class PointerThrottle {
public:
    static constexpr double kDefaultInterval = 0.005;

    PointerThrottle();
    double interval() const { return interval_; }
    void setInterval(double seconds);

    /// Whether a message may go now: the time since the last one is strictly greater than the
    /// interval. When it may, now becomes the time of the last message.
    bool tryBegin();
    /// Seconds from now until tryBegin() succeeds (a little over the interval's remainder).
    double flushDelay() const;
    /// Monotonic time of the last message (seconds on the installed clock).
    double lastEventTime() const { return platform::secondsFromNanos(last_); }

private:
    double interval_ = kDefaultInterval;
    platform::MonoNanos last_;
};

}  // namespace zr
