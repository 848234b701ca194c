/*
 * Sets up the connection list screen, draws its table and switches between normal use and editing.
 * viewDidLoad creates me_, the identity under which observers and delayed calls are registered, so
 * it comes before the rest; viewWillAppear then opens the record store, and viewDidAppear queues
 * the automatic connect. Row counts are worked out afresh from the store, detectedServers_ and
 * isEditing_, so these must change before the table is told to insert or delete rows. Leaving the
 * screen, starting to edit and going to the background each stop the search.
 */
#include "screens/ConnectionListViewController.h"

#include "core/SettingsManager.h"
#include "platform/Bundle.h"
#include "platform/Check.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "platform/RunLoop.h"
#include "screens/AppServices.h"
#include "screens/ConnectionRecord.h"
#include "screens/ProgressAlert.h"
#include "screens/ScreenImages.h"
#include "ui/UIButton.h"

namespace zr {

namespace Rec = ConnectionRecord;
using ui::NSIndexPath;
using ui::UITableViewRowAnimation;

namespace {

constexpr ui::CGFloat kRowHeight = 48;
constexpr double kForegroundDelay = 0.3;
constexpr double kSearchAfterEditingDelay = 0.4;
constexpr double kReloadAfterEditingDelay = 0.7;
constexpr double kDisconnectedAlertDelay = 0.1;
const ui::UIColor kBlueText{0, 0.2667, 0.8, 1};

// Under the last section: the program's name and edition, its version (the bundle's
// "CFBundleVersion"), and the maker's notice.
constexpr const char* kAppNameAndEdition = "ZorvoRemote for Linux";
constexpr const char* kLegalNotice = "\u00a9 The ZorvoRemote developers\nAll rights reserved.";

}  // namespace

// The browsers get their delegate in viewDidLoad and not here, because no shared pointer owns the
// object during construction and a weak one can't be made from it yet.
ConnectionListViewController::ConnectionListViewController(ui::UITableViewStyle style)
    : UITableViewController(style),
      vncBrowser_(platform::NetServiceBrowser::create()),
      zorvoBrowser_(platform::NetServiceBrowser::create()) {}

ConnectionListViewController::~ConnectionListViewController() {
    // me_ is null when the view was never loaded, and then no observer was registered.
    if (!me_.isNull()) platform::NotificationCenter::defaultCenter().removeObserver(me_);
    zorvoBrowser_->stop();
    vncBrowser_->stop();
    if (serviceResolver_) serviceResolver_->setDelegate({});
}

std::shared_ptr<ConnectionListViewController> ConnectionListViewController::self() {
    return std::static_pointer_cast<ConnectionListViewController>(sharedController());
}

// Runs an action on this screen after a delay. me_ and the selector name identify the call for
// cancelPreviousPerformRequestsWithTarget, so the name must match the one that startEditing or
// viewWillDisappear cancels. Through the weak pointer, a call that comes due after the screen is
// gone does nothing.
void ConnectionListViewController::later(const char* selector, double delay,
                                         std::function<void(ConnectionListViewController&)> action) {
    std::weak_ptr<ConnectionListViewController> weak = self();
    platform::RunLoop::main().performAfterDelay(me_, selector, {}, delay, [weak, action] {
        if (auto s = weak.lock()) action(*s);
    });
}

// A missing store or value comes back as an empty string, so callers treat "not stored" and
// "stored empty" alike.
std::string ConnectionListViewController::recordValue(const std::string& key, const std::string& id) const {
    return dataManager_ ? dataManager_->getValueForKeyWithEntryId(key, id).value_or("") : std::string();
}

// The order of these ids is the order of the rows: row n of the saved section is entry n here.
std::vector<std::string> ConnectionListViewController::savedIds() const {
    return dataManager_ ? dataManager_->sortedEntries() : std::vector<std::string>{};
}

// --- life cycle ---

void ConnectionListViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    UITableViewController::viewDidLoad();
    me_ = platform::Target(weak_from_this());
    std::weak_ptr<ConnectionListViewController> weak = self();
    zorvoBrowser_->setDelegate(weak);
    vncBrowser_->setDelegate(weak);
    setTitle("Connect");
    if (auto nav = navigationController()) nav->navigationBar()->setBarStyle(ui::UIBarStyle::Black);
    auto cancel = ui::UIBarButtonItem::withBarButtonSystemItem(ui::UIBarButtonSystemItem::Cancel);
    cancel->setTargetAction(me_, "dismissWithoutConnection", [weak](ui::UIBarButtonItem&) {
        if (auto s = weak.lock()) s->dismissWithoutConnection();
    });
    navigationItem().setLeftBarButtonItem(cancel);
    // A tap on a record during editing opens its editor, so selection has to work in that mode.
    tableView()->setAllowsSelectionDuringEditing(true);
    tableView()->setRowHeight(kRowHeight);
    // These observers belong to the screen, not to its view: a view unloaded by a memory
    // warning and loaded again must not add a second set, or every success would be announced
    // twice.
    if (!isFirstViewLoad()) return;
    auto& center = platform::NotificationCenter::defaultCenter();
    // Success is observed for the life of the screen, even with the editor on top, since the
    // list's handler is what closes the screen. The failure observer exists only between
    // viewWillAppear and viewWillDisappear.
    center.addObserver(me_, kConnectionSuccessNotification, {}, [weak](const platform::Notification&) {
        if (auto s = weak.lock()) s->handleConnectionSuccessNotification();
    });
    ui::observeBackgroundAndForeground(me_, weak, &ConnectionListViewController::handleBackgroundNotification,
                                       &ConnectionListViewController::handleForegroundNotification);
}

void ConnectionListViewController::viewWillAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UITableViewController::viewWillAppear(animated);
    auto a = AppServices::shared();
    // A new store object is made at each appearance, before the reload and the edit button, which
    // both read the records through it.
    dataManager_ = std::make_unique<SecureDataManager>(a ? a->settings()->documentsDirectory() : "", kConnectionsStore);
    tableView()->reloadData();
    updateEditButton();
    std::weak_ptr<ConnectionListViewController> weak = self();
    auto& center = platform::NotificationCenter::defaultCenter();
    // Removed first so that two appearances without a disappearance between them leave one
    // observer, not two.
    center.removeObserver(me_, kConnectionFailureNotification);
    center.addObserver(me_, kConnectionFailureNotification, {}, [weak](const platform::Notification& n) {
        if (auto s = weak.lock()) s->handleConnectionFailureNotification(n.userInfo);
    });
}

void ConnectionListViewController::updateEditButton() {
    std::weak_ptr<ConnectionListViewController> weak = self();
    // With no record there is nothing to edit, so the button goes. Otherwise the new button's
    // action is fixed for the current mode, which is why both mode changes call this method again.
    if (!dataManager_ || dataManager_->count() == 0) {
        navigationItem().setRightBarButtonItem(nullptr);
        return;
    }
    const bool editing = tableView()->isEditing();
    auto item = ui::UIBarButtonItem::withBarButtonSystemItem(editing ? ui::UIBarButtonSystemItem::Done
                                                                     : ui::UIBarButtonSystemItem::Edit);
    item->setTargetAction(me_, editing ? "stopEditing" : "startEditing", [weak, editing](ui::UIBarButtonItem&) {
        if (auto s = weak.lock()) editing ? s->stopEditing() : s->startEditing();
    });
    navigationItem().setRightBarButtonItem(item);
}

void ConnectionListViewController::viewDidAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UITableViewController::viewDidAppear(animated);
    // Queued even with no delay, so that viewWillDisappear or startEditing can still cancel it.
    // During editing it is left out, because the replayed tap would open the editor instead of
    // connecting.
    if (!tableView()->isEditing()) later("autoConnect", 0.0, [](ConnectionListViewController& s) { s.autoConnect(); });
}

void ConnectionListViewController::viewWillDisappear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UITableViewController::viewWillDisappear(animated);
    dismissProgressAlert(autoConnectAlert_);
    stopSearching();
    platform::NotificationCenter::defaultCenter().removeObserver(me_, kConnectionFailureNotification);
    // A pending automatic connect belongs to the screen as it was shown: it must not tap a
    // row of a screen that is gone or has changed.
    auto& loop = platform::RunLoop::main();
    loop.cancelPreviousPerformRequestsWithTarget(me_, "autoConnect");
    loop.cancelPreviousPerformRequestsWithTarget(me_, "doAutoConnect");
}

void ConnectionListViewController::dismiss() {
    ZR_DCHECK_MAIN_THREAD();
    // Set on this screen and on its navigation controller, so the dissolve applies whichever of
    // the two was presented.
    setModalTransitionStyle(ui::UIModalTransitionStyle::CrossDissolve);
    if (auto nav = navigationController()) nav->setModalTransitionStyle(ui::UIModalTransitionStyle::CrossDissolve);
    dismissModalViewControllerAnimated(true);
}

void ConnectionListViewController::dismissWithoutConnection() {
    ZR_DCHECK_MAIN_THREAD();
    dismissModalViewControllerAnimated(true);
    if (auto a = AppServices::shared()) {
        std::weak_ptr<AppServices> weak = a;
        // The target is the shared services object and not this screen, so the alert still comes
        // if the screen is destroyed during the delay, and the cancelling in viewWillDisappear
        // doesn't touch it.
        platform::RunLoop::main().performAfterDelay(platform::Target(weak), "showDisconnectedAlert", {},
                                                    kDisconnectedAlertDelay, [weak] {
                                                        if (auto d = weak.lock()) d->showDisconnectedAlert();
                                                    });
    }
}

// --- table ---

std::string ConnectionListViewController::versionFooter() {
    // Version "4.2" gives "ZorvoRemote for Linux 4.2" above the notice; without a version the
    // space before it is left out too.
    const std::string version =
        platform::Bundle::mainBundle().objectForInfoDictionaryKey("CFBundleVersion").stringValue();
    return std::string(kAppNameAndEdition) + (version.empty() ? "" : " " + version) + "\n" + kLegalNotice;
}

long ConnectionListViewController::numberOfSectionsInTableView(ui::UITableView&) {
    // The last section has no rows and carries the footer. Detected computers add a section in
    // front of it, which makes four.
    return detectedServers_.empty() ? 3 : 4;
}

long ConnectionListViewController::tableViewNumberOfRowsInSection(ui::UITableView&, long section) {
    switch (section) {
        // One more than the records, for the "Add Connection" row that is there even when nothing
        // is saved.
        case kSavedSection: return static_cast<long>(dataManager_ ? dataManager_->count() : 0) + 1;
        case kSetupSection: return isEditing_ ? 0 : 1;
        case kDetectedSection: return static_cast<long>(detectedServers_.size());
        default: return 0;
    }
}

std::optional<std::string> ConnectionListViewController::tableViewTitleForHeaderInSection(ui::UITableView&,
                                                                                          long section) {
    if (section == kSavedSection) return std::string("Saved Connections:");
    // While nothing is detected, this index belongs to the footer's section, which must not get
    // the heading.
    if (section == kDetectedSection && !detectedServers_.empty()) return std::string("Detected Computers:");
    return std::nullopt;
}

std::optional<std::string> ConnectionListViewController::tableViewTitleForFooterInSection(ui::UITableView&,
                                                                                          long section) {
    const long last = detectedServers_.empty() ? kDetectedSection : kDetectedSection + 1;
    return section == last ? std::optional<std::string>(versionFooter()) : std::nullopt;
}

std::optional<ui::CGFloat> ConnectionListViewController::tableViewHeightForRowAtIndexPath(ui::UITableView&,
                                                                                          ui::NSIndexPath) {
    return kRowHeight;
}

ui::UITableViewCellPtr ConnectionListViewController::tableViewCellForRowAtIndexPath(ui::UITableView& t,
                                                                                    ui::NSIndexPath ip) {
    ZR_DCHECK_MAIN_THREAD();
    const char* identifier = ip.section == kSetupSection ? "BasicCell" : "Cell";
    auto cell = t.dequeueReusableCellWithIdentifier(identifier);
    if (!cell) cell = std::make_shared<ui::UITableViewCell>(ui::UITableViewCellStyle::Default, identifier);
    // A reused cell can still carry another row's wake button, arrow or blue text, so these are
    // reset before the section sets its own.
    cell->setAccessoryView(nullptr);
    cell->setAccessoryType(ui::UITableViewCellAccessoryType::None);
    cell->setEditingAccessoryType(ui::UITableViewCellAccessoryType::None);
    auto label = cell->textLabel();
    label->setTextColor(ui::UIColor::blackColor());
    label->setTextAlignment(ui::UITextAlignment::Left);
    cell->setSelectionStyle(ui::UITableViewCellSelectionStyle::Blue);
    if (ip.section == kSavedSection) {
        const auto ids = savedIds();
        if (ip.row >= static_cast<long>(ids.size())) {
            label->setText("Add Connection");
            cell->setAccessoryType(ui::UITableViewCellAccessoryType::DisclosureIndicator);
            if (isEditing_) cell->setSelectionStyle(ui::UITableViewCellSelectionStyle::None);
            return cell;
        }
        const std::string& id = ids[ip.row];
        label->setText(id);
        auto settings = AppServices::sharedSettings();
        if (settings && settings->getValueForSetting("AutoConnect").stringValue() == id) label->setTextColor(kBlueText);
        if (!recordValue(Rec::kMac, id).empty()) {
            auto button = ui::UIButton::buttonWithType(ui::UIButtonType::Custom);
            auto normal = wakeOnLanButtonImage(false);
            button->setImageForState(normal, ui::UIControlStateNormal);
            button->setImageForState(wakeOnLanButtonImage(true), ui::UIControlStateHighlighted);
            button->setFrame(ui::CGRectMake(0, 0, normal->size().width, normal->size().height));
            button->setTag(ip.row);
            std::weak_ptr<ConnectionListViewController> weak = self();
            // The action keeps the record id and not the row, so it still wakes the same computer
            // after a deletion has shifted the rows.
            button->addTargetActionForControlEvents(
                me_, "wakeOnLan",
                [weak, id](ui::UIControl&, ui::UIEvent*) {
                    if (auto s = weak.lock()) s->wakeOnLan(id);
                },
                ui::UIControlEventTouchUpInside);
            // showWakeButtons reaches only rows on screen; cells made later, by scrolling, take
            // the current mode here.
            button->setHidden(t.isEditing());
            cell->setAccessoryView(button);
        }
        cell->setEditingAccessoryType(ui::UITableViewCellAccessoryType::DisclosureIndicator);
    } else if (ip.section == kSetupSection) {
        label->setText("Setup Instructions");
        label->setTextColor(kBlueText);
        label->setTextAlignment(ui::UITextAlignment::Center);
    } else if (ip.row < static_cast<long>(detectedServers_.size())) {
        label->setText(detectedServers_[ip.row]->name());
        cell->setAccessoryType(ui::UITableViewCellAccessoryType::DisclosureIndicator);
    }
    return cell;
}

bool ConnectionListViewController::tableViewCanEditRowAtIndexPath(ui::UITableView&, ui::NSIndexPath ip) {
    return ip.section == kSavedSection;
}

ui::UITableViewCellEditingStyle ConnectionListViewController::tableViewEditingStyleForRowAtIndexPath(
    ui::UITableView&, ui::NSIndexPath ip) {
    // The "Add Connection" row also counts as editable, but it gets the style None and so no
    // delete control.
    const bool record = ip.section == kSavedSection && ip.row < static_cast<long>(savedIds().size());
    return record ? ui::UITableViewCellEditingStyle::Delete : ui::UITableViewCellEditingStyle::None;
}

void ConnectionListViewController::tableViewCommitEditingStyleForRowAtIndexPath(ui::UITableView& t,
                                                                                ui::UITableViewCellEditingStyle style,
                                                                                ui::NSIndexPath ip) {
    ZR_DCHECK_MAIN_THREAD();
    const auto ids = savedIds();
    if (style != ui::UITableViewCellEditingStyle::Delete || ip.section != kSavedSection ||
        ip.row >= static_cast<long>(ids.size()))
        return;
    const std::string id = ids[ip.row];
    if (auto store = AppServices::sharedSettings()) store->deleteSettingsForHost(id);
    // The record goes before the row: the table's count comes from the store, which must already
    // be one lower when the deletion is announced.
    dataManager_->removeEntryWithId(id);
    t.deleteRowsAtIndexPathsWithRowAnimation(
        {ip}, ip.row == 0 ? UITableViewRowAnimation::Bottom : UITableViewRowAnimation::Top);
    // Applies when a row was deleted outside the screen's editing mode, as by a swipe. With the
    // last record gone the Edit button goes too; in editing mode the Done button stays, as it is
    // the way out.
    if (!isEditing_ && dataManager_->count() == 0) {
        t.setEditingAnimated(false, true);
        navigationItem().setRightBarButtonItem(nullptr);
        t.reloadSectionsWithRowAnimation({kSavedSection}, UITableViewRowAnimation::Fade);
    }
}

// --- editing ---

void ConnectionListViewController::startEditing() {
    ZR_DCHECK_MAIN_THREAD();
    // What was queued for the list as it was shown must not connect or search under the
    // editing user: the automatic connect, its tap on a row, and a search to come.
    auto& loop = platform::RunLoop::main();
    for (const char* selector : {"autoConnect", "doAutoConnect", "startSearching"})
        loop.cancelPreviousPerformRequestsWithTarget(me_, selector);
    // Set before the setup row is deleted, because tableViewNumberOfRowsInSection must by then
    // report no rows for that section.
    isEditing_ = true;
    auto table = tableView();
    // Groups the row and section deletions below into one update, so the table compares its counts
    // once, after all of them.
    table->beginUpdates();
    // The mode is the screen's (its table takes it when it loads): a table loaded again after a
    // memory warning under the computer's editor is still editing, so a tap edits, not connects.
    setEditingAnimated(true, true);
    if (auto add = table->cellForRowAtIndexPath({kSavedSection, static_cast<long>(savedIds().size())}))
        add->setSelectionStyle(ui::UITableViewCellSelectionStyle::None);
    updateEditButton();
    showWakeButtons(false);
    table->deleteRowsAtIndexPathsWithRowAnimation({{kSetupSection, 0}}, UITableViewRowAnimation::Fade);
    // Searching ends before the list is cleared, so that no newly found computer brings the
    // section back during editing.
    stopSearching();
    clearDetected(UITableViewRowAnimation::Fade);
    table->endUpdates();
}

void ConnectionListViewController::stopEditing() {
    ZR_DCHECK_MAIN_THREAD();
    // Cleared first for the same reason as in startEditing: the setup row inserted below must
    // already be counted.
    isEditing_ = false;
    auto table = tableView();
    setEditingAnimated(false, true);
    navigationItem().setRightBarButtonItem(nullptr);
    // Shows Edit again, or nothing if the last record was deleted during editing.
    updateEditButton();
    table->insertRowsAtIndexPathsWithRowAnimation({{kSetupSection, 0}}, UITableViewRowAnimation::Fade);
    showWakeButtons(true);
    later("reloadData", kReloadAfterEditingDelay, [](ConnectionListViewController& s) { s.tableView()->reloadData(); });
    if (auto add = table->cellForRowAtIndexPath({kSavedSection, static_cast<long>(savedIds().size())}))
        add->setSelectionStyle(ui::UITableViewCellSelectionStyle::Blue);
    // Delayed under a name that startEditing cancels, so going back into editing before the delay
    // ends keeps the search from starting.
    later("startSearching", kSearchAfterEditingDelay, [](ConnectionListViewController& s) { s.startSearching(); });
}

// The Wake-on-LAN buttons of the rows on screen are hidden while the table is edited.
void ConnectionListViewController::showWakeButtons(bool show) {
    auto table = tableView();
    // Rows without a stored MAC address have no accessory view and are passed over.
    for (const auto& ip : table->indexPathsForVisibleRows())
        if (ip.section == kSavedSection)
            if (auto button = table->cellForRowAtIndexPath(ip)->accessoryView()) button->setHidden(!show);
}

// --- background and foreground ---

void ConnectionListViewController::handleBackgroundNotification() {
    ZR_DCHECK_MAIN_THREAD();
    // Lets the return to the foreground try the automatic connect once more.
    autoConnectAttempted_ = false;
    // Stopped before the search: if netServiceDidStop is called at once, it may start searching
    // again, and stopSearching then ends that too.
    if (serviceResolver_) serviceResolver_->stop();
    stopSearching();
    clearDetected(UITableViewRowAnimation::Fade);
}

void ConnectionListViewController::handleForegroundNotification() {
    ZR_DCHECK_MAIN_THREAD();
    dismissProgressAlert(autoConnectAlert_);
    if (isEditing_) return;
    // Both calls can lead to a search, and startSearching ignores the second request. If a
    // computer is to be connected automatically, choosing its row stops the search again.
    later("startSearching", kForegroundDelay, [](ConnectionListViewController& s) { s.startSearching(); });
    later("autoConnect", kForegroundDelay, [](ConnectionListViewController& s) { s.autoConnect(); });
}

}  // namespace zr
