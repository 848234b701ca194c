// One process-wide mutex per name: for objects made in several places (and threads) that
// must take turns on one shared resource, such as a store file, without sharing an owner.
#pragma once

#include <mutex>
#include <string>

namespace zr::platform {

/// The mutex for `name`, made on first use and kept for the life of the process (a
/// reference stays valid). Callers prefix names with their purpose, so that two kinds of
/// resource never share a lock by accident.
std::mutex& namedMutex(const std::string& name);

}  // namespace zr::platform
