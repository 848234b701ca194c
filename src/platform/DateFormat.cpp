/*
 * Converts dates to text and back through ICU, with one builder turning a pattern and options into
 * a strict formatter. Formatting reuses the calling thread's cached formatters, while parsing
 * builds a fresh one per call. An unusable pattern or zone makes the builder return null, which
 * callers see as an empty string or no date.
 */
#include "platform/DateFormat.h"

#include <unicode/dtfmtsym.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

namespace zr::platform {

namespace {

icu::UnicodeString fromUtf8(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::unique_ptr<icu::SimpleDateFormat> makeFormat(std::string_view pattern, const DateFormatOptions& options) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale(options.locale.c_str());
    auto format = std::make_unique<icu::SimpleDateFormat>(fromUtf8(pattern), locale, status);
    if (U_FAILURE(status)) return nullptr;
    if (!options.timeZone.empty()) {
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(fromUtf8(options.timeZone)));
        // ICU answers an unrecognised zone name with its "unknown" zone, which behaves like GMT,
        // rather than with null. Without this comparison a misspelt name would quietly give GMT
        // times.
        if (!zone || *zone == icu::TimeZone::getUnknown()) return nullptr;
        format->adoptTimeZone(zone.release());
    }
    if (options.amSymbol || options.pmSymbol) {
        // The format exposes its symbols only as const, so a copy is edited and handed back.
        auto symbols = std::make_unique<icu::DateFormatSymbols>(*format->getDateFormatSymbols());
        int32_t count = 0;
        const icu::UnicodeString* current = symbols->getAmPmStrings(count);
        if (count >= 2) {
            // A marker that was not replaced keeps the locale's own text.
            icu::UnicodeString ampm[2] = {options.amSymbol ? fromUtf8(*options.amSymbol) : current[0],
                                          options.pmSymbol ? fromUtf8(*options.pmSymbol) : current[1]};
            symbols->setAmPmStrings(ampm, 2);
            format->adoptDateFormatSymbols(symbols.release());
        }
    }
    // Strictness matters to parsing: with "M/d/yyyy", "2/30/2024" is rejected instead of rolling
    // over to March 1.
    format->setLenient(false);
    return format;
}

// This thread's formats by pattern and options: making one loads the locale's data, which cost
// more than the formatting (the status bar writes its clock every frame). Per thread because a
// format is not safe to use from two threads at once; nothing else changes a format once made (no
// code here changes ICU's default zone).
icu::SimpleDateFormat* cachedFormat(std::string_view pattern, const DateFormatOptions& options) {
    constexpr size_t kMaxFormats = 16;
    using Key = std::tuple<std::string, std::string, std::string, std::optional<std::string>, std::optional<std::string>>;
    thread_local std::map<Key, std::unique_ptr<icu::SimpleDateFormat>> formats;
    // The key must hold every option makeFormat reads; one left out would let calls with different
    // settings share a format.
    Key key{std::string(pattern), options.locale, options.timeZone, options.amSymbol, options.pmSymbol};
    if (auto it = formats.find(key); it != formats.end()) return it->second.get();
    auto format = makeFormat(pattern, options);
    if (!format) return nullptr;
    // A full cache is emptied whole: with 16 formats held, a new key leaves just one. Pointers
    // returned earlier on this thread then dangle, so use the result before asking for another
    // format.
    if (formats.size() >= kMaxFormats) formats.clear();
    return formats.emplace(std::move(key), std::move(format)).first->second.get();
}

}  // namespace

std::string formatDate(Date date, std::string_view pattern, const DateFormatOptions& options) {
    icu::SimpleDateFormat* format = cachedFormat(pattern, options);
    if (!format) return {};
    icu::UnicodeString out;
    // UDate counts milliseconds since 1970, so 1.5 seconds becomes 1500.
    format->format(static_cast<UDate>(date.unixTime() * 1000.0), out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

std::optional<Date> parseDate(std::string_view text, std::string_view pattern, const DateFormatOptions& options) {
    auto format = makeFormat(pattern, options);
    if (!format) return std::nullopt;
    icu::UnicodeString input = fromUtf8(text);
    icu::ParsePosition position(0);
    UDate when = format->parse(input, position);
    // ICU is content to match a prefix. For "1/2/2024x" with "M/d/yyyy" it stops at index 8 of 9,
    // so the end position is checked as well as the error index.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    return Date::fromUnix(when / 1000.0);
}

}  // namespace zr::platform
