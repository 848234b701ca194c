/*
 * Wraps ICU for the text and date work of the snippet code. Input is copied into ICU strings and
 * results are copied back out, so callers never hold an ICU object. Locale and time-zone ids are
 * resolved again on each call, and nothing is cached between calls. When ICU cannot set up an
 * operation, the search answers false, formatting gives an empty string and date arithmetic
 * returns the date it was given.
 */
#include "snippets/QXText.h"

#include <unicode/calendar.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/stsearch.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

#include "platform/Utf16.h"

namespace zr {

namespace {
icu::UnicodeString us(std::u16string_view s) { return icu::UnicodeString(s.data(), static_cast<int32_t>(s.size())); }
// The ICU buffer need not end in a NUL, so the length bounds the copy.
std::u16string fromUs(const icu::UnicodeString& s) { return std::u16string(s.getBuffer(), s.getBuffer() + s.length()); }
icu::Locale localeOf(const std::string& id) { return id.empty() ? icu::Locale::getDefault() : icu::Locale(id.c_str()); }

// Returns a new zone that the caller owns; each use below hands it to an ICU call that adopts it,
// so it must not be deleted here. An unknown id gives a GMT zone instead of null, so a misspelt id
// yields GMT times, not an error.
icu::TimeZone* timeZoneOf(const std::string& id) {
    if (id.empty()) return icu::TimeZone::detectHostTimeZone();
    return icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id));
}
}  // namespace

std::u16string toU16(std::string_view utf8) { return platform::utf8ToUtf16(utf8); }
std::string toU8(std::u16string_view utf16) { return platform::utf16ToUtf8(utf16); }

std::u16string qxLowercase(std::u16string_view text, const std::string& locale) {
    icu::UnicodeString s = us(text);
    s.toLower(localeOf(locale));
    return fromUs(s);
}

// The result can differ in length from the input ("ß" becomes "SS"), so UTF-16 positions in the
// source do not carry over to it.
std::u16string qxUppercase(std::u16string_view text, const std::string& locale) {
    icu::UnicodeString s = us(text);
    s.toUpper(localeOf(locale));
    return fromUs(s);
}

std::string qxLowercase(std::string_view utf8, const std::string& locale) {
    return toU8(qxLowercase(toU16(utf8), locale));
}

bool qxContainsIgnoringCaseAndDiacritics(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return false;
    // Primary strength compares base letters only: case and accents ignored.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return false;
    collator->setStrength(icu::Collator::PRIMARY);
    // The temporaries from toU16 may die after this line because us() copies their characters.
    icu::UnicodeString h = us(toU16(haystack)), n = us(toU16(needle));
    // The pattern comes before the text. Searching "Le Café" for "cafe" finds a match at 3, so the
    // answer is true.
    icu::StringSearch search(n, h, dynamic_cast<icu::RuleBasedCollator*>(collator.get()), nullptr, status);
    if (U_FAILURE(status)) return false;
    int32_t pos = search.first(status);
    return U_SUCCESS(status) && pos != USEARCH_DONE;
}

char32_t codePointAt(std::u16string_view text, std::size_t i) {
    if (i >= text.size()) return 0;
    char16_t c = text[i];
    // An index on the second half of a pair looks back one unit. For D83D DE00 both indices give
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xDC00 && c <= 0xDFFF && i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF)
        return 0x10000 + ((char32_t(text[i - 1]) - 0xD800) << 10) + (char32_t(c) - 0xDC00);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
        return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
    return c;
}

bool QXIsWhitespaceNewlineEnter(char32_t c) {
    // ICU classes tab, line feed, carriage return and U+0085 as control characters, so the
    // category test below would miss them.
    if (c == 0x03 || (c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
    int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool qxIsLetter(char32_t c) {
    // Marks count as letters so that a decomposed "é" (e followed by U+0301) is not split at its
    // accent.
    uint32_t mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

// Digits of other scripts count too, but "²" does not, being in category No.
bool qxIsDecimalDigit(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; }

std::u16string qxFormatDate(platform::Date date, std::u16string_view pattern, const QXDateEnvironment& env) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(us(pattern), localeOf(env.locale), status);
    if (U_FAILURE(status)) return {};
    // The format takes ownership of the zone. Creating it only after the status check means the
    // early return leaks nothing.
    format.adoptTimeZone(timeZoneOf(env.timeZone));
    icu::UnicodeString out;
    // UDate counts milliseconds, while unixTime counts seconds.
    format.format(static_cast<UDate>(date.unixTime() * 1000.0), out);
    return fromUs(out);
}

namespace {
icu::DateFormat::EStyle icuStyle(QXDateStyle s) {
    switch (s) {
        case QXDateStyle::None: return icu::DateFormat::kNone;
        case QXDateStyle::Short: return icu::DateFormat::kShort;
        case QXDateStyle::Medium: return icu::DateFormat::kMedium;
        case QXDateStyle::Long: return icu::DateFormat::kLong;
        case QXDateStyle::Full: return icu::DateFormat::kFull;
    }
    // Reached only by a value outside the enumerators.
    return icu::DateFormat::kNone;
}
}  // namespace

std::u16string qxDatePatternForStyle(QXDateStyle dateStyle, QXDateStyle timeStyle, const QXDateEnvironment& env) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), localeOf(env.locale)));
    // The cast gives null both when creation failed and when the format is not pattern-based, so
    // one test covers the two.
    auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get());
    if (!simple) return {};
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    return fromUs(pattern);
}

std::u16string qxFormatDateStyle(platform::Date date, QXDateStyle dateStyle, QXDateStyle timeStyle,
                                 const QXDateEnvironment& env) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), localeOf(env.locale)));
    if (!format) return {};
    format->adoptTimeZone(timeZoneOf(env.timeZone));
    icu::UnicodeString out;
    format->format(static_cast<UDate>(date.unixTime() * 1000.0), out);
    return fromUs(out);
}

// Works on calendar fields, not fixed lengths: 31 January plus one month lands on the last day of
// February, and adding a day keeps the local clock time across a daylight-saving change, where
// adding 24 hours may not.
platform::Date qxAddToDate(platform::Date date, QXCalendarUnit unit, long amount, const QXDateEnvironment& env) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(timeZoneOf(env.timeZone), localeOf(env.locale), status));
    if (U_FAILURE(status)) return date;
    calendar->setTime(static_cast<UDate>(date.unixTime() * 1000.0), status);
    UCalendarDateFields field = UCAL_SECOND;
    switch (unit) {
        case QXCalendarUnit::Year: field = UCAL_YEAR; break;
        case QXCalendarUnit::Month: field = UCAL_MONTH; break;
        case QXCalendarUnit::Day: field = UCAL_DATE; break;
        case QXCalendarUnit::Hour: field = UCAL_HOUR_OF_DAY; break;
        case QXCalendarUnit::Minute: field = UCAL_MINUTE; break;
        case QXCalendarUnit::Second: field = UCAL_SECOND; break;
    }
    // Amounts beyond the calendar's field range are clamped rather than wrapped.
    long clamped = std::max(-1000000L, std::min(1000000L, amount));
    calendar->add(field, static_cast<int32_t>(clamped), status);
    UDate result = calendar->getTime(status);
    // ICU calls do nothing once status holds an error, so this one check also covers setTime and
    // add.
    if (U_FAILURE(status)) return date;
    return platform::Date::fromUnix(result / 1000.0);
}

}  // namespace zr
