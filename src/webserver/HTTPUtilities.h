// Digests, hex and Base64 of data, decimal parsing into fixed-width integers, and the 64-bit
// byte range type of the web server ("Content-Length", "Range", authentication).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/Value.h"

namespace zr {

using platform::Data;

Data md5Digest(const Data& data);
Data sha1Digest(const Data& data);
/// Each byte as two lower-case hexadecimal digits.
std::string hexStringValue(const Data& data);
std::string base64Encoded(const Data& data);
/// Lenient decoding: bytes outside the alphabet are skipped, "=" ends the text, a partial
/// group at the end without "=" is dropped.
Data base64Decoded(std::string_view text);

/// Decimal conversions in the manner of the C library (leading white space skipped,
/// conversion stops at the first non-digit), true when a value was read without overflow.
/// The unsigned forms refuse a sign: "-1" is not read as its negation modulo 2^64.
/// A missing text gives 0 and false.
bool parseStringIntoSInt64(const std::optional<std::string>& text, std::int64_t* value);
bool parseStringIntoUInt64(const std::optional<std::string>& text, std::uint64_t* value);
bool parseStringIntoNSInteger(const std::optional<std::string>& text, std::int32_t* value);
bool parseStringIntoNSUInteger(const std::optional<std::string>& text, std::uint32_t* value);

/// The size at the start of a chunked body's size line: the leading hexadecimal digits
/// (either case); whatever follows them (extensions, the line break) is ignored. Nothing
/// when the line starts without a digit or the size does not fit 64 bits.
std::optional<std::uint64_t> parseChunkSizeLine(std::span<const std::uint8_t> line);

/// A run of bytes: its first byte and its length; it ends at location + length.
struct ByteRange {
    std::uint64_t location = 0;
    std::uint64_t length = 0;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

/// The overlap of two ranges; ranges that only touch overlap with length 0.
ByteRange ByteRangeOverlap(ByteRange a, ByteRange b);
/// -1 when a goes first (smaller location, then smaller length), 0 same, 1 when b goes first.
int ByteRangeOrder(const ByteRange* a, const ByteRange* b);

}  // namespace zr
