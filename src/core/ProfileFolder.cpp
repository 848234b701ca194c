#include "core/ProfileFolder.h"

#include <algorithm>

#include "core/LocalChangeReporter.h"
#include "core/SettingsManager.h"
#include "platform/Check.h"
#include "platform/Files.h"
#include "platform/StringCompare.h"
#include "ui/UIImage.h"

namespace zr {

namespace fs = std::filesystem;
using platform::Error;
using platform::Result;
using platform::Status;
using platform::Value;

namespace {

Error profileError(long code, const std::string& description, Value underlying = {}) {
    Error e = Error::withDescription(kProfileFolderErrorDomain, code, description);
    if (!underlying.isNull()) {
        if (auto info = e.userInfo.asMutableDictionary())
            info->setObjectForKey(underlying, platform::kUnderlyingErrorKey);
    }
    return e;
}

Error unsafeName(std::string_view name) {
    return profileError(kProfileErrorUnsafeName, "\"" + std::string(name) + "\" cannot be a profile name.");
}

void replaceInFavorites(SettingsManager& settings, std::string_view oldName, const std::string* newName) {
    std::vector<std::string> names = settings.recentProfiles();
    std::vector<std::string> out;
    bool changed = false;
    for (std::string& n : names) {
        if (n != oldName) {
            out.push_back(std::move(n));
            continue;
        }
        changed = true;
        if (newName && std::find(out.begin(), out.end(), *newName) == out.end()) out.push_back(*newName);
    }
    if (changed) settings.setRecentProfiles(std::move(out));
}

}  // namespace

ProfileFolder::ProfileFolder(fs::path home) : home_(std::move(home)) {}

ProfileFolder ProfileFolder::current() { return ProfileFolder(platform::AppHome::current().root()); }

bool ProfileFolder::isValidProfileName(std::string_view name) { return platform::isSafeName(name); }

bool ProfileFolder::isValidNewProfileName(std::string_view name) {
    // A new name must not be hidden either: other tools and the sync engine pass over hidden
    // entries, so such a profile would silently stop being synced.
    return isValidProfileName(name) && name.front() != '.';
}

Result<fs::path> ProfileFolder::folderPath(std::string_view name) const {
    if (!isValidProfileName(name)) return unsafeName(name);
    return profileRoot() / std::string(name);
}

Result<fs::path> ProfileFolder::cachePath(std::string_view name) const {
    if (!isValidProfileName(name)) return unsafeName(name);
    return cacheRoot() / std::string(name);
}

Result<fs::path> ProfileFolder::filePath(std::string_view name, std::string_view file) const {
    auto folder = folderPath(name);
    if (!folder.ok()) return folder.error();
    return platform::safeJoin(*folder, file, platform::NameKind::RelativePath);
}

std::vector<std::string> ProfileFolder::profileNames() const {
    std::vector<std::string> names;
    auto entries = platform::listDirectory(profileRoot());
    if (!entries.ok()) return names;
    for (const auto& e : *entries) names.push_back(e.path.string());
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        int c = platform::localizedCaseInsensitiveCompare(a, b);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

bool ProfileFolder::profileExists(std::string_view name) const {
    auto folder = folderPath(name);
    return folder.ok() && platform::fileExists(*folder);
}

Status ProfileFolder::deleteProfile(std::string_view name, SettingsManager* settings) const {
    ZR_DCHECK_MAIN_THREAD();
    // An empty name would otherwise remove Documents/Apps and Documents/Cache themselves.
    auto folder = folderPath(name);
    if (!folder.ok()) return folder.error();
    auto cache = cachePath(name);
    if (auto reporter = localChangeReporter()) reporter->localFolderDeleted(folder->string());
    if (platform::fileExists(*folder)) (void)platform::removeItem(*folder);
    {
        // After the folder: a cache writer that checks its source from now on finds it gone.
        std::lock_guard lock(profileCacheMutex());
        if (platform::fileExists(*cache)) (void)platform::removeItem(*cache);
    }
    if (settings) {
        replaceInFavorites(*settings, name, nullptr);
        if (settings->currentProfile() == std::optional<std::string>(std::string(name)))
            settings->setValueForSetting(Value(), "Profile");
    }
    return {};
}

Status ProfileFolder::renameProfile(std::string_view oldName, std::string_view newName, SettingsManager* settings,
                                    platform::NotificationCenter& center) const {
    ZR_DCHECK_MAIN_THREAD();
    auto from = folderPath(oldName);
    if (!from.ok()) return from.error();
    if (!isValidNewProfileName(newName)) return unsafeName(newName);
    auto to = folderPath(newName);
    if (!to.ok()) return to.error();
    if (!platform::fileExists(*from))
        return profileError(kProfileErrorNoSuchProfile, "There is no profile \"" + std::string(oldName) + "\".");
    if (platform::fileExists(*to))
        return profileError(kProfileErrorNameConflict,
                            "There is already a profile with that name. Please pick a different name.");
    Status moved = platform::moveItem(*from, *to);
    if (!moved.ok()) {
        // Both folders are in Documents/Apps, so the move is one rename(2): when it fails,
        // nothing moved and both names are as they were.
        return profileError(kProfileErrorMoveFailed, "The profile could not be renamed.",
                            Value(moved.error().localizedDescription()));
    }
    // Rendered buttons are regenerable; those filed under either name would be taken for the
    // renamed profile's (or a later one of the old name), so both go.
    {
        // After the move: a cache writer of the old name finds its source gone from now on.
        std::lock_guard lock(profileCacheMutex());
        for (std::string_view name : {oldName, newName})
            if (auto cache = cachePath(name); cache.ok() && platform::fileExists(*cache))
                (void)platform::removeItem(*cache);
    }
    if (auto reporter = localChangeReporter()) reporter->localFolderMovedToPath(from->string(), to->string());
    const std::string oldString(oldName), newString(newName);
    if (settings) {
        replaceInFavorites(*settings, oldName, &newString);
        if (settings->currentProfile() == std::optional<std::string>(oldString)) settings->setCurrentProfile(newString);
    }
    center.postNotificationName(kProfileRenamedNotification, {},
                                Value::dictionary({{"oldName", oldString}, {"newName", newString}}));
    return {};
}

std::shared_ptr<ui::UIImage> ProfileFolder::profileIcon(std::string_view name, bool showAllIcons, double scale) const {
    auto folder = folderPath(name);
    if (!folder.ok()) return nullptr;
    if (auto icon = loadImage((*folder / "icon.png").string(), scale)) return icon;
    if (showAllIcons) return loadImage((*folder / "no_icon.png").string(), scale);
    return nullptr;
}

std::mutex& profileCacheMutex() {
    static std::mutex* mutex = new std::mutex;  // outlives cache writers at exit
    return *mutex;
}

void removeFavorite(SettingsManager& settings, std::string_view name) { replaceInFavorites(settings, name, nullptr); }

double pictureScaleForDevice(std::string_view deviceModel, std::optional<double> screenScale) {
    if (deviceModel.starts_with("iPad") || !screenScale) return 1.0;
    return *screenScale;
}

std::shared_ptr<ui::UIImage> loadImage(const std::string& path, double scale) {
    if (scale == 2.0) {
        std::string twin = ui::retinaTwinPath(path);
        if (platform::fileExists(twin)) {
            auto data = platform::readFile(twin);
            if (!data.ok()) return nullptr;
            return ui::UIImage::imageWithData(*data, 2.0);
        }
    }
    auto data = platform::readFile(path);
    if (!data.ok()) return nullptr;
    return ui::UIImage::imageWithData(*data, 1.0);
}

std::string launchMacro(std::string_view launcherChord, std::string_view appName) {
    if (appName.empty()) return {};
    std::string name;
    for (std::size_t i = 0; i < appName.size(); ++i) {
        char c = appName[i];
        if (c == '\r' || c == '\n') {
            name += ' ';
        } else if (c == ';' && i + 1 < appName.size() && appName[i + 1] == ';') {
            name += ' ';  // the first of the pair; the second is kept as typed text
        } else {
            name += c;
        }
    }
    // A step written "[...]" would run as a shortcut, not be typed: a blank after it keeps
    // a bracketed name text.
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name += ' ';
    // A last ";" would join the separator after it into ";;" one place early, making the
    // Return step typed text: a blank keeps them apart.
    if (!name.empty() && name.back() == ';') name += ' ';
    return "[" + std::string(launcherChord) + ",PAUSE:0.5];;" + name + ";;[PAUSE:0.5,RETURN]";
}

}  // namespace zr
