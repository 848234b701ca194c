#include "logging/LogTime.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/Clock.h"

namespace zr::logging {

platform::Date currentDate() { return platform::Clock::current().wallNow(); }

std::size_t formatTimestamp(platform::Date date, char sep, char* out) {
    double unix = date.unixTime();
    double whole = std::floor(unix);
    auto seconds = static_cast<std::time_t>(whole);
    int millis = static_cast<int>((unix - whole) * 1000.0);
    if (millis > 999) millis = 999;
    if (millis < 0) millis = 0;
    std::tm tm{};
    localtime_r(&seconds, &tm);
    int n = std::snprintf(out, kTimestampLength + 1, "%04d%c%02d%c%02d %02d:%02d:%02d:%03d", tm.tm_year + 1900, sep,
                          tm.tm_mon + 1, sep, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return n < 0 ? 0 : static_cast<std::size_t>(n) > kTimestampLength ? kTimestampLength : static_cast<std::size_t>(n);
}

std::string formatTimestamp(platform::Date date, char sep) {
    char buf[kTimestampLength + 1];
    return std::string(buf, formatTimestamp(date, sep, buf));
}

}  // namespace zr::logging
