/*
 * Runs the trackpad screen: the header buttons, the pointer surface, the footer tabs and the pads
 * or overlay that a tab opens. viewDidLoad prepares the header and the surface, and viewWillAppear
 * calls rebuildForProfile, which lays out the surface for the current orientation and, when the
 * profile in the settings differs from the shown one, replaces title, tabs, overlay and pads. A
 * rotation has two halves: the first hides what does not belong in a turning screen, the second
 * restores what the new orientation and the settings allow. The rebuild runs both halves too, so
 * layout changes there affect every appearance.
 */
#include "trackpad/TrackpadViewController.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/ProfileFolder.h"
#include "core/SettingsManager.h"
#include "platform/Bundle.h"
#include "platform/Check.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "screens/AppServices.h"
#include "screens/ScreenPresentation.h"
#include "trackpad/ControlPadHooks.h"
#include "trackpad/FooterTabs.h"
#include "ui/UIApplication.h"

namespace zr {

using namespace ui;

namespace {

// Header.
constexpr CGRect kHeaderButtonFrame{{0, 0}, {55, 31}};
constexpr CGRect kTitleButtonFrame{{0, -1}, {180, 31}};
constexpr CGRect kTitleViewFrame{{0, 0}, {180, 31}};
constexpr int kHeaderCap = 5;
constexpr double kTitleFontSize = 12;
constexpr double kSendProfilePress = 1.0;
constexpr long kTitleTag = 1;

// Surface and footer.
constexpr double kSurfaceX = 5;
constexpr double kSurfaceWidth = 310;
// The surface gets the view's height less one of these rooms. In a view 416 points high that is
// 410 without tabs and 364 with them, which ends 3 points above the footer's top at 416 - 49 =
// 367.
constexpr double kRoomWithoutTabs = 6;
constexpr double kRoomWithTabs = 52;
// Six points above and six below the surface: a view 300 high gives 288, starting at
// kLandscapeTop, the same figures as kLandscapeSurface.
constexpr double kRoomLandscape = 12;
constexpr double kLandscapeTop = 6;
constexpr CGRect kLandscapeSurface{{5, 6}, {470, 288}};
constexpr double kRoomForBottomPad = 132;
constexpr double kSmallPadHeight = 100;
constexpr std::size_t kFooterIndex = 2;
constexpr double kFooterVisibleHeight = 49;
constexpr double kFooterWidth = 320;
constexpr double kFooterHeight = 96;

}  // namespace

// --- life cycle ---

TrackpadViewController::TrackpadViewController(std::string nibName) : UIViewController(std::move(nibName)) {}

// Observers are registered under tokens, not under the controller itself, so they have to be
// removed by token. Left in place, their callbacks would stay registered with a weak pointer that
// can no longer be locked.
TrackpadViewController::~TrackpadViewController() {
    platform::NotificationCenter::defaultCenter().removeObserver(platform::Target(observerToken_));
    platform::NotificationCenter::defaultCenter().removeObserver(platform::Target(keyboardToken_));
}

void TrackpadViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    UIViewController::viewDidLoad();
    // A view that loads again has no title text or tabs. With no current profile, the comparison
    // in rebuildForProfile fails and everything is built anew, even if the stored profile is the
    // same.
    currentProfile_.reset();
    overlayName_.clear();
    activeTabButton_ = -1;
    didInitialAction_ = false;
    // In UIKit a screen's title labels the back button of the screen pushed over it. The bar of
    // this screen shows the title view from buildHeader instead.
    setTitle("Back");
    if (auto nav = navigationController()) nav->navigationBar()->setBarStyle(UIBarStyle::Black);
    buildHeader();

    if (auto surface = trackpadView()) {
        // Must come before setShowButtons and the settings are applied, because it puts the
        // surface's fields back to their start state.
        surface->trackpadInit();
        auto store = AppServices::sharedSettings();
        auto wallpaper = store ? store->bgImage() : nullptr;
        surface->wallpaperView()->setImage(wallpaper ? wallpaper : UIImage::imageNamed("trackpad-bg.png"));
    }
    if (auto hooks = ControlPadHooks::shared()) hooks->initCache();
    const auto& screen = UIScreen::mainScreen();
    // Needed before the first tab is built, since makeTab passes the scale on for the tab's
    // pictures.
    scale_ = pictureScaleForDevice(UIDevice::currentDevice().model(), screen.scale());
    registerNotifications();
    loadTypingStrip();
}

void TrackpadViewController::buildHeader() {
    // The left cap keeps the first 5 points unstretched and the column after it is repeated, so
    // the same picture fits the 55 point buttons and the 180 point title.
    auto button = bundleImage("header-button.png", kHeaderCap);
    auto pressed = bundleImage("header-button-pressed.png", kHeaderCap);
    auto blue = bundleImage("header-button-blue.png", kHeaderCap);
    // The controller owns the buttons and the buttons own these callbacks, so a strong pointer in
    // a callback would form a cycle and keep the controller alive.
    std::weak_ptr<TrackpadViewController> weak = self();
    auto headerButton = [&](const char* icon, const char* iconClick) {
        auto b = UIButton::buttonWithType(UIButtonType::Custom);
        b->setFrame(kHeaderButtonFrame);
        b->setBackgroundImageForState(button, UIControlStateNormal);
        b->setBackgroundImageForState(pressed, UIControlStateHighlighted);
        b->setBackgroundImageForState(blue, UIControlStateSelected);
        b->setImageForState(UIImage::imageNamed(icon), UIControlStateNormal);
        b->setImageForState(UIImage::imageNamed(iconClick), UIControlStateHighlighted);
        b->setImageForState(UIImage::imageNamed(iconClick), UIControlStateSelected);
        return b;
    };
    // Turns a method without parameters into a recogniser callback. The locked pointer keeps the
    // controller alive until the method returns, even if the method closes the screen.
    auto on = [weak](void (TrackpadViewController::*op)()) {
        return [weak, op](UIGestureRecognizer&) {
            if (auto s = weak.lock()) ((*s).*op)();
        };
    };

    keyboardButton_ = headerButton("header-icon-keyboard.png", "header-icon-keyboard-click.png");
    // Known by their pictures only: named for what they do, so scripts and tests find them.
    keyboardButton_->setAccessibilityLabel("Keyboard");
    auto tap = UIGestureRecognizer::create<UITapGestureRecognizer>();
    tap->addTargetAction(weak, "raiseKeyboard", on(&TrackpadViewController::raiseKeyboard));
    keyboardButton_->addGestureRecognizer(tap);
    auto hold = UIGestureRecognizer::create<UILongPressGestureRecognizer>();
    hold->addTargetAction(weak, "handleLongPress:", [weak](UIGestureRecognizer& r) {
        if (auto s = weak.lock()) s->handleLongPress(r);
    });
    keyboardButton_->addGestureRecognizer(hold);
    navigationItem().setLeftBarButtonItem(UIBarButtonItem::withCustomView(keyboardButton_));

    settingsButton_ = headerButton("header-icon-settings.png", "header-icon-settings-click.png");
    settingsButton_->setAccessibilityLabel("Settings");
    settingsButton_->addTargetActionForControlEvents(
        weak, "raiseSettings",
        [weak](UIControl&, UIEvent*) {
            if (auto s = weak.lock()) s->raiseSettings();
        },
        UIControlEventTouchUpInside);
    navigationItem().setRightBarButtonItem(UIBarButtonItem::withCustomView(settingsButton_));

    titleButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    titleButton_->setFrame(kTitleButtonFrame);
    titleButton_->setBackgroundImageForState(button, UIControlStateNormal);
    titleButton_->setBackgroundImageForState(pressed, UIControlStateHighlighted);
    titleButton_->setBackgroundImageForState(pressed, UIControlStateSelected);
    for (unsigned state : {UIControlStateNormal, UIControlStateHighlighted, UIControlStateSelected}) {
        titleButton_->setTitleColorForState(UIColor::whiteColor(), state);
        titleButton_->setTitleShadowColorForState(UIColor::blackColor(), state);
    }
    titleButton_->titleLabel()->setFont(UIFont::boldSystemFontOfSize(kTitleFontSize));
    titleButton_->titleLabel()->setShadowOffset(CGSizeMake(0, -1));
    titleButton_->setTag(kTitleTag);
    auto titleTap = UIGestureRecognizer::create<UITapGestureRecognizer>();
    titleTap->addTargetAction(weak, "raiseProfiles", on(&TrackpadViewController::raiseProfiles));
    titleButton_->addGestureRecognizer(titleTap);
    auto titleHold = UIGestureRecognizer::create<UILongPressGestureRecognizer>();
    titleHold->setMinimumPressDuration(kSendProfilePress);
    // The recogniser also reports changes and the end; the desktop is asked once per press.
    titleHold->addTargetAction(weak, "sendProfile", [weak](UIGestureRecognizer& r) {
        auto s = weak.lock();
        if (s && r.state() == UIGestureRecognizerState::Began) s->sendProfile();
    });
    titleButton_->addGestureRecognizer(titleHold);
    // A swipe recogniser does not tell its action which way the finger went, so left and right
    // each get a recogniser bound to a method of its own.
    for (auto [direction, op, name] : {std::tuple{UISwipeGestureRecognizerDirectionLeft,
                                                  &TrackpadViewController::clearProfileLeft, "clearProfileLeft"},
                                       std::tuple{UISwipeGestureRecognizerDirectionRight,
                                                  &TrackpadViewController::clearProfileRight, "clearProfileRight"}}) {
        auto swipe = UIGestureRecognizer::create<UISwipeGestureRecognizer>();
        swipe->setDirection(direction);
        swipe->addTargetAction(weak, name, on(op));
        titleButton_->addGestureRecognizer(swipe);
    }
    auto titleView = UIView::create(kTitleViewFrame);
    titleView->addSubview(titleButton_);
    navigationItem().setTitleView(titleView);
}

void TrackpadViewController::registerNotifications() {
    auto& center = platform::NotificationCenter::defaultCenter();
    const platform::Target token(observerToken_);
    // The view can be unloaded and loaded again during the controller's life. Without this removal
    // a second load would register a second set, and each notification would be handled twice.
    center.removeObserver(token);
    std::weak_ptr<TrackpadViewController> weak = self();
    auto observe = [&](const char* name, void (TrackpadViewController::*op)()) {
        center.addObserver(token, name, {}, [weak, op](const platform::Notification&) {
            if (auto s = weak.lock()) ((*s).*op)();
        });
    };
    observe(kProfileAddedNotification, &TrackpadViewController::handleProfileNotification);
    observe(kClearProfileNotification, &TrackpadViewController::handleClearProfileNotification);
    // Success and failure share a handler, and observe drops the notification, so the handler
    // cannot learn the outcome from its call.
    observe(kConnectionSuccessNotification, &TrackpadViewController::handleConnectionCompletedNotification);
    observe(kConnectionFailureNotification, &TrackpadViewController::handleConnectionCompletedNotification);
    observe(kBackgroundImageChangedNotification, &TrackpadViewController::handleBackgroundImageChangedNotification);
    observe(kToggleSplitScreenNotification, &TrackpadViewController::handleToggleSplitScreenNotification);
    observe(kConnectionLostNotification, &TrackpadViewController::handleConnectionLost);
    observe(kIsMacSettingChangedNotification, &TrackpadViewController::handleIsMacChangedNotification);
    observeBackgroundAndForeground(token, weak, &TrackpadViewController::handleBackgroundNotification,
                                   &TrackpadViewController::handleForegroundNotification);
}

void TrackpadViewController::viewWillAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UIViewController::viewWillAppear(animated);
    // The count gates two things: up to the first appearance only portrait is accepted, and
    // viewDidAppear runs no initial action before the second.
    appearCount_ += 1;
    rebuildForProfile();
}

void TrackpadViewController::rebuildForProfile() {
    (void)view();  // the outlets exist from here on
    // Runs both halves of a rotation for the orientation already in force, so the surface, strip
    // and footer are laid out by the same code as in a real turn.
    willRotateToInterfaceOrientationDuration(interfaceOrientation(), 0);
    didRotateFromInterfaceOrientation(interfaceOrientation());
    applyTrackpadBaselineSettings();
    auto connection = AppServices::sharedConn();
    // The selected state has the blue background, so the button stands out while there is no
    // connection.
    if (settingsButton_) settingsButton_->setSelected(!connection || !connection->isConnected());

    auto store = AppServices::sharedSettings();
    const platform::Value profileSetting = store ? store->getValueForSetting("Profile") : platform::Value();
    const std::string name = profileSetting.stringValue();
    // Same profile as before: the settings are applied again, but tabs, overlay and pads stay as
    // the user left them. An empty name does not take this path, so without a profile the screen
    // is rebuilt at each appearance.
    if (!name.empty() && currentProfile_ && name == *currentProfile_) {
        applyTrackpadProfileSettings();
        return;
    }
    titleButton_->setTitleForState(name.empty() ? "Profiles" : name, UIControlStateNormal);
    currentProfile_ = name;
    // A newly shown profile is owed its own initial action, which viewDidAppear may then run once.
    didInitialAction_ = false;

    // An unsafe name is refused here: no folder, so no file, no tabs and no icons from it.
    const auto folders = ProfileFolder::current();
    const auto folder = folders.folderPath(name);
    const TrackpadConfig config = name.empty() || !folder ? TrackpadConfig{} : folders.trackpadConfig(name);
    const bool hasTabs = !config.buttons.empty();
    const double h = view()->bounds().size.height;
    // The rotation code above still saw the previous profile's tabs and pads, so the height is set
    // again from the new configuration.
    setSurfaceHeight(isPortrait() ? h - (hasTabs ? kRoomWithTabs : kRoomWithoutTabs) : h - kRoomLandscape);
    // Comes before buildTabBar because replaceFooter copies the scrolling speed, direction and
    // momentum from the surface to the new bar.
    applyTrackpadProfileSettings();
    if (connection) connection->setUseVncKeys(config.useVncKeys);
    removeOverlayAndPads();
    if (auto surface = trackpadView()) surface->setHidden(false);
    buildTabBar(config, folder ? *folder : std::filesystem::path());
    activeTabButton_ = -1;

    // Tabs count from 1. A remembered index wins over the profile's initial tab even when it is
    // -1: both range tests below then fail and nothing opens. The profile's own value counts only
    // when nothing is remembered.
    std::optional<std::int64_t> initial;
    const platform::Value remembered = store ? store->getValueForSetting("overlayIndex") : platform::Value();
    if (!remembered.isNull())
        initial = remembered.intValue();
    else
        initial = config.initialTab;
    // Only a tab that opens a pad, an overlay or a pad screen opens here: a shortcut tab that a
    // reorder put at the initial place must not type into the computer because a profile was shown.
    if (initial && *initial >= 1 && *initial <= static_cast<std::int64_t>(kMaxFooterTabs) &&
        opensOnPhone(static_cast<int>(*initial))) {
        // The lower bound of 1 matters here as well, since 0 is the tag of views that were given
        // none. The cast leaves tab null if the view found is not a button.
        auto tab = std::dynamic_pointer_cast<UIButton>(footerView_->viewWithTag(static_cast<long>(*initial)));
        if (tab) processFooterButtonAnimated(tab, false);
    } else if (initial && *initial >= 1 && *initial <= static_cast<std::int64_t>(tabBarActions_.size()) && store) {
        // No tab is open: the remembered one says so, as after any dispatch.
        store->setValueForSetting(platform::Value(std::int64_t{-1}), "overlayIndex");
    }
}

void TrackpadViewController::viewDidAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UIViewController::viewDidAppear(animated);
    registerForKeyboardNotifications();
    if (!isSplit_) becomeFirstResponder();
    if (appearCount_ < 2 || didInitialAction_) return;
    // Set before the configuration is read, so a profile without an initial action is not looked
    // up again at later appearances.
    didInitialAction_ = true;
    const TrackpadConfig config = currentProfile_ && !currentProfile_->empty()
                                      ? ProfileFolder::current().trackpadConfig(*currentProfile_)
                                      : TrackpadConfig{};
    // An empty Mac action means "none given" (the editors write "" for unset keys), so it does
    // not hide the plain one.
    std::optional<std::string> action;
    // If the Mac action is "" and the plain one is set, a Mac runs the plain one. If both are set,
    // a Mac runs its own and another computer the plain one.
    auto mac = config.actions.find("initial_action_mac");
    if (isMac() && mac != config.actions.end() && !mac->second.empty())
        action = mac->second;
    else if (auto plain = config.actions.find("initial_action"); plain != config.actions.end())
        action = plain->second;
    if (!action || action->empty()) return;
    // This prefix opens a pad on the phone and needs no connection. Another action goes to the
    // computer, and is dropped when there is no connection object.
    if (action->rfind("[GESTUREPAD", 0) == 0)
        raiseGesturePad();
    else if (auto connection = AppServices::sharedConn())
        connection->doMacro(*action);
}

void TrackpadViewController::viewWillDisappear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    // Nothing of this screen moves behind another: a page turn still settling ends now, so the
    // tab it turned to is the open one if a memory warning releases the view while covered.
    finishRunningTransitions();
    if (isSplit_) toggleSplitView(true);
    // A finger may still be down when the screen is covered, and its end might not be reported
    // here, so the surface and the footer both forget the touches they track.
    if (auto surface = trackpadView()) surface->clearAllTouches();
    if (footerView_) footerView_->clearTouches();
    // No overlay key stays down (or keeps repeating) behind another screen.
    releaseHeldOverlayButtons();
    // The first responder is given up while the keyboard observers are still registered, so they
    // can hear of the keyboard going away.
    resignFirstResponder();
    unregisterForKeyboardNotifications();
    UIViewController::viewWillDisappear(animated);
}

void TrackpadViewController::handleBackgroundNotification() {
    ZR_DCHECK_MAIN_THREAD();
    rememberSettledTab();
    // The two cache members are emptied together wherever this happens, so that neither describes
    // entries the other has lost.
    cacheFifo_.clear();
    cacheData_.clear();
    // The application is leaving the screen, so the split closes without animation, unlike in
    // viewWillDisappear.
    if (isSplit_) toggleSplitView(false);
}

void TrackpadViewController::applicationWillQuit() {
    ZR_DCHECK_MAIN_THREAD();
    // Also where no background comes before the quit (a device without multitasking).
    rememberSettledTab();
}

void TrackpadViewController::didReceiveMemoryWarning() {
    ZR_DCHECK_MAIN_THREAD();
    cacheFifo_.clear();
    cacheData_.clear();
    if (auto hooks = ControlPadHooks::shared()) hooks->clearCache();
    // UIKit's base method may release a view that is not on screen, which leads to viewDidUnload;
    // the caches are emptied before that.
    UIViewController::didReceiveMemoryWarning();
}

void TrackpadViewController::viewDidUnload() {
    // The page a turn showed is known to the view only: the view built again opens it.
    rememberOpenTab();
    cacheFifo_.clear();
    cacheData_.clear();
    // These lists describe buttons of the released view. buildTabBar fills the tab list again,
    // because viewDidLoad resets currentProfile_ and so forces a full rebuild.
    tabBarActions_.clear();
    overlayActions_.clear();
    UIViewController::viewDidUnload();
}

// --- tab bar ---

void TrackpadViewController::replaceFooter(bool hidden) {
    if (footerView_) {
        // The delegate goes first, so the old bar can report nothing to the screen while it is
        // being taken down.
        footerView_->setDelegate({});
        footerView_->removeFromSuperview();
        footerView_.reset();
    }
    const double h = view()->bounds().size.height;
    // The bar is 96 points high but starts 49 above the bottom edge, so its lower 47 points lie
    // outside the view. The flexible top margin keeps it at the bottom when the view's height
    // changes.
    footerView_ = TabBarView::initWithFrame(CGRectMake(0, h - kFooterVisibleHeight, kFooterWidth, kFooterHeight));
    footerView_->setDelegate(std::static_pointer_cast<TabBarViewDelegate>(self()));
    footerView_->setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin);
    footerView_->setHidden(hidden);
    if (auto surface = trackpadView()) {
        // The bar scrolls as the surface does (the settings were applied to the one before it).
        footerView_->setScrollingSpeed(surface->scrollingSpeed());
        footerView_->setReverseScrolling(surface->reverseScrolling());
        footerView_->setUseScrollingMomentum(surface->useScrollingMomentum());
        // The surface holds the bar weakly, so it must be told of each replacement; otherwise a
        // touch could no longer stop the bar's momentum.
        surface->setTabBarView(footerView_);
    }
    // A fixed index keeps the new bar behind views that are already further forward, where
    // addSubview would put it in front of them.
    view()->insertSubviewAtIndex(footerView_, kFooterIndex);
}

// A bar is made even for zero tabs, only hidden, so rebuildForProfile can use footerView_ without
// a null test. Action and button are added in the same pass, which keeps entry i of tabBarActions_
// matched to tab i; buttons beyond kMaxFooterTabs get neither. With a start of 10 and a width of
// 60, the tabs begin at 10, 70 and 130.
void TrackpadViewController::buildTabBar(const TrackpadConfig& config, const std::filesystem::path& folder) {
    const std::size_t n = config.buttons.size();
    const FooterTabSlots slots = footerTabSlots(n);
    const double width = slots.width;
    double x = slots.x;
    tabBarActions_.clear();
    replaceFooter(n == 0);
    for (std::size_t i = 0; i < n && i < kMaxFooterTabs; ++i) {
        tabBarActions_.push_back(config.buttons[i]);
        footerView_->addSubview(makeTab(config, folder, i, x, width));
        x += width;
    }
}

std::shared_ptr<UIButton> TrackpadViewController::makeTab(const TrackpadConfig& config,
                                                          const std::filesystem::path& folder, std::size_t i, double x,
                                                          double width) {
    // The tab acts on release inside its bounds, so a finger can slide off to cancel.
    auto tab = makeFooterTab(config.buttons, i, x, width, folder, scale_, false);
    std::weak_ptr<TrackpadViewController> weak = self();
    tab->addTargetActionForControlEvents(
        weak, "footerButtonReleased:",
        [weak](UIControl& sender, UIEvent*) {
            auto s = weak.lock();
            if (auto* button = dynamic_cast<UIButton*>(&sender); s && button) s->footerButtonReleased(*button);
        },
        UIControlEventTouchUpInside);
    return tab;
}

// --- rotation ---

bool TrackpadViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) {
    if (appearCount_ <= 1) return o == UIInterfaceOrientation::Portrait;
    auto store = AppServices::sharedSettings();
    // A missing store or setting counts as off, which leaves portrait alone. When it is on,
    // portrait and both landscape directions are accepted; upside down is refused either way.
    if (store && store->getValueForSetting("LandscapeTrackpad").boolValue(false))
        return o != UIInterfaceOrientation::PortraitUpsideDown;
    return o == UIInterfaceOrientation::Portrait;
}

// o is the orientation being turned to, while isPortrait() still answers for the one being left.
// When rebuildForProfile calls this, the two are the same.
void TrackpadViewController::willRotateToInterfaceOrientationDuration(UIInterfaceOrientation o, double) {
    ZR_DCHECK_MAIN_THREAD();
    // The pads a turn or a replacement is bringing in are the ones to hide (and show again).
    finishRunningTransitions();
    auto surface = trackpadView();
    auto nav = navigationController();
    const double h = view()->bounds().size.height;
    if (UIInterfaceOrientationIsPortrait(o)) {
        if (nav) nav->setNavigationBarHidden(false);
        // A top edge other than 0 is what the landscape layout leaves behind. A surface already at
        // 0 keeps its height, which may have been fitted to pads or tabs.
        if (surface && surface->frame().origin.y != 0) {
            CGRect f = surface->frame();
            surface->setFrame(CGRectMake(f.origin.x, 0, f.size.width, h - kRoomWithoutTabs));
        }
        if (imageView()) imageView()->setImage(UIImage::imageNamed("bg-main.png"));
    } else {
        if (isSplit_) toggleSplitView(false);
        if (surface) {
            CGRect f = surface->frame();
            // Leaving portrait, the height comes from the view as it is before the turn; between
            // the two landscape directions it stays. Either is provisional, since the second half
            // sets kLandscapeSurface.
            const double height = isPortrait() ? h - kRoomLandscape : f.size.height;
            surface->setFrame(CGRectMake(f.origin.x, kLandscapeTop, f.size.width, height));
            // Overlay, pads and footer are hidden in landscape, so the surface has to be visible
            // and opaque whatever state it was in before.
            surface->setAlpha(1);
            surface->setHidden(false);
            // Aligned to the top, a picture narrower than the 470 point surface would leave its
            // sides bare; filling scales it up and clips the rest.
            surface->wallpaperView()->setContentMode(UIViewContentMode::ScaleAspectFill);
        }
        if (imageView()) imageView()->setImage(UIImage::imageNamed("bg-main-landscape.png"));
        if (nav) nav->setNavigationBarHidden(true);
    }
    // True for a turn from one landscape direction to the other. Any turn to or from portrait
    // hides the zones and the dial, until the second half sets them by the settings and the new
    // split.
    const bool bothLandscape = !isPortrait() && UIInterfaceOrientationIsLandscape(o);
    if (surface) {
        surface->lButtonView()->setHidden(!bothLandscape);
        surface->rButtonView()->setHidden(!bothLandscape);
        if (auto dial = surface->scrollButtonView()) dial->setHidden(!bothLandscape);
    }
    if (auto overlay = overlays_.view()) overlay->setHidden(true);
    if (footerView_) footerView_->setHidden(true);
    if (outlets_.toolBar) outlets_.toolBar->setHidden(true);
    for (const auto& pad : controlPads_) pad->setHidden(true);
}

void TrackpadViewController::didRotateFromInterfaceOrientation(UIInterfaceOrientation) {
    ZR_DCHECK_MAIN_THREAD();
    auto surface = trackpadView();
    if (!surface) return;
    auto store = AppServices::sharedSettings();
    // A switch counts as on when its setting or the whole store is missing, so a fresh
    // installation shows both the click zones and the dial.
    auto flag = [&](const char* key) { return !store || store->getValueForSetting(key).boolValue(true); };
    const double h = view()->bounds().size.height;
    if (isPortrait()) {
        const CGRect f = surface->frame();
        // For a view 416 high: two pads leave the surface 416 - 132 = 284, a single pad lower than
        // 100 also leaves 284, and a single taller pad leaves 416 - 52 = 364. Without pads the
        // tabs decide between 364 and 410.
        if (controlPads_.size() >= 2) {
            surface->setFrame(CGRectMake(kSurfaceX, 0, kSurfaceWidth, h - kRoomForBottomPad));
        } else if (controlPads_.size() == 1) {
            const bool small = controlPads_.front()->frame().size.height < kSmallPadHeight;
            surface->setFrame(CGRectMake(kSurfaceX, 0, kSurfaceWidth, h - (small ? kRoomForBottomPad : kRoomWithTabs)));
        } else {
            const double room = tabBarActions_.empty() ? kRoomWithoutTabs : kRoomWithTabs;
            surface->setFrame(CGRectMake(f.origin.x, 0, f.size.width, h - room));
        }
        surface->wallpaperView()->setContentMode(UIViewContentMode::Top);
        // The flag goes first, because setShowButtons takes the split, the width and the pictures
        // from it.
        surface->setIsLandscape(false);
        surface->setShowButtons(flag("ShowButtons"));
        surface->setShowScrollButton(flag("ShowScrollButton"));
        if (auto overlay = overlays_.view()) overlay->setHidden(false);
        if (footerView_) footerView_->setHidden(tabBarActions_.empty());
        for (const auto& pad : controlPads_) pad->setHidden(false);
    } else {
        surface->setIsLandscape(true);
        surface->setShowButtons(flag("ShowButtons"));
        surface->setShowScrollButton(flag("ShowScrollButton"));
        if (auto overlay = overlays_.view()) overlay->setHidden(true);
        if (footerView_) footerView_->setHidden(true);
        // A fixed frame, not one worked out from the view, so it replaces whatever the first half
        // set.
        surface->setFrame(kLandscapeSurface);
    }
}

// --- helpers ---

void TrackpadViewController::removeOverlayAndPads() {
    // Transitions end first, so that none finishes later on pads already removed. Held keys are
    // released next, while the overlay they belong to still exists.
    finishRunningTransitions();
    releaseHeldOverlayButtons();
    overlays_.remove();
    overlayName_.clear();
    for (const auto& pad : controlPads_) pad->removeFromSuperview();
    controlPads_.clear();
}

void TrackpadViewController::setSurfaceHeight(double height) {
    if (auto surface = trackpadView()) {
        const CGRect f = surface->frame();
        surface->setFrame(CGRectMake(f.origin.x, f.origin.y, f.size.width, height));
    }
}

bool TrackpadViewController::isPortrait() const { return UIInterfaceOrientationIsPortrait(interfaceOrientation()); }

// A missing picture passes through as null, and a cap of 0 returns the picture unstretched.
UIImagePtr TrackpadViewController::bundleImage(const std::string& name, int leftCap) const {
    auto image = UIImage::imageNamed(name);
    return image && leftCap > 0 ? image->stretchableImageWithLeftCapWidthTopCapHeight(leftCap, 0) : image;
}

// No connection counts as not a Mac, so the initial action then comes from the plain entry.
bool TrackpadViewController::isMac() const {
    auto connection = AppServices::sharedConn();
    return connection && connection->isMac();
}

}  // namespace zr
