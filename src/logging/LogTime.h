// Time for the loggers: the wall-clock date from the platform clock, and the
// loggers' millisecond timestamp text.
#pragma once

#include <cstddef>
#include <string>

#include "platform/Value.h"

namespace zr::logging {

/// The clock's current wall time as a date.
platform::Date currentDate();

/// Length of a timestamp written by `formatTimestamp`.
inline constexpr std::size_t kTimestampLength = 23;

/// Writes "yyyy<sep>MM<sep>dd HH:mm:ss:SSS" in local time into `out` (room for
/// kTimestampLength + 1 bytes, zero-terminated) and returns its length.
std::size_t formatTimestamp(platform::Date date, char dateSeparator, char* out);
std::string formatTimestamp(platform::Date date, char dateSeparator);

}  // namespace zr::logging
