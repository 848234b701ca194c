// The trackpad screen's gesture settings (the settings first, the profile's keys on top), its
// notification handlers and the split mode (the system keyboard under the trackpad).
#include <filesystem>

#include "core/ProfileFolder.h"
#include "core/SettingsManager.h"
#include "platform/Check.h"
#include "screens/AppServices.h"
#include "trackpad/CircularScrollingView.h"
#include "trackpad/ControlPadHooks.h"
#include "trackpad/TrackpadViewController.h"
#include "ui/UIApplication.h"

namespace zr {

using platform::Value;
using Action = std::optional<std::string> GestureActions::*;

namespace {

// A numeric setting and the value used when the stored one is neither a number nor a string.
struct PlainSetting {
    const char* key;
    double fallback;
};
constexpr PlainSetting kTrackingSpeed{"TrackingSpeed", 2.5};
constexpr PlainSetting kScrollingSpeed{"ScrollingSpeed", 5.0};
constexpr double kDoubleSizeFactor = 4.0;

/// A gesture setting: the Windows and Mac keys, the action it sets and the defaults (null:
/// no default, the action is then not set and the surface uses its own behaviour).
struct GestureSetting {
    const char* key;
    const char* macKey;
    // A pointer to a member of GestureActions, which lets one loop fill every field named in the
    // table.
    Action action;
    const char* fallback;
    const char* macFallback;
};
// For a four-finger drag up without a stored value, Windows gets "[WIN+d]" and a Mac "[F11]".
const GestureSetting kGestureSettings[] = {
    {"LongTap", "LongTapMac", &GestureActions::oneFingerLongTap, "", ""},
    {"Pinch", "PinchMac", &GestureActions::twoFingerPinch, nullptr, nullptr},
    {"Unpinch", "UnpinchMac", &GestureActions::twoFingerUnpinch, nullptr, nullptr},
    {"ThreeTap", "ThreeTapMac", &GestureActions::threeFingerTap, nullptr, nullptr},
    {"ThreeUp", "ThreeUpMac", &GestureActions::threeFingerDragUp, nullptr, nullptr},
    {"ThreeDown", "ThreeDownMac", &GestureActions::threeFingerDragDown, nullptr, nullptr},
    {"ThreeLeft", "ThreeLeftMac", &GestureActions::threeFingerDragLeft, nullptr, nullptr},
    {"ThreeRight", "ThreeRightMac", &GestureActions::threeFingerDragRight, nullptr, nullptr},
    {"FourUp", "FourUpMac", &GestureActions::fourFingerDragUp, "[WIN+d]", "[F11]"},
    {"FourDown", "FourDownMac", &GestureActions::fourFingerDragDown, "[CTRL+WIN+TAB]", "[F9]"},
};

/// A profile key of "trackpad.plist" and the action it sets; `keepsCurrent` NO: without an
/// entry the action is cleared (the surface's own four-finger switcher then runs).
struct ProfileKey {
    const char* key;
    Action action;
    bool keepsCurrent;
};
// applyTrackpadBaselineSettings reads this table too and clears the rows marked false. The long
// tap has no row, so a profile cannot change it.
const ProfileKey kProfileKeys[] = {
    {"2f_pinch", &GestureActions::twoFingerPinch, true},
    {"2f_unpinch", &GestureActions::twoFingerUnpinch, true},
    {"3f_tap", &GestureActions::threeFingerTap, true},
    {"3f_drag_up", &GestureActions::threeFingerDragUp, true},
    {"3f_drag_down", &GestureActions::threeFingerDragDown, true},
    {"3f_drag_left", &GestureActions::threeFingerDragLeft, true},
    {"3f_drag_right", &GestureActions::threeFingerDragRight, true},
    {"4f_drag_up", &GestureActions::fourFingerDragUp, true},
    {"4f_drag_down", &GestureActions::fourFingerDragDown, true},
    {"4f_drag_left", &GestureActions::fourFingerDragLeft, false},
    {"4f_drag_right", &GestureActions::fourFingerDragRight, false},
};

// Treats an empty entry like a missing one, so the caller moves on to its next choice. The view
// returned owns no text and has to be copied while the dictionary lives.
std::optional<std::string_view> nonEmptyString(const Value& dictionary, const std::string& key) {
    const auto s = dictionary[key].asString();
    return s && !s->empty() ? s : std::nullopt;
}

}  // namespace

// On a Mac "3f_tap" is looked up as "3f_tap_mac", then as "3f_tap", and then the fallback is used;
// elsewhere the "_mac" entry is not read. An empty "_mac" entry falls through to the plain key.
std::optional<std::string> TrackpadViewController::getActionForKeyFromDictionaryWithDefault(
    const std::string& key, const Value& dictionary, std::optional<std::string> fallback) const {
    std::optional<std::string_view> value;
    if (isMac()) value = nonEmptyString(dictionary, key + "_mac");
    if (!value) value = nonEmptyString(dictionary, key);
    return value ? std::optional<std::string>(*value) : fallback;
}

// Overwrites the gestures of the active profile as well, so with a profile
// applyTrackpadProfileSettings has to run after it. Does nothing until both the trackpad and the
// settings store exist.
void TrackpadViewController::applyTrackpadBaselineSettings() {
    ZR_DCHECK_MAIN_THREAD();
    auto surface = trackpadView();
    auto store = AppServices::sharedSettings();
    if (!surface || !store) return;
    auto number = [&](const PlainSetting& s) {
        const Value v = store->getValueForSetting(s.key);
        // Text is accepted as well as a number, so a speed stored as a string still counts.
        return static_cast<float>(v.isNumber() || v.isString() ? v.doubleValue(s.fallback) : s.fallback);
    };
    auto flag = [&](const char* key, bool fallback) { return store->getValueForSetting(key).boolValue(fallback); };

    surface->setTrackingSpeed(number(kTrackingSpeed));
    surface->setScrollingSpeed(number(kScrollingSpeed));
    surface->setShowButtons(flag("ShowButtons", true));
    surface->setShowScrollButton(flag("ShowScrollButton", true));
    surface->setDragLock(flag("DragLock", false));
    surface->setUseScrollingMomentum(flag("ScrollingMomentum", true));
    surface->setUseTrackingMomentum(flag("TrackingMomentum", false));
    surface->setReverseScrolling(flag("ReverseScrolling", false));

    const bool mac = isMac();
    // Works on a copy of the current actions, so a field that neither table names keeps its value.
    GestureActions actions = surface->actions();
    for (const GestureSetting& g : kGestureSettings) {
        const Value v = store->getValueForSetting(mac ? g.macKey : g.key);
        const char* fallback = mac ? g.macFallback : g.fallback;
        // Any stored string counts here, even an empty one, unlike in the profile lookup, where an
        // empty entry is passed over.
        if (auto s = v.asString())
            actions.*g.action = std::string(*s);
        else if (fallback)
            actions.*g.action = std::string(fallback);
        else
            actions.*g.action = std::nullopt;
    }
    // The four-finger sideways swipes have no setting: without a profile the surface's own
    // switcher runs, so a profile's actions for them go with the profile.
    for (const ProfileKey& k : kProfileKeys)
        if (!k.keepsCurrent) actions.*k.action = std::nullopt;
    surface->setActions(std::move(actions));

    const float scrolling = number(kScrollingSpeed);
    const bool reverse = flag("ReverseScrolling", false);
    // The scroll button's view may be of another kind, and is then left alone. The dial and the
    // footer get the trackpad's own values so that scrolling behaves alike in all three.
    if (auto dial = std::dynamic_pointer_cast<CircularScrollingView>(surface->scrollButtonView())) {
        dial->setScrollingSpeed(scrolling);
        dial->setReverseScrolling(reverse);
        dial->setUseScrollingMomentum(surface->useScrollingMomentum());
    }
    if (auto footer = footerView()) {
        footer->setScrollingSpeed(scrolling);
        footer->setReverseScrolling(reverse);
        footer->setUseScrollingMomentum(surface->useScrollingMomentum());
    }
    // Has to follow the setTrackingSpeed call above, which starts again from the stored speed;
    // repeated calls therefore do not multiply the factor up. The default of 2.5 becomes 10. The
    // model only has to begin with "iPad".
    if (ui::UIDevice::currentDevice().model().rfind("iPad", 0) == 0 && flag("DoubleSizeAdjust", false))
        surface->setTrackingSpeed(surface->trackingSpeed() * static_cast<float>(kDoubleSizeFactor));
}

Value TrackpadViewController::profileDictionary() const {
    // With an empty dictionary every lookup misses, so applying it leaves just the fallbacks.
    if (!currentProfile_ || currentProfile_->empty()) return Value::dictionary();
    return ProfileFolder::current().trackpadDictionary(*currentProfile_);
}

// Lays the profile's entries over the actions the trackpad has now. When the profile changes, the
// baseline must run first, or gestures of the previous profile would survive wherever the new one
// has no entry.
void TrackpadViewController::applyTrackpadProfileSettings() {
    ZR_DCHECK_MAIN_THREAD();
    auto surface = trackpadView();
    if (!surface) return;
    const Value dictionary = profileDictionary();
    GestureActions actions = surface->actions();
    for (const ProfileKey& k : kProfileKeys) {
        // A profile without "3f_tap" keeps the action from the settings, while one without
        // "4f_drag_left" ends with none.
        auto fallback = k.keepsCurrent ? actions.*k.action : std::nullopt;
        actions.*k.action = getActionForKeyFromDictionaryWithDefault(k.key, dictionary, fallback);
    }
    surface->setActions(std::move(actions));
}

// --- notification handlers ---

void TrackpadViewController::handleBackgroundImageChangedNotification() {
    // Both caches are emptied before the pads are refreshed, so that nothing cached under the
    // earlier wallpaper is left to be used again.
    ZR_DCHECK_MAIN_THREAD();
    std::error_code ignored;
    // With an error code passed in, a failed removal does not throw and the wallpaper still
    // changes; a folder that does not exist is no error.
    std::filesystem::remove_all(ProfileFolder::current().cacheRoot(), ignored);
    auto hooks = ControlPadHooks::shared();
    if (hooks) hooks->clearCache();
    auto store = AppServices::sharedSettings();
    auto wallpaper = store ? store->bgImage() : nullptr;
    if (auto surface = trackpadView())
        surface->wallpaperView()->setImage(wallpaper ? wallpaper : ui::UIImage::imageNamed("trackpad-bg.png"));
    // The pads get the user's wallpaper as it is, null included; the default picture goes to the
    // trackpad alone.
    if (hooks)
        for (const auto& pad : controlPads()) hooks->setWallpaperAndRefresh(*pad, wallpaper);
}

void TrackpadViewController::handleConnectionCompletedNotification() {
    ZR_DCHECK_MAIN_THREAD();
    appearCount_ += 1;
    auto connection = AppServices::sharedConn();
    // The button is selected while there is no connection.
    if (settingsButton_) settingsButton_->setSelected(!connection || !connection->isConnected());
    // The order matters: the baseline resets the gestures, and the profile then puts its own on
    // top.
    applyTrackpadBaselineSettings();
    applyTrackpadProfileSettings();
}

void TrackpadViewController::handleProfileNotification() {
    ZR_DCHECK_MAIN_THREAD();
    currentProfile_.reset();
    // The two cache members are emptied together so that neither keeps entries the other has lost.
    cacheFifo_.clear();
    cacheData_.clear();
    // The rebuild of an appearance, without counting one: a profile added while another screen
    // shows must not open the gate that the second appearance opens.
    if (isViewLoaded()) rebuildForProfile();
}

void TrackpadViewController::handleClearProfileNotification() {
    ZR_DCHECK_MAIN_THREAD();
    // The 0 picks the fade. A second notification finds no profile and changes nothing.
    if (currentProfile_ && !currentProfile_->empty()) clearProfile(0);
}

void TrackpadViewController::handleToggleSplitScreenNotification() {
    ZR_DCHECK_MAIN_THREAD();
    auto nav = navigationController();
    // Acts only while this screen is the visible one, so the keyboard does not come up over
    // another.
    if (nav && nav->visibleViewController() == sharedController()) toggleSplitView(true);
}

void TrackpadViewController::handleConnectionLost() {
    ZR_DCHECK_MAIN_THREAD();
    // The test is needed because toggleSplitView would otherwise open the split when none is open.
    if (isSplit_) toggleSplitView(true);
}

void TrackpadViewController::handleLongPress(ui::UIGestureRecognizer& recognizer) {
    ZR_DCHECK_MAIN_THREAD();
    // A long press goes on to report further states; acting on those too would close the split
    // again at once.
    if (recognizer.state() == ui::UIGestureRecognizerState::Began) toggleSplitView(true);
}

// Opens or closes the split according to isSplit_. keepBars matters only on closing: with false
// the footer returns if there are tabs, and the tool bar is hidden.
void TrackpadViewController::toggleSplitView(bool keepBars) {
    ZR_DCHECK_MAIN_THREAD();
    const auto& field = outlets_.textField;
    if (!isSplit_) {
        // The flag changes before the first-responder calls, here and on closing, so code they
        // call back into sees the new state.
        isSplit_ = true;
        if (keyboardButton_) keyboardButton_->setSelected(true);
        // The controller gives up first responder before the field takes it. Closing runs the
        // other way: the field lets go, and then the controller takes it back.
        resignFirstResponder();
        if (field) {
            field->setText(" ");
            field->becomeFirstResponder();
        }
        return;
    }
    isSplit_ = false;
    if (outlets_.textLabel) outlets_.textLabel->setHidden(true);
    if (keyboardButton_) keyboardButton_->setSelected(false);
    if (!keepBars) {
        if (footerView_) footerView_->setHidden(tabBarActions_.empty());
        if (outlets_.toolBar) outlets_.toolBar->setHidden(true);
    }
    if (field) field->resignFirstResponder();
    becomeFirstResponder();
}

}  // namespace zr
