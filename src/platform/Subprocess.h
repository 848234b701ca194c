// Handing work to a program of the desktop (its mail program, its browser opener): started by
// name through PATH, as a shell would, and watched until it ends without blocking the caller.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"

namespace zr::platform {

/// Starts `argv[0]` (looked up on PATH) with `argv`, its input from /dev/null. The arguments
/// reach it as they are, never through a shell. When it ends, `onExit` runs on the main run
/// loop with its exit status (128 + the signal's number when a signal ended it). An error (in
/// the POSIX domain) when it could not be started at all; `onExit` is then never called.
std::optional<Error> startProgram(const std::vector<std::string>& argv, std::function<void(int status)> onExit);

}  // namespace zr::platform
