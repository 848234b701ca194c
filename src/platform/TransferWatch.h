// TransferWatch: ends a transfer that has stopped moving, whatever its size or total time.
//
// It watches on the creating thread's run loop and its clock (a virtual clock in tests) and
// ends the transfer once, reporting kURLErrorTimedOut, when
// - nothing arrives or leaves for `idleSeconds` (a peer gone silent, a reply that never
//   comes), or
// - while a body is moving (going out, or coming in after the response's head), fewer than
//   `minimumBytesPerSecond` × `windowSeconds` bytes move in a window of `windowSeconds`
//   (a peer that trickles a byte now and then to stay clear of the idle limit).
// A steady transfer at or above the floor runs as long as it needs: a large download on a
// slow link finishes. The quiet wait for a reply after the body has gone out is bounded by
// the idle limit alone.
//
// A transfer whose whole size is small (a reply kept in memory) may in addition be given a
// deadline: it is ended then however it is paced, so that a reply paced just above the floor
// cannot keep a person waiting for an hour.
//
// Creating thread only. The owner tells it of every piece moved and of when a body starts
// and stops moving; `onEnd` runs at most once, from the run loop, and may destroy the watch.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Error.h"

namespace zr::platform {

class TransferWatch {
public:
    struct Limits {
        double idleSeconds = 60;
        double windowSeconds = 60;
        double minimumBytesPerSecond = 1024;
    };
    using EndHandler = std::function<void(const Error& why)>;

    /// Starts watching now (nothing has moved yet: the idle limit runs from here).
    TransferWatch(Limits limits, EndHandler onEnd);
    ~TransferWatch();
    TransferWatch(const TransferWatch&) = delete;
    TransferWatch& operator=(const TransferWatch&) = delete;

    /// `bytes` arrived or left (0: something without a body, such as a response's head).
    void moved(std::int64_t bytes);
    /// A body starts (true) or stops (false) moving: its rate is watched while it moves, each
    /// window counted from the moment it started.
    void setBodyMoving(bool moving);
    /// From now, the transfer must be over within `seconds`, however it is paced; nullopt
    /// lifts the deadline (a body of any size starts moving: its pace alone bounds it).
    void setDeadline(std::optional<double> seconds);
    /// The transfer is over: nothing more is watched or reported.
    void stop();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace zr::platform
