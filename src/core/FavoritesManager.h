// An ordered list of favourite entries (a profile's macro records, or any
// list of gesture entries handed to it) that remembers whether it changed and
// writes itself back as a property-list array.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Value.h"

namespace zr {

class SettingsManager;

class FavoritesManager {
public:
    /// `init`: the macro list of the settings' current profile ("Profile") in
    /// their Documents folder.
    static FavoritesManager init(const SettingsManager& settings);
    /// The macro list of `profileName` (the setting "Profile"), that is
    /// Documents/Apps/<profile>/macros.plist. Without a profile, or with a
    /// name that is not one plain folder name, the list starts empty and is
    /// never written.
    static FavoritesManager forProfile(const std::string& documentsDirectory,
                                       const std::optional<std::string>& profileName);
    /// `initMacros:`: the list stored in the property-list array at `path`
    /// (a missing or unreadable file gives an empty list).
    static FavoritesManager initMacros(std::string path);
    /// `initGestures:`: a copy of `entries` that is never saved.
    static FavoritesManager initGestures(std::vector<platform::Value> entries);

    std::size_t count() const { return faves_.size(); }
    /// The entry at `index`; a null value when out of range.
    const platform::Value& objectAtIndex(std::size_t index) const;

    // Edits mark the list modified; an index out of range changes nothing and answers false.
    void addObject(platform::Value entry);
    bool removeObjectAtIndex(std::size_t index);
    bool replaceObjectAtIndexWithObject(std::size_t index, platform::Value entry);
    bool insertObjectAtIndex(platform::Value entry, std::size_t index);

    /// When modified and a path is set, writes the list atomically. The list
    /// stays modified when the write fails, so a later save can retry.
    platform::Status save();

    const std::vector<platform::Value>& faves() const { return faves_; }
    bool isModified() const { return isModified_; }
    const std::optional<std::string>& favePath() const { return favePath_; }

private:
    FavoritesManager() = default;
    void readFile();

    std::vector<platform::Value> faves_;
    bool isModified_ = false;
    std::optional<std::string> favePath_;
};

}  // namespace zr
