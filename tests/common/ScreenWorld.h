// The one world a screen test runs in: a virtual clock, an application home of its own in a
// temporary folder (with its private secure store and fresh user defaults), clean application,
// alert and animation state, table updates checked, text measured as drawn, a phone-sized
// window, and either the fake application delegate (tests/common/FakeAppServices.h) or none,
// for tests that install the application's own delegate (which makes its own window).
//
// Every name the test registers for screens and layouts is undone at the end
// (`registrations`), and everything the world set up process-wide (clock, home, secure
// store, defaults, delegate, measurer) is put back, so that tests do not depend on their order.
//
// Library fixtures hold one as their first member (it is torn down last) and add what their
// screens need: their layouts, a root screen (`showRoot`), peers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/FakeAppServices.h"
#include "common/ScopedRegistrations.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/RunLoop.h"
#include "platform/SecureStore.h"
#include "platform/TempDir.h"
#include "platform/UserDefaults.h"
#include "ui/TextDrawing.h"
#include "ui/UIAlertView.h"
#include "ui/UIApplication.h"
#include "ui/UIFont.h"
#include "ui/UIImage.h"
#include "ui/UITableView.h"
#include "ui/UIViewAnimation.h"
#include "ui/UIViewController.h"
#include "ui/UIWindow.h"

namespace zr::testing {

class ScreenWorld {
public:
    struct Options {
        /// Off only for tests that bring their own clock (some of the application's tests talk
        /// to real peers on the real clock).
        bool virtualClock = true;
        /// Off for tests that install the application's own delegate: then the world makes
        /// no delegate and no window (the delegate makes its window at launch).
        bool fakeDelegate = true;
    };

    ScreenWorld() : ScreenWorld(Options{}) {}
    explicit ScreenWorld(Options options) : home(folder.path() / "home"), previousHome_(platform::AppHome::current()) {
        if (options.virtualClock) clock.emplace();
        ui::UIApplication::resetForTesting();
        ui::UIAlertPanel::resetForTesting();
        ui::UIViewAnimation::clearRecordedAnimations();
        ui::UIImage::clearImageCache();
        ui::UIWindow::keyboardSettings() = {};
        ui::installTextMeasurer();  // measured as drawn
        ui::UITableView::setInconsistencyHandler([](const std::string& m) { ADD_FAILURE() << "table: " << m; });
        EXPECT_TRUE(home.create().ok());
        platform::AppHome::setCurrent(home);
        restart();
        if (!options.fakeDelegate) return;
        services = FakeAppServices::install(documents().string());
        window = std::make_shared<ui::UIWindow>(ui::CGRectMake(0, 0, 320, 480));
        window->makeKeyAndVisible();
    }
    ~ScreenWorld() {
        closeScreens();
        ui::UIApplication::sharedApplication().setDelegate({});
        ui::UIApplication::resetForTesting();
        ui::UITableView::setInconsistencyHandler({});
        ui::setTextMeasurer({});
        platform::UserDefaults::resetStandardUserDefaults();
        platform::SecureStore::setDefaultStore(nullptr);
        platform::AppHome::setCurrent(previousHome_);
    }
    ScreenWorld(const ScreenWorld&) = delete;
    ScreenWorld& operator=(const ScreenWorld&) = delete;

    /// `root` as the root of a navigation controller that fills the window and is the fake
    /// delegate's main navigation controller (`nav`); it appears at once.
    std::shared_ptr<ui::UINavigationController> showRoot(std::shared_ptr<ui::UIViewController> root) {
        nav = ui::UINavigationController::initWithRootViewController(std::move(root));
        if (services) services->navigation = nav;
        if (window) window->setRootViewController(nav);
        return nav;
    }

    /// Takes the screens out of the window, closes alerts and runs what they left queued, then
    /// drops every queued perform and timer. The destructor starts with it; a fixture calls it
    /// first when it tears down something process-wide that screens still use while leaving.
    void closeScreens() {
        if (window) window->setRootViewController(nullptr);
        if (services) services->navigation.reset();
        nav.reset();
        ui::UIAlertPanel::resetForTesting();
        platform::RunLoop::main().drain();
        platform::RunLoop::main().removeAllForTesting();
    }

    /// Drops the in-memory user defaults and secure store, as the program's next run would
    /// start; the home and what it holds stay.
    void restart() {
        platform::UserDefaults::resetStandardUserDefaults();
        platform::SecureStore::setDefaultStore(std::make_shared<platform::SecureStore>(secureStoreFolder()));
    }

    std::filesystem::path documents() const { return home.documents(); }
    std::filesystem::path secureStoreFolder() const { return home.library() / "Keychains"; }
    void advance(double seconds) { platform::RunLoop::main().advance(seconds); }
    void drain() { platform::RunLoop::main().drain(); }

    /// First: undone last, after everything that might still look a name up.
    ScopedRegistrations registrations;
    std::optional<platform::ScopedVirtualClock> clock;
    /// Holds the home and anything else the test wants to keep beside it (a bundle, pictures).
    TempDir folder;
    platform::AppHome home;
    std::shared_ptr<FakeAppServices> services;
    std::shared_ptr<ui::UIWindow> window;
    std::shared_ptr<ui::UINavigationController> nav;

private:
    platform::AppHome previousHome_;
};

}  // namespace zr::testing
