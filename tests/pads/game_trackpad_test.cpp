// The game trackpad: its zones as buttons with tracking off, and with tracking on the taps,
// the pointer's acceleration, two-finger scrolling, the double-tap drag with its grace time,
// and the releases that keep nothing held when touches are cancelled or the screen goes.
#include "GamePadTestSupport.h"
#include "pads/GameTrackPadView.h"

namespace zr::testing {
namespace {

using ui::TouchStep;
using ui::UITouchPhase;
using Lines = std::vector<std::string>;

constexpr UITouchPhase kTouchDown = UITouchPhase::Began, kTouchMove = UITouchPhase::Moved, kLift = UITouchPhase::Ended,
                       kTouchCancel = UITouchPhase::Cancelled;

// The clock, the connection and the recorded lines come from the base fixture. The pad is replaced
// by `freshPad`, so a held button or a remembered finger cannot leak from one table row into the
// next.
class GameTrackPadTest : public GamePadTest {
public:
    /// A 200 x 200 pad: zones split at 100 both ways.
    void freshPad() {
        // The touch points used below place the zones: (50, 50) is zone 1, (150, 50) zone 2, (50,
        // 150) zone 3 and (150, 150) zone 4.
        pad = ui::UIView::create<GameTrackPadView>(ui::CGRectMake(0, 0, 200, 200));
        // Zones are numbered from 1. Each gets its own image view, so a test can ask whether one
        // zone is highlighted apart from the others.
        for (int n = 1; n <= 4; ++n)
            pad->setZoneImage(n, std::make_shared<ui::UIImageView>(ui::CGRectMake(0, 0, 10, 10)));
    }
    // One scripted case. Touch times and `until` are seconds counted from the start of the row,
    // and `expected` is the complete list of calls, so one call too many fails the row as well. An
    // empty `setup` leaves the new pad as it was created.
    struct Row {
        const char* name;
        std::function<void(GameTrackPadView&)> setup;
        std::vector<TouchStep> script;
        double until;
        Lines expected;
    };
    // Plays the rows one after another on the same clock, with a new pad and a new driver each
    // time. The setup runs before `mark()`, so whatever it might send is not counted among the
    // row's lines.
    void runTable(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            freshPad();
            if (row.setup) row.setup(*pad);
            ui::TouchDriver driver(pad);
            mark();
            driver.playTouchScript(row.script);
            // The script has already used up part of the row's time, so only the rest is added: a
            // script ending at 0.3 with `until` 0.5 runs 0.2 s more. This tail is where the
            // delayed releases arrive, those 0.05 s after a tap or 0.5 s after a drag's lift.
            world.advance(row.until - (platform::Clock::current().nowSeconds() - start));
            EXPECT_EQ(holdLines(lines()), row.expected);
            // Asks the pad itself, apart from the lines it sent: a row whose expected lines forgot
            // a release would still fail here.
            EXPECT_FALSE(pad->holdsAnything()) << "something stays held";
        }
    }
    // Builds one step. `taps` is the tap count the touch reports; the scripts below pass 2 for the
    // second touch of a double tap, which is what starts a held drag when tracking is on.
    static TouchStep f(int finger, UITouchPhase phase, double x, double y, double t, unsigned taps = 0) {
        return {finger, phase, {x, y}, t, taps};
    }
    std::shared_ptr<GameTrackPadView> pad;
};

// Makes a row's setup. The arguments are captured by value because the setup runs later, from
// `runTable`, when they no longer exist. A zone missing from `macros` stays empty and acts as a
// mouse button: the left one for zones 1 and 3, the right one for zone 4.
auto tracking(bool on, std::vector<std::pair<int, std::string>> macros = {}, float speed = 2.5f) {
    return [on, macros, speed](GameTrackPadView& pad) {
        pad.setTrackingEnabled(on);
        pad.setTrackingSpeed(speed);
        for (const auto& [zone, macro] : macros) pad.setZoneMacro(zone, macro);
    };
}

// With tracking off a zone goes down at the touch and up at the lift, and moving within it changes
// nothing. The two-finger rows fix the shared release: the first lift, at 0.2, lets go of both
// zones, and the second one must not send another release. In the last row a coordinate of exactly
// 100 still counts as left or top, while 100.5 is already right or bottom.
TEST_F(GameTrackPadTest, TrackingOffZonesAreButtons) {
    runTable({
        {"an empty zone 1 is the left button: down at the touch, up at the lift",
         tracking(false),
         {f(1, kTouchDown, 50, 50, 0), f(1, kLift, 50, 50, 0.3)},
         0.5,
         {"0.00 pressMouseLeft", "0.30 releaseMouseLeft"}},
        {"an empty zone 4 is the right button",
         tracking(false),
         {f(1, kTouchDown, 150, 150, 0), f(1, kLift, 150, 150, 0.3)},
         0.5,
         {"0.00 pressMouseRight", "0.30 releaseMouseRight"}},
        {"a macro zone presses its macro and releases it at the lift",
         tracking(false, {{3, "[r]"}}),
         {f(1, kTouchDown, 50, 150, 0), f(1, kTouchMove, 60, 160, 0.1), f(1, kLift, 60, 160, 0.3)},
         0.5,
         {"0.00 press [r]", "0.30 release [r]"}},
        {"fingers on two zones: both pressed, one lift releases both, the other lift sends nothing more",
         tracking(false, {{1, "[n]"}}),
         {f(1, kTouchDown, 50, 50, 0), f(2, kTouchDown, 150, 150, 0.1), f(1, kLift, 50, 50, 0.2), f(2, kLift, 150, 150, 0.3)},
         0.5,
         {"0.00 press [n]", "0.10 pressMouseRight", "0.20 release [n]", "0.20 releaseMouseRight"}},
        {"two fingers landing in one event press one zone",
         tracking(false, {{1, "[n]"}, {2, "[h]"}}),
         {f(1, kTouchDown, 50, 50, 0), f(2, kTouchDown, 150, 50, 0), f(1, kLift, 50, 50, 0.2), f(2, kLift, 150, 50, 0.2)},
         0.5,
         {"0.00 press [n]", "0.20 release [n]"}},
        {"middle lines belong to the left and top zones",
         tracking(false, {{1, "[1]"}, {2, "[2]"}, {3, "[3]"}, {4, "[4]"}}),
         {f(1, kTouchDown, 100, 100, 0), f(1, kLift, 100, 100, 0.1), f(1, kTouchDown, 100, 100.5, 0.2), f(1, kLift, 100, 100.5, 0.3),
          f(1, kTouchDown, 100.5, 100, 0.4), f(1, kLift, 100.5, 100, 0.5)},
         0.6,
         {"0.00 press [1]", "0.10 release [1]", "0.20 press [3]", "0.30 release [3]", "0.40 press [2]",
          "0.50 release [2]"}},
    });
}

// With tracking on nothing can be pressed at the touch, since it may turn into a pointer move, so
// the click comes at the lift and its release 0.05 s later. Both limits exclude their own value:
// 12 points and 0.2 s are no longer a tap. They apply to fingers that sent move events, which is
// why a still finger clicks even after 2 s. The 12-point row uses speed 0 so that its second move
// is sent as the plain 6 points.
TEST_F(GameTrackPadTest, TrackingOnTaps) {
    runTable({
        {"a quick tap in zone 2 presses at the lift and releases 0.05 s later",
         tracking(true, {{2, "[h]"}}),
         {f(1, kTouchDown, 150, 50, 0), f(1, kLift, 150, 50, 0.1)},
         0.5,
         {"0.10 press [h]", "0.15 release [h]"}},
        {"a touch without move events is a tap however long it stayed",
         tracking(true),
         {f(1, kTouchDown, 50, 150, 0), f(1, kLift, 50, 150, 2.0)},
         2.5,
         {"2.00 pressMouseLeft", "2.05 releaseMouseLeft"}},
        {"a touch that moved is a tap within 12 points and under 0.2 s",
         tracking(true),
         {f(1, kTouchDown, 150, 150, 0), f(1, kTouchMove, 151, 150, 0.05), f(1, kTouchMove, 152, 150, 0.1), f(1, kLift, 152, 150, 0.15)},
         0.5,
         {"0.10 moveMouseByXAndY 1 0", "0.15 pressMouseRight", "0.20 releaseMouseRight"}},
        {"a touch that moved and stayed 0.2 s is no tap",
         tracking(true),
         {f(1, kTouchDown, 150, 150, 0), f(1, kTouchMove, 151, 150, 0.05), f(1, kLift, 151, 150, 0.2)},
         0.5,
         {}},
        {"a touch that moved 12 points is no tap",
         tracking(true, {}, 0),
         {f(1, kTouchDown, 150, 150, 0), f(1, kTouchMove, 156, 150, 0.05), f(1, kTouchMove, 162, 150, 0.1), f(1, kLift, 162, 150, 0.15)},
         0.5,
         {"0.10 moveMouseByXAndY 6 0"}},
        {"two fingers tapping together click nothing",
         tracking(true),
         {f(1, kTouchDown, 50, 50, 0), f(2, kTouchDown, 150, 50, 0), f(1, kLift, 50, 50, 0.1), f(2, kLift, 150, 50, 0.1)},
         0.5,
         {}},
    });
}

// The distance sent is the delta plus its square x 0.2 x speed, with the sign of the delta kept
// and the fraction dropped.
TEST_F(GameTrackPadTest, PointerAcceleration) {
    // The first move event of a finger never moves the pointer; the second moves by `dx`.
    const struct Row {
        const char* name;
        double dx;
        float speed;
        bool zorvo, mac;
        // The one call expected, without its time. For the 0.9 row the whole formula would give
        // 0.9 + 0.81 x 0.5 = 1.305 and send 1; the expected 0 therefore means that a delta below
        // one point gets no acceleration. A speed of -4 used as it stands would turn 7 into 7 -
        // 39.2, a move backwards, so it has to count as 0.
        std::string expected;
    } rows[] = {
        {"3 points at 2.5: 3 + 9 x 0.2 x 2.5 = 7.5, sent as 7", 3, 2.5f, false, false, "moveMouseByXAndY 7 0"},
        {"with the companion server on a PC the quadratic term is x 0.6: 5.7, sent as 5", 3, 2.5f, true, false,
         "moveMouseByXAndY 5 0"},
        {"the companion server on a Mac: no 0.6", 3, 2.5f, true, true, "moveMouseByXAndY 7 0"},
        {"-3 gives -7", -3, 2.5f, false, false, "moveMouseByXAndY -7 0"},
        {"0.9 truncates to 0", 0.9, 2.5f, false, false, "moveMouseByXAndY 0 0"},
        {"speed 0 (no sensitivity): the raw delta", 7, 0.0f, false, false, "moveMouseByXAndY 7 0"},
        {"a negative speed counts as 0", 7, -4.0f, false, false, "moveMouseByXAndY 7 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        freshPad();
        // `tracking` returns a function, which is called here at once on the new pad.
        tracking(true, {}, row.speed)(*pad);
        // The connection is shared by the rows, so both flags are written every time; otherwise a
        // companion server or Mac setting would carry over into the rows after it.
        connection->zorvoVNC = row.zorvo;
        connection->mac = row.mac;
        ui::TouchDriver driver(pad);
        mark();
        // The move at 0.3 stays on the spot to use up the first move event, so the one at 0.4
        // carries exactly `dx`. The touch ends with a cancel, which adds no click to the single
        // line expected.
        driver.playTouchScript({f(1, kTouchDown, 100, 100, 0), f(1, kTouchMove, 100, 100, 0.3),
                                f(1, kTouchMove, 100 + row.dx, 100, 0.4), f(1, kTouchCancel, 100 + row.dx, 100, 0.5)});
        EXPECT_EQ(texts(), Lines{row.expected});
    }
}

TEST_F(GameTrackPadTest, TwoFingersScroll) {
    runTable({
        {"(4, 2) and (2, 2) scroll by (7.5, 5.0) at scrolling speed 2.5",
         tracking(true),
         {f(1, kTouchDown, 50, 50, 0), f(2, kTouchDown, 150, 50, 0), f(1, kTouchMove, 50, 50, 0.1), f(2, kTouchMove, 150, 50, 0.1),
          f(1, kTouchMove, 54, 52, 0.2), f(2, kTouchMove, 152, 52, 0.2), f(1, kLift, 54, 52, 0.3), f(2, kLift, 152, 52, 0.3)},
         0.5,
         {"0.20 scrollMouse 7.5 5"}},
    });
}

// The button goes down at the second touch of a double tap. If that finger has moved, its lift
// starts 0.5 s of grace instead of releasing. In the first row the lift at 0.5 allows a new touch
// until 1.0, so the one at 0.7 carries on with no second press. The tap lifted at 1.25 ends the
// drag at 1.30, ahead of the 1.50 the second grace would have reached. The moves follow the
// acceleration: 4 points give 4 + 16 x 0.5 = 12, and 3 give 7.
TEST_F(GameTrackPadTest, DoubleTapDrag) {
    runTable({
        {"held in zone 3: down at the second touch, moves, 0.5 s grace, resumed, a tap releases",
         tracking(true),
         {f(1, kTouchDown, 50, 150, 0), f(1, kLift, 50, 150, 0.05),                                   // a click
          f(1, kTouchDown, 50, 150, 0.2, 2), f(1, kTouchMove, 50, 150, 0.3), f(1, kTouchMove, 54, 150, 0.4),  // held, drags
          f(1, kLift, 54, 150, 0.5),                                                             // grace time
          f(2, kTouchDown, 60, 160, 0.7, 1), f(2, kTouchMove, 60, 160, 0.8), f(2, kTouchMove, 63, 160, 0.9),  // resumed
          f(2, kLift, 63, 160, 1.0),                                                             // grace again
          f(3, kTouchDown, 60, 160, 1.2, 1), f(3, kLift, 60, 160, 1.25)},                             // a tap ends it
         2.0,
         {"0.05 pressMouseLeft", "0.10 releaseMouseLeft", "0.20 pressMouseLeft", "0.40 moveMouseByXAndY 12 0",
          "0.90 moveMouseByXAndY 7 0", "1.30 releaseMouseLeft"}},
        {"the grace time runs out 0.5 s after the lift",
         tracking(true),
         {f(1, kTouchDown, 50, 150, 0), f(1, kLift, 50, 150, 0.05), f(1, kTouchDown, 50, 150, 0.2, 2), f(1, kTouchMove, 50, 150, 0.3),
          f(1, kTouchMove, 52, 150, 0.4), f(1, kLift, 52, 150, 0.5)},
         1.5,
         {"0.05 pressMouseLeft", "0.10 releaseMouseLeft", "0.20 pressMouseLeft", "0.40 moveMouseByXAndY 4 0",
          "1.00 releaseMouseLeft"}},
        {"a double tap without moving is released at the second lift, with no extra click",
         tracking(true, {{3, "[c]"}}),
         {f(1, kTouchDown, 50, 150, 0), f(1, kLift, 50, 150, 0.05), f(1, kTouchDown, 50, 150, 0.2, 2), f(1, kLift, 50, 150, 0.3)},
         1.0,
         {"0.05 press [c]", "0.10 release [c]", "0.20 press [c]", "0.30 release [c]"}},
    });
}

// A cancel is no lift: it starts no grace time and makes no click. While another finger remains
// the drag goes on, as in the third row, where the release waits for finger 1 at 0.4. In the last
// row the grace time would run until 1.0, but the cancel at 0.65 releases at that moment, and no
// second release follows by 1.5.
TEST_F(GameTrackPadTest, NothingStaysHeldWhenTouchesAreCancelled) {
    runTable({
        {"tracking off: a cancelled finger releases its zone",
         tracking(false, {{1, "[n]"}}),
         {f(1, kTouchDown, 50, 50, 0), f(1, kTouchCancel, 50, 50, 0.2)},
         0.5,
         {"0.00 press [n]", "0.20 release [n]"}},
        {"tracking on: a cancel during a held drag releases at once",
         tracking(true),
         {f(1, kTouchDown, 50, 150, 0), f(1, kLift, 50, 150, 0.05), f(1, kTouchDown, 50, 150, 0.2, 2), f(1, kTouchCancel, 50, 150, 0.3)},
         1.0,
         {"0.05 pressMouseLeft", "0.10 releaseMouseLeft", "0.20 pressMouseLeft", "0.30 releaseMouseLeft"}},
        {"tracking on: one of two fingers cancelled keeps the drag; the last one's lift ends it",
         tracking(true),
         {f(1, kTouchDown, 50, 150, 0), f(1, kLift, 50, 150, 0.05), f(1, kTouchDown, 50, 150, 0.2, 2), f(2, kTouchDown, 150, 50, 0.25),
          f(2, kTouchCancel, 150, 50, 0.3), f(1, kLift, 50, 150, 0.4)},
         1.0,
         {"0.05 pressMouseLeft", "0.10 releaseMouseLeft", "0.20 pressMouseLeft", "0.40 releaseMouseLeft"}},
        {"tracking on: a cancel in the grace time releases now, not 0.5 s later",
         tracking(true),
         {f(1, kTouchDown, 50, 150, 0), f(1, kLift, 50, 150, 0.05), f(1, kTouchDown, 50, 150, 0.2, 2), f(1, kTouchMove, 50, 150, 0.3),
          f(1, kTouchMove, 51, 150, 0.4), f(1, kLift, 51, 150, 0.5), f(2, kTouchDown, 60, 150, 0.6, 1),
          f(2, kTouchCancel, 60, 150, 0.65)},
         1.5,
         {"0.05 pressMouseLeft", "0.10 releaseMouseLeft", "0.20 pressMouseLeft", "0.40 moveMouseByXAndY 1 0",
          "0.65 releaseMouseLeft"}},
    });
}

// Covers two states: a zone held with tracking off, and a drag whose release is still waiting on
// the clock.
TEST_F(GameTrackPadTest, ReleaseAllLetsGoOfEverythingAndForgetsTheFingers) {
    freshPad();
    tracking(false, {{2, "[h]"}})(*pad);
    ui::TouchDriver driver(pad);
    driver.sendTouchSteps({f(1, kTouchDown, 150, 50, 0)});
    // Checked before the release, so that the checks after it cannot pass merely because the touch
    // never reached the zone.
    EXPECT_TRUE(pad->zoneDown(2));
    EXPECT_TRUE(pad->zoneImage(2)->isHighlighted());
    pad->releaseAll();
    EXPECT_EQ(holdLines(texts()), (Lines{"press [h]", "release [h]"}));
    EXPECT_FALSE(pad->holdsAnything());
    EXPECT_FALSE(pad->zoneImage(2)->isHighlighted());

    // Tracking on, in a drag's grace time: released now, and the pending release finds nothing.
    freshPad();
    tracking(true)(*pad);
    // `freshPad` has replaced the pad, and the first driver was made for the old one, so the new
    // pad needs its own.
    ui::TouchDriver second(pad);
    mark();
    second.playTouchScript({f(1, kTouchDown, 50, 50, 0), f(1, kLift, 50, 50, 0.05), f(1, kTouchDown, 50, 50, 0.2, 2),
                            f(1, kTouchMove, 50, 50, 0.3), f(1, kTouchMove, 52, 50, 0.4), f(1, kLift, 52, 50, 0.5)});
    // The script ends at the lift at 0.5, so the release is due at 1.0 and the button is still
    // down here.
    pad->releaseAll();
    // Runs to 1.5, past the end of the grace time. A pending release that still fired would show
    // up as an extra line at 1.00.
    world.advance(1.0);
    EXPECT_EQ(holdLines(lines()), (Lines{"0.05 pressMouseLeft", "0.10 releaseMouseLeft", "0.20 pressMouseLeft",
                                         "0.40 moveMouseByXAndY 4 0", "0.50 releaseMouseLeft"}));
    EXPECT_EQ(pad->numTrackTouches(), 0);
}

}  // namespace
}  // namespace zr::testing
