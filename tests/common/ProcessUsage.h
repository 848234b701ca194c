// What this process holds of the machine, for tests that feed it hostile input and check that
// it holds no more afterwards: open descriptors and resident memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace zr::testing {

/// The descriptors open in this process now.
inline std::size_t openDescriptors() {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

/// The resident memory of this process now, in bytes (VmRSS).
inline std::uint64_t residentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

}  // namespace zr::testing
