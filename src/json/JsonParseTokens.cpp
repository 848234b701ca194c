// Tokens and the white space between them: line counting (with the optional
// Unicode line ends), comments when allowed, and the guess that lets a
// pretty-printed document's indentation be stepped over without reading it.
#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/JsonParseStrings.h"

namespace zr::detail {

std::uint32_t JsonParser::isNewline(std::uint32_t at) const {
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

void JsonParser::skipWhitespaceSlow() {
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

void JsonParser::skipWhitespaceAny() {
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

bool JsonParser::nextToken() {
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
        case ':':
            t.kind = kTokenSeparator;
            ++s_.atIndex;
            return true;
        case ',':
            t.kind = kTokenComma;
            ++s_.atIndex;
            return true;
        case '{':
            t.kind = kTokenObjectBegin;
            ++s_.atIndex;
            return true;
        case '}':
            t.kind = kTokenObjectEnd;
            ++s_.atIndex;
            return true;
        case '[':
            t.kind = kTokenArrayBegin;
            ++s_.atIndex;
            return true;
        case ']':
            t.kind = kTokenArrayEnd;
            ++s_.atIndex;
            return true;
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            t.kind = kTokenNumber;
            if (parseNumber()) return true;
            break;
        case 't':
        case 'f':
        case 'n': {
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

}  // namespace zr::detail
