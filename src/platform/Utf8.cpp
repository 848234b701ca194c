/*
 * Checks, repairs, encodes and quotes UTF-8 text. utf8SequenceLength is the one judge of what a
 * valid sequence is; the checking, repairing and quoting functions walk the text with it and treat
 * its 0 as one bad byte. Checking and repairing first skip runs of ASCII with asciiPrefix, so the
 * slower test sees only other bytes.
 */
#include "platform/Utf8.h"

#include <cstdint>
#include <cstring>

namespace zr::platform {

std::size_t utf8SequenceLength(std::string_view s) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    if (c < 0x80) return 1;
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 could only begin overlong forms and F5 upwards would pass U+10FFFF, so they end in
    // the last branch, as do stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;       // overlong
        else if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;       // overlong
        else if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    // Must come before the reads of b(1) and later bytes.
    if (s.size() < n) return 0;
    if (b(1) < lo || b(1) > hi) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if ((b(i) & 0xC0) != 0x80) return 0;
    return n;
}

namespace {

/// How many bytes at the start of `s` are ASCII (eight at a time: documents are mostly ASCII).
std::size_t asciiPrefix(std::string_view s) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    std::size_t i = 0;
    for (std::uint64_t w[4]; i + sizeof w <= s.size(); i += sizeof w) {
        // Copied with memcpy because the text need not be aligned for 64-bit reads.
        std::memcpy(w, s.data() + i, sizeof w);
        // Leaves i at the start of this block; the finer loops below find the exact byte. For 40
        // ASCII bytes and then "é", the three loops add 32, 8 and 0.
        if ((w[0] | w[1] | w[2] | w[3]) & kHighBits) break;
    }
    for (std::uint64_t word; i + 8 <= s.size(); i += 8) {
        std::memcpy(&word, s.data() + i, 8);
        if (word & kHighBits) break;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    return i;
}

}  // namespace

bool isValidUtf8(std::string_view s) {
    while (!s.empty()) {
        s.remove_prefix(asciiPrefix(s));
        if (s.empty()) break;
        std::size_t n = utf8SequenceLength(s);
        // The first byte is not ASCII here, so n is 0 or 2 to 4.
        if (n == 0) return false;
        s.remove_prefix(n);
    }
    return true;
}

std::string validUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    while (!s.empty()) {
        const std::size_t ascii = asciiPrefix(s);
        out.append(s.substr(0, ascii));
        s.remove_prefix(ascii);
        if (s.empty()) break;
        const std::size_t n = utf8SequenceLength(s);
        // A cut-off E2 82 becomes two U+FFFD, one for each byte.
        out.append(n == 0 ? std::string_view("\uFFFD") : s.substr(0, n));
        s.remove_prefix(n == 0 ? 1 : n);
    }
    return out;
}

bool appendUtf8(std::string& out, char32_t cp) {
    // Tested before anything is written, so a refused code point leaves out as it was.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return true;
}

std::string quotedExcerpt(std::string_view text, std::size_t maxCharacters) {
    std::string out;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size();) {
        // Reached only while text remains, so a text of exactly maxCharacters gets no ellipsis.
        // "ab\ncd" with a limit of 4 becomes "ab c" and the ellipsis.
        if (characters == maxCharacters) {
            out += "\u2026";
            return out;
        }
        const std::size_t n = utf8SequenceLength(text.substr(i));
        if (n == 0) {
            out += "\uFFFD";
            // Only one byte is passed over, so a valid sequence right after it is kept.
            ++i;
        } else if (n == 1 && (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == 0x7F)) {
            out += ' ';
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
        ++characters;
    }
    return out;
}

}  // namespace zr::platform
