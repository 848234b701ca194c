// Base64 as the media-centre client reads it: the RFC 4648 alphabet with "=" padding, decoded
// leniently. The platform's codec (platform/Base64.h) refuses text with stray characters; the
// media centre's artwork replies carry line breaks, padding and the odd stray byte wherever it
// pleases, so this decoder skips every byte outside the alphabet and never fails.
//
// Both routines return values that own their bytes; sizes are checked for overflow before any
// buffer is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/Value.h"

namespace zr {

/// Decodes `text`: bytes outside the alphabet (padding, white space, line breaks, 0x80-0xFF)
/// are skipped wherever they stand; every group of up to four values gives one byte fewer than
/// it holds. Text without alphabet characters gives no bytes.
platform::Data Base64DecodeToBuffer(std::string_view text);
/// The same for NUL-terminated text (the length measured); null gives no bytes.
platform::Data Base64DecodeToBuffer(const char* text);

/// Encodes `bytes`; with `separateLines`, 48 bytes (64 characters) per line and CR LF between
/// lines, none after the last. Nullopt when the text's size would not fit in memory.
std::optional<std::string> Base64EncodeToBuffer(std::span<const std::uint8_t> bytes, bool separateLines);

/// +dataFromBase64String: the decoded bytes of an ASCII string; a string holding any byte
/// outside ASCII gives empty data.
platform::Data dataFromBase64String(std::string_view string);

/// -base64EncodedString: the bytes encoded with line separation ("" when too large to encode).
std::string base64EncodedString(const platform::Data& data);

}  // namespace zr
