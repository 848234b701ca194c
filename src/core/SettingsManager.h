// The application's one settings store: global settings persisted in
// Documents/settings.plist with a built-in fallback for every key, the
// per-computer layer (`HostSettings`) of the computer connected to, and the
// settings that take effect at once on the connection and the device.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/SettingsEnvironment.h"
#include "platform/Error.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "platform/Value.h"

namespace zr {

/// One named setting: the value a fresh settings file gets, and the value a
/// lookup answers when neither the computer's nor the global settings hold it.
struct SettingSpec {
    const char* key;
    platform::Value defaultValue;   // null: `setDefaults` writes nothing
    platform::Value fallbackValue;  // null: a lookup answers nil
};

/// Every setting that has a default or a fallback, in one place. Keys without
/// either ("TerminateTime", "LastConnection", "AppVersion", "lastProfile",
/// "lastOverlay", "KeyboardPortraitIndex", the pinch and three-finger gesture
/// macros) are plain entries of the store and answer nil when absent.
const std::vector<SettingSpec>& settingSpecs();

class SettingsManager : public std::enable_shared_from_this<SettingsManager> {
public:
    /// The store of the application whose Documents folder is `documentsDirectory`
    /// (`init`): reads settings.plist (defaults when there is none; a file that
    /// cannot be read is moved aside to "settings.plist.corrupt" and the store
    /// starts empty, answering the fallbacks), applies the
    /// settings that act at once, loads the wallpaper and observes
    /// "ConnectCompleted" and "ReconnectCompleted" on `center` (which must
    /// outlive the store).
    static std::shared_ptr<SettingsManager> create(
        std::string documentsDirectory, std::shared_ptr<SettingsConnection> connection,
        std::weak_ptr<SettingsEnvironment> environment = {},
        platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter());
    ~SettingsManager();

    SettingsManager(const SettingsManager&) = delete;
    SettingsManager& operator=(const SettingsManager&) = delete;

    /// Empties the global settings and writes the defaults of the table; does
    /// not mark them changed and does not save.
    void setDefaults();

    /// "Profile" and "overlayIndex" answer the current profile and overlay;
    /// any other key the computer's value, else the global value, else the
    /// key's fallback, else null. Safe from any thread.
    platform::Value getValueForSetting(std::string_view key) const;

    /// Stores a value (null removes it) and applies it where it acts at once.
    void setValueForSetting(platform::Value value, std::string_view key);

    /// Writes the global settings when they changed (the changed flag stays set
    /// when the write fails), then the current computer's settings.
    platform::Status saveSettings();

    /// Reloads the current computer's settings from its file.
    void loadHostSettings();
    /// Writes the current computer's settings when they differ from its file.
    platform::Status saveHostSettings();

    /// Appends a profile name to the current computer's favourites.
    void addFavorite(const std::string& profileName);
    /// Deletes a computer's settings file; forgets the computer when it is the current one.
    void deleteSettingsForHost(const std::optional<std::string>& hostName);

    /// "ConnectCompleted": switches the per-computer layer when another
    /// computer connected, then launches the current profile ("ConnectLaunch").
    void handleConnectionSuccessNotification();
    /// "ReconnectCompleted": launches the current profile ("ConnectLaunch").
    void handleReconnectionSuccessNotification();

    // Accessors. Collections are returned as copies.
    platform::Value settings() const;
    platform::Value perHostSettings() const;
    std::optional<std::string> hostName() const;
    void setHostName(std::optional<std::string> hostName);
    std::optional<std::string> currentProfile() const;
    void setCurrentProfile(std::optional<std::string> profile);
    platform::Value overlayIndex() const;
    void setOverlayIndex(platform::Value index);
    std::vector<std::string> recentProfiles() const;
    void setRecentProfiles(std::vector<std::string> profiles);
    bool settingsChanged() const;
    std::shared_ptr<ui::UIImage> bgImage() const;
    void setBgImage(std::shared_ptr<ui::UIImage> image);
    const std::string& settingsPath() const { return settingsPath_; }
    const std::string& documentsDirectory() const { return documents_; }

private:
    SettingsManager(std::string documentsDirectory, std::shared_ptr<SettingsConnection> connection,
                    std::weak_ptr<SettingsEnvironment> environment, platform::NotificationCenter& center);
    void init();

    platform::Value lookupLocked(std::string_view key) const;
    void loadHostSettingsLocked(PadScreen& reopen, std::optional<bool>& swapMouse23);
    platform::Status saveHostSettingsLocked(PadScreen openPad);
    void applyPointerUpdateInterval(const platform::Value& value);
    void switchToConnectedHost();
    void launchCurrentProfile();

    const std::string documents_;
    const std::string settingsPath_;
    const std::shared_ptr<SettingsConnection> connection_;
    const std::weak_ptr<SettingsEnvironment> environment_;
    platform::NotificationCenter& center_;

    // Guarded by mutex_: the store is used on the main thread, and read from
    // the incoming-call handler's thread.
    mutable std::recursive_mutex mutex_;
    std::shared_ptr<platform::MapDictionary> settings_;
    std::shared_ptr<platform::MapDictionary> perHostSettings_;
    std::optional<std::string> hostName_;
    std::optional<std::string> currentProfile_;
    platform::Value overlayIndex_;
    std::vector<std::string> recentProfiles_;
    bool settingsChanged_ = false;
    std::shared_ptr<ui::UIImage> bgImage_;
    double scale_ = 1.0;
};

}  // namespace zr
