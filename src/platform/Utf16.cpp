/*
 * Converts text between UTF-8 and UTF-16 and measures or cuts it in UTF-16 units, code points or
 * composed characters. UTF-8 input is read through decodeUtf8, which steps an index past one code
 * point or one bad byte, so lengths, counts and conversions agree on where a character begins.
 * UTF-16 input is joined into code points by codePointAt. Range edits convert to UTF-16, cut there
 * and convert back, while cursor moves rest on clusterEnd, applied from the start of the string.
 * No state is kept between calls.
 */
#include "platform/Utf16.h"

#include <vector>

namespace zr::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `i`, advancing `i`. Overlong forms, surrogates
// and values above U+10FFFF are invalid and consume one byte.
char32_t decodeUtf8(std::string_view s, std::size_t& i) {
    // Needs i < s.size(); the callers check this before each call.
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra;
    char32_t cp;
    // Smallest code point that needs a sequence of this length. A smaller result is an overlong
    // form, such as C0 80, which would decode to 0.
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // The last continuation byte must lie inside the string. Otherwise only the lead byte is
    // consumed, so E2 82 at the end gives two replacements, one for each byte.
    if (i + static_cast<std::size_t>(extra) >= s.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k <= extra; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            // Skips the lead byte alone, because the byte that broke the sequence may start a
            // character itself: C3 41 gives U+FFFD and then "A".
            ++i;
            return kReplacement;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += extra + 1;
    return cp;
}

void appendCodePointUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Code point at `i` and its width in units (a lone surrogate is one unit).
char32_t codePointAt(std::u16string_view s, std::size_t i, std::size_t& width) {
    if (isHigh(s[i]) && i + 1 < s.size() && isLow(s[i + 1])) {
        width = 2;
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        return 0x10000 + ((static_cast<char32_t>(s[i]) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
    }
    width = 1;
    // A lone surrogate is returned unchanged, so a result from D800 to DFFF tells the caller that
    // the unit had no partner.
    return s[i];
}

// Code points that attach to the character before them.
bool isExtender(char32_t cp) {
    return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x0483 && cp <= 0x0489) || (cp >= 0x0591 && cp <= 0x05BD) ||
           (cp >= 0x0610 && cp <= 0x061A) || (cp >= 0x064B && cp <= 0x065F) || (cp >= 0x0900 && cp <= 0x0903) ||
           (cp >= 0x093A && cp <= 0x094F) || (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) ||
           (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xFE20 && cp <= 0xFE2F) ||
           (cp >= 0x1F3FB && cp <= 0x1F3FF) || (cp >= 0xE0020 && cp <= 0xE007F) ||
           (cp >= 0xE0100 && cp <= 0xE01EF) || cp == 0x200D || cp == 0x3099 || cp == 0x309A;
}
bool isRegionalIndicator(char32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }

// End of the composed character sequence that starts at `start`.
std::size_t clusterEnd(std::u16string_view s, std::size_t start) {
    std::size_t w;
    char32_t first = codePointAt(s, start, w);
    std::size_t i = start + w;
    // CR LF is one sequence, and a CR takes no combining marks.
    if (first == '\r') {
        return (i < s.size() && s[i] == '\n') ? i + 1 : i;
    }
    bool afterJoiner = false;
    int regional = isRegionalIndicator(first) ? 1 : 0;
    while (i < s.size()) {
        char32_t cp = codePointAt(s, i, w);
        if (isExtender(cp)) {
            // Only a joiner directly before a character binds it; another extender in between
            // clears the flag again.
            afterJoiner = cp == 0x200D;
        } else if (afterJoiner && cp > 0x7F) {
            afterJoiner = false;
        } else if (regional == 1 && isRegionalIndicator(cp)) {
            // Two regional indicators make one flag and a third starts the next, so four in a row
            // (eight units) split into 0-4 and 4-8.
            regional = 2;
        } else {
            break;
        }
        i += w;
    }
    return i;
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for the whole result: one to three bytes give one unit, four bytes give two, and a
    // bad byte gives one.
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp = decodeUtf8(utf8, i);
        if (cp >= 0x10000) {
            // The reverse of codePointAt: 0x1F600 leaves 0xF600, whose upper ten bits give D83D
            // and lower ten DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size();) {
        std::size_t w;
        char32_t cp = codePointAt(utf16, i, w);
        // A joined pair is at least 0x10000, so only lone surrogates fall in this range. Encoding
        // them as they are would give invalid UTF-8.
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = kReplacement;
        appendCodePointUtf8(out, cp);
        i += w;
    }
    return out;
}

std::size_t utf16Length(std::string_view utf8) {
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < utf8.size()) n += decodeUtf8(utf8, i) >= 0x10000 ? 2 : 1;
    return n;
}

std::size_t codePointCount(std::string_view utf8) {
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        // Called only for its effect on i.
        decodeUtf8(utf8, i);
        ++n;
    }
    return n;
}

std::optional<std::string> substringWithRange(std::string_view utf8, Range range) {
    auto u = utf8ToUtf16(utf8);
    // Comparing the length with what remains after the location avoids location + length, which
    // could wrap. An empty range at the very end is accepted. A range that cuts a pair yields
    // U+FFFD for the half it takes.
    if (range.location > u.size() || range.length > u.size() - range.location) return std::nullopt;
    return utf16ToUtf8(std::u16string_view(u).substr(range.location, range.length));
}

std::optional<std::string> replaceCharactersInRangeWithString(std::string_view utf8, Range range, std::string_view replacement) {
    auto u = utf8ToUtf16(utf8);
    if (range.location > u.size() || range.length > u.size() - range.location) return std::nullopt;
    // The whole string makes the round trip, so invalid bytes outside the range also come back as
    // U+FFFD.
    u.replace(range.location, range.length, utf8ToUtf16(replacement));
    return utf16ToUtf8(u);
}

Range rangeOfComposedCharacterSequenceAtIndex(std::u16string_view utf16, std::size_t index) {
    if (index >= utf16.size()) return {utf16.size(), 0};
    std::size_t start = 0;
    // Walks from the start because a boundary can depend on everything before it, as in a run of
    // regional indicators. The cost therefore grows with the index.
    while (start < utf16.size()) {
        std::size_t end = clusterEnd(utf16, start);
        if (index < end) return {start, end - start};
        start = end;
    }
    return {utf16.size(), 0};
}

std::size_t previousComposedCharacterBoundary(std::u16string_view utf16, std::size_t index) {
    if (index == 0) return 0;
    if (index > utf16.size()) index = utf16.size();
    // For "e" plus U+0301 and index 2, unit 1 lies in the range {0, 2}, so the result is 0.
    return rangeOfComposedCharacterSequenceAtIndex(utf16, index - 1).location;
}

std::size_t nextComposedCharacterBoundary(std::u16string_view utf16, std::size_t index) {
    if (index >= utf16.size()) return utf16.size();
    return rangeOfComposedCharacterSequenceAtIndex(utf16, index).end();
}

std::vector<std::string> utf8SuffixesOfUtf16(std::u16string_view utf16, std::size_t maxUnits) {
    // One UTF-8 copy, cut at the byte offset of each code point: those are
    // exactly the suffixes that do not start inside a pair.
    std::string utf8 = utf16ToUtf8(utf16);
    std::vector<std::string> out;
    // Byte offset in utf8 of the code point at i. It must advance by exactly what utf16ToUtf8
    // wrote, or the suffixes would start inside a character.
    std::size_t byte = 0;
    for (std::size_t i = 0; i < utf16.size();) {
        char16_t c = utf16[i];
        bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
                    utf16[i + 1] <= 0xDFFF;
        // With "a" and a surrogate pair (three units) and maxUnits 2, the suffix at 0 is too long
        // and the one at 1 is taken.
        if (utf16.size() - i <= maxUnits && byte <= utf8.size()) out.push_back(utf8.substr(byte));
        // A lone surrogate is written as U+FFFD, three bytes.
        byte += pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        i += pair ? 2 : 1;
    }
    return out;
}

std::vector<std::string> splitCodePoints(std::string_view utf8) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t start = i;
        // Consumes at least one byte, so the loop ends, and the result has codePointCount(utf8)
        // elements.
        const char32_t cp = decodeUtf8(utf8, i);
        // An invalid byte decodes to U+FFFD.
        if (cp == kReplacement && !(i - start == 3 && utf8.substr(start, 3) == "\xEF\xBF\xBD")) {
            out.emplace_back("\xEF\xBF\xBD");
        } else {
            out.emplace_back(utf8.substr(start, i - start));
        }
    }
    return out;
}

std::optional<char32_t> soleCodePoint(std::string_view utf8) {
    if (utf8.empty()) return std::nullopt;
    std::size_t i = 0;
    const char32_t cp = decodeUtf8(utf8, i);
    // A single bad byte also ends exactly at the end of the string, so U+FFFD counts only when the
    // input really spells it out.
    if (i != utf8.size() || (cp == kReplacement && utf8 != "\xEF\xBF\xBD")) return std::nullopt;
    return cp;
}

}  // namespace zr::platform
