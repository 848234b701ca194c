/*
 * Runs the pad screen from loading to leaving. Loading reads the current profile's document,
 * builds the header, prepares the surface, slider and footer hold, and registers the observers
 * once. Each appearance then applies the mode through `updateGesturesDirection`, which also writes
 * pending edits. The document is shared by pointer with the settings screen, so edits made there
 * are already in memory on return. Disappearing releases what the surface holds and stops the
 * rocker.
 */
#include "pads/GestureViewController.h"

#include "core/ProfileFolder.h"
#include "core/SettingsManager.h"
#include "pads/GestureSettingsViewController.h"
#include "pads/PadHeaderButtons.h"
#include "platform/Check.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "platform/RunLoop.h"
#include "screens/AppServices.h"
#include "screens/UnreadableFileAlert.h"
#include "ui/UIApplication.h"
#include "ui/UIImage.h"

namespace zr {

using namespace ui;

namespace {

constexpr CGRect kTitleViewFrame{{0, 0}, {180, 31}};
constexpr CGRect kTitleButtonFrame{{0, -1}, {180, 31}};
constexpr double kTitleFontSize = 12;

// Empty when there are no settings or no profile is chosen; `createSwipeButton` then skips the
// profile's folder when it looks for pictures.
std::string currentProfile() {
    auto settings = AppServices::sharedSettings();
    return settings ? settings->currentProfile().value_or(std::string()) : std::string();
}

}  // namespace

// --- life cycle ---

GestureViewController::GestureViewController(std::string nibName) : UIViewController(std::move(nibName)) {}

// Both observers were registered under the token, so removing it drops them together. The delayed
// calls are cancelled by plain address, because no shared pointer to the controller can be made
// once its destructor runs.
GestureViewController::~GestureViewController() {
    platform::NotificationCenter::defaultCenter().removeObserver(platform::Target(observerToken_));
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target::unretained(this));
}

// The surface and the footer may be null: the code that uses them tests for it and leaves out that
// part of the screen.
void GestureViewController::setOutlets(Outlets outlets) {
    gestureView_ = std::move(outlets.gestureView);
    footerView_ = std::move(outlets.footerView);
    volumeSlider_ = std::move(outlets.volumeSlider);
}

// Loads on first use, so callers need no set order. The reference is to the member itself: after a
// reload it shows the new document, so copy the pointer to keep the old one.
const std::shared_ptr<GesturePadDocument>& GestureViewController::document() {
    if (!document_) reloadDocument();
    return document_;
}

// Makes a new object instead of refilling the old one, so whoever still holds the earlier pointer
// keeps the earlier document. Nothing is redrawn here; the next `viewWillAppear` applies the mode
// set here.
void GestureViewController::reloadDocument() {
    document_ = std::make_shared<GesturePadDocument>(ProfileFolder::current(), currentProfile());
    gestureMode_ = document_->initialMode();
}

void GestureViewController::setGestureMode(int mode) {
    ZR_DCHECK_MAIN_THREAD();
    // A first load sets `gestureMode_` to the file's initial mode. It happens while the right-hand
    // side is evaluated, before the assignment, so the mode asked for wins.
    gestureMode_ = document()->clampedMode(mode);
}

void GestureViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    UIViewController::viewDidLoad();
    document();
    setTitle("Gesture");
    buildHeader();
    if (gestureView_) {
        auto settings = AppServices::sharedSettings();
        gestureView_->setWallpaper(settings ? settings->bgImage() : nullptr);
    }
    configureSlider();
    if (footerView_) {
        auto hold = UIGestureRecognizer::create<UILongPressGestureRecognizer>();
        hold->setMinimumPressDuration(kFooterHold);
        // The footer keeps the recognizer and this controller keeps the footer; a strong capture
        // would close that ring and the controller would never be destroyed.
        std::weak_ptr<GestureViewController> weak = self();
        hold->addTargetAction(weak, "handleLongPress:", [weak](UIGestureRecognizer& r) {
            if (auto s = weak.lock()) s->handleLongPress(r);
        });
        footerView_->addGestureRecognizer(hold);
    }
    // `loadImage` uses this scale for the mode buttons' pictures, so it must be set before the
    // first `viewWillAppear` builds them.
    scale_ = pictureScaleForDevice(UIDevice::currentDevice().model(), UIScreen::mainScreen().scale());
    // Puts the surface back to its defaults, so it has to come before a mode is applied;
    // `viewWillAppear` does that later, also for a view that was loaded again.
    if (gestureView_) gestureView_->trackpadInit();

    // The observers are the screen's: a view loaded again after a memory warning adds none.
    if (!isFirstViewLoad()) return;
    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<GestureViewController> weak = self();
    center.addObserver(platform::Target(observerToken_), kGetSystemVolumeNotification, {},
                       [weak](const platform::Notification& n) {
                           auto s = weak.lock();
                           // A volume that is not a number is ignored and leaves the slider alone.
                           const platform::Value& volume = n.object.value()["volume"];
                           if (s && volume.isNumber()) s->handleVolumeNotification(volume.doubleValue());
                       });
    center.addObserver(platform::Target(observerToken_), kProfileAddedNotification, {},
                       [weak](const platform::Notification&) {
                           // The profiles changed: the file of the now-current profile, from its
                           // first mode; shown when the screen appears again.
                           if (auto s = weak.lock()) s->reloadDocument();
                       });
}

void GestureViewController::buildHeader() {
    setPadHeaderButtons(*this);

    auto button = stretchablePadHeaderPicture("header-button.png");
    auto pressed = stretchablePadHeaderPicture("header-button-pressed.png");

    auto titleView = UIView::create(kTitleViewFrame);
    titleButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    titleButton_->setTag(kTitleButtonTag);
    titleButton_->setBackgroundImageForState(button, UIControlStateNormal);
    titleButton_->setBackgroundImageForState(pressed, UIControlStateHighlighted);
    titleButton_->setBackgroundImageForState(pressed, UIControlStateSelected);
    titleButton_->setTitleColorForState(UIColor::colorWithWhiteAlpha(1, 0.8), UIControlStateNormal);
    titleButton_->setTitleColorForState(UIColor::whiteColor(), UIControlStateHighlighted);
    titleButton_->setTitleColorForState(UIColor::whiteColor(), UIControlStateSelected);
    titleButton_->titleLabel()->setFont(UIFont::boldSystemFontOfSize(kTitleFontSize));
    titleButton_->titleLabel()->setShadowOffset({0, -1});
    titleButton_->setTitleShadowColorForState(UIColor::colorWithWhiteAlpha(0, 0.75), UIControlStateNormal);
    titleButton_->setFrame(kTitleButtonFrame);
    // Off until `makeHelpLabels` finds a mode that has help labels to toggle. The text set next is
    // a placeholder until the first mode is applied.
    titleButton_->setUserInteractionEnabled(false);
    titleButton_->setTitleForState("Gesture Mode", UIControlStateNormal);
    std::weak_ptr<GestureViewController> weak = self();
    titleButton_->addTargetActionForControlEvents(
        weak, "toggleLabels",
        [weak](UIControl&, UIEvent*) {
            if (auto s = weak.lock()) s->toggleLabels();
        },
        UIControlEventTouchUpInside);
    titleView->addSubview(titleButton_);
    navigationItem().setTitleView(titleView);
}

void GestureViewController::viewWillAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UIViewController::viewWillAppear(animated);
    // A file that does not read is said before a change kept in memory is saved over it.
    (void)document()->sayIfUnreadable();
    // Direction 0 swaps everything in place without the slide. The row, mode buttons and help
    // labels are rebuilt even if the mode is the same, which is how changed settings or a reloaded
    // profile reach the screen.
    updateGesturesDirection(gestureMode_, 0);
    auto conn = AppServices::sharedConn();
    if (conn && conn->isZorvoVNC() && conn->isMac()) conn->getVolume();
}

void GestureViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // Shake events go to the first responder, so `motionBeganWithEvent` depends on this.
    becomeFirstResponder();
}

void GestureViewController::viewWillDisappear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UIViewController::viewWillDisappear(animated);
    // Nothing stays pressed on the computer once the pad is gone: a held zone action is
    // released and a pushed rocker stops.
    if (gestureView_) gestureView_->clearAllTouches();
    stopRocker(false);
}

// The settings screen over the pad edits the shared document; its way back writes it.
void GestureViewController::applicationWillQuit() {
    // Tests the member instead of calling `document()`, which would read the file at quit just to
    // write it back.
    if (document_) (void)document_->writeBack();
}

// --- leaving and settings ---

void GestureViewController::dismiss() {
    ZR_DCHECK_MAIN_THREAD();
    dismissPadScreen(*this);
}

// Hands over the same document and the mode's index, with no callback for the way back:
// `viewWillAppear` picks up the changes. Without a navigation controller nothing is created.
void GestureViewController::raiseSettings() {
    ZR_DCHECK_MAIN_THREAD();
    auto nav = navigationController();
    if (!nav) return;
    auto settings = std::make_shared<GestureSettingsViewController>();
    settings->setGestures(document());
    settings->setGestureMode(gestureMode_);
    nav->pushViewControllerAnimated(settings, true);
}

}  // namespace zr
