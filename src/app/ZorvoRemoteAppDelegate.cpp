// Launch, life cycle, URL entry points and the hooks the lower libraries call on the
// application.
#include "app/ZorvoRemoteAppDelegate.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "cloud/SkyfoldManager.h"
#include "core/SecureConnectionRecords.h"
#include "core/SecureDataManager.h"
#include "core/SettingsManager.h"
#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/MainThreadPost.h"
#include "platform/NotificationNames.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "profiles/ControlPadViewHooks.h"
#include "screens/ScreenPresentation.h"
#include "ui/CGContext.h"
#include "ui/CTCallCenter.h"
#include "ui/UIImage.h"
#include "ui/UINavigationBar.h"
#include "ui/UIViewController.h"
#include "ui/UIWindow.h"
#include "ui/ViewFinder.h"

namespace zr {

namespace {

// The application's own credentials with the cloud file service.
constexpr const char* kCloudConsumerKey = "k4vrx7wqpm2tdz9";
constexpr const char* kCloudConsumerSecret = "h8cjy3nfb6lsq0e";

// Device models too slow for drop shadows.
bool slowModel(const std::string& model) { return model == "iPod2,1" || model == "iPhone1,2"; }

// "3.2.9" -> {3, 2}; missing or non-numeric parts count as 0.
std::pair<long, long> majorMinor(const std::string& version) {
    const auto dot = version.find('.');
    const long major = std::strtol(version.substr(0, dot).c_str(), nullptr, 10);
    long minor = 0;
    if (dot != std::string::npos) minor = std::strtol(version.substr(dot + 1).c_str(), nullptr, 10);
    return {major, minor};
}

// Copies a bundle resource into Documents when Documents has none of that name; errors are
// ignored (the application runs without the default).
bool seed(const std::filesystem::path& bundle, const std::filesystem::path& documents, const char* name) {
    if (bundle.empty() || platform::fileExists(documents / name)) return false;
    // What the bundle's entry names, never a link to it: the home's profiles are written, the
    // bundle never is.
    std::error_code ec;
    const auto source = std::filesystem::canonical(bundle / name, ec);
    return !ec && platform::copyItem(source, documents / name).ok();
}

// The application's navigation bars: a bar tagged -1 is a dark half-transparent strip (two
// halves, the lower one darker); every other bar shows the header picture stretched over it.
void drawNavigationBar(ui::UINavigationBar& bar, ui::CGContext& context, ui::CGRect rect) {
    if (bar.tag() == -1) {
        const ui::CGFloat half = rect.size.height / 2;
        context.setRGBFillColor(0, 0, 0, 0.5);
        context.fillRect(ui::CGRectMake(rect.origin.x, rect.origin.y, rect.size.width, half));
        context.setRGBFillColor(0, 0, 0, 0.6);
        context.fillRect(ui::CGRectMake(rect.origin.x, rect.origin.y + half, rect.size.width, half));
        return;
    }
    const ui::CGRect bounds = bar.bounds();
    if (auto image = ui::UIImage::imageNamed("bg-headerbar.png"))
        image->drawInRect(context, ui::CGRectMake(0, 0, bounds.size.width, bounds.size.height));
}

}  // namespace

ZorvoRemoteAppDelegate::ZorvoRemoteAppDelegate(Options options) : options_(std::move(options)) {}

ZorvoRemoteAppDelegate::~ZorvoRemoteAppDelegate() {
    if (usingCallEventHandler_) ui::CTCallCenter::shared().setCallEventHandler({});
    auto& center = platform::NotificationCenter::defaultCenter();
    for (auto id : launchObservers_) center.removeObserverId(id);
    for (auto id : reconnectObservers_) center.removeObserverId(id);
    // The screens go first, while this delegate is whole: one that saves as it goes reports to
    // the sync engine, whose queue is then kept as at the quit.
    window_.reset();
    navigationController_.reset();
    keyboardController_.reset();
    webController_.reset();
    SkyfoldManager::saveShared();
}

std::filesystem::path ZorvoRemoteAppDelegate::documents() const { return platform::AppHome::current().documents(); }

std::string ZorvoRemoteAppDelegate::bundleVersion() const {
    if (options_.bundlePath.empty()) return {};
    auto info = platform::readPropertyListFile(options_.bundlePath / "Info.plist");
    return info.ok() ? (*info)["CFBundleVersion"].stringValue() : std::string();
}

platform::Value ZorvoRemoteAppDelegate::setting(const char* key) const {
    return settings_ ? settings_->getValueForSetting(key) : platform::Value();
}

void ZorvoRemoteAppDelegate::setSetting(platform::Value value, const char* key) {
    if (settings_) settings_->setValueForSetting(std::move(value), key);
}

void ZorvoRemoteAppDelegate::onMain(std::function<void(ZorvoRemoteAppDelegate&)> task, bool wait) {
    if (!wait) {
        platform::postToMainIfAlive(weak_from_this(), std::move(task));
        return;
    }
    // Waiting runs the task inline on the main thread, and blocks any other thread until it ran.
    platform::RunLoop::performOnMainThread(
        [weak = weak_from_this(), task = std::move(task)] {
            if (auto self = weak.lock()) task(*self);
        },
        true);
}

// --- launch ------------------------------------------------------------------------------

bool ZorvoRemoteAppDelegate::applicationDidFinishLaunchingWithOptions(ui::UIApplication& /*app*/,
                                                                      const platform::Value& /*options*/) {
    ZR_DCHECK_MAIN_THREAD();
    showShadows_ = !slowModel(ui::UIDevice::currentDevice().rawModel());
    // The trackpad screen asks the pad views for its control pads from its first load on.
    ControlPadHooks::install(std::make_shared<ControlPadViewHooks>());

    // The window, its navigation controller and the first screen (the trackpad screen when
    // it is built in, else a plain screen in its place).
    window_ = std::make_shared<ui::UIWindow>(ui::UIScreen::mainScreen().bounds());
    auto first = ui::UIViewController::controllerNamed("TrackpadViewController");
    if (!first) first = ui::UIViewController::create();
    navigationController_ = ui::UINavigationController::initWithRootViewController(first);
    window_->setRootViewController(navigationController_);
    window_->makeKeyAndVisible();

    // Every navigation bar, this one and those of the screens presented later, draws the
    // header picture (the appearance default for bars that are asked for their picture).
    ui::UINavigationBar::setDefaultBackgroundImage(ui::UIImage::imageNamed("bg-headerbar.png"));
    ui::UINavigationBar::setCustomDrawing(drawNavigationBar);
    navigationController_->navigationBar()->setNeedsDisplay();

    // The connection first: the settings store applies settings to it as it loads.
    auto self = shared_from_this();
    conn_ = VncConnection::create(std::weak_ptr<VncConnectionEnvironment>(self),
                                  std::weak_ptr<VncConnectionSettings>(self));
    conn_->setMacroPresenter(std::weak_ptr<MacroPresenter>(self));
    settings_ = SettingsManager::create(documents().string(), conn_, std::weak_ptr<SettingsEnvironment>(self));

    keyboardController_.reset();
    webController_.reset();
    connectionAlert_.reset();
    generalAlert_.reset();
    loadingAlert_.reset();
    profileAlert_.reset();
    overwriteAlert_.reset();
    reviewAlert_.reset();
    networkDetectionCount_ = 0;
    disconnectedAlertShown_ = false;

    const auto docs = documents();
    (void)platform::createDirectory(docs);
    seed(options_.bundlePath, docs, "global.plist");
    seed(options_.bundlePath, docs, "bookmarks.plist");
    if (!platform::fileExists(docs / "Apps")) {
        seed(options_.bundlePath, docs, "Apps");
        // The rendered-button pictures belong to the profiles they were drawn from.
        if (platform::fileExists(docs / "Cache")) (void)platform::removeItem(docs / "Cache");
    }

    doFirstRun();

    usingCallEventHandler_ = std::strtod(ui::UIDevice::currentDevice().systemVersion().c_str(), nullptr) >= 4.0;
    if (usingCallEventHandler_) {
        ui::CTCallCenter::shared().setCallEventHandler([weak = weak_from_this()](const ui::CTCall& call) {
            if (auto s = weak.lock()) s->callEventReceived(call.callState);
        });
    }

    detectNetwork();
    platform::RunLoop::main().performAfterDelay(platform::Target(self), "doConnection", {}, 0,
                                                [weak = weak_from_this()] {
                                                    if (auto s = weak.lock()) s->doConnection();
                                                });

    cloudSession_ = CloudSession::initWithConsumerKeyConsumerSecret(kCloudConsumerKey, kCloudConsumerSecret);
    if (cloudSession_) {
        cloudSession_->setDelegate(std::weak_ptr<CloudSessionDelegate>(self));
        CloudSession::setSharedSession(cloudSession_);
    }
    // The sync engine: its alerts are ours; it hears every local profile change from now on
    // and pushes what was queued before the last exit.
    SkyfoldManager::setAlertHandler([weak = weak_from_this()](const std::string& title, const std::string& message) {
        if (auto s = weak.lock()) s->showAlertWithMessage(title, message);
    });
    SkyfoldManager::installAtLaunch();

    auto& center = platform::NotificationCenter::defaultCenter();
    for (auto id : launchObservers_) center.removeObserverId(id);
    launchObservers_.clear();
    const platform::Target target(self);
    // The upload server posts from its own queue; the import hops to the main thread.
    launchObservers_.push_back(
        center.addObserver(target, kArchiveAddedNotification, {}, [weak = weak_from_this()](const auto&) {
            if (auto s = weak.lock()) s->checkUploadedProfiles();
        }));
    for (const char* name : {kConnectCompletedNotification, kReconnectCompletedNotification}) {
        launchObservers_.push_back(center.addObserver(target, name, {}, [weak = weak_from_this()](const auto&) {
            if (auto s = weak.lock()) s->handleConnectNotification();
        }));
    }
    return true;
}

void ZorvoRemoteAppDelegate::doFirstRun() {
    const std::string stored = setting("AppVersion").stringValue();
    const std::string current = bundleVersion();
    if (stored == current && setting("AppVersion").isString()) return;
    const auto [major, minor] = majorMinor(stored);
    if (major < 3 || (major == 3 && minor <= 2)) {
        // Saved computers of versions before 3.3 are not understood any more.
        SecureDataManager store(documents().string(), kConnectionsStore);
        for (const auto& id : store.sortedEntries()) (void)store.removeEntryWithId(id);
        (void)store.save();
    }
    setSetting(current, "AppVersion");
}

void ZorvoRemoteAppDelegate::callEventReceived(const std::string& callState) {
    // The telephony thread: the pause and the resume run on the main thread, where the
    // settings, the profile file and the connection's state are read.
    if (callState == "CTCallStateIncoming") {
        onMain([](ZorvoRemoteAppDelegate& s) { s.autoPause(); });
    } else if (callState == "CTCallStateDisconnected") {
        onMain([](ZorvoRemoteAppDelegate& s) { s.autoResumeWithDelay(); });
    }
}

// --- life cycle ----------------------------------------------------------------------------

void ZorvoRemoteAppDelegate::applicationDidReceiveMemoryWarning(ui::UIApplication& /*app*/) {
    ZR_DCHECK_MAIN_THREAD();
    const auto visible = visibleViewController();
    if (keyboardController_ && visible != keyboardController_) keyboardController_.reset();
    if (webController_ && visible != webController_) webController_.reset();
    SkyfoldManager::saveShared();
}

void ZorvoRemoteAppDelegate::applicationWillTerminate(ui::UIApplication& /*app*/) {
    ZR_DCHECK_MAIN_THREAD();
    if (!isMultitaskingSupported() && settings_) {
        setSetting(settings_->getValueForSetting("Profile"), "lastProfile");
        setSetting(settings_->getValueForSetting("overlayIndex"), "lastOverlay");
    }
    setSetting(platform::Clock::current().wallNow(), "TerminateTime");
    setSetting(lastConnection(), "LastConnection");
    if (conn_) conn_->disconnect();
    if (settings_) (void)settings_->saveSettings();
    if (auto keyboard = std::dynamic_pointer_cast<KeyboardPresentation>(keyboardController_)) keyboard->saveHistory();
    SkyfoldManager::saveShared();
}

void ZorvoRemoteAppDelegate::applicationDidEnterBackground(ui::UIApplication& /*app*/) {
    ZR_DCHECK_MAIN_THREAD();
    if (conn_ && conn_->isConnected()) {
        if (setting("StayConnected").boolValue()) {
            conn_->setInBackground(true);
            startBackgroundTask();
        } else {
            // The last connection stays known, so the return can reconnect.
            conn_->disconnect();
        }
    } else {
        setLastConnection({});
    }
    if (settings_) (void)settings_->saveSettings();
    SkyfoldManager::saveShared();
    if (webController_ && visibleViewController() != webController_) webController_.reset();

    if (actionSheet_) actionSheet_->dismissWithClickedButtonIndexAnimated(actionSheet_->cancelButtonIndex(), false);
    dismissAlert(generalAlert_, -1, false);
    dismissAlert(connectionAlert_, -1, false);
    dismissAlert(loadingAlert_, -1, false);
    dismissAlert(profileAlert_, -1, false);
    dismissAlert(overwriteAlert_, -1, false);
    dismissAlert(reviewAlert_, -1, false);
    suspendTime_ = platform::Clock::current().wallNow();
}

void ZorvoRemoteAppDelegate::applicationWillEnterForeground(ui::UIApplication& /*app*/) {
    ZR_DCHECK_MAIN_THREAD();
    networkDetectionCount_ = 0;
    doReconnect();
    if (askAgainOnReturn_) {
        askAgainOnReturn_ = false;
        importUploads();
    }
}

bool ZorvoRemoteAppDelegate::applicationHandleOpenURL(ui::UIApplication& /*app*/, const std::string& url) {
    return downloadProfile(url);
}

bool ZorvoRemoteAppDelegate::applicationOpenURLSourceApplicationAnnotation(ui::UIApplication& app,
                                                                           const std::string& url) {
    return applicationHandleOpenURL(app, url);
}

void ZorvoRemoteAppDelegate::sessionDidReceiveAuthorizationFailure(CloudSession& /*session*/) {
    onMain([](ZorvoRemoteAppDelegate& s) {
        if (!s.navigationController_) return;
        // One sign-in for a burst of refused requests, and none while one shows, also with the
        // account creation pushed over it.
        for (auto shown = s.navigationController_->modalViewController(); shown; shown = shown->modalViewController()) {
            if (s.isScreen(shown, "CloudLoginController")) return;
            if (auto nav = std::dynamic_pointer_cast<ui::UINavigationController>(shown)) {
                for (const auto& screen : nav->viewControllers())
                    if (s.isScreen(screen, "CloudLoginController")) return;
            }
        }
        // From the screen the user sees: the root navigation controller refuses a second
        // modal while the connection list (or any other) is up, and the sign-in would be lost.
        auto from = s.visibleViewController();
        if (!from) from = s.navigationController_;
        if (auto login = presentationOf<CloudLoginPresentation>(screenNamed("CloudLoginController"))) {
            login->setDelegate(std::weak_ptr<CloudLoginControllerDelegate>(s.shared_from_this()));
            login->presentFromController(from);
        }
    });
}

void ZorvoRemoteAppDelegate::loginControllerDidLogin(CloudLoginController& /*controller*/) {
    ZR_DCHECK_MAIN_THREAD();
    // The refused request stopped the engine with its work queued; the new token lets it go on.
    SkyfoldManager::defaultManager()->resume();
}

void ZorvoRemoteAppDelegate::loginControllerDidCancel(CloudLoginController& /*controller*/) {}

// --- accessors -----------------------------------------------------------------------------

platform::Value ZorvoRemoteAppDelegate::lastConnection() const {
    std::lock_guard lock(lastConnectionMutex_);
    return lastConnection_;
}

void ZorvoRemoteAppDelegate::setLastConnection(const platform::Value& lastConnection) {
    std::lock_guard lock(lastConnectionMutex_);
    lastConnection_ = lastConnection;
}

// --- the connection's hooks -------------------------------------------------------------------

void ZorvoRemoteAppDelegate::connectionLost(VncConnection& /*connection*/) {
    // A failed send reports on the sender's thread; the alert and the state are the main
    // thread's. connectionLost() itself acts only while still connected, so a second report
    // of the same loss finds the connection closed and does nothing.
    onMain([](ZorvoRemoteAppDelegate& s) { s.connectionLost(); });
}

void ZorvoRemoteAppDelegate::macAddressesReceived(const std::string& joined) {
    const std::string host = conn_ ? conn_->hostName() : std::string();
    if (host.empty() || joined.empty()) return;
    const auto records = connectionRecords();
    (void)records->rewriteEntryWithId(host, {"hostname", "port", "username", "password", "domain", "service", "mac"},
                                      [&](const ConnectionRecords::Record& current) {
                                          auto record = current;
                                          record["hostname"] = host;
                                          record["mac"] = joined;
                                          return record;
                                      });
}

std::shared_ptr<ConnectionRecords> ZorvoRemoteAppDelegate::connectionRecords() {
    return std::make_shared<SecureConnectionRecords>(documents().string());
}

std::string ZorvoRemoteAppDelegate::currentProfile() const {
    return settings_ ? settings_->currentProfile().value_or(std::string()) : std::string();
}

// --- the settings store's hooks -------------------------------------------------------------

bool ZorvoRemoteAppDelegate::isMultitaskingSupported() const {
    return ui::UIDevice::currentDevice().isMultitaskingSupported();
}

double ZorvoRemoteAppDelegate::imageScale() const {
    if (ui::UIDevice::currentDevice().userInterfaceIdiom() == ui::UIUserInterfaceIdiom::Pad) return 1.0;
    return ui::UIScreen::mainScreen().scale();
}

void ZorvoRemoteAppDelegate::setIdleTimerDisabled(bool disabled) {
    ui::UIApplication::sharedApplication().setIdleTimerDisabled(disabled);
}

void ZorvoRemoteAppDelegate::setProximityMonitoringEnabled(bool enabled) {
    ui::UIDevice::currentDevice().setProximityMonitoringEnabled(enabled);
}

void ZorvoRemoteAppDelegate::popToRootViewController() {
    if (navigationController_) navigationController_->popToRootViewControllerAnimated(false);
}

PadScreen ZorvoRemoteAppDelegate::padScreenOnNavigationStack() const {
    if (!navigationController_) return PadScreen::None;
    for (const auto& vc : navigationController_->viewControllers()) {
        if (isScreen(vc, "GestureViewController")) return PadScreen::Gesture;
        if (isScreen(vc, "BoxeeViewController")) return PadScreen::Boxee;
    }
    return PadScreen::None;
}

void ZorvoRemoteAppDelegate::pushPadScreen(PadScreen pad, bool animated) {
    if (pad == PadScreen::None || !navigationController_) return;
    auto screen = screenNamed(pad == PadScreen::Gesture ? "GestureViewController" : "BoxeeViewController");
    if (screen) navigationController_->pushViewControllerAnimated(screen, animated);
}

std::shared_ptr<ui::UIImage> ZorvoRemoteAppDelegate::loadImage(const std::string& path, double scale) {
    return ui::UIImage::imageWithContentsOfFile(path, scale);
}

// --- screens ---------------------------------------------------------------------------------

std::shared_ptr<ui::UIViewController> ZorvoRemoteAppDelegate::visibleViewController() const {
    return navigationController_ ? ui::visibleViewController(navigationController_) : nullptr;
}

bool ZorvoRemoteAppDelegate::isScreen(const std::shared_ptr<ui::UIViewController>& controller,
                                      const std::string& name) const {
    if (!controller) return false;
    // A screen class is known by the controller its registered name makes; one probe each.
    auto it = screenTypes_.find(name);
    if (it == screenTypes_.end()) {
        std::optional<std::type_index> type;
        if (auto probe = ui::UIViewController::controllerNamed(name)) {
            const ui::UIViewController& made = *probe;
            type = std::type_index(typeid(made));
        }
        it = screenTypes_.emplace(name, type).first;
    }
    const ui::UIViewController& shown = *controller;
    return it->second && std::type_index(typeid(shown)) == *it->second;
}

bool ZorvoRemoteAppDelegate::visibleIsConnectionScreen() const {
    const auto visible = visibleViewController();
    return isScreen(visible, "ConnectionListViewController") || isScreen(visible, "ConnectionDetailViewController");
}

void ZorvoRemoteAppDelegate::pushScreen(const std::shared_ptr<ui::UIViewController>& controller) {
    auto visible = visibleViewController();
    auto nav = visible ? visible->navigationController() : nullptr;
    if (!nav) nav = navigationController_;
    if (nav) nav->pushViewControllerAnimated(controller, true);
}

void ZorvoRemoteAppDelegate::presentModal(const std::shared_ptr<ui::UIViewController>& controller, bool animated) {
    auto visible = visibleViewController();
    if (!visible) visible = navigationController_;
    if (visible) visible->presentModalViewControllerAnimated(controller, animated);
}

platform::ReachabilityStatus ZorvoRemoteAppDelegate::wifiStatus() const {
    if (options_.wifiStatus) return options_.wifiStatus();
    return platform::Reachability::sharedReachability().localWiFiConnectionStatus();
}

}  // namespace zr
