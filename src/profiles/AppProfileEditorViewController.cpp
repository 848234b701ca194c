// The profile editor's screen: set-up, first appearance, the footer, the loading of control pads
// and the two savers ("trackpad.plist" and the open control pad file).
#include "profiles/AppProfileEditorViewController.h"

#include <algorithm>
#include <utility>

#include "core/LocalChangeReporter.h"
#include "core/ProfileFolder.h"
#include "platform/Check.h"
#include "platform/Files.h"
#include "platform/NotificationNames.h"
#include "platform/PropertyList.h"
#include "screens/AppServices.h"
#include "screens/UnreadableFileAlert.h"
#include "screens/ScreenPresentation.h"
#include "trackpad/ControlPadLayout.h"
#include "trackpad/FooterTabs.h"
#include "ui/UIApplication.h"
#include "ui/UIBarButtonItem.h"
#include "ui/UIColor.h"
#include "ui/UIFont.h"
#include "ui/UIImage.h"
#include "ui/UILabel.h"
#include "ui/UIWindow.h"

namespace zr {

using namespace ui;

namespace {

constexpr CGRect kFooterFrame{{0, 366}, {320, 96}};
constexpr std::size_t kFooterIndex = 1;
constexpr CGRect kHeaderButtonFrame{{0, 0}, {55, 31}};
constexpr CGRect kTitleViewFrame{{0, 0}, {180, 31}};
constexpr CGRect kTitleButtonFrame{{0, -1}, {180, 31}};
constexpr CGRect kAddTabFrame{{0, 0}, {320, 48}};
constexpr double kHeaderFontSize = 12;
constexpr double kAddTabFontSize = 14;
constexpr int kBackCap = 14;
constexpr int kAppProfileEditorButtonCap = 5;
/// The grouped tables' pinstripe grey.
constexpr UIColor kGroupedBackground = UIColor::colorWithRedGreenBlueAlpha(0.77, 0.80, 0.84, 1);

UIImagePtr stretchable(const std::string& name, int leftCap) {
    auto image = UIImage::imageNamed(name);
    return image ? image->stretchableImageWithLeftCapWidthTopCapHeight(leftCap, 0) : nullptr;
}

/// A header button of the navigation bar with its background pictures.
std::shared_ptr<UIButton> headerButton(const std::string& title, const std::string& normal, const std::string& pressed,
                                       int cap) {
    auto b = UIButton::buttonWithType(UIButtonType::Custom);
    b->setFrame(kHeaderButtonFrame);
    b->setTitleForState(title, UIControlStateNormal);
    b->setBackgroundImageForState(stretchable(normal, cap), UIControlStateNormal);
    b->setBackgroundImageForState(stretchable(pressed, cap), UIControlStateHighlighted);
    b->setBackgroundImageForState(stretchable(pressed, cap), UIControlStateSelected);
    b->titleLabel()->setFont(UIFont::boldSystemFontOfSize(kHeaderFontSize));
    b->setTitleEdgeInsets(UIEdgeInsetsMake(-1, 0, 0, 0));
    return b;
}

}  // namespace

// --- life cycle ---

AppProfileEditorViewController::AppProfileEditorViewController(std::string nibName)
    : UIViewController(std::move(nibName)) {}

AppProfileEditorViewController::~AppProfileEditorViewController() {
    // The profile list shows what the editor changed.
    platform::NotificationCenter::defaultCenter().postNotificationName(kProfileAddedNotification, {});
    if (observing_) platform::NotificationCenter::defaultCenter().removeObserver(me_);
    overlays_.remove();
    if (footerView_) footerView_->setDelegate({});
}

std::shared_ptr<AppProfileEditorViewController> AppProfileEditorViewController::self() {
    return std::static_pointer_cast<AppProfileEditorViewController>(sharedController());
}

std::filesystem::path AppProfileEditorViewController::profileFolder() const {
    auto folder = ProfileFolder::current().folderPath(currentProfile_);
    return folder.ok() ? folder.value() : std::filesystem::path();
}

void AppProfileEditorViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    UIViewController::viewDidLoad();
    me_ = platform::Target(weak_from_this());
    // The way back from the screens pushed over the editor.
    setTitle("Back");
    if (auto nav = navigationController()) nav->navigationBar()->setBarStyle(UIBarStyle::Black);
    buildNavigationItems();
    if (auto table = tableView()) {
        table->setBackgroundColor(kGroupedBackground);
        table->setAllowsSelectionDuringEditing(true);
        table->setDataSource(std::static_pointer_cast<UITableViewDataSource>(self()));
        table->setDelegate(std::static_pointer_cast<UITableViewDelegate>(self()));
    }
    if (auto surface = trackpadView()) {
        surface->trackpadInit();
        surface->setUserInteractionEnabled(false);  // the preview takes no touches
    }
    scale_ = pictureScaleForDevice(UIDevice::currentDevice().model(), UIScreen::mainScreen().scale());
    if (observing_) return;
    observing_ = true;
    std::weak_ptr<AppProfileEditorViewController> weak = self();
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(me_, kControlButtonUpdatedNotification, {}, [weak](const platform::Notification&) {
        if (auto s = weak.lock()) s->handleControlButtonUpdated();
    });
    center.addObserver(me_, kOverlayButtonUpdatedNotification, {}, [weak](const platform::Notification&) {
        if (auto s = weak.lock()) s->handleOverlayButtonUpdated();
    });
    center.addObserver(me_, kTrackpadButtonAddedNotification, {}, [weak](const platform::Notification& n) {
        if (auto s = weak.lock()) s->handleTrackpadButtonAdded(n.userInfo);
    });
    center.addObserver(me_, kTrackpadButtonUpdatedNotification, {}, [weak](const platform::Notification&) {
        if (auto s = weak.lock()) s->handleTrackpadButtonUpdated();
    });
    observeBackgroundAndForeground(
        me_,
        [weak] {
            if (auto s = weak.lock()) s->handleBackgroundNotification();
        },
        [] {});
}

void AppProfileEditorViewController::buildNavigationItems() {
    std::weak_ptr<AppProfileEditorViewController> weak = self();
    auto done = headerButton("Done", "header-back.png", "header-back-pressed.png", kBackCap);
    done->setImageEdgeInsets(UIEdgeInsetsMake(0, 9, 0, 0));
    done->setTitleEdgeInsets(UIEdgeInsetsMake(-1, 9, 0, 0));
    done->addTargetActionForControlEvents(
        me_, "dismiss",
        [weak](UIControl&, UIEvent*) {
            if (auto s = weak.lock()) s->dismiss();
        },
        UIControlEventTouchUpInside);
    navigationItem().setLeftBarButtonItem(UIBarButtonItem::withCustomView(done));

    auto info = headerButton("Info", "header-button.png", "header-button-pressed.png", kAppProfileEditorButtonCap);
    info->addTargetActionForControlEvents(
        me_, "rightButtonPressed:",
        [weak](UIControl&, UIEvent*) {
            if (auto s = weak.lock()) s->rightButtonPressed();
        },
        UIControlEventTouchUpInside);
    navigationItem().setRightBarButtonItem(UIBarButtonItem::withCustomView(info));

    auto titleView = UIView::create(kTitleViewFrame);
    auto face = UIButton::buttonWithType(UIButtonType::Custom);
    face->setFrame(kTitleButtonFrame);
    face->setTag(1);
    face->setTitleForState("Basic Editor", UIControlStateNormal);
    face->setBackgroundImageForState(stretchable("header-button-blue.png", kAppProfileEditorButtonCap),
                                     UIControlStateNormal);
    face->setBackgroundImageForState(stretchable("header-button-blue.png", kAppProfileEditorButtonCap),
                                     UIControlStateSelected);
    face->setBackgroundImageForState(stretchable("header-button-pressed.png", kAppProfileEditorButtonCap),
                                     UIControlStateHighlighted);
    face->titleLabel()->setFont(UIFont::boldSystemFontOfSize(kHeaderFontSize));
    face->setTitleColorForState(UIColor::whiteColor(), UIControlStateNormal);
    face->titleLabel()->setShadowOffset(CGSizeMake(0, -1));
    face->setTitleShadowColorForState(UIColor::colorWithWhiteAlpha(0, 0.75), UIControlStateNormal);
    face->setTitleEdgeInsets(UIEdgeInsetsMake(-1, 0, 0, 0));
    face->addTargetActionForControlEvents(
        me_, "toggleEditMode:",
        [weak](UIControl& sender, UIEvent*) {
            auto s = weak.lock();
            if (auto* b = dynamic_cast<UIButton*>(&sender); s && b) s->toggleEditMode(*b);
        },
        UIControlEventTouchUpInside);
    titleView->addSubview(face);
    navigationItem().setTitleView(titleView);
}

void AppProfileEditorViewController::viewWillAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UIViewController::viewWillAppear(animated);
    // Coming back from a pushed editor reloads nothing: its changes came by notification. A view
    // released on a memory warning meanwhile gets back what the editor still shows.
    if (++appearCount_ != 1) {
        if (std::exchange(viewUnloaded_, false)) restoreUnloadedView();
        return;
    }
    if (auto surface = trackpadView()) {
        CGRect frame = surface->frame();
        frame.size.height = currentProfile_.empty() ? kTrackpadHeightWithoutProfile : kTrackpadHeight;
        surface->setFrame(frame);
    }
    // Wrong-typed values read as absent; keys the editor never touches travel with the file.
    trackpadConfig_ = ProfileFolder::current().trackpadConfig(currentProfile_);
    loadedConfig_ = trackpadConfig_;
    if (auto path = ProfileFolder::current().filePath(currentProfile_, kTrackpadConfigFile); path.ok()) {
        // Said, and kept aside by the writer when a change is saved over it.
        loadedUnreadable_ = sayIfUnreadable(*path, false);
    }
    overlays_.remove();
    overlayName_.clear();
    removePads(controlPads_);
    controlPads_.clear();
    activeTabButton_ = -1;
    loadFooterView();
    if (trackpadConfig_.initialTab && *trackpadConfig_.initialTab > 0 &&
        *trackpadConfig_.initialTab <= static_cast<std::int64_t>(kMaxFooterTabs))
        processFooterButtonAnimated(footerButton(static_cast<long>(*trackpadConfig_.initialTab)), false);
}

void AppProfileEditorViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    becomeFirstResponder();
}

void AppProfileEditorViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    if (auto surface = trackpadView()) surface->clearAllTouches();
    if (footerView_) footerView_->clearTouches();
    resignFirstResponder();
}

// Sent after the editors pushed over it committed into its records: they are written now.
void AppProfileEditorViewController::applicationWillQuit() {
    saveTrackpadConfig();
    saveCurrentControlPads();
    saveCurrentOverlay();
}

void AppProfileEditorViewController::viewDidUnload() {
    UIViewController::viewDidUnload();
    // The footer, the pads and the overlay went with the view; what they show stays (the pads
    // keep the records a pushed button editor is changing) and comes back with the next view.
    tabBarActions_.clear();
    viewUnloaded_ = true;
}

void AppProfileEditorViewController::restoreUnloadedView() {
    // viewDidLoad has set up the new view's preview and bars again, on the preview's face.
    loadFooterView();
    const auto pads = controlPads_;
    if (!pads.empty()) {
        for (const auto& pad : pads) pad->setHidden(false);
        toggleControlPads(pads);
    } else if (auto surface = trackpadView()) {
        CGRect frame = surface->frame();
        frame.size.height = currentProfile_.empty() ? kTrackpadHeightWithoutProfile : kTrackpadHeight;
        surface->setFrame(frame);
    }
    if (!overlayName_.empty()) {
        overlays_.remove();
        loadOverlay(overlayName_);
        toggleOverlay(false);
    }
    if (!advancedFace_) return;
    // The advanced face as it was left: its switch, the table in front (in its editing mode
    // when it was), the preview and what lies on it hidden behind.
    if (auto title = navigationItem().titleView(); title && !title->subviews().empty())
        if (auto face = std::dynamic_pointer_cast<UIButton>(title->subviews().front())) {
            face->setTitleForState("Advanced Editor", UIControlStateNormal);
            face->setSelected(true);
        }
    if (auto surface = trackpadView()) surface->setHidden(true);
    if (auto overlay = overlayView()) overlay->setHidden(true);
    for (const auto& pad : controlPads_) pad->setHidden(true);
    if (auto table = tableView()) {
        table->setHidden(false);
        const bool editing = std::exchange(isEditing_, false);
        table->reloadData();
        if (editing) setTabListEditing(true);
    }
}

void AppProfileEditorViewController::dismiss() {
    ZR_DCHECK_MAIN_THREAD();
    // A field still being typed in ends first, so that its text is part of what is saved.
    if (auto window = view()->window())
        if (auto responder = window->firstResponder()) responder->resignFirstResponder();
    saveTrackpadConfig();
    // The queued changes go out now, also when nothing was written.
    if (auto reporter = localChangeReporter()) reporter->resume();
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

// --- the footer ---

void AppProfileEditorViewController::loadFooterView() {
    ZR_DCHECK_MAIN_THREAD();
    const auto& buttons = trackpadConfig_.buttons;
    const FooterTabSlots slots = footerTabSlots(buttons.size());
    double x = slots.x;
    tabBarActions_.clear();
    if (footerView_) {
        footerView_->setDelegate({});
        footerView_->removeFromSuperview();
    }
    footerView_ = TabBarView::initWithFrame(kFooterFrame);
    footerView_->setEditMode(true);
    footerView_->setDelegate(std::static_pointer_cast<TabBarViewDelegate>(self()));
    view()->insertSubviewAtIndex(footerView_, kFooterIndex);
    for (std::size_t i = 0; i < buttons.size() && i < kMaxFooterTabs; ++i) {
        tabBarActions_.push_back(buttons[i]);
        footerView_->addSubview(makeTab(i, x, slots.width));
        x += slots.width;
    }
    if (!buttons.empty()) return;
    auto add = UIButton::buttonWithType(UIButtonType::Custom);
    add->setTitleForState("Tap here to add a button", UIControlStateNormal);
    add->setTitleColorForState(UIColor::colorWithWhiteAlpha(0.73, 1), UIControlStateNormal);
    add->setTitleColorForState(UIColor::whiteColor(), UIControlStateHighlighted);
    add->titleLabel()->setFont(UIFont::fontWithNameSize("HelveticaNeue-Bold", kAddTabFontSize));
    add->titleLabel()->setShadowOffset(CGSizeMake(0, -1));
    add->titleLabel()->setTextAlignment(UITextAlignment::Center);
    add->setReversesTitleShadowWhenHighlighted(true);
    add->setFrame(kAddTabFrame);
    std::weak_ptr<AppProfileEditorViewController> weak = self();
    add->addTargetActionForControlEvents(
        me_, "addButton",
        [weak](UIControl&, UIEvent*) {
            if (auto s = weak.lock()) s->addButton();
        },
        UIControlEventTouchUpInside);
    footerView_->addSubview(add);
}

std::shared_ptr<UIButton> AppProfileEditorViewController::makeTab(std::size_t i, double x, double width) {
    auto tab = makeFooterTab(trackpadConfig_.buttons, i, x, width, profileFolder(), scale_, true);
    tab->setSelected(static_cast<int>(i + 1) == activeTabButton_);
    std::weak_ptr<AppProfileEditorViewController> weak = self();
    auto tap = UIGestureRecognizer::create<UITapGestureRecognizer>();
    tap->addTargetAction(me_, "footerButtonTapped:", [weak](UIGestureRecognizer& r) {
        auto s = weak.lock();
        if (auto* button = dynamic_cast<UIButton*>(r.view().get()); s && button) s->footerButtonTapped(*button);
    });
    tab->addGestureRecognizer(tap);
    // A hold on a tab does nothing in the preview, but keeps the tap from firing.
    tab->addGestureRecognizer(UIGestureRecognizer::create<UILongPressGestureRecognizer>());
    return tab;
}

std::shared_ptr<UIButton> AppProfileEditorViewController::footerButton(long tag) const {
    if (!footerView_ || tag < 1) return nullptr;
    for (const auto& v : footerView_->subviews())
        if (auto b = std::dynamic_pointer_cast<UIButton>(v); b && b->tag() == tag) return b;
    return nullptr;
}

// --- control pads ---

std::optional<std::string> AppProfileEditorViewController::padNameOfAction(const std::string& action) {
    const std::string name = tabActionName(action);
    if (name.empty() || !isSafePadName(name)) return std::nullopt;
    return name;
}

std::vector<std::shared_ptr<ControlPadView>> AppProfileEditorViewController::loadControlPads(const std::string& name) {
    ZR_DCHECK_MAIN_THREAD();
    std::vector<std::shared_ptr<ControlPadView>> pads;
    if (!isSafePadName(name)) return pads;
    const ControlPadFile file = ProfileFolder::current().controlPad(currentProfile_, name);
    if (auto path = ProfileFolder::current().padFilePath(currentProfile_, name); path.ok())
        (void)sayIfUnreadable(*path, false);
    std::weak_ptr<AppProfileEditorViewController> weak = self();
    for (const auto& placement : controlPadPlacements(file)) {
        auto pad = ControlPadView::initWithFrame(placement.frame);
        pad->setProfile(currentProfile_);
        pad->setDelegate(std::static_pointer_cast<ControlPadViewDelegate>(self()));
        pad->setAlpha(0);
        if (placement.box == ControlPadBox::Big)
            pad->createButtons(*file.bigBox);
        else
            pad->createButtons({*file.smallBox});
        addSwipeGestureRecognizers(*pad);
        pads.push_back(pad);
    }
    return pads;
}

void AppProfileEditorViewController::addSwipeGestureRecognizers(UIView& view) {
    std::weak_ptr<AppProfileEditorViewController> weak = self();
    auto swipe = [&](unsigned direction, const char* selector, void (AppProfileEditorViewController::*op)()) {
        auto r = UIGestureRecognizer::create<UISwipeGestureRecognizer>();
        r->setDirection(direction);
        r->addTargetAction(me_, selector, [weak, op](UIGestureRecognizer&) {
            if (auto s = weak.lock()) ((*s).*op)();
        });
        view.addGestureRecognizer(r);
    };
    swipe(UISwipeGestureRecognizerDirectionLeft, "handleSwipeLeft:", &AppProfileEditorViewController::handleSwipeLeft);
    swipe(UISwipeGestureRecognizerDirectionRight,
          "handleSwipeRight:", &AppProfileEditorViewController::handleSwipeRight);
    swipe(UISwipeGestureRecognizerDirectionUp | UISwipeGestureRecognizerDirectionDown,
          "handleSwipeVertical:", &AppProfileEditorViewController::handleSwipeVertical);
}

// --- savers ---

void AppProfileEditorViewController::saveTrackpadConfig() {
    ZR_DCHECK_MAIN_THREAD();
    if (!ProfileFolder::isValidProfileName(currentProfile_)) return;
    // A file that could not be read stays as it is until the user changes something.
    if (loadedUnreadable_ && trackpadConfig_ == loadedConfig_) return;
    const ProfileFolder profiles = ProfileFolder::current();
    platform::Value value = trackpadConfigToValue(trackpadConfig_, profiles.trackpadDictionary(currentProfile_));
    // A profile saved without tabs still says so: the file holds at least "buttons".
    if (!value["buttons"].isArray()) {
        auto d = value.deepMutableCopy().asMutableDictionary();
        if (!d) d = std::make_shared<platform::MapDictionary>();
        d->setObjectForKey(platform::Value::array({}), "buttons");
        value = platform::Value(d);
    }
    // Written only when it differs from the file, and queued for the next sync. An unreadable
    // file that cannot be kept aside is not written over: the edit stays here, and is said.
    if (!profiles.saveTrackpadConfig(currentProfile_, value).ok()) {
        if (auto path = profiles.filePath(currentProfile_, kTrackpadConfigFile); path.ok())
            (void)sayIfNotKept(*path, false, value);
    }
}

void AppProfileEditorViewController::saveCurrentControlPads() {
    ZR_DCHECK_MAIN_THREAD();
    // The tab list itself, not the footer's copy: the footer goes with a view released on a
    // memory warning while a button editor is pushed, whose edit is saved here.
    const auto& tabs = trackpadConfig_.buttons;
    if (activeTabButton_ < 1 || static_cast<std::size_t>(activeTabButton_) > std::min(tabs.size(), kMaxFooterTabs))
        return;
    const std::string& action = tabs[static_cast<std::size_t>(activeTabButton_ - 1)].action;
    if (action.rfind("[CONTROLPAD", 0) != 0) return;
    auto name = padNameOfAction(action);
    // Only the pads of the active tab are on screen; a pad still fading out is not saved.
    if (!name || controlPads_.empty() || controlPads_.size() > 2) return;
    ControlPadFile file;
    for (const auto& pad : controlPads_) {
        if (pad->frame().origin.y == 0)
            file.bigBox = pad->buttons();
        else
            file.smallBox = pad->buttons().empty() ? std::vector<ButtonRecord>{} : pad->buttons().front();
    }
    // Over the stored file: its other keys stay. Refused over an unreadable file that cannot be
    // kept aside, which is said.
    if (!ProfileFolder::current().saveControlPad(currentProfile_, *name, file, SyncReport::Queue).ok()) {
        if (auto path = ProfileFolder::current().padFilePath(currentProfile_, *name); path.ok())
            (void)sayIfNotKept(*path, false, controlPadToValue(file));
    }
}

void AppProfileEditorViewController::handleBackgroundNotification() {
    // The process may end in the background: what the user did must be on disk.
    saveTrackpadConfig();
    saveCurrentControlPads();
    saveCurrentOverlay();
    // A sheet or alert left open would meet the user out of its context on return.
    if (auto sheet = actionSheet_) sheet->dismissWithClickedButtonIndexAnimated(sheet->cancelButtonIndex(), false);
    if (auto alert = alertView_) alert->dismissWithClickedButtonIndexAnimated(alert->cancelButtonIndex(), false);
}

std::string AppProfileEditorViewController::getActionForKeyFromDictionaryWithDefault(
    const std::string& key, const platform::Value& dictionary, const std::string& defaultValue) const {
    auto text = [&](const std::string& k) {
        const platform::Value& v = dictionary[k];
        return v.isString() ? v.stringValue() : std::string();
    };
    std::string value;
    if (auto conn = AppServices::sharedConn(); conn && conn->isMac()) value = text(key + "_mac");
    if (value.empty()) value = text(key);
    return value.empty() ? defaultValue : value;
}

}  // namespace zr
