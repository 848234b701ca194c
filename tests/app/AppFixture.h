// The application delegate's test bench: the shared screen world without its fake delegate and
// on the real clock (a home with its private secure store, clean application and alert state),
// a bundle folder beside the home, and small stand-ins registered under the names of the
// screens the delegate opens (they log what is asked of them), for this test only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ZorvoRemoteAppDelegate.h"
#include "common/ScreenWorld.h"
#include "core/SecureDataManager.h"
#include "core/SettingsManager.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"
#include "screens/ScreenPresentation.h"
#include "ui/UIAlertView.h"
#include "ui/UIViewController.h"
#include "ui/UIWindow.h"
#include "ui/ViewFinder.h"

namespace zr::testing {

/// What the stand-in screens were asked, in order.
inline std::vector<std::string>& screenLog() {
    static std::vector<std::string> log;
    return log;
}

class FakeConnectionList : public ui::UIViewController, public ConnectionListPresentation {
public:
    void setAutoConnectAttempted(bool attempted) override {
        screenLog().push_back(attempted ? "list autoConnectAttempted 1" : "list autoConnectAttempted 0");
    }
    void dismissWithoutConnection() override {}
};
class FakeConnectionDetail : public ui::UIViewController {};
class FakeKeyboard : public ui::UIViewController, public KeyboardPresentation {
public:
    void setKeyboardType(int type) override { screenLog().push_back("keyboard type " + std::to_string(type)); }
    void setSingleEntry(bool s) override { screenLog().push_back(s ? "keyboard single 1" : "keyboard single 0"); }
    void setLandscapeOnly(bool l) override {
        screenLog().push_back(l ? "keyboard landscape 1" : "keyboard landscape 0");
    }
    void saveHistory() override { screenLog().push_back("keyboard saveHistory"); }
};
class FakeGamePad : public ui::UIViewController, public GamePadPresentation {
public:
    void setFileName(const std::string& f) override { screenLog().push_back("game file " + f); }
};
class FakeScreen : public ui::UIViewController {};

/// The stand-ins under the names of the screens the delegate opens, until `names` is undone.
inline void registerFakeScreens(ScopedRegistrations& names) {
    names.controller<FakeConnectionList>("ConnectionListViewController");
    names.controller<FakeConnectionDetail>("ConnectionDetailViewController");
    names.controller<FakeKeyboard>("KeyboardViewController");
    names.controller<FakeGamePad>("GameViewController");
    names.controller<FakeScreen>("MacrosViewController");
}

class AppTest : public ::testing::Test {
protected:
    // Table rows run TearDown and SetUp again: each starts from a new world with an empty home.
    void SetUp() override {
        world.emplace(ScreenWorld::Options{.virtualClock = false, .fakeDelegate = false});
        home = world->home.root();
        bundle = world->folder.path() / "bundle";
        makeBundle("4.1");
        auto& device = ui::UIDevice::currentDevice();
        device.setRawModel("iPhone3,1");
        device.setSystemVersion("6.1");
        device.setMultitaskingSupported(true);
        registerFakeScreens(world->registrations);
        screenLog().clear();
    }
    void TearDown() override {
        quit();
        world.reset();
    }
    /// Ends the program as a quit does and keeps its home: the next `launch` is its next run.
    void quit() {
        if (delegate) {
            if (delegate->vncConnection()) delegate->vncConnection()->disconnect();
            if (auto w = delegate->window()) w->setRootViewController(nullptr);
        }
        platform::RunLoop::main().removeAllForTesting();
        ui::UIAlertPanel::resetForTesting();
        ui::UIApplication::resetForTesting();
        delegate.reset();
        if (world) world->restart();
    }

    void makeBundle(const std::string& version) {
        ASSERT_TRUE(platform::createDirectory(bundle / "Apps" / "Default").ok());
        writePlist(bundle / "Info.plist", platform::Value::dictionary({{"CFBundleVersion", version}}));
        writePlist(bundle / "global.plist",
                   platform::Value::array({platform::Value::dictionary({{"text", "Copy"}, {"action", "[CMD+c]"}})}));
        writePlist(bundle / "bookmarks.plist", platform::Value::array({}));
        writePlist(bundle / "Apps" / "Default" / "trackpad.plist",
                   platform::Value::dictionary({{"appname", "Finder"}}));
    }
    static void writePlist(const std::filesystem::path& path, const platform::Value& value) {
        ASSERT_TRUE(platform::createDirectory(path.parent_path()).ok());
        ASSERT_TRUE(platform::writePropertyListFile(value, path).ok()) << path;
    }
    std::filesystem::path documents() const { return home / "Documents"; }
    /// Every file below `folder` (the home when none) and its size.
    std::map<std::string, std::uintmax_t> filesBelow(const std::filesystem::path& folder = {}) const {
        const std::filesystem::path root = folder.empty() ? home : folder;
        std::map<std::string, std::uintmax_t> out;
        if (!std::filesystem::exists(root)) return out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root))
            if (e.is_regular_file()) out[std::filesystem::relative(e.path(), root).string()] = e.file_size();
        return out;
    }
    /// The bytes of every file in the home.
    std::uintmax_t homeBytes() const {
        std::uintmax_t sum = 0;
        for (const auto& [name, size] : filesBelow()) sum += size;
        return sum;
    }

    /// Makes the delegate, installs it and launches; the scheduled connect step has not run yet.
    void launch() {
        ZorvoRemoteAppDelegate::Options options;
        options.bundlePath = bundle;
        options.wifiStatus = [this] { return wifi; };
        delegate = std::make_shared<ZorvoRemoteAppDelegate>(options);
        app().setDelegate(delegate);
        ASSERT_TRUE(app().simulateLaunch());
    }
    static ui::UIApplication& app() { return ui::UIApplication::sharedApplication(); }

    /// The showing alerts as "title|message" lines, oldest first.
    static std::vector<std::string> alerts() {
        std::vector<std::string> out;
        for (const auto& panel : ui::UIAlertPanel::showingPanels()) {
            if (auto alert = std::dynamic_pointer_cast<ui::UIAlertView>(panel)) {
                out.push_back(alert->title() + "|" + alert->message());
            }
        }
        return out;
    }
    static std::vector<std::string> alertTitles() {
        std::vector<std::string> out;
        for (const auto& line : alerts()) out.push_back(line.substr(0, line.find('|')));
        return out;
    }
    /// How many connection lists were presented so far, and how ("list autoConnectAttempted 0").
    static std::vector<std::string> listPresentations() {
        std::vector<std::string> out;
        for (const auto& l : screenLog()) {
            if (l.rfind("list ", 0) == 0) out.push_back(l);
        }
        return out;
    }
    /// The screen the user sees, unwrapped from its navigation controller.
    std::shared_ptr<ui::UIViewController> visible() const {
        return ui::visibleViewController(delegate->navigationController());
    }

    /// Made in SetUp, gone in TearDown.
    std::optional<ScreenWorld> world;
    std::filesystem::path home;
    std::filesystem::path bundle;
    platform::ReachabilityStatus wifi = platform::ReachabilityStatusWiFi;
    std::shared_ptr<ZorvoRemoteAppDelegate> delegate;
};

/// The program launched on the virtual clock with one pad screen really registered (its
/// layout and its controller), the first screen's modal dismissed and the "Default" profile
/// current. `beforeLaunch` writes what the screen should find in the bundle.
template <class Screen>
class PadScreenAppTest : public AppTest {
protected:
    PadScreenAppTest(ui::UIViewController::NibBuilder layout, std::string controllerName)
        : layout_(std::move(layout)), controllerName_(std::move(controllerName)) {}
    void SetUp() override {
        AppTest::SetUp();
        clock = std::make_unique<platform::ScopedVirtualClock>();
        world->registrations.nib(Screen::kLayoutName, layout_);
        world->registrations.template controller<Screen>(controllerName_);
        beforeLaunch();
        launch();
        platform::RunLoop::main().advance(0.1);
        delegate->navigationController()->dismissModalViewControllerAnimated(false);
        delegate->settings()->setCurrentProfile(std::string("Default"));
    }
    void TearDown() override {
        AppTest::TearDown();
        clock.reset();
    }
    virtual void beforeLaunch() {}
    std::unique_ptr<platform::ScopedVirtualClock> clock;

private:
    ui::UIViewController::NibBuilder layout_;
    std::string controllerName_;
};

}  // namespace zr::testing
