// The gesture pad's surface as touch-script tables on the virtual clock: one table per
// behaviour, each row the exact calls on the connection with their times ("q": sent from the
// view's serial queue). Actions are named by their gesture ("T" one-finger tap, "R" one-finger
// right, "2U" two-finger up, ...), so a line says which gesture fired.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "PadSurfaceSupport.h"

namespace zr::testing {

namespace {

using Lines = std::vector<std::string>;
using Setup = std::function<void(GesturePadView&, RecordingConnection&)>;

/// The one- and two-finger actions as the gesture pad screen sets them, and the three- and
/// four-finger ones the screen leaves unset.
GestureActions allActions() {
    // Each action's text is the name of its gesture, so a recorded line tells directly which one
    // fired. Tests that need an action missing reset it in the copy they get through
    // `surfaceWith`.
    GestureActions a;
    a.oneFingerTap = "T";
    a.oneFingerDoubleTap = "DT";
    a.oneFingerDragUp = "U", a.oneFingerDragDown = "D", a.oneFingerDragLeft = "L", a.oneFingerDragRight = "R";
    a.twoFingerTap = "2T";
    a.twoFingerDragUp = "2U", a.twoFingerDragDown = "2D", a.twoFingerDragLeft = "2L", a.twoFingerDragRight = "2R";
    a.twoFingerPinch = "P", a.twoFingerUnpinch = "UP";
    a.threeFingerTap = "3T";
    a.threeFingerDragUp = "3U", a.threeFingerDragDown = "3D", a.threeFingerDragLeft = "3L";
    a.threeFingerDragRight = "3R";
    return a;
}

// Makes a row's setup from a tracking speed and an optional change. `more` can set flags on the
// view or edit the actions. The captures are copies, because the setup runs after this function
// has returned.
Setup surfaceWith(float speed, std::function<void(GesturePadView&, GestureActions&)> more = {}) {
    return [=](GesturePadView& v, RecordingConnection&) {
        v.setTrackingSpeed(speed);
        auto a = allActions();
        // Calling an empty `std::function` throws, hence the test. The change has to come before
        // `setActions`, which is what hands the edited set to the view.
        if (more) more(v, a);
        v.setActions(a);
    };
}

// The text of one recorded call from the view's queue: `line(0.35, "T")` gives "0.3500 q
// doMacroWithOptionOnProfile T 0 1". Option 0 is a whole action; `press` and `release` use 1 and 2
// for its two halves. Four decimals keep the 0.01 s steps of the scripts apart.
std::string line(double t, const std::string& macro, int option = 0) {
    char s[32];
    std::snprintf(s, sizeof s, "%.4f q ", t);
    return s + std::string("doMacroWithOptionOnProfile ") + macro + " " + std::to_string(option) + " 1";
}
std::string press(double t, const std::string& m) { return line(t, m, 1); }
std::string release(double t, const std::string& m) { return line(t, m, 2); }

/// One finger from (x, y) moving (dx, dy) per event, `events` events from 0.1 s every 0.01 s
/// (the first event only marks the finger as moving: steps start with the second).
std::vector<TouchStep> drag(double x, double y, double dx, double dy, int events) {
    // Event e stands at the start plus e times (dx, dy), so a row that lifts the finger has to use
    // the same end point: 8 events of 10 from x = 20 end at 100. With the first event only
    // marking, 12 events make 11 steps.
    return std::vector<TouchStep>{down(1, x, y, 0, 1)} + moves({{x, y}}, dx, dy, 0.1, events, 0.01);
}

/// Two fingers at (100, 150) and (200, 150) spreading (gap > 0) or closing by `gap` points per
/// event, from 0.1 s every 0.1 s.
std::vector<TouchStep> spread(double gap, int events) {
    // Each finger takes half of `gap`. With 10, the first event puts them at 95 and 205, 110
    // points apart instead of 100.
    std::vector<TouchStep> out = {down(1, 100, 150, 0), down(2, 200, 150, 0)};
    for (int e = 1; e <= events; ++e) {
        // Both moves of a step carry the same time, so neither finger is ahead of the other.
        out.push_back(move(1, 100 - gap / 2 * e, 150, 0.1 * e));
        out.push_back(move(2, 200 + gap / 2 * e, 150, 0.1 * e));
    }
    return out;
}

const Lines kNothing;

using testing::operator+;
// Joins expected lines, so a row can add to a common beginning. Declaring this operator here would
// hide the one that joins touch steps in the enclosing namespace, which is why the using line
// above is needed.
Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class GesturePadTables : public SurfaceTestOf<GesturePadView> {};

// While a double-tap action is set, a single tap has to wait 0.25 s after its lift in case a
// second one follows: a lift at 0.1 fires at 0.35, and a second touch at 0.5 comes too late to
// stop it. Two fingers count as one tap when their lifts are less than 0.15 s apart. At exactly
// 0.15 the last finger is a tap of its own, lifted at 0.25 and fired at 0.5.
TEST_F(GesturePadTables, Taps) {
    // With no double-tap action there is nothing to wait for at the second lift, so T comes at 0.3
    // itself.
    auto onlyTap = surfaceWith(1, [](GesturePadView&, GestureActions& a) { a.oneFingerDoubleTap.reset(); });
    runTable({
        {"a tap fires 0.25 s after the lift",
         surfaceWith(1),
         {down(1, 100, 100, 0, 1), up(1, 100, 100, 0.1)},
         1,
         {line(0.35, "T")}},
        {"a double tap fires only the double tap, at the second lift",
         surfaceWith(1),
         {down(1, 100, 100, 0, 1), up(1, 100, 100, 0.1), down(1, 100, 100, 0.2, 2), up(1, 100, 100, 0.3)},
         1,
         {line(0.3, "DT")}},
        {"without a double-tap action a double tap fires the tap once",
         onlyTap,
         {down(1, 100, 100, 0, 1), up(1, 100, 100, 0.1), down(1, 100, 100, 0.2, 2), up(1, 100, 100, 0.3)},
         1,
         {line(0.3, "T")}},
        {"a late second tap: the first tap's action, then the double tap's",
         surfaceWith(1),
         {down(1, 100, 100, 0, 1), up(1, 100, 100, 0.1), down(1, 100, 100, 0.5, 2), up(1, 100, 100, 0.6)},
         1,
         {line(0.35, "T"), line(0.6, "DT")}},
        {"a finger moved 12 points is no tap",
         surfaceWith(1),
         {down(1, 100, 100, 0, 1), move(1, 106, 100, 0.05), move(1, 112, 100, 0.1), up(1, 112, 100, 0.15)},
         1,
         kNothing},
        {"a moved finger held past 0.2 s is no tap",
         surfaceWith(1),
         {down(1, 100, 100, 0, 1), move(1, 101, 100, 0.1), up(1, 101, 100, 0.21)},
         1,
         kNothing},
        {"a finger that never moved is a tap however long it stayed",
         surfaceWith(1),
         {down(1, 100, 100, 0, 1), up(1, 100, 100, 1.0)},
         2,
         {line(1.25, "T")}},
        {"two fingers lifted within 0.15 s: the two-finger tap",
         surfaceWith(1),
         {down(1, 100, 100, 0, 1), down(2, 150, 100, 0, 1), up(1, 100, 100, 0.1), up(2, 150, 100, 0.2)},
         1,
         {line(0.2, "2T")}},
        {"two fingers lifted 0.15 s apart: no two-finger tap, the last finger taps",
         surfaceWith(1),
         {down(1, 100, 100, 0, 1), down(2, 150, 100, 0, 1), up(1, 100, 100, 0.1), up(2, 150, 100, 0.25)},
         1,
         {line(0.5, "T")}},
        {"three fingers lifted together",
         surfaceWith(1),
         {down(1, 100, 100, 0, 1), down(2, 150, 100, 0, 1), down(3, 200, 100, 0, 1), up(1, 100, 100, 0.1),
          up(2, 150, 100, 0.1), up(3, 200, 100, 0.1)},
         1,
         {line(0.1, "3T")}},
        {"no action set: a tap sends nothing (no click on this pad)",
         surfaceWith(1, [](GesturePadView&, GestureActions& a) { a = {}; }),
         {down(1, 100, 100, 0, 1), up(1, 100, 100, 0.1), down(1, 100, 100, 0.2, 2), up(1, 100, 100, 0.3)},
         1,
         kNothing},
    });
}

// A step of 10 points accelerates to 10 + 10 x speed: 15, 20, 30, 40, 50 points for the speeds
// 0.5 to 4, against thresholds of 200, 200, 100, 66 and 50.
TEST_F(GesturePadTables, OneFingerThresholdsBySpeed) {
    // Shared by the rows up to speed 3. The fourth uses a shorter drag, as there each step fires.
    const auto right = drag(20, 150, 10, 0, 12);  // 11 steps, at 0.11 ... 0.21 s
    // Reaching the threshold is enough: ten steps of 20 make 200 at 0.20 s, while eleven of 15
    // make only 165. After firing, the count starts again from zero. At speed 2 four steps give
    // 120 against 100; if the 20 left over were kept, the second R would come at 0.17 and not at
    // 0.18.
    runTable({
        {"0.5: the threshold stays 200, 11 steps of 15 fire nothing", surfaceWith(0.5f), right, 1, kNothing},
        {"1: 200, the tenth step of 20 fires", surfaceWith(1), right, 1, {line(0.2, "R")}},
        {"2: 100, every fourth step of 30", surfaceWith(2), right, 1, {line(0.14, "R"), line(0.18, "R")}},
        {"3: 66, every second step of 40",
         surfaceWith(3),
         right,
         1,
         {line(0.12, "R"), line(0.14, "R"), line(0.16, "R"), line(0.18, "R"), line(0.2, "R")}},
        {"4: 50, every step of 50",
         surfaceWith(4),
         drag(20, 150, 10, 0, 4),
         1,
         {line(0.11, "R"), line(0.12, "R"), line(0.13, "R")}},
    });
}

// Most rows use speed 4, where one step of 10 counts as 50 and meets the threshold of 50 alone, so
// two events are enough to show which action a direction gives. In the uneven diagonal 8 points
// count as 33, so right wins. Two-finger steps stay at 10 points, and the fourth, at 0.14 s,
// brings 40 against 35.
TEST_F(GesturePadTables, DragRules) {
    // Without this flag the 8-event drag would fire R on all seven of its steps.
    auto single = surfaceWith(4, [](GesturePadView& v, GestureActions&) { v.setSingleAction(true); });
    auto reversed = surfaceWith(4, [](GesturePadView& v, GestureActions&) { v.setReverseGestures(true); });
    runTable({
        {"single action: a long drag fires its axis once",
         single,
         drag(20, 150, 10, 0, 8) + std::vector<TouchStep>{up(1, 100, 150, 0.3)},
         1,
         {line(0.11, "R")}},
        {"single action: lifting and touching again re-arms it",
         single,
         drag(20, 150, 10, 0, 3) + std::vector<TouchStep>{up(1, 50, 150, 0.3), down(1, 50, 150, 0.5, 1),
                                                          move(1, 60, 150, 0.6), move(1, 70, 150, 0.61)},
         1,
         {line(0.11, "R"), line(0.61, "R")}},
        {"reverse swaps right for left", reversed, drag(20, 150, 10, 0, 2), 1, {line(0.11, "L")}},
        {"... and down for up", reversed, drag(20, 150, 0, 10, 2), 1, {line(0.11, "U")}},
        {"a diagonal with equal parts goes to the vertical axis",
         surfaceWith(4),
         drag(20, 20, 10, 10, 2),
         1,
         {line(0.11, "D")}},
        {"a diagonal goes to its larger part (50 against 33)",
         surfaceWith(4),
         drag(20, 20, 10, 8, 2),
         1,
         {line(0.11, "R")}},
        {"two fingers: 35 points of unaccelerated steps",
         surfaceWith(1),
         std::vector<TouchStep>{down(1, 100, 100, 0), down(2, 150, 100, 0)} +
             moves({{100, 100}, {150, 100}}, 0, -10, 0.1, 6, 0.01),
         1,
         {line(0.14, "2U")}},
    });
}

// Three fingers fire on the third step of 10 points, at 0.13 s. The six steps that follow, 60
// points more, must not fire again. Each axis is counted by itself, so a diagonal gives two
// actions, unlike with one finger, where the larger part wins.
TEST_F(GesturePadTables, ThreeFingersOncePerAxis) {
    auto three = [](double dx, double dy) {
        return std::vector<TouchStep>{down(1, 100, 100, 0), down(2, 150, 100, 0), down(3, 200, 100, 0)} +
               moves({{100, 100}, {150, 100}, {200, 100}}, dx, dy, 0.1, 10, 0.01);
    };
    runTable({
        {"right, however far", surfaceWith(1), three(10, 0), 1, {line(0.13, "3R")}},
        {"diagonal: each axis once, vertical first",
         surfaceWith(1),
         three(10, 10),
         1,
         {line(0.13, "3D"), line(0.13, "3R")}},
        {"reversed",
         surfaceWith(1, [](GesturePadView& v, GestureActions&) { v.setReverseGestures(true); }),
         three(-10, 0),
         1,
         {line(0.13, "3R")}},
        {"the screen sets no three-finger actions: nothing, and no switcher keys",
         surfaceWith(1, [](GesturePadView&, GestureActions& a) { a.threeFingerDragRight.reset(); }), three(10, 0), 1,
         kNothing},
    });
}

// The first event decides between pinch and drag, and counting starts with the second. Growing by
// 10 per event, the gap has gained 40 at 0.5 s and 50 at 0.6 s, which passes 46; five more steps
// lead to 1.1 s. In the last row the first change is 3, so the gesture remains a drag although the
// gap grows by 60 in all.
TEST_F(GesturePadTables, PinchAndTheGapRule) {
    runTable({
        {"spreading fires the unpinch every 46 points of gap",
         surfaceWith(1),
         spread(10, 12),
         2,
         {line(0.6, "UP"), line(1.1, "UP")}},
        {"closing fires the pinch", surfaceWith(1), spread(-10, 8), 1, {line(0.6, "P")}},
        {"a first change under 4 points drags, and stays a drag however far the gap goes", surfaceWith(1),
         spread(3, 20), 3, kNothing},
    });
}

// The finger reaches the right zone (x > 280) with its eighth step at 0.18 s: the action is
// armed there, pressed from 0.68 s every 0.05 s, and released once.
TEST_F(GesturePadTables, HoldToRepeat) {
    // Speed 1 keeps the swipe out of the way: the eight steps into the zone count as 8 x 20 = 160,
    // below the threshold of 200, so the presses come from the zone alone.
    auto hold = surfaceWith(1, [](GesturePadView& v, GestureActions&) { v.setHoldToRepeat(true); });
    const auto toZone = drag(200, 150, 10, 0, 9);
    // In the first row the next press would be due at 0.93, after the lift at 0.9, and must not
    // come. In the second, returning at 0.8 starts a new wait of 0.5 s, so the press comes at 1.3;
    // the plain R at 0.8 is the swipe itself, a whole action with option 0.
    runTable({
        {"held in the zone: presses every 0.05 s, one release at the lift",
         hold,
         toZone + std::vector<TouchStep>{up(1, 290, 150, 0.9)},
         1.5,
         {press(0.68, "R"), press(0.73, "R"), press(0.78, "R"), press(0.83, "R"), press(0.88, "R"), release(0.9, "R")}},
        {"moving out releases; moving back in arms it again with a new 0.5 s",
         hold,
         toZone + std::vector<TouchStep>{move(1, 270, 150, 0.75), move(1, 300, 150, 0.8), up(1, 300, 150, 1.32)},
         2,
         {press(0.68, "R"), press(0.73, "R"), release(0.75, "R"), line(0.8, "R"), press(1.3, "R"), release(1.32, "R")}},
        {"without hold-to-repeat the zone does nothing", surfaceWith(1),
         toZone + std::vector<TouchStep>{up(1, 290, 150, 0.9)}, 1.5, kNothing},
    });
}

// No key stays down: whatever takes the finger away ends a held action with one release.
TEST_F(GesturePadTables, HoldToRepeatEndsWithOneRelease) {
    // The view needs a superview for `removeFromSuperview` to take it out of. The setup captures
    // this pointer, so the parent lives as long as the rows do.
    auto parent = ui::UIView::create(ui::CGRectMake(0, 0, 320, 480));
    auto hold = [parent](GesturePadView& v, RecordingConnection& c) {
        // Builds the usual setup and runs it at once, so that attaching the view to the parent can
        // follow in the same row setup.
        surfaceWith(1, [](GesturePadView& p, GestureActions&) { p.setHoldToRepeat(true); })(v, c);
        parent->addSubview(v.sharedView());
    };
    const auto toZone = drag(200, 150, 10, 0, 9);
    // The interruption at 0.75 falls between the presses due at 0.73 and 0.78, so two presses and
    // one release are expected whatever causes it.
    const Lines pressedTwice = {press(0.68, "R"), press(0.73, "R"), release(0.75, "R")};
    // The last column holds calls made on the view at a given time. Switching hold-to-repeat off
    // at 0.7 does not release by itself: the press at 0.73 still comes, the one at 0.78 does not,
    // and the key goes up with the finger at 0.9.
    runTable({
        {"a touch cancel", hold, toZone + std::vector<TouchStep>{cancel(1, 290, 150, 0.75)}, 1.5, pressedTwice},
        {"clearAllTouches", hold, toZone, 1.5, pressedTwice, {{0.75, [](GesturePadView& v) { v.clearAllTouches(); }}}},
        {"the view taken out of its superview",
         hold,
         toZone,
         1.5,
         pressedTwice,
         {{0.75, [](GesturePadView& v) { v.removeFromSuperview(); }}}},
        {"hold-to-repeat switched off while held: the last press, then the lift releases",
         hold,
         toZone + std::vector<TouchStep>{up(1, 290, 150, 0.9)},
         1.5,
         {press(0.68, "R"), press(0.73, "R"), release(0.9, "R")},
         {{0.7, [](GesturePadView& v) { v.setHoldToRepeat(false); }}}},
    });
}

TEST_F(GesturePadTables, HoldToRepeatReleasedWhenTheViewGoes) {
    view->setActions(allActions());
    view->setHoldToRepeat(true);
    play(drag(200, 150, 10, 0, 9));
    advanceTo(0.75);
    // The presses are sent from the view's queue. Waiting for it puts both on record before the
    // view goes, so the order of the lines is fixed.
    view->operationQueue().waitUntilAllOperationsAreFinished();
    // The driver goes before the view it plays on. No lift or cancel is sent, so the release can
    // only come from the view's own end.
    driver.reset();
    view.reset();
    // The release has no "q", unlike the presses: it is sent directly while the view is being
    // destroyed, not through its queue.
    EXPECT_EQ(lines(), (Lines{press(0.68, "R"), press(0.73, "R"), "0.7500 doMacroWithOptionOnProfile R 2 1"}));
}

// Momentum: the last step of 50 glides on, x 0.85 every 0.05 s, through the drag buffer.
TEST_F(GesturePadTables, Momentum) {
    // Speed 4 gives a threshold of 50, which the last step of 50 meets by itself, so the glide
    // fires once right at the lift.
    auto glide = surfaceWith(4, [](GesturePadView& v, GestureActions&) { v.setUseTrackingMomentum(true); });
    const auto flick = drag(20, 150, 10, 0, 4) + std::vector<TouchStep>{up(1, 60, 150, 0.3)};
    const Lines fling = {line(0.11, "R"), line(0.12, "R"), line(0.13, "R")};
    // After the R at 0.3 the glide adds 42.5 and 36.1, which pass 50 at 0.4, then 30.7 and 26.1 at
    // 0.5. As the steps shrink more of them are needed, so the gaps between the lines grow. On a
    // Mac 25.6 and 20.5 make only 46 by 0.5, which moves that line to 0.55. In the first row the
    // touch at 0.42 leaves the R of 0.5 out.
    runTable({
        {"a touch stops it at its next step", glide, flick + std::vector<TouchStep>{down(2, 100, 100, 0.42)}, 0.8,
         fling + Lines{line(0.3, "R"), line(0.4, "R")}},
        {"the whole glide", glide, flick, 2,
         fling + Lines{line(0.3, "R"), line(0.4, "R"), line(0.5, "R"), line(0.65, "R"), line(0.95, "R")}},
        {"on a Mac it decays faster (x 0.8)",
         [glide](GesturePadView& v, RecordingConnection& c) {
             // Set before the flick is played, so the glide that follows the lift already finds a
             // Mac.
             c.mac = true;
             glide(v, c);
         },
         flick, 2, fling + Lines{line(0.3, "R"), line(0.4, "R"), line(0.55, "R"), line(0.95, "R")}},
    });
}

TEST(GesturePadSpeeds, ThresholdsFollowTheSpeeds) {
    struct Case {
        float speed;
        float stored;
        int threshold;
    };
    // The threshold is 200 divided by the speed, fraction dropped, and at most 200: speed 3 gives
    // 66, while 0.5 would give 400 and is held at 200. Negative and NaN speeds are stored as 0,
    // which also gives 200. NaN comes after 4 on purpose of the check: were it ignored, 4 and 50
    // would remain.
    const Case tracking[] = {
        {-1, 0, 200}, {0.5f, 0.5f, 200}, {1, 1, 200}, {2, 2, 100}, {3, 3, 66}, {4, 4, 50}, {NAN, 0, 200},
    };
    GesturePadView view(ui::CGRectMake(0, 0, 300, 290));
    view.trackpadInit();
    EXPECT_EQ(view.threshold1f(), 200);
    // The two-finger rows above depend on this starting value, as `surfaceWith` sets no scrolling
    // speed.
    EXPECT_EQ(view.threshold2f(), 35);
    EXPECT_FLOAT_EQ(view.scrollingSpeed(), 4.5f);
    for (const auto& c : tracking) {
        SCOPED_TRACE(c.speed);
        view.setTrackingSpeed(c.speed);
        EXPECT_FLOAT_EQ(view.trackingSpeed(), c.stored);
        EXPECT_EQ(view.threshold1f(), c.threshold);
    }
    // Here the threshold is 150 divided by the speed: 3 gives 50 and 1.5 gives 100. Zero, negative
    // and NaN speeds end at 50, the same as speed 3.
    const struct {
        float speed;
        int threshold;
    } scrolling[] = {{3, 50}, {0, 50}, {-2, 50}, {NAN, 50}, {1.5f, 100}};
    for (const auto& c : scrolling) {
        SCOPED_TRACE(c.speed);
        view.setScrollingSpeed(c.speed);
        EXPECT_EQ(view.threshold2f(), c.threshold);
    }
}

}  // namespace
}  // namespace zr::testing
