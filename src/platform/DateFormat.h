// Dates as text by pattern: the stand-in for NSDateFormatter with a fixed
// date format ("d-MMM-yy @ h:mma", "M/d/yyyy", "MMMM d, yyyy"), over ICU.
// Patterns are ICU's (the platform's): "yyyy" is the calendar year, "YYYY"
// the week-based year, which differs from it for a few days around New Year.
//
// Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Value.h"

namespace zr::platform {

struct DateFormatOptions {
    /// Names of months and days: "en_US_POSIX" gives the fixed English ones.
    std::string locale = "en_US_POSIX";
    /// An IANA zone ("UTC", "Europe/Paris"); empty: the process's local zone.
    std::string timeZone;
    /// Replacements for "AM" and "PM" (the pull-to-sync header writes "a" and "p").
    std::optional<std::string> amSymbol, pmSymbol;
};

/// `date` written with `pattern`; empty when the pattern cannot be used.
std::string formatDate(Date date, std::string_view pattern, const DateFormatOptions& options = {});

/// `text` read with `pattern` (leniency off: the whole text must match);
/// nothing when it does not.
std::optional<Date> parseDate(std::string_view text, std::string_view pattern, const DateFormatOptions& options = {});

}  // namespace zr::platform
