// The trackpad screen end to end: the screen shown as the application's root with the real
// VncConnection connected to TigerVNC Xvnc on loopback; a touch script played on the window
// is hit-tested to the screen's surface, and the X server's pointer moves and its buttons click
// (observed with xdotool and the XInput2 observer). The typing strip types into an xterm on
// that desktop, and a gesture command set on the Advanced screen reaches it as a key.
#include <chrono>
#include <fstream>
#include <thread>

#include "TrackpadScreenTestSupport.h"
#include "common/NotificationRecorder.h"
#include "common/RealServers.h"
#include "remote/VncConnection.h"
#include "screens/ScreenPresentation.h"
#include "screens/TextFieldCell.h"
#include "trackpad/TrackpadLayouts.h"
#include "trackpad/TrackpadSettingsViewController.h"
#include "ui/ViewFinder.h"
#include "common/RunawayBound.h"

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
    observer.waitFor([](const auto& l) { return buttonLines(l).size() >= 4; }, kRunawaySeconds);
    EXPECT_EQ(buttonLines(observer.lines()), (Lines{"button down 1", "button up 1", "button down 3", "button up 3"}));
}

/// The trackpad screen against an xterm on the desktop that runs `cat > file`, so the file
/// holds what the X program got.
class TypingStripEndToEnd : public TrackpadScreenEndToEnd {
protected:
    void startXterm() {
        ASSERT_TRUE(desktop->ready()) << "Xvnc did not start";
        xterm = std::make_unique<XtermOnDisplay>(desktop->display());
        ASSERT_TRUE(xterm->ready()) << "xterm did not start";
    }
    std::string xtermText(const std::string& want) { return xterm->waitForText(want); }
    /// The keys the X display has down now (`xinput query-state` of the keyboard the VNC server
    /// types with), as "key[N]=down" lines.
    std::string keysDown() {
        const std::string out = commandOutput("DISPLAY=:" + std::to_string(desktop->display()) +
                                              " xinput query-state 'TigerVNC keyboard' 2>&1");
        std::string down;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (line.find("=down") != std::string::npos) down += line + " ";
        return out.find("key[") == std::string::npos ? "no key state: " + out : down;
    }
    /// A finger rests on the keyboard button for a second, then lifts.
    void longPressKeyboardButton() {
        const auto& button = screen->keyboardButton();
        const ui::CGPoint at = button->convertPointToView(
            ui::CGPointMake(button->bounds().size.width / 2, button->bounds().size.height / 2), window.get());
        window->sendTouchSteps({{1, UITouchPhase::Began, at, clock->nowSeconds(), 1}});
        runFor(1.0);
        window->sendTouchSteps({{1, UITouchPhase::Ended, at, clock->nowSeconds(), 1}});
        runFor(0.1);
    }

    std::unique_ptr<XtermOnDisplay> xterm;
};

TEST_F(TypingStripEndToEnd, TypedTextAndAShiftedLetterReachTheXterm) {
    startXterm();
    Observer observer(desktop->display());
    ASSERT_TRUE(observer.waitReady());
    show();
    vnc->connectToHostOnPort("127.0.0.1", desktop->port());
    ASSERT_TRUE(notes.waitFor("ConnectionSuccess")) << "no connection";
    observer.clear();

    longPressKeyboardButton();
    ASSERT_TRUE(screen->isSplit());
    auto& field = *screen->outlets().textField;
    field.typeText("hello");
    field.deleteBackward();
    field.pressReturn();
    ASSERT_EQ(ui::tapText(*window, "SHIFT"), "");
    field.typeText("a");
    field.pressReturn();
    runFor(0.5);
    EXPECT_EQ(xtermText("hell\nA\n"), "hell\nA\n");

    // Held when split mode ends, released on the way out.
    ASSERT_EQ(ui::tapText(*window, "CTRL"), "");
    screen->setAppearCount(2);
    ASSERT_EQ(ui::tapText(*window, "Keyboard"), "");
    EXPECT_FALSE(screen->isSplit());
    runFor(0.5);
    observer.waitFor([](const auto& l) { return !l.empty() && l.back() == "key up 0xffe3"; }, kRunawaySeconds);
    EXPECT_EQ(keysDown(), "") << "every key is up on the computer";
}

TEST_F(TypingStripEndToEnd, AThreeFingerCommandSetOnTheAdvancedScreen) {
    ASSERT_TRUE(desktop->ready()) << "Xvnc did not start";
    registerTrackpadLayouts();
    Observer observer(desktop->display());
    ASSERT_TRUE(observer.waitReady());
    show();
    vnc->connectToHostOnPort("127.0.0.1", desktop->port());
    ASSERT_TRUE(notes.waitFor("ConnectionSuccess")) << "no connection";

    // The settings screen pushes it by this name from "More Trackpad Options".
    auto advanced = screenNamed("TrackpadSettingsViewController");
    ASSERT_TRUE(advanced);
    nav->pushViewControllerAnimated(advanced, false);
    // The first "Swipe Up" is the three-finger one (the four-finger one follows).
    auto swipeUp = ui::findControlByCaption<ui::UITextField>(*window, "Swipe Up", "field");
    ASSERT_TRUE(swipeUp) << swipeUp.error;
    EXPECT_EQ((*swipeUp)->tag(), 41);
    (*swipeUp)->becomeFirstResponder();
    (*swipeUp)->typeText("[F5]");
    (*swipeUp)->pressReturn();
    nav->popViewControllerAnimated(false);
    runFor(0.5);
    observer.clear();

    std::vector<TouchStep> swipe;
    const double xs[] = {100, 150, 200};
    for (int f = 0; f < 3; ++f) swipe.push_back({f + 1, UITouchPhase::Began, onSurface(xs[f], 250), 0, 0});
    for (int e = 1; e <= 5; ++e)
        for (int f = 0; f < 3; ++f)
            swipe.push_back({f + 1, UITouchPhase::Moved, onSurface(xs[f], 250 - 20 * e), 0.1 * e, 0});
    for (int f = 0; f < 3; ++f) swipe.push_back({f + 1, UITouchPhase::Ended, onSurface(xs[f], 150), 0.6, 0});
    play(swipe);
    EXPECT_TRUE(observer.waitFor([](const auto& l) {
        const auto downs = keyDowns(l);
        return std::find(downs.begin(), downs.end(), 0xFFC2u) != downs.end();
    })) << "F5 pressed on the computer";
}

}  // namespace
}  // namespace zr::testing
