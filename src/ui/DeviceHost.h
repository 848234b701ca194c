// The host a program runs in: what stands in for the handset around the
// application (its screen, idiom and orientation, the status bar and the
// on-screen keyboard, the system that opens outside URLs) and the owner of
// the main loop. The device simulator implements it; without one, a headless
// default serves tests and scenario runs.
//
// How the pieces meet:
//  - setDeviceHost installs a host and applies its device to the UI layer:
//    UIScreen (bounds, scale), UIDevice (model by idiom, orientation) and the
//    window's keyboard settings (height for idiom and orientation). A host
//    that changes later (a rotation) drives the ordinary entry points itself
//    (UIDevice::setOrientation), as a phone's system would.
//  - The UI layer tells the host what it must show: status bar changes,
//    keyboard show/hide (in screen coordinates), and outside URLs to open
//    (UIApplication::openURL asks the host when no test hook is set).
//  - UIApplicationMain launches the application and then calls
//    runMainLoop, which returns the program's exit code when the host ends
//    the program (a closed window, the end of a scenario, endMainLoop).
//
// Main thread only, except endMainLoop (any thread).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "ui/Geometry.h"
#include "ui/UIApplication.h"

namespace zr::ui {

class DeviceHost {
public:
    virtual ~DeviceHost() = default;

    // --- The device (read when the host is installed) ---
    /// Screen size in points, portrait.
    virtual CGSize screenSize() const;
    /// 1, or 2 for a high-resolution screen.
    virtual double screenScale() const { return 1.0; }
    virtual UIUserInterfaceIdiom idiom() const { return UIUserInterfaceIdiom::Phone; }
    /// "iPhone", "iPad", "iPod touch"; by default from the idiom.
    virtual std::string model() const;
    virtual UIDeviceOrientation orientation() const { return UIDeviceOrientation::Portrait; }
    /// NO for a hardware keyboard: no on-screen keyboard, no keyboard notifications.
    virtual bool hasSoftwareKeyboard() const { return true; }
    /// Whether the UI layer draws the on-screen keyboard itself in the keyboard area
    /// (UIKeyboardView.h), for a host that shows the screen to a person and has no keyboard of
    /// its own to show there. By default NO: the area is the host's.
    virtual bool drawsKeyboard() const { return false; }
    /// The on-screen keyboard's height in points; by default the platform's
    /// for the idiom and orientation.
    virtual CGFloat keyboardHeight(bool landscape) const;

    // --- What the application shows or asks for ---
    virtual void statusBarDidChange(bool hidden, UIStatusBarStyle style) { (void)hidden, (void)style; }
    /// The keyboard starts to show in `frame` (screen coordinates) or to hide.
    virtual void keyboardWillShow(CGRect frame, double duration) { (void)frame, (void)duration; }
    virtual void keyboardWillHide(double duration) { (void)duration; }
    /// Opens a URL outside the program (a browser, the store); whether it was taken.
    virtual bool openURL(const std::string& url) { (void)url; return false; }
    virtual bool canOpenURL(const std::string& url) const { (void)url; return false; }

    // --- The main loop ---
    /// Runs the main run loop until endMainLoop; returns its exit code. A
    /// simulator overrides it to pump its window; a test host may drive the
    /// application (background, foreground) and return.
    virtual int runMainLoop(UIApplication& app);
    /// Ends runMainLoop with `exitCode`. Any thread.
    void endMainLoop(int exitCode);
    bool mainLoopEnded() const { return ended_.load(); }

    /// Pushes this host's device into UIScreen, UIDevice and the keyboard settings.
    void applyToDevice() const;

protected:
    int exitCode() const { return exitCode_.load(); }

private:
    std::atomic<bool> ended_{false};
    std::atomic<int> exitCode_{0};
};

/// A host with settable answers that records what the application asked of
/// it: the default host, and the one tests configure.
class HeadlessDeviceHost : public DeviceHost {
public:
    CGSize screenSize() const override { return screenSize_; }
    void setScreenSize(CGSize s) { screenSize_ = s; }
    double screenScale() const override { return scale_; }
    void setScreenScale(double s) { scale_ = s; }
    UIUserInterfaceIdiom idiom() const override { return idiom_; }
    void setIdiom(UIUserInterfaceIdiom i);
    UIDeviceOrientation orientation() const override { return orientation_; }
    void setOrientation(UIDeviceOrientation o) { orientation_ = o; }
    bool hasSoftwareKeyboard() const override { return softwareKeyboard_; }
    void setHasSoftwareKeyboard(bool s) { softwareKeyboard_ = s; }
    /// URLs answered YES by openURL (all others NO).
    void setOpenableURLPrefix(std::string prefix) { openablePrefix_ = std::move(prefix); }

    void statusBarDidChange(bool hidden, UIStatusBarStyle style) override;
    void keyboardWillShow(CGRect frame, double duration) override;
    void keyboardWillHide(double duration) override;
    bool openURL(const std::string& url) override;
    bool canOpenURL(const std::string& url) const override;

    // What was asked.
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }
    bool statusBarHidden() const { return statusBarHidden_; }
    bool keyboardShowing() const { return keyboardShowing_; }
    CGRect keyboardFrame() const { return keyboardFrame_; }

private:
    // The idiom first: the default screen size is read from it.
    UIUserInterfaceIdiom idiom_ = UIUserInterfaceIdiom::Phone;
    CGSize screenSize_ = DeviceHost::screenSize();
    double scale_ = 1.0;
    UIDeviceOrientation orientation_ = UIDeviceOrientation::Portrait;
    bool softwareKeyboard_ = true;
    std::string openablePrefix_;
    std::vector<std::string> openedURLs_;
    bool statusBarHidden_ = false;
    bool keyboardShowing_ = false;
    CGRect keyboardFrame_{};
};

/// Installs the host (null: back to a fresh headless one) and applies its device.
void setDeviceHost(std::shared_ptr<DeviceHost> host);
/// The installed host; a headless one until another is installed.
std::shared_ptr<DeviceHost> deviceHost();

}  // namespace zr::ui
