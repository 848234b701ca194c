// Per-computer settings: Documents/"%@-settings.plist", filled with the
// computer's host name, holding the profiles used with that computer, the
// profile and overlay last used, whether a pad screen was open, and the
// computer's own overrides of global settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/SettingsEnvironment.h"
#include "platform/Error.h"
#include "platform/Value.h"

namespace zr {

struct HostSettings {
    std::vector<std::string> favorites;                // "favorites"
    platform::Value settings = platform::Value::dictionary();  // "settings"
    std::optional<std::string> latest;                 // "latest"
    platform::Value overlay;                           // "overlay" (number or null)
    PadScreen gesture = PadScreen::None;               // "gesture": "yes" / "xbmc"

    /// The file's name for a host name: "%@-settings.plist", with "/" written
    /// as ":" so that names of discovered computers stay usable. Names that
    /// would still not be one plain file name are refused.
    static platform::Result<std::string> fileNameForHost(std::string_view hostName);
    /// Documents/<fileNameForHost>.
    static platform::Result<std::string> pathForHost(const std::string& documentsDirectory, std::string_view hostName);

    /// The file's dictionary.
    platform::Value toDictionary() const;
    /// Reads a dictionary; values of the wrong type count as absent.
    static HostSettings fromDictionary(const platform::Value& dictionary);

    /// The computer's file: nullopt when it does not exist. A file that cannot
    /// be read as a dictionary is set aside and counts as an empty one.
    static std::optional<HostSettings> load(const std::string& documentsDirectory, std::string_view hostName);
    /// Writes the file atomically unless it already holds the same content.
    platform::Status save(const std::string& documentsDirectory, std::string_view hostName) const;
    /// Deletes the computer's file (absent: success).
    static platform::Status remove(const std::string& documentsDirectory, std::string_view hostName);
};

}  // namespace zr
