// Case-insensitive ordering of user-visible names: the stand-in for
// NSString's localizedCaseInsensitiveCompare:.
#pragma once

#include <string_view>

namespace zr::platform {

/// Compares two UTF-8 strings by their case-folded code points (Unicode
/// simple case mapping to lower case), so "A" < "b" < "C". Returns <0, 0 or >0.
/// Invalid UTF-8 bytes compare by their byte value.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

}  // namespace zr::platform
