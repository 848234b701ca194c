// The application object, the device and the screen.
//
// UIApplication carries the app's delegate, its life-cycle state and the
// flags the screens set (idle timer, status bar, network activity, shake to
// edit). The life cycle is driven from outside (the simulator or a test)
// with the simulate... calls; each step calls the delegate first and then
// posts the matching notification on the default centre, as the platform
// does.
//
// Background tasks: while the app is in the foreground the time remaining is
// unlimited (backgroundTimeRemaining() == kBackgroundTimeUnlimited). On
// entering the background the app gets kBackgroundTimeLimit seconds of clock
// time; when they run out, the expiration handler of every task still open
// runs on the main run loop (in the order the tasks began) and the task is
// counted as expired. Returning to the foreground stops the countdown.
// Without multitasking no task can begin (kUIBackgroundTaskInvalid).
//
// UIDevice holds the model strings, the multitasking flag and the orientation;
// setOrientation is the simulated rotation: it posts
// UIDeviceOrientationDidChangeNotification and lets the key window's root
// view controller rotate. UIScreen holds the scale and bounds.
//
// All of this runs on the main thread. resetForTesting() puts every
// singleton back to its defaults.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Object.h"
#include "platform/Value.h"
#include "ui/Geometry.h"
#include "ui/Metrics.h"

namespace zr::ui {

class UIApplication;
class UIWindow;

inline constexpr const char* UIApplicationDidFinishLaunchingNotification =
    "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* UIApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* UIApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
inline constexpr const char* UIApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* UIDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

enum class UIApplicationState { Active = 0, Inactive, Background };

enum class UIStatusBarAnimation { None = 0, Fade, Slide };
enum class UIStatusBarStyle { Default = 0, BlackTranslucent, BlackOpaque };

using UIBackgroundTaskIdentifier = std::uint64_t;
inline constexpr UIBackgroundTaskIdentifier kUIBackgroundTaskInvalid = 0;

enum class UIDeviceOrientation {
    Unknown = 0,
    Portrait,
    PortraitUpsideDown,
    LandscapeLeft,
    LandscapeRight,
    FaceUp,
    FaceDown
};
// Interface orientations use the device's values (landscape sides swapped as
// on the platform: device landscape left = interface landscape right).
enum class UIInterfaceOrientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 4, LandscapeRight = 3 };
inline bool UIInterfaceOrientationIsLandscape(UIInterfaceOrientation o) {
    return o == UIInterfaceOrientation::LandscapeLeft || o == UIInterfaceOrientation::LandscapeRight;
}
inline bool UIInterfaceOrientationIsPortrait(UIInterfaceOrientation o) { return !UIInterfaceOrientationIsLandscape(o); }

enum class UIUserInterfaceIdiom { Phone = 0, Pad };

class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;
    virtual bool applicationDidFinishLaunchingWithOptions(UIApplication& app, const platform::Value& options) {
        (void)app, (void)options;
        return true;
    }
    virtual void applicationWillResignActive(UIApplication& app) { (void)app; }
    virtual void applicationDidEnterBackground(UIApplication& app) { (void)app; }
    virtual void applicationWillEnterForeground(UIApplication& app) { (void)app; }
    virtual void applicationDidBecomeActive(UIApplication& app) { (void)app; }
    virtual void applicationWillTerminate(UIApplication& app) { (void)app; }
    virtual void applicationDidReceiveMemoryWarning(UIApplication& app) { (void)app; }
    virtual bool applicationHandleOpenURL(UIApplication& app, const std::string& url) {
        (void)app, (void)url;
        return false;
    }
};

class UIApplication {
public:
    static constexpr double kBackgroundTimeLimit = 600;
    static constexpr double kBackgroundTimeUnlimited = std::numeric_limits<double>::max();
    static constexpr CGFloat kStatusBarHeight = metrics::kStatusBarHeight;

    virtual ~UIApplication() = default;
    UIApplication(const UIApplication&) = delete;
    UIApplication& operator=(const UIApplication&) = delete;

    /// The application object: the principal-class instance UIApplicationMain
    /// made, else a plain one. Any thread may ask for it (the telephony
    /// thread reaches the delegate through it).
    static UIApplication& sharedApplication();
    /// Makes `app` the shared application (UIApplicationMain does). Null
    /// returns to the plain one. The replaced object is kept alive, since
    /// callers may still hold a reference to it.
    static void setSharedApplication(std::shared_ptr<UIApplication> app);
    /// Back to the plain application object with every flag at its default
    /// (the device host too).
    static void resetForTesting();

    /// Holds the delegate strongly (delegate() stays a weak reference, as
    /// with setDelegate); UIApplicationMain uses it for the delegate it made.
    void setRetainedDelegate(std::shared_ptr<UIApplicationDelegate> d) {
        retainedDelegate_ = d;
        delegate_ = d;
    }
    /// The process arguments UIApplicationMain was given.
    const std::vector<std::string>& arguments() const { return arguments_; }
    void setArguments(std::vector<std::string> a) { arguments_ = std::move(a); }
    /// Whether will-terminate was sent.
    bool hasTerminated() const { return terminated_; }

    std::shared_ptr<UIApplicationDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIApplicationDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<UIWindow> keyWindow() const;

    // --- Life cycle (driven by the simulator or a test) ---
    UIApplicationState applicationState() const { return state_; }
    bool simulateLaunch(const platform::Value& options = {});
    void simulateEnterBackground();  // resign active, then enter background
    void simulateEnterForeground();  // enter foreground, then become active
    // The key window's screens keep their work (UIViewController::tellScreensOfQuit), then
    // the delegate's will-terminate and its notification.
    void simulateTerminate();
    // Posts the memory warning; every view controller sees it.
    void simulateMemoryWarning();

    // --- Background tasks ---
    UIBackgroundTaskIdentifier beginBackgroundTaskWithExpirationHandler(std::function<void()> handler);
    // Unknown or already ended identifiers are ignored.
    void endBackgroundTask(UIBackgroundTaskIdentifier task);
    double backgroundTimeRemaining() const;
    std::size_t openBackgroundTaskCount() const { return tasks_.size(); }
    // Tasks whose time ran out before they ended (identifiers, in order).
    const std::vector<UIBackgroundTaskIdentifier>& expiredBackgroundTasks() const { return expired_; }

    // --- Flags ---
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool d) { idleTimerDisabled_ = d; }
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool h) { setStatusBarHiddenWithAnimation(h, UIStatusBarAnimation::None); }
    void setStatusBarHiddenWithAnimation(bool hidden, UIStatusBarAnimation animation);
    UIStatusBarAnimation lastStatusBarAnimation() const { return statusBarAnimation_; }
    // Zero while hidden.
    CGRect statusBarFrame() const;
    UIStatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarStyle(UIStatusBarStyle s);
    bool isNetworkActivityIndicatorVisible() const { return networkActivity_; }
    void setNetworkActivityIndicatorVisible(bool v) { networkActivity_ = v; }
    bool applicationSupportsShakeToEdit() const { return shakeToEdit_; }
    void setApplicationSupportsShakeToEdit(bool s) { shakeToEdit_ = s; }

    // --- URLs ---
    // Asks the hook (set by a test), else the device host (DeviceHost.h:
    // the headless host opens nothing). Every request is recorded.
    bool openURL(const std::string& url);
    bool canOpenURL(const std::string& url) const;
    void setOpenURLHandler(std::function<bool(const std::string&)> handler) { openURLHandler_ = std::move(handler); }
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }
    // A URL handed to the app from outside: goes to the delegate.
    bool simulateHandleOpenURL(const std::string& url);

protected:
    UIApplication() = default;

private:
    void statusBarNeedsDisplay();
    void scheduleExpiration();
    void expireTasks();

    std::weak_ptr<UIApplicationDelegate> delegate_;
    std::shared_ptr<UIApplicationDelegate> retainedDelegate_;
    std::vector<std::string> arguments_;
    bool terminated_ = false;
    UIApplicationState state_ = UIApplicationState::Inactive;
    struct Task {
        UIBackgroundTaskIdentifier id;
        std::function<void()> handler;
    };
    std::vector<Task> tasks_;
    std::vector<UIBackgroundTaskIdentifier> expired_;
    UIBackgroundTaskIdentifier nextTask_ = 1;
    double backgroundDeadline_ = 0;  // clock seconds; meaningful in the background
    std::shared_ptr<int> expirationToken_ = std::make_shared<int>(0);
    bool idleTimerDisabled_ = false;
    bool statusBarHidden_ = false;
    UIStatusBarAnimation statusBarAnimation_ = UIStatusBarAnimation::None;
    UIStatusBarStyle statusBarStyle_ = UIStatusBarStyle::Default;
    bool networkActivity_ = false;
    bool shakeToEdit_ = true;
    std::function<bool(const std::string&)> openURLHandler_;
    std::vector<std::string> openedURLs_;
};

class UIDevice {
public:
    static UIDevice& currentDevice();

    // "iPhone", "iPad", "iPod touch".
    const std::string& model() const { return model_; }
    void setModel(std::string m) { model_ = std::move(m); }
    const std::string& localizedModel() const { return model_; }
    // The hardware model identifier, e.g. "iPhone3,1".
    const std::string& rawModel() const { return rawModel_; }
    void setRawModel(std::string m) { rawModel_ = std::move(m); }
    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }
    const std::string& systemName() const { return systemName_; }
    const std::string& systemVersion() const { return systemVersion_; }
    void setSystemVersion(std::string v) { systemVersion_ = std::move(v); }
    UIUserInterfaceIdiom userInterfaceIdiom() const {
        return model_.rfind("iPad", 0) == 0 ? UIUserInterfaceIdiom::Pad : UIUserInterfaceIdiom::Phone;
    }
    bool isMultitaskingSupported() const { return multitasking_; }
    void setMultitaskingSupported(bool m) { multitasking_ = m; }

    UIDeviceOrientation orientation() const { return orientation_; }
    // The simulated rotation (see the file comment).
    void setOrientation(UIDeviceOrientation o);
    bool isGeneratingDeviceOrientationNotifications() const { return generating_ > 0; }
    void beginGeneratingDeviceOrientationNotifications() { ++generating_; }
    void endGeneratingDeviceOrientationNotifications() { generating_ = generating_ > 0 ? generating_ - 1 : 0; }

    bool isProximityMonitoringEnabled() const { return proximity_; }
    void setProximityMonitoringEnabled(bool e) { proximity_ = e; }

private:
    friend class UIApplication;
    UIDevice() = default;
    std::string model_ = "iPhone";
    std::string rawModel_ = "iPhone3,1";
    std::string name_ = "iPhone";
    std::string systemName_ = "iPhone OS";
    std::string systemVersion_ = "6.1";
    bool multitasking_ = true;
    UIDeviceOrientation orientation_ = UIDeviceOrientation::Portrait;
    int generating_ = 0;
    bool proximity_ = false;
};

class UIScreen {
public:
    static UIScreen& mainScreen();

    double scale() const { return scale_; }
    void setScale(double s) { scale_ = s > 0 ? s : 1.0; }
    CGRect bounds() const { return bounds_; }
    void setBounds(CGRect b) { bounds_ = b; }
    // The bounds less the status bar when it shows.
    CGRect applicationFrame() const;

private:
    friend class UIApplication;
    UIScreen() = default;
    double scale_ = 1.0;
    CGRect bounds_ = CGRectMake(0, 0, 320, 480);
};

// --- background and foreground ---

/// Observes the application's did-enter-background and will-enter-foreground notifications on
/// the default centre for `target` with the two handlers, but only on a device that supports
/// multitasking: without it the application never goes to the background, it ends. Answers
/// whether it observes; the centre's `removeObserver(target)` ends it. Main thread only.
bool observeBackgroundAndForeground(const platform::Target& target, std::function<void()> background,
                                    std::function<void()> foreground);

/// The same with two operations of `object`, called only while it lives.
template <class T>
bool observeBackgroundAndForeground(const platform::Target& target, const std::weak_ptr<T>& object,
                                    void (T::*background)(), void (T::*foreground)()) {
    auto call = [object](void (T::*op)()) {
        return [object, op] {
            if (auto o = object.lock()) ((*o).*op)();
        };
    };
    return observeBackgroundAndForeground(target, call(background), call(foreground));
}

}  // namespace zr::ui
