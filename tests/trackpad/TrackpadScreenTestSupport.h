// Fixture of the trackpad screen tests: the shared screen world (virtual clock, private app home
// whose profiles the test writes, the fake application delegate with its recording connection,
// a phone-sized window), the bundle the build made, and the screen as the root of a navigation
// controller in the window.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/ScreenWorld.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "trackpad/RenderedButtonCache.h"
#include "trackpad/TrackpadScreenLayouts.h"
#include "trackpad/TrackpadViewController.h"

namespace zr::ui {
inline void PrintTo(const CGRect& r, std::ostream* os) { *os << NSStringFromCGRect(r); }
}  // namespace zr::ui

namespace zr::testing {

/// The screen with the tab dispatch recorded ("tab 2 animated 0").
class RecordingTrackpadScreen : public TrackpadViewController {
public:
    using TrackpadViewController::TrackpadViewController;
    void processFooterButtonAnimated(const std::shared_ptr<ui::UIButton>& button, bool animated) override {
        dispatched.push_back("tab " + std::to_string(button ? button->tag() : 0) + " animated " +
                             (animated ? "1" : "0"));
        TrackpadViewController::processFooterButtonAnimated(button, animated);
    }
    std::vector<std::string> dispatched;
};

/// A tab record of "trackpad.plist".
inline platform::Value tabRecord(const std::string& text, const std::string& action, const std::string& image = "") {
    return platform::Value::dictionary({{"text", text}, {"action", action}, {"image", image}});
}
inline platform::Value plainTab(int i) { return tabRecord("T" + std::to_string(i), "[F" + std::to_string(i) + "]"); }
inline platform::Value padTab(int i) {
    return tabRecord("P" + std::to_string(i), "[CONTROLPAD:Pad" + std::to_string(i) + "]");
}

class TrackpadScreenTest : public ::testing::Test {
protected:
    TrackpadScreenTest() {
        ui::UIDevice::currentDevice().setModel("iPhone");
        ui::UIDevice::currentDevice().setMultitaskingSupported(true);
        std::filesystem::create_directories(documents() / "Apps");
        registerTrackpadScreenLayouts();
    }
    ~TrackpadScreenTest() override {
        // An overlay's writer thread must not outlive the home it writes into.
        RenderedButtonCache::waitForWriterThreads();
        window->setRootViewController(nullptr);
        screen.reset();
        world.closeScreens();
    }

    std::filesystem::path documents() const { return world.documents(); }
    std::filesystem::path profileFolder(const std::string& name) const { return documents() / "Apps" / name; }

    /// Writes a profile whose "trackpad.plist" holds `entries` (and "buttons" when given).
    void writeProfile(const std::string& name, std::vector<platform::Value> buttons,
                      std::initializer_list<std::pair<std::string, platform::Value>> entries = {}) {
        std::filesystem::create_directories(profileFolder(name));
        auto dict = platform::Value::dictionary(entries);
        auto mutableDict = std::make_shared<platform::MapDictionary>();
        if (auto d = dict.asDictionary())
            for (const auto& key : d->keys()) mutableDict->setObjectForKey((*d)[key], key);
        if (!buttons.empty()) mutableDict->setObjectForKey(platform::Value::array(std::move(buttons)), "buttons");
        ASSERT_TRUE(
            platform::writePropertyListFile(platform::Value(mutableDict), profileFolder(name) / "trackpad.plist"));
    }
    void setSetting(const char* key, platform::Value v) {
        services->settingsStore->setValueForSetting(std::move(v), key);
    }
    platform::Value setting(const char* key) { return services->settingsStore->getValueForSetting(key); }

    /// The screen as the application's root, shown in the window (one appearance).
    void show() {
        screen = ui::UIViewController::create<RecordingTrackpadScreen>("MainWindow");
        world.showRoot(screen);
    }
    /// Another appearance: a screen pushed over it and popped again.
    void appearAgain() {
        ASSERT_TRUE(nav->pushViewControllerAnimated(ui::UIViewController::create<ui::UIViewController>(), false));
        nav->popViewControllerAnimated(false);
    }
    std::vector<std::shared_ptr<ui::UIButton>> tabs() {
        std::vector<std::shared_ptr<ui::UIButton>> out;
        for (const auto& v : screen->footerView()->subviews())
            if (auto b = std::dynamic_pointer_cast<ui::UIButton>(v); b && b->tag() > 0) out.push_back(b);
        return out;
    }
    double viewHeight() { return screen->view()->bounds().size.height; }
    void advance(double seconds) { world.advance(seconds); }

    ScreenWorld world;
    platform::ScopedVirtualClock& clock = *world.clock;
    /// The temporary folder that holds the app's home (pictures may go beside it).
    TempDir& home = world.folder;
    std::shared_ptr<FakeAppServices>& services = world.services;
    std::shared_ptr<ui::UIWindow>& window = world.window;
    std::shared_ptr<ui::UINavigationController>& nav = world.nav;
    std::shared_ptr<RecordingTrackpadScreen> screen;
};

}  // namespace zr::testing
