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
    /// A web site on this computer (--web-site), for ${web} in scenarios.
    std::string webSite;
    /// Show a window (SDL) instead of running headless.
    bool window = false;
    /// Window magnification (pixels per point on top of the device scale).
    double zoom = 1.0;
    /// A scenario played again after a `relaunch` line: the lines up to this one (1-based) have
    /// been played by the process before; 0 for a first launch.
    int scenarioResumeAfter = 0;
    /// How many lines of the desktop's key log the lines played before have seen.
    std::size_t scenarioKeyLinesSeen = 0;
};

/// Where a scenario's `relaunch` line asks the program to go on after the application ended.
struct ScenarioRelaunch {
    int afterLine = 0;
    std::size_t keyLinesSeen = 0;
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

    // --- Ending ---
    /// SIGINT and SIGTERM end the application as a closed window does: they reach the main run
    /// loop, which ends with 128 + the signal's number, and UIApplicationMain then quits the
    /// application (the background, then will-terminate), so that every screen saves what it
    /// saves when the user leaves. A second signal while it ends stops the process at once.
    /// Called once, before launch; runMainLoop listens for them.
    static void takeQuitSignals();
    /// The code the main loop was ended with.
    int endCode() const { return exitCode(); }
    /// A scenario's `relaunch`: the main loop ends (the application quits as a closed window
    /// makes it), then the program starts again on the same home and goes on after that line.
    void requestRelaunch(ScenarioRelaunch relaunch);
    const std::optional<ScenarioRelaunch>& relaunch() const { return relaunch_; }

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
    std::optional<ScenarioRelaunch> relaunch_;
};

/// The name of the screen the user sees: the class of the visible view controller (the
/// top of navigation stacks, modal ones first), without the namespace; "" without a window.
std::string visibleScreenName();

}  // namespace zr::sim
