// The game pad's test world: the shared screen world (virtual clock, private home, the fake
// delegate with its recording connection, a phone-sized window), a current profile whose
// folder the test writes game pad files into, and the screen presented modally as the
// delegate presents it, with the device turned to landscape. Calls on the connection read as
// "<seconds since the mark> <call>", so tables can state when each send happens.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/ScreenWorld.h"
#include "pads/GameViewController.h"
#include "pads/PadsLayouts.h"
#include "ui/TouchScript.h"
#include "ui/UIApplication.h"
#include "ui/UIWindow.h"

namespace zr::testing {

class GamePadTest : public ::testing::Test {
public:
    static constexpr const char* kProfile = "Games";

    GamePadTest() {
        registerPadsLayouts();
        std::filesystem::create_directories(profileFolder());
        services->settingsStore->setCurrentProfile(std::string(kProfile));
        root = std::make_shared<ui::UIViewController>();
        world.showRoot(root);
        mark();
    }
    ~GamePadTest() override {
        ui::UIDevice::currentDevice().setOrientation(ui::UIDeviceOrientation::Portrait);
        world.window->setFrame(ui::CGRectMake(0, 0, 320, 480));
        world.closeScreens();
    }

    std::filesystem::path profileFolder() const { return world.documents() / "Apps" / kProfile; }
    /// Writes `content` (a property list's XML body, inside <plist>) as `file` of the profile.
    void writePad(const std::string& file, const std::string& body) {
        std::ofstream(profileFolder() / file)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">" << body << "</plist>";
    }

    /// A new screen by its registered name with the pad name (none: nullopt), presented over
    /// the root in a navigation controller without a bar, the device held sideways.
    std::shared_ptr<GameViewController> present(const std::optional<std::string>& padName = std::nullopt) {
        auto made = ui::UIViewController::controllerNamed("GameViewController");
        screen = std::dynamic_pointer_cast<GameViewController>(made);
        EXPECT_TRUE(screen);
        if (!screen) return nullptr;
        if (padName) screen->setFileName(*padName);
        auto nav = ui::UINavigationController::initWithRootViewController(screen);
        nav->setNavigationBarHidden(true);
        root->presentModalViewControllerAnimated(nav, false);
        // Turned as the simulator turns the phone for it: the window becomes wide too.
        world.window->setFrame(ui::CGRectMake(0, 0, 480, 320));
        ui::UIDevice::currentDevice().setOrientation(ui::UIDeviceOrientation::LandscapeLeft);
        world.drain();
        mark();
        return screen;
    }

    // --- what reached the connection ---
    /// From now on, times count from here and earlier calls are forgotten.
    void mark() {
        connection->clear();
        start = platform::Clock::current().nowSeconds();
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& call : connection->calls()) {
            char time[32];
            std::snprintf(time, sizeof time, "%.2f ", call.time - start + 1e-9);
            out.push_back(time + call.text);
        }
        return out;
    }
    /// The texts only.
    std::vector<std::string> texts() const { return connection->texts(); }

    // --- touches on the window, in a view's own coordinates ---
    ui::TouchStep at(const ui::UIView& view, int finger, ui::UITouchPhase phase, double x, double y, double time,
                     unsigned tapCount = 0) const {
        return {finger, phase, view.convertPointToView(ui::CGPointMake(x, y), world.window.get()), time, tapCount};
    }
    void play(const std::vector<ui::TouchStep>& steps) { world.window->playTouchScript(steps); }

    ScreenWorld world;
    std::shared_ptr<FakeAppServices> services = world.services;
    std::shared_ptr<RecordingConnection> connection = world.services->connection;
    std::shared_ptr<ui::UIViewController> root;
    std::shared_ptr<GameViewController> screen;
    double start = 0;
};

/// Press and release lines of the game pad's sends ("<time> press [UP]", "<time> release [UP]").
inline std::vector<std::string> holdLines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) {
        const auto at = l.find("doMacroWithOptionOnProfile ");
        if (at == std::string::npos) {
            out.push_back(l);
            continue;
        }
        std::string rest = l.substr(at + 27);    // "<macro> <option> <onProfile>"
        rest = rest.substr(0, rest.rfind(' '));  // drop onProfile
        const char option = rest.back();
        const std::string macro = rest.substr(0, rest.size() - 2);
        out.push_back(l.substr(0, at) + (option == '1' ? "press " : option == '2' ? "release " : "run ") + macro);
    }
    return out;
}

}  // namespace zr::testing
