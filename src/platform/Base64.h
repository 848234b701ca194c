// Base64 (RFC 4648, standard alphabet, "=" padding) for every library that
// carries binary data in text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/Value.h"

namespace zr::platform {

/// The Base64 text of `bytes`, without line breaks.
std::string base64Encode(std::span<const std::uint8_t> bytes);
inline std::string base64Encode(std::string_view s) {
    return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

/// The bytes of Base64 text. Line breaks and other white space are skipped;
/// any other character outside the alphabet, misplaced padding or a
/// truncated final group gives nullopt.
std::optional<Data> base64Decode(std::string_view text);

/// The bytes of Base64 text read as leniently as property lists of other programs need: in
/// groups of four characters, '=' among them, any other character skipped; a group cut short
/// by padding or by the end of the text gives the bytes its characters hold.
Data base64DecodeLeniently(std::string_view text);

}  // namespace zr::platform
