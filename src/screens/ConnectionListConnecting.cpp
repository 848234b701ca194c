/*
 * Turns a choice in the connection list into one connection attempt and settles its outcome. A
 * tapped row, or the automatic connect that replays such a tap, leads to a network lookup followed
 * by connectToService, straight to connectToHost, or, while the table is edited, to the computer's
 * editor. isConnecting_ keeps a second attempt from starting, while isConnectingToSaved_,
 * selectedServerRow_ and connectionInfo_ tell the later callbacks where the attempt came from. The
 * success and failure handlers read these fields first and clear them last, through resetAttempt.
 */
#include "screens/ConnectionListViewController.h"

#include <algorithm>

#include "core/SettingsManager.h"
#include "platform/Check.h"
#include "platform/MainThreadPost.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Utf8.h"
#include "screens/ConnectionDetailViewController.h"
#include "screens/ConnectionRecord.h"
#include "screens/ConnectionScreensSupport.h"
#include "screens/MakerSite.h"
#include "screens/ProgressAlert.h"
#include "screens/ScreenPresentation.h"

namespace zr {

namespace Rec = ConnectionRecord;
using ui::NSIndexPath;
using ui::UITableViewRowAnimation;

namespace {

constexpr double kListResolveTimeout = 12.0;

// "Add Connection" sheet buttons, in index order (Cancel comes last).
enum SheetButton : long { kSheetVnc = 0, kSheetScreenSharing = 1, kSheetZorvoConnect = 2 };

}  // namespace

// --- choosing a row ---

void ConnectionListViewController::tableViewDidSelectRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) {
    ZR_DCHECK_MAIN_THREAD();
    // Drops the record drafted for an earlier choice. chooseDetected alone fills it again, so
    // after a tap on a saved row it is empty and the success handler leaves the stored record as
    // it is.
    connectionInfo_.reset();
    if (ip.section == kDetectedSection) {
        chooseDetected(ip.row);
    } else if (ip.section == kSavedSection) {
        const long count = static_cast<long>(savedIds().size());
        // The row after the last record is "Add Connection": with three saved computers, rows 0 to
        // 2 are records and row 3 opens the sheet.
        if (ip.row < count) {
            chooseSaved(ip.row);
        } else if (!t.isEditing() && !isConnecting_) {
            auto sheet =
                std::make_shared<ui::UIActionSheet>("Choose a connection type", self(), "Cancel", std::nullopt,
                                                    std::vector<std::string>{"VNC", "Screen Sharing", "ZorvoConnect"});
            sheet->showInView(view());
        }
        t.deselectRowAtIndexPathAnimated(ip, true);
    } else if (ip.section == kSetupSection) {
        getHelp();
    }
}

void ConnectionListViewController::showProgressAlertFor(const std::string& name) {
    dismissProgressAlert(autoConnectAlert_);
    autoConnectAlert_ = showProgressAlert("Connecting to " + platform::quotedExcerpt(name) + "...");
}

void ConnectionListViewController::resolve(const std::string& domain, const std::string& type,
                                           const std::string& name) {
    if (autoConnectAlert_) autoConnectAlert_->setTitle("Searching for " + platform::quotedExcerpt(name) + "...");
    // Must be false before the lookup starts: netServiceDidStop reads it to tell an abandoned
    // lookup from one stopped after it succeeded.
    didResolve_ = false;
    // The earlier resolver loses its delegate before it is replaced, so a late callback from it
    // can't end or connect the new attempt.
    if (serviceResolver_) serviceResolver_->setDelegate({});
    serviceResolver_ = platform::NetService::create(domain, type.empty() ? Rec::kVncServiceType : type, name);
    serviceResolver_->setDelegate(self());
    serviceResolver_->resolveWithTimeout(kListResolveTimeout);
}

void ConnectionListViewController::chooseDetected(long row) {
    // One attempt at a time, as for saved rows.
    if (isConnecting_ || row < 0 || row >= static_cast<long>(detectedServers_.size())) return;
    isConnecting_ = true;
    // Kept for the failure handler, which finds the service again by this row when credentials are
    // asked for. stopSearching leaves detectedServers_ as it is, so the row still fits after the
    // call below.
    selectedServerRow_ = row;
    const auto service = detectedServers_[row];
    // A draft of the record to store, without credentials, port or MAC address. It is written only
    // if the connection succeeds, with the computer's name as its id.
    connectionInfo_ =
        Record{{Rec::kHostname, service->name()}, {Rec::kDomain, service->domain()}, {Rec::kService, service->type()}};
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
    // Makes connectToService look up the stored credentials, and makes a rejected password end in
    // an alert rather than in the editor.
    isConnectingToSaved_ = true;
    const std::string host = recordValue(Rec::kHostname, id);
    const std::string domain = recordValue(Rec::kDomain, id);
    const std::string type = recordValue(Rec::kService, id);
    showProgressAlertFor(host);
    sendMagicPackets(recordValue(Rec::kMac, host));
    stopSearching();
    // A record with a domain is looked up on the network first and connected from
    // netServiceDidResolveAddress. One without goes by its host name and port at once.
    if (!domain.empty())
        resolve(domain, type, host);
    else
        connectToHost({kSavedSection, row});
}

// Builds an editor, lets the caller fill it, then pushes it. The order matters, because the editor
// takes its form's text from these properties when its view loads. Without a navigation controller
// the filled editor is simply dropped.
void ConnectionListViewController::pushEditor(const std::function<void(ConnectionDetailViewController&)>& fill) {
    auto editor = std::make_shared<ConnectionDetailViewController>(ui::UITableViewStyle::Grouped);
    fill(*editor);
    if (auto nav = navigationController()) nav->pushViewControllerAnimated(editor, true);
}

void ConnectionListViewController::actionSheetClickedButtonAtIndex(ui::UIActionSheet&, long index) {
    ZR_DCHECK_MAIN_THREAD();
    if (index != kSheetVnc && index != kSheetScreenSharing && index != kSheetZorvoConnect) return;
    pushEditor([index](ConnectionDetailViewController& editor) {
        // ZorvoConnect shares the password-only form with VNC and differs just in the port filled
        // in beforehand.
        editor.setEntryMode(index == kSheetScreenSharing ? 1 : 0);
        if (index == kSheetZorvoConnect) editor.setPort(Rec::kZorvoConnectPort);
    });
}

void ConnectionListViewController::getHelp() {
    ZR_DCHECK_MAIN_THREAD();
    auto web = screenNamed("WebViewController");
    if (!web) return;
    presentationOf<WebPresentation>(web)->setNewUrl(setupInstructionsAddress());
    web->setTitle("Setup Help");
    if (auto nav = navigationController()) nav->pushViewControllerAnimated(web, true);
}

// --- connecting ---

void ConnectionListViewController::wakeOnLan(const std::string& recordId) {
    ZR_DCHECK_MAIN_THREAD();
    // A record deleted meanwhile has no "mac" any more: nothing is sent.
    sendMagicPackets(recordValue(Rec::kMac, recordId));
}

// One record can hold several addresses in its MAC text, and a packet goes out for each.
void ConnectionListViewController::sendMagicPackets(const std::string& mac) {
    auto a = AppServices::shared();
    if (!a) return;
    for (const auto& address : splitMacAddresses(mac)) a->conn()->sendMagicPacket(address);
}

void ConnectionListViewController::connectToHost(ui::NSIndexPath ip) {
    ZR_DCHECK_MAIN_THREAD();
    const auto ids = savedIds();
    auto a = AppServices::shared();
    if (!a || ip.row < 0 || ip.row >= static_cast<long>(ids.size())) return;
    const std::string& id = ids[ip.row];
    const std::string port = recordValue(Rec::kPort, id);
    auto conn = a->conn();
    // Both credentials every time: an earlier computer's must never reach this one.
    conn->setUsername(nilIfEmpty(recordValue(Rec::kUsername, id)));
    conn->setPassword(nilIfEmpty(recordValue(Rec::kPassword, id)));
    // A record with no port uses kDefaultPort; one that holds "5901" passes that text on
    // unchanged.
    conn->connectToHostOnPort(recordValue(Rec::kHostname, id), port.empty() ? Rec::kDefaultPort : port);
}

void ConnectionListViewController::connectToService(const std::shared_ptr<platform::NetService>& service) {
    ZR_DCHECK_MAIN_THREAD();
    auto a = AppServices::shared();
    if (!a || !service) return;
    auto conn = a->conn();
    // A found computer that was never saved has no credentials of its own.
    const bool saved = isConnectingToSaved_;
    // The service name serves as the record id here. That fits records stored after a detected
    // computer connected, because they are filed under the name the service gave.
    conn->setUsername(saved ? nilIfEmpty(recordValue(Rec::kUsername, service->name())) : std::nullopt);
    conn->setPassword(saved ? nilIfEmpty(recordValue(Rec::kPassword, service->name())) : std::nullopt);
    conn->connectToService(service->name(), service->addresses());
}

void ConnectionListViewController::netServiceDidResolveAddress(platform::NetService& service) {
    ZR_DCHECK_MAIN_THREAD();
    // Holds the service for the rest of the method, since resetting serviceResolver_ below may
    // drop the last other reference.
    auto keep = service.shared_from_this();
    if (!didResolve_) {
        if (autoConnectAlert_) autoConnectAlert_->setTitle("Connecting to " + platform::quotedExcerpt(service.name()) + "...");
        // Set before stop(), so that a stop reported through netServiceDidStop returns early
        // there. In the other order it would count as given up, and that method would dismiss the
        // alert and clear isConnecting_ while the connection is being made.
        didResolve_ = true;
        service.stop();
        connectToService(keep);
    }
    service.setDelegate({});
    serviceResolver_.reset();
}

// Ends an attempt whose lookup failed: the search resumes if a progress alert was up, the user is
// told, and both connecting flags are cleared so that the next tap is accepted.
void ConnectionListViewController::netServiceDidNotResolve(platform::NetService& service, const platform::Error&) {
    ZR_DCHECK_MAIN_THREAD();
    auto keep = service.shared_from_this();
    if (autoConnectAlert_) {
        dismissProgressAlert(autoConnectAlert_);
        startSearching();
    }
    showDelegateAlert("Connection Error",
                      std::string("ZorvoRemote could not find this computer on the network.") + kConnectionAdvice);
    isConnectingToSaved_ = false;
    isConnecting_ = false;
    tableView()->reloadData();
    service.setDelegate({});
    serviceResolver_.reset();
}

void ConnectionListViewController::netServiceDidStop(platform::NetService&) {
    ZR_DCHECK_MAIN_THREAD();
    // A stop after a successful lookup is part of connecting and changes nothing. Any other stop,
    // such as the one handleBackgroundNotification asks for, gives the attempt up without an error
    // alert.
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
    // The editor may be on top of this list when a connection succeeds. The list then stores
    // nothing and asks for no MAC addresses, but still announces the completion and closes.
    const bool ours = nav && nav->visibleViewController().get() == this;
    if (ours) {
        // Only a detected computer has a draft. Removing the entry before adding it means that
        // nothing from an earlier record with the same id carries over.
        if (connectionInfo_) {
            const std::string id = connectionInfo_->at(Rec::kHostname);
            dataManager_->removeEntryWithId(id);
            dataManager_->addEntryWithId(*connectionInfo_, id);
        }
        if (auto conn = AppServices::sharedConn()) conn->getMACAddresses();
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

// Forgets where the attempt came from. The handlers call it last, because until then they need the
// row and the draft; -1 stands for no chosen row.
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
    auto onMain = [weak](auto op) { platform::postToMainIfAlive(weak, std::move(op)); };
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
        // The values are captured by copy because the block may run after this call has returned.
        // A null userInfo is the plain failure to connect and is tested before the named errors.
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
    showDelegateAlert(
        "Connection Error",
        std::string("ZorvoRemote could not establish a connection with this computer.") + kConnectionAdvice);
    tableView()->reloadData();
}

void ConnectionListViewController::showPasswordErrorAlert() {
    dismissProgressAlert(autoConnectAlert_);
    showDelegateAlert("Incorrect Password",
                      "Has the password changed? Please double-check your password and try connecting again.");
    tableView()->reloadData();
}

void ConnectionListViewController::showARDErrorAlert() {
    dismissProgressAlert(autoConnectAlert_);
    showDelegateAlert("Login Error",
                      "Was there a typo? Please double-check your username and password and try connecting again.");
    tableView()->reloadData();
}

// --- automatic connect ---

void ConnectionListViewController::autoConnect() {
    ZR_DCHECK_MAIN_THREAD();
    // One automatic try per stay in the foreground: handleBackgroundNotification clears the flag.
    // Coming back from the editor leads here again, and then only the search starts.
    if (autoConnectAttempted_) {
        startSearching();
        return;
    }
    autoConnectAttempted_ = true;
    auto a = AppServices::shared();
    // Without the shared services the wanted id is empty, the iterator becomes end(), and the
    // method returns before the services are used again.
    const std::string wanted = a ? a->settings()->getValueForSetting("AutoConnect").stringValue() : "";
    const auto ids = savedIds();
    const auto it = wanted.empty() ? ids.end() : std::find(ids.begin(), ids.end(), wanted);
    if (it == ids.end()) {
        startSearching();
        return;
    }
    // The wake packets go out before the delay, which gives a sleeping computer that long to
    // start.
    sendMagicPackets(recordValue(Rec::kMac, *it));
    const double delay = a->settings()->getValueForSetting("AutoConnectDelay").doubleValue();
    std::weak_ptr<ConnectionListViewController> weak = self();
    // Scheduled under me_ and this name so that viewWillDisappear and startEditing can cancel it.
    // The block owns a copy of the id, as the list read here is gone by then.
    platform::RunLoop::main().performAfterDelay(me_, "doAutoConnect", platform::Object(*it), delay, [weak, id = *it] {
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
    // Replays a tap on the row where the record is now: if it moved from row 2 to row 1 during the
    // delay, row 1 is chosen. The check for a running attempt therefore applies here too.
    tableViewDidSelectRowAtIndexPath(*tableView(), {kSavedSection, static_cast<long>(it - ids.begin())});
}

}  // namespace zr
