#include "logging/Console.h"

#include <unistd.h>

#include <cstdio>

namespace zr::logging {

std::string stringWithFormatArguments(const char* format, va_list args) {
    std::string text;
    assignFormatArguments(text, format, args);
    return text;
}

void assignFormatArguments(std::string& out, const char* format, va_list args) {
    // Most messages fit a small buffer: formatted once; a longer one is
    // formatted again at its size.
    char small[256];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n <= 0) {
        out.clear();
        return;
    }
    if (static_cast<std::size_t>(n) < sizeof small) {
        out.assign(small, static_cast<std::size_t>(n));
        return;
    }
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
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
