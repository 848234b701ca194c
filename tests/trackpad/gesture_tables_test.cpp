// The surface's gestures as touch-script tables on the virtual clock: one table per family,
// each row the exact calls on the connection with their times ("q": sent from the view's
// operation queue, otherwise on the main thread).
#include <gtest/gtest.h>

#include "SurfaceTestSupport.h"

namespace zr::testing {
namespace {

using Lines = std::vector<std::string>;
using Setup = std::function<void(TrackpadView&, RecordingConnection&)>;

// Builds a setup that sets both speeds. The lambda copies its two numbers because it runs after
// this function has returned. At scrolling speed 5 a two-finger move of 10 points per event is
// expected as scrollMouse 50, so rows that leave out the second argument still have a known scroll
// factor.
Setup speed(float tracking, float scrolling = 5.0f) {
    return [=](TrackpadView& v, RecordingConnection&) {
        v.setTrackingSpeed(tracking);
        v.setScrollingSpeed(scrolling);
    };
}
// Builds a setup that changes some of the view's gesture actions. `more` carries a further setup,
// such as speed(), so that one row can combine several.
Setup actions(std::function<void(GestureActions&)> set, Setup more = {}) {
    return [=](TrackpadView& v, RecordingConnection& c) {
        // An empty std::function tests false, and calling one would throw, hence the check before
        // the optional setup runs.
        if (more) more(v, c);
        // `a` is a copy of the view's present actions, so the fields that `set` leaves alone go
        // back unchanged. Starting from a fresh GestureActions would wipe whatever `more` had put
        // there.
        auto a = v.actions();
        set(a);
        // Editing the copy does not reach the view. The new actions count once they are handed
        // back here.
        v.setActions(a);
    };
}
// Builds a setup for a Mac at the other end. The flag decides which keys are expected: opening two
// fingers gives [CMD+OPT+=] instead of [CTRL+MOUSE_SCROLLUP], and the switcher holds CMD instead
// of ALT.
Setup mac(Setup more = {}) {
    return [=](TrackpadView& v, RecordingConnection& c) {
        // Set before `more`, so a nested setup already finds a Mac connection and has the last
        // word on it.
        c.mac = true;
        if (more) more(v, c);
    };
}

/// Two fingers at (100, 200) and (200, 200) spreading (gap > 0) or closing by `gap` points per
/// event, from 0.1 s, `events` events.
std::vector<TouchStep> spread(double gap, int events) {
    // Both fingers land at 0 s, 100 points apart. With gap 10 and 6 events they end at x = 70 and
    // x = 230, 160 apart; with gap -10 they end at 130 and 170, 40 apart.
    std::vector<TouchStep> out = {down(1, 100, 200, 0), down(2, 200, 200, 0)};
    for (int e = 1; e <= events; ++e) {
        // Each finger takes half the gap in opposite directions, so the midpoint stays at x = 150
        // and the pair does not scroll. Both moves of an event carry the same time.
        out.push_back(move(1, 100 - gap / 2 * e, 200, 0.1 * e));
        out.push_back(move(2, 200 + gap / 2 * e, 200, 0.1 * e));
    }
    // No lifts are added. The pinch rows expect their action while the fingers are still down, at
    // 0.6 s for six events.
    return out;
}

const Lines kNothing;
// The line a touch-down at 0 s gives on the open surface. Several fingers landing together give it
// once, and a later touch-down gives the same call at its own time. Rows whose first finger lands
// in a click zone do not have it, nor do those with the one-finger drag actions set.
const std::string kZero = "0.0000 q moveMouseByXAndY 0 0";

// Three fingers landing at `t0` and moving by (dx, dy) per event, the first move 0.1 s later. They
// stay down, so the caller appends liftThree or cancels. `t0` lets a second swipe follow in the
// same script, as with threeFingers(0, 20, 5, 1.0).
std::vector<TouchStep> threeFingers(double dx, double dy, int events = 5, double t0 = 0) {
    // The type is spelled out because a bare braced list cannot be an operand of +.
    return std::vector<TouchStep>{down(1, 100, 200, t0), down(2, 150, 200, t0), down(3, 200, 200, t0)} +
           moves({{100, 200}, {150, 200}, {200, 200}}, dx, dy, t0 + 0.1, events);
}
// Lifts the fingers where threeFingers left them, so dx, dy and `events` must be the same as
// there. After threeFingers(0, 20) they are at y = 200 + 20 * 5 = 300. `t` is an absolute time and
// must come after the last move: 0.6 for five events from 0 s, 1.1 for ten.
std::vector<TouchStep> liftThree(double dx, double dy, double t, int events = 5) {
    return {up(1, 100 + dx * events, 200 + dy * events, t), up(2, 150 + dx * events, 200 + dy * events, t),
            up(3, 200 + dx * events, 200 + dy * events, t)};
}

class GestureTables : public SurfaceTest {};

// A single click waits 0.25 s after the lift, which leaves room for a second tap: a lift at 0.1 s
// presses at 0.35 and releases 0.05 s later. If a second tap comes in that time, both clicks are
// sent at its lift, at 0.3 s, and the waiting one is dropped. Clicks and taps of two or three
// fingers are sent at the last lift without the wait.
TEST_F(GestureTables, Taps) {
    auto f5 = actions([](GestureActions& a) { a.threeFingerTap = "[F5]"; });
    // The touch-downs alone. The rows differ in how the fingers leave, so each appends its own
    // lifts.
    const std::vector<TouchStep> three = {down(1, 100, 200, 0), down(2, 150, 200, 0), down(3, 200, 200, 0)};
    // A row holds its title, its setup ({} for none), the touches, a number larger than the last
    // expected time, and the expected lines. The long tap fires at 1.5 s with the finger still
    // down, so the lift at 2.0 s must add nothing. In the last row the first and last lifts are
    // 0.6 s apart, too far for [F5], and the tap at 1.0 s must then behave as on a fresh surface.
    runTable({
        {"a tap clicks 0.25 s after the lift", {}, {down(1, 150, 200, 0), up(1, 150, 200, 0.1)}, 1,
         {kZero, "0.3500 pressMouseLeft", "0.4000 releaseMouseLeft"}},
        {"held still for 1 s it is still a tap", {}, {down(1, 150, 200, 0), up(1, 150, 200, 1.0)}, 2,
         {kZero, "1.2500 pressMouseLeft", "1.3000 releaseMouseLeft"}},
        {"a double tap is one double click, no single click", {},
         {down(1, 150, 200, 0), up(1, 150, 200, 0.1), down(1, 152, 201, 0.2), up(1, 152, 201, 0.3)}, 1,
         {kZero, "0.2000 q moveMouseByXAndY 0 0", "0.3000 pressMouseLeft", "0.3000 releaseMouseLeft",
          "0.3000 pressMouseLeft", "0.3000 releaseMouseLeft"}},
        {"a double-tap action replaces the double click",
         actions([](GestureActions& a) { a.oneFingerDoubleTap = "[CMD+o]"; }),
         {down(1, 150, 200, 0), up(1, 150, 200, 0.1), down(1, 150, 200, 0.2), up(1, 150, 200, 0.3)}, 1,
         {kZero, "0.2000 q moveMouseByXAndY 0 0", "0.3000 q doMacroWithOptionOnProfile [CMD+o] 0 1"}},
        {"a long tap runs its action once and gives no click",
         actions([](GestureActions& a) { a.oneFingerLongTap = "[CMD+SPACE]"; }),
         {down(1, 150, 200, 0), up(1, 150, 200, 2.0)}, 3,
         {kZero, "1.5000 q doMacroWithOptionOnProfile [CMD+SPACE] 0 1"}},
        {"a zone finger beside a held finger: still one long tap",
         actions([](GestureActions& a) { a.oneFingerLongTap = "[CMD+SPACE]"; }),
         {down(1, 150, 200, 0), down(2, 250, 20, 0.5), up(1, 150, 200, 3.0), up(2, 250, 20, 3.0)}, 4,
         {kZero, "0.5000 pressMouseRight", "1.5000 q doMacroWithOptionOnProfile [CMD+SPACE] 0 1",
          "3.0000 releaseMouseRight"}},
        {"an empty long-tap action is no long tap", actions([](GestureActions& a) { a.oneFingerLongTap = ""; }),
         {down(1, 150, 200, 0), up(1, 150, 200, 2.0)}, 3,
         {kZero, "2.2500 pressMouseLeft", "2.3000 releaseMouseLeft"}},
        {"a tap action replaces the click", actions([](GestureActions& a) { a.oneFingerTap = "[F1]"; }),
         {down(1, 150, 200, 0), up(1, 150, 200, 0.1)}, 1, {kZero, "0.3500 q doMacroWithOptionOnProfile [F1] 0 1"}},
        {"two fingers lifted 0.05 s apart: a right click", {},
         {down(1, 100, 200, 0), down(2, 200, 200, 0), up(1, 100, 200, 0.1), up(2, 200, 200, 0.15)}, 1,
         {kZero, "0.1500 pressMouseRight", "0.2000 releaseMouseRight"}},
        {"two fingers lifted together: a right click", {},
         {down(1, 100, 200, 0), down(2, 200, 200, 0), up(1, 100, 200, 0.1), up(2, 200, 200, 0.1)}, 1,
         {kZero, "0.1000 pressMouseRight", "0.1500 releaseMouseRight"}},
        {"two fingers lifted 0.15 s apart: a left click after the second", {},
         {down(1, 100, 200, 0), down(2, 200, 200, 0), up(1, 100, 200, 0.1), up(2, 200, 200, 0.25)}, 1,
         {kZero, "0.5000 pressMouseLeft", "0.5500 releaseMouseLeft"}},
        {"two fingers held 0.3 s before the first lift: a left click", {},
         {down(1, 100, 200, 0), down(2, 200, 200, 0), up(1, 100, 200, 0.3), up(2, 200, 200, 0.35)}, 1,
         {kZero, "0.6000 pressMouseLeft", "0.6500 releaseMouseLeft"}},
        {"three fingers lifted together", f5,
         three + std::vector<TouchStep>{up(1, 100, 200, 0.1), up(2, 150, 200, 0.1), up(3, 200, 200, 0.1)}, 1,
         {kZero, "0.1000 q doMacroWithOptionOnProfile [F5] 0 1"}},
        {"three fingers: one, then the last two together", f5,
         three + std::vector<TouchStep>{up(1, 100, 200, 0.1), up(2, 150, 200, 0.15), up(3, 200, 200, 0.15)}, 1,
         {kZero, "0.1500 q doMacroWithOptionOnProfile [F5] 0 1"}},
        {"three fingers: the last alone within 0.2 s of the first lift", f5,
         three + std::vector<TouchStep>{up(1, 100, 200, 0.1), up(2, 150, 200, 0.12), up(3, 200, 200, 0.15)}, 1,
         {kZero, "0.1500 q doMacroWithOptionOnProfile [F5] 0 1"}},
        {"three fingers without an action: nothing", {},
         three + std::vector<TouchStep>{up(1, 100, 200, 0.1), up(2, 150, 200, 0.1), up(3, 200, 200, 0.1)}, 1,
         {kZero}},
        {"a loose three-finger gesture leaves nothing behind: the next tap clicks", f5,
         three + std::vector<TouchStep>{up(1, 100, 200, 0.1), up(2, 150, 200, 0.5), move(3, 200, 240, 0.6),
                                        up(3, 200, 240, 0.7), down(1, 150, 200, 1.0), up(1, 150, 200, 1.1)},
         2, {kZero, "1.0000 q moveMouseByXAndY 0 0", "1.3500 pressMouseLeft", "1.4000 releaseMouseLeft"}},
    });
}

// Pointer steps grow with the size of the move, for each axis by itself: at speed 1, 3 points
// become 3.9 and 2 become 2.4, a gain of 1.3 and 1.2. The result is cut towards zero, so -2.4 is
// sent as -2. The first move event sends nothing, so a drag of three events gives two lines.
TEST_F(GestureTables, PointerAndAcceleration) {
    // Uses the same tracking speed as the plain rows, so that the difference between 6 and 8 for a
    // 4-point step comes from the two connection flags alone.
    auto zorvo = [](bool isMac) {
        return [=](TrackpadView& v, RecordingConnection& c) {
            v.setTrackingSpeed(2.5f);
            c.zorvoVNC = true;
            c.mac = isMac;
        };
    };
    // One finger on the open surface, lifted one interval after its last move and at the point
    // that move reached. drag(4, 0, 5) ends at x = 170 and lifts at 0.6 s.
    auto drag = [](double dx, double dy, int events = 3) {
        return std::vector<TouchStep>{down(1, 150, 200, 0)} + moves({{150, 200}}, dx, dy, 0.1, events) +
               std::vector<TouchStep>{up(1, 150 + dx * events, 200 + dy * events, 0.1 * (events + 1))};
    };
    // Gives all four directions an action. The letters come back in the expected lines, so
    // "doMacroWithOptionOnProfile R 0 1" shows which direction fired.
    auto dragActions = [](float tracking) {
        return actions(
            [](GestureActions& a) {
                a.oneFingerDragUp = "U";
                a.oneFingerDragDown = "D";
                a.oneFingerDragLeft = "L";
                a.oneFingerDragRight = "R";
            },
            speed(tracking));
    };
    // The drag-to-macro rows fit a count of the accelerated distance. 4 points count as 8, and the
    // first event is left out, so the sum is 8, 16, 24 and 32 at 0.2, 0.3, 0.4 and 0.5 s and
    // passes 30 at 0.5 s. In the last row the step is 3, and 1 point per event is enough to fire
    // at both 0.2 and 0.3 s.
    runTable({
        {"4 points per event at speed 2.5 send 8; the first move event sends nothing", speed(2.5f), drag(4, 0), 1,
         {kZero, "0.2000 q moveMouseByXAndY 8 0", "0.3000 q moveMouseByXAndY 8 0"}},
        {"-4 sends -8", speed(2.5f), drag(-4, -4), 1,
         {kZero, "0.2000 q moveMouseByXAndY -8 -8", "0.3000 q moveMouseByXAndY -8 -8"}},
        {"ZorvoVNC on a PC: 6.4 truncated to 6", zorvo(false), drag(4, 0), 1,
         {kZero, "0.2000 q moveMouseByXAndY 6 0", "0.3000 q moveMouseByXAndY 6 0"}},
        {"ZorvoVNC on a Mac: 8", zorvo(true), drag(4, 0), 1,
         {kZero, "0.2000 q moveMouseByXAndY 8 0", "0.3000 q moveMouseByXAndY 8 0"}},
        {"speed 1: 3.9 and -2.4 truncate to 3 and -2", speed(1.0f), drag(3, -2), 1,
         {kZero, "0.2000 q moveMouseByXAndY 3 -2", "0.3000 q moveMouseByXAndY 3 -2"}},
        {"drag-to-macro: one action per 30 points at speed 2.5, no pointer moves", dragActions(2.5f), drag(4, 0, 5),
         1, {"0.5000 q doMacroWithOptionOnProfile R 0 1"}},
        {"drag-to-macro upwards", dragActions(2.5f), drag(0, -4, 5), 1,
         {"0.5000 q doMacroWithOptionOnProfile U 0 1"}},
        {"drag-to-macro at speed 100: kept at 20, the step stays 3 and a still touch fires nothing",
         dragActions(100.0f), drag(1, 0, 3), 1,
         {"0.2000 q doMacroWithOptionOnProfile R 0 1", "0.3000 q doMacroWithOptionOnProfile R 0 1"}},
    });
}

// Two moving fingers become either a scroll or a pinch, and the choice holds until they leave.
// Scroll steps are the plain product of average move and speed, without the pointer's growing
// gain: 10 * 5 = 50.
TEST_F(GestureTables, TwoFingers) {
    // Two fingers moving in parallel, then lifted together. The two lifts are the last entries of
    // the script, which the script built from it below relies on.
    auto scroll = [](double dx, double dy, int events = 3) {
        return std::vector<TouchStep>{down(1, 100, 200, 0), down(2, 200, 200, 0)} +
               moves({{100, 200}, {200, 200}}, dx, dy, 0.1, events) +
               std::vector<TouchStep>{up(1, 100 + dx * events, 200 + dy * events, 0.1 * (events + 1)),
                                      up(2, 200 + dx * events, 200 + dy * events, 0.1 * (events + 1))};
    };
    // The same speed and touches as the plain parallel row, so the sign of the result is all that
    // may differ: -50 for 50.
    auto reversed = [](TrackpadView& v, RecordingConnection&) {
        v.setScrollingSpeed(5.0f);
        v.setReverseScrolling(true);
    };
    // The time comes from the 45-point threshold. With spread(10, 6) the first event is not
    // counted, so the gap has grown by 40 at 0.5 s and by 50 at 0.6 s. That is also why five
    // events, 50 points from the start, are expected to do nothing.
    const std::string unpinchPc = "0.6000 q doMacroWithOptionOnProfile [CTRL+MOUSE_SCROLLUP] 0 1";
    const std::string pinchPc = "0.6000 q doMacroWithOptionOnProfile [CTRL+MOUSE_SCROLLDOWN] 0 1";
    // Parallel first (a scroll), then the fingers part by 20 points per event while moving on.
    auto scrollThenPart = scroll(0, 10, 3);
    // Drops the two lifts that scroll() puts at the end, so both fingers are still down at y = 230
    // for the moves that follow.
    scrollThenPart.resize(scrollThenPart.size() - 2);
    // Goes on from 0.3 s and y = 230. The sideways moves of -10 and +10 average to 0 while both
    // fingers still go down by 10, so each event should scroll 0 50. The gap grows by 60 in all,
    // past the 45 that would make a pinch had the gesture not begun as a scroll.
    for (int e = 1; e <= 3; ++e) {
        scrollThenPart.push_back(move(1, 100 - 10 * e, 230 + 10 * e, 0.3 + 0.1 * e));
        scrollThenPart.push_back(move(2, 200 + 10 * e, 230 + 10 * e, 0.3 + 0.1 * e));
    }
    // The two-finger drag-to-macro row counts the plain finger distance: 10, 20 and 30 at 0.2, 0.3
    // and 0.4 s, so D fires at 0.4. Unlike the one-finger rows it keeps the zero move of the
    // touch-down, but the scroll lines are gone.
    runTable({
        {"parallel move: the average times the speed", speed(1, 5), scroll(0, 10), 1,
         {kZero, "0.2000 q scrollMouse 0 50", "0.3000 q scrollMouse 0 50"}},
        {"sideways", speed(1, 2), scroll(-6, 0), 1,
         {kZero, "0.2000 q scrollMouse -12 0", "0.3000 q scrollMouse -12 0"}},
        {"reversed", reversed, scroll(0, 10), 1,
         {kZero, "0.2000 q scrollMouse 0 -50", "0.3000 q scrollMouse 0 -50"}},
        {"opening on a PC", {}, spread(10, 6), 1, {kZero, unpinchPc}},
        {"opening on a Mac", mac(), spread(10, 6), 1, {kZero, "0.6000 q doMacroWithOptionOnProfile [CMD+OPT+=] 0 1"}},
        {"closing on a PC", {}, spread(-10, 6), 1, {kZero, pinchPc}},
        {"closing on a Mac", mac(), spread(-10, 6), 1, {kZero, "0.6000 q doMacroWithOptionOnProfile [CMD+OPT+-] 0 1"}},
        {"five events of 10 points are not yet more than 45", {}, spread(10, 5), 1, {kZero}},
        {"an unpinch action is queued like the others",
         actions([](GestureActions& a) { a.twoFingerUnpinch = "[ZOOM]"; }), spread(10, 6), 1,
         {kZero, "0.6000 q doMacroWithOptionOnProfile [ZOOM] 0 1"}},
        {"an empty pinch action gives the default", actions([](GestureActions& a) { a.twoFingerPinch = ""; }),
         spread(-10, 6), 1, {kZero, pinchPc}},
        {"a scroll stays a scroll when the fingers part", speed(1, 5), scrollThenPart, 1,
         {kZero, "0.2000 q scrollMouse 0 50", "0.3000 q scrollMouse 0 50", "0.4000 q scrollMouse 0 50",
          "0.5000 q scrollMouse 0 50", "0.6000 q scrollMouse 0 50"}},
        {"two-finger drag-to-macro: one action per 30 points at speed 5",
         actions(
             [](GestureActions& a) {
                 // y grows downwards, so scroll(0, 10, 4) must run D and not U.
                 a.twoFingerDragUp = "U";
                 a.twoFingerDragDown = "D";
                 a.twoFingerDragLeft = "L";
                 a.twoFingerDragRight = "R";
             },
             speed(1, 5)),
         scroll(0, 10, 4), 1, {kZero, "0.4000 q doMacroWithOptionOnProfile D 0 1"}},
    });
}

// Swipes of three fingers down or up, and of four fingers sideways, step through the application
// switcher. ALT or CMD stays held between swipes, and its release comes 1.5 s after the last lift:
// 0.6 + 1.5 = 2.1. Backwards, SHIFT is pressed and released around the TAB alone.
TEST_F(GestureTables, ThreeAndFourFingers) {
    // What a forward swipe on a PC gives up to the TAB. At 20 points per event, with the first
    // event not counted, 60 points are reached at 0.4 s. The release is left out because its time
    // depends on what each row does next.
    const Lines forwards = {kZero, "0.4000 pressKeyOnProfile ALT 0", "0.4000 doKeyOnProfile TAB 0"};
    // Four fingers with their lifts included. The 5 events, the factor 5 in the lift points and
    // the lift time 0.6 belong together, so a change to one needs the others.
    auto four = [](double dx, double dy) {
        return std::vector<TouchStep>{down(1, 100, 200, 0), down(2, 150, 200, 0), down(3, 200, 200, 0),
                                      down(4, 250, 200, 0)} +
               moves({{100, 200}, {150, 200}, {200, 200}, {250, 200}}, dx, dy, 0.1, 5) +
               std::vector<TouchStep>{up(1, 100 + 5 * dx, 200 + 5 * dy, 0.6), up(2, 150 + 5 * dx, 200 + 5 * dy, 0.6),
                                      up(3, 200 + 5 * dx, 200 + 5 * dy, 0.6), up(4, 250 + 5 * dx, 200 + 5 * dy, 0.6)};
    };
    // The second swipe starts at 1.0 s, before the release due at 2.1, so that release is put off
    // to 1.6 + 1.5 = 3.1. ALT is pressed again at 1.4 with no release in between.
    auto withSecond = forwards;
    withSecond.insert(withSecond.end(), {"1.0000 q moveMouseByXAndY 0 0", "1.4000 pressKeyOnProfile ALT 0",
                                         "1.4000 doKeyOnProfile TAB 0", "3.1000 releaseKeyOnProfile ALT 0"});
    // The pointer drag lands at 1.0 s and its first move, at 1.1, sends nothing. The next two send
    // 4 points as 5. Its lift at 1.4 starts the 1.5 s anew, so ALT goes up at 2.9 instead of 2.1.
    auto withPointer = forwards;
    withPointer.insert(withPointer.end(), {"1.0000 q moveMouseByXAndY 0 0", "1.2000 q moveMouseByXAndY 5 0",
                                           "1.3000 q moveMouseByXAndY 5 0", "2.9000 releaseKeyOnProfile ALT 0"});
    // Takes the lines by value, so `forwards` stays as it is for the other rows.
    auto withRelease = [](Lines l, const std::string& last) {
        l.push_back(last);
        return l;
    };
    // In the ten-event rows the fingers travel far past 60 points and still fire once, at 0.4 s.
    // Their lift at 1.1 s moves the release of ALT to 2.6.
    runTable({
        {"three fingers down 60 points on a PC: ALT held, TAB", {}, threeFingers(0, 20) + liftThree(0, 20, 0.6), 2.5,
         withRelease(forwards, "2.1000 releaseKeyOnProfile ALT 0")},
        {"a second swipe within 1.5 s steps on, ALT released 1.5 s after the last lift", {},
         threeFingers(0, 20) + liftThree(0, 20, 0.6) + threeFingers(0, 20, 5, 1.0) + liftThree(0, 20, 1.6), 3.5,
         withSecond},
        {"three fingers up: backwards", {}, threeFingers(0, -20) + liftThree(0, -20, 0.6), 2.5,
         {kZero, "0.4000 pressKeyOnProfile ALT 0", "0.4000 pressKeyOnProfile SHIFT 0", "0.4000 doKeyOnProfile TAB 0",
          "0.4000 releaseKeyOnProfile SHIFT 0", "2.1000 releaseKeyOnProfile ALT 0"}},
        {"four fingers left on a Mac: CMD, SHIFT, TAB, SHIFT up", mac(), four(-20, 0), 2.5,
         {kZero, "0.4000 pressKeyOnProfile CMD 0", "0.4000 pressKeyOnProfile SHIFT 0", "0.4000 doKeyOnProfile TAB 0",
          "0.4000 releaseKeyOnProfile SHIFT 0", "2.1000 releaseKeyOnProfile CMD 0"}},
        {"four fingers right on a PC: forwards", {}, four(20, 0), 2.5,
         {kZero, "0.4000 pressKeyOnProfile ALT 0", "0.4000 doKeyOnProfile TAB 0", "2.1000 releaseKeyOnProfile ALT 0"}},
        {"four fingers up run their action", actions([](GestureActions& a) { a.fourFingerDragUp = "[WIN+d]"; }),
         four(0, -20), 2.5, {kZero, "0.4000 q doMacroWithOptionOnProfile [WIN+d] 0 1"}},
        {"four fingers down without an action: nothing", {}, four(0, 20), 2.5, {kZero}},
        {"an empty three-finger-down action runs, no switcher",
         actions([](GestureActions& a) { a.threeFingerDragDown = ""; }), threeFingers(0, 20) + liftThree(0, 20, 0.6),
         2.5, {kZero, "0.4000 q doMacroWithOptionOnProfile  0 1"}},
        {"three fingers right run their action once per gesture",
         actions([](GestureActions& a) { a.threeFingerDragRight = "[CTRL+RIGHT]"; }),
         threeFingers(20, 0, 10) + liftThree(20, 0, 1.1, 10), 2.5,
         {kZero, "0.4000 q doMacroWithOptionOnProfile [CTRL+RIGHT] 0 1"}},
        {"three fingers sideways without an action: nothing", {}, threeFingers(20, 0) + liftThree(20, 0, 0.6), 2.5,
         {kZero}},
        {"each axis fires once per gesture; ALT 1.5 s after the lift", {},
         threeFingers(0, 20, 10) + liftThree(0, 20, 1.1, 10), 3,
         withRelease(forwards, "2.6000 releaseKeyOnProfile ALT 0")},
        {"a one-finger drag during the switcher moves the pointer and keeps ALT held", speed(1.0f),
         threeFingers(0, 20) + liftThree(0, 20, 0.6) + std::vector<TouchStep>{down(1, 150, 200, 1.0)} +
             moves({{150, 200}}, 4, 0, 1.1, 3) + std::vector<TouchStep>{up(1, 162, 200, 1.4)},
         3.5, withPointer},
    });
}

// A click zone presses its button at touch-down, with no wait and no zero move. A plain press ends
// at the lift, but once the finger has dragged, the button stays down 0.7 s longer so that the
// finger can be set down again and carry on.
TEST_F(GestureTables, ClickZonesAndDrags) {
    // Starts in the left zone and slides to x = 80, lifted at 0.4 s. The release is therefore
    // expected at 0.4 + 0.7 = 1.1.
    const std::vector<TouchStep> slide = std::vector<TouchStep>{down(1, 50, 20, 0)} +
                                         moves({{50, 20}}, 10, 0, 0.1, 3) + std::vector<TouchStep>{up(1, 80, 20, 0.4)};
    // The second touch-down, at 0.2 s, comes before the first tap's click is due at 0.35. The tap
    // then turns into a drag and its own click must not appear.
    const std::vector<TouchStep> tapAndDrag = std::vector<TouchStep>{down(1, 150, 200, 0), up(1, 150, 200, 0.1),
                                                                     down(1, 150, 200, 0.2)} +
                                              moves({{150, 200}}, 10, 0, 0.3, 3) +
                                              std::vector<TouchStep>{up(1, 180, 200, 0.6)};
    // The button goes down at the second move event, ahead of the pointer move of the same time,
    // so the drag starts where the pointer stood. The release is missing because drag lock changes
    // when it comes.
    const Lines tapAndDragLines = {kZero, "0.2000 q moveMouseByXAndY 0 0", "0.4000 pressMouseLeft",
                                   "0.4000 q moveMouseByXAndY 20 0", "0.5000 q moveMouseByXAndY 20 0"};
    // Works on a copy of the lines, so the rows can each add their own ending to
    // `tapAndDragLines`.
    auto plus = [](Lines l, std::initializer_list<std::string> more) {
        l.insert(l.end(), more);
        return l;
    };
    // When a tap ends a held drag, the button goes up where the tap's click would have ended, 0.25
    // + 0.05 s after its lift, and no press is sent. A lift at 0.9 s gives 1.2, and one at 2.1
    // gives 2.4. The last row follows the same rule: the second finger's lift at 0.2 releases the
    // button at 0.5, although the first finger rests on the zone until 0.6.
    runTable({
        {"left zone: pressed at touch-down, released at the lift", {}, {down(1, 50, 20, 0), up(1, 50, 20, 0.3)}, 1,
         {"0.0000 pressMouseLeft", "0.3000 releaseMouseLeft"}},
        {"right zone", {}, {down(1, 250, 20, 0), up(1, 250, 20, 0.3)}, 1,
         {"0.0000 pressMouseRight", "0.3000 releaseMouseRight"}},
        {"x = 156 is in neither zone: a tap", {}, {down(1, 156, 20, 0), up(1, 156, 20, 0.1)}, 1,
         {kZero, "0.3500 pressMouseLeft", "0.4000 releaseMouseLeft"}},
        {"below the strip: a tap", {}, {down(1, 50, 52, 0), up(1, 50, 52, 0.1)}, 1,
         {kZero, "0.3500 pressMouseLeft", "0.4000 releaseMouseLeft"}},
        {"landscape: x = 200 is in the left zone",
         [](TrackpadView& v, RecordingConnection&) {
             v.setIsLandscape(true);
             v.setShowButtons(true);
         },
         {down(1, 200, 20, 0), up(1, 200, 20, 0.3)}, 1, {"0.0000 pressMouseLeft", "0.3000 releaseMouseLeft"}},
        {"buttons hidden: the strip is surface", [](TrackpadView& v, RecordingConnection&) { v.setShowButtons(false); },
         {down(1, 50, 20, 0), up(1, 50, 20, 0.1)}, 1, {kZero, "0.3500 pressMouseLeft", "0.4000 releaseMouseLeft"}},
        {"sliding from the left zone drags; released 0.7 s after the lift", speed(1.0f), slide, 2,
         {"0.0000 pressMouseLeft", "0.2000 q moveMouseByXAndY 20 0", "0.3000 q moveMouseByXAndY 20 0",
          "1.1000 releaseMouseLeft"}},
        {"touching again within 0.7 s keeps the button down", speed(1.0f),
         slide + std::vector<TouchStep>{down(1, 150, 200, 0.8), up(1, 150, 200, 0.9)}, 2,
         {"0.0000 pressMouseLeft", "0.2000 q moveMouseByXAndY 20 0", "0.3000 q moveMouseByXAndY 20 0",
          "0.8000 q moveMouseByXAndY 0 0", "1.2000 releaseMouseLeft"}},
        {"tap, touch again and drag: down at the second move event, up 0.7 s after the lift", speed(1.0f), tapAndDrag,
         2, plus(tapAndDragLines, {"1.3000 releaseMouseLeft"})},
        {"drag lock: held until the next tap",
         [](TrackpadView& v, RecordingConnection&) { v.setDragLock(true); },
         tapAndDrag + std::vector<TouchStep>{down(1, 150, 200, 2.0), up(1, 150, 200, 2.1)}, 3,
         plus(tapAndDragLines, {"2.0000 q moveMouseByXAndY 0 0", "2.4000 releaseMouseLeft"})},
        {"drag lock ended by a tap: a later zone press is released at its lift",
         [](TrackpadView& v, RecordingConnection&) { v.setDragLock(true); },
         tapAndDrag + std::vector<TouchStep>{down(1, 150, 200, 2.0), up(1, 150, 200, 2.1), down(2, 250, 20, 3.0),
                                             up(2, 250, 20, 3.2)},
         4,
         plus(tapAndDragLines, {"2.0000 q moveMouseByXAndY 0 0", "2.4000 releaseMouseLeft", "3.0000 pressMouseRight",
                                "3.2000 releaseMouseRight"})},
        {"a finger resting on the left zone, another moving: a drag with the left button", speed(1.0f),
         {down(1, 50, 20, 0), down(2, 150, 200, 0.1), move(2, 160, 200, 0.2), move(2, 170, 200, 0.3),
          up(2, 170, 200, 0.4), up(1, 50, 20, 0.5)},
         1,
         {"0.0000 pressMouseLeft", "0.1000 q moveMouseByXAndY 0 0", "0.3000 q moveMouseByXAndY 20 0",
          "0.5000 releaseMouseLeft"}},
        {"a second finger on the held left zone is a tracking finger", {},
         {down(1, 50, 20, 0), down(2, 60, 30, 0.1), up(2, 60, 30, 0.2), up(1, 50, 20, 0.6)}, 1,
         {"0.0000 pressMouseLeft", "0.1000 q moveMouseByXAndY 0 0", "0.5000 releaseMouseLeft"}},
    });
}

// Touches can end without a lift in two ways: the system cancels them, or clearAllTouches runs as
// the screen goes. Either way held buttons and keys must go up at once, pending taps must be
// dropped, and the next gesture must start afresh.
TEST_F(GestureTables, CancelAndClear) {
    // Cancels at y = 300, where threeFingers(0, 20) has brought the fingers after five events, so
    // `t` must be later than 0.5 s.
    auto cancelThree = [](double t) {
        return std::vector<TouchStep>{cancel(1, 100, 300, t), cancel(2, 150, 300, t), cancel(3, 200, 300, t)};
    };
    // Left alone, this action would run at 1.5 s. The rows cancel or clear at 0.5 s and their
    // expected lines show that it stays silent.
    auto longTap = actions([](GestureActions& a) { a.oneFingerLongTap = "[CMD+SPACE]"; });
    // Scrolling momentum on: a lift that still counted the old scroll would glide.
    auto gliding = [](TrackpadView& v, RecordingConnection&) {
        // With tracking speed 1 a 10-point step moves the pointer by 20, and with scrolling speed
        // 5 it scrolls by 50, so a leftover scroll is easy to tell from a pointer move.
        v.setTrackingSpeed(1.0f);
        v.setScrollingSpeed(5.0f);
        v.setUseScrollingMomentum(true);
    };
    // Two fingers scrolling down 10 points per event until `t`, still down then.
    auto scrollFor = [](double t) {
        // Rounds because 0.3 / 0.1 is slightly below 3 in floating point, and a bare cast would
        // give two events instead of three.
        const int events = static_cast<int>(std::lround(t / 0.1));
        return std::vector<TouchStep>{down(1, 100, 200, 0), down(2, 200, 200, 0)} +
               moves({{100, 200}, {200, 200}}, 0, 10, 0.1, events);
    };
    // The y of 230 is where scrollFor(0.3) leaves the fingers, 200 + 3 * 10. Another scroll length
    // needs another y.
    auto cancelTwo = [](double t) { return std::vector<TouchStep>{cancel(1, 100, 230, t), cancel(2, 200, 230, t)}; };
    // One finger from t: down, three moves of 10 points right, lifted.
    auto drag = [](double t) {
        // The next gesture after a cancel or a clear. If the old scroll were still counted, its
        // moves would not come out as the expected pointer steps of 20.
        return std::vector<TouchStep>{down(1, 100, 300, t)} + moves({{100, 300}}, 10, 0, t + 0.1, 3) +
               std::vector<TouchStep>{up(1, 130, 300, t + 0.4)};
    };
    // Passed with a time as a row's last field, {{0.35, clear}}, to act between the touches.
    auto clear = [](TrackpadView& v) { v.clearAllTouches(); };
    // Cancelling skips the usual delays: the dragged button goes up at 0.3 s instead of 0.7 s
    // later, and ALT at 0.6 instead of 2.1. In the row that clears during a glide, the scroll at
    // 0.35 s is the last line allowed, as the glide would otherwise go on sending more.
    runTable({
        {"a cancelled zone touch releases its button", {}, {down(1, 250, 20, 0), cancel(1, 250, 20, 0.2)}, 1,
         {"0.0000 pressMouseRight", "0.2000 releaseMouseRight"}},
        {"a cancelled drag from a zone releases at once", speed(1.0f),
         {down(1, 50, 20, 0), move(1, 60, 20, 0.1), move(1, 70, 20, 0.2), cancel(1, 70, 20, 0.3)}, 2,
         {"0.0000 pressMouseLeft", "0.2000 q moveMouseByXAndY 20 0", "0.3000 releaseMouseLeft"}},
        {"cancelling the last finger of the switcher releases ALT at once", {}, threeFingers(0, 20) + cancelThree(0.6),
         2.5,
         {kZero, "0.4000 pressKeyOnProfile ALT 0", "0.4000 doKeyOnProfile TAB 0",
          "0.6000 releaseKeyOnProfile ALT 0"}},
        {"a cancelled tap gives no click", {}, {down(1, 150, 200, 0), cancel(1, 150, 200, 0.1)}, 1, {kZero}},
        {"no long tap after a cancel", longTap, {down(1, 150, 200, 0), cancel(1, 150, 200, 0.5)}, 2, {kZero}},
        {"a cancelled finger ends the long tap like a lift", longTap,
         {down(1, 150, 200, 0), down(2, 250, 200, 0.1), cancel(1, 150, 200, 0.5)}, 2, {kZero}},
        {"a call cancels a scroll: the next drag moves the pointer and glides nothing", gliding,
         scrollFor(0.3) + cancelTwo(0.4) + drag(1.0), 3,
         {kZero, "0.2000 q scrollMouse 0 50", "0.3000 q scrollMouse 0 50", "1.0000 q moveMouseByXAndY 0 0",
          "1.2000 q moveMouseByXAndY 20 0", "1.3000 q moveMouseByXAndY 20 0"}},
        {"leaving mid-scroll: the later lift glides nothing, the next visit's drag moves", gliding,
         scrollFor(0.3) + std::vector<TouchStep>{up(1, 100, 230, 0.6), up(2, 200, 230, 0.6)} + drag(1.0), 3,
         {kZero, "0.2000 q scrollMouse 0 50", "0.3000 q scrollMouse 0 50", "1.0000 q moveMouseByXAndY 0 0",
          "1.2000 q moveMouseByXAndY 20 0", "1.3000 q moveMouseByXAndY 20 0"},
         {{0.35, clear}}},
        {"a glide under way stops when the screen goes", gliding,
         scrollFor(0.3) + std::vector<TouchStep>{up(1, 100, 230, 0.35), up(2, 200, 230, 0.35)}, 3,
         {kZero, "0.2000 q scrollMouse 0 50", "0.3000 q scrollMouse 0 50", "0.3500 q scrollMouse 0 50"},
         {{0.35, clear}}},
        {"no long tap on another screen", longTap, {down(1, 150, 200, 0), up(1, 150, 200, 2.0)}, 3, {kZero},
         {{0.5, clear}}},
    });
}

}  // namespace
}  // namespace zr::testing
