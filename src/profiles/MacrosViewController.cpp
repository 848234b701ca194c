// The macro lists: the screen, its files, running a macro, the App / Global switch. The cells
// are in MacrosViewControllerCells.cpp; editing (delete, move, add, the editor) in
// MacrosViewControllerEditing.cpp.
#include "profiles/MacrosViewController.h"

#include "core/LocalChangeReporter.h"
#include "core/ProfileFolder.h"
#include "core/SettingsManager.h"
#include "platform/Check.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "profiles/MacroEditViewController.h"
#include "screens/AppServices.h"
#include "screens/UnreadableFileAlert.h"
#include "ui/UIApplication.h"
#include "ui/UIImage.h"
#include "ui/UIImageView.h"
#include "ui/UINavigationBar.h"
#include "ui/UIViewAnimation.h"

namespace zr {

using ui::NSIndexPath;

namespace {

constexpr ui::CGFloat kMacrosSegmentWidth = 80;
constexpr ui::CGFloat kMacrosSegmentHeight = 30;
constexpr double kMacrosFlipDuration = 0.5;
constexpr long kAppSegment = 0;
constexpr long kGlobalSegment = 1;
constexpr const char* kMacrosBackground = "bg-main-tableview.png";
constexpr ui::UIColor kSeparatorGrey = ui::UIColor::grayColor();

/// The records of a list file as the screen holds them: shared, so the editor changes them in place.
std::vector<std::shared_ptr<MacroRecord>> shared(std::vector<MacroRecord> list) {
    std::vector<std::shared_ptr<MacroRecord>> records;
    records.reserve(list.size());
    for (auto& record : list) records.push_back(std::make_shared<MacroRecord>(std::move(record)));
    return records;
}

std::vector<MacroRecord> values(const std::vector<std::shared_ptr<MacroRecord>>& records) {
    std::vector<MacroRecord> list;
    list.reserve(records.size());
    for (const auto& record : records) list.push_back(*record);
    return list;
}

}  // namespace

MacrosViewController::MacrosViewController(ui::UITableViewStyle style) : UITableViewController(style) {}

MacrosViewController::~MacrosViewController() {
    saveMacros();
    if (!me_.isNull()) platform::NotificationCenter::defaultCenter().removeObserver(me_);
}

std::shared_ptr<MacrosViewController> MacrosViewController::self() {
    return std::static_pointer_cast<MacrosViewController>(sharedController());
}

bool MacrosViewController::connectionIsMac() const {
    auto conn = AppServices::sharedConn();
    return conn && conn->isMac();
}

std::string MacrosViewController::currentProfile() const {
    auto settings = AppServices::sharedSettings();
    return settings ? settings->currentProfile().value_or(std::string()) : std::string();
}

// --- life cycle ---

void MacrosViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    UITableViewController::viewDidLoad();
    me_ = platform::Target(weak_from_this());
    setTitle("Macros");
    if (auto nav = navigationController()) nav->navigationBar()->setBarStyle(ui::UIBarStyle::Black);
    setEditButton(isEditing());

    auto table = tableView();
    auto background = std::make_shared<ui::UIImageView>(ui::UIImage::imageNamed(kMacrosBackground));
    table->setBackgroundView(background);
    table->setIndicatorStyle(ui::UIScrollViewIndicatorStyle::White);
    table->setSeparatorStyle(ui::UITableViewCellSeparatorStyle::SingleLineEtched);
    table->setSeparatorColor(kSeparatorGrey);
    table->setAllowsSelectionDuringEditing(true);
    table->setRowHeight(kRowHeight);

    // The list is the screen's, not its view's: a view loaded again after a memory warning
    // shows the records held, which an open editor may be changing in place, not fresh ones.
    const bool firstLoad = !macrosConfigPath_;
    if (showGlobalMacrosOnly_) {
        showGlobalMacros_ = true;
        if (firstLoad) loadMacros();
    } else {
        // Without a current profile there is no profile list to show or write.
        const bool hasProfile = !currentProfile().empty();
        if (firstLoad) {
            if (!hasProfile) showGlobalMacros_ = true;
            loadMacros();
            // A profile without macros opens on the global list; one whose list cannot be read
            // stays on it, where the person is told so.
            if (!showGlobalMacros_ && macros_.empty() && !loadedUnreadable_) {
                showGlobalMacros_ = true;
                loadMacros();
            }
        }
        modeControl_ = std::make_shared<ui::UISegmentedControl>(std::vector<std::string>{"App", "Global"});
        modeControl_->setSegmentedControlStyle(ui::UISegmentedControlStyle::Bar);
        modeControl_->setWidthForSegmentAtIndex(kMacrosSegmentWidth, kAppSegment);
        modeControl_->setWidthForSegmentAtIndex(kMacrosSegmentWidth, kGlobalSegment);
        modeControl_->setFrame(ui::CGRectMake(0, 0, 2 * kMacrosSegmentWidth, kMacrosSegmentHeight));
        modeControl_->setSelectedSegmentIndex(showGlobalMacros_ ? kGlobalSegment : kAppSegment);
        modeControl_->setEnabledForSegmentAtIndex(hasProfile, kAppSegment);
        std::weak_ptr<MacrosViewController> weak = self();
        modeControl_->addTargetActionForControlEvents(
            me_, "toggleMode:",
            [weak](ui::UIControl&, ui::UIEvent*) {
                if (auto s = weak.lock()) s->toggleMode();
            },
            ui::UIControlEventValueChanged);
        navigationItem().setTitleView(modeControl_);
    }
    observeNotifications();
}

void MacrosViewController::observeNotifications() {
    // The screen's, not its view's: a view loaded again after a memory warning adds none.
    if (observing_) return;
    observing_ = true;
    std::weak_ptr<MacrosViewController> weak = self();
    platform::NotificationCenter::defaultCenter().addObserver(
        me_, kMacroCreatedNotification, {}, [weak](const platform::Notification& n) {
            if (auto s = weak.lock()) s->handleMacroCreatedNotification(n.object, n.userInfo);
        });
    ui::observeBackgroundAndForeground(
        me_,
        [weak] {
            if (auto s = weak.lock()) s->handleBackgroundNotification();
        },
        [] {});
}

void MacrosViewController::viewWillAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UITableViewController::viewWillAppear(animated);
    // Back from the editor: an edit made there is in a record already; keep it.
    saveMacros();
    auto table = tableView();
    table->reloadData();
    if (macroAdded_) {
        macroAdded_ = false;
        if (!macros_.empty()) {
            table->scrollToRowAtIndexPathAtScrollPositionAnimated({0, static_cast<long>(macros_.size()) - 1},
                                                                  ui::UITableViewScrollPosition::Bottom, false);
        }
    }
}

void MacrosViewController::handleBackgroundNotification() { saveMacros(); }

void MacrosViewController::applicationWillQuit() { saveMacros(); }

// --- files ---

void MacrosViewController::loadMacros() {
    ZR_DCHECK_MAIN_THREAD();
    saveMacros();
    const ProfileFolder folder = ProfileFolder::current();
    loadedGlobal_ = showGlobalMacros_;
    loadedProfile_ = loadedGlobal_ ? std::string() : currentProfile();
    if (loadedGlobal_) {
        macrosConfigPath_ = folder.globalMacrosPath();
        macros_ = shared(folder.globalMacros());
    } else {
        auto path = folder.filePath(loadedProfile_, kProfileMacrosFile);
        // A profile whose name cannot be a folder has no list: it shows empty and is never written.
        macrosConfigPath_ = path.ok() ? std::optional(*path) : std::optional(std::filesystem::path());
        macros_ = shared(folder.profileMacros(loadedProfile_));
    }
    // A list that is there but cannot be read shows empty; the person is told that it is
    // kept (the writer moves it aside when a change is saved).
    loadedUnreadable_ = !macrosConfigPath_->empty() && sayIfUnreadable(*macrosConfigPath_, true);
}

void MacrosViewController::saveMacros() {
    if (!macrosConfigPath_) return;
    // An empty list shown for a file that does not exist stays without a file: looking at a
    // profile without macros (the list then falls back to the global one) creates nothing.
    std::error_code ec;
    if (macros_.empty() && !std::filesystem::exists(*macrosConfigPath_, ec)) return;
    const ProfileFolder folder = ProfileFolder::current();
    // An unreadable file that cannot be kept aside is not written over: the list keeps the
    // change on screen and says so.
    auto sayIfNotSaved = [&](bool saved) {
        if (!saved) (void)sayIfNotKept(*macrosConfigPath_, true, macroListToValue(values(macros_)));
    };
    // The writer compares with the file, writes atomically and tells the sync engine; a profile
    // list without a profile, or with a name that cannot be a folder, is refused.
    if (loadedGlobal_) {
        sayIfNotSaved(folder.saveGlobalMacros(values(macros_)).ok());
        return;
    }
    if (loadedProfile_.empty()) return;
    // "Profile" may name a profile whose folder was never made (nothing of it saved yet): its
    // first macro makes the folder, which then goes to the cloud with the file.
    const auto profileFolder = folder.folderPath(loadedProfile_);
    if (!profileFolder.ok()) return;
    const bool made = !platform::fileExists(*profileFolder);
    if (made && !platform::createDirectory(*profileFolder).ok()) return;
    sayIfNotSaved(folder.saveProfileMacros(loadedProfile_, values(macros_)).ok());
    if (auto reporter = localChangeReporter(); made && reporter) reporter->localFolderAdded(profileFolder->string());
}

void MacrosViewController::toggleMode() {
    ZR_DCHECK_MAIN_THREAD();
    if (showGlobalMacrosOnly_) return;
    stopEditing();
    auto table = tableView();
    const unsigned flip = showGlobalMacros_ ? ui::UIViewAnimationOptionTransitionFlipFromLeft
                                            : ui::UIViewAnimationOptionTransitionFlipFromRight;
    std::weak_ptr<MacrosViewController> weak = self();
    ui::UIViewAnimation::transitionWithViewDurationOptionsAnimationsCompletion(
        table, kMacrosFlipDuration, flip,
        [weak] {
            auto s = weak.lock();
            if (!s) return;
            s->showGlobalMacros_ = !s->showGlobalMacros_;
            s->loadMacros();
            auto t = s->tableView();
            t->reloadData();
            if (!s->macros_.empty())
                t->scrollToRowAtIndexPathAtScrollPositionAnimated({0, 0}, ui::UITableViewScrollPosition::Top, false);
        },
        {});
    if (modeControl_) modeControl_->setSelectedSegmentIndex(showGlobalMacros_ ? kGlobalSegment : kAppSegment);
}

// --- running ---

void MacrosViewController::runMacroAtRow(long row) {
    if (!isMacRow(row)) return;
    auto conn = AppServices::sharedConn();
    if (conn) conn->doMacro(macros_[row]->actionFor(conn->isMac()));
}

void MacrosViewController::handleLongPress(ui::UIGestureRecognizer& recognizer) {
    ZR_DCHECK_MAIN_THREAD();
    if (tableView()->isEditing() || recognizer.state() != ui::UIGestureRecognizerState::Began) return;
    auto view = recognizer.view();
    if (!view) return;
    const long row = view->tag() - 1;
    if (!isMacRow(row)) return;
    tableViewDidSelectRowAtIndexPath(*tableView(), {0, row});
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace zr
