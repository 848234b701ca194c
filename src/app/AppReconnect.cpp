// Restoring the last connection, reconnecting on return, the background task and the
// connection alerts.
#include "app/ZorvoRemoteAppDelegate.h"

#include "core/SettingsManager.h"
#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/NotificationNames.h"
#include "platform/RunLoop.h"
#include "screens/ScreenPresentation.h"
#include "ui/UIActivityIndicatorView.h"
#include "ui/UIViewController.h"

namespace zr {

namespace {

constexpr const char* kNoNetworkTitle = "No Network Detected";
constexpr const char* kNoNetworkMessage =
    "A Wi-Fi connection is required. Please check your network settings and restart ZorvoRemote.";
constexpr const char* kConnectionErrorTitle = "Connection Error";
constexpr const char* kConnectionErrorMessage =
    "The connection was lost. Please check your computer and network, then tap OK to connect again.";
constexpr const char* kFreePlayTitle = "Free Play";
constexpr const char* kFreePlayMessage =
    "ZorvoRemote is not connected. You can explore the app freely without affecting your computer.\n\n"
    "To start controlling your computer, tap the Settings button above,\nthen tap the Connect button.";
// Checked against the stored FreePlayAlertCount: counts 0, 1 and 2 show the notice, 3 ends it for
// good.
constexpr int kFreePlayAlertLimit = 3;

}  // namespace

// Picks between restoring the stored connection and raising the connection list. A TerminateTime
// at least kRestoreWindowSeconds old goes straight to the list. Without a TerminateTime the age
// test is skipped and the stored connection is still tried.
void ZorvoRemoteAppDelegate::doConnection() {
    ZR_DCHECK_MAIN_THREAD();
    const platform::Target self(shared_from_this());
    const auto later = [&](bool autoConnect) {
        // A delay of 0 leaves raiseConnect to the main run loop instead of running it inside this
        // call. The block holds a weak reference and does nothing once the delegate is gone.
        platform::RunLoop::main().performAfterDelay(self, "raiseConnect", {}, 0,
                                                    [weak = weak_from_this(), autoConnect] {
                                                        if (auto s = weak.lock()) s->raiseConnect(autoConnect);
                                                    });
    };
    if (auto terminated = setting("TerminateTime").asDate()) {
        const double away =
            platform::Clock::current().wallNow().secondsSinceReferenceDate - terminated->secondsSinceReferenceDate;
        if (away >= kRestoreWindowSeconds) {
            later(true);
            return;
        }
    }
    const platform::Value stored = setting("LastConnection");
    // The address must be data because reconnect() hands it to connectToAddress; a dictionary
    // without one could only end in the failure handler.
    if (stored.isDictionary() && stored["address"].isData()) {
        // Has to come first: showReconnectAlert() takes the host name, and reconnect() the address
        // and credentials, from lastConnection().
        setLastConnection(stored);
        showReconnectAlert();
        reconnect();
    } else {
        later(true);
    }
}

// Presents the connection list modally, unless a connection screen is already visible or the list
// cannot be made. Callers pass false after a failure or a disconnect, which marks the automatic
// attempt as already made; true leaves it open to the list.
void ZorvoRemoteAppDelegate::raiseConnect(bool autoConnect) {
    ZR_DCHECK_MAIN_THREAD();
    if (visibleIsConnectionScreen()) return;
    const auto visible = visibleViewController();
    if (isScreen(visible, "GameViewController")) {
        // The game pad is presented inside its own navigation controller.
        auto shown = visible->navigationController();
        (shown ? std::static_pointer_cast<ui::UIViewController>(shown) : visible)
            ->dismissModalViewControllerAnimated(false);
    }
    auto list = screenNamed("ConnectionListViewController");
    if (!list) return;
    presentationOf<ConnectionListPresentation>(list)->setAutoConnectAttempted(!autoConnect);
    presentModal(ui::UINavigationController::initWithRootViewController(list), true);
}

// Checks for Wi-Fi again every kStartNetworkCheckInterval and alerts when check number
// kStartNetworkChecks still finds none. networkDetectionCount_ is shared with doReconnect() and
// neither method resets it, so a full round of checks needs it at zero beforehand.
void ZorvoRemoteAppDelegate::detectNetwork() {
    ZR_DCHECK_MAIN_THREAD();
    if (wifiStatus() != platform::ReachabilityStatusNone) return;
    ++networkDetectionCount_;
    if (networkDetectionCount_ < kStartNetworkChecks) {
        platform::RunLoop::main().performAfterDelay(platform::Target(shared_from_this()), "detectNetwork", {},
                                                    kStartNetworkCheckInterval, [weak = weak_from_this()] {
                                                        if (auto s = weak.lock()) s->detectNetwork();
                                                    });
    } else {
        showAlertWithMessage(kNoNetworkTitle, kNoNetworkMessage);
    }
}

// Waits for Wi-Fi in the same way as detectNetwork(), then decides what to do about the
// connection. A retry returns before suspendTime_ is reset, so the time spent waiting counts
// towards the restore window too.
void ZorvoRemoteAppDelegate::doReconnect() {
    ZR_DCHECK_MAIN_THREAD();
    if (wifiStatus() == platform::ReachabilityStatusNone) {
        ++networkDetectionCount_;
        if (networkDetectionCount_ < kReturnNetworkChecks) {
            platform::RunLoop::main().performAfterDelay(platform::Target(shared_from_this()), "doReconnect", {},
                                                        kReturnNetworkCheckInterval, [weak = weak_from_this()] {
                                                            if (auto s = weak.lock()) s->doReconnect();
                                                        });
        } else {
            showAlertWithMessage(kNoNetworkTitle, kNoNetworkMessage);
            raiseConnect(false);
        }
        return;
    }
    // An unset suspendTime_ counts as not recent, which leads to the list rather than to a
    // reconnect.
    const bool recent = suspendTime_ && platform::Clock::current().wallNow().secondsSinceReferenceDate -
                                                suspendTime_->secondsSinceReferenceDate <
                                            kRestoreWindowSeconds;
    // A connection that survived the suspension is left alone in both branches. If it is down, a
    // recent suspension with a stored connection reconnects; any other case raises the list, and
    // raiseConnect() itself returns when a connection screen is already up.
    if (recent && lastConnection().isDictionary() && !visibleIsConnectionScreen()) {
        if (!conn_->isConnected()) {
            showReconnectAlert();
            reconnect();
        }
    } else if (!conn_->isConnected()) {
        raiseConnect(true);
    }
    // Clearing the flag makes the background worker leave its loop at its next check, and makes
    // endBackgroundTask() end the task without disconnecting. Left set, the connection just
    // restored would be dropped there.
    conn_->setInBackground(false);
    suspendTime_.reset();
}

void ZorvoRemoteAppDelegate::observeReconnectResult() {
    // A reconnect that runs while an earlier one still waits must not be answered twice.
    stopObservingReconnectResult();
    auto& center = platform::NotificationCenter::defaultCenter();
    const platform::Target self(shared_from_this());
    reconnectObservers_.push_back(
        center.addObserver(self, kConnectionSuccessNotification, {}, [weak = weak_from_this()](const auto&) {
            if (auto s = weak.lock()) s->handleConnectionSuccessNotification();
        }));
    reconnectObservers_.push_back(
        center.addObserver(self, kConnectionFailureNotification, {}, [weak = weak_from_this()](const auto&) {
            if (auto s = weak.lock()) s->handleConnectionFailureNotification();
        }));
}

void ZorvoRemoteAppDelegate::stopObservingReconnectResult() {
    auto& center = platform::NotificationCenter::defaultCenter();
    for (auto id : reconnectObservers_) center.removeObserverId(id);
    reconnectObservers_.clear();
}

// Starts an attempt with the values in lastConnection() and returns without its result, which
// arrives through one of the two observed notifications.
void ZorvoRemoteAppDelegate::reconnect() {
    ZR_DCHECK_MAIN_THREAD();
    // Registered before connecting, so that a result posted early in the attempt still finds its
    // observers.
    observeReconnectResult();
    const platform::Value last = lastConnection();
    // A missing or non-string entry becomes nullopt rather than an empty string, which keeps "no
    // password" distinct from a blank one.
    const auto text = [&](const char* key) -> std::optional<std::string> {
        if (auto s = last[key].asString()) return std::string(*s);
        return std::nullopt;
    };
    conn_->setUsername(text("username"));
    conn_->setPassword(text("password"));
    conn_->setHostName(text("hostname"));
    if (const auto* address = last["address"].asData()) {
        conn_->connectToAddress(*address);
    } else {
        // Nothing to connect to: answered like a refused connection.
        onMain([](ZorvoRemoteAppDelegate& s) { s.handleConnectionFailureNotification(); });
    }
}

void ZorvoRemoteAppDelegate::handleConnectionSuccessNotification() {
    onMain([](ZorvoRemoteAppDelegate& s) { s.dismissReconnectAlert(); }, true);
    // Removes both observers, so a later connection the user makes by hand is not answered as a
    // reconnect.
    stopObservingReconnectResult();
    platform::NotificationCenter::defaultCenter().postNotificationName(
        isMultitaskingSupported() ? kReconnectCompletedNotification : kConnectCompletedNotification);
}

// Does its screen work through onMain, since dismissReconnectAlert() and raiseConnect() insist on
// the main thread and this handler does not.
void ZorvoRemoteAppDelegate::handleConnectionFailureNotification() {
    onMain([](ZorvoRemoteAppDelegate& s) { s.dismissReconnectAlert(); }, true);
    // With the stored connection gone, the next doReconnect() raises the list instead of trying
    // the same computer again.
    setLastConnection({});
    stopObservingReconnectResult();
    onMain([](ZorvoRemoteAppDelegate& s) { s.raiseConnect(false); });
}

// The alert has no buttons, so the user cannot close it: whoever asks for it must keep it and end
// it with dismissAlert().
std::shared_ptr<ui::UIAlertView> ZorvoRemoteAppDelegate::spinnerAlert(const std::string& title) {
    auto alert =
        std::make_shared<ui::UIAlertView>(title, "", std::weak_ptr<ui::UIAlertViewDelegate>(shared_from_this()),
                                          std::nullopt, std::vector<std::string>{});
    alert->show();
    auto spinner = std::make_shared<ui::UIActivityIndicatorView>(ui::UIActivityIndicatorViewStyle::WhiteLarge);
    const auto size = spinner->sizeThatFits({});
    // The panel grows by the spinner's height (and a margin) and shows it centred below the
    // title; the panel stays centred where it was.
    constexpr double kMargin = 12;
    auto frame = alert->frame();
    // Taken before the frame grows. For a panel 100 high at y 200 and a spinner 37 high, the panel
    // becomes 149 high at y 175.5, so its centre stays at 250; the spinner sits at 94 to 131 in
    // the panel's own coordinates.
    const double titleBottom = frame.size.height;
    frame.size.height += size.height + kMargin;
    frame.origin.y -= (size.height + kMargin) / 2;
    alert->setFrame(frame);
    spinner->setFrame(
        ui::CGRectMake((frame.size.width - size.width) / 2, titleBottom - kMargin / 2, size.width, size.height));
    spinner->startAnimating();
    alert->addSubview(spinner);
    return alert;
}

void ZorvoRemoteAppDelegate::showReconnectAlert() {
    ZR_DCHECK_MAIN_THREAD();
    // An earlier alert goes without animation, so that two are not on screen together. The index
    // -1 stands for no button.
    dismissAlert(reconnectAlert_, -1, false);
    reconnectAlert_ = spinnerAlert("Reconnecting to " + lastConnection()["hostname"].stringValue() + "...");
}

void ZorvoRemoteAppDelegate::dismissReconnectAlert() {
    ZR_DCHECK_MAIN_THREAD();
    dismissAlert(reconnectAlert_, -1, true);
}

// Takes the field itself by reference in order to clear it. The local copy keeps the alert alive
// while its dismissal handler runs.
void ZorvoRemoteAppDelegate::dismissAlert(std::shared_ptr<ui::UIAlertView>& alert, long index, bool animated) {
    if (!alert) return;
    // The dismissal handler clears the field (it may also show the next alert).
    auto keep = alert;
    if (keep->isVisible()) keep->dismissWithClickedButtonIndexAnimated(index, animated);
    // A different alert put into the field by the handler stays there.
    if (alert == keep) alert.reset();
}

void ZorvoRemoteAppDelegate::disconnect() {
    ZR_DCHECK_MAIN_THREAD();
    // Forgetting the connection keeps a later return to the app from restoring what was
    // deliberately ended.
    setLastConnection({});
    conn_->disconnect();
    raiseConnect(false);
}

void ZorvoRemoteAppDelegate::connectionLost() {
    ZR_DCHECK_MAIN_THREAD();
    // Once the first report has disconnected, further reports of the same loss stop here and raise
    // no second alert.
    if (!conn_->isConnected()) return;
    platform::NotificationCenter::defaultCenter().postNotificationName(kConnectionLostNotification);
    setLastConnection({});
    if (settings_) (void)settings_->saveSettings();
    conn_->disconnect();
    // In the background nobody would see it; on the connection screens the user is already
    // choosing a computer.
    if (ui::UIApplication::sharedApplication().applicationState() == ui::UIApplicationState::Background) return;
    if (visibleIsConnectionScreen()) return;
    dismissAlert(connectionAlert_, -1, false);
    connectionAlert_ = std::make_shared<ui::UIAlertView>(kConnectionErrorTitle, kConnectionErrorMessage,
                                                         std::weak_ptr<ui::UIAlertViewDelegate>(shared_from_this()),
                                                         std::optional<std::string>("OK"), std::vector<std::string>{});
    connectionAlert_->show();
}

// Keeps at most one background task. It ends through endBackgroundTask(), called by the expiration
// handler or by a worker that polls the connection and the time left.
void ZorvoRemoteAppDelegate::startBackgroundTask() {
    ZR_DCHECK_MAIN_THREAD();
    if (bgTask_ != ui::kUIBackgroundTaskInvalid) return;
    auto& app = ui::UIApplication::sharedApplication();
    // The task's identifier is known only after it began; the expiration handler reads it then.
    auto id = std::make_shared<ui::UIBackgroundTaskIdentifier>(ui::kUIBackgroundTaskInvalid);
    bgTask_ = app.beginBackgroundTaskWithExpirationHandler([weak = weak_from_this(), id] {
        // This method occupies the main thread, so the queued block reads the identifier only
        // after it has been stored below.
        platform::DispatchQueue::main()->async([weak, id] {
            if (auto s = weak.lock()) s->endBackgroundTask(*id);
        });
    });
    *id = bgTask_;
    if (bgTask_ == ui::kUIBackgroundTaskInvalid) return;
    const auto task = bgTask_;
    // The worker cannot ask the application object (main thread only), so it gets the moment
    // the background time runs out now.
    const double remaining = app.backgroundTimeRemaining();
    // With the clock at 1000 and 180 seconds remaining, the deadline is 1180; at 1150 the worker
    // computes 30 seconds left.
    backgroundDeadline_ = platform::Clock::current().nowSeconds() + remaining;
    std::weak_ptr<VncConnection> connection = conn_;
    platform::DispatchQueue::global()->async([weak = weak_from_this(), connection, task] {
        for (;;) {
            // Sleeping comes first, so the connection must be marked as in background within one
            // period or the task ends at the first check. The strong references are taken after
            // the sleep and dropped with each pass, so a sleeping worker keeps neither object
            // alive.
            platform::Clock::current().sleepFor(kBackgroundWorkerPeriod);
            auto c = connection.lock();
            auto s = weak.lock();
            if (!c || !s || !c->inBackground()) break;
            const double left = s->backgroundDeadline_.load() - platform::Clock::current().nowSeconds();
            // Stops ahead of the deadline, leaving time to disconnect on the main thread.
            if (left < kBackgroundTimeFloor) break;
        }
        platform::DispatchQueue::main()->async([weak, task] {
            if (auto s = weak.lock()) s->endBackgroundTask(task);
        });
    });
}

void ZorvoRemoteAppDelegate::endBackgroundTask(ui::UIBackgroundTaskIdentifier task) {
    ZR_DCHECK_MAIN_THREAD();
    // Acts once per task: the worker and the expiration may both come, and a later task's
    // worker must not end an earlier one's successor.
    if (bgTask_ == ui::kUIBackgroundTaskInvalid || bgTask_ != task) return;
    // Disconnects before the task is given back, because the system may suspend the app as soon as
    // it ends. A connection no longer in background is in use again and stays.
    if (conn_->inBackground()) conn_->disconnect();
    ui::UIApplication::sharedApplication().endBackgroundTask(bgTask_);
    bgTask_ = ui::kUIBackgroundTaskInvalid;
}

// Shows the notice at most once in the delegate's lifetime, and the stored count limits it across
// lifetimes. The count rises only when the notice is shown.
void ZorvoRemoteAppDelegate::showDisconnectedAlert() {
    ZR_DCHECK_MAIN_THREAD();
    const auto count = setting("FreePlayAlertCount").intValue();
    if (count >= kFreePlayAlertLimit || disconnectedAlertShown_) return;
    showAlertWithMessage(kFreePlayTitle, kFreePlayMessage);
    disconnectedAlertShown_ = true;
    setSetting(count + 1, "FreePlayAlertCount");
}

}  // namespace zr
