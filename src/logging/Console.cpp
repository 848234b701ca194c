#include "logging/Console.h"

#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace zr::logging {

std::string stringWithFormatArguments(const char* format, va_list args) {
    std::string text;
    assignFormatArguments(text, format, args);
    return text;
}

namespace {

/// Appends the integer conversion `c` of an argument of `length` (0 for
/// none, 'l', 'q' for ll, 'z') read from `args`.
void appendInteger(std::string& out, char c, char length, va_list& args) {
    char digits[24];
    std::to_chars_result r;
    if (c == 'd' || c == 'i') {
        long long v = length == 'q'   ? va_arg(args, long long)
                      : length == 'l' ? va_arg(args, long)
                      : length == 'z' ? static_cast<long long>(va_arg(args, std::ptrdiff_t))
                                      : va_arg(args, int);
        r = std::to_chars(digits, digits + sizeof digits, v);
    } else {
        unsigned long long v = length == 'q'   ? va_arg(args, unsigned long long)
                               : length == 'l' ? va_arg(args, unsigned long)
                               : length == 'z' ? va_arg(args, std::size_t)
                                               : va_arg(args, unsigned);
        r = std::to_chars(digits, digits + sizeof digits, v, c == 'x' ? 16 : 10);
    }
    out.append(digits, static_cast<std::size_t>(r.ptr - digits));
}

/// The common formats (conversions %d %i %u %x %s %c %% with at most a length
/// of l, ll or z, no flags, width or precision) without the C library's
/// stream set-up, which costs more than the formatting of a short line. False
/// when the format holds anything else: `out` is then to be thrown away.
bool formatSimply(std::string& out, const char* format, va_list& args) {
    out.clear();
    const char* p = format;
    for (;;) {
        const char* percent = std::strchr(p, '%');
        if (!percent) {
            out.append(p);
            return true;
        }
        out.append(p, static_cast<std::size_t>(percent - p));
        p = percent + 1;
        char length = 0;
        if (*p == 'l') {
            ++p;
            length = 'l';
            if (*p == 'l') {
                ++p;
                length = 'q';
            }
        } else if (*p == 'z') {
            ++p;
            length = 'z';
        }
        const char c = *p++;
        switch (c) {
            case 'd':
            case 'i':
            case 'u':
            case 'x': appendInteger(out, c, length, args); break;
            case 's': {
                if (length != 0) return false;
                const char* s = va_arg(args, const char*);
                out.append(s ? s : "(null)");
                break;
            }
            case 'c':
                if (length != 0) return false;
                out.push_back(static_cast<char>(va_arg(args, int)));
                break;
            case '%':
                if (length != 0) return false;
                out.push_back('%');
                break;
            default: return false;
        }
    }
}

}  // namespace

void assignFormatArguments(std::string& out, const char* format, va_list args) {
    {
        va_list copy;
        va_copy(copy, args);
        const bool done = formatSimply(out, format, copy);
        va_end(copy);
        if (done) return;
    }
    // Anything else: most messages fit a small buffer, formatted once; a
    // longer one is formatted again at its size.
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
