// The string token's fast path, inline in the tokenizer: a run of plain bytes
// and well-formed UTF-8 up to the closing quote, left where it stands in the
// input. Anything else (an escape, bad UTF-8) goes to parseStringSlow.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/JsonParserCore.h"

// The word-at-a-time scanning below reads bytes in memory order from the low
// end of a 64-bit load.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the JSON scanner assumes a little-endian machine");

namespace zr::detail {

// Bytes a string's fast path walks over: printable ASCII except quote and backslash.
inline constexpr auto kPlainStringByte = [] {
    struct Table {
        bool c[256];
    } t{};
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

// Skips whole runs of five 3-byte sequences from p (15 bytes at a time) whose first bytes are
// E1 to EC or EE: every such sequence with two continuation bytes is a legal character (none
// is overlong, a surrogate or a non-character), and text in Chinese, Japanese or Korean is
// long runs of them. Where a run ends or a sequence differs, the bytewise check goes on.
inline const std::uint8_t* skipPlainThreeByteRuns(const std::uint8_t* p, const std::uint8_t* end) {
#if defined(__SSE2__)
    while (end - p >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Signed bytes: E1..EC are -31..-20, EE is -18, continuation bytes 80..BF are -128..-65.
        const __m128i lead = _mm_or_si128(
            _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(-32)), _mm_cmplt_epi8(x, _mm_set1_epi8(-19))),
            _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xEE))));
        const __m128i continuation = _mm_cmplt_epi8(x, _mm_set1_epi8(-64));
        const unsigned leads = static_cast<unsigned>(_mm_movemask_epi8(lead)) & 0x7FFF;
        const unsigned continuations = static_cast<unsigned>(_mm_movemask_epi8(continuation)) & 0x7FFF;
        if (leads != 0x1249 || continuations != 0x6DB6) break;
        p += 15;
    }
#endif
    return p;
}

inline bool JsonParser::parseString() {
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
            do {
                p += n;
                if (n == 3) p = skipPlainThreeByteRuns(p, end);
            } while (p < end && *p >= 0x80 && (n = legalShortUtf8(p, end)) != 0);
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

inline bool JsonParser::takeString() {
    auto& t = s_.token;
    t.raw = s_.input + s_.atIndex;
    t.rawLength = 1;
    t.kind = kTokenString;
    if (parseString()) return true;
    t.kind = kTokenNone;
    error(kUnexpectedToken);
    return false;
}

}  // namespace zr::detail
