// Text from printf formats, and the loggers' own failure messages. Those go
// straight to standard error, never through the logging facade (a logger
// reporting through the facade could wait for itself).
#pragma once

#include <cstdarg>
#include <string>

namespace zr::logging {

/// The text of a printf format and its arguments.
std::string stringWithFormatArguments(const char* format, va_list args);
/// Replaces `out` with the text of a printf format and its arguments, reusing
/// its storage.
void assignFormatArguments(std::string& out, const char* format, va_list args);

/// Writes one printf-formatted line to standard error.
void consoleMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zr::logging
