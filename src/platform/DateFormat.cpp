#include "platform/DateFormat.h"

#include <unicode/dtfmtsym.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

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
        if (!zone || *zone == icu::TimeZone::getUnknown()) return nullptr;
        format->adoptTimeZone(zone.release());
    }
    if (options.amSymbol || options.pmSymbol) {
        auto symbols = std::make_unique<icu::DateFormatSymbols>(*format->getDateFormatSymbols());
        int32_t count = 0;
        const icu::UnicodeString* current = symbols->getAmPmStrings(count);
        if (count >= 2) {
            icu::UnicodeString ampm[2] = {options.amSymbol ? fromUtf8(*options.amSymbol) : current[0],
                                          options.pmSymbol ? fromUtf8(*options.pmSymbol) : current[1]};
            symbols->setAmPmStrings(ampm, 2);
            format->adoptDateFormatSymbols(symbols.release());
        }
    }
    format->setLenient(false);
    return format;
}

}  // namespace

std::string formatDate(Date date, std::string_view pattern, const DateFormatOptions& options) {
    auto format = makeFormat(pattern, options);
    if (!format) return {};
    icu::UnicodeString out;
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
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    return Date::fromUnix(when / 1000.0);
}

}  // namespace zr::platform
