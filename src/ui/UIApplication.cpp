#include "ui/UIApplication.h"

#include <algorithm>

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "ui/UIViewController.h"
#include "ui/UIWindow.h"

namespace zr::ui {
namespace {

double nowSeconds() {
    return platform::Clock::current().nowSeconds();
}

void post(const char* name) {
    platform::NotificationCenter::defaultCenter().postNotificationName(name, {});
}

}  // namespace

UIApplication& UIApplication::sharedApplication() {
    static UIApplication app;
    return app;
}

void UIApplication::resetForTesting() {
    UIApplication& app = sharedApplication();
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target(app.expirationToken_));
    app.delegate_.reset();
    app.state_ = UIApplicationState::Inactive;
    app.tasks_.clear();
    app.expired_.clear();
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
    UIDevice::currentDevice() = UIDevice();
    UIScreen::mainScreen() = UIScreen();
}

std::shared_ptr<UIWindow> UIApplication::keyWindow() const {
    return UIWindow::keyWindow();
}

bool UIApplication::simulateLaunch(const platform::Value& options) {
    bool ok = true;
    if (auto d = delegate()) ok = d->applicationDidFinishLaunchingWithOptions(*this, options);
    post(UIApplicationDidFinishLaunchingNotification);
    state_ = UIApplicationState::Active;
    if (auto d = delegate()) d->applicationDidBecomeActive(*this);
    post(UIApplicationDidBecomeActiveNotification);
    return ok;
}

void UIApplication::simulateEnterBackground() {
    if (state_ == UIApplicationState::Background) return;
    state_ = UIApplicationState::Inactive;
    if (auto d = delegate()) d->applicationWillResignActive(*this);
    post(UIApplicationWillResignActiveNotification);
    if (!UIDevice::currentDevice().isMultitaskingSupported()) {
        // Without multitasking leaving the app ends it.
        simulateTerminate();
        return;
    }
    state_ = UIApplicationState::Background;
    backgroundDeadline_ = nowSeconds() + kBackgroundTimeLimit;
    scheduleExpiration();
    if (auto d = delegate()) d->applicationDidEnterBackground(*this);
    post(UIApplicationDidEnterBackgroundNotification);
}

void UIApplication::simulateEnterForeground() {
    if (state_ != UIApplicationState::Background) return;
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target(expirationToken_));
    state_ = UIApplicationState::Inactive;
    if (auto d = delegate()) d->applicationWillEnterForeground(*this);
    post(UIApplicationWillEnterForegroundNotification);
    state_ = UIApplicationState::Active;
    if (auto d = delegate()) d->applicationDidBecomeActive(*this);
    post(UIApplicationDidBecomeActiveNotification);
}

void UIApplication::simulateTerminate() {
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target(expirationToken_));
    if (auto d = delegate()) d->applicationWillTerminate(*this);
    post(UIApplicationWillTerminateNotification);
    state_ = UIApplicationState::Inactive;
}

void UIApplication::simulateMemoryWarning() {
    if (auto d = delegate()) d->applicationDidReceiveMemoryWarning(*this);
    post(UIApplicationDidReceiveMemoryWarningNotification);
}

UIBackgroundTaskIdentifier UIApplication::beginBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
    if (!UIDevice::currentDevice().isMultitaskingSupported()) return kUIBackgroundTaskInvalid;
    // Time already run out in the background: no new task can start.
    if (state_ == UIApplicationState::Background && backgroundTimeRemaining() <= 0) return kUIBackgroundTaskInvalid;
    UIBackgroundTaskIdentifier id = nextTask_++;
    tasks_.push_back({id, std::move(handler)});
    return id;
}

void UIApplication::endBackgroundTask(UIBackgroundTaskIdentifier task) {
    std::erase_if(tasks_, [task](const Task& t) { return t.id == task; });
}

double UIApplication::backgroundTimeRemaining() const {
    if (state_ != UIApplicationState::Background) return kBackgroundTimeUnlimited;
    return std::max(0.0, backgroundDeadline_ - nowSeconds());
}

void UIApplication::scheduleExpiration() {
    auto& loop = platform::RunLoop::main();
    loop.cancelPreviousPerformRequestsWithTarget(platform::Target(expirationToken_));
    loop.performAfterDelay(platform::Target(expirationToken_), "expireBackgroundTasks", {}, kBackgroundTimeLimit,
                           [this] { expireTasks(); });
}

void UIApplication::expireTasks() {
    // Handlers may end their own task (or others); take the list first.
    std::vector<Task> due = tasks_;
    for (const Task& t : due) {
        bool stillOpen = std::any_of(tasks_.begin(), tasks_.end(), [&](const Task& o) { return o.id == t.id; });
        if (!stillOpen) continue;
        if (t.handler) t.handler();
        bool endedByHandler = std::none_of(tasks_.begin(), tasks_.end(), [&](const Task& o) { return o.id == t.id; });
        if (!endedByHandler) endBackgroundTask(t.id);
        expired_.push_back(t.id);
    }
}

void UIApplication::setStatusBarHiddenWithAnimation(bool hidden, UIStatusBarAnimation animation) {
    statusBarHidden_ = hidden;
    statusBarAnimation_ = animation;
}

CGRect UIApplication::statusBarFrame() const {
    if (statusBarHidden_) return CGRectZero;
    return CGRectMake(0, 0, UIScreen::mainScreen().bounds().size.width, kStatusBarHeight);
}

bool UIApplication::openURL(const std::string& url) {
    openedURLs_.push_back(url);
    return openURLHandler_ ? openURLHandler_(url) : false;
}

bool UIApplication::canOpenURL(const std::string& url) const {
    return openURLHandler_ && !url.empty();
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
    if (o == orientation_) return;
    orientation_ = o;
    if (generating_ > 0) post(UIDeviceOrientationDidChangeNotification);
    // Face up/down and unknown leave the interface where it is.
    if (o == UIDeviceOrientation::Portrait || o == UIDeviceOrientation::PortraitUpsideDown ||
        o == UIDeviceOrientation::LandscapeLeft || o == UIDeviceOrientation::LandscapeRight) {
        if (auto window = UIWindow::keyWindow()) {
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
    return CGRectMake(bounds_.origin.x, bounds_.origin.y + bar, bounds_.size.width, bounds_.size.height - bar);
}

}  // namespace zr::ui
