// The device simulator: the handset around the application on a Linux desktop.
//
// SimulatorHost is the DeviceHost the program installs. It shows the application either
// headless (a scenario script drives it and pictures are written) or in an SDL window
// (SdlWindow.h). The computer being controlled is a real VNC server; the simulator can look
// at its X display (Desktop.h) to check what arrived there.
//
// Main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "ui/DeviceHost.h"

typedef struct _cairo_surface cairo_surface_t;

namespace zr::sim {

struct SimulatorOptions {
    /// A scenario file to play headless; empty: interactive (a window, or wait for a signal).
    std::filesystem::path scenario;
    /// Where scenario pictures go (relative picture names are taken from here).
    std::filesystem::path pictures;
    /// The controlled computer's X display (":N") for desktop checks and pictures; empty: none.
    std::string desktopDisplay;
    /// A file the desktop program writes what it receives into (for "expect desktop text").
    std::filesystem::path desktopLog;
    /// The XInput2 observer's log of the computer's raw keys (for "expect desktop key").
    std::filesystem::path desktopKeys;
    /// The computer given on the command line, for ${host}, ${port}, ${password} in scenarios.
    std::string computerHost, computerPort, computerPassword;
    /// Show a window (SDL) instead of running headless.
    bool window = false;
    /// Window magnification (pixels per point on top of the device scale).
    double zoom = 1.0;
};

class SimulatorHost : public ui::HeadlessDeviceHost {
public:
    explicit SimulatorHost(SimulatorOptions options);
    int runMainLoop(ui::UIApplication& app) override;
    /// The simulator shows the phone to a person who may have only a touch screen: the keyboard
    /// area is a keyboard a finger types on (the desktop's keyboard keeps working too).
    bool drawsKeyboard() const override { return true; }
    bool openURL(const std::string& url) override;

    const SimulatorOptions& options() const { return options_; }

    // --- Device events (shared by the scenario runner and the window) ---
    /// Turns the device a quarter to the left or right (or back to portrait) as the
    /// phone's system would: the UI layer's orientation entry and the screen's bounds.
    void rotate(ui::UIDeviceOrientation orientation);
    /// A screen that cannot be shown as the phone is held now (the game pad is landscape only)
    /// makes the person turn it: the first orientation the visible screen accepts.
    void turnForVisibleScreen();
    void shake();
    void enterBackground(ui::UIApplication& app);
    void enterForeground(ui::UIApplication& app);
    void memoryWarning(ui::UIApplication& app);
    /// "incoming", "dialing", "connected" or "ended"; false for another word.
    bool callEvent(const std::string& what);

    // --- Pictures of the phone ---
    /// The screen as the user sees it at `scale` pixels per point: the window, the drawn
    /// keyboard among its views. A new ARGB cairo surface (the caller destroys it), or null
    /// without a window.
    cairo_surface_t* renderScreen(double scale) const;
    /// Writes renderScreen at the device's scale as a PNG file; "" when written, else why not.
    std::string savePhonePicture(const std::filesystem::path& path) const;

private:
    /// The window takes the screen's size turned as the interface is (wide in landscape).
    void fitWindowToInterface();

    SimulatorOptions options_;
    bool inBackground_ = false;
};

/// The name of the screen the user sees: the class of the visible view controller (the
/// top of navigation stacks, modal ones first), without the namespace; "" without a window.
std::string visibleScreenName();

}  // namespace zr::sim
