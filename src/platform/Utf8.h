// UTF-8 checks and encoding shared by the parsers of untrusted text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zr::platform {

/// The length of the valid UTF-8 sequence starting at `s[0]`, or 0 when the
/// bytes there are not one (truncated, overlong, a surrogate, above U+10FFFF,
/// a stray continuation byte). `s` must not be empty.
std::size_t utf8SequenceLength(std::string_view s);

/// Whether the whole of `s` is well-formed UTF-8.
bool isValidUtf8(std::string_view s);

/// Appends the code point `cp` (at most U+10FFFF, not a surrogate) as UTF-8.
/// Returns false and appends nothing for an invalid code point.
bool appendUtf8(std::string& out, char32_t cp);

}  // namespace zr::platform
