// PaceMeter: how fast something has moved bytes lately, not since it began. A transfer that
// went flat out for a while and then slowed to a trickle reads as the trickle once a window
// has passed; one that keeps its pace reads as that pace however long it runs.
//
// Two buckets of kBucketSeconds each: the one filling now and the one before it. The pace is
// what both hold over the span they cover (one to two buckets long). Told of every piece as
// it moves, on the clock its owner passes in (a virtual clock in tests). Not thread-safe: its
// owner's queue or thread only.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/Clock.h"

namespace zr::platform {

class PaceMeter {
public:
    static constexpr double kBucketSeconds = 2;

    /// `bytes` moved at `now`.
    void add(MonoNanos now, std::uint64_t bytes) {
        roll(now);
        current_ += bytes;
    }

    /// Bytes a second over the recent window: the two buckets, counted from `since` when that
    /// is later than their start (what began then, such as a request, has had only that
    /// long), and over at least `leastSeconds` (a first burst is not taken as a pace).
    double bytesPerSecond(MonoNanos now, MonoNanos since, double leastSeconds) const {
        PaceMeter rolled = *this;
        rolled.roll(now);
        if (!rolled.started_) return 0;
        const MonoNanos windowStart = rolled.bucketStart_ - nanosFromSeconds(kBucketSeconds);
        const double span = secondsFromNanos(now - std::max(windowStart, since));
        return static_cast<double>(rolled.previous_ + rolled.current_) / std::max(span, leastSeconds);
    }

private:
    void roll(MonoNanos now) {
        if (!started_) {
            started_ = true;
            bucketStart_ = now;
            return;
        }
        const MonoNanos bucket = nanosFromSeconds(kBucketSeconds);
        if (now - bucketStart_ < bucket) return;
        if (now - bucketStart_ < 2 * bucket) {
            previous_ = current_;
            bucketStart_ += bucket;
        } else {
            previous_ = 0;  // a whole bucket passed with nothing moved
            bucketStart_ = now;
        }
        current_ = 0;
    }

    bool started_ = false;
    MonoNanos bucketStart_ = 0;
    std::uint64_t current_ = 0;
    std::uint64_t previous_ = 0;
};

}  // namespace zr::platform
