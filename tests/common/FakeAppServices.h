// An application delegate for screen tests: hands out a RecordingConnection and a real
// SettingsManager over a test folder, and records presenter calls and alerts as lines.
// Install it with `FakeAppServices::install()`; the shared application then answers it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/RecordingConnection.h"
#include "core/SettingsManager.h"
#include "screens/AppServices.h"
#include "ui/UIViewController.h"

namespace zr::testing {

class FakeAppServices : public AppServices {
public:
    /// A delegate whose settings store lives in `documents` (which must exist) and which
    /// the shared application now answers as its delegate.
    static std::shared_ptr<FakeAppServices> install(const std::string& documents) {
        auto fake = std::make_shared<FakeAppServices>();
        fake->connection = std::make_shared<RecordingConnection>();
        fake->settingsStore = SettingsManager::create(documents, nullptr);
        ui::UIApplication::sharedApplication().setDelegate(fake);
        return fake;
    }

    std::shared_ptr<RecordingConnection> connection;
    /// When set, `conn()` answers this instead (a real connection for end-to-end tests).
    std::shared_ptr<RemoteConnection> connectionOverride;
    std::shared_ptr<SettingsManager> settingsStore;
    std::shared_ptr<ui::UINavigationController> navigation;
    std::shared_ptr<ui::UIViewController> web;
    bool shadows = true;
    bool downloadAnswer = true;
    /// "raiseKeyboard 0", "showAlertWithMessage <title>|<message>", "raiseConnect 1", ...
    std::vector<std::string> log;

    std::shared_ptr<RemoteConnection> conn() override {
        return connectionOverride ? connectionOverride : std::shared_ptr<RemoteConnection>(connection);
    }
    std::shared_ptr<SettingsManager> settings() override { return settingsStore; }
    std::shared_ptr<ui::UINavigationController> navigationController() override { return navigation; }
    bool showShadows() const override { return shadows; }

    void raiseKeyboard(int type) override { log.push_back("raiseKeyboard " + std::to_string(type)); }
    void raiseKeyboardSingleEntry(int type, bool single) override {
        log.push_back("raiseKeyboardSingleEntry " + std::to_string(type) + " " + (single ? "1" : "0"));
    }
    void raiseGlobalMacros() override { log.push_back("raiseGlobalMacros"); }
    void raiseConnect(bool allow) override { log.push_back(std::string("raiseConnect ") + (allow ? "1" : "0")); }
    void raiseGesturePadMode(int mode) override { log.push_back("raiseGesturePadMode " + std::to_string(mode)); }
    std::shared_ptr<ui::UIViewController> webController() override { return web; }
    void showAlertWithMessage(const std::string& title, const std::string& message) override {
        log.push_back("showAlertWithMessage " + title + "|" + message);
    }
    void showDisconnectedAlert() override { log.push_back("showDisconnectedAlert"); }
    bool downloadProfile(const std::string& url) override {
        log.push_back("downloadProfile " + url);
        return downloadAnswer;
    }
    void raiseLogins() override { log.push_back("raiseLogins"); }
    void disconnect() override { log.push_back("disconnect"); }
    void raiseGesturePad() override { log.push_back("raiseGesturePad"); }
    void raiseGamePad(const std::optional<std::string>& file) override {
        log.push_back("raiseGamePad " + file.value_or("(nil)"));
    }
    void raiseBoxee() override { log.push_back("raiseBoxee"); }
    void raiseActions() override { log.push_back("raiseActions"); }
    void raiseWeb(const std::string& address) override { log.push_back("raiseWeb " + address); }
};

}  // namespace zr::testing
