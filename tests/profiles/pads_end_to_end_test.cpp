// Pads and the overlay of the default "Presentation" profile driving the real connection: one
// script of touches on the window (a pad tab opened, a button tapped and one held, a swipe to
// the overlay tab, an overlay button tapped and one held) played against TigerVNC Xvnc on
// loopback, where the XInput2 observer reports the keys, and against the scripted companion
// server, which reports its JSON lines.
#include <sstream>

#include "PadsTestSupport.h"
#include "common/CompanionKeys.h"
#include "common/NotificationRecorder.h"
#include "common/PythonPeer.h"
#include "common/RealServers.h"
#include "remote/VncConnection.h"
#include "ui/ViewFinder.h"
#include "common/RunawayBound.h"

namespace zr::testing {
namespace {

using ui::TouchStep;
using ui::UITouchPhase;

constexpr unsigned kLeft = 0xff51, kRight = 0xff53, kF5 = 0xffc2;

class PadsEndToEndTest : public PadsScreenTest {
protected:
    PadsEndToEndTest() {
        services->connectionOverride = vnc;
        advance(1.0);
        installDefaultProfiles();
        setSetting("Profile", platform::Value("Presentation"));
    }
    ~PadsEndToEndTest() override { vnc->disconnect(); }
    void connect(const std::string& port) {
        vnc->connectToHostOnPort("127.0.0.1", port);
        ASSERT_TRUE(notes.waitFor("ConnectionSuccess"));
    }
    ui::CGPoint pointOf(const std::string& text) {
        auto found = ui::findText(*window, text);
        EXPECT_TRUE(found) << found.error;
        return found ? found->tapPoint() : ui::CGPointMake(0, 0);
    }
    void touch(UITouchPhase phase, ui::CGPoint p) { window->sendTouchSteps({TouchStep{1, phase, p, now(), 1}}); }
    void tap(const std::string& text) {
        EXPECT_EQ(ui::tapText(*window, text), "");
        advance(0.5);
    }
    void hold(const std::string& text, double seconds) {
        const auto p = pointOf(text);
        touch(UITouchPhase::Began, p);
        advance(seconds);
        touch(UITouchPhase::Ended, p);
        advance(0.5);
    }
    void swipe(const std::string& from, double dx) {
        const auto p = pointOf(from);
        touch(UITouchPhase::Began, p);
        for (int i = 1; i <= 5; ++i) {
            advance(0.02);
            touch(UITouchPhase::Moved, ui::CGPointMake(p.x + dx * i / 5, p.y));
        }
        touch(UITouchPhase::Ended, ui::CGPointMake(p.x + dx, p.y));
        advance(1.0);
    }

    /// What a person does: the keys pad, "Next" tapped, "Previous" held 0.72 s (pressed when the
    /// hold begins at 0.5 s and every 0.05 s: 5 presses); a swipe right to the slides overlay,
    /// "Start" tapped, "Next" held 0.75 s (its repeat is 0.1 s: 3 presses).
    void playScript() {
        show();
        appearAgain();
        advance(1.0);
        ASSERT_EQ(screen->overlayName(), "Slides") << "the profile opens on its first tab";
        tap("Keys");
        advance(1.0);
        ASSERT_EQ(screen->activeTabButton(), 2);
        tap("Next");
        hold("Previous", 0.72);
        swipe("First", 120);
        ASSERT_EQ(screen->overlayName(), "Slides");
        tap("Start");
        hold("Next", 0.75);
    }

    std::shared_ptr<VncConnection> vnc = VncConnection::create();
    NotificationRecorder notes{"ConnectionSuccess"};
};

TEST_F(PadsEndToEndTest, PadAndOverlayKeysReachXvnc) {
    ObservedDesktop computer;
    ASSERT_EQ(computer.problem(), "");
    auto& [desktop, observer] = computer;
    connect(desktop.port());
    observer.clear();

    playScript();

    const std::vector<unsigned> expected = {kRight, kLeft, kLeft, kLeft, kLeft, kLeft, kF5, kRight, kRight, kRight};
    EXPECT_TRUE(observer.waitFor([&](const auto& l) { return keyDowns(l).size() >= expected.size(); }));
    std::ostringstream seen;
    for (const auto& l : observer.lines())
        if (l.rfind("key", 0) == 0) seen << l << "; ";
    EXPECT_EQ(keyDowns(observer.lines()), expected) << seen.str();
    auto ups = [](const std::vector<std::string>& lines, unsigned sym) {
        char line[32];
        std::snprintf(line, sizeof line, "key up 0x%04x", sym);
        return std::count(lines.begin(), lines.end(), std::string(line));
    };
    // The last release comes after the last press.
    observer.waitFor([&](const auto& l) { return ups(l, kRight) >= 2; }, kRunawaySeconds);
    const auto lines = observer.lines();
    EXPECT_EQ(ups(lines, kLeft), 1) << "a held key is released exactly once";
    EXPECT_EQ(ups(lines, kRight), 2);
    EXPECT_EQ(ups(lines, kF5), 1);
}

TEST_F(PadsEndToEndTest, TheSameScriptToTheCompanionServer) {
    PythonPeer peer("zorvo_connect_server.py", {"--auth", "none", "--os", "Windows 10"});
    connect(peer.port());
    playScript();

    const auto got = companionKeys(peer, 2.0, 101);
    const std::vector<std::string> want = {"+RIGHT", "-RIGHT", "+LEFT", "+LEFT",  "+LEFT",  "+LEFT",  "+LEFT",
                                           "-LEFT",  "+F5",    "-F5",   "+RIGHT", "+RIGHT", "+RIGHT", "-RIGHT"};
    EXPECT_EQ(got, want) << joinedKeys(got);
}

}  // namespace
}  // namespace zr::testing
