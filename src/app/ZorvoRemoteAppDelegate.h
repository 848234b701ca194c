// ZorvoRemoteAppDelegate: the application's composition root. It owns the one remote
// connection, the settings store, the window with its navigation controller, the cached
// keyboard and browser screens and every alert the application core shows; it restores the
// last connection at start, reconnects on return from the background, keeps a connection
// alive in a background task, opens the secondary screens, runs a profile's pause and resume
// macros around phone calls, and downloads and imports profile archives.
//
// Split by concern: ZorvoRemoteAppDelegate.cpp (launch, life cycle, the hooks the lower
// libraries call), AppReconnect.cpp (restore, reconnect, background task), AppPresenters.cpp
// (screens, global macros, automatic pause, alerts), ProfileImport.cpp (download and import).
//
// Threads. Everything runs on the main thread, with these entries from elsewhere, each of
// which hops to the main thread before touching the delegate's state:
//  * `connectionLost`, `upgradeAlert` (the connection's queue, its reader, a sender's thread);
//  * `setLastConnection`, `macAddressesReceived`, `currentProfile` (the connection's queue):
//    `lastConnection_` is guarded by `lastConnectionMutex_`;
//  * `callEventReceived` (the telephony thread);
//  * "ArchiveAdded" (posted by the upload server on its own queue);
//  * the presenters a macro reaches (the connection wraps them for the main thread already);
//  * the background worker, which reads only the connection's atomic `inBackground` and the
//    deadline of the background time, copied on the main thread when the task began.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "cloud/CloudSession.h"
#include "core/SettingsEnvironment.h"
#include "platform/MyURLConnection.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "platform/Value.h"
#include "remote/VncConnection.h"
#include "screens/AppServices.h"
#include "screens/CloudLoginPresentation.h"
#include "ui/UIAlertView.h"
#include "ui/UIApplication.h"

namespace zr {

namespace ui {
class UIWindow;
}

class ZorvoRemoteAppDelegate final : public AppServices,
                                     public VncConnectionEnvironment,
                                     public VncConnectionSettings,
                                     public SettingsEnvironment,
                                     public CloudSessionDelegate,
                                     public CloudLoginControllerDelegate,
                                     public ui::UIAlertViewDelegate,
                                     public ui::UIActionSheetDelegate,
                                     public std::enable_shared_from_this<ZorvoRemoteAppDelegate> {
public:
    // --- constants ---
    /// How long a closed or backgrounded application may be away and still restore its connection.
    static constexpr double kRestoreWindowSeconds = 10800;
    static constexpr double kStartNetworkCheckInterval = 1.0;
    static constexpr int kStartNetworkChecks = 4;
    static constexpr double kReturnNetworkCheckInterval = 0.5;
    static constexpr int kReturnNetworkChecks = 8;
    static constexpr double kBackgroundWorkerPeriod = 15.0;
    static constexpr double kBackgroundTimeFloor = 30.0;
    static constexpr double kAutoResumeDelay = 2.0;
    static constexpr double kDownloadTimeout = 10.0;

    /// Where the delegate finds what the platform would give it.
    struct Options {
        /// The bundle's resource folder: "Info.plist" (its "CFBundleVersion"), the default
        /// "global.plist", "bookmarks.plist" and "Apps". Empty: no resources.
        std::filesystem::path bundlePath;
        /// The local network link status; empty: the shared Reachability's.
        std::function<platform::ReachabilityStatus()> wifiStatus;
    };

    explicit ZorvoRemoteAppDelegate(Options options);
    ~ZorvoRemoteAppDelegate() override;
    ZorvoRemoteAppDelegate(const ZorvoRemoteAppDelegate&) = delete;
    ZorvoRemoteAppDelegate& operator=(const ZorvoRemoteAppDelegate&) = delete;

    // --- UIApplicationDelegate (ZorvoRemoteAppDelegate.cpp) -----------------------------------
    bool applicationDidFinishLaunchingWithOptions(ui::UIApplication& app, const platform::Value& options) override;
    void applicationDidReceiveMemoryWarning(ui::UIApplication& app) override;
    void applicationWillTerminate(ui::UIApplication& app) override;
    void applicationDidEnterBackground(ui::UIApplication& app) override;
    void applicationWillEnterForeground(ui::UIApplication& app) override;
    /// Both URL entry points: every URL goes to the profile download; its answer is returned.
    bool applicationHandleOpenURL(ui::UIApplication& app, const std::string& url) override;
    bool applicationOpenURLSourceApplicationAnnotation(ui::UIApplication& app, const std::string& url);

    /// The first-run migration by application version.
    void doFirstRun();
    /// The incoming-call handler's body (the telephony thread calls it): an incoming call
    /// pauses, a call that ended resumes 2 s later; both on the main thread.
    void callEventReceived(const std::string& callState);
    /// Whether the call handler was installed at launch.
    bool usingCallEventHandler() const { return usingCallEventHandler_; }

    // --- CloudSessionDelegate ---
    void sessionDidReceiveAuthorizationFailure(CloudSession& session) override;
    // --- CloudLoginControllerDelegate (the sign-in after a refusal) ---
    /// Signed in again: the sync engine takes up what the refusal stopped.
    void loginControllerDidLogin(CloudLoginController& controller) override;
    void loginControllerDidCancel(CloudLoginController& controller) override;

    // --- what the delegate owns (AppServices) ---
    std::shared_ptr<RemoteConnection> conn() override { return conn_; }
    /// The connection itself, for what only the application uses.
    const std::shared_ptr<VncConnection>& vncConnection() const { return conn_; }
    std::shared_ptr<SettingsManager> settings() override { return settings_; }
    std::shared_ptr<ui::UINavigationController> navigationController() override { return navigationController_; }
    bool showShadows() const override { return showShadows_; }
    std::shared_ptr<ui::UIWindow> window() const { return window_; }
    std::shared_ptr<ui::UIViewController> webController() override { return webController_; }
    std::shared_ptr<ui::UIViewController> keyboardController() const { return keyboardController_; }
    platform::Value lastConnection() const;
    void setLastConnection(const platform::Value& lastConnection) override;
    std::optional<platform::Date> suspendTime() const { return suspendTime_; }
    int networkDetectionCount() const { return networkDetectionCount_; }
    ui::UIBackgroundTaskIdentifier bgTask() const { return bgTask_; }
    bool disconnectedAlertShown() const { return disconnectedAlertShown_; }

    // --- restore, reconnect, background task (AppReconnect.cpp) ---------------------------------
    void doConnection();
    void raiseConnect(bool autoConnect) override;
    void raiseConnect() { raiseConnect(true); }
    void detectNetwork();
    void startBackgroundTask();
    void showReconnectAlert();
    void dismissReconnectAlert();
    void disconnect() override;
    /// The loss of a live connection: reported once, on the main thread.
    void connectionLost();
    void reconnect();
    void doReconnect();
    void handleConnectionSuccessNotification();
    void handleConnectionFailureNotification();
    void showDisconnectedAlert() override;

    // --- presenters, global macros, automatic pause, alerts (AppPresenters.cpp) --------------
    void raiseKeyboard(int type) override;
    void raiseKeyboardSingleEntry(int type, bool singleEntry) override;
    void raiseLogins() override;
    void raiseActions() override;
    /// The macro lists of the current profile, pushed (nothing without a current profile).
    void raiseActionsWithAnimation();
    void raiseWeb(const std::string& address) override;
    void raiseGesturePadMode(int mode) override;
    void raiseGesturePad() override;
    void raiseBoxee() override;
    void raiseGamePad(const std::optional<std::string>& file) override;
    void raiseGlobalMacros() override;
    void autoPause();
    void autoResume();
    void autoResumeWithDelay();
    void showAlertWithMessage(const std::string& title, const std::string& message) override;
    void upgradeAlert() override;
    /// "ConnectCompleted" and "ReconnectCompleted": the rating prompt.
    void handleConnectNotification();
    void alertViewDidDismissWithButtonIndex(ui::UIAlertView& alert, long index) override;
    void actionSheetClickedButtonAtIndex(ui::UIActionSheet& sheet, long index) override;
    void actionSheetDidDismissWithButtonIndex(ui::UIActionSheet& sheet, long index) override;

    // --- profile download and archive import (ProfileImport.cpp) -----------------------------
    bool downloadProfile(const std::string& url) override;
    void connectionDidReceiveResponse(platform::MyURLConnection& connection, const platform::URLResponse& response);
    void connectionDidReceiveData(platform::MyURLConnection& connection, const platform::Data& data);
    void connectionDidFinishLoading(platform::MyURLConnection& connection);
    void connectionDidFailWithError(platform::MyURLConnection& connection, const platform::Error& error);
    /// "ArchiveAdded": imports the archives in the drop folder (from any thread).
    void checkUploadedProfiles();
    /// The answer to "Replace Existing Profile?" for the archive asked about: replace the
    /// existing profile (true) or save under the free clash name (false); then the import
    /// goes on with the other archives.
    void extractUploadedProfiles(bool overwrite);

    // --- VncConnectionEnvironment ---
    void connectionLost(VncConnection& connection) override;
    void macAddressesReceived(const std::string& joined) override;
    std::shared_ptr<ConnectionRecords> connectionRecords() override;
    // --- VncConnectionSettings ---
    std::string currentProfile() const override;
    // --- SettingsEnvironment ---
    bool isMultitaskingSupported() const override;
    double imageScale() const override;
    void setIdleTimerDisabled(bool disabled) override;
    void setProximityMonitoringEnabled(bool enabled) override;
    void popToRootViewController() override;
    PadScreen padScreenOnNavigationStack() const override;
    void pushPadScreen(PadScreen pad, bool animated) override;
    std::shared_ptr<ui::UIImage> loadImage(const std::string& path, double scale) override;

    // --- alerts the tests look at ---
    std::shared_ptr<ui::UIAlertView> generalAlert() const { return generalAlert_; }
    std::shared_ptr<ui::UIAlertView> loadingAlert() const { return loadingAlert_; }
    std::shared_ptr<ui::UIAlertView> connectionAlert() const { return connectionAlert_; }
    std::shared_ptr<ui::UIAlertView> reconnectAlert() const { return reconnectAlert_; }
    std::shared_ptr<ui::UIAlertView> profileAlert() const { return profileAlert_; }
    std::shared_ptr<ui::UIAlertView> overwriteAlert() const { return overwriteAlert_; }
    std::shared_ptr<ui::UIAlertView> reviewAlert() const { return reviewAlert_; }
    std::shared_ptr<ui::UIActionSheet> actionSheet() const { return actionSheet_; }

    // --- where things are ---
    std::filesystem::path documents() const;
    std::filesystem::path uploadsFolder() const { return documents() / "Uploads"; }
    std::filesystem::path appsFolder() const { return documents() / "Apps"; }
    const std::filesystem::path& bundlePath() const { return options_.bundlePath; }
    /// The bundle's "CFBundleVersion" ("" without one).
    std::string bundleVersion() const;

private:
    // --- helpers shared by the parts ---
    std::shared_ptr<ui::UIViewController> visibleViewController() const;
    /// Whether `controller` is exactly of the screen class registered as `name`.
    bool isScreen(const std::shared_ptr<ui::UIViewController>& controller, const std::string& name) const;
    bool visibleIsConnectionScreen() const;
    /// Pushes onto the navigation controller of the visible screen.
    void pushScreen(const std::shared_ptr<ui::UIViewController>& controller);
    void presentModal(const std::shared_ptr<ui::UIViewController>& controller, bool animated);
    platform::ReachabilityStatus wifiStatus() const;
    platform::Value setting(const char* key) const;
    void setSetting(platform::Value value, const char* key);
    /// An alert with a large white spinner and no buttons.
    std::shared_ptr<ui::UIAlertView> spinnerAlert(const std::string& title);
    void dismissAlert(std::shared_ptr<ui::UIAlertView>& alert, long index, bool animated);
    void showKeyboard(int type, std::optional<bool> singleEntry);
    void showWeb(const std::string& address);
    /// The profile's trackpad.plist macro under `key`, with the "_mac" form first on a Mac.
    std::optional<std::string> profileMacro(const std::string& key) const;
    void observeReconnectResult();
    void stopObservingReconnectResult();
    void endBackgroundTask(ui::UIBackgroundTaskIdentifier task);
    /// A task for the main thread that runs only while the delegate lives.
    void onMain(std::function<void(ZorvoRemoteAppDelegate&)> task, bool wait = false);

    // --- import ---
    struct PendingQuestion {
        std::filesystem::path archive;
        std::string name;
        std::string freeName;
    };
    /// Imports the archives of the drop folder in order until one needs the question (or the
    /// disk fails); files that are no archives are named in an alert and removed.
    void importUploads();
    enum class ImportOutcome {
        Imported,
        /// Damaged or unsafe: reported, the archive deleted.
        Refused,
        /// A disk error: reported, the archive kept for the next import.
        Kept
    };
    /// Extracts one archive into a fresh folder and moves it into place; the old profile is
    /// replaced only once the new one is whole. Reports the outcome.
    ImportOutcome importArchive(const std::filesystem::path& archive, const std::string& name, bool replace);
    std::string freeClashName(const std::string& name) const;
    void askReplaceQuestion(PendingQuestion question);
    /// Stops a download whose body passes the size limit and says so.
    void abandonOversizedDownload(platform::MyURLConnection& connection);
    /// Forgets a finished, failed or abandoned download (the loading alert goes with the last
    /// one) and answers the HTTP status it had.
    int endDownload(platform::MyURLConnection& connection);

    class DownloadRelay;

    const Options options_;
    std::shared_ptr<ui::UIWindow> window_;
    std::shared_ptr<ui::UINavigationController> navigationController_;
    std::shared_ptr<ui::UIViewController> keyboardController_;
    std::shared_ptr<ui::UIViewController> webController_;
    std::shared_ptr<ui::UIAlertView> generalAlert_;
    /// An upgrade alert posted to the main thread and not yet shown (set from any thread).
    std::atomic<bool> upgradeAlertPending_{false};
    std::shared_ptr<ui::UIAlertView> loadingAlert_;
    std::shared_ptr<ui::UIAlertView> connectionAlert_;
    std::shared_ptr<ui::UIAlertView> reconnectAlert_;
    std::shared_ptr<ui::UIAlertView> profileAlert_;
    std::shared_ptr<ui::UIAlertView> overwriteAlert_;
    std::shared_ptr<ui::UIAlertView> reviewAlert_;
    std::shared_ptr<ui::UIActionSheet> actionSheet_;
    std::shared_ptr<SettingsManager> settings_;
    std::shared_ptr<VncConnection> conn_;
    bool showShadows_ = true;
    mutable std::mutex lastConnectionMutex_;
    platform::Value lastConnection_;  // guarded by lastConnectionMutex_
    std::optional<platform::Date> suspendTime_;
    bool usingCallEventHandler_ = false;
    bool disconnectedAlertShown_ = false;
    int networkDetectionCount_ = 0;
    std::vector<platform::Value> globalMacros_;
    ui::UIBackgroundTaskIdentifier bgTask_ = ui::kUIBackgroundTaskInvalid;
    /// Clock seconds (monotonic) when the background time runs out; read by the worker.
    std::atomic<double> backgroundDeadline_{0};
    std::vector<platform::NotificationCenter::ObserverId> reconnectObservers_;
    std::vector<platform::NotificationCenter::ObserverId> launchObservers_;
    std::shared_ptr<CloudSession> cloudSession_;
    mutable std::map<std::string, std::optional<std::type_index>> screenTypes_;

    // Downloads under way, with their HTTP status.
    struct Download {
        std::shared_ptr<platform::MyURLConnection> connection;
        int status = 0;
    };
    std::vector<Download> downloads_;
    std::optional<PendingQuestion> pendingQuestion_;
    /// The question was dismissed without an answer (the application went to the background):
    /// it is asked again on return.
    bool askAgainOnReturn_ = false;
    bool importing_ = false;
};

}  // namespace zr
