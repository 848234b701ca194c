/*
 * Finds resource files under one folder and serves that folder's Info.plist. Both path lookups end
 * in one function, which checks the names before it asks the disk and returns a path only for a
 * file that exists. The path and the cached dictionary share one mutex.
 */
#include "platform/Bundle.h"

#include "platform/Files.h"
#include "platform/PropertyList.h"

#ifndef ZR_BUNDLE_DIR
#define ZR_BUNDLE_DIR "bundle"
#endif

namespace zr::platform {

namespace {

// "Icon" with "png" or ".png" gives "Icon.png" either way.
std::string withExtension(const std::string& name, const std::string& ext) {
    if (ext.empty()) return name;
    return ext.front() == '.' ? name + ext : name + "." + ext;
}

}  // namespace

Bundle& Bundle::mainBundle() {
    static Bundle bundle(ZR_BUNDLE_DIR);
    return bundle;
}

void Bundle::setMainBundlePath(std::string path) {
    Bundle& main = mainBundle();
    std::lock_guard lock(main.mutex_);
    main.path_ = std::move(path);
    // Dropped under the same lock as the path change, so no reader pairs the new folder with the
    // old dictionary.
    main.info_.reset();
}

Bundle::Bundle(std::string path) : path_(std::move(path)) {}

std::string Bundle::bundlePath() const {
    std::lock_guard lock(mutex_);
    return path_;
}

// Locks mutex_ through bundlePath(), so it must not be called with that mutex held.
std::string Bundle::resourcePath() const { return bundlePath(); }

std::optional<std::string> Bundle::pathForResourceOfType(const std::string& name, const std::string& ext) const {
    return pathForResourceOfTypeInDirectory(name, ext, {});
}

std::optional<std::string> Bundle::pathForResourceOfTypeInDirectory(const std::string& name, const std::string& ext,
                                                                    const std::string& subdirectory) const {
    std::string file = withExtension(name, ext);
    if (!isSafeName(file, NameKind::RelativePath)) return std::nullopt;
    std::filesystem::path folder = resourcePath();
    if (!subdirectory.empty()) {
        if (!isSafeName(subdirectory, NameKind::RelativePath)) return std::nullopt;
        folder /= subdirectory;
    }
    std::filesystem::path full = folder / file;
    if (!fileExists(full)) return std::nullopt;
    return full.string();
}

Value Bundle::infoDictionary() const {
    std::lock_guard lock(mutex_);
    if (!info_) {
        auto read = readPropertyListFile(std::filesystem::path(path_) / "Info.plist");
        // A failed read is cached as an empty dictionary too, so the file is not tried again until
        // the path is set anew.
        if (read.ok() && read->isDictionary()) info_ = *read;
        else info_ = Value::dictionary();
    }
    return *info_;
}

Value Bundle::objectForInfoDictionaryKey(const std::string& key) const { return infoDictionary()[key]; }

}  // namespace zr::platform
