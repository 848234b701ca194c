#include "logging/Console.h"

#include <unistd.h>

#include <cstdio>

namespace zr::logging {

std::string stringWithFormatArguments(const char* format, va_list args) {
    // Most messages fit a small buffer: formatted once; a longer one is
    // formatted again at its size.
    char small[256];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    std::string text;
    if (n <= 0) return text;
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    text.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(n));
    return text;
}

void consoleMessage(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string line = stringWithFormatArguments(format, ap);
    va_end(ap);
    line.push_back('\n');
    // One write, so lines from several threads do not interleave.
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

}  // namespace zr::logging
