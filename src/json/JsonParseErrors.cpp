// Error reporting: the first error of a parse is kept with the byte index and
// line number where it was found; the parse then yields a null value.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "json/JsonParserCore.h"

namespace zr::detail {

using platform::Value;

// Later calls return at once, so follow-on failures can't replace the root cause. The position is
// read from s_ at the time of the call, so report before atIndex or lineNumber moves on.
void JsonParser::error(const std::string& message) {
    if (s_.error) return;
    s_.error = platform::Error(kJsonErrorDomain, -1,
                               Value::dictionary({{platform::kLocalizedDescriptionKey, Value(message)},
                                                  {JsonAtIndexKey, Value(std::int64_t{s_.atIndex})},
                                                  {JsonLineNumberKey, Value(std::int64_t{s_.lineNumber})}}));
}

void JsonParser::errorf(const char* format, ...) {
    // error() tests this too; testing here skips formatting a message that would be dropped.
    if (s_.error) return;
    va_list args;
    va_start(args, format);
    char small[512];
    va_list copy;
    // The first vsnprintf consumes its argument list, so it gets the copy and args stays fresh for
    // a second pass.
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    std::string text;
    // n excludes the terminator: 511 characters still fit, 512 take the branch below. A negative n
    // leaves text empty, yet an error is still recorded.
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
        text.assign(small, static_cast<std::size_t>(n));
    } else if (n >= 0) {
        // One extra byte for the terminator vsnprintf writes, trimmed off afterwards.
        text.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<std::size_t>(n));
    }
    va_end(args);
    error(text);
}

void JsonParser::errorExpected(unsigned state, const char* value, const char* comma, const char* end) {
    const char* phrases[3];
    int n = 0;
    // Accepted phrases are packed to the front, so comma plus end gives n = 2 and "Expected
    // <comma> or <end>".
    if (state & kAcceptValue) phrases[n++] = value;
    if (state & kAcceptComma) phrases[n++] = comma;
    if (state & kAcceptEnd) phrases[n++] = end;
    // Passed as the precision, this bounds the read, so raw needs no terminator.
    const int w = static_cast<int>(s_.token.rawLength);
    const char* raw = reinterpret_cast<const char*>(s_.token.raw);
    switch (n) {
        case 1: errorf("Expected %s, not '%*.*s'", phrases[0], w, w, raw); break;
        case 2: errorf("Expected %s or %s, not '%*.*s'", phrases[0], phrases[1], w, w, raw); break;
        case 3: errorf("Expected %s, %s, or %s, not '%*.*s", phrases[0], phrases[1], phrases[2], w, w, raw); break;
        default: break;
    }
}

}  // namespace zr::detail
