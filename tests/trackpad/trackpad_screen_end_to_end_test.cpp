// The trackpad screen end to end: the screen shown as the application's root with the real
// VncConnection connected to TigerVNC Xvnc on loopback; a touch script played on the window
// is hit-tested to the screen's surface, and the X server's pointer moves and its buttons click
// (observed with xdotool and the XInput2 observer).
#include <chrono>
#include <thread>

#include "TrackpadScreenTestSupport.h"
#include "common/NotificationRecorder.h"
#include "common/RealServers.h"
#include "remote/VncConnection.h"

namespace zr::testing {
namespace {

using Lines = std::vector<std::string>;
using ui::TouchStep;
using ui::UITouchPhase;

class TrackpadScreenEndToEnd : public TrackpadScreenTest {
protected:
    static void SetUpTestSuite() { desktop = new XvncServer(); }
    static void TearDownTestSuite() {
        delete desktop;
        desktop = nullptr;
    }
    TrackpadScreenEndToEnd() {
        services->connectionOverride = vnc;
        advance(1.0);  // the first pointer move after connecting is due at once
    }
    ~TrackpadScreenEndToEnd() override {
        vnc->disconnect();
    }

    /// Lets virtual time pass in 1 ms slices, the surface's queued sends running after each.
    void runFor(double seconds) {
        const double end = clock->nowSeconds() + seconds;
        while (clock->nowSeconds() < end - 1e-9) {
            platform::RunLoop::main().advance(std::min(0.001, end - clock->nowSeconds()));
            screen->trackpadView()->operationQueue().waitUntilAllOperationsAreFinished();
        }
    }
    /// Plays the steps (times from now, window coordinates) on the window.
    void play(std::vector<TouchStep> steps, double thenWait = 1.0) {
        double at = 0;
        std::size_t i = 0;
        while (i < steps.size()) {
            std::size_t j = i + 1;
            while (j < steps.size() && steps[j].time == steps[i].time) ++j;
            runFor(steps[i].time - at);
            at = steps[i].time;
            const double base = clock->nowSeconds();
            std::vector<TouchStep> event(steps.begin() + static_cast<long>(i), steps.begin() + static_cast<long>(j));
            for (auto& s : event) s.time = base;
            window->sendTouchSteps(event);
            screen->trackpadView()->operationQueue().waitUntilAllOperationsAreFinished();
            i = j;
        }
        runFor(thenWait);
    }
    /// A point of the surface in window coordinates.
    ui::CGPoint onSurface(double x, double y) {
        return screen->trackpadView()->convertPointToView(ui::CGPointMake(x, y), window.get());
    }
    TouchStep step(UITouchPhase phase, double x, double y, double t) { return {1, phase, onSurface(x, y), t, 0}; }

    static XvncServer* desktop;
    std::shared_ptr<VncConnectionEnvironment> environment = std::make_shared<VncConnectionEnvironment>();
    std::shared_ptr<VncConnection> vnc = VncConnection::create(environment);
    NotificationRecorder notes{"ConnectionSuccess"};
};
XvncServer* TrackpadScreenEndToEnd::desktop = nullptr;

TEST_F(TrackpadScreenEndToEnd, TouchesOnTheScreenMoveAndClickTheXPointer) {
    ASSERT_TRUE(desktop->ready()) << "Xvnc did not start";
    Observer observer(desktop->display());
    ASSERT_TRUE(observer.waitReady());
    show();
    EXPECT_EQ(screen->appearCount(), 1);
    vnc->connectToHostOnPort("127.0.0.1", desktop->port());
    ASSERT_TRUE(notes.waitFor("ConnectionSuccess")) << "no connection";
    EXPECT_EQ(screen->appearCount(), 2) << "the connection result counts";
    EXPECT_FALSE(screen->settingsButton()->isSelected());
    ASSERT_TRUE(pollUntil([&] { return desktop->pointer().has_value(); }));
    // Away from the screen's edges, so no move is clamped.
    vnc->moveMouseByXAndY(400, 300);
    runFor(0.3);
    ASSERT_TRUE(pollUntil([&] {
        auto p = desktop->pointer();
        return p && p->first >= 400 && p->second >= 300;
    }));
    runFor(1.0);
    observer.clear();

    // A drag: (4, 2) per event at the default speed 2.5 gives (8, 3) from the second event on.
    const auto before = *desktop->pointer();
    std::vector<TouchStep> drag = {step(UITouchPhase::Began, 150, 200, 0)};
    for (int e = 1; e <= 4; ++e) drag.push_back(step(UITouchPhase::Moved, 150 + 4 * e, 200 + 2 * e, 0.1 * e));
    drag.push_back(step(UITouchPhase::Ended, 166, 208, 0.5));
    play(drag);
    EXPECT_TRUE(desktop->waitForPointer(before.first + 24, before.second + 9))
        << "from " << before.first << "," << before.second;
    EXPECT_EQ(buttonLines(observer.lines()), Lines{});

    // A tap clicks the left button; the right click zone of the button strip the right one.
    play({step(UITouchPhase::Began, 150, 200, 0), step(UITouchPhase::Ended, 150, 200, 0.1)});
    play({step(UITouchPhase::Began, 250, 20, 0), step(UITouchPhase::Ended, 250, 20, 0.3)});
    observer.waitFor([](const auto& l) { return buttonLines(l).size() >= 4; }, 10.0);
    EXPECT_EQ(buttonLines(observer.lines()), (Lines{"button down 1", "button up 1", "button down 3", "button up 3"}));
}

}  // namespace
}  // namespace zr::testing
