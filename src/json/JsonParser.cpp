#include "json/JsonParser.h"

#include <bit>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fast_float/fast_float.h>

#include "json/JsonCollections.h"
#include "platform/Hex.h"

// The word-at-a-time scanning below reads bytes in memory order from the low
// end of a 64-bit load.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the JSON scanner assumes a little-endian machine");

namespace zr {

namespace {

using platform::Value;

enum TokenKind : int {
    kTokenNone = 0,
    kTokenNumber = 1,
    kTokenString = 2,
    kTokenObjectBegin = 3,
    kTokenObjectEnd = 4,
    kTokenArrayBegin = 5,
    kTokenArrayEnd = 6,
    kTokenSeparator = 7,
    kTokenComma = 8,
    kTokenTrue = 9,
    kTokenFalse = 10,
    kTokenNull = 11,
};

enum ValueKind : std::uint32_t {
    kValueString = 5,
    kValueSigned = 7,
    kValueUnsigned = 11,
    kValueDouble = 13,
};

// Accept bits of the array and object rules.
enum : unsigned { kAcceptValue = 1, kAcceptComma = 2, kAcceptEnd = 4 };

constexpr const char* kUnexpectedToken =
    "Unexpected token, wanted '{', '}', '[', ']', ',', ':', 'true', 'false', 'null', '\"STRING\"', 'NUMBER'.";

// Bytes a string's fast path walks over: printable ASCII except quote and backslash.
constexpr auto kPlainStringByte = [] {
    struct Table { bool c[256]; } t{};
    for (int b = 0x20; b < 0x80; ++b) t.c[b] = b != '"' && b != '\\';
    return t;
}();

// True when none of the 8 bytes in `x` is a quote, a backslash, below 0x20
// or 0x80 and above: the whole word belongs to a plain run of a string.
inline bool plainWord(std::uint64_t x) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    const std::uint64_t q = x ^ (ones * '"');
    const std::uint64_t b = x ^ (ones * '\\');
    const std::uint64_t special = ((q - ones) & ~q) | ((b - ones) & ~b) | ((x - ones * 0x20) & ~x) | x;
    return (special & high) == 0;
}

// Skips plain string bytes from p.
inline const std::uint8_t* skipPlain(const std::uint8_t* p, const std::uint8_t* end) {
#if defined(__SSE2__)
    // Sixteen at a time: a signed compare with 0x20 also catches the bytes
    // of 0x80 and above.
    while (end - p >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i special =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'))),
                         _mm_cmplt_epi8(x, _mm_set1_epi8(0x20)));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        if (mask != 0) return p + __builtin_ctz(mask);
        p += 16;
    }
#endif
    while (end - p >= 8) {
        std::uint64_t x;
        std::memcpy(&x, p, 8);
        if (!plainWord(x)) break;
        p += 8;
    }
    while (p < end && kPlainStringByte.c[*p]) ++p;
    return p;
}

// The common 2- and 3-byte UTF-8 sequences, checked inline: the length of a
// legal sequence at p (never U+0000, a surrogate or a non-character), or 0
// when the full decoder must decide.
inline std::size_t legalShortUtf8(const std::uint8_t* p, const std::uint8_t* end) {
    const std::uint8_t c = p[0];
    if (c >= 0xC2 && c < 0xE0) return end - p >= 2 && (p[1] & 0xC0) == 0x80 ? 2 : 0;
    if (c >= 0xE0 && c < 0xF0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
        const std::uint32_t cp = ((c & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0xFDD0 && cp <= 0xFDEF) || cp >= 0xFFFE) return 0;
        return 3;
    }
    return 0;
}

// Per byte of the 8 in x: zero where the byte is an ASCII digit.
inline std::uint64_t nonDigitBytes(std::uint64_t x) {
    return ((x & 0xF0F0F0F0F0F0F0F0ull) | (((x + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) >> 4)) ^
           0x3333333333333333ull;
}

// The value of 8 ASCII digits in x (the first digit in the lowest byte).
inline std::uint32_t parseEightDigits(std::uint64_t x) {
    x = (x & 0x0F0F0F0F0F0F0F0Full) * 2561 >> 8;
    x = (x & 0x00FF00FF00FF00FFull) * 6553601 >> 16;
    return static_cast<std::uint32_t>((x & 0x0000FFFF0000FFFFull) * 42949672960001ull >> 32);
}

constexpr std::uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The double nearest to w × 10^q (w of at most 19 digits, so exact), negated
// when `negative`; `text` is the number's text, read again only in the rare
// case that needs more than the significand's first 64 bits to decide.
inline double decimalToDouble(bool negative, std::uint64_t w, std::int64_t q, const char* text, std::size_t n) {
    using Format = fast_float::binary_format<double>;
    double d;
    if (q >= Format::min_exponent_fast_path() && q <= Format::max_exponent_fast_path() &&
        w <= Format::max_mantissa_fast_path() && fast_float::detail::rounds_to_nearest()) {
        // Both w and 10^|q| are exact doubles: one rounding.
        d = static_cast<double>(w);
        d = q < 0 ? d / Format::exact_power_of_ten(-q) : d * Format::exact_power_of_ten(q);
        return negative ? -d : d;
    }
    const fast_float::adjusted_mantissa am = fast_float::compute_float<Format>(q, w);
    if (am.power2 < 0) {
        fast_float::from_chars(text, text + n, d);
        return d;
    }
    fast_float::to_float(negative, am, d);
    return d;
}

// Whether a digit of the number's significand [p, end) is not zero (a zero
// double from such a number means it underflowed).
inline bool hasNonZeroDigit(const std::uint8_t* p, const std::uint8_t* end) {
    for (; p < end && *p != 'e' && *p != 'E'; ++p)
        if (*p >= '1' && *p <= '9') return true;
    return false;
}

bool isValueToken(int kind) {
    return kind == kTokenNumber || kind == kTokenString || kind == kTokenObjectBegin || kind == kTokenArrayBegin ||
           kind == kTokenTrue || kind == kTokenFalse || kind == kTokenNull;
}

// Writes `cp` as UTF-8 at *out (before `end`); illegal code points become U+FFFD.
ConversionResult json_append_code_point(std::uint32_t cp, std::uint8_t** out, std::uint8_t* end) {
    ConversionResult result = conversionOK;
    if (jsonIsIllegalCodePoint(cp)) {
        cp = kReplacementCharacter;
        result = sourceIllegal;
    }
    const std::size_t n = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    std::uint8_t* p = *out;
    if (static_cast<std::size_t>(end - p) < n) return targetExhausted;
    switch (n) {
        case 1: p[0] = static_cast<std::uint8_t>(cp); break;
        case 2:
            p[0] = static_cast<std::uint8_t>(0xC0 | (cp >> 6));
            p[1] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
            break;
        case 3:
            p[0] = static_cast<std::uint8_t>(0xE0 | (cp >> 12));
            p[1] = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
            p[2] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
            break;
        default:
            p[0] = static_cast<std::uint8_t>(0xF0 | (cp >> 18));
            p[1] = static_cast<std::uint8_t>(0x80 | ((cp >> 12) & 0x3F));
            p[2] = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
            p[3] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
            break;
    }
    *out = p + n;
    return result;
}

class Parser {
public:
    explicit Parser(JsonParseState& s) : s_(s) {}
    Value parseIt();

private:
    // ---- errors ----
    void error(const std::string& message) {
        if (s_.error) return;
        s_.error = platform::Error(kJsonErrorDomain, -1,
                                   Value::dictionary({{platform::kLocalizedDescriptionKey, Value(message)},
                                                      {JsonAtIndexKey, Value(std::int64_t{s_.atIndex})},
                                                      {JsonLineNumberKey, Value(std::int64_t{s_.lineNumber})}}));
    }
    __attribute__((format(printf, 2, 3))) void errorf(const char* format, ...) {
        if (s_.error) return;
        va_list args;
        va_start(args, format);
        char small[512];
        va_list copy;
        va_copy(copy, args);
        const int n = std::vsnprintf(small, sizeof small, format, copy);
        va_end(copy);
        std::string text;
        if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
            text.assign(small, static_cast<std::size_t>(n));
        } else if (n >= 0) {
            text.resize(static_cast<std::size_t>(n) + 1);
            std::vsnprintf(text.data(), text.size(), format, args);
            text.resize(static_cast<std::size_t>(n));
        }
        va_end(args);
        error(text);
    }
    void errorExpected(unsigned state, const char* value, const char* comma, const char* end);

    // ---- tokens ----
    bool remaining() const { return s_.atIndex < s_.length; }
    std::uint32_t isNewline(std::uint32_t at) const;
    // White space is usually absent or a single blank (after a colon): decided inline.
    void skipWhitespace() {
        const std::uint32_t i = s_.atIndex;
        if (i < s_.length) {
            const std::uint8_t c = s_.input[i];
            if (c > ' ' && c != '/' && c < 0x80) return;
            if (c == ' ' && i + 1 < s_.length) {
                const std::uint8_t d = s_.input[i + 1];
                if (d > ' ' && d != '/' && d < 0x80) {
                    s_.atIndex = i + 1;
                    return;
                }
            }
        }
        skipWhitespaceSlow();
    }
    void skipWhitespaceSlow();
    [[gnu::noinline]] void skipWhitespaceAny();
    // The byte at the next token, or -1 at the end of the input.
    int peek() {
        skipWhitespace();
        return remaining() ? s_.input[s_.atIndex] : -1;
    }
    // Pushes a number scanned at the current position (a value is acceptable there).
    bool pushNumber() {
        s_.token.kind = kTokenNumber;
        if (!parseNumber()) {
            error(kUnexpectedToken);
            return false;
        }
        pushNumberToken();
        return true;
    }
    void pushNumberToken() {
        const auto& t = s_.token;
        if (t.valueKind == kValueDouble)
            s_.objects.push(t.number.d);
        else if (t.valueKind == kValueSigned)
            s_.objects.push(t.number.i);
        else  // from 2^63 to 2^64 - 1: an exact unsigned integer
            s_.objects.push(t.number.u);
    }
    bool nextToken();
    bool parseString();
    bool parseStringSlow(const std::uint8_t* start, const std::uint8_t* p);
    bool parseNumber();
    // Pushes the value of the current token onto the object stack.
    bool pushValueForToken() {
        const auto& t = s_.token;
        switch (t.kind) {
            case kTokenString: s_.objects.push(stableStringView()); return true;
            case kTokenNumber: pushNumberToken(); return true;
            case kTokenTrue: s_.objects.push(JsonPendingValue::True); return true;
            case kTokenFalse: s_.objects.push(JsonPendingValue::False); return true;
            case kTokenNull: s_.objects.push(JsonPendingValue::Null); return true;
            case kTokenArrayBegin: {
                std::shared_ptr<const platform::Array> array;
                if (!parseArray(array)) return false;
                s_.objects.push(std::move(array));
                return true;
            }
            case kTokenObjectBegin: {
                std::shared_ptr<const platform::Dictionary> dictionary;
                if (!parseDictionary(dictionary)) return false;
                s_.objects.push(std::move(dictionary));
                return true;
            }
            default: break;
        }
        errorf("Internal error: Unknown token type. %s line #%d", __FILE__, __LINE__);
        return false;
    }
    // The current string token's bytes, kept until its container is built.
    std::string_view stableStringView() {
        const auto& t = s_.token;
        std::string_view bytes(reinterpret_cast<const char*>(t.bytes), t.size);
        if (t.bytes != t.raw + 1) bytes = s_.escapedStrings.emplace_back(bytes);  // decoded into the token buffer
        return bytes;
    }
    bool parseArray(std::shared_ptr<const platform::Array>& out);
    bool parseDictionary(std::shared_ptr<const platform::Dictionary>& out);
    // An empty array written "[]" or a null, as the value after a key: most
    // documents hold many, and the general tokenizer and array loop would
    // reach the same value. The caller has skipped the white space.
    bool takeEmptyArrayOrNull(int c) {
        const std::uint32_t i = s_.atIndex;
        const std::uint8_t* p = s_.input + i;
        if (c == '[') {
            if (s_.length - i < 2 || p[1] != ']' || s_.depth >= kJsonMaxDepth) return false;
            std::shared_ptr<const platform::Array> empty =
                JsonArrayCreateWith(0, s_.mutableCollections, [](std::size_t) { return Value(); });
            s_.objects.push(std::move(empty));
            s_.atIndex = i + 2;
            return true;
        }
        // As the tokenizer: taken only when at least one more byte follows.
        if (c != 'n' || s_.length - i <= 4 || std::memcmp(p, "null", 4) != 0) return false;
        s_.objects.push(JsonPendingValue::Null);
        s_.atIndex = i + 4;
        return true;
    }
    bool enterContainer() {
        if (++s_.depth > kJsonMaxDepth) {
            error(jsonDepthMessage());
            --s_.depth;
            return false;
        }
        return true;
    }

    // ---- token buffer ----
    bool tokenRoom() {
        if (s_.tokenBufferUsed + 16 <= s_.tokenBuffer.capacity()) return true;
        if (s_.tokenBuffer.resize(s_.tokenBufferUsed + 1024)) return true;
        errorf("Internal error: Unable to resize temporary buffer. %s line #%d", __FILE__, __LINE__);
        return false;
    }
    void tokenPut(std::uint8_t b) { s_.tokenBuffer.bytes()[s_.tokenBufferUsed++] = b; }
    bool tokenAppend(const std::uint8_t* p, std::size_t n) {
        if (s_.tokenBufferUsed + n + 16 > s_.tokenBuffer.capacity() &&
            !s_.tokenBuffer.resize(s_.tokenBufferUsed + n + 1024)) {
            errorf("Internal error: Unable to resize temporary buffer. %s line #%d", __FILE__, __LINE__);
            return false;
        }
        std::memcpy(s_.tokenBuffer.bytes() + s_.tokenBufferUsed, p, n);
        s_.tokenBufferUsed += n;
        return true;
    }
    bool tokenAppendCodePoint(std::uint32_t cp) {
        if (!tokenRoom()) return false;
        std::uint8_t* out = s_.tokenBuffer.bytes() + s_.tokenBufferUsed;
        if (json_append_code_point(cp, &out, s_.tokenBuffer.bytes() + s_.tokenBuffer.capacity()) == targetExhausted) {
            errorf("Internal error: Unable to add UTF8 sequence to internal string buffer. %s line #%d", __FILE__,
                   __LINE__);
            return false;
        }
        s_.tokenBufferUsed = static_cast<std::size_t>(out - s_.tokenBuffer.bytes());
        return true;
    }

    JsonParseState& s_;
};

void Parser::errorExpected(unsigned state, const char* value, const char* comma, const char* end) {
    const char* phrases[3];
    int n = 0;
    if (state & kAcceptValue) phrases[n++] = value;
    if (state & kAcceptComma) phrases[n++] = comma;
    if (state & kAcceptEnd) phrases[n++] = end;
    const int w = static_cast<int>(s_.token.rawLength);
    const char* raw = reinterpret_cast<const char*>(s_.token.raw);
    switch (n) {
        case 1: errorf("Expected %s, not '%*.*s'", phrases[0], w, w, raw); break;
        case 2: errorf("Expected %s or %s, not '%*.*s'", phrases[0], phrases[1], w, w, raw); break;
        case 3: errorf("Expected %s, %s, or %s, not '%*.*s", phrases[0], phrases[1], phrases[2], w, w, raw); break;
        default: break;
    }
}

std::uint32_t Parser::isNewline(std::uint32_t at) const {
    const std::uint8_t* in = s_.input;
    const std::uint8_t c = in[at];
    if (c == '\n') return 1;
    if (c == '\r') return (at + 1 < s_.length && in[at + 1] == '\n') ? 2 : 1;
    if (s_.parseOptions & JsonParseOptionUnicodeLineEnds) {
        if (c == 0xC2 && at + 1 < s_.length && in[at + 1] == 0x85) return 2;
        if (c == 0xE2 && at + 2 < s_.length && in[at + 1] == 0x80 && (in[at + 2] == 0xA8 || in[at + 2] == 0xA9))
            return 3;
    }
    return 0;
}

void Parser::skipWhitespaceSlow() {
#if defined(__SSE2__)
    // A pretty-printed document indents a line by the depth of what starts
    // it, so the run of blanks after a line break is guessed from the last
    // one seen at the same depth after the same kind of token (an opening
    // bracket or separator, or the end of a value). The guess is only ever
    // checked, never trusted; but the position it gives is known before the
    // blanks are read, so what follows need not wait for them.
    const std::uint8_t* in = s_.input;
    const std::uint32_t n = s_.length;
    const std::uint32_t i = s_.atIndex;
    if (i < n && in[i] == '\n' && n - i > 32 && i > 0) {
        const std::uint8_t before = in[i - 1];
        const bool opened = before == ',' || before == '{' || before == '[' || before == ':';
        std::uint8_t& guess = s_.indentGuess[(s_.depth * 2 + opened) % JsonParseState::kIndentGuesses];
        const __m128i blank = _mm_set1_epi8(' ');
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 1));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 17));
        const std::uint32_t blanks = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, blank))) |
                                     static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(y, blank))) << 16;
        const unsigned g = guess;
        if ((blanks & ((2u << g) - 1)) == (1u << g) - 1) {
            const std::uint8_t c = in[i + 1 + g];
            if (c > ' ' && c != '/' && c < 0x80) {  // a token starts here
                s_.atIndex = i + 1 + g;
                ++s_.lineNumber;
                return;
            }
        } else {
            guess = static_cast<std::uint8_t>(std::min(std::countr_one(blanks), 31));
        }
    }
#endif
    skipWhitespaceAny();
}

void Parser::skipWhitespaceAny() {
    const std::uint8_t* in = s_.input;
    const std::uint32_t n = s_.length;
    const bool comments = s_.parseOptions & JsonParseOptionAllowComments;
    std::uint32_t i = s_.atIndex;
    std::uint32_t line = s_.lineNumber;
    while (i < n) {
        std::uint8_t c = in[i];
        if (c == '\n') {
            // A line break, usually followed by indentation: straight on to it.
            ++line;
            if (++i == n) break;
            c = in[i];
            if (c != ' ' && c != '\t') continue;
        }
        if (c == ' ' || c == '\t') {
            // Indentation comes in long runs of blanks: sixteen (SSE2) or
            // eight at a time.
            ++i;
#if defined(__SSE2__)
            while (n - i >= 16) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
                const unsigned blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(' '))));
                const unsigned other = ~blanks & 0xFFFF;
                if (other != 0) {
                    i += static_cast<std::uint32_t>(__builtin_ctz(other));
                    break;
                }
                i += 16;
            }
#else
            while (n - i >= 8) {
                std::uint64_t x;
                std::memcpy(&x, in + i, 8);
                const std::uint64_t other = x ^ 0x2020202020202020ull;
                if (other != 0) {  // the first byte that is not a blank ends the run
                    i += static_cast<std::uint32_t>(__builtin_ctzll(other)) / 8;
                    break;
                }
                i += 8;
            }
#endif
            while (i < n && (in[i] == ' ' || in[i] == '\t')) ++i;
            if (i < n) {
                const std::uint8_t next = in[i];
                if (next > ' ' && next != '/' && next < 0x80) break;  // a token starts here
            }
            continue;
        }
        if (c > ' ' && c != '/' && c < 0x80) break;  // a token starts here
        if (const std::uint32_t len = isNewline(i)) {
            i += len;
            ++line;
            continue;
        }
        if (comments && c == '/' && i + 1 < n) {
            if (in[i + 1] == '/') {
                i += 2;
                while (i < n) {
                    if (const std::uint32_t len = isNewline(i)) {
                        i += len;
                        ++line;
                        break;
                    }
                    ++i;
                }
                continue;
            }
            if (in[i + 1] == '*') {
                // The search for the closing pair starts at the opening
                // asterisk, so "/*/" is a whole comment.
                std::uint32_t j = i + 1;
                bool closed = false;
                while (j < n) {
                    if (in[j] == '*' && j + 1 < n && in[j + 1] == '/') {
                        j += 2;
                        closed = true;
                        break;
                    }
                    if (const std::uint32_t len = isNewline(j)) {
                        j += len;
                        ++line;
                    } else {
                        ++j;
                    }
                }
                i = closed ? j : n;
                continue;
            }
        }
        break;
    }
    s_.atIndex = i;
    s_.lineNumber = line;
}

bool Parser::nextToken() {
    skipWhitespace();
    if (!remaining()) {
        error(kUnexpectedToken);
        return false;
    }
    const std::uint8_t* p = s_.input + s_.atIndex;
    auto& t = s_.token;
    t.raw = p;
    t.rawLength = 1;
    switch (*p) {
        case '"':
            t.kind = kTokenString;
            if (parseString()) return true;
            break;
        case ':': t.kind = kTokenSeparator; ++s_.atIndex; return true;
        case ',': t.kind = kTokenComma; ++s_.atIndex; return true;
        case '{': t.kind = kTokenObjectBegin; ++s_.atIndex; return true;
        case '}': t.kind = kTokenObjectEnd; ++s_.atIndex; return true;
        case '[': t.kind = kTokenArrayBegin; ++s_.atIndex; return true;
        case ']': t.kind = kTokenArrayEnd; ++s_.atIndex; return true;
        case '-': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
            t.kind = kTokenNumber;
            if (parseNumber()) return true;
            break;
        case 't': case 'f': case 'n': {
            const char* word = *p == 't' ? "true" : *p == 'f' ? "false" : "null";
            const std::uint32_t n = *p == 'f' ? 5 : 4;
            // Taken only when at least one more byte follows the literal.
            if (s_.length - s_.atIndex > n && std::memcmp(p, word, n) == 0) {
                t.kind = *p == 't' ? kTokenTrue : *p == 'f' ? kTokenFalse : kTokenNull;
                t.rawLength = n;
                s_.atIndex += n;
                return true;
            }
            break;
        }
        default: break;
    }
    t.kind = kTokenNone;
    error(kUnexpectedToken);
    return false;
}

bool Parser::parseString() {
    const std::uint8_t* start = s_.input + s_.atIndex;  // the opening quote
    const std::uint8_t* end = s_.input + s_.length;
    const std::uint8_t* p = start + 1;
    bool ascii = true;
    for (;;) {
        p = skipPlain(p, end);
        if (p >= end) {
            error("Invalid string.");
            return false;
        }
        const std::uint8_t c = *p;
        if (c == '"') break;
        if (c == '\\') return parseStringSlow(start, p);
        if (c < 0x20) {
            errorf("Invalid character < 0x20 found in string: 0x%2.2x.", c);
            error("Invalid string.");
            return false;
        }
        ascii = false;
        if (std::size_t n = legalShortUtf8(p, end)) {
            // Text in other scripts runs in long stretches of such sequences.
            do p += n;
            while (p < end && *p >= 0x80 && (n = legalShortUtf8(p, end)) != 0);
            continue;
        }
        const std::uint8_t* next = p;
        std::uint32_t cp;
        if (ConvertSingleCodePointInUTF8(p, end, &next, &cp) != conversionOK) return parseStringSlow(start, p);
        p = next;
    }
    auto& t = s_.token;
    t.raw = start;
    t.rawLength = static_cast<std::uint32_t>(p + 1 - start);
    t.bytes = start + 1;
    t.size = static_cast<std::size_t>(p - start - 1);
    t.valueKind = kValueString;
    t.plain = ascii;
    s_.atIndex = static_cast<std::uint32_t>(p + 1 - s_.input);
    return true;
}

// From the first byte the fast path could not take: decode into the token
// buffer. Errors are recorded while atIndex still points at the opening quote.
bool Parser::parseStringSlow(const std::uint8_t* start, const std::uint8_t* p) {
    const std::uint8_t* end = s_.input + s_.length;
    const bool replace = s_.parseOptions & JsonParseOptionReplaceBadUnicode;
    s_.tokenBufferUsed = 0;
    auto fail = [&]() {
        error("Invalid string.");
        return false;
    };
    if (!tokenAppend(start + 1, static_cast<std::size_t>(p - start - 1))) return fail();
    // Reads four hex digits at q; false when one is not a digit (with its
    // error) or the input ends first (the string is then unterminated).
    auto hex4 = [&](const std::uint8_t* q, std::uint32_t& v) {
        v = 0;
        for (int i = 0; i < 4; ++i, ++q) {
            if (q >= end) return false;
            const int h = platform::hexDigitValue(*q);
            if (h < 0) {
                errorf("Unexpected character found in \\u Unicode escape sequence.  Found '%c', expected [0-9a-fA-F].",
                       *q);
                return false;
            }
            v = (v << 4) | static_cast<std::uint32_t>(h);
        }
        return true;
    };
    // An illegal code point: the strict error, or U+FFFD with the option.
    auto illegal = [&](const char* message) {
        if (!replace) {
            error(message);
            return false;
        }
        return tokenAppendCodePoint(kReplacementCharacter);
    };
    for (;;) {
        // Plain bytes in one copy.
        const std::uint8_t* run = p;
        p = skipPlain(p, end);
        while (p < end && *p >= 0x80) {
            const std::size_t n = legalShortUtf8(p, end);
            if (!n) break;
            p = skipPlain(p + n, end);
        }
        if (p > run && !tokenAppend(run, static_cast<std::size_t>(p - run))) return fail();
        if (p >= end) return fail();
        if (!tokenRoom()) return fail();
        const std::uint8_t c = *p;
        if (c == '"') break;
        if (c < 0x20) {
            errorf("Invalid character < 0x20 found in string: 0x%2.2x.", c);
            return fail();
        }
        if (c >= 0x80) {
            const std::uint8_t* next = p;
            std::uint32_t cp;
            const ConversionResult r = ConvertSingleCodePointInUTF8(p, end, &next, &cp);
            if (r == conversionOK) {
                if (!tokenAppend(p, static_cast<std::size_t>(next - p))) return fail();
            } else if (r == sourceExhausted) {
                error("End of buffer reached while parsing UTF8 in \"\" string.");
                return fail();
            } else if (!illegal("Illegal UTF8 sequence found in \"\" string.")) {
                return fail();
            }
            p = next;
            continue;
        }
        // A backslash: an escape.
        if (end - p < 2) return fail();
        const std::uint8_t e = p[1];
        std::uint8_t mapped = 0;
        switch (e) {
            case '"': mapped = '"'; break;
            case '\\': mapped = '\\'; break;
            case '/': mapped = '/'; break;
            case 'b': mapped = '\b'; break;
            case 'f': mapped = '\f'; break;
            case 'n': mapped = '\n'; break;
            case 'r': mapped = '\r'; break;
            case 't': mapped = '\t'; break;
            case 'u': break;
            default:
                error("Invalid escape sequence found in \"\" string.");
                return fail();
        }
        if (mapped) {
            tokenPut(mapped);
            p += 2;
            continue;
        }
        // \uXXXX
        std::uint32_t first;
        if (!hex4(p + 2, first)) return fail();
        p += 6;
        if (first >= 0xD800 && first <= 0xDBFF) {
            // A high surrogate needs a second escape at once.
            if (p < end && *p == '\\' && p + 1 < end && p[1] == 'u') {
                std::uint32_t second;
                if (!hex4(p + 2, second)) return fail();
                p += 6;
                if (second >= 0xDC00 && second <= 0xDFFF) {
                    const std::uint32_t cp = 0x10000 + (first - 0xD800) * 0x400 + (second - 0xDC00);
                    if (jsonIsIllegalCodePoint(cp)) {
                        if (!illegal("Illegal \\u Unicode escape sequence.")) return fail();
                    } else if (!tokenAppendCodePoint(cp)) {
                        return fail();
                    }
                } else if (!illegal("Illegal \\u Unicode escape sequence.")) {
                    return fail();
                }
            } else if (p >= end || (*p == '\\' && p + 1 >= end)) {
                return fail();  // the input ends where the second escape should be
            } else if (!illegal("Required a second \\u Unicode escape sequence following a surrogate \\u Unicode "
                                "escape sequence.")) {
                return fail();
            }
            // With the option the bytes after the first escape are read again.
            continue;
        }
        if ((first >= 0xDC00 && first <= 0xDFFF) || jsonIsIllegalCodePoint(first)) {
            if (!illegal("Illegal \\u Unicode escape sequence.")) return fail();
            continue;
        }
        if (!tokenAppendCodePoint(first)) return fail();
    }
    auto& t = s_.token;
    t.raw = start;
    t.rawLength = static_cast<std::uint32_t>(p + 1 - start);
    t.bytes = s_.tokenBuffer.bytes();
    t.size = s_.tokenBufferUsed;
    t.valueKind = kValueString;
    t.plain = false;
    s_.atIndex = static_cast<std::uint32_t>(p + 1 - s_.input);
    return true;
}

bool Parser::parseNumber() {
    const std::uint8_t* start = s_.input + s_.atIndex;
    const std::uint8_t* end = s_.input + s_.length;
    const std::uint8_t* p = start;
    bool negative = false;
    bool real = false;
    bool finished = false;
    std::int64_t exponent = 0;
    // The significand's digits as they are scanned: their value while there
    // are at most 19 of them (no overflow), and their count.
    std::uint64_t w = 0;
    std::size_t digits = 0;
    std::size_t fracDigits = 0;
    auto isDigit = [](std::uint8_t c) { return static_cast<unsigned>(c - '0') < 10; };
    auto scanDigits = [&](const std::uint8_t* q) {
        while (end - q >= 8) {
            std::uint64_t x;
            std::memcpy(&x, q, 8);
            const std::uint64_t other = nonDigitBytes(x);
            const unsigned k = other ? static_cast<unsigned>(__builtin_ctzll(other)) / 8 : 8;
            if (k == 0) return q;
            digits += k;
            if (digits <= 19) {
                if (k < 8) {
                    // The k digits to the top of the word, '0' digits below them.
                    x = (x << (8 * (8 - k))) | (0x3030303030303030ull >> (8 * k));
                }
                w = w * kPowersOfTen[k] + parseEightDigits(x);
            }
            q += k;
            if (k < 8) return q;
        }
        for (; q < end && isDigit(*q); ++q)
            if (++digits <= 19) w = w * 10 + static_cast<std::uint64_t>(*q - '0');
        return q;
    };
    // The scan: sign, a zero or a run of digits, a fraction, an exponent; it
    // is finished only by a byte that is not part of the number.
    do {
        if (*p == '-') {
            negative = true;
            ++p;
        }
        if (p >= end) break;
        if (*p == '0') {
            ++p;
            digits = 1;
        } else if (isDigit(*p)) {
            p = scanDigits(p);
        } else {
            break;  // error
        }
        if (p >= end) break;
        if (*p == '.') {
            real = true;
            ++p;
            if (p >= end || !isDigit(*p)) break;
            const std::size_t before = digits;
            p = scanDigits(p);
            fracDigits = digits - before;
            if (p >= end) break;
        }
        if (*p == 'e' || *p == 'E') {
            real = true;
            ++p;
            bool negativeExponent = false;
            if (p < end && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
            if (p >= end || !isDigit(*p)) break;
            for (; p < end && isDigit(*p); ++p)
                if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
            if (negativeExponent) exponent = -exponent;
            if (p >= end) break;
        }
        finished = true;
    } while (false);

    auto& t = s_.token;
    t.raw = start;
    t.rawLength = static_cast<std::uint32_t>(p - start);
    s_.atIndex = static_cast<std::uint32_t>(p - s_.input);
    if (!finished) {
        error("Invalid number.");
        return false;
    }
    const std::size_t n = static_cast<std::size_t>(p - start);
    const char* text = reinterpret_cast<const char*>(start);
    if (n == 2 && negative && start[1] == '0') real = true;  // "-0" is the double -0.0

    if (real) {
        t.valueKind = kValueDouble;
        // Correctly rounded (strtod's double) and locale-free. A result too
        // small or too large for a double is an error; subnormal results are
        // kept (they are exact doubles, and the serializer writes them).
        double d = 0;
        if (digits <= 19) {
            // The significand and the power of ten go straight to the
            // conversion, without a second scan of the digits.
            d = decimalToDouble(negative, w, exponent - static_cast<std::int64_t>(fracDigits), text, n);
        } else {
            const auto r = fast_float::from_chars(text, text + n, d);
            if (r.ec != std::errc() || r.ptr != text + n) {
                error("The conversion function did not consume all of the number tokens characters.");
                return false;
            }
        }
        if (std::isinf(d) || (d == 0 && hasNonZeroDigit(start, p))) {
            const std::string scratch(text, n);
            errorf("The value '%s' could not be represented as a 'double' due to %s.", scratch.c_str(),
                   d == 0 ? "underflow" : "overflow");
            return false;
        }
        t.number.d = d;
        return true;
    }
    // Integers: up to 19 digits cannot overflow; beyond, the digits again with a check.
    std::uint64_t magnitude = w;
    bool overflow = false;
    if (digits > 19) {
        magnitude = 0;
        for (const std::uint8_t* q = start + (negative ? 1 : 0); q < p; ++q) {
            const std::uint64_t d = static_cast<std::uint64_t>(*q - '0');
            if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
                overflow = true;
                break;
            }
            magnitude = magnitude * 10 + d;
        }
    }
    if (negative) {
        constexpr std::uint64_t limit = std::uint64_t{1} << 63;
        if (overflow || magnitude > limit) {
            errorf("The value '%.*s' exceeded the minimum value that could be represented: %" PRId64 ".",
                   static_cast<int>(n), text, std::numeric_limits<std::int64_t>::min());
            return false;
        }
        t.number.i = magnitude == limit ? std::numeric_limits<std::int64_t>::min()
                                        : -static_cast<std::int64_t>(magnitude);
        t.valueKind = kValueSigned;
        return true;
    }
    if (overflow) {
        errorf("The value '%.*s' exceeded the maximum value that could be represented: %" PRIu64 ".",
               static_cast<int>(n), text, std::numeric_limits<std::uint64_t>::max());
        return false;
    }
    t.number.u = magnitude;
    t.valueKind = kValueUnsigned;
    return true;
}

bool Parser::parseArray(std::shared_ptr<const platform::Array>& out) {
    if (!enterContainer()) return false;
    const std::size_t start = s_.objects.size();
    const std::size_t escapedStart = s_.escapedStrings.size();
    unsigned state = kAcceptValue | kAcceptEnd;
    bool made = false;
    while (remaining()) {
        // Fast paths for the common bytes: the same outcome as the general
        // tokenizer below, without its dispatch.
        const int c = peek();
        if (c == ',' && (state & kAcceptComma)) {
            ++s_.atIndex;
            state = kAcceptValue;
            continue;
        }
        if ((c == '-' || static_cast<unsigned>(c - '0') < 10) && (state & kAcceptValue)) {
            if (!pushNumber()) break;
            state = kAcceptComma | kAcceptEnd;
            continue;
        }
        int kind;
        if (c == ']') {
            ++s_.atIndex;
            kind = kTokenArrayEnd;
        } else {
            if (!nextToken()) break;
            kind = s_.token.kind;
        }
        if (isValueToken(kind)) {
            if (!(state & kAcceptValue)) {
                error("Unexpected value.");
                break;
            }
            if (!pushValueForToken()) {
                error("Internal error: Object == NULL");
                break;
            }
            state = kAcceptComma | kAcceptEnd;
        } else if (kind == kTokenArrayEnd) {
            if (!(state & kAcceptEnd)) {
                error("Unexpected ']'.");
            } else {
                JsonPendingValue* items = s_.objects.data() + start;
                out = JsonArrayCreateWith(s_.objects.size() - start, s_.mutableCollections,
                                          [items](std::size_t i) { return items[i].take(); });
                made = true;
            }
            break;
        } else if (kind == kTokenComma) {
            if (!(state & kAcceptComma)) {
                error("Unexpected ','.");
                break;
            }
            state = kAcceptValue;
        } else {
            errorExpected(state, "a value", "a comma", "a ']'");
            break;
        }
    }
    if (made)
        s_.objects.dropTaken(start);
    else
        s_.objects.truncate(start);
    s_.escapedStrings.resize(escapedStart);
    --s_.depth;
    return made;
}

bool Parser::parseDictionary(std::shared_ptr<const platform::Dictionary>& out) {
    if (!enterContainer()) return false;
    const std::size_t start = s_.objects.size();
    const std::size_t keyStart = s_.keys.size();
    const std::size_t escapedStart = s_.escapedStrings.size();
    unsigned state = kAcceptValue | kAcceptEnd;
    bool made = false;
    bool plainKeys = true;
    while (remaining()) {
        // Fast path: a comma after a value, as the general tokenizer would take it.
        if (peek() == ',' && (state & kAcceptComma)) {
            ++s_.atIndex;
            state = kAcceptValue;
            continue;
        }
        if (!nextToken()) break;
        int kind = s_.token.kind;
        if (kind == kTokenComma) {
            if (!(state & kAcceptComma)) {
                error("Unexpected ','.");
                break;
            }
            state = kAcceptValue;
            continue;
        }
        if (kind == kTokenObjectEnd) {
            if (!(state & kAcceptEnd)) {
                error("Unexpected '}'.");
            } else {
                JsonPendingValue* items = s_.objects.data() + start;
                out = JsonDictionaryCreateWith(s_.keys.data() + keyStart, s_.keyHashes.data() + keyStart,
                                               s_.objects.size() - start, s_.mutableCollections,
                                               [items](std::size_t i) { return items[i].take(); }, plainKeys);
                made = true;
            }
            break;
        }
        if (kind != kTokenString) {
            errorExpected(state, "a \"STRING\"", "a comma", "a '}'");
            break;
        }
        if (!(state & kAcceptValue)) {
            error("Unexpected string.");
            break;
        }
        // A key is kept as a view until its dictionary is built (the
        // dictionary makes the string), and hashed once, here.
        const std::string_view key = stableStringView();
        plainKeys &= s_.token.plain;
        s_.keys.push_back(key);
        s_.keyHashes.push_back(jsonStringHash(key));

        if (peek() == ':') {
            ++s_.atIndex;
        } else if (!nextToken() || s_.token.kind != kTokenSeparator) {
            error("Expected ':'.");
            break;
        }
        const int c = peek();
        if (c == '-' || static_cast<unsigned>(c - '0') < 10) {
            if (!pushNumber()) break;
            state = kAcceptComma | kAcceptEnd;
            continue;
        }
        if (takeEmptyArrayOrNull(c)) {
            state = kAcceptComma | kAcceptEnd;
            continue;
        }
        if (!nextToken()) break;
        kind = s_.token.kind;
        if (!isValueToken(kind)) {
            errorExpected(state, "a value", "a comma", "a '}'");
            break;
        }
        if (!pushValueForToken()) {
            error("Internal error: Object == NULL.");
            break;
        }
        state = kAcceptComma | kAcceptEnd;
    }
    // A pair whose value never came leaves a key without an object.
    if (made)
        s_.objects.dropTaken(start);
    else
        s_.objects.truncate(start);
    s_.keys.resize(keyStart);
    s_.keyHashes.resize(keyStart);
    s_.escapedStrings.resize(escapedStart);
    --s_.depth;
    return made;
}

Value Parser::parseIt() {
    Value result;
    bool made = false;
    if (remaining() && nextToken()) {
        const int kind = s_.token.kind;
        if (kind == kTokenArrayBegin) {
            std::shared_ptr<const platform::Array> array;
            made = parseArray(array);
            result = Value(std::move(array));
        } else if (kind == kTokenObjectBegin) {
            std::shared_ptr<const platform::Dictionary> dictionary;
            made = parseDictionary(dictionary);
            result = Value(std::move(dictionary));
        } else {
            error("Expected either '[' or '{'.");
        }
    }
    if (!made) {
        if (s_.atIndex == s_.length) error("Reached the end of the buffer.");
        error("Unable to parse JSON.");
        return Value();
    }
    if (remaining()) {
        skipWhitespace();
        if (remaining() && !(s_.parseOptions & JsonParseOptionAllowTrailingText)) {
            error("A valid JSON object was parsed but there were additional non-white-space characters remaining.");
            return Value();
        }
    }
    return result;
}

}  // namespace

Value JsonParseUTF8String(JsonParseState& state, bool mutableCollections, const std::uint8_t* bytes,
                          std::size_t length, std::optional<platform::Error>* error) {
    state.error.reset();
    state.atIndex = 0;
    state.lineNumber = 1;
    state.depth = 0;
    state.mutableCollections = mutableCollections;
    Value result;
    if (length > std::numeric_limits<std::uint32_t>::max()) {
        // Indexes and line numbers are 32-bit; larger input is refused, not wrapped.
        state.error = platform::Error(
            kJsonErrorDomain, -1,
            Value::dictionary({{platform::kLocalizedDescriptionKey,
                                Value("The JSON text is too large: at most 4294967295 bytes can be parsed.")},
                               {JsonAtIndexKey, Value(std::int64_t{0})},
                               {JsonLineNumberKey, Value(std::int64_t{1})}}));
    } else {
        state.input = bytes;
        state.length = static_cast<std::uint32_t>(length);
        std::uint8_t tokenArea[2048];
        state.tokenBuffer.setToStackBuffer(tokenArea, sizeof tokenArea);
        state.tokenBufferUsed = 0;
        {
            // The collections of this parse share a few large blocks.
            detail::JsonCollectionArena arena(length * 2);
            detail::JsonCollectionArena* const outer = detail::tlArena;
            detail::tlArena = &arena;
            struct Restore {
                detail::JsonCollectionArena* outer;
                ~Restore() { detail::tlArena = outer; }
            } restore{outer};
            result = Parser(state).parseIt();
        }
        state.tokenBuffer.release();
    }
    if (error && state.error) *error = std::move(state.error);
    state.objects.truncate(0);
    state.keys.clear();
    state.keyHashes.clear();
    state.escapedStrings.clear();
    state.input = nullptr;
    state.length = 0;
    state.atIndex = 0;
    state.lineNumber = 1;
    state.error.reset();
    state.mutableCollections = false;
    return result;
}

}  // namespace zr
