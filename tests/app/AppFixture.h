// The application delegate's test bench: a home and a bundle folder in a temporary folder, a
// private secure store, clean application and alert state, and small stand-ins registered
// under the names of the screens the delegate opens (they log what is asked of them).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/ZorvoRemoteAppDelegate.h"
#include "core/SecureDataManager.h"
#include "core/SettingsManager.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/SecureStore.h"
#include "platform/TempDir.h"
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

inline void registerFakeScreens() {
    using ui::UIViewController;
    UIViewController::registerControllerNamed("ConnectionListViewController",
                                              [] { return std::make_shared<FakeConnectionList>(); });
    UIViewController::registerControllerNamed("ConnectionDetailViewController",
                                              [] { return std::make_shared<FakeConnectionDetail>(); });
    UIViewController::registerControllerNamed("KeyboardViewController",
                                              [] { return std::make_shared<FakeKeyboard>(); });
    UIViewController::registerControllerNamed("GameViewController", [] { return std::make_shared<FakeGamePad>(); });
    UIViewController::registerControllerNamed("MacrosViewController", [] { return std::make_shared<FakeScreen>(); });
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(tmp.path().empty());
        home = tmp.path() / "home";
        bundle = tmp.path() / "bundle";
        // Table rows run SetUp again: each starts from an empty home.
        std::filesystem::remove_all(home);
        std::filesystem::remove_all(tmp.path() / "keychain");
        platform::AppHome::setCurrent(platform::AppHome(home));
        ASSERT_TRUE(platform::AppHome(home).create().ok());
        platform::SecureStore::setDefaultStore(std::make_shared<platform::SecureStore>(tmp.path() / "keychain"));
        makeBundle("4.1");
        ui::UIApplication::resetForTesting();
        ui::UIAlertPanel::resetForTesting();
        auto& device = ui::UIDevice::currentDevice();
        device.setRawModel("iPhone3,1");
        device.setSystemVersion("6.1");
        device.setMultitaskingSupported(true);
        registerFakeScreens();
        screenLog().clear();
    }
    void TearDown() override {
        if (delegate) {
            if (delegate->vncConnection()) delegate->vncConnection()->disconnect();
            if (auto w = delegate->window()) w->setRootViewController(nullptr);
        }
        platform::RunLoop::main().removeAllForTesting();
        ui::UIAlertPanel::resetForTesting();
        ui::UIApplication::resetForTesting();
        delegate.reset();
        platform::SecureStore::setDefaultStore(nullptr);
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

    TempDir tmp;
    std::filesystem::path home;
    std::filesystem::path bundle;
    platform::ReachabilityStatus wifi = platform::ReachabilityStatusWiFi;
    std::shared_ptr<ZorvoRemoteAppDelegate> delegate;
};

}  // namespace zr::testing
