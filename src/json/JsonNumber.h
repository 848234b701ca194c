// Decimal to double conversion for the parser's common case: a mantissa of at
// most 19 digits and a small power of ten. Correctly rounded (round half to
// even), the same double strtod gives; anything it cannot decide for certain
// is left to the general conversion.
#pragma once

#include <cstdint>

namespace zr {

/// `w` × 10^`exp10` as a double in `*out` (w != 0). False when the value is
/// outside the range handled here (subnormal, overflow, exponent beyond
/// [-27, 55]): the caller then converts the text itself.
bool jsonDecimalToDouble(std::uint64_t w, std::int64_t exp10, bool negative, double* out);

}  // namespace zr
