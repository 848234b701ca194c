/*
 * Carries one connection attempt from the filled form to its outcome. A typed host is connected
 * after a short delay, while a Bonjour computer is resolved first and its addresses are connected
 * after the same delay. The caller sets isConnecting_ before saveLogin, and the success and
 * failure handlers ignore notifications that arrive while it is false. Success stores the form and
 * closes the screen; failure replaces the progress alert with one chosen by the error.
 */
#include "screens/ConnectionDetailViewController.h"

#include "core/SettingsManager.h"
#include "platform/Check.h"
#include "platform/MainThreadPost.h"
#include "platform/RunLoop.h"
#include "platform/Utf8.h"
#include "screens/AppServices.h"
#include "screens/ConnectionRecord.h"
#include "screens/ConnectionScreensSupport.h"
#include "screens/ProgressAlert.h"

namespace zr {

using Row = ConnectionDetailViewController::Row;
namespace Rec = ConnectionRecord;

namespace {
constexpr double kConnectDelay = 0.3;
constexpr double kResolveTimeout = 12.0;
}  // namespace

// --- connecting ---

void ConnectionDetailViewController::saveLogin() {
    ZR_DCHECK_MAIN_THREAD();
    // With no hostname_ set, the name comes from row 0, which is the Host row in the form of a
    // typed computer.
    const std::string name = hostname_.empty() ? rowText(0) : hostname_;
    // The earlier alert goes first, because the next line overwrites the only handle to it held
    // here.
    dismissProgressAlert(connectionAlert_);
    connectionAlert_ = showProgressAlert("Connecting to " + platform::quotedExcerpt(name) + "...");
    if (isBonjourHost_) {
        const std::string type = service_.empty() ? Rec::kVncServiceType : service_;
        connectionAlert_->setTitle("Searching for " + platform::quotedExcerpt(hostname_) + "...");
        // Cleared for each search, so that netServiceDidStop can tell a search that ended without
        // a result from the stop that follows a successful one.
        didResolve_ = false;
        // An earlier resolver loses its delegate before it is replaced, so a late callback from it
        // cannot change the state of this attempt.
        if (serviceResolver_) serviceResolver_->setDelegate({});
        serviceResolver_ = platform::NetService::create(domain_, type, hostname_);
        serviceResolver_->setDelegate(self());
        serviceResolver_->resolveWithTimeout(kResolveTimeout);
        return;
    }
    std::weak_ptr<ConnectionDetailViewController> weak = self();
    // The target and the name "connectToHost" are the key by which viewWillDisappear cancels this
    // call, so both places must use the same name. The block holds the form weakly and does
    // nothing if the form has gone.
    platform::RunLoop::main().performAfterDelay(platform::Target(weak), "connectToHost", {}, kConnectDelay, [weak] {
        if (auto s = weak.lock()) s->connectToHost();
    });
}

void ConnectionDetailViewController::connectToHost() {
    ZR_DCHECK_MAIN_THREAD();
    auto app = AppServices::shared();
    if (!app) return;
    auto conn = app->conn();
    // Both credentials are set every time, so none of an earlier computer's reach this one.
    if (entryMode_ == 1) {
        // The numbers count the rows shown. With an account name they are Host 0, Username 1,
        // Password 2 and Port 3; without one, Password moves up to 1 and Port to 2.
        conn->setUsername(nilIfEmpty(rowText(1)));
        conn->setPassword(nilIfEmpty(rowText(2)));
        conn->connectToHostOnPort(rowText(0), rowText(3));
    } else {
        conn->setUsername(std::nullopt);
        conn->setPassword(nilIfEmpty(rowText(1)));
        conn->connectToHostOnPort(rowText(0), rowText(2));
    }
}

void ConnectionDetailViewController::connectToService(const std::shared_ptr<platform::NetService>& service) {
    ZR_DCHECK_MAIN_THREAD();
    auto app = AppServices::shared();
    if (!app || !service) return;
    auto conn = app->conn();
    if (entryMode_ == 1) {
        // A Bonjour form shows neither Host nor Port, so the account name is row 0 and the
        // password row 1, or the password alone is row 0.
        conn->setUsername(nilIfEmpty(rowText(0)));
        conn->setPassword(nilIfEmpty(rowText(1)));
    } else {
        conn->setUsername(std::nullopt);
        conn->setPassword(nilIfEmpty(rowText(0)));
    }
    // The addresses come from the resolved service, so this call belongs after
    // netServiceDidResolveAddress.
    conn->connectToService(service->name(), service->addresses());
}

void ConnectionDetailViewController::netServiceDidResolveAddress(platform::NetService& service) {
    ZR_DCHECK_MAIN_THREAD();
    if (!didResolve_) {
        if (connectionAlert_) connectionAlert_->setTitle("Connecting to " + platform::quotedExcerpt(hostname_) + "...");
        // Must be set before stop() below: netServiceDidStop would otherwise take the stop for a
        // failed search, close the progress alert and clear isConnecting_.
        didResolve_ = true;
        // The queued block shares ownership of the service, which keeps it alive after
        // serviceResolver_ is reset below and until its addresses have been read.
        auto resolved = service.shared_from_this();
        service.stop();
        std::weak_ptr<ConnectionDetailViewController> weak = self();
        platform::RunLoop::main().performAfterDelay(platform::Target(weak), "connectToService",
                                                    platform::Object(resolved), kConnectDelay, [weak, resolved] {
                                                        if (auto s = weak.lock()) s->connectToService(resolved);
                                                    });
    }
    service.setDelegate({});
    serviceResolver_.reset();
}

void ConnectionDetailViewController::netServiceDidNotResolve(platform::NetService& service, const platform::Error&) {
    ZR_DCHECK_MAIN_THREAD();
    showDelegateAlert(
        "Connection Error",
        std::string("ZorvoRemote could not find this computer on the current network.") + kConnectionAdvice);
    // The progress alert and isConnecting_ are not touched in this method; netServiceDidStop
    // clears both while didResolve_ is false.
    service.stop();
    serviceResolver_.reset();
}

void ConnectionDetailViewController::netServiceDidStop(platform::NetService&) {
    ZR_DCHECK_MAIN_THREAD();
    // After a successful search the attempt goes on with the queued connect, so its alert and flag
    // must stay.
    if (didResolve_) return;
    dismissProgressAlert(connectionAlert_);
    isConnecting_ = false;
    serviceResolver_.reset();
}

// --- outcome ---

void ConnectionDetailViewController::handleConnectionSuccessNotification() {
    ZR_DCHECK_MAIN_THREAD();
    // Only the attempt this form started: a reconnect elsewhere must not store a half-edited form.
    if (!isConnecting_) return;
    // Cleared before the save is queued, so a second success notification cannot store the entry
    // again.
    isConnecting_ = false;
    // The block holds the form: the dismissal below lets go of the whole connect screen before
    // the block runs, and a computer that connected must be stored all the same.
    platform::RunLoop::performOnMainThread([form = self()] { form->saveEntry(); }, false);
    if (auto nav = navigationController()) nav->dismissModalViewControllerAnimated(true);
}

void ConnectionDetailViewController::handleConnectionFailureNotification(const platform::Value& userInfo) {
    ZR_DCHECK_MAIN_THREAD();
    if (!isConnecting_) return;
    const std::string error = userInfo["error"].stringValue();
    std::weak_ptr<ConnectionDetailViewController> weak = self();
    // The alert is shown from a posted block, after this handler has returned. The block owns
    // copies of the error data, and it is skipped if the form is gone by then.
    platform::postToMainIfAlive(weak, [userInfo, error](ConnectionDetailViewController& s) {
        if (userInfo.isNull())
            s.showConnectErrorAlert();
        else if (error == "password")
            s.showPasswordErrorAlert();
        else if (error == "ARD")
            s.showARDErrorAlert();
        else  // no alert of its own, but the attempt is over: its progress alert must go
            dismissProgressAlert(s.connectionAlert_);
    });
    // Cleared at once and not in the block, so further failure notifications for the same attempt
    // show no second alert.
    isConnecting_ = false;
}

void ConnectionDetailViewController::showConnectErrorAlert() {
    dismissProgressAlert(connectionAlert_);
    showDelegateAlert(
        "Connection Error",
        std::string("ZorvoRemote could not establish a connection with this computer.") + kConnectionAdvice);
}

void ConnectionDetailViewController::showPasswordErrorAlert() {
    dismissProgressAlert(connectionAlert_);
    showDelegateAlert("Incorrect Password", "Was there a typo? Please double-check your password and try again.");
}

void ConnectionDetailViewController::showARDErrorAlert() {
    dismissProgressAlert(connectionAlert_);
    showDelegateAlert("Login Error",
                      "Was there a typo? Please double-check your account name and password and try connecting again.");
}

void ConnectionDetailViewController::toggleAutoConnect(ui::UISwitch& sender) {
    ZR_DCHECK_MAIN_THREAD();
    // One setting holds the name of a single computer: switching on here replaces whichever was
    // chosen before, and switching off stores an empty name.
    if (auto store = AppServices::sharedSettings())
        store->setValueForSetting(platform::Value(sender.isOn() ? hostname_ : std::string()), "AutoConnect");
}

void ConnectionDetailViewController::dismiss() {
    ZR_DCHECK_MAIN_THREAD();
    dismissProgressAlert(connectionAlert_);
    setModalTransitionStyle(ui::UIModalTransitionStyle::CrossDissolve);
    dismissModalViewControllerAnimated(true);
}

void ConnectionDetailViewController::handleBackgroundNotification() {
    ZR_DCHECK_MAIN_THREAD();
    // Stopping an unfinished search ends the attempt through netServiceDidStop.
    if (serviceResolver_) serviceResolver_->stop();
}

void ConnectionDetailViewController::handleForegroundNotification() {
    ZR_DCHECK_MAIN_THREAD();
    dismissProgressAlert(connectionAlert_);
}

}  // namespace zr
