/*
 * Turns bytes into Base64 text and back, packing three bytes or four characters into a 24-bit
 * number. The strict decoder gives either the whole result or none; the lenient one skips
 * characters it cannot read and returns the bytes it could form. Both read characters through
 * `decodeChar`.
 */
#include "platform/Base64.h"

namespace zr::platform {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// '=' gives -1 like an unknown character, which makes the strict decoder refuse padding in the
// wrong place.
int decodeChar(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // One byte fills two characters, the second ending in four zero bits: 0x4D gives "TQ==".
    if (rest == 1) {
        const std::uint32_t v = bytes[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<Data> base64Decode(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') s += c;
    // Padding is required, so "TQ" is refused; empty text passes and gives empty data.
    if (s.size() % 4 != 0) return std::nullopt;
    Data out;
    out.reserve(s.size() / 4 * 3);
    for (std::size_t g = 0; g < s.size(); g += 4) {
        const bool last = g + 4 == s.size();
        // Padding: only in the final group, as "xx==" or "xxx=".
        int padding = 0;
        if (last && s[g + 3] == '=') padding = s[g + 2] == '=' ? 2 : 1;
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            int d = 0;
            if (k < 4 - padding) {
                d = decodeChar(s[g + k]);
                if (d < 0) return std::nullopt;
            }
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

Data base64DecodeLeniently(std::string_view text) {
    Data out;
    out.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t bits = 0;
    int filled = 0, inGroup = 0;
    // A group of n kept characters holds n - 1 whole bytes, so "TQ" gives one byte and a lone
    // character none.
    auto flush = [&] {
        for (int i = 0; i + 1 < filled; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (16 - 8 * i)));
        bits = 0;
        filled = inGroup = 0;
    };
    // `inGroup` counts padding as well, `filled` only the sextets kept. The first '=' makes them
    // differ, which shuts out the rest of that group.
    for (char c : text) {
        const int sextet = decodeChar(c);
        if (sextet < 0 && c != '=') continue;
        // Characters after padding inside a group carry nothing.
        if (sextet >= 0 && filled == inGroup) bits |= static_cast<std::uint32_t>(sextet) << (18 - 6 * filled++);
        if (++inGroup == 4) flush();
    }
    // Text may end inside a group; after a full one this adds nothing, since `filled` is 0.
    flush();
    return out;
}

}  // namespace zr::platform
