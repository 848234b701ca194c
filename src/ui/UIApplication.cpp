/*
 * Drives one simulated application through launch, background, foreground and termination, and
 * keeps the device, screen and status bar state that goes with it. The life-cycle calls move
 * state_ and tell the delegate, then the observers. Entering the background also sets a deadline
 * and queues one delayed request on the main run loop, which returning, terminating or resetting
 * cancels. Status bar changes flow on to the device host and the key window, and a device rotation
 * to that window's root view controller.
 */
#include "ui/UIApplication.h"

#include <algorithm>
#include <atomic>

#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "ui/DeviceHost.h"
#include "ui/UIViewController.h"
#include "ui/UIWindow.h"

namespace zr::ui {
namespace {

double nowSeconds() { return platform::Clock::current().nowSeconds(); }

void post(const char* name) { platform::NotificationCenter::defaultCenter().postNotificationName(name, {}); }

}  // namespace

namespace {

struct PlainApplication : UIApplication {};

// Atomic because threads other than the main one may ask for the application. The release store
// pairs with the acquire load, so a thread that sees the pointer also sees the finished object
// behind it.
std::atomic<UIApplication*>& principalApplication() {
    static std::atomic<UIApplication*> app{nullptr};
    return app;
}

// Every principal object ever installed: references handed out stay valid.
std::vector<std::shared_ptr<UIApplication>>& installedApplications() {
    static std::vector<std::shared_ptr<UIApplication>> apps;
    return apps;
}

UIApplication& plainApplication() {
    static PlainApplication app;
    return app;
}

}  // namespace

UIApplication& UIApplication::sharedApplication() {
    if (UIApplication* app = principalApplication().load(std::memory_order_acquire)) return *app;
    return plainApplication();
}

void UIApplication::setSharedApplication(std::shared_ptr<UIApplication> app) {
    ZR_DCHECK_MAIN_THREAD();
    // The object is listed before its pointer is published, so a caller never gets a pointer that
    // nothing owns. Null is not listed; it only clears the pointer, and sharedApplication() then
    // falls back to the plain object.
    if (app) installedApplications().push_back(app);
    principalApplication().store(app.get(), std::memory_order_release);
}

void UIApplication::resetForTesting() {
    // This comes first so that sharedApplication() below gives the plain object; the fields reset
    // here are that object's.
    setSharedApplication(nullptr);
    setDeviceHost(nullptr);
    UIApplication& app = sharedApplication();
    app.retainedDelegate_.reset();
    app.arguments_.clear();
    app.terminated_ = false;
    // A countdown still queued would otherwise fire later and expire tasks begun after the reset.
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target(app.expirationToken_));
    app.delegate_.reset();
    app.state_ = UIApplicationState::Inactive;
    app.tasks_.clear();
    app.expired_.clear();
    // Numbering starts at 1 because 0 is kUIBackgroundTaskInvalid.
    app.nextTask_ = 1;
    app.backgroundDeadline_ = 0;
    app.idleTimerDisabled_ = false;
    app.statusBarHidden_ = false;
    app.statusBarAnimation_ = UIStatusBarAnimation::None;
    app.statusBarStyle_ = UIStatusBarStyle::Default;
    app.networkActivity_ = false;
    app.shakeToEdit_ = true;
    app.openURLHandler_ = nullptr;
    app.openedURLs_.clear();
    // Assigning a fresh value resets the fields in place, so references to the device and the
    // screen stay valid.
    UIDevice::currentDevice() = UIDevice();
    UIScreen::mainScreen() = UIScreen();
}

std::shared_ptr<UIWindow> UIApplication::keyWindow() const { return UIWindow::keyWindow(); }

bool UIApplication::simulateLaunch(const platform::Value& options) {
    ZR_DCHECK_MAIN_THREAD();
    terminated_ = false;
    bool ok = true;
    // Without a delegate the launch counts as successful. The delegate's answer is only returned:
    // the application becomes active even when it is false.
    if (auto d = delegate()) ok = d->applicationDidFinishLaunchingWithOptions(*this, options);
    post(UIApplicationDidFinishLaunchingNotification);
    state_ = UIApplicationState::Active;
    if (auto d = delegate()) d->applicationDidBecomeActive(*this);
    post(UIApplicationDidBecomeActiveNotification);
    return ok;
}

void UIApplication::simulateEnterBackground() {
    ZR_DCHECK_MAIN_THREAD();
    if (state_ == UIApplicationState::Background) return;
    state_ = UIApplicationState::Inactive;
    if (auto d = delegate()) d->applicationWillResignActive(*this);
    post(UIApplicationWillResignActiveNotification);
    if (!UIDevice::currentDevice().isMultitaskingSupported()) {
        // Without multitasking leaving the app ends it.
        simulateTerminate();
        return;
    }
    // State and deadline are set before the delegate is told, because it may begin a task from
    // that very call. With an old deadline, beginBackgroundTaskWithExpirationHandler would find no
    // time left and refuse. Entering at clock second 1000 gives a deadline of 1600, so at 1250
    // there are 350 seconds left.
    state_ = UIApplicationState::Background;
    backgroundDeadline_ = nowSeconds() + kBackgroundTimeLimit;
    scheduleExpiration();
    if (auto d = delegate()) d->applicationDidEnterBackground(*this);
    post(UIApplicationDidEnterBackgroundNotification);
}

void UIApplication::simulateEnterForeground() {
    ZR_DCHECK_MAIN_THREAD();
    if (state_ != UIApplicationState::Background) return;
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target(expirationToken_));
    // Inactive is the step between: the delegate and the observers of will-enter-foreground
    // already see unlimited background time, but not yet an active application.
    state_ = UIApplicationState::Inactive;
    if (auto d = delegate()) d->applicationWillEnterForeground(*this);
    post(UIApplicationWillEnterForegroundNotification);
    state_ = UIApplicationState::Active;
    if (auto d = delegate()) d->applicationDidBecomeActive(*this);
    post(UIApplicationDidBecomeActiveNotification);
}

void UIApplication::simulateTerminate() {
    ZR_DCHECK_MAIN_THREAD();
    terminated_ = true;
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target(expirationToken_));
    // The screens keep their work before the delegate saves the application's.
    if (auto window = UIWindow::keyWindow()) UIViewController::tellScreensOfQuit(*window);
    if (auto d = delegate()) d->applicationWillTerminate(*this);
    post(UIApplicationWillTerminateNotification);
    state_ = UIApplicationState::Inactive;
}

void UIApplication::simulateMemoryWarning() {
    ZR_DCHECK_MAIN_THREAD();
    if (auto d = delegate()) d->applicationDidReceiveMemoryWarning(*this);
    post(UIApplicationDidReceiveMemoryWarningNotification);
}

UIBackgroundTaskIdentifier UIApplication::beginBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
    if (!UIDevice::currentDevice().isMultitaskingSupported()) return kUIBackgroundTaskInvalid;
    // Time already run out in the background: no new task can start.
    if (state_ == UIApplicationState::Background && backgroundTimeRemaining() <= 0) return kUIBackgroundTaskInvalid;
    // Identifiers only count up, so a late end call for a finished task can't hit a newer one.
    UIBackgroundTaskIdentifier id = nextTask_++;
    tasks_.push_back({id, std::move(handler)});
    return id;
}

void UIApplication::endBackgroundTask(UIBackgroundTaskIdentifier task) {
    std::erase_if(tasks_, [task](const Task& t) { return t.id == task; });
}

double UIApplication::backgroundTimeRemaining() const {
    if (state_ != UIApplicationState::Background) return kBackgroundTimeUnlimited;
    // Clamped at 0, so a passed deadline never reads as negative time.
    return std::max(0.0, backgroundDeadline_ - nowSeconds());
}

void UIApplication::scheduleExpiration() {
    auto& loop = platform::RunLoop::main();
    // Keeps at most one expiry pending. The token is this object's own target, so cancelling by it
    // leaves requests made for other targets alone.
    loop.cancelPreviousPerformRequestsWithTarget(platform::Target(expirationToken_));
    loop.performAfterDelay(platform::Target(expirationToken_), "expireBackgroundTasks", {}, kBackgroundTimeLimit,
                           [this] { expireTasks(); });
}

void UIApplication::expireTasks() {
    // Handlers may end their own task (or others); take the list first.
    std::vector<Task> due = tasks_;
    for (const Task& t : due) {
        // Looks in the live list, since an earlier handler may have ended this task. With tasks 1,
        // 2 and 3 open and the handler of 1 ending 1 and 2, task 2 is skipped and expired_ gets 1
        // and 3.
        bool stillOpen = std::any_of(tasks_.begin(), tasks_.end(), [&](const Task& o) { return o.id == t.id; });
        if (!stillOpen) continue;
        if (t.handler) t.handler();
        bool endedByHandler = std::none_of(tasks_.begin(), tasks_.end(), [&](const Task& o) { return o.id == t.id; });
        if (!endedByHandler) endBackgroundTask(t.id);
        // Recorded even when the handler ended the task itself, because its time had run out by
        // then.
        expired_.push_back(t.id);
    }
}

void UIApplication::setStatusBarHiddenWithAnimation(bool hidden, UIStatusBarAnimation animation) {
    ZR_DCHECK_MAIN_THREAD();
    statusBarHidden_ = hidden;
    statusBarAnimation_ = animation;
    deviceHost()->statusBarDidChange(statusBarHidden_, statusBarStyle_);
    statusBarNeedsDisplay();
}

void UIApplication::setStatusBarStyle(UIStatusBarStyle s) {
    statusBarStyle_ = s;
    deviceHost()->statusBarDidChange(statusBarHidden_, statusBarStyle_);
    statusBarNeedsDisplay();
}

void UIApplication::statusBarNeedsDisplay() {
    // The key window draws the bar (UIWindow::drawRect).
    if (auto window = UIWindow::keyWindow()) {
        // Uses the full bar height rather than statusBarFrame(), which is empty once the bar is
        // hidden; the strip it leaves must be redrawn too.
        window->setNeedsDisplayInWindowRect(CGRectMake(0, 0, window->bounds().size.width, kStatusBarHeight));
    }
}

CGRect UIApplication::statusBarFrame() const {
    if (statusBarHidden_) return CGRectZero;
    return CGRectMake(0, 0, UIScreen::mainScreen().bounds().size.width, kStatusBarHeight);
}

bool UIApplication::openURL(const std::string& url) {
    ZR_DCHECK_MAIN_THREAD();
    // Recorded before anyone is asked, so refused URLs are listed as well.
    openedURLs_.push_back(url);
    if (openURLHandler_) return openURLHandler_(url);
    return deviceHost()->openURL(url);
}

bool UIApplication::canOpenURL(const std::string& url) const {
    if (url.empty()) return false;
    // With a handler set, any non-empty URL counts as openable without calling it; openURL may
    // still answer false.
    return openURLHandler_ ? true : deviceHost()->canOpenURL(url);
}

bool UIApplication::simulateHandleOpenURL(const std::string& url) {
    auto d = delegate();
    return d && d->applicationHandleOpenURL(*this, url);
}

UIDevice& UIDevice::currentDevice() {
    static UIDevice device;
    return device;
}

void UIDevice::setOrientation(UIDeviceOrientation o) {
    // Setting the current orientation again neither posts nor rotates.
    if (o == orientation_) return;
    orientation_ = o;
    // Only the notification depends on the begin/end count; the interface below rotates either
    // way. The new value is stored first, so observers read it.
    if (generating_ > 0) post(UIDeviceOrientationDidChangeNotification);
    // Face up/down and unknown leave the interface where it is.
    if (o == UIDeviceOrientation::Portrait || o == UIDeviceOrientation::PortraitUpsideDown ||
        o == UIDeviceOrientation::LandscapeLeft || o == UIDeviceOrientation::LandscapeRight) {
        if (auto window = UIWindow::keyWindow()) {
            // The cast works because the two enums share the values 1 to 4: device LandscapeLeft
            // is 3, which is interface LandscapeRight. FaceUp and FaceDown (5 and 6) have no
            // interface value, hence the test above.
            if (auto root = window->rootViewController())
                root->autorotateToInterfaceOrientation(static_cast<UIInterfaceOrientation>(static_cast<int>(o)));
        }
    }
}

UIScreen& UIScreen::mainScreen() {
    static UIScreen screen;
    return screen;
}

CGRect UIScreen::applicationFrame() const {
    CGFloat bar = UIApplication::sharedApplication().statusBarFrame().size.height;
    // The top moves down by the bar's height and the height shrinks by as much, so the bottom edge
    // stays put. A hidden bar has height 0 and leaves the full bounds.
    return CGRectMake(bounds_.origin.x, bounds_.origin.y + bar, bounds_.size.width, bounds_.size.height - bar);
}

// --- background and foreground ---

bool observeBackgroundAndForeground(const platform::Target& target, std::function<void()> background,
                                    std::function<void()> foreground) {
    ZR_DCHECK_MAIN_THREAD();
    // Returns before registering anything, so after false there is no observer to remove.
    if (!UIDevice::currentDevice().isMultitaskingSupported()) return false;
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(target, UIApplicationDidEnterBackgroundNotification, {},
                       [background = std::move(background)](const platform::Notification&) { background(); });
    center.addObserver(target, UIApplicationWillEnterForegroundNotification, {},
                       [foreground = std::move(foreground)](const platform::Notification&) { foreground(); });
    return true;
}

}  // namespace zr::ui
