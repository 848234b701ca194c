/*
 * Turns the platform clock's wall time into the loggers' fixed-width local timestamp. The part up
 * to the seconds comes from a cache that is refilled when the second or the separator changes; the
 * milliseconds are written digit by digit behind it. The cache is per thread, so no lock is
 * needed, and the string overload shares it by going through the buffer overload.
 */
#include "logging/LogTime.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/Clock.h"

namespace zr::logging {

platform::Date currentDate() { return platform::Clock::current().wallNow(); }

std::size_t formatTimestamp(platform::Date date, char sep, char* out) {
    double unix = date.unixTime();
    double whole = std::floor(unix);
    auto seconds = static_cast<std::time_t>(whole);
    // Flooring keeps the fraction non-negative before 1970 too: -0.25 gives whole -1 and 750 ms. A
    // tiny negative such as -1e-20 gives a fraction of 1.0, hence 1000, which the clamp holds at
    // three digits.
    int millis = static_cast<int>((unix - whole) * 1000.0);
    if (millis > 999) millis = 999;
    if (millis < 0) millis = 0;
    // Loggers stamp many messages per second: the text up to the seconds is
    // worked out (local time, formatting) once per second and thread.
    constexpr std::size_t kSecondsLength = kTimestampLength - 4;  // up to "ss"
    struct Cache {
        std::time_t seconds = 0;
        char sep = 0;
        bool valid = false;
        char text[kTimestampLength + 1];
    };
    thread_local Cache cache;
    // `valid` tells a fresh cache from one filled for second 0.
    if (!cache.valid || cache.seconds != seconds || cache.sep != sep) {
        std::tm tm{};
        localtime_r(&seconds, &tm);
        int n = std::snprintf(cache.text, sizeof cache.text, "%04d%c%02d%c%02d %02d:%02d:%02d", tm.tm_year + 1900,
                              sep, tm.tm_mon + 1, sep, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
        if (n != static_cast<int>(kSecondsLength)) {
            // An unusual year (not four digits): no cache, the long way.
            cache.valid = false;
            // snprintf returns the length it wanted, not what fitted, so the result is capped at
            // what `out` holds.
            n = std::snprintf(out, kTimestampLength + 1, "%s:%03d", cache.text, millis);
            return n < 0 ? 0
                   : static_cast<std::size_t>(n) > kTimestampLength ? kTimestampLength
                                                                    : static_cast<std::size_t>(n);
        }
        cache.seconds = seconds;
        cache.sep = sep;
        cache.valid = true;
    }
    std::memcpy(out, cache.text, kSecondsLength);
    out[kSecondsLength] = ':';
    out[kSecondsLength + 1] = static_cast<char>('0' + millis / 100);
    out[kSecondsLength + 2] = static_cast<char>('0' + millis / 10 % 10);
    out[kSecondsLength + 3] = static_cast<char>('0' + millis % 10);
    out[kTimestampLength] = '\0';
    return kTimestampLength;
}

std::string formatTimestamp(platform::Date date, char sep) {
    char buf[kTimestampLength + 1];
    return std::string(buf, formatTimestamp(date, sep, buf));
}

}  // namespace zr::logging
