#include "logging/Console.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace zr::logging {

void consoleMessage(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n >= 0) {
        std::string line(static_cast<std::size_t>(n) + 1, '\0');
        std::vsnprintf(line.data(), line.size(), format, ap);
        line.back() = '\n';
        // One write, so lines from several threads do not interleave.
        ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
        (void)ignored;
    }
    va_end(ap);
}

}  // namespace zr::logging
