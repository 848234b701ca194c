// The loggers' own failure messages. They go straight to standard error, never
// through the logging facade (a logger reporting through the facade could
// wait for itself).
#pragma once

namespace zr::logging {

/// Writes one printf-formatted line to standard error.
void consoleMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zr::logging
