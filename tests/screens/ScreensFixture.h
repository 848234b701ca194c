// The screen tests' world: the shared screen world (virtual clock, private home and secure
// store, the fake application delegate, a window with the main navigation controller) with the
// screens' layouts registered and an in-process service registry in place of Avahi, and helpers
// that present the connect screen as the delegate does and read what reached the delegate.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/ScreenWorld.h"
#include "core/SecureDataManager.h"
#include "platform/ServicePublishing.h"
#include "screens/ConnectionDetailViewController.h"
#include "screens/ConnectionListViewController.h"
#include "screens/ScreensRegistration.h"

namespace zr::testing {

class ScreensTest : public ::testing::Test {
protected:
    ScreensTest() {
        publisher = platform::ServicePublisher::inProcess("127.0.0.1");
        platform::ServicePublisher::setShared(publisher);
        registerScreensLayouts();
        world.showRoot(ui::UIViewController::create())->topViewController()->setTitle("Trackpad");
    }
    ~ScreensTest() override {
        // The screens leave before the service registry they browse goes.
        listNav.reset();
        world.closeScreens();
        platform::ServicePublisher::setShared(nullptr);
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
    void advance(double seconds) { world.advance(seconds); }
    void drain() { world.drain(); }

    ScreenWorld world;
    platform::ScopedVirtualClock& clock = *world.clock;
    platform::AppHome& home = world.home;
    std::shared_ptr<ui::UIWindow>& window = world.window;
    /// The fake application delegate.
    std::shared_ptr<FakeAppServices>& app = world.services;
    /// The main navigation controller (the delegate's), under a plain screen titled "Trackpad".
    std::shared_ptr<ui::UINavigationController>& rootNav = world.nav;
    std::shared_ptr<ui::UINavigationController> listNav;
    std::shared_ptr<platform::ServicePublisher> publisher;
};

}  // namespace zr::testing
