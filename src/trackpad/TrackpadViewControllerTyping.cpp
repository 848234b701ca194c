// The trackpad screen's split-typing strip: the hidden field whose every edit goes to the
// computer at once, the label that echoes what was typed and fades, and the toolbar of sticky
// modifiers and Escape that rides on the keyboard (or takes the footer's place when there is
// no on-screen keyboard).
//
// No key may stay down on the computer: each modifier item remembers the key name it pressed
// and releases that one (the computer's kind may flip in between), re-configuring the toolbar
// releases what is held, and so does the end of editing, which every road out of split mode
// (a tap, rotation, the background, leaving the screen, a lost connection) goes through.
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "core/SettingsManager.h"
#include "platform/Check.h"
#include "platform/RunLoop.h"
#include "platform/Utf16.h"
#include "screens/AppServices.h"
#include "trackpad/TrackpadViewController.h"
#include "ui/Metrics.h"
#include "ui/UIApplication.h"
#include "ui/UIImage.h"
#include "ui/UIKeyboard.h"
#include "ui/UIViewAnimation.h"
#include "ui/UIWindow.h"

namespace zr {

using namespace ui;

namespace {

constexpr long kModifierItems = 4;
constexpr long kShiftTag = 4;
constexpr long kEscapeTag = 5;
constexpr double kToolbarHeight = metrics::kToolbarHeight;
constexpr double kShowToolbarDelay = 0.1;
constexpr double kTrackpadTypingSlide = 0.3;
constexpr double kTrackpadTypingFadeIn = 0.3;
constexpr double kFadeOut = 0.5;
constexpr double kLabelShows = 1.5;
constexpr double kTrackpadTypingRoomWithoutTabs = 6;
constexpr double kTrackpadTypingRoomWithTabs = 52;
constexpr double kDefaultKeyboardDuration = 0.25;
constexpr unsigned kSlideOptions = UIViewAnimationOptionBeginFromCurrentState | UIViewAnimationOptionCurveEaseInOut;
// The dark band under the echoed text; without text there is no band over the click zones.
constexpr UIColor kEchoBand = UIColor::colorWithWhiteAlpha(0, 0.6);

/// One toolbar item: what it shows and sends on a Mac and on another computer.
struct ToolbarKey {
    const char* macPicture;
    const char* pcPicture;  // null: the PC title instead
    const char* pcTitle;
    const char* macKey;
    const char* pcKey;
};
constexpr ToolbarKey kToolbarKeys[] = {
    {"ctrl_small.png", nullptr, "ctrl", "CTRL", "CTRL"}, {"opt_small.png", "win_white.png", nullptr, "OPT", "WIN"},
    {"cmd_small.png", nullptr, "alt", "CMD", "ALT"},     {"shift_small.png", nullptr, "shift", "SHIFT", "SHIFT"},
    {"esc_small.png", nullptr, "esc", "ESC", "ESC"},
};

/// The field's text between keystrokes: the edits are refused, so it never changes, and a
/// delete always has a character to take.
constexpr const char* kFieldText = " ";

/// The top of the toolbar above a keyboard of `height`: the screen less the navigation bar
/// (436 on a phone; the window moves up by the status bar meanwhile) less the keyboard and
/// the toolbar.
double toolbarTopAbove(double keyboardHeight) {
    const double base = UIScreen::mainScreen().bounds().size.height - metrics::kNavigationBarHeight;
    return base - keyboardHeight - kToolbarHeight;
}

bool isDown(const UIBarButtonItem& item) { return item.style() == UIBarButtonItemStyle::Done; }

/// `text` with each character in its upper-case form (one for one, no change of length in
/// characters).
std::string upperCased(const std::string& text) {
    const std::u16string units = platform::utf8ToUtf16(text);
    std::u16string out;
    for (std::size_t i = 0; i < units.size();) {
        UChar32 c;
        U16_NEXT(units.data(), i, units.size(), c);
        c = u_toupper(c);
        if (U_IS_BMP(c)) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            out.push_back(U16_LEAD(c));
            out.push_back(U16_TRAIL(c));
        }
    }
    return platform::utf16ToUtf8(out);
}

void setOriginY(UIView& view, double y) {
    CGRect f = view.frame();
    f.origin.y = y;
    view.setFrame(f);
}

}  // namespace

// --- wiring ---

void TrackpadViewController::loadTypingStrip() {
    std::weak_ptr<TrackpadViewController> weak = self();
    if (outlets_.textField) outlets_.textField->setDelegate(std::weak_ptr<UITextFieldDelegate>(self()));
    for (long tag = 1; tag <= kEscapeTag; ++tag) {
        if (auto item = toolbarItem(tag)) {
            item->setTargetAction(platform::Target(weak), "buttonPressed:", [weak](UIBarButtonItem& sender) {
                if (auto s = weak.lock()) s->buttonPressed(sender);
            });
        }
    }
    configToolbar();
}

std::shared_ptr<UIBarButtonItem> TrackpadViewController::toolbarItem(long tag) const {
    switch (tag) {
        case 1: return outlets_.button1;
        case 2: return outlets_.button2;
        case 3: return outlets_.button3;
        case 4: return outlets_.button4;
        case 5: return outlets_.button5;
        default: return nullptr;
    }
}

const std::string& TrackpadViewController::heldKey(long tag) const {
    static const std::string kNone;
    return tag >= 1 && tag <= kModifierItems ? heldKeys_[static_cast<std::size_t>(tag - 1)] : kNone;
}

void TrackpadViewController::registerForKeyboardNotifications() {
    unregisterForKeyboardNotifications();
    auto& center = platform::NotificationCenter::defaultCenter();
    const platform::Target token(keyboardToken_);
    std::weak_ptr<TrackpadViewController> weak = self();
    center.addObserver(token, UIKeyboardWillShowNotification, {}, [weak](const platform::Notification& n) {
        if (auto s = weak.lock()) s->keyboardWillShow(n);
    });
    center.addObserver(token, UIKeyboardWillHideNotification, {}, [weak](const platform::Notification& n) {
        if (auto s = weak.lock()) s->keyboardWillHide(n);
    });
}

void TrackpadViewController::unregisterForKeyboardNotifications() {
    platform::NotificationCenter::defaultCenter().removeObserver(platform::Target(keyboardToken_));
}

// --- the toolbar ---

void TrackpadViewController::configToolbar() {
    ZR_DCHECK_MAIN_THREAD();
    // What is held was pressed under the former kind: released now, by the names it went down with.
    resetToolbar();
    const bool mac = isMac();
    for (long tag = 1; tag <= kEscapeTag; ++tag) {
        auto item = toolbarItem(tag);
        if (!item) continue;
        const ToolbarKey& key = kToolbarKeys[tag - 1];
        const char* picture = mac ? key.macPicture : key.pcPicture;
        item->setImage(picture ? UIImage::imageNamed(picture) : nullptr);
        item->setTitle(picture ? std::nullopt : std::optional<std::string>(key.pcTitle));
        item->setStyle(UIBarButtonItemStyle::Bordered);
        // Named by the key it sends: pictures have no text, and the keyboard under the strip has
        // a "shift" of its own.
        item->setAccessibilityLabel(mac ? key.macKey : key.pcKey);
    }
}

void TrackpadViewController::resetToolbar() {
    ZR_DCHECK_MAIN_THREAD();
    auto connection = AppServices::sharedConn();
    for (long tag = 1; tag <= kModifierItems; ++tag) {
        auto item = toolbarItem(tag);
        std::string& held = heldKeys_[static_cast<std::size_t>(tag - 1)];
        if (!held.empty() && connection) connection->releaseKey(held);
        held.clear();
        if (item && isDown(*item)) item->setStyle(UIBarButtonItemStyle::Bordered);
    }
}

void TrackpadViewController::buttonPressed(UIBarButtonItem& item) {
    ZR_DCHECK_MAIN_THREAD();
    const long tag = item.tag();
    auto connection = AppServices::sharedConn();
    if (tag == kEscapeTag) {
        if (connection) connection->doKey(kToolbarKeys[kEscapeTag - 1].pcKey);
        resetToolbar();
        return;
    }
    if (tag < 1 || tag > kModifierItems) return;
    std::string& held = heldKeys_[static_cast<std::size_t>(tag - 1)];
    if (isDown(item)) {
        if (!held.empty() && connection) connection->releaseKey(held);
        held.clear();
        item.setStyle(UIBarButtonItemStyle::Bordered);
        return;
    }
    const ToolbarKey& key = kToolbarKeys[tag - 1];
    held = isMac() ? key.macKey : key.pcKey;
    if (connection) connection->pressKey(held);
    item.setStyle(UIBarButtonItemStyle::Done);
}

void TrackpadViewController::handleIsMacChangedNotification() {
    ZR_DCHECK_MAIN_THREAD();
    configToolbar();
}

// --- the label ---

void TrackpadViewController::clearTextLabel() {
    ZR_DCHECK_MAIN_THREAD();
    showEchoText("");
    if (outlets_.textField) outlets_.textField->setText(kFieldText);
}

void TrackpadViewController::showEchoText(std::string text) {
    const auto& label = outlets_.textLabel;
    if (!label) return;
    label->setBackgroundColor(text.empty() ? UIColor::clearColor() : kEchoBand);
    label->setText(std::move(text));
}

void TrackpadViewController::fadeInTextLabel() {
    const auto& label = outlets_.textLabel;
    if (!label || label->alpha() >= 1) return;
    UIViewAnimation::beginAnimationsContext("fadeIn");
    UIViewAnimation::setAnimationDuration(kTrackpadTypingFadeIn);
    label->setAlpha(1);
    UIViewAnimation::commitAnimations();
}

void TrackpadViewController::fadeOutTextLabel() {
    const auto& label = outlets_.textLabel;
    if (!label || label->alpha() <= 0) return;
    UIViewAnimation::beginAnimationsContext("fadeOut");
    UIViewAnimation::setAnimationDuration(kFadeOut);
    label->setAlpha(0);
    UIViewAnimation::commitAnimations();
    std::weak_ptr<TrackpadViewController> weak = self();
    platform::RunLoop::main().performAfterDelay(platform::Target(weak), "clearTextLabel", {}, kFadeOut, [weak] {
        if (auto s = weak.lock()) s->clearTextLabel();
    });
}

// --- the field ---

void TrackpadViewController::textFieldDidBeginEditing(UITextField& /*field*/) {
    ZR_DCHECK_MAIN_THREAD();
    if (const auto& label = outlets_.textLabel) {
        label->setHidden(false);
        label->setAlpha(1);
        view()->bringSubviewToFront(label);
    }
    if (outlets_.toolBar) view()->bringSubviewToFront(outlets_.toolBar);
    std::weak_ptr<TrackpadViewController> weak = self();
    platform::RunLoop::main().performAfterDelay(platform::Target(weak), "showToolbar", {}, kShowToolbarDelay, [weak] {
        if (auto s = weak.lock()) s->showToolbar();
    });
}

void TrackpadViewController::textFieldDidEndEditing(UITextField& /*field*/) {
    ZR_DCHECK_MAIN_THREAD();
    resetToolbar();
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target(self()), "showToolbar");
    const bool noTabs = tabBarActions_.empty();
    if (footerView_) footerView_->setHidden(noTabs);
    const double h = view()->bounds().size.height;
    std::weak_ptr<TrackpadViewController> weak = self();
    UIViewAnimation::animateWithDurationDelayOptionsAnimationsCompletion(
        kTrackpadTypingSlide, 0, UIViewAnimationOptionBeginFromCurrentState,
        [&] {
            if (outlets_.toolBar) setOriginY(*outlets_.toolBar, h);
            if (noTabs) setSurfaceHeight(h - kTrackpadTypingRoomWithoutTabs);
            if (footerView_) footerView_->setAlpha(1);
            if (outlets_.textLabel) outlets_.textLabel->setAlpha(0);
        },
        [weak](bool) {
            auto s = weak.lock();
            // Split mode may have started again meanwhile: its strip stays.
            if (!s || s->isSplit_) return;
            if (s->outlets_.textLabel) s->outlets_.textLabel->setHidden(true);
            if (s->outlets_.toolBar) s->outlets_.toolBar->setHidden(true);
            s->clearTextLabel();
        });
}

bool TrackpadViewController::textFieldShouldChangeCharactersInRangeReplacementString(UITextField& /*field*/,
                                                                                     platform::Range /*range*/,
                                                                                     const std::string& string) {
    ZR_DCHECK_MAIN_THREAD();
    auto& loop = platform::RunLoop::main();
    std::weak_ptr<TrackpadViewController> weak = self();
    loop.cancelPreviousPerformRequestsWithTarget(platform::Target(weak), "fadeOutTextLabel");
    fadeInTextLabel();
    loop.performAfterDelay(platform::Target(weak), "fadeOutTextLabel", {}, kLabelShows, [weak] {
        if (auto s = weak.lock()) s->fadeOutTextLabel();
    });

    auto connection = AppServices::sharedConn();
    const auto& label = outlets_.textLabel;
    if (string.empty()) {
        if (label && !label->text().empty()) {
            // The last character as the user sees it (a composed one may be several code points).
            const std::u16string text = platform::utf8ToUtf16(label->text());
            const std::size_t cut = platform::previousComposedCharacterBoundary(text, text.size());
            showEchoText(platform::utf16ToUtf8(std::u16string_view(text).substr(0, cut)));
        }
        if (connection) connection->doKey("BACKSPACE");
    } else {
        if (label) showEchoText(label->text() + string);
        bool held = false;
        for (long tag = 1; tag <= kModifierItems; ++tag) {
            auto item = toolbarItem(tag);
            held = held || (item && isDown(*item));
        }
        // With a modifier held each character goes as a key, so that the modifier combines with
        // it. Under the shift item a letter goes as its capital: a server that types exactly
        // the key symbol it is given (an X server does) would otherwise type the small letter.
        auto shift = toolbarItem(kShiftTag);
        const std::string keys = shift && isDown(*shift) ? upperCased(string) : string;
        if (connection) held ? connection->doKeys(keys) : connection->doCharacters(string);
    }
    resetToolbar();
    return false;
}

bool TrackpadViewController::textFieldShouldReturn(UITextField& /*field*/) {
    ZR_DCHECK_MAIN_THREAD();
    if (auto connection = AppServices::sharedConn()) connection->doKey("RETURN");
    resetToolbar();
    clearTextLabel();
    return false;
}

// --- layout with and without the keyboard ---

void TrackpadViewController::showToolbar() {
    ZR_DCHECK_MAIN_THREAD();
    const auto& bar = outlets_.toolBar;
    if (!bar) return;
    bar->setHidden(false);
    const double h = view()->bounds().size.height;
    UIViewAnimation::animateWithDurationAnimations(kTrackpadTypingSlide, [&] {
        setOriginY(*bar, h - kToolbarHeight);
        if (auto surface = trackpadView(); surface && surface->frame().size.height >= h - kTrackpadTypingRoomWithoutTabs)
            setSurfaceHeight(h - kTrackpadTypingRoomWithTabs);
        if (footerView_) footerView_->setAlpha(0);
    });
}

void TrackpadViewController::keyboardWillShow(const platform::Notification& notification) {
    ZR_DCHECK_MAIN_THREAD();
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target(self()), "showToolbar");
    double keyboardHeight = 0;
    if (auto end = CGRectFromString(notification.userInfo[UIKeyboardFrameEndUserInfoKey].stringValue()))
        keyboardHeight = end->size.height;
    const double duration =
        notification.userInfo[UIKeyboardAnimationDurationUserInfoKey].doubleValue(kDefaultKeyboardDuration);
    auto& app = UIApplication::sharedApplication();
    const double statusBar = app.statusBarFrame().size.height;
    app.setStatusBarHiddenWithAnimation(true, UIStatusBarAnimation::None);
    auto window = app.keyWindow();
    UIViewAnimation::animateWithDurationDelayOptionsAnimationsCompletion(
        duration, 0, kSlideOptions,
        [&] {
            if (const auto& bar = outlets_.toolBar) {
                setOriginY(*bar, toolbarTopAbove(keyboardHeight));
                bar->setHidden(false);
            }
            if (window && window->frame().origin.y >= 0) setOriginY(*window, window->frame().origin.y - statusBar);
        },
        {});
}

void TrackpadViewController::keyboardWillHide(const platform::Notification& /*notification*/) {
    ZR_DCHECK_MAIN_THREAD();
    const double h = view()->bounds().size.height;
    const bool editing = outlets_.textField && outlets_.textField->isEditing();
    auto& app = UIApplication::sharedApplication();
    auto window = app.keyWindow();
    UIViewAnimation::animateWithDurationDelayOptionsAnimationsCompletion(
        kTrackpadTypingSlide, 0, kSlideOptions,
        [&] {
            if (editing) {
                if (outlets_.toolBar) setOriginY(*outlets_.toolBar, h);
                if (auto surface = trackpadView(); surface && surface->frame().size.height >= h - kTrackpadTypingRoomWithoutTabs)
                    setSurfaceHeight(h - kTrackpadTypingRoomWithTabs);
                if (footerView_) footerView_->setAlpha(0);
            }
            app.setStatusBarHiddenWithAnimation(false, UIStatusBarAnimation::Slide);
            const double statusBar = app.statusBarFrame().size.height;
            if (window && window->frame().origin.y < 0) setOriginY(*window, window->frame().origin.y + statusBar);
        },
        {});
}

}  // namespace zr
