#include "screens/ConnectionListViewController.h"

#include <algorithm>
#include <set>

#include "core/SettingsManager.h"
#include "platform/Check.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "screens/AppServices.h"
#include "screens/ConnectionDetailViewController.h"
#include "screens/ConnectionRecord.h"
#include "screens/ProgressAlert.h"
#include "screens/ScreenImages.h"
#include "screens/WebPagePresentation.h"
#include "ui/UIButton.h"

namespace zr {

namespace Rec = ConnectionRecord;
using ui::NSIndexPath;
using ui::UITableViewRowAnimation;

namespace {

constexpr ui::CGFloat kRowHeight = 48;
constexpr double kResolveTimeout = 12.0;
constexpr double kForegroundDelay = 0.3;
constexpr double kSearchAfterEditingDelay = 0.4;
constexpr double kReloadAfterEditingDelay = 0.7;
constexpr double kDisconnectedAlertDelay = 0.1;
constexpr long kSavedSection = 0, kSetupSection = 1, kDetectedSection = 2;
const ui::UIColor kBlueText{0, 0.2667, 0.8, 1};

const char* const kAdvice =
    "\n\nPlease make sure the computer is connected to the same network and is configured to accept connections "
    "from ZorvoRemote.\n\nAlso, please make sure that your router and computer firewalls are not blocking access.";

// The program's name and edition, its version (the bundle's "CFBundleVersion") and the
// maker's notice, under the last section.
constexpr const char* kAppNameAndEdition = "ZorvoRemote for Linux";
constexpr const char* kBundleVersion = "1.0";
constexpr const char* kLegalNotice = "Copyright \u00a9 the ZorvoRemote developers.\nAll rights reserved.";

// "Add Connection" sheet buttons, in index order (Cancel comes last).
enum SheetButton : long { kSheetVnc = 0, kSheetScreenSharing = 1, kSheetZorvoConnect = 2 };

std::optional<std::string> nilIfEmpty(const std::string& s) {
    return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

std::shared_ptr<AppServices> app() { return AppServices::shared(); }

void showAlert(const std::string& title, const std::string& message) {
    if (auto a = app()) a->showAlertWithMessage(title, message);
}

}  // namespace

ConnectionListViewController::ConnectionListViewController(ui::UITableViewStyle style)
    : UITableViewController(style),
      vncBrowser_(platform::NetServiceBrowser::create()),
      zorvoBrowser_(platform::NetServiceBrowser::create()) {}

ConnectionListViewController::~ConnectionListViewController() {
    platform::NotificationCenter::defaultCenter().removeObserver(me_);
    zorvoBrowser_->stop();
    vncBrowser_->stop();
    if (serviceResolver_) serviceResolver_->setDelegate({});
}

std::shared_ptr<ConnectionListViewController> ConnectionListViewController::self() {
    return std::static_pointer_cast<ConnectionListViewController>(sharedController());
}

void ConnectionListViewController::later(const char* selector, double delay,
                                         std::function<void(ConnectionListViewController&)> action) {
    std::weak_ptr<ConnectionListViewController> weak = self();
    platform::RunLoop::main().performAfterDelay(me_, selector, {}, delay, [weak, action] {
        if (auto s = weak.lock()) action(*s);
    });
}

std::string ConnectionListViewController::recordValue(const std::string& key, const std::string& id) const {
    return dataManager_ ? dataManager_->getValueForKeyWithEntryId(key, id).value_or("") : std::string();
}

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
    tableView()->setAllowsSelectionDuringEditing(true);
    tableView()->setRowHeight(kRowHeight);
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(me_, "ConnectionSuccess", {}, [weak](const platform::Notification&) {
        if (auto s = weak.lock()) s->handleConnectionSuccessNotification();
    });
    if (ui::UIDevice::currentDevice().isMultitaskingSupported()) {
        center.addObserver(me_, ui::UIApplicationDidEnterBackgroundNotification, {},
                           [weak](const platform::Notification&) {
                               if (auto s = weak.lock()) s->handleBackgroundNotification();
                           });
        center.addObserver(me_, ui::UIApplicationWillEnterForegroundNotification, {},
                           [weak](const platform::Notification&) {
                               if (auto s = weak.lock()) s->handleForegroundNotification();
                           });
    }
}

void ConnectionListViewController::viewWillAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UITableViewController::viewWillAppear(animated);
    auto a = app();
    dataManager_ = std::make_unique<SecureDataManager>(a ? a->settings()->documentsDirectory() : "", kConnectionsStore);
    tableView()->reloadData();
    updateEditButton();
    std::weak_ptr<ConnectionListViewController> weak = self();
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(me_, "ConnectionFailure");
    center.addObserver(me_, "ConnectionFailure", {}, [weak](const platform::Notification& n) {
        if (auto s = weak.lock()) s->handleConnectionFailureNotification(n.userInfo);
    });
}

void ConnectionListViewController::updateEditButton() {
    std::weak_ptr<ConnectionListViewController> weak = self();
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
    if (!tableView()->isEditing()) later("autoConnect", 0.0, [](ConnectionListViewController& s) { s.autoConnect(); });
}

void ConnectionListViewController::viewWillDisappear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UITableViewController::viewWillDisappear(animated);
    dismissProgressAlert(autoConnectAlert_);
    stopSearching();
    platform::NotificationCenter::defaultCenter().removeObserver(me_, "ConnectionFailure");
    // A pending automatic connect belongs to the screen as it was shown: it must not tap a
    // row of a screen that is gone or has changed.
    auto& loop = platform::RunLoop::main();
    loop.cancelPreviousPerformRequestsWithTarget(me_, "autoConnect");
    loop.cancelPreviousPerformRequestsWithTarget(me_, "doAutoConnect");
}

void ConnectionListViewController::dismiss() {
    ZR_DCHECK_MAIN_THREAD();
    setModalTransitionStyle(ui::UIModalTransitionStyle::CrossDissolve);
    if (auto nav = navigationController()) nav->setModalTransitionStyle(ui::UIModalTransitionStyle::CrossDissolve);
    dismissModalViewControllerAnimated(true);
}

void ConnectionListViewController::dismissWithoutConnection() {
    ZR_DCHECK_MAIN_THREAD();
    dismissModalViewControllerAnimated(true);
    if (auto a = app()) {
        std::weak_ptr<AppServices> weak = a;
        platform::RunLoop::main().performAfterDelay(platform::Target(weak), "showDisconnectedAlert", {},
                                                    kDisconnectedAlertDelay, [weak] {
                                                        if (auto d = weak.lock()) d->showDisconnectedAlert();
                                                    });
    }
}

// --- table ---

std::string ConnectionListViewController::versionFooter() {
    return std::string(kAppNameAndEdition) + " " + kBundleVersion + "\n" + kLegalNotice;
}

long ConnectionListViewController::numberOfSectionsInTableView(ui::UITableView&) {
    return detectedServers_.empty() ? 3 : 4;
}

long ConnectionListViewController::tableViewNumberOfRowsInSection(ui::UITableView&, long section) {
    switch (section) {
        case kSavedSection: return static_cast<long>(dataManager_ ? dataManager_->count() : 0) + 1;
        case kSetupSection: return isEditing_ ? 0 : 1;
        case kDetectedSection: return static_cast<long>(detectedServers_.size());
        default: return 0;
    }
}

std::optional<std::string> ConnectionListViewController::tableViewTitleForHeaderInSection(ui::UITableView&,
                                                                                         long section) {
    if (section == kSavedSection) return std::string("Saved Connections:");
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
        auto settings = app() ? app()->settings() : nullptr;
        if (settings && settings->getValueForSetting("AutoConnect").stringValue() == id) label->setTextColor(kBlueText);
        if (!recordValue(Rec::kMac, id).empty()) {
            auto button = ui::UIButton::buttonWithType(ui::UIButtonType::Custom);
            auto normal = wakeOnLanButtonImage(false);
            button->setImageForState(normal, ui::UIControlStateNormal);
            button->setImageForState(wakeOnLanButtonImage(true), ui::UIControlStateHighlighted);
            button->setFrame(ui::CGRectMake(0, 0, normal->size().width, normal->size().height));
            button->setTag(ip.row);
            std::weak_ptr<ConnectionListViewController> weak = self();
            button->addTargetActionForControlEvents(
                me_, "wakeOnLan",
                [weak](ui::UIControl& sender, ui::UIEvent*) {
                    if (auto s = weak.lock()) s->wakeOnLan(sender.tag());
                },
                ui::UIControlEventTouchUpInside);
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
    if (auto a = app()) a->settings()->deleteSettingsForHost(id);
    dataManager_->removeEntryWithId(id);
    t.deleteRowsAtIndexPathsWithRowAnimation({ip}, ip.row == 0 ? UITableViewRowAnimation::Bottom
                                                               : UITableViewRowAnimation::Top);
    if (!isEditing_ && dataManager_->count() == 0) {
        t.setEditingAnimated(false, true);
        navigationItem().setRightBarButtonItem(nullptr);
        t.reloadSectionsWithRowAnimation({kSavedSection}, UITableViewRowAnimation::Fade);
    }
}

// --- choosing a row ---

void ConnectionListViewController::tableViewDidSelectRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) {
    ZR_DCHECK_MAIN_THREAD();
    connectionInfo_.reset();
    if (ip.section == kDetectedSection) {
        chooseDetected(ip.row);
    } else if (ip.section == kSavedSection) {
        const long count = static_cast<long>(savedIds().size());
        if (ip.row < count) {
            chooseSaved(ip.row);
        } else if (!t.isEditing() && !isConnecting_) {
            auto sheet = std::make_shared<ui::UIActionSheet>("Choose a connection type", self(), "Cancel",
                                                             std::nullopt,
                                                             std::vector<std::string>{"VNC", "Screen Sharing",
                                                                                      "ZorvoConnect"});
            sheet->showInView(view());
        }
        t.deselectRowAtIndexPathAnimated(ip, true);
    } else if (ip.section == kSetupSection) {
        getHelp();
    }
}

void ConnectionListViewController::showProgressAlertFor(const std::string& name) {
    dismissProgressAlert(autoConnectAlert_);
    autoConnectAlert_ = showProgressAlert("Connecting to " + name + "...");
}

void ConnectionListViewController::resolve(const std::string& domain, const std::string& type,
                                           const std::string& name) {
    if (autoConnectAlert_) autoConnectAlert_->setTitle("Searching for " + name + "...");
    didResolve_ = false;
    if (serviceResolver_) serviceResolver_->setDelegate({});
    serviceResolver_ = platform::NetService::create(domain, type.empty() ? Rec::kVncServiceType : type, name);
    serviceResolver_->setDelegate(self());
    serviceResolver_->resolveWithTimeout(kResolveTimeout);
}

void ConnectionListViewController::chooseDetected(long row) {
    // One attempt at a time, as for saved rows.
    if (isConnecting_ || row < 0 || row >= static_cast<long>(detectedServers_.size())) return;
    isConnecting_ = true;
    selectedServerRow_ = row;
    const auto service = detectedServers_[row];
    connectionInfo_ = Record{{Rec::kHostname, service->name()},
                             {Rec::kDomain, service->domain()},
                             {Rec::kService, service->type()}};
    showProgressAlertFor(service->name());
    stopSearching();
    resolve(service->domain(), service->type(), service->name());
}

void ConnectionListViewController::chooseSaved(long row) {
    const auto ids = savedIds();
    const std::string id = ids.at(row);
    if (tableView()->isEditing()) {
        pushEditor([&](ConnectionDetailViewController& editor) {
            editor.setHostname(recordValue(Rec::kHostname, id));
            const std::string user = recordValue(Rec::kUsername, id);
            editor.setUsername(user);
            editor.setPassword(recordValue(Rec::kPassword, id));
            editor.setDomain(recordValue(Rec::kDomain, id));
            editor.setService(recordValue(Rec::kService, id));
            editor.setPort(recordValue(Rec::kPort, id));
            editor.setMac(recordValue(Rec::kMac, id));
            editor.setEditEntry(true);
            if (!user.empty()) editor.setEntryMode(1);
        });
        return;
    }
    if (isConnecting_) return;
    isConnecting_ = true;
    isConnectingToSaved_ = true;
    const std::string host = recordValue(Rec::kHostname, id);
    const std::string domain = recordValue(Rec::kDomain, id);
    const std::string type = recordValue(Rec::kService, id);
    showProgressAlertFor(host);
    sendMagicPackets(recordValue(Rec::kMac, host));
    stopSearching();
    if (!domain.empty())
        resolve(domain, type, host);
    else
        connectToHost({kSavedSection, row});
}

void ConnectionListViewController::pushEditor(const std::function<void(ConnectionDetailViewController&)>& fill) {
    auto editor = std::make_shared<ConnectionDetailViewController>(ui::UITableViewStyle::Grouped);
    fill(*editor);
    if (auto nav = navigationController()) nav->pushViewControllerAnimated(editor, true);
}

void ConnectionListViewController::actionSheetClickedButtonAtIndex(ui::UIActionSheet&, long index) {
    ZR_DCHECK_MAIN_THREAD();
    if (index != kSheetVnc && index != kSheetScreenSharing && index != kSheetZorvoConnect) return;
    pushEditor([index](ConnectionDetailViewController& editor) {
        editor.setEntryMode(index == kSheetScreenSharing ? 1 : 0);
        if (index == kSheetZorvoConnect) editor.setPort(Rec::kZorvoConnectPort);
    });
}

void ConnectionListViewController::getHelp() {
    ZR_DCHECK_MAIN_THREAD();
    auto web = ui::UIViewController::controllerNamed("WebViewController");
    if (!web) return;
    if (auto page = std::dynamic_pointer_cast<WebPagePresentation>(web)) page->setNewUrl(kSetupInstructionsUrl);
    web->setTitle("Setup Help");
    if (auto nav = navigationController()) nav->pushViewControllerAnimated(web, true);
}

// --- connecting ---

void ConnectionListViewController::wakeOnLan(long row) {
    ZR_DCHECK_MAIN_THREAD();
    const auto ids = savedIds();
    if (row >= 0 && row < static_cast<long>(ids.size())) sendMagicPackets(recordValue(Rec::kMac, ids[row]));
}

void ConnectionListViewController::sendMagicPackets(const std::string& mac) {
    auto a = app();
    if (!a) return;
    for (const auto& address : splitMacAddresses(mac)) a->conn()->sendMagicPacket(address);
}

void ConnectionListViewController::connectToHost(ui::NSIndexPath ip) {
    ZR_DCHECK_MAIN_THREAD();
    const auto ids = savedIds();
    auto a = app();
    if (!a || ip.row < 0 || ip.row >= static_cast<long>(ids.size())) return;
    const std::string& id = ids[ip.row];
    const std::string port = recordValue(Rec::kPort, id);
    auto conn = a->conn();
    // Both credentials every time: an earlier computer's must never reach this one.
    conn->setUsername(nilIfEmpty(recordValue(Rec::kUsername, id)));
    conn->setPassword(nilIfEmpty(recordValue(Rec::kPassword, id)));
    conn->connectToHostOnPort(recordValue(Rec::kHostname, id), port.empty() ? Rec::kDefaultPort : port);
}

void ConnectionListViewController::connectToService(const std::shared_ptr<platform::NetService>& service) {
    ZR_DCHECK_MAIN_THREAD();
    auto a = app();
    if (!a || !service) return;
    auto conn = a->conn();
    // A found computer that was never saved has no credentials of its own.
    const bool saved = isConnectingToSaved_;
    conn->setUsername(saved ? nilIfEmpty(recordValue(Rec::kUsername, service->name())) : std::nullopt);
    conn->setPassword(saved ? nilIfEmpty(recordValue(Rec::kPassword, service->name())) : std::nullopt);
    conn->connectToService(service->name(), service->addresses());
}

void ConnectionListViewController::netServiceDidResolveAddress(platform::NetService& service) {
    ZR_DCHECK_MAIN_THREAD();
    auto keep = service.shared_from_this();
    if (!didResolve_) {
        if (autoConnectAlert_) autoConnectAlert_->setTitle("Connecting to " + service.name() + "...");
        didResolve_ = true;
        service.stop();
        connectToService(keep);
    }
    service.setDelegate({});
    serviceResolver_.reset();
}

void ConnectionListViewController::netServiceDidNotResolve(platform::NetService& service, const platform::Error&) {
    ZR_DCHECK_MAIN_THREAD();
    auto keep = service.shared_from_this();
    if (autoConnectAlert_) {
        dismissProgressAlert(autoConnectAlert_);
        startSearching();
    }
    showAlert("Connection Error", std::string("ZorvoRemote could not find this computer on the network.") + kAdvice);
    isConnectingToSaved_ = false;
    isConnecting_ = false;
    tableView()->reloadData();
    service.setDelegate({});
    serviceResolver_.reset();
}

void ConnectionListViewController::netServiceDidStop(platform::NetService&) {
    ZR_DCHECK_MAIN_THREAD();
    if (didResolve_) return;
    if (autoConnectAlert_) {
        dismissProgressAlert(autoConnectAlert_);
        startSearching();
    }
    isConnectingToSaved_ = false;
    isConnecting_ = false;
    serviceResolver_.reset();
}

// --- outcome ---

void ConnectionListViewController::handleConnectionSuccessNotification() {
    ZR_DCHECK_MAIN_THREAD();
    auto nav = navigationController();
    const bool ours = nav && nav->visibleViewController().get() == this;
    if (ours) {
        if (connectionInfo_) {
            const std::string id = connectionInfo_->at(Rec::kHostname);
            dataManager_->removeEntryWithId(id);
            dataManager_->addEntryWithId(*connectionInfo_, id);
        }
        if (auto a = app()) a->conn()->getMACAddresses();
    }
    platform::NotificationCenter::defaultCenter().postNotificationName(kConnectCompletedNotification);
    std::weak_ptr<ConnectionListViewController> weak = self();
    platform::RunLoop::performOnMainThread(
        [weak] {
            if (auto s = weak.lock()) s->dismiss();
        },
        false);
    resetAttempt();
}

void ConnectionListViewController::resetAttempt() {
    selectedServerRow_ = -1;
    isConnectingToSaved_ = false;
    isConnecting_ = false;
    connectionInfo_.reset();
}

void ConnectionListViewController::handleConnectionFailureNotification(const platform::Value& userInfo) {
    ZR_DCHECK_MAIN_THREAD();
    const std::string error = userInfo["error"].stringValue();
    const bool credentials = error == "password" || error == "ARD";
    const bool detected = !isConnectingToSaved_ && selectedServerRow_ >= 0 &&
                          selectedServerRow_ < static_cast<long>(detectedServers_.size());
    std::weak_ptr<ConnectionListViewController> weak = self();
    auto onMain = [weak](std::function<void(ConnectionListViewController&)> op) {
        platform::RunLoop::performOnMainThread(
            [weak, op] {
                if (auto s = weak.lock()) op(*s);
            },
            false);
    };
    if (credentials && detected) {
        // The found computer wants credentials: the editor asks for them.
        const auto service = detectedServers_[selectedServerRow_];
        pushEditor([&](ConnectionDetailViewController& editor) {
            editor.setHostname(service->name());
            editor.setDomain(service->domain());
            editor.setService(service->type());
            if (error == "ARD") editor.setEntryMode(1);
        });
    } else {
        onMain([userInfo, error](ConnectionListViewController& s) {
            if (userInfo.isNull())
                s.showConnectErrorAlert();
            else if (error == "password")
                s.showPasswordErrorAlert();
            else if (error == "ARD")
                s.showARDErrorAlert();
            else  // no alert of its own, but the attempt's progress alert must still go
                dismissProgressAlert(s.autoConnectAlert_);
        });
        onMain([](ConnectionListViewController& s) { s.startSearching(); });
    }
    resetAttempt();
}

void ConnectionListViewController::showConnectErrorAlert() {
    dismissProgressAlert(autoConnectAlert_);
    showAlert("Connection Error", std::string("ZorvoRemote could not establish a connection with this computer.") + kAdvice);
    tableView()->reloadData();
}

void ConnectionListViewController::showPasswordErrorAlert() {
    dismissProgressAlert(autoConnectAlert_);
    showAlert("Incorrect Password",
              "Has the password changed? Please double-check your password and try connecting again.");
    tableView()->reloadData();
}

void ConnectionListViewController::showARDErrorAlert() {
    dismissProgressAlert(autoConnectAlert_);
    showAlert("Login Error", "Was there a typo? Please double-check your username and password and try connecting again.");
    tableView()->reloadData();
}

// --- automatic connect ---

void ConnectionListViewController::autoConnect() {
    ZR_DCHECK_MAIN_THREAD();
    if (autoConnectAttempted_) {
        startSearching();
        return;
    }
    autoConnectAttempted_ = true;
    auto a = app();
    const std::string wanted = a ? a->settings()->getValueForSetting("AutoConnect").stringValue() : "";
    const auto ids = savedIds();
    const auto it = wanted.empty() ? ids.end() : std::find(ids.begin(), ids.end(), wanted);
    if (it == ids.end()) {
        startSearching();
        return;
    }
    sendMagicPackets(recordValue(Rec::kMac, *it));
    const double delay = a->settings()->getValueForSetting("AutoConnectDelay").doubleValue();
    std::weak_ptr<ConnectionListViewController> weak = self();
    platform::RunLoop::main().performAfterDelay(me_, "doAutoConnect", platform::Object(*it), delay,
                                                [weak, id = *it] {
                                                    if (auto s = weak.lock()) s->doAutoConnect(id);
                                                });
}

void ConnectionListViewController::doAutoConnect(const std::string& recordId) {
    ZR_DCHECK_MAIN_THREAD();
    // The list may have changed since the connect was scheduled: go by the record, not the row.
    const auto ids = savedIds();
    const auto it = std::find(ids.begin(), ids.end(), recordId);
    if (it == ids.end()) {
        startSearching();
        return;
    }
    tableViewDidSelectRowAtIndexPath(*tableView(), {kSavedSection, static_cast<long>(it - ids.begin())});
}

// --- searching ---

void ConnectionListViewController::startSearching() {
    ZR_DCHECK_MAIN_THREAD();
    if (isSearching_) return;
    isSearching_ = true;
    zorvoBrowser_->searchForServicesOfTypeInDomain(Rec::kZorvoServiceType, "");
    vncBrowser_->searchForServicesOfTypeInDomain(Rec::kVncServiceType, "");
}

void ConnectionListViewController::stopSearching() {
    ZR_DCHECK_MAIN_THREAD();
    if (!isSearching_) return;
    isSearching_ = false;
    zorvoBrowser_->stop();
    vncBrowser_->stop();
}

void ConnectionListViewController::netServiceBrowserDidFindServiceMoreComing(
    platform::NetServiceBrowser&, const std::shared_ptr<platform::NetService>& service, bool moreComing) {
    ZR_DCHECK_MAIN_THREAD();
    auto same = [&](const std::shared_ptr<platform::NetService>& s) { return s->isEqual(*service); };
    const bool known = std::any_of(detectedServers_.begin(), detectedServers_.end(), same) ||
                       std::any_of(addedServers_.begin(), addedServers_.end(), same);
    if (!known) {
        // One row per computer name: a companion-server service takes the place of a VNC one
        // of the same name; a VNC service whose name is listed is dropped. Services earlier in
        // the same batch count as listed, so a computer offering both never gets two rows.
        bool isNew = true;
        for (auto* list : {&detectedServers_, &addedServers_}) {
            for (auto& listed : *list) {
                if (listed->name() != service->name()) continue;
                isNew = false;
                if (service->type() == Rec::kZorvoServiceType) {
                    listed = service;
                    break;
                }
            }
            if (!isNew) break;
        }
        if (isNew) addedServers_.push_back(service);
    }
    if (!moreComing) flushAddedServers();
}

void ConnectionListViewController::flushAddedServers() {
    if (addedServers_.empty()) return;
    const bool wasEmpty = detectedServers_.empty();
    std::vector<NSIndexPath> rows;
    for (std::size_t i = 0; i < addedServers_.size(); ++i)
        rows.push_back({kDetectedSection, static_cast<long>(detectedServers_.size() + i)});
    detectedServers_.insert(detectedServers_.end(), addedServers_.begin(), addedServers_.end());
    addedServers_.clear();
    auto table = tableView();
    if (wasEmpty)
        table->insertSectionsWithRowAnimation({kDetectedSection}, UITableViewRowAnimation::Fade);
    else
        table->insertRowsAtIndexPathsWithRowAnimation(
            rows, rows.front().row != 0 ? UITableViewRowAnimation::Top : UITableViewRowAnimation::Bottom);
}

void ConnectionListViewController::netServiceBrowserDidRemoveServiceMoreComing(
    platform::NetServiceBrowser&, const std::shared_ptr<platform::NetService>& service, bool moreComing) {
    ZR_DCHECK_MAIN_THREAD();
    if (std::any_of(detectedServers_.begin(), detectedServers_.end(),
                    [&](const std::shared_ptr<platform::NetService>& s) { return s->isEqual(*service); }))
        removedServers_.push_back(service);
    if (!moreComing) flushRemovedServers();
}

void ConnectionListViewController::flushRemovedServers() {
    if (removedServers_.empty()) return;
    std::set<long> indexes;
    for (const auto& gone : removedServers_)
        for (std::size_t i = 0; i < detectedServers_.size(); ++i)
            if (detectedServers_[i]->isEqual(*gone)) indexes.insert(static_cast<long>(i));
    removedServers_.clear();
    std::vector<NSIndexPath> rows;
    for (long i : indexes) rows.push_back({kDetectedSection, i});
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) detectedServers_.erase(detectedServers_.begin() + *it);
    auto table = tableView();
    if (rows.empty()) return;
    if (!detectedServers_.empty())
        table->deleteRowsAtIndexPathsWithRowAnimation(
            rows, rows.front().row != 0 ? UITableViewRowAnimation::Top : UITableViewRowAnimation::Bottom);
    else
        table->deleteSectionsWithRowAnimation({kDetectedSection}, UITableViewRowAnimation::Fade);
}

void ConnectionListViewController::clearDetected(UITableViewRowAnimation animation) {
    addedServers_.clear();
    removedServers_.clear();
    if (detectedServers_.empty()) return;
    detectedServers_.clear();
    tableView()->deleteSectionsWithRowAnimation({kDetectedSection}, animation);
}

// --- editing ---

void ConnectionListViewController::startEditing() {
    ZR_DCHECK_MAIN_THREAD();
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(me_, "doAutoConnect");
    isEditing_ = true;
    auto table = tableView();
    table->beginUpdates();
    table->setEditingAnimated(true, true);
    if (auto add = table->cellForRowAtIndexPath({kSavedSection, static_cast<long>(savedIds().size())}))
        add->setSelectionStyle(ui::UITableViewCellSelectionStyle::None);
    updateEditButton();
    table->deleteRowsAtIndexPathsWithRowAnimation({{kSetupSection, 0}}, UITableViewRowAnimation::Fade);
    stopSearching();
    clearDetected(UITableViewRowAnimation::Fade);
    table->endUpdates();
}

void ConnectionListViewController::stopEditing() {
    ZR_DCHECK_MAIN_THREAD();
    isEditing_ = false;
    auto table = tableView();
    table->setEditingAnimated(false, true);
    navigationItem().setRightBarButtonItem(nullptr);
    updateEditButton();
    table->insertRowsAtIndexPathsWithRowAnimation({{kSetupSection, 0}}, UITableViewRowAnimation::Fade);
    later("reloadData", kReloadAfterEditingDelay, [](ConnectionListViewController& s) { s.tableView()->reloadData(); });
    if (auto add = table->cellForRowAtIndexPath({kSavedSection, static_cast<long>(savedIds().size())}))
        add->setSelectionStyle(ui::UITableViewCellSelectionStyle::Blue);
    later("startSearching", kSearchAfterEditingDelay, [](ConnectionListViewController& s) { s.startSearching(); });
}

// --- background and foreground ---

void ConnectionListViewController::handleBackgroundNotification() {
    ZR_DCHECK_MAIN_THREAD();
    autoConnectAttempted_ = false;
    if (serviceResolver_) serviceResolver_->stop();
    stopSearching();
    clearDetected(UITableViewRowAnimation::Fade);
}

void ConnectionListViewController::handleForegroundNotification() {
    ZR_DCHECK_MAIN_THREAD();
    dismissProgressAlert(autoConnectAlert_);
    if (isEditing_) return;
    later("startSearching", kForegroundDelay, [](ConnectionListViewController& s) { s.startSearching(); });
    later("autoConnect", kForegroundDelay, [](ConnectionListViewController& s) { s.autoConnect(); });
}

}  // namespace zr
