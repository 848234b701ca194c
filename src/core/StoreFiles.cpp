/*
 * Reads and writes property lists through the platform layer, folding the different reasons a read
 * can fail into one empty result and reducing a write's result to a bare status.
 */
#include "core/StoreFiles.h"

#include <string>

#include "platform/Files.h"

namespace zr {

namespace {

void setAside(const std::filesystem::path& path) {
    for (int n = 1; n <= 100; ++n) {
        std::filesystem::path backup = path;
        // The suffix follows the whole file name, extension included: a.plist becomes
        // a.plist.corrupt for n = 1 and a.plist.corrupt-2 for n = 2.
        backup += n == 1 ? std::string(".corrupt") : ".corrupt-" + std::to_string(n);
        if (platform::fileExists(backup)) continue;
        (void)platform::moveItem(path, backup);
        return;
    }
}

}  // namespace

std::optional<platform::Value> readDictionaryFile(const std::filesystem::path& path) {
    if (!platform::fileExists(path)) return std::nullopt;
    auto value = platform::readPropertyListFile(path);
    if (value && value->isDictionary()) return std::move(value).value();
    setAside(path);
    return std::nullopt;
}

platform::Status writePropertyList(const std::filesystem::path& path, const platform::Value& value, mode_t mode) {
    auto written = platform::writePropertyListFile(value, path, mode);
    if (!written) return written.error();
    return {};
}

}  // namespace zr
