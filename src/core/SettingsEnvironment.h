// What the settings store calls on the application around it. What it calls on
// the remote connection is `SettingsConnection` (remote/SettingsConnection.h),
// which `VncConnection` implements.
#pragma once

#include <memory>
#include <string>

#include "remote/SettingsConnection.h"

namespace zr::ui {
class UIImage;
}

namespace zr {

/// The pad screens whose presence on the navigation stack the per-computer
/// settings remember.
enum class PadScreen { None, Gesture, Boxee };

/// What the settings store needs from the application and its user
/// interface. Every operation has a harmless default so that a store without
/// a user interface (tests, tools) works.
class SettingsEnvironment {
public:
    virtual ~SettingsEnvironment() = default;
    /// Whether the device keeps applications alive in the background.
    virtual bool isMultitaskingSupported() const { return true; }
    /// Scale of the wallpaper picture: 1.0 when the screen offers none or on a tablet.
    virtual double imageScale() const { return 1.0; }
    /// The application's idle timer (`idleTimerDisabled`).
    virtual void setIdleTimerDisabled(bool) {}
    /// The device's proximity monitoring.
    virtual void setProximityMonitoringEnabled(bool) {}
    /// Pops the application's navigation controller to its root screen, not animated.
    virtual void popToRootViewController() {}
    /// Walking the navigation stack from the root: the first screen whose class
    /// is exactly `GestureViewController` or `BoxeeViewController`, else None.
    virtual PadScreen padScreenOnNavigationStack() const { return PadScreen::None; }
    /// Creates the pad screen from its nib and pushes it on the navigation controller.
    virtual void pushPadScreen(PadScreen, bool /*animated*/) {}
    /// A picture loaded from `path` with `scale` and its own orientation, or null.
    virtual std::shared_ptr<ui::UIImage> loadImage(const std::string& /*path*/, double /*scale*/) { return nullptr; }
};

}  // namespace zr
