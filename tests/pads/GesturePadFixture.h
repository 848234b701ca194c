// The gesture pad's world: the pad screens' world (PadScreenFixture.h) whose home holds the
// bundle's "Media Player" profile (its "gesturepad.plist" has the modes "Playback" and "Menu"),
// that profile current, and the pad pushed over the root screen.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PadScreenFixture.h"
#include "common/TableRows.h"
#include "core/SettingsManager.h"
#include "pads/GestureSettingsViewController.h"
#include "pads/GestureViewController.h"
#include "pads/PadsLayouts.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"
#include "ui/ViewFinder.h"

namespace zr::testing {

// Adds to the pad screens' fixture a real profile on disk, builders for pad files, and readers for
// what the open pad shows. The title, button and row readers go through screenPad unchecked, so
// open() must have succeeded before they are used.
class GesturePadTest : public PadScreenTest {
public:
    // Names the profile and also its folder, both in the bundle and under Apps, so it must match
    // the bundle's folder exactly.
    static constexpr const char* kProfile = "Media Player";

    GesturePadTest() : PadScreenTest(kProfile) {
        // The layout and the controller are registered by name because open() creates the screen
        // by name.
        world.registrations.nib(GestureViewController::kLayoutName, buildGestureLayout);
        world.registrations.controller<GestureViewController>("GestureViewController");
        const auto bundle = std::filesystem::path(platform::Bundle::mainBundle().resourcePath());
        // Only the parent is created here; the recursive copy makes the profile folder itself.
        // Without an overwrite option the copy throws if a file is already there, so it depends on
        // a fresh home.
        std::filesystem::create_directories(documents() / "Apps");
        std::filesystem::copy(bundle / "Apps" / kProfile, folder(kProfile), std::filesystem::copy_options::recursive);
    }

    std::filesystem::path documents() const { return world.documents(); }
    std::filesystem::path folder(const std::string& profile) const { return documents() / "Apps" / profile; }
    std::filesystem::path padFile(const std::string& profile = kProfile) const {
        return folder(profile) / "gesturepad.plist";
    }
    // Creates the folder first, so a pad can also be written for a profile that was not copied
    // from the bundle. A failed write ends only this function, not the calling test.
    void writePad(const platform::Value& root, const std::string& profile = kProfile) {
        std::filesystem::create_directories(folder(profile));
        ASSERT_TRUE(platform::writePropertyListFile(root, padFile(profile)).ok());
    }
    static platform::Value gesture(const std::string& text, const std::string& action) {
        return platform::Value::dictionary({{"text", text}, {"action", action}});
    }
    /// A mode in the current format: "1f_tap" ... named after the mode.
    static platform::Value mode(const std::string& id, std::vector<std::string> buttons = {}) {
        // Each button's text doubles as its action, so one string identifies it both on screen and
        // when sent.
        std::vector<platform::Value> row;
        for (const auto& b : buttons) row.push_back(platform::Value::dictionary({{"text", b}, {"action", b}}));
        // For id "A" the tap reads "A tap" and sends "[A-TAP]", so an action alone tells which
        // mode and which gesture fired. With no buttons the key holds an empty array rather than
        // being absent.
        return platform::Value::dictionary({
            {"id", id},
            {"1f_tap", gesture(id + " tap", "[" + id + "-TAP]")},
            {"1f_drag_up", gesture(id + " up", "[" + id + "-UP]")},
            {"1f_drag_down", gesture(id + " down", "[" + id + "-DOWN]")},
            {"1f_drag_left", gesture(id + " left", "[" + id + "-LEFT]")},
            {"1f_drag_right", gesture(id + " right", "[" + id + "-RIGHT]")},
            {"buttons", platform::Value::array(std::move(row))},
        });
    }
    static platform::Value pad(std::vector<platform::Value> modes, platform::Value initial = {}) {
        auto root = platform::Value::dictionary({{"modes", platform::Value::array(std::move(modes))}});
        // By default the file has no "initial_mode" key at all, which differs from having one with
        // some value.
        if (!initial.isNull()) {
            auto copy = root.deepMutableCopy();
            copy.asMutableDictionary()->setObjectForKey(initial, "initial_mode");
            return copy;
        }
        return root;
    }

    /// The pad pushed over the root, as the delegate's `raiseGesturePad` pushes it.
    std::shared_ptr<GestureViewController> open(std::optional<int> mode = std::nullopt) {
        auto screen = screenNamed("GestureViewController");
        screenPad = std::dynamic_pointer_cast<GestureViewController>(screen);
        EXPECT_TRUE(screenPad);
        // A function that returns a value cannot use ASSERT_TRUE, so the failure is recorded above
        // and the caller gets null.
        if (!screenPad) return nullptr;
        // Set before the push, so the screen already has its mode when it appears. Without a mode
        // the screen makes its own choice.
        if (mode) presentationOf<GesturePadPresentation>(screen)->setGestureMode(*mode);
        nav->pushViewControllerAnimated(screenPad, false);
        world.drain();
        return screenPad;
    }
    std::shared_ptr<ui::UIViewController> top() { return nav->topViewController(); }
    std::shared_ptr<GestureSettingsViewController> settingsScreen() {
        // Null when the top screen is something else, which lets a test check whether the settings
        // are open.
        return std::dynamic_pointer_cast<GestureSettingsViewController>(top());
    }
    // A missing title becomes "(none)", so it can be compared like any other text.
    std::string title() { return screenPad->titleButton()->currentTitle().value_or("(none)"); }
    // Left edges in the order of swipeButtons(), each in its parent view's coordinates.
    std::vector<double> modeButtonXs() {
        std::vector<double> xs;
        for (const auto& b : screenPad->swipeButtons()) xs.push_back(b->frame().origin.x);
        return xs;
    }
    std::vector<std::string> rowTitles() { return buttonTitles(screenPad->controlView()); }
    // Searches from the window, so it is not limited to the pad's own view.
    std::string tap(const std::string& text) { return ui::tapText(*window, text); }

    // Set by open(). It shares ownership, so the pad stays alive for inspection even after it is
    // popped.
    std::shared_ptr<GestureViewController> screenPad;
};

}  // namespace zr::testing
