// The screen tests' world: a virtual clock, an application home in a temporary folder with
// its own secure store, the fake application delegate, an in-process service registry in
// place of Avahi, a window with the main navigation controller, and helpers that present the
// connect screen as the delegate does and read what reached the delegate.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/FakeAppServices.h"
#include "core/SecureDataManager.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/RunLoop.h"
#include "platform/SecureStore.h"
#include "platform/ServicePublishing.h"
#include "platform/TempDir.h"
#include "screens/ConnectionDetailViewController.h"
#include "screens/ConnectionListViewController.h"
#include "screens/ScreensRegistration.h"
#include "ui/TextDrawing.h"
#include "ui/UIAlertView.h"
#include "ui/UIViewController.h"
#include "ui/UIWindow.h"

namespace zr::testing {

class ScreensTest : public ::testing::Test {
protected:
    ScreensTest() : home(dir.path()) {
        ui::UIApplication::resetForTesting();
        ui::UIAlertPanel::resetForTesting();
        ui::installTextMeasurer();  // measured as drawn
        ui::UITableView::setInconsistencyHandler([](const std::string& m) { ADD_FAILURE() << "table: " << m; });
        home.create();
        platform::AppHome::setCurrent(home);
        platform::SecureStore::setDefaultStore(std::make_shared<platform::SecureStore>(home.library() / "Keychains"));
        publisher = platform::ServicePublisher::inProcess("127.0.0.1");
        platform::ServicePublisher::setShared(publisher);
        app = FakeAppServices::install(home.documents().string());
        registerScreensLayouts();
        window = std::make_shared<ui::UIWindow>(ui::CGRectMake(0, 0, 320, 480));
        window->makeKeyAndVisible();
        rootNav = ui::UINavigationController::initWithRootViewController(ui::UIViewController::create());
        rootNav->topViewController()->setTitle("Trackpad");
        app->navigation = rootNav;
        window->setRootViewController(rootNav);
    }
    ~ScreensTest() override {
        window->setRootViewController(nullptr);
        ui::UIAlertPanel::resetForTesting();
        platform::RunLoop::main().drain();
        platform::RunLoop::main().removeAllForTesting();
        ui::UIApplication::sharedApplication().setDelegate({});
        ui::UIApplication::resetForTesting();
        platform::ServicePublisher::setShared(nullptr);
        platform::SecureStore::setDefaultStore(nullptr);
        ui::UITableView::setInconsistencyHandler({});
    }

    /// The connect screen, presented in a navigation controller of its own over the main one.
    std::shared_ptr<ConnectionListViewController> presentList(bool autoConnectAttempted = false) {
        auto list = std::dynamic_pointer_cast<ConnectionListViewController>(
            ui::UIViewController::controllerNamed("ConnectionListViewController"));
        EXPECT_TRUE(list);
        list->setAutoConnectAttempted(autoConnectAttempted);
        listNav = ui::UINavigationController::initWithRootViewController(list);
        rootNav->presentModalViewControllerAnimated(listNav, true);
        return list;
    }
    /// The screen on top of the connect screen's navigation controller.
    std::shared_ptr<ConnectionDetailViewController> topEditor() const {
        return listNav ? std::dynamic_pointer_cast<ConnectionDetailViewController>(listNav->topViewController())
                       : nullptr;
    }

    SecureDataManager store() const { return SecureDataManager(home.documents().string(), kConnectionsStore); }
    void saveRecord(const std::string& id, const SecureDataManager::Record& record) {
        ASSERT_TRUE(store().addEntryWithId(record, id).ok());
    }
    SecureDataManager::Record record(const std::string& id) const {
        SecureDataManager::Record out;
        auto s = store();
        for (const char* key : {"hostname", "port", "username", "password", "mac", "domain", "service"})
            if (auto v = s.getValueForKeyWithEntryId(key, id)) out[key] = *v;
        return out;
    }
    void setSetting(const std::string& key, platform::Value value) {
        app->settings()->setValueForSetting(std::move(value), key);
    }

    /// What reached the delegate's alerts, as "title|message".
    std::vector<std::string> alerts() const {
        std::vector<std::string> out;
        const std::string prefix = "showAlertWithMessage ";
        for (const auto& line : app->log)
            if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
        return out;
    }
    std::vector<std::string> calls() const { return app->connection->texts(); }
    void post(const std::string& name, platform::Value userInfo = {}) {
        platform::NotificationCenter::defaultCenter().postNotificationName(name, {}, std::move(userInfo));
    }
    void advance(double seconds) { platform::RunLoop::main().advance(seconds); }
    void drain() { platform::RunLoop::main().drain(); }

    platform::ScopedVirtualClock clock;
    TempDir dir;
    platform::AppHome home;
    std::shared_ptr<platform::ServicePublisher> publisher;
    std::shared_ptr<FakeAppServices> app;
    std::shared_ptr<ui::UIWindow> window;
    std::shared_ptr<ui::UINavigationController> rootNav, listNav;
};

}  // namespace zr::testing
