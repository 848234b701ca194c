// The world of the cloud screens' tests: the shared screen world (virtual clock, private home,
// the fake application delegate, a phone window) with the screens registered, the stand-in of
// the cloud service on loopback over TLS (one per suite), a shared session pointed at it, and
// the Skyfold screen pushed over a settings screen as the user reaches it. Helpers type into
// fields, tap texts and wait for the service's answers (real time; the virtual clock stands).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cloud/CloudLog.h"
#include "cloud/CloudSession.h"
#include "cloud/SkyfoldManager.h"
#include "common/RunawayBound.h"
#include "common/ScreenWorld.h"
#include "common/SkyfoldPeer.h"
#include "platform/RunLoop.h"
#include "platform/URLConnection.h"
#include "platform/UserDefaults.h"
#include "screens/CloudCreateAccountController.h"
#include "screens/CloudLoginController.h"
#include "screens/AppServices.h"
#include "screens/ScreenPresentation.h"
#include "screens/ScreensRegistration.h"
#include "screens/SkyfoldSettingsViewController.h"
#include "ui/Metrics.h"
#include "ui/UIAlertView.h"
#include "ui/ViewFinder.h"

namespace zr::testing {

/// Counts the refused authorisations the session reports.
struct RecordingSessionDelegate : CloudSessionDelegate {
    int failures = 0;
    void sessionDidReceiveAuthorizationFailure(CloudSession&) override { ++failures; }
};

class CloudScreensTest : public SkyfoldSuite {
protected:
    static constexpr const char* kPassword = "pw";

    static void SetUpTestSuite() { startPeer("first@example.test"); }

    CloudScreensTest() {
        registerScreensLayouts();
        peer_->command(platform::Value::dictionary({{"cmd", "reset"}}));
        peer_->useForLoading();
        pointAtPeer();
        session =
            CloudSession::initWithConsumerKeyConsumerSecret(SkyfoldPeer::kConsumerKey, SkyfoldPeer::kConsumerSecret);
        session->setDelegate(sessionDelegate);
        CloudSession::setSharedSession(session);
        setCloudLogSink([this](const std::string& line) { cloudLog.push_back(line); });
        // The sync engine's alerts reach the application's general alert, as the delegate has it.
        SkyfoldManager::setAlertHandler(
            [](const std::string& title, const std::string& message) { showDelegateAlert(title, message); });
        world.showRoot(ui::UIViewController::create())->topViewController()->setTitle("Settings");
    }
    ~CloudScreensTest() override {
        ui::UIDevice::currentDevice().setModel("iPhone");
        world.closeScreens();
        SkyfoldManager::saveShared();
        SkyfoldManager::setAlertHandler({});
        CloudSession::setSharedSession(nullptr);
        setCloudLogSink({});
        platform::URLLoadingSettings::setCurrent({});
        platform::RunLoop::main().drain();
    }

    /// The service's hosts in the current home's defaults.
    void pointAtPeer() {
        auto defaults = platform::UserDefaults::standardUserDefaults();
        defaults->setObjectForKey(platform::Value(peer_->apiHost()), kCloudAPIHostKey);
        defaults->setObjectForKey(platform::Value(peer_->contentHost()), kCloudContentHostKey);
    }
    /// A fresh account of the stand-in for this test (password kPassword).
    std::string newAccount(const std::string& name) {
        const std::string email = name + "-" + std::to_string(++accounts_) + "@example.test";
        EXPECT_TRUE(peer_->addAccount(email));
        return email;
    }

    /// An iPad in portrait (or the phone again): the idiom and the screen's size.
    void usePad(bool pad = true) {
        ui::UIDevice::currentDevice().setModel(pad ? "iPad" : "iPhone");
        const ui::CGSize size = pad ? ui::metrics::kPadScreen : ui::metrics::kPhoneScreen;
        world.window->setFrame(ui::CGRectMake(0, 0, size.width, size.height));
        world.nav->view()->setFrame(world.window->bounds());
        world.nav->view()->layoutIfNeeded();
    }

    /// The Skyfold screen as the user reaches it: pushed over the settings screen.
    std::shared_ptr<SkyfoldSettingsViewController> showSkyfold() {
        auto screen =
            std::dynamic_pointer_cast<SkyfoldSettingsViewController>(screenNamed("SkyfoldSettingsViewController"));
        EXPECT_TRUE(screen);
        world.nav->pushViewControllerAnimated(screen, false);
        return screen;
    }
    std::shared_ptr<ui::UIViewController> visible() const { return ui::visibleViewController(*world.window); }
    template <class T>
    std::shared_ptr<T> visibleAs() const {
        return std::dynamic_pointer_cast<T>(visible());
    }

    void tap(const std::string& text) {
        const std::string problem = ui::tapText(*world.window, text);
        EXPECT_EQ(problem, "") << "tapping \"" << text << "\"";
        world.drain();
    }
    /// Taps the field and types into it, as a finger and the keyboard do.
    void type(const std::shared_ptr<ui::UITextField>& field, const std::string& text) {
        ASSERT_TRUE(field);
        field->becomeFirstResponder();
        field->typeText(text);
        world.drain();
    }
    void pressReturn(const std::shared_ptr<ui::UITextField>& field) {
        ASSERT_TRUE(field);
        field->pressReturn();
        world.drain();
    }
    /// Runs the main loop until `condition` holds (the service answers in real time), bounded
    /// only against a runaway: what must come may come late on a busy machine.
    bool waitFor(const std::function<bool()>& condition, double seconds = zr::testing::kRunawaySeconds) {
        return platform::RunLoop::main().runUntil(condition, seconds);
    }
    /// The top alert as "title|message", "" without one.
    static std::string topAlert() {
        auto alert = ui::UIAlertPanel::topAlertView();
        return alert && alert->isVisible() ? alert->title() + "|" + alert->message() : std::string();
    }
    static void tapAlertOK() {
        if (auto alert = ui::UIAlertPanel::topAlertView()) alert->tapButtonAtIndex(0);
    }
    /// The delegate's general alerts, as "title|message".
    std::vector<std::string> delegateAlerts() const {
        std::vector<std::string> out;
        const std::string prefix = "showAlertWithMessage ";
        for (const auto& line : world.services->log)
            if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
        return out;
    }
    /// The stand-in's request paths so far ("/0/token", "/0/account", ...).
    std::vector<std::string> requestPaths() {
        std::vector<std::string> out;
        const platform::Value log = peer_->command(platform::Value::dictionary({{"cmd", "log"}}))["log"];
        for (std::size_t i = 0; i < log.count(); ++i) out.push_back(log[i]["path"].stringValue());
        return out;
    }
    long requestsTo(const std::string& path) {
        const auto paths = requestPaths();
        return static_cast<long>(std::count(paths.begin(), paths.end(), path));
    }

    /// Profiles in the local profile folder.
    void writeFile(const std::filesystem::path& relative, const std::string& content) {
        const auto path = world.documents() / "Apps" / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << content;
    }

    ScreenWorld world;
    std::shared_ptr<RecordingSessionDelegate> sessionDelegate = std::make_shared<RecordingSessionDelegate>();
    std::shared_ptr<CloudSession> session;
    std::vector<std::string> cloudLog;

private:
    static inline int accounts_ = 0;
};

}  // namespace zr::testing
