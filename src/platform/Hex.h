// Hexadecimal digits, the one home for reading and writing them (percent escapes, JSON
// escapes, digests, MAC addresses, challenge texts).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zr::platform {

inline constexpr char kHexDigitsUpper[] = "0123456789ABCDEF";
inline constexpr char kHexDigitsLower[] = "0123456789abcdef";

/// The value of one hexadecimal digit (either case), or -1 for any other character.
constexpr int hexDigitValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// The digit of a value 0..15 (only the low four bits are used).
constexpr char hexDigit(unsigned value, bool upperCase) {
    return (upperCase ? kHexDigitsUpper : kHexDigitsLower)[value & 15];
}

/// Two digits per byte, high nibble first.
inline std::string hexString(std::span<const std::uint8_t> bytes, bool upperCase) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += hexDigit(b >> 4, upperCase);
        out += hexDigit(b, upperCase);
    }
    return out;
}

}  // namespace zr::platform
