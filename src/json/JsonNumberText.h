// Numbers as JSON text: the serializer's "%.17g" form of a double without
// going through printf or the C++ library's fixed-precision conversion, which
// dominate the time of number-heavy documents.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zr {

/// Longest text `jsonFormatDouble17` writes ("-1.2345678901234567e-308").
inline constexpr std::size_t kJsonDouble17MaxLength = 24;
/// Room it needs at `out`: it copies digits in fixed-size blocks and may
/// write past the end of the text it returns.
inline constexpr std::size_t kJsonDouble17Room = 40;

/// Writes `d` (finite) as C's "%.17g" in the C locale does: 17 significant
/// digits correctly rounded, trailing zeros dropped, fixed notation for
/// decimal exponents -4 to 16, else d.ddde±XX. Returns the end of the text.
/// Needs kJsonDouble17Room bytes at `out`.
char* jsonFormatDouble17(char* out, double d);

/// Writes `v` in decimal (at most 20 bytes, a minus sign included); returns
/// the end of the text.
char* jsonFormatUInt64(char* out, std::uint64_t v);
char* jsonFormatInt64(char* out, std::int64_t v);

}  // namespace zr
