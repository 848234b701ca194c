/*
 * Finds or makes a mutex in a map; registryMutex guards the map alone, so the returned mutex comes
 * back unlocked.
 */
#include "platform/NamedMutex.h"

#include <map>
#include <memory>

namespace zr::platform {

std::mutex& namedMutex(const std::string& name) {
    static std::mutex registryMutex;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::lock_guard guard(registryMutex);
    auto& lock = locks[name];
    if (!lock) lock = std::make_unique<std::mutex>();
    return *lock;
}

}  // namespace zr::platform
