#include "remote/PointerThrottle.h"

#include <algorithm>
#include <cmath>

namespace zr {

PointerThrottle::PointerThrottle() : last_(platform::Clock::current().now()) {}

void PointerThrottle::setInterval(double seconds) {
    // A negative or NaN interval would make every move wait forever or never: treat as 0.
    interval_ = std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
}

bool PointerThrottle::tryBegin() {
    const platform::MonoNanos now = platform::Clock::current().now();
    if (now - last_ <= platform::nanosFromSeconds(interval_)) return false;
    last_ = now;
    return true;
}

double PointerThrottle::flushDelay() const {
    const platform::MonoNanos now = platform::Clock::current().now();
    const platform::MonoNanos due = last_ + platform::nanosFromSeconds(interval_) + 1000;
    return std::max<double>(0.0, platform::secondsFromNanos(due - now));
}

}  // namespace zr
