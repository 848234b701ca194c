// The thumbstick: which directions a push holds, the exact sector edges, the dead zone and the
// order of releases when the finger lifts.
#include <cmath>
#include <numbers>

#include "GamePadTestSupport.h"
#include "pads/GameArrowPadView.h"

namespace zr::testing {
namespace {

using ui::TouchStep;
using ui::UITouchPhase;
using Lines = std::vector<std::string>;

// Drives a 200 by 200 pad both directly, by handing angles to processAngle, and through a
// TouchDriver that plays whole touches, then compares the press and release lines collected since
// mark() with an exact list. The order of the lines counts, so a row fails when the right keys go
// down or up in the wrong sequence. The pad, its thumb image and the keys it holds live on through
// all rows of a table, so each row first resets them and only then marks the place from which
// lines are read.
class ArrowPadTest : public GamePadTest {
public:
    // The thumb is created at the origin and must be handed over with setThumbStick before
    // resetThumbstick can put it in the middle, where the tests expect it to rest. The four macros
    // differ, so every line names its direction.
    ArrowPadTest() {
        pad = ui::UIView::create<GameArrowPadView>(ui::CGRectMake(0, 0, kSide, kSide));
        thumb = std::make_shared<ui::UIImageView>(ui::CGRectMake(0, 0, 94, 94));
        pad->addSubview(thumb);
        pad->setThumbStick(thumb);
        pad->resetThumbstick();
        pad->setUKey("[UP]"), pad->setDKey("[DOWN]"), pad->setLKey("[LEFT]"), pad->setRKey("[RIGHT]");
    }
    /// A point `distance` from the centre in the direction `degrees` (y pointing up).
    static ui::CGPoint toward(double degrees, double distance) {
        // View coordinates grow downwards, so the sine is subtracted: toward(90, 80) is (100, 20),
        // above the centre, and toward(45, 80) is about (156.6, 43.4).
        const double a = degrees * std::numbers::pi / 180.0;
        return {kSide / 2 + std::cos(a) * distance, kSide / 2 - std::sin(a) * distance};
    }
    static TouchStep step(UITouchPhase phase, ui::CGPoint p, double t) { return {1, phase, p, t, 0}; }
    Lines holds() const { return holdLines(texts()); }

    static constexpr double kSide = 200;
    std::shared_ptr<GameArrowPadView> pad;
    std::shared_ptr<ui::UIImageView> thumb;
};

// The rows pin open sectors that overlap: right is let go at exactly 55 and up is not yet taken at
// exactly 35, so only angles between them hold both. On the other side left begins past 125 while
// up is still held at 140, and at -150 left is held without down.
TEST_F(ArrowPadTest, DirectionsHeldBySector) {
    const struct Row {
        const char* name;
        // The angles of a row are fed one after another with no reset between them, so each works
        // on the keys the last one left held. In the last row 140 lets right go before it takes
        // left, while up stays held until 170.
        std::vector<double> angles;
        Lines expected;
    } rows[] = {
        {"45 holds right and up; 90 then releases right only, up is not pressed again",
         {45, 90},
         {"press [RIGHT]", "press [UP]", "release [RIGHT]"}},
        {"exactly 55: right is not held", {55}, {"press [UP]"}},
        {"exactly 35: up is not held", {35}, {"press [RIGHT]"}},
        {"exactly 125: left is not held", {125}, {"press [UP]"}},
        {"exactly -125: left is not held", {-125}, {"press [DOWN]"}},
        {"180 and -180: left only, pressed once", {180, -180}, {"press [LEFT]"}},
        {"-90: down only", {-90}, {"press [DOWN]"}},
        {"0: right only", {0}, {"press [RIGHT]"}},
        {"round the clock from right to down: each step tests right, left, up, down in that order",
         {0, 50, 140, 170, -150, -100},
         {"press [RIGHT]", "press [UP]", "release [RIGHT]", "press [LEFT]", "release [UP]", "release [LEFT]",
          "press [DOWN]"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A row may end with keys down, as the first one does with up. They are let go before
        // mark(), so the expected lines start from nothing held.
        pad->resetKeys();
        mark();
        for (double a : row.angles) pad->processAngle(a);
        EXPECT_EQ(holds(), row.expected);
    }
}

TEST_F(ArrowPadTest, TouchesSteerReleaseAndPlaceTheThumb) {
    const ui::CGPoint centre{kSide / 2, kSide / 2};
    // Frames are compared by their top left corner, so half of the 94 point thumb is taken off: at
    // rest the corner is at (53, 53).
    const ui::CGPoint rest{centre.x - 47, centre.y - 47};
    const struct Row {
        const char* name;
        std::vector<TouchStep> script;
        Lines expected;
        // Where the frame's corner is after the last step. A finger 39 right of the centre gives
        // 100 + 39 - 47 = 92 across and 53 down; a push of 90 straight down is also drawn at only
        // 39 from the centre.
        ui::CGPoint thumbAfter;
    } rows[] = {
        {"a push at 45 degrees, lifted: up released first, then right",
         {step(UITouchPhase::Began, toward(45, 80), 0), step(UITouchPhase::Ended, toward(45, 80), 0.1)},
         {"press [RIGHT]", "press [UP]", "release [UP]", "release [RIGHT]"},
         rest},
        {"lifted with up and left held: up, then left",
         {step(UITouchPhase::Began, toward(135, 80), 0), step(UITouchPhase::Ended, toward(135, 80), 0.1)},
         {"press [LEFT]", "press [UP]", "release [UP]", "release [LEFT]"},
         rest},
        {"a move to exactly the ring's radius releases everything, the thumb under the finger",
         {step(UITouchPhase::Began, toward(0, 80), 0), step(UITouchPhase::Moved, {centre.x + 39, centre.y}, 0.1)},
         {"press [RIGHT]", "release [RIGHT]"},
         {centre.x + 39 - 47, centre.y - 47}},
        {"a touch-down in the dead zone leaves the thumb where it was and sends nothing",
         {step(UITouchPhase::Began, {centre.x + 10, centre.y + 5}, 0)},
         {},
         rest},
        {"a touch-down exactly at the centre: no direction, nothing sent",
         {step(UITouchPhase::Began, centre, 0), step(UITouchPhase::Moved, centre, 0.1)},
         {},
         rest},
        {"a move inside the dead zone puts the thumb under the finger",
         {step(UITouchPhase::Began, centre, 0), step(UITouchPhase::Moved, {centre.x - 20, centre.y + 10}, 0.1)},
         {},
         {centre.x - 20 - 47, centre.y + 10 - 47}},
        {"a push goes to the ring, not under the finger",
         {step(UITouchPhase::Began, toward(-90, 90), 0)},
         {"press [DOWN]"},
         {centre.x - 47, centre.y + 39 - 47}},
        {"a cancelled touch releases and centres the thumb",
         {step(UITouchPhase::Began, toward(-90, 90), 0), step(UITouchPhase::Cancelled, toward(-90, 90), 0.1)},
         {"press [DOWN]", "release [DOWN]"},
         rest},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        pad->resetKeys();
        // Some rows end with the thumb away from the centre, and a touch-down in the dead zone
        // does not move it, so without this the next row could inherit the old place.
        pad->resetThumbstick();
        ui::TouchDriver driver(pad);
        mark();
        driver.playTouchScript(row.script);
        EXPECT_EQ(holds(), row.expected);
        // The points come from sines and cosines of rounded angles, so the place is compared with
        // a small tolerance and not exactly.
        EXPECT_NEAR(thumb->frame().origin.x, row.thumbAfter.x, 1e-6);
        EXPECT_NEAR(thumb->frame().origin.y, row.thumbAfter.y, 1e-6);
        // Several scripts end with the finger still down. The touch is ended only after the
        // checks, because a cancel itself releases keys and centres the thumb and would change
        // what the row looks at.
        driver.cancelAllTouches();
    }
}

TEST_F(ArrowPadTest, WithoutMacrosNothingIsSent) {
    // Undoes the macros set by the fixture, so each direction has nothing to send.
    pad->setUKey(std::nullopt), pad->setDKey(std::nullopt), pad->setLKey(std::nullopt), pad->setRKey(std::nullopt);
    ui::TouchDriver driver(pad);
    // The push goes from right and up to 200 degrees, the same direction as -160, which is left
    // alone; several directions are thus entered and left without a macro.
    driver.playTouchScript({step(UITouchPhase::Began, toward(45, 80), 0),
                            step(UITouchPhase::Moved, toward(200, 80), 0.1),
                            step(UITouchPhase::Ended, toward(200, 80), 0.2)});
    EXPECT_EQ(texts(), Lines{});
    // Read after the lift, so it also shows that no direction stays marked as down when there was
    // no macro to release.
    EXPECT_FALSE(pad->uKeyDown() || pad->dKeyDown() || pad->lKeyDown() || pad->rKeyDown());
}

}  // namespace
}  // namespace zr::testing
