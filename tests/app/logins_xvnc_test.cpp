// Saved logins and the settings' Disconnect row with the application's own delegate and its
// real connection to a TigerVNC Xvnc desktop on loopback, where an xterm runs `cat > file` (so
// the file holds what the X program got) and the XInput2 observer reports the keys as they
// arrive. On the real clock: the pauses between the parts of a login are real ones.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "AppFixture.h"
#include "common/RealServers.h"
#include "core/SecureDataManager.h"
#include "screens/ScreensRegistration.h"
#include "ui/ViewFinder.h"

namespace zr::testing {
namespace {

using Clock = std::chrono::steady_clock;

/// When each key press reached the desktop: the observer's lines, stamped as they arrive.
class StampedKeys {
public:
    explicit StampedKeys(Observer& observer) : observer_(observer) {
        thread_ = std::thread([this] {
            std::size_t seen = 0;
            while (!stop_) {
                const auto lines = observer_.lines();
                const auto now = Clock::now();
                for (; seen < lines.size(); ++seen) {
                    const auto keys = keyDowns({lines[seen]});
                    if (keys.empty()) continue;
                    std::lock_guard lock(mutex_);
                    keys_.push_back({keys[0], now});
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~StampedKeys() {
        stop_ = true;
        thread_.join();
    }
    struct Key {
        unsigned sym;
        Clock::time_point at;
    };
    std::vector<Key> keys() {
        std::lock_guard lock(mutex_);
        return keys_;
    }

private:
    Observer& observer_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Key> keys_;
};

class LoginsOnXvncTest : public AppTest {
protected:
    /// The real screens of the screens library, over the stand-ins of the fixture.
    void SetUp() override {
        AppTest::SetUp();
        registerScreensLayouts();
    }
    void connectTo(const XvncServer& desktop) {
        auto conn = delegate->vncConnection();
        conn->connectToHostOnPort("127.0.0.1", desktop.port());
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return conn->isConnected(); }, kRunawaySeconds));
        settle(0.3);
        // The connection list a launch without a computer shows closes once connected.
        if (auto nav = delegate->navigationController(); nav && nav->modalViewController())
            nav->dismissModalViewControllerAnimated(false);
        settle(0.1);
    }
    static void settle(double seconds) {
        platform::RunLoop::main().runUntil([] { return false; }, seconds);
    }
    std::string visibleClass() const { return ui::controllerClassName(visible().get()); }
    std::shared_ptr<ui::UIWindow> window() const { return delegate->window(); }
};

TEST_F(LoginsOnXvncTest, ALoginsMacroOpensTheListAndATapTypesTheLoginIntoTheDesktop) {
    XtermDesktop computer;
    ASSERT_EQ(computer.problem(), "");
    auto& [desktop, xterm, observer] = computer;

    launch();
    ASSERT_TRUE(SecureDataManager(documents().string(), kLoginsStore)
                    .addEntryWithId({{"username", "alice"}, {"password", "wonder1"}}, "Desk")
                    .ok());
    ASSERT_NO_FATAL_FAILURE(connectTo(desktop));
    observer.clear();
    StampedKeys stamped(observer);

    // The macro runs on a thread of its own; the list still opens on the main thread.
    std::thread([conn = delegate->vncConnection()] { conn->doMacro("[LOGINS]"); }).join();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return visibleClass() == "LoginListViewController"; },
                                                   kRunawaySeconds))
        << "the screen is " << visibleClass();
    ASSERT_TRUE(ui::containsVisibleText(*window(), "Desk")) << ui::describeVisibleTexts(*window());

    const auto tapped = Clock::now();
    EXPECT_EQ(ui::tapText(*window(), "Desk"), "");
    settle(0.5);
    EXPECT_NE(visibleClass(), "LoginListViewController") << "the list closed";

    const std::string want = "alice\twonder1\n";
    const std::string got = xterm.waitForText(want);
    EXPECT_EQ(got, want) << "the line read back is the user, a tab, the password";

    // The parts are sent 0.1 s apart (the screen test times each send on the virtual clock).
    // Here only what a busy machine cannot shorten is held to them: the three pauses all lie
    // between the tap and the moment Return is seen at the desktop. A span between two keys
    // seen there can shrink (on a busy machine the first key arrived 0.12 s late while Return
    // did not), so none is asserted.
    const auto keys = stamped.keys();
    ASSERT_EQ(keys.size(), 14u);
    EXPECT_EQ(keys[5].sym, 0xFF09u) << "Tab";
    EXPECT_EQ(keys[13].sym, 0xFF0Du) << "Return";
    EXPECT_GE(std::chrono::duration<double>(keys[13].at - tapped).count(), 0.3)
        << "Return came before the three pauses after the tap were over";
}

TEST_F(LoginsOnXvncTest, TheDisconnectRowDropsTheConnectionAndShowsTheConnectionList) {
    XvncServer desktop;
    ASSERT_TRUE(desktop.ready()) << "Xvnc did not start";
    launch();
    ASSERT_NO_FATAL_FAILURE(connectTo(desktop));

    auto settings = screenNamed("SettingsViewController");
    ASSERT_TRUE(settings);
    delegate->navigationController()->pushViewControllerAnimated(settings, false);
    settle(0.2);
    EXPECT_EQ(ui::tapText(*window(), "Disconnect"), "");
    EXPECT_TRUE(
        platform::RunLoop::main().runUntil([&] { return !delegate->vncConnection()->isConnected(); }, kRunawaySeconds));
    EXPECT_EQ(visibleClass(), "ConnectionListViewController") << "the connection list shows";
    EXPECT_FALSE(delegate->lastConnection().isDictionary()) << "the last connection is forgotten";
    settle(1.2);
    EXPECT_NE(delegate->navigationController()->topViewController(), settings) << "the settings left";
}

}  // namespace
}  // namespace zr::testing
