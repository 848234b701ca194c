/*
 * Formats byte counts for messages; the unit is chosen from the exact count before rounding, so
 * 1536 gives "1.5 KB".
 */
#include "platform/SizeText.h"

#include <cstdio>

namespace zr::platform {

std::string sizeText(std::uint64_t bytes) {
    char text[48];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else if (bytes < (1ull << 20))
        std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024);
    else if (bytes < (1ull << 30))
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1ull << 20));
    else
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / (1ull << 30));
    return text;
}

std::pair<std::string, std::string> sizeTextsApart(std::uint64_t size, std::uint64_t bound) {
    std::pair<std::string, std::string> out{sizeText(size), sizeText(bound)};
    // Below 1024 the text is the exact count, so different sizes read alike only from there up:
    // 1024 and 1025 both give "1.0 KB".
    if (size != bound && out.first == out.second) {
        out.first += " (" + std::to_string(size) + " bytes)";
        out.second += " (" + std::to_string(bound) + " bytes)";
    }
    return out;
}

}  // namespace zr::platform
