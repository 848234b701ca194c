/*
 * Keeps the application's settings in memory in two layers, global and per computer, and answers a
 * lookup from the first layer that holds the key, then from a built-in table. Start-up reads the
 * global file and applies what acts on the device and the connection. From then on a connect
 * notification saves the old computer's layer, loads the new one and may launch the current
 * profile. Setters change memory and pass some values straight on; disk is written by the save
 * methods. One recursive mutex guards the mutable state, and calls to the environment and the
 * connection are made with it released.
 */
#include "core/SettingsManager.h"

#include <cmath>

#include "core/HostSettings.h"
#include "core/StoreFiles.h"
#include "platform/Files.h"

namespace zr {

using platform::Value;

namespace {

// Profile and overlayIndex live in members of their own, outside both dictionaries. SwapMouse23 is
// written to the per-computer dictionary. Setting these three therefore never marks the global
// settings as changed.
constexpr std::string_view kProfileKey = "Profile";
constexpr std::string_view kOverlayIndexKey = "overlayIndex";
constexpr std::string_view kSwapMouse23Key = "SwapMouse23";

}  // namespace

// Columns are key, default for a fresh file, and fallback for a lookup that finds nothing; the two
// may differ. PinKeyboard starts as true in a fresh file, but a file lacking the key answers
// false. An empty default, as for FreePlayAlertCount, writes nothing, yet a lookup answers 0. An
// empty fallback, as for TrackingSpeed, makes a lookup answer null once the entry is gone.
const std::vector<SettingSpec>& settingSpecs() {
    static const std::vector<SettingSpec> specs = {
        {"TrackingSpeed", 2.5, {}},
        {"ScrollingSpeed", 5.0, {}},
        {"DragLock", false, {}},
        {"ShowButtons", true, {}},
        {"StayAwake", false, {}},
        {"AppLaunch", false, {}},
        {"ShowAllIcons", false, false},
        {"WinLaunch", "WIN", {}},
        {"MacLaunch", "CMD+SPACE", {}},
        {"ShowScrollButton", true, true},
        {"AutoConnect", "", ""},
        {"AutoConnectDelay", 0.0, 0.0},
        {"ProximitySensor", false, false},
        {"AutoCorrection", true, true},
        {"DebugMode", false, false},
        {"SendUnicode", false, false},
        {"ScrollingMomentum", true, true},
        {"ReverseScrolling", false, false},
        {"TrackingMomentum", false, false},
        {"PinKeyboard", true, false},
        {"AutoPause", true, true},
        {"LandscapeTrackpad", false, false},
        {"LongTap", "", ""},
        {"LongTapMac", "", ""},
        {"FourUp", "[WIN+d]", "[WIN+d]"},
        {"FourDown", "[CTRL+WIN+TAB]", "[CTRL+WIN+TAB]"},
        {"FourUpMac", "[F11]", "[F11]"},
        {"FourDownMac", "[F9]", "[F9]"},
        {"Quillex", false, false},
        {"StayConnected", false, false},
        {"PointerUpdateInterval", 200.0, 200.0},
        {"ShakeMenuEnabled", true, true},
        {"ConnectLaunch", true, true},
        {"ReverseGestures", false, false},
        {"DoubleSizeAdjust", false, false},
        {"SwapMouse23", {}, false},
        {"FreePlayAlertCount", {}, 0},
        {"ConnectCount", {}, 0},
        {"ReviewStatus", {}, ""},
    };
    return specs;
}

namespace {

// The reference points into the static table, so callers may hold it without a lock. Keys that are
// not in the table answer null.
const Value& fallbackFor(std::string_view key) {
    for (const SettingSpec& spec : settingSpecs())
        if (key == spec.key) return spec.fallbackValue;
    return Value::null();
}

// The result is never null: a value that is not a dictionary gives an empty one. Code using
// settings_ and perHostSettings_ relies on that and dereferences them unchecked.
std::shared_ptr<platform::MapDictionary> mutableDictionaryFrom(const Value& value) {
    auto dict = std::make_shared<platform::MapDictionary>();
    if (auto source = value.asDictionary())
        source->forEach([&](const std::string& key, const Value& v) { dict->setObjectForKey(v, key); });
    return dict;
}

// The caller must hold mutex_ while the copy is made. The copy is deep, so its receiver can read
// or change it without the lock and without touching the store.
Value copyOf(const std::shared_ptr<platform::MapDictionary>& dict) { return Value(dict).deepMutableCopy(); }

}  // namespace

std::shared_ptr<SettingsManager> SettingsManager::create(std::string documentsDirectory,
                                                         std::shared_ptr<SettingsConnection> connection,
                                                         std::weak_ptr<SettingsEnvironment> environment,
                                                         platform::NotificationCenter& center) {
    // The constructor is private, so std::make_shared cannot reach it. Owning the object by
    // shared_ptr before the next steps is needed for the observer target and the weak pointer
    // below.
    std::shared_ptr<SettingsManager> store(
        new SettingsManager(std::move(documentsDirectory), std::move(connection), std::move(environment), center));
    store->init();
    const platform::Target self(store);
    // The handlers hold a weak pointer, so a registration does not keep the store alive; a
    // notification arriving after its end does nothing. Observing starts after init, so a handler
    // never meets a store whose settings are not yet read.
    std::weak_ptr<SettingsManager> weak = store;
    center.addObserver(self, kConnectCompletedNotification, {}, [weak](const platform::Notification&) {
        if (auto s = weak.lock()) s->handleConnectionSuccessNotification();
    });
    center.addObserver(self, kReconnectCompletedNotification, {}, [weak](const platform::Notification&) {
        if (auto s = weak.lock()) s->handleReconnectionSuccessNotification();
    });
    return store;
}

SettingsManager::SettingsManager(std::string documentsDirectory, std::shared_ptr<SettingsConnection> connection,
                                 std::weak_ptr<SettingsEnvironment> environment, platform::NotificationCenter& center)
    : documents_(std::move(documentsDirectory)),
      settingsPath_((std::filesystem::path(documents_) / "settings.plist").string()),
      connection_(std::move(connection)),
      environment_(std::move(environment)),
      center_(center),
      settings_(std::make_shared<platform::MapDictionary>()),
      perHostSettings_(std::make_shared<platform::MapDictionary>()) {}

// A destructor can no longer obtain a shared_ptr to its own object, so the target is built from
// the bare address.
SettingsManager::~SettingsManager() { center_.removeObserver(platform::Target::unretained(this)); }

void SettingsManager::init() {
    auto environment = environment_.lock();
    scale_ = environment ? environment->imageScale() : 1.0;

    bool stayAwake = false, proximity = false;
    {
        std::lock_guard lock(mutex_);
        settingsChanged_ = false;
        recentProfiles_.clear();
        perHostSettings_->removeAllObjects();
        // Defaults are for a first start only. A file that exists but cannot be
        // read is set aside (never deleted, so the user's data can be rescued)
        // and the store starts empty: every lookup answers its fallback.
        const bool hadFile = platform::fileExists(settingsPath_);
        // Three cases: a readable file is used as it stands, an unreadable one leaves the store
        // empty, and no file brings the defaults. hadFile is taken before this read because
        // reading can move a bad file away; tested afterwards, that case would pass for a first
        // start. setDefaults locks mutex_ again, which works because the mutex is recursive.
        if (std::optional<Value> stored = readDictionaryFile(settingsPath_))
            settings_ = mutableDictionaryFrom(*stored);
        else if (hadFile)
            settings_ = std::make_shared<platform::MapDictionary>();
        else
            setDefaults();
        // Where the application does not stay alive in the background, the last profile and
        // overlay are restored from the global settings. An entry of the wrong type counts as
        // absent.
        if (environment && !environment->isMultitaskingSupported()) {
            const Value& lastProfile = settings_->objectForKey("lastProfile");
            currentProfile_ = lastProfile.isString() ? std::optional(lastProfile.stringValue()) : std::nullopt;
            const Value& lastOverlay = settings_->objectForKey("lastOverlay");
            overlayIndex_ = lastOverlay.isNumber() ? lastOverlay : Value();
        }
        // Both flags are copied out under the lock and applied after it is released, so the
        // environment is not called with mutex_ held.
        stayAwake = settings_->objectForKey("StayAwake").boolValue();
        proximity = settings_->objectForKey("ProximitySensor").boolValue();
    }
    if (environment) {
        environment->setIdleTimerDisabled(stayAwake);
        environment->setProximityMonitoringEnabled(proximity);
        const std::string background = (std::filesystem::path(documents_) / "background.png").string();
        auto image = platform::fileExists(background) ? environment->loadImage(background, scale_) : nullptr;
        std::lock_guard lock(mutex_);
        bgImage_ = std::move(image);
    }
    if (connection_) {
        // These two go through the full lookup, so an empty store still sends the fallbacks: false
        // for SendUnicode, and 200 for PointerUpdateInterval.
        connection_->setSendUnicode(getValueForSetting("SendUnicode").boolValue());
        applyPointerUpdateInterval(getValueForSetting("PointerUpdateInterval"));
    }
}

void SettingsManager::setDefaults() {
    std::lock_guard lock(mutex_);
    settings_ = std::make_shared<platform::MapDictionary>();
    for (const SettingSpec& spec : settingSpecs())
        if (!spec.defaultValue.isNull()) settings_->setObjectForKey(spec.defaultValue, spec.key);
}

// The caller holds mutex_. A stored per-computer value hides the global one, and the table is
// asked last. With SwapMouse23 true for this computer the answer is true; without an entry in
// either dictionary it is false, from the table.
Value SettingsManager::lookupLocked(std::string_view key) const {
    if (key == kProfileKey) return currentProfile_ ? Value(*currentProfile_) : Value();
    if (key == kOverlayIndexKey) return overlayIndex_;
    if (const Value* v = perHostSettings_->find(key)) return *v;
    if (const Value* v = settings_->find(key)) return *v;
    return fallbackFor(key);
}

Value SettingsManager::getValueForSetting(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return lookupLocked(key);
}

void SettingsManager::setValueForSetting(Value value, std::string_view key) {
    auto environment = environment_.lock();
    if (key == kProfileKey) {
        // A value that is not a string leaves this empty and so clears the current profile. An
        // empty string does become the current profile, but addFavorite does not list it.
        std::optional<std::string> profile;
        if (auto name = value.asString()) profile = std::string(*name);
        if (profile) addFavorite(*profile);
        std::lock_guard lock(mutex_);
        // Compared by value: choosing the profile already active keeps its overlay.
        if (profile != currentProfile_) {
            currentProfile_ = std::move(profile);
            overlayIndex_ = Value();
        }
        return;
    }
    if (key == kOverlayIndexKey) {
        std::lock_guard lock(mutex_);
        overlayIndex_ = std::move(value);
        return;
    }
    if (key == kSwapMouse23Key) {
        {
            std::lock_guard lock(mutex_);
            // Null drops the override, so lookups fall through to the next layer. This entry
            // reaches disk through saveHostSettings, which is why settingsChanged_ stays
            // untouched.
            if (value.isNull())
                perHostSettings_->removeObjectForKey(key);
            else
                perHostSettings_->setObjectForKey(value, key);
        }
        if (!value.isNull() && connection_) connection_->setSwapMouse23(value.boolValue());
        return;
    }
    {
        std::lock_guard lock(mutex_);
        const Value* stored = settings_->find(key);
        // The comparison is with the stored entry, not with the answer of a lookup. Storing false
        // over a stored false returns here, with no save pending and nothing applied. Storing
        // false for an absent PinKeyboard does write it, although the fallback is false too.
        if (stored ? *stored == value : value.isNull()) return;
        if (value.isNull())
            settings_->removeObjectForKey(key);
        else
            settings_->setObjectForKey(value, key);
        settingsChanged_ = true;
    }
    // The lock is released by now, and this point is reached only after a real change.
    if (key == "StayAwake") {
        if (environment) environment->setIdleTimerDisabled(value.boolValue());
    } else if (key == "ProximitySensor") {
        if (environment) environment->setProximityMonitoringEnabled(value.boolValue());
    } else if (key == "SendUnicode") {
        if (connection_) connection_->setSendUnicode(value.boolValue());
    } else if (key == "PointerUpdateInterval") {
        applyPointerUpdateInterval(value);
    }
}

void SettingsManager::applyPointerUpdateInterval(const Value& value) {
    // A rate of zero, a negative or a non-numeric one would give an infinite
    // or negative interval; the connection keeps the interval it has.
    if (!connection_ || !value.isNumber()) return;
    const double rate = value.doubleValue();
    // Written as a negated comparison so that NaN is refused too, since NaN > 0 is false. A rate
    // of 200 passes and gives an interval of 1/200 = 0.005.
    if (!(rate > 0) || !std::isfinite(rate)) return;
    connection_->setPointerEventUpdateInterval(1.0 / rate);
}

platform::Status SettingsManager::saveSettings() {
    platform::Status status;
    {
        std::lock_guard lock(mutex_);
        if (settingsChanged_) {
            // Owner-only: the file holds the last connection's record.
            status = writePropertyList(settingsPath_, Value(settings_), 0600);
            // A failed write keeps the flag, so that the next save tries again.
            if (status) settingsChanged_ = false;
        }
    }
    // The computer's file is written even when the global write failed. If both fail, the caller
    // gets the global error.
    platform::Status host = saveHostSettings();
    return status ? host : status;
}

// The caller holds mutex_. The pad screen to reopen and the mouse swap are handed back through the
// parameters, so that the caller can act on them after unlocking.
void SettingsManager::loadHostSettingsLocked(PadScreen& reopen, std::optional<bool>& swapMouse23) {
    recentProfiles_.clear();
    perHostSettings_->removeAllObjects();
    reopen = PadScreen::None;
    swapMouse23.reset();
    // With no computer set, the favourites and overrides are emptied, but the current profile and
    // overlay stay. With a computer whose settings do not load, those two are cleared as well.
    if (!hostName_) return;
    std::optional<HostSettings> host = HostSettings::load(documents_, *hostName_);
    if (!host) {
        currentProfile_.reset();
        overlayIndex_ = Value();
        return;
    }
    recentProfiles_ = host->favorites;
    perHostSettings_ = mutableDictionaryFrom(host->settings);
    currentProfile_ = host->latest;
    overlayIndex_ = host->overlay;
    reopen = host->gesture;
    if (const Value* swap = perHostSettings_->find(kSwapMouse23Key)) swapMouse23 = swap->boolValue();
}

void SettingsManager::loadHostSettings() {
    PadScreen reopen;
    std::optional<bool> swapMouse23;
    {
        std::lock_guard lock(mutex_);
        loadHostSettingsLocked(reopen, swapMouse23);
    }
    auto environment = environment_.lock();
    if (environment && reopen != PadScreen::None)
        environment->pushPadScreen(reopen, !environment->isMultitaskingSupported());
    if (swapMouse23 && connection_) connection_->setSwapMouse23(*swapMouse23);
    center_.postNotificationName(kProfileAddedNotification);
}

// The caller holds mutex_ and supplies the open pad screen. With no computer set, nothing is
// written and the result is success.
platform::Status SettingsManager::saveHostSettingsLocked(PadScreen openPad) {
    if (!hostName_) return {};
    HostSettings host;
    host.gesture = openPad;
    host.latest = currentProfile_;
    host.overlay = overlayIndex_;
    host.favorites = recentProfiles_;
    host.settings = Value(perHostSettings_);
    return host.save(documents_, *hostName_);
}

platform::Status SettingsManager::saveHostSettings() {
    auto environment = environment_.lock();
    // The navigation stack is asked before locking. Without an environment the screen is recorded
    // as None.
    const PadScreen openPad = environment ? environment->padScreenOnNavigationStack() : PadScreen::None;
    std::lock_guard lock(mutex_);
    return saveHostSettingsLocked(openPad);
}

// New names go to the end; a name already listed keeps its place. Without a current computer there
// is no list to add to, so the call does nothing.
void SettingsManager::addFavorite(const std::string& profileName) {
    std::lock_guard lock(mutex_);
    if (profileName.empty() || !hostName_) return;
    for (const std::string& name : recentProfiles_)
        if (name == profileName) return;
    recentProfiles_.push_back(profileName);
}

void SettingsManager::deleteSettingsForHost(const std::optional<std::string>& hostName) {
    if (!hostName) return;
    (void)HostSettings::remove(documents_, *hostName);  // errors ignored: nothing to keep
    bool wasCurrent;
    {
        std::lock_guard lock(mutex_);
        wasCurrent = hostName_ == hostName;
        if (wasCurrent) {
            // Forgetting the name also stops later saves: saveHostSettings returns early without
            // one, so the deleted file is not written again.
            hostName_.reset();
            currentProfile_.reset();
            overlayIndex_ = Value();
            recentProfiles_.clear();
            perHostSettings_->removeAllObjects();
        }
    }
    if (auto environment = environment_.lock(); wasCurrent && environment) environment->popToRootViewController();
}

// The order matters. Saving comes first, while hostName_ and the layer still belong to the old
// computer and its pad screen is still on the stack; after the pop the screen would be recorded as
// None. The new name must be set before loading, which picks the file by it. If the same computer
// connects again, nothing is reloaded and unsaved changes stay.
void SettingsManager::switchToConnectedHost() {
    if (!connection_) return;
    const std::string connected = connection_->hostName();
    if (hostName() == connected) return;
    (void)saveHostSettings();  // a failed write of the previous computer's file is not fatal here
    if (auto environment = environment_.lock()) environment->popToRootViewController();
    setHostName(connected);
    loadHostSettings();
}

void SettingsManager::launchCurrentProfile() {
    if (!connection_ || !getValueForSetting("ConnectLaunch").boolValue()) return;
    connection_->sendProfile(currentProfile().value_or(std::string()));
}

void SettingsManager::handleConnectionSuccessNotification() {
    // The switch comes first because both ConnectLaunch and the profile to launch may come from
    // the new computer's settings.
    switchToConnectedHost();
    launchCurrentProfile();
}

void SettingsManager::handleReconnectionSuccessNotification() {
    // A reconnect that restores the last connection after a fresh start is
    // the first connection of this run: without loading that computer's
    // settings, its favourites and overrides would be missing and later
    // changes would never be saved.
    switchToConnectedHost();
    launchCurrentProfile();
}

Value SettingsManager::settings() const {
    std::lock_guard lock(mutex_);
    return copyOf(settings_);
}

Value SettingsManager::perHostSettings() const {
    std::lock_guard lock(mutex_);
    return copyOf(perHostSettings_);
}

std::optional<std::string> SettingsManager::hostName() const {
    std::lock_guard lock(mutex_);
    return hostName_;
}

// Changes the name alone. Until loadHostSettings runs, the layer in memory is still the previous
// one, and a save in between would write it under the new name.
void SettingsManager::setHostName(std::optional<std::string> hostName) {
    std::lock_guard lock(mutex_);
    hostName_ = std::move(hostName);
}

std::optional<std::string> SettingsManager::currentProfile() const {
    std::lock_guard lock(mutex_);
    return currentProfile_;
}

// Unlike setting "Profile" through setValueForSetting, this neither adds a favourite nor resets
// the overlay.
void SettingsManager::setCurrentProfile(std::optional<std::string> profile) {
    std::lock_guard lock(mutex_);
    currentProfile_ = std::move(profile);
}

Value SettingsManager::overlayIndex() const {
    std::lock_guard lock(mutex_);
    return overlayIndex_;
}

void SettingsManager::setOverlayIndex(Value index) {
    std::lock_guard lock(mutex_);
    overlayIndex_ = std::move(index);
}

std::vector<std::string> SettingsManager::recentProfiles() const {
    std::lock_guard lock(mutex_);
    return recentProfiles_;
}

// Replaces the list as given; the checks of addFavorite for empty and repeated names do not apply
// here.
void SettingsManager::setRecentProfiles(std::vector<std::string> profiles) {
    std::lock_guard lock(mutex_);
    recentProfiles_ = std::move(profiles);
}

bool SettingsManager::settingsChanged() const {
    std::lock_guard lock(mutex_);
    return settingsChanged_;
}

std::shared_ptr<ui::UIImage> SettingsManager::bgImage() const {
    std::lock_guard lock(mutex_);
    return bgImage_;
}

// Replaces the picture in memory; background.png is not written.
void SettingsManager::setBgImage(std::shared_ptr<ui::UIImage> image) {
    std::lock_guard lock(mutex_);
    bgImage_ = std::move(image);
}

}  // namespace zr
