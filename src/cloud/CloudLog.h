// Diagnostics of the cloud client. Lines go to standard error until the
// application's logging facade is wired in; tests may capture them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zr {

/// Writes one diagnostic line.
void cloudLog(std::string_view line);

/// Replaces where lines go (nullptr restores standard error); for tests.
void setCloudLogSink(std::function<void(const std::string&)> sink);

}  // namespace zr
