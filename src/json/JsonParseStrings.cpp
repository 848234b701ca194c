// Strings with escapes or bytes the fast path leaves alone: decoded into the
// token buffer, with the escape, surrogate and UTF-8 errors (or U+FFFD in
// their place when the options ask for it).
#include "json/JsonParseStrings.h"

#include "platform/Hex.h"

namespace zr::detail {

// Writes `cp` as UTF-8 at *out (before `end`); illegal code points become U+FFFD.
ConversionResult jsonAppendCodePoint(std::uint32_t cp, std::uint8_t** out, std::uint8_t* end) {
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

// From the first byte the fast path could not take: decode into the token
// buffer. Errors are recorded while atIndex still points at the opening quote.
bool JsonParser::parseStringSlow(const std::uint8_t* start, const std::uint8_t* p) {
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
        for (;;) {
            p = skipPlain(p, end);
            std::size_t n;
            if (p >= end || *p < 0x80 || (n = legalShortUtf8(p, end)) == 0) break;
            // Text in other scripts runs in long stretches of such sequences.
            do {
                p += n;
                if (n == 3) p = skipPlainThreeByteRuns(p, end);
            } while (p < end && *p >= 0x80 && (n = legalShortUtf8(p, end)) != 0);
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
            default: error("Invalid escape sequence found in \"\" string."); return fail();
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

}  // namespace zr::detail
