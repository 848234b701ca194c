// Text services of the snippet classes over ICU: locale-aware case mapping,
// the character classes the matching rules use, and date patterns with
// calendar arithmetic. Text is UTF-16 (std::u16string) where positions count,
// as the snippet rules count UTF-16 units.
#pragma once

#include <string>
#include <string_view>

#include "platform/Value.h"

namespace zr {

std::u16string toU16(std::string_view utf8);
std::string toU8(std::u16string_view utf16);

/// Case mapping with `locale` (an ICU locale id; empty = the default locale).
std::u16string qxLowercase(std::u16string_view text, const std::string& locale = {});
std::u16string qxUppercase(std::u16string_view text, const std::string& locale = {});
std::string qxLowercase(std::string_view utf8, const std::string& locale = {});
/// Whether `needle` occurs in `haystack` ignoring case and diacritics.
bool qxContainsIgnoringCaseAndDiacritics(std::string_view haystack, std::string_view needle);

/// The code point at UTF-16 index `i` (a lone surrogate as itself); for a
/// low surrogate preceded by its high one, the pair's code point.
char32_t codePointAt(std::u16string_view text, std::size_t i);

/// Whitespace and newline characters, plus U+0003 (the enter character).
bool QXIsWhitespaceNewlineEnter(char32_t c);
/// Letters (categories L and M) and decimal digits (Nd).
bool qxIsLetter(char32_t c);
bool qxIsDecimalDigit(char32_t c);

/// Where dates are formatted: an ICU locale id and a time-zone id; empty ids
/// mean the host's (the host time zone is read again on every call).
struct QXDateEnvironment {
    std::string locale;
    std::string timeZone;
};

enum class QXCalendarUnit { Year, Month, Day, Hour, Minute, Second };

/// `date` formatted with a Unicode date-format pattern.
std::u16string qxFormatDate(platform::Date date, std::u16string_view pattern, const QXDateEnvironment& env);
enum class QXDateStyle { None, Short, Medium, Long, Full };
/// `date` in the locale's date and time styles (as a date formatter's styles).
std::u16string qxFormatDateStyle(platform::Date date, QXDateStyle dateStyle, QXDateStyle timeStyle,
                                 const QXDateEnvironment& env);

/// The pattern of those styles in `env`'s locale.
std::u16string qxDatePatternForStyle(QXDateStyle dateStyle, QXDateStyle timeStyle, const QXDateEnvironment& env);

/// `date` moved by `amount` units on the Gregorian calendar of `env`.
platform::Date qxAddToDate(platform::Date date, QXCalendarUnit unit, long amount, const QXDateEnvironment& env);

}  // namespace zr
