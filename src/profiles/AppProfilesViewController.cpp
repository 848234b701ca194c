/*
 * Builds the profile list screen and keeps the state its other parts share: which of two lists is
 * showing, the installed names and the editing mode. Rows are read through rowSource, so switching
 * lists or refreshing means changing that state and then reloading the table. viewDidLoad must run
 * first, since it creates me_, the target that buttons, observers and delayed calls are registered
 * under. Taps and launches end in the stored "Profile" setting and a dismissal, while rename, add
 * and sync notifications lead back to a fresh read of the folder.
 */
#include "profiles/AppProfilesViewController.h"

#include <algorithm>
#include <cmath>

#include "cloud/SkyfoldManager.h"
#include "core/ProfileFolder.h"
#include "core/SettingsManager.h"
#include "platform/Check.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "platform/RunLoop.h"
#include "profiles/ProfileEditorPresentation.h"
#include "profiles/PullToSyncHeaderView.h"
#include "screens/AppServices.h"
#include "screens/ScreenPresentation.h"
#include "ui/UIApplication.h"
#include "ui/UIBarButtonItem.h"
#include "ui/UIGestureRecognizer.h"
#include "ui/UIImage.h"
#include "ui/UINavigationBar.h"
#include "ui/UIViewAnimation.h"

namespace zr {

using platform::Value;
using ui::NSIndexPath;
using ui::UIColor;

namespace {

// The control's whole width is two of these, 160 points.
constexpr ui::CGFloat kSegmentWidth = 80;
constexpr double kFlipDuration = 0.5;

}  // namespace

AppProfilesViewController::AppProfilesViewController(ui::UITableViewStyle style) : UITableViewController(style) {}

AppProfilesViewController::~AppProfilesViewController() {
    // me_ is set in viewDidLoad, so it is null when the view was never loaded, and then nothing
    // was registered under it.
    if (!me_.isNull()) {
        platform::NotificationCenter::defaultCenter().removeObserver(me_);
        platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(me_);
    }
    // The menu is a child of a table cell, so it is taken out here rather than left to whatever
    // still holds the cell.
    if (menuView_) menuView_->removeFromSuperview();
}

std::shared_ptr<AppProfilesViewController> AppProfilesViewController::self() {
    return std::static_pointer_cast<AppProfilesViewController>(sharedController());
}

std::shared_ptr<SettingsManager> AppProfilesViewController::settings() const { return AppServices::sharedSettings(); }

// Without settings, every option reads as off. A true result therefore also proves that settings
// exist, which powerButtonUp relies on.
bool AppProfilesViewController::settingOn(const char* key) const {
    auto s = settings();
    return s && s->getValueForSetting(key).boolValue();
}

// Decides what a row number means. The favourites come from the settings each time, the installed
// names from the cached appList_. Callers get a copy, so a row index holds only for that copy and
// must be checked again after any later call.
std::vector<std::string> AppProfilesViewController::rowSource() const {
    if (!showingFavs_) return appList_;
    auto s = settings();
    return s ? s->recentProfiles() : std::vector<std::string>{};
}

std::vector<std::string> AppProfilesViewController::rowNames() const { return rowSource(); }

// Turns a remembered name back into a current row. Nothing is returned when the profile has left
// the list being shown, even if it is still in the other one.
std::optional<long> AppProfilesViewController::rowOf(const std::string& profile) const {
    const auto names = rowSource();
    const auto it = std::find(names.begin(), names.end(), profile);
    if (it == names.end()) return std::nullopt;
    return static_cast<long>(it - names.begin());
}

// Runs an action on the main run loop without keeping the screen alive: if the screen has gone by
// then, nothing happens. The selector text is the key for cancelling, as finishedSyncing does with
// "checkSyncEnded", so renaming it in one place breaks the other.
void AppProfilesViewController::later(const char* selector, double delay,
                                      std::function<void(AppProfilesViewController&)> action) {
    std::weak_ptr<AppProfilesViewController> weak = self();
    platform::RunLoop::main().performAfterDelay(me_, selector, {}, delay, [weak, action] {
        if (auto s = weak.lock()) action(*s);
    });
}

void AppProfilesViewController::saveFavorites(SettingsManager& settings, std::vector<std::string> favorites) {
    settings.setRecentProfiles(std::move(favorites));
    // Kept with the computer's settings at once: a reorder must survive the process ending.
    (void)settings.saveHostSettings();
}

// --- set-up ---

void AppProfilesViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    UITableViewController::viewDidLoad();
    // Comes before the controls, the right button and the observers below, because they all
    // register under this target.
    me_ = platform::Target(weak_from_this());
    std::weak_ptr<AppProfilesViewController> weak = self();
    // A list that has already been built is kept when the view is loaded again; refreshProfiles
    // and the rename handler keep it current.
    if (!appListBuilt_) {
        appList_ = ProfileFolder::current().profileNames();
        appListBuilt_ = true;
    }
    // The list shown and the mode are the screen's: a view loaded again after a memory warning
    // (under the profile editor) shows the list it showed, still modifying when it was.
    if (isFirstViewLoad()) {
        auto s = settings();
        // The screen opens on the favourites only if there are at least two. With none or one it
        // opens on the installed list.
        showingFavs_ = s && s->recentProfiles().size() >= 2;
    }

    // The segmented control takes the title's place in the bar, so this text is seen only as the
    // back button's label on screens pushed from here.
    setTitle("Back");
    auto nav = navigationController();
    if (nav) nav->navigationBar()->setBarStyle(ui::UIBarStyle::Black);
    // Only the first screen of the navigation stack gets "Cancel". When pushed onto another
    // screen, this one has the bar's own back button.
    if (nav && !nav->viewControllers().empty() && nav->viewControllers().front().get() == this) {
        auto cancel = ui::UIBarButtonItem::withBarButtonSystemItem(ui::UIBarButtonSystemItem::Cancel);
        cancel->setTargetAction(me_, "dismiss", [weak](ui::UIBarButtonItem&) {
            if (auto s = weak.lock()) s->dismiss();
        });
        navigationItem().setLeftBarButtonItem(cancel);
    }
    modeControl_ = ui::UIView::create<ui::UISegmentedControl>(std::vector<std::string>{"Favs", "Installed"});
    modeControl_->setSegmentedControlStyle(ui::UISegmentedControlStyle::Bar);
    for (std::size_t i = 0; i < 2; ++i) modeControl_->setWidthForSegmentAtIndex(kSegmentWidth, i);
    modeControl_->setFrame(ui::CGRectMake(0, 0, 2 * kSegmentWidth, 30));
    modeControl_->setSelectedSegmentIndex(showingFavs_ ? 0 : 1);
    modeControl_->addTargetActionForControlEvents(
        me_, "toggleMode",
        [weak](ui::UIControl&, ui::UIEvent*) {
            if (auto s = weak.lock()) s->toggleMode();
        },
        ui::UIControlEventValueChanged);
    navigationItem().setTitleView(modeControl_);
    // A view loaded again while the list is being edited must show "Done", or there would be no
    // button to leave editing with.
    setRightButton(isEditing());

    auto table = tableView();
    // Puts back the tap behaviour that startModifying set on the earlier table.
    table->setAllowsSelectionDuringEditing(isModifying_);
    table->setRowHeight(kRowHeight);
    setBackground();
    table->setSeparatorStyle(ui::UITableViewCellSeparatorStyle::SingleLineEtched);
    table->setSeparatorColor(UIColor::grayColor());
    table->setIndicatorStyle(ui::UIScrollViewIndicatorStyle::White);
    // Makes this screen the judge of when the table may start scrolling; see
    // gestureRecognizerShouldBegin.
    if (auto pan = table->panGestureRecognizer())
        pan->setDelegate(std::weak_ptr<ui::UIGestureRecognizerDelegate>(weak));
    // Without a linked account there is no header, so refreshHeaderView_ stays null and pulling
    // the list starts no sync.
    if (SkyfoldManager::defaultManager()->isLinked()) attachHeader();

    auto& device = ui::UIDevice::currentDevice();
    // configureCell passes this scale on when it asks for each profile's icon.
    scale_ = pictureScaleForDevice(device.model(), ui::UIScreen::mainScreen().scale());

    // The observers belong to the screen, not to its view: a view loaded again after a memory
    // warning must not add a second set.
    if (!isFirstViewLoad()) return;
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(me_, kProfileRenamedNotification, {}, [weak](const platform::Notification& n) {
        if (auto s = weak.lock()) s->handleProfileRenamed(n.userInfo);
    });
    center.addObserver(me_, kProfileAddedNotification, {}, [weak](const platform::Notification&) {
        if (auto s = weak.lock()) s->refreshProfiles();
    });
    center.addObserver(me_, SkyfoldFileDownloadedNotification, {}, [weak](const platform::Notification& n) {
        if (auto s = weak.lock()) s->handleFileDownloaded(n.userInfo);
    });
    center.addObserver(me_, SkyfoldMetadataUpdatedNotification, {}, [weak](const platform::Notification& n) {
        if (auto s = weak.lock()) s->handleMetadataUpdated(n.userInfo);
    });
    center.addObserver(me_, SkyfoldFileDownloadingNotification, {}, [weak](const platform::Notification& n) {
        if (auto s = weak.lock()) s->handleFileDownloading(n.userInfo);
    });
    ui::observeBackgroundAndForeground(me_, weak, &AppProfilesViewController::handleBackgroundNotification,
                                       &AppProfilesViewController::handleForegroundNotification);
}

void AppProfilesViewController::attachHeader() {
    auto table = tableView();
    const ui::CGFloat h = table->bounds().size.height;
    // The header is as tall as the table and sits directly above row 0. For a height of 400 it
    // covers y from -400 to 0, so it comes into view only when the list is pulled down, and no
    // pull within its height shows a gap above it.
    refreshHeaderView_ = PullToSyncHeaderView::initWithFrame(ui::CGRectMake(0, -h, 320, h));
    refreshHeaderView_->setBackgroundColor(UIColor::clearColor());
    refreshHeaderView_->setDate(SkyfoldManager::defaultManager()->lastSyncTime());
    table->addSubview(refreshHeaderView_);
}

void AppProfilesViewController::viewWillAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UITableViewController::viewWillAppear(animated);
    // Returning from the editor or another pushed screen passes through here, so changes made
    // there show up without a notification.
    tableView()->reloadData();
}

void AppProfilesViewController::setBackground() {
    auto table = tableView();
    // Only an empty favourites list gets the other picture and stops taking touches. The mode
    // control is in the navigation bar, so the user can still switch to the installed list. Call
    // this again after a change of list, or the table could keep the wrong state.
    const bool empty = showingFavs_ && rowSource().empty();
    auto picture =
        ui::UIView::create<ui::UIImageView>(ui::UIImage::imageNamed(empty ? "bg-main.png" : "bg-main-tableview.png"));
    table->setBackgroundView(picture);
    table->setUserInteractionEnabled(!empty);
}

// One bar button serves both states: "Done" leaves editing, and the action button opens the sheet.
// The caller passes the state the button should show, so it has to be called on each change of
// mode.
void AppProfilesViewController::setRightButton(bool done) {
    std::weak_ptr<AppProfilesViewController> weak = self();
    auto item = ui::UIBarButtonItem::withBarButtonSystemItem(done ? ui::UIBarButtonSystemItem::Done
                                                                  : ui::UIBarButtonSystemItem::Action);
    item->setTargetAction(me_, done ? "stopReordering" : "raiseActionMenu", [weak, done](ui::UIBarButtonItem&) {
        if (auto s = weak.lock()) done ? s->stopReordering() : s->raiseActionMenu();
    });
    navigationItem().setRightBarButtonItem(item);
}

void AppProfilesViewController::dismiss() {
    ZR_DCHECK_MAIN_THREAD();
    // The navigation controller, when there is one, is what was presented, so it is asked to
    // close; otherwise the screen closes itself.
    if (auto nav = navigationController()) {
        nav->dismissModalViewControllerAnimated(true);
        return;
    }
    dismissModalViewControllerAnimated(true);
}

bool AppProfilesViewController::gestureRecognizerShouldBegin(ui::UIGestureRecognizer& recognizer) {
    auto pan = dynamic_cast<ui::UIPanGestureRecognizer*>(&recognizer);
    // Recognisers other than the table's own pan may always begin.
    if (!pan || pan != tableView()->panGestureRecognizer().get()) return true;
    const auto t = pan->translationInView(nullptr);
    // The list scrolls only if the finger moves at least as far vertically as sideways. A movement
    // of 12 across and 5 down is refused and left to the cell's swipe, while 5 across and 12 down
    // scrolls. A tie scrolls.
    return std::abs(t.y) >= std::abs(t.x);
}

// --- taps ---

void AppProfilesViewController::tableViewDidSelectRowAtIndexPath(ui::UITableView& t, NSIndexPath ip) {
    ZR_DCHECK_MAIN_THREAD();
    const auto names = rowSource();
    if (ip.row < 0 || ip.row >= static_cast<long>(names.size())) return;
    const std::string profile = names[ip.row];
    if (isModifying_) {
        pushEditor(profile);
        return;
    }
    // While a menu is open, a tap on a row only closes it, so a tap that misses a menu button does
    // not switch the profile.
    if (menuView_) {
        t.deselectRowAtIndexPathAnimated(ip, true);
        hideMenu();
        return;
    }
    setModalTransitionStyle(ui::UIModalTransitionStyle::CrossDissolve);
    // The style is set on both controllers because dismiss may close either one.
    if (auto nav = navigationController()) nav->setModalTransitionStyle(ui::UIModalTransitionStyle::CrossDissolve);
    if (auto s = settings()) s->setValueForSetting(Value(profile), "Profile");
    // The choice is stored first and kept even without a connection; the computer is told only
    // when there is one.
    if (auto conn = AppServices::sharedConn()) conn->sendProfile(profile);
    dismiss();
}

// Leaves the screen with this profile chosen, after asking the computer to start its application
// if that is possible. The row may come from an old tag, so it is checked against the current
// list.
void AppProfilesViewController::powerButtonUp(long row) {
    ZR_DCHECK_MAIN_THREAD();
    const auto names = rowSource();
    if (row < 0 || row >= static_cast<long>(names.size())) return;
    const std::string profile = names[row];
    auto s = settings();
    auto conn = AppServices::sharedConn();
    // settingOn is true only when settings exist, so s can be used inside this block without a
    // test of its own.
    if (settingOn("AppLaunch") && conn) {
        // The launch chord is stored separately for each kind of computer, and launchMacro
        // combines it with the profile's application name.
        const Value chord = s->getValueForSetting(conn->isMac() ? "MacLaunch" : "WinLaunch");
        const std::string macro =
            launchMacro(chord.stringValue(), ProfileFolder::current().trackpadConfig(profile).appname);
        // An empty macro is not sent, but the profile is still stored and the screen still closes.
        if (!macro.empty()) conn->doMacro(macro);
    }
    if (s) s->setValueForSetting(Value(profile), "Profile");
    dismiss();
}

void AppProfilesViewController::pushNamed(const std::string& name) {
    auto nav = navigationController();
    if (!nav) return;
    // Until the screen's library registers it, nothing opens.
    if (auto screen = screenNamed(name)) nav->pushViewControllerAnimated(screen, true);
}

void AppProfilesViewController::pushEditor(const std::string& profile) {
    auto nav = navigationController();
    auto editor = screenNamed("AppProfileEditorViewController");
    // Both are needed: without a navigation controller or a registered editor, the tap does
    // nothing.
    if (!nav || !editor) return;
    // The profile is handed over before the push, so the editor already knows it when its view
    // loads.
    presentationOf<ProfileEditorPresentation>(editor)->setCurrentProfile(profile);
    nav->pushViewControllerAnimated(editor, true);
}

// --- mode switch and refresh ---

void AppProfilesViewController::toggleMode() {
    ZR_DCHECK_MAIN_THREAD();
    auto table = tableView();
    // Row 0 must exist before the table can scroll to it. The count is still that of the list
    // being left, as the mode changes further down.
    if (table->numberOfRowsInSection(0) > 0)
        table->scrollToRowAtIndexPathAtScrollPositionAnimated(NSIndexPath::indexPathForRowInSection(0, 0),
                                                              ui::UITableViewScrollPosition::Top, false);
    hideMenu();
    ui::UIViewAnimation::beginAnimationsContext("toggleMode");
    ui::UIViewAnimation::setAnimationDuration(kFlipDuration);
    // The direction is taken from the list being left, so this has to come before showingFavs_
    // changes. The favourites flip away from the right, the installed list from the left.
    ui::UIViewAnimation::setAnimationTransitionForViewCache(
        showingFavs_ ? ui::UIViewAnimationTransition::FlipFromRight : ui::UIViewAnimationTransition::FlipFromLeft,
        table, true);
    showingFavs_ = !showingFavs_;
    if (modeControl_) modeControl_->setSelectedSegmentIndex(showingFavs_ ? 0 : 1);
    setBackground();
    // The new list has to be loaded between the start and the commit of the animation, so that the
    // flip turns from the old rows to the new ones.
    table->reloadData();
    ui::UIViewAnimation::commitAnimations();
}

// Reads the folder again after a profile was added or a sync ended. The names are updated even
// when no view is loaded, and a view loaded later uses them as they are.
void AppProfilesViewController::refreshProfiles() {
    ZR_DCHECK_MAIN_THREAD();
    appList_ = ProfileFolder::current().profileNames();
    appListBuilt_ = true;
    // Asking for the table would load the view just to refresh it.
    if (!isViewLoaded()) return;
    setBackground();
    tableView()->reloadData();
}

void AppProfilesViewController::handleProfileRenamed(const Value& userInfo) {
    ZR_DCHECK_MAIN_THREAD();
    const std::string oldName = userInfo["oldName"].stringValue();
    const std::string newName = userInfo["newName"].stringValue();
    if (auto s = settings(); s && !oldName.empty() && !newName.empty()) {
        std::vector<std::string> favs;
        bool changed = false;
        // Rebuilds the favourites with the new name in the old one's place and without duplicates.
        // Renaming A to C in A, B, C gives C, then B, and the second C is dropped, leaving C, B.
        // Nothing is saved when the old name was not a favourite.
        for (auto& name : s->recentProfiles()) {
            if (name == oldName) changed = true;
            const std::string& kept = name == oldName ? newName : name;
            if (std::find(favs.begin(), favs.end(), kept) == favs.end()) favs.push_back(kept);
        }
        if (changed) saveFavorites(*s, std::move(favs));
    }
    appList_ = ProfileFolder::current().profileNames();
    // From here on only the installed list is concerned, because the scroll below needs a row in
    // it. The names have been read again by now, so switching lists later shows the new one.
    if (showingFavs_ || !isViewLoaded()) return;
    const auto row = rowOf(newName);
    if (!row) return;
    hideMenu();
    // The table must learn the new order before it is asked to scroll, since the row number
    // belongs to the list just read. A rename can move a profile far from where it was, so it is
    // brought to the middle.
    tableView()->reloadData();
    tableView()->scrollToRowAtIndexPathAtScrollPositionAnimated(NSIndexPath::indexPathForRowInSection(*row, 0),
                                                                ui::UITableViewScrollPosition::Middle, false);
}

// Closes an open sheet as if it had been cancelled, without animation, when the app goes to the
// background.
void AppProfilesViewController::handleBackgroundNotification() {
    ZR_DCHECK_MAIN_THREAD();
    if (actionSheet_ && actionSheet_->isVisible())
        actionSheet_->dismissWithClickedButtonIndexAnimated(actionSheet_->cancelButtonIndex(), false);
    actionSheet_.reset();
    // Clearing the question too means a late answer from that sheet finds nothing to delete.
    deleteQuestion_.reset();
}

}  // namespace zr
