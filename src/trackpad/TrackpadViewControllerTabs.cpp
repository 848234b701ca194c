// The trackpad screen's profile tabs: the dispatch of a tab's action, the swipes between pad
// tabs, the presenters, the footer bar's messages and the shake.
#include <algorithm>

#include "core/SettingsManager.h"
#include "platform/Check.h"
#include "remote/MacroString.h"
#include "screens/AppServices.h"
#include "screens/ScreenPresentation.h"
#include "trackpad/CircularScrollingView.h"
#include "trackpad/TrackpadViewController.h"
#include "ui/UIViewAnimation.h"

namespace zr {

using namespace ui;

namespace {

constexpr const char* kControlPadTag = "[CONTROLPAD";
constexpr const char* kOverlayTag = "[OVERLAY";
constexpr const char* kBoxeeTag = "[BOXEE";
constexpr const char* kGamePadTag = "[GAMEPAD";
constexpr const char* kGesturePadTag = "[GESTUREPAD";
/// The tab actions that open something on the phone instead of being sent to the computer.
constexpr const char* kPhoneTabTags[] = {kControlPadTag, kOverlayTag, kBoxeeTag, kGamePadTag, kGesturePadTag};
constexpr double kScrollFade = 0.3;
/// A single pad taller than this fades while the footer's dial scrolls (the bottom pad stays).
constexpr double kPadFadedWhileScrolling = 80;

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// --- dispatch ---

std::shared_ptr<UIButton> TrackpadViewController::footerButton(int tag) const {
    if (!footerView_ || tag < 1) return nullptr;
    for (const auto& view : footerView_->subviews())
        if (auto button = std::dynamic_pointer_cast<UIButton>(view); button && button->tag() == tag) return button;
    return nullptr;
}

bool TrackpadViewController::isPadTabNumber(int tag) const {
    if (tag < 1 || tag > static_cast<int>(std::min(tabBarActions_.size(), kMaxFooterTabs))) return false;
    const std::string& action = tabBarActions_[static_cast<std::size_t>(tag - 1)].action;
    return startsWith(action, kControlPadTag) || startsWith(action, kOverlayTag);
}

bool TrackpadViewController::opensOnPhone(int tag) const {
    if (tag < 1 || tag > static_cast<int>(std::min(tabBarActions_.size(), kMaxFooterTabs))) return false;
    const std::string action = tabBarActions_[static_cast<std::size_t>(tag - 1)].actionFor(isMac());
    return std::any_of(std::begin(kPhoneTabTags), std::end(kPhoneTabTags),
                       [&](const char* prefix) { return startsWith(action, prefix); });
}

void TrackpadViewController::processFooterButtonAnimated(const std::shared_ptr<UIButton>& button, bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    if (!button) return;
    const int tag = static_cast<int>(button->tag());
    if (tag < 1 || tag > static_cast<int>(tabBarActions_.size())) return;
    // Whatever is still sliding or fading ends first, so this tap starts from a settled screen.
    finishRunningTransitions();
    const std::string action = tabBarActions_[static_cast<std::size_t>(tag - 1)].actionFor(isMac());
    // A tab with nothing to do on this computer (only a Mac action, on a PC) is not a tap on
    // another tab: the open one stays lit with its pads, and nothing is remembered.
    if (action.empty()) return;

    // The open tab is unlit when this one replaces what it shows, and only then: a step that
    // opens nothing (a name that cannot be a file of the profile) leaves it lit with its pads.
    const int opened = activeTabButton_;
    bool unlit = false;
    auto unlightOpenTab = [&] {
        if (unlit || opened == -1 || opened == tag) return;
        unlit = true;
        if (auto active = footerButton(opened)) active->setSelected(false);
    };

    for (const std::string& step : MacroString::splitSteps(action)) {
        if (step.empty()) continue;
        if (startsWith(step, kControlPadTag)) {
            // A name that is missing or cannot be a file of the profile changes nothing.
            const std::string name = tabActionName(step);
            if (!isSafePadName(name)) continue;
            unlightOpenTab();
            button->setSelected(!button->isSelected());
            if (activeTabButton_ == tag) {
                beginToggleControlPads({});
                activeTabButton_ = -1;
            } else if (activeTabButton_ == -1) {
                const auto pads = loadControlPads(name);
                if (animated)
                    beginToggleControlPads(pads);
                else
                    toggleControlPads(pads);
                activeTabButton_ = tag;
            } else {
                if (overlays_.view()) {
                    toggleOverlay(animated);
                    overlayName_.clear();
                }
                transitionControlPads(loadControlPads(name), tag > activeTabButton_ ? 1 : 0);
                activeTabButton_ = tag;
            }
        } else if (startsWith(step, kOverlayTag)) {
            const std::string name = tabActionName(step);
            if (!isSafePadName(name)) continue;
            unlightOpenTab();
            button->setSelected(!button->isSelected());
            if (name == overlayName_) {
                toggleOverlay(animated);
                overlayName_.clear();
                activeTabButton_ = -1;
            } else if (overlays_.view()) {
                slideOverlay(name, tag);
                overlayName_ = name;
                activeTabButton_ = tag;
            } else {
                if (!controlPads_.empty()) beginToggleControlPads({});
                loadOverlay(name);
                toggleOverlay(animated);
                overlayName_ = name;
                activeTabButton_ = tag;
            }
        } else if (startsWith(step, kBoxeeTag)) {
            raiseBoxee();
        } else if (startsWith(step, kGamePadTag)) {
            const auto args = MacroString::split(step.substr(1, step.size() >= 2 ? step.size() - 2 : 0), ":");
            raiseGamePad(args.size() >= 2 ? std::optional<std::string>(args[1]) : std::nullopt);
        } else if (startsWith(step, kGesturePadTag)) {
            // A tab restored when the screen shows does not open the gesture pad.
            if (animated) raiseGesturePad();
        } else if (!animated) {
            // Nor does it type: its keys wait for a tap, or every showing of its profile would
            // press them on the computer.
            continue;
        } else if (auto connection = AppServices::sharedConn()) {
            connection->doMacro(step);
        }
    }
    rememberOpenTab();
}

void TrackpadViewController::rememberOpenTab() const {
    if (auto store = AppServices::sharedSettings())
        store->setValueForSetting(platform::Value(static_cast<std::int64_t>(rememberedTab())), "overlayIndex");
}

void TrackpadViewController::rememberSettledTab() {
    // A view released by a memory warning remembered its tab as it went; what is left of it
    // (an overlay without its buttons) would tell another.
    if (!isViewLoaded()) return;
    finishRunningTransitions();
    rememberOpenTab();
}

int TrackpadViewController::rememberedTab() const {
    // An overlay whose file is missing, unreadable or without buttons shows nothing and takes
    // no touches: opening it again at the next launch would only hide the tab's own purpose.
    if (activeTabButton_ != -1 && !overlayName_.empty() && overlayActions_.empty()) return -1;
    return activeTabButton_;
}

void TrackpadViewController::footerButtonReleased(UIButton& button) {
    ZR_DCHECK_MAIN_THREAD();
    auto shared = std::dynamic_pointer_cast<UIButton>(button.shared_from_this());
    processFooterButtonAnimated(shared, true);
}

// --- swipes between pad tabs ---

void TrackpadViewController::handleSwipeLeft(UIGestureRecognizer&) {
    ZR_DCHECK_MAIN_THREAD();
    // The neighbour of the tab the user sees coming: a page turn still settling counts as done.
    finishRunningTransitions();
    if (activeTabButton_ == -1) return;
    const int next = activeTabButton_ + 1;
    if (isPadTabNumber(next)) processFooterButtonAnimated(footerButton(next), true);
}

void TrackpadViewController::handleSwipeRight(UIGestureRecognizer&) {
    ZR_DCHECK_MAIN_THREAD();
    finishRunningTransitions();
    if (activeTabButton_ == -1) return;
    const int previous = activeTabButton_ - 1;
    if (isPadTabNumber(previous)) processFooterButtonAnimated(footerButton(previous), true);
}

void TrackpadViewController::handleSwipeVertical(UIGestureRecognizer&) {
    ZR_DCHECK_MAIN_THREAD();
    finishRunningTransitions();
    if (activeTabButton_ == -1) return;
    processFooterButtonAnimated(footerButton(activeTabButton_), true);
}

// --- presenters ---
// Not before the second appearance: nothing covers the screen before it was ever seen.

void TrackpadViewController::raiseKeyboard() {
    ZR_DCHECK_MAIN_THREAD();
    if (appearCount_ <= 1) return;
    if (isSplit_) {
        toggleSplitView(true);
        return;
    }
    if (auto services = AppServices::shared()) services->raiseKeyboard(0);
}

void TrackpadViewController::raiseProfiles() {
    ZR_DCHECK_MAIN_THREAD();
    if (appearCount_ <= 1) return;
    if (isSplit_) toggleSplitView(true);
    if (auto list = screenNamed("AppProfilesViewController")) {
        presentModalViewControllerAnimated(UINavigationController::initWithRootViewController(list), true);
    }
}

void TrackpadViewController::raiseSettings() {
    ZR_DCHECK_MAIN_THREAD();
    if (appearCount_ <= 1) return;
    if (isSplit_) toggleSplitView(true);
    auto nav = navigationController();
    if (auto screen = screenNamed("SettingsViewController"); screen && nav)
        nav->pushViewControllerAnimated(screen, true);
}

// The pad screens are the application delegate's own presenters.

void TrackpadViewController::raiseGesturePad() {
    ZR_DCHECK_MAIN_THREAD();
    if (appearCount_ <= 1) return;
    if (auto services = AppServices::shared()) services->raiseGesturePad();
}

void TrackpadViewController::raiseBoxee() {
    ZR_DCHECK_MAIN_THREAD();
    if (appearCount_ <= 1) return;
    if (auto services = AppServices::shared()) services->raiseBoxee();
}

// --- the footer bar ---

void TrackpadViewController::tabBarViewWasHeld(TabBarView& bar, float /*x*/) {
    ZR_DCHECK_MAIN_THREAD();
    if (!bar.holdJustBegan()) return;
    if (auto services = AppServices::shared()) services->raiseGlobalMacros();
}

void TrackpadViewController::tabBarViewIsScrolling(TabBarView& /*bar*/, bool scrolling) {
    ZR_DCHECK_MAIN_THREAD();
    auto surface = trackpadView();
    auto dial = surface ? std::dynamic_pointer_cast<CircularScrollingView>(surface->scrollButtonView()) : nullptr;
    const auto pads = controlPads_;
    const auto overlay = overlays_.view();
    UIViewAnimation::animateWithDurationAnimationsCompletion(
        kScrollFade,
        [&] {
            if (scrolling) {
                if (dial) dial->highlightButton();
                if (overlay) overlay->setAlpha(0);
                if (surface) surface->setHidden(false);
                // What scrolls shows through: the top pad fades, a bottom pad alone stays.
                if (pads.size() >= 2)
                    pads.front()->setAlpha(0);
                else if (pads.size() == 1 && pads.front()->frame().size.height > kPadFadedWhileScrolling)
                    pads.front()->setAlpha(0);
            } else {
                if (dial) dial->unhighlightButton();
                if (overlay) overlay->setAlpha(1);
                for (const auto& pad : pads) pad->setAlpha(1);
            }
        },
        [pads](bool) { refreshRasterization(pads); });
}

// --- shake ---

void TrackpadViewController::motionBeganWithEvent(UIEventSubtype, UIEvent*) {
    ZR_DCHECK_MAIN_THREAD();
    if (interfaceOrientation() != UIInterfaceOrientation::Portrait) {
        raiseKeyboard();
        return;
    }
    auto store = AppServices::sharedSettings();
    if (!store || !store->getValueForSetting("ShakeMenuEnabled").boolValue(false)) return;
    if (isSplit_) toggleSplitView(true);
    if (auto services = AppServices::shared()) services->raiseGlobalMacros();
}

}  // namespace zr
