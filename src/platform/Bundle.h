// The main bundle: the folder of the program's read-only resources (property
// lists, default profiles, pictures) with its Info.plist, as the platform's
// NSBundle presents it.
//
// The layout is flat like a phone application's bundle: resources sit in the
// bundle folder itself (sub-folders such as "Apps" hold grouped resources),
// so `resourcePath()` is the bundle path. The default main bundle is the
// build's bundle folder (ZR_BUNDLE_DIR); the simulator and tests point it
// elsewhere with `setMainBundlePath` before anything reads it.
//
// Resource names come from our own code and from profile files; a name that
// is not a safe relative path (see Files.h) finds nothing, so a hostile
// "../x" never reaches outside the bundle.
//
// Thread safety: every operation may be called from any thread (pictures are
// loaded on worker threads); the Info.plist is read once per bundle path.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Value.h"

namespace zr::platform {

class Bundle {
public:
    /// The main bundle (the folder last given to setMainBundlePath, else ZR_BUNDLE_DIR).
    static Bundle& mainBundle();
    /// Points the main bundle at another folder; its Info.plist is read anew on next use.
    static void setMainBundlePath(std::string path);

    explicit Bundle(std::string path);

    std::string bundlePath() const;
    /// Where resources are: the bundle folder itself.
    std::string resourcePath() const;

    /// The path of resource `name` with extension `ext` when that file exists.
    /// `ext` may be empty (then `name` is the whole file name, extension
    /// included) and may be given with or without its leading dot.
    std::optional<std::string> pathForResourceOfType(const std::string& name, const std::string& ext) const;
    /// The same inside a sub-folder of the bundle ("Apps", "Icons/Media").
    std::optional<std::string> pathForResourceOfTypeInDirectory(const std::string& name, const std::string& ext,
                                                                const std::string& subdirectory) const;

    /// The Info.plist dictionary ("CFBundleVersion", "CFBundleIdentifier", ...);
    /// an empty dictionary when the file is missing or unreadable.
    Value infoDictionary() const;
    /// One key of infoDictionary(); null when absent.
    Value objectForInfoDictionaryKey(const std::string& key) const;

private:
    mutable std::mutex mutex_;
    std::string path_;                 // guarded by mutex_
    mutable std::optional<Value> info_;  // guarded by mutex_; read on first use
};

}  // namespace zr::platform
