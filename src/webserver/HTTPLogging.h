// Log lines of the web server: the logging facade's web server context, errors
// synchronously, warnings and info asynchronously.
#pragma once

#include "logging/Log.h"

namespace zr {

// A separate context number lets log lines of the web server be told apart from those of other
// parts that use the same facade.
inline constexpr int kHTTPLogContext = 80;
// The flags passed below are the bits 1, 2 and 4. Level 3 is 1 + 2, so it holds the bits of errors
// and warnings but not the 4 of info.
inline constexpr int kHTTPLogLevel = 3;

}  // namespace zr

// A macro, so that file, function and line are those of the caller. __VA_OPT__ drops the comma
// when only a format is given.
#define HTTP_LOG_ERROR(fmt, ...)                                                                              \
    ::zr::Log::logLevelFlagContextFileFunctionLineFormat(false, ::zr::kHTTPLogLevel, 1, ::zr::kHTTPLogContext, \
                                                         __FILE__, __func__, __LINE__, fmt __VA_OPT__(, ) __VA_ARGS__)
#define HTTP_LOG_WARN(fmt, ...)                                                                              \
    ::zr::Log::logLevelFlagContextFileFunctionLineFormat(true, ::zr::kHTTPLogLevel, 2, ::zr::kHTTPLogContext, \
                                                         __FILE__, __func__, __LINE__, fmt __VA_OPT__(, ) __VA_ARGS__)
#define HTTP_LOG_INFO(fmt, ...)                                                                              \
    ::zr::Log::logLevelFlagContextFileFunctionLineFormat(true, ::zr::kHTTPLogLevel, 4, ::zr::kHTTPLogContext, \
                                                         __FILE__, __func__, __LINE__, fmt __VA_OPT__(, ) __VA_ARGS__)
