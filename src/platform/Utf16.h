// UTF-16 code units of UTF-8 text, for the places that count or walk characters the way the
// platform's strings do (one unit per BMP character, two surrogate units beyond it).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zr::platform {

/// The UTF-16 units of `text`. Malformed UTF-8 bytes become U+FFFD each.
std::u16string utf16FromUtf8(std::string_view text);
/// UTF-8 of UTF-16 units. A lone surrogate becomes U+FFFD.
std::string utf8FromUtf16(std::u16string_view units);

}  // namespace zr::platform
