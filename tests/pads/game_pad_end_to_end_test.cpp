// The game pad end to end: the real VncConnection connected to TigerVNC Xvnc on loopback, the
// default game profile's pads opened as their footer tabs name them, touches played on the
// window; the X display's keys and buttons are watched with the XInput2 observer and its
// pointer with xdotool. Nothing may stay down on the display, however the screen is left.
#include <map>

#include "GamePadTestSupport.h"
#include "common/NotificationRecorder.h"
#include "common/RealServers.h"
#include "core/ProfileFolder.h"
#include "pads/GamePadFile.h"
#include "platform/Bundle.h"
#include "remote/VncConnection.h"
#include "ui/ViewFinder.h"

namespace zr::testing {
namespace {

using ui::UITouchPhase;
using Lines = std::vector<std::string>;

constexpr unsigned kKeyD = 0x64, kKeyN = 0x6e, kSpace = 0x20, kUp = 0xff52;

/// Keys ("key 0x...") and buttons ("button N") pressed more often than released.
Lines stillDown(const Lines& lines) {
    std::map<std::string, int> balance;
    for (const auto& l : lines) {
        const bool down = l.find(" down ") != std::string::npos, up = l.find(" up ") != std::string::npos;
        if (!down && !up) continue;
        std::string what = l.substr(0, l.find(' ')) + l.substr(l.find(down ? " down" : " up") + (down ? 5 : 3));
        balance[what] += down ? 1 : -1;
    }
    Lines out;
    for (const auto& [what, n] : balance)
        if (n > 0) out.push_back(what);
    return out;
}

std::string keyLine(const char* phase, unsigned sym) {
    char line[40];
    std::snprintf(line, sizeof line, "key %s 0x%04x", phase, sym);
    return line;
}
bool has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class GamePadEndToEnd : public WithSuiteXvnc<GamePadTest> {
protected:
    GamePadEndToEnd() {
        const auto games = std::filesystem::path(platform::Bundle::mainBundle().resourcePath()) / "Apps" / kProfile;
        for (const char* file : {"trackpad.plist", "gamepad.plist", "Racing.plist"})
            std::filesystem::copy_file(games / file, profileFolder() / file,
                                       std::filesystem::copy_options::overwrite_existing);
        services->connectionOverride = vnc;
        world.advance(1.0);  // the first pointer move after connecting is due at once
    }
    ~GamePadEndToEnd() override { vnc->disconnect(); }

    void connect() {
        ASSERT_TRUE(desktop->ready()) << "Xvnc did not start";
        ASSERT_TRUE(observer.waitReady());
        vnc->connectToHostOnPort("127.0.0.1", desktop->port());
        ASSERT_TRUE(notes.waitFor("ConnectionSuccess")) << "no connection";
        desktop->resetCapsLock();
    }
    /// The pad of the profile's footer tab captioned `caption`, opened as its action names it.
    void openTab(const std::string& caption) {
        for (const auto& tab : ProfileFolder::current().trackpadConfig(kProfile).buttons) {
            if (tab.text != caption) continue;
            ASSERT_EQ(tab.action.rfind(kGamePadActionTag, 0), 0u) << tab.action;
            present(tabActionName(tab.action));
            return;
        }
        FAIL() << "no tab " << caption;
    }
    /// Sends one event of touches and lets the display see it.
    void send(std::vector<ui::TouchStep> steps) {
        for (auto& s : steps) s.time = platform::Clock::current().nowSeconds();
        world.window->sendTouchSteps(steps);
    }
    bool sees(const std::string& line) {
        return observer.waitFor([&](const Lines& l) { return has(l, line); });
    }

    Observer observer{desktop ? desktop->display() : 0};
    std::shared_ptr<VncConnectionEnvironment> environment = std::make_shared<VncConnectionEnvironment>();
    std::shared_ptr<VncConnection> vnc = VncConnection::create(environment);
    NotificationRecorder notes{"ConnectionSuccess"};
};

TEST_F(GamePadEndToEnd, StickAndRowButtonHoldKeysWhileTouchedAndTheTrackpadMovesAndClicks) {
    connect();
    openTab("Game Pad");
    ASSERT_TRUE(screen);
    ASSERT_EQ(screen->outlets().zoneLabels[0]->text(), "Fire") << "the default game pad file";
    const auto& stick = *screen->outlets().arrowPad;
    const auto& pad = *screen->outlets().trackPad;
    const double cx = stick.bounds().size.width / 2, cy = stick.bounds().size.height / 2;

    // The stick pushed right holds "d" as long as the finger stays.
    observer.clear();
    send({at(stick, 1, UITouchPhase::Began, cx + 80, cy, 0)});
    ASSERT_TRUE(sees(keyLine("down", kKeyD)));
    EXPECT_FALSE(observer.waitFor([](const Lines& l) { return has(l, keyLine("up", kKeyD)); }, 0.5))
        << "released while still pushed";
    send({at(stick, 1, UITouchPhase::Ended, cx + 80, cy, 0)});
    EXPECT_TRUE(sees(keyLine("up", kKeyD)));

    // "Jump" holds the space bar while touched.
    const auto jump = ui::findText(*world.window, "Jump");
    ASSERT_TRUE(jump) << jump.error;
    const auto& button = *screen->rowButtons().front();
    send({at(button, 2, UITouchPhase::Began, 20, 20, 0)});
    ASSERT_TRUE(sees(keyLine("down", kSpace)));
    EXPECT_FALSE(observer.waitFor([](const Lines& l) { return has(l, keyLine("up", kSpace)); }, 0.5));
    send({at(button, 2, UITouchPhase::Ended, 20, 20, 0)});
    EXPECT_TRUE(sees(keyLine("up", kSpace)));

    // Tracking is on: a drag on the trackpad moves the X pointer.
    vnc->moveMouseByXAndY(400, 300);
    world.advance(0.5);
    ASSERT_TRUE(pollUntil([&] {
        auto p = desktop->pointer();
        return p && p->first >= 400 && p->second >= 300;
    }));
    const auto before = *desktop->pointer();
    std::vector<ui::TouchStep> drag = {at(pad, 3, UITouchPhase::Began, 60, 60, 0)};
    for (int e = 1; e <= 4; ++e) drag.push_back(at(pad, 3, UITouchPhase::Moved, 60 + 4 * e, 60 + 2 * e, 0.1 * e));
    drag.push_back(at(pad, 3, UITouchPhase::Ended, 76, 68, 0.5));
    play(drag);
    world.advance(1.0);
    // (4, 2) per event at 2.5: (12, 4) from the second move on.
    EXPECT_TRUE(desktop->waitForPointer(before.first + 36, before.second + 12))
        << "from " << before.first << "," << before.second;

    // A quick tap in zone 1 ("Fire", no macro) clicks the left button.
    observer.clear();
    play({at(pad, 4, UITouchPhase::Began, 30, 30, 0), at(pad, 4, UITouchPhase::Ended, 30, 30, 0.1)});
    world.advance(0.5);
    observer.waitFor([](const Lines& l) { return buttonLines(l).size() >= 2; });
    EXPECT_EQ(buttonLines(observer.lines()), (Lines{"button down 1", "button up 1"}));
    EXPECT_EQ(stillDown(observer.lines()), Lines{});
}

TEST_F(GamePadEndToEnd, NothingStaysDownOnTheDisplayOnAnyPath) {
    connect();
    const struct Row {
        const char* name;
        std::function<void(GamePadEndToEnd&)> leave;
    } rows[] = {
        {"a call cancels the touches", [](GamePadEndToEnd& t) { t.world.window->cancelAllTouches(); }},
        {"the close button", [](GamePadEndToEnd& t) { EXPECT_EQ(ui::tapText(*t.world.window, "Close"), ""); }},
        {"the application dismisses the screen",
         [](GamePadEndToEnd& t) { t.root->dismissModalViewControllerAnimated(true); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        observer.clear();
        openTab("Racing");
        ASSERT_TRUE(screen);
        const auto& stick = *screen->outlets().arrowPad;
        const auto& pad = *screen->outlets().trackPad;
        // "Brake" (space), the stick up, zone 1 ("Nitro", "n"): all held at once.
        send({at(*screen->rowButtons().front(), 1, UITouchPhase::Began, 20, 20, 0),
              at(stick, 2, UITouchPhase::Began, stick.bounds().size.width / 2, stick.bounds().size.height / 2 - 80, 0),
              at(pad, 3, UITouchPhase::Began, 30, 30, 0)});
        ASSERT_TRUE(observer.waitFor([](const Lines& l) {
            return has(l, keyLine("down", kSpace)) && has(l, keyLine("down", kUp)) && has(l, keyLine("down", kKeyN));
        })) << ::testing::PrintToString(observer.lines());
        row.leave(*this);
        world.window->cancelAllTouches();
        EXPECT_TRUE(observer.waitFor([](const Lines& l) { return stillDown(l).empty(); }))
            << ::testing::PrintToString(stillDown(observer.lines()));
        root->dismissModalViewControllerAnimated(false);
    }
}

}  // namespace
}  // namespace zr::testing
