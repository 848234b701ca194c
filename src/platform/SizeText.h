// Sizes as a person reads them in a message: "512 bytes", "3.5 KB", "64.0 MB", "2.1 GB" (units
// of 1024). Beside a bound it was compared with, a size reads differently from the bound
// whenever it differs: rounding never makes a file one byte over its bound read as equal.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace zr::platform {

/// A size with one decimal in the largest unit it reaches.
std::string sizeText(std::uint64_t bytes);

/// `size` and `bound` as sizeText gives them; when those read the same but the numbers differ,
/// each is followed by its exact count ("64.0 MB (67108865 bytes)").
std::pair<std::string, std::string> sizeTextsApart(std::uint64_t size, std::uint64_t bound);

}  // namespace zr::platform
