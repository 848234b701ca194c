/*
 * Converts the settings kept for one computer to and from a property list dictionary, and stores
 * that dictionary in a file named after the host. Loading, saving and removing each start at
 * pathForHost, so a host name that gives no usable file name ends the call before a file is read,
 * written or deleted. Saving builds the dictionary from the fields alone and not from the file, so
 * keys other than the five named below do not survive a save that writes.
 */
#include "core/HostSettings.h"

#include "core/StoreFiles.h"
#include "platform/Files.h"

namespace zr {

using platform::Value;

namespace {

constexpr const char* kFavoritesKey = "favorites";
constexpr const char* kSettingsKey = "settings";
constexpr const char* kLatestKey = "latest";
constexpr const char* kOverlayKey = "overlay";
constexpr const char* kGestureKey = "gesture";
constexpr const char* kGestureYes = "yes";
constexpr const char* kGestureXbmc = "xbmc";

}  // namespace

platform::Result<std::string> HostSettings::fileNameForHost(std::string_view hostName) {
    std::string name;
    // The 15 extra characters are the length of "-settings.plist", so appending it needs no second
    // allocation.
    name.reserve(hostName.size() + 15);
    for (char c : hostName) name.push_back(c == '/' ? ':' : c);
    name += "-settings.plist";
    // The check sees the finished name, after the replacement and the suffix: "a/b" is judged as
    // "a:b-settings.plist".
    if (!platform::isSafeName(name, platform::NameKind::Component))
        return platform::Error::withDescription(platform::kPOSIXErrorDomain, EINVAL,
                                                "The computer name cannot be used as a file name.");
    return name;
}

platform::Result<std::string> HostSettings::pathForHost(const std::string& documentsDirectory,
                                                        std::string_view hostName) {
    auto name = fileNameForHost(hostName);
    if (!name) return name.error();
    auto path = platform::safeJoin(documentsDirectory, *name);
    if (!path) return path.error();
    return path->string();
}

Value HostSettings::toDictionary() const {
    auto dict = std::make_shared<platform::MapDictionary>();
    switch (gesture) {
        case PadScreen::Gesture: dict->setObjectForKey(kGestureYes, kGestureKey); break;
        case PadScreen::Boxee: dict->setObjectForKey(kGestureXbmc, kGestureKey); break;
        case PadScreen::None: break;
    }
    // An unset latest or overlay leaves no key behind, and neither does a gesture of None;
    // favorites and settings are written even when empty.
    if (latest) dict->setObjectForKey(*latest, kLatestKey);
    if (!overlay.isNull()) dict->setObjectForKey(overlay, kOverlayKey);
    std::vector<Value> names(favorites.begin(), favorites.end());
    dict->setObjectForKey(Value::array(std::move(names)), kFavoritesKey);
    dict->setObjectForKey(settings.isDictionary() ? settings : Value::dictionary(), kSettingsKey);
    return Value(dict);
}

HostSettings HostSettings::fromDictionary(const Value& dictionary) {
    HostSettings host;
    if (auto favorites = dictionary[kFavoritesKey].asArray()) {
        for (const Value& name : *favorites)
            if (name.isString()) host.favorites.emplace_back(*name.asString());
    }
    if (dictionary[kSettingsKey].isDictionary()) host.settings = dictionary[kSettingsKey].deepMutableCopy();
    if (auto latest = dictionary[kLatestKey].asString()) host.latest = std::string(*latest);
    // A value that is not a number leaves overlay null, and toDictionary then omits the key.
    if (dictionary[kOverlayKey].isNumber()) host.overlay = dictionary[kOverlayKey];
    const std::string gesture = dictionary[kGestureKey].stringValue();
    if (gesture == kGestureYes)
        host.gesture = PadScreen::Gesture;
    else if (gesture == kGestureXbmc)
        host.gesture = PadScreen::Boxee;
    return host;
}

std::optional<HostSettings> HostSettings::load(const std::string& documentsDirectory, std::string_view hostName) {
    auto path = pathForHost(documentsDirectory, hostName);
    // A refused name and a missing file look the same to the caller.
    if (!path) return std::nullopt;
    std::optional<Value> dictionary = readDictionaryFile(*path);
    if (!dictionary) return std::nullopt;
    return fromDictionary(*dictionary);
}

platform::Status HostSettings::save(const std::string& documentsDirectory, std::string_view hostName) const {
    auto path = pathForHost(documentsDirectory, hostName);
    if (!path) return path.error();
    Value dict = toDictionary();
    if (platform::fileExists(*path)) {
        // Compare values, not bytes: a file the device wrote in binary form
        // with the same content is left alone.
        auto existing = platform::readPropertyListFile(*path);
        // A file that cannot be read leaves existing without a value, so it is overwritten instead
        // of blocking the save.
        if (existing && *existing == dict) return {};
    }
    return writePropertyList(*path, dict);
}

platform::Status HostSettings::remove(const std::string& documentsDirectory, std::string_view hostName) {
    auto path = pathForHost(documentsDirectory, hostName);
    if (!path) return path.error();
    if (!platform::fileExists(*path)) return {};
    return platform::removeItem(*path);
}

}  // namespace zr
