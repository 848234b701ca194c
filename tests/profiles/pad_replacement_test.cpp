// Control pads on the trackpad screen: the layout of a pad file, the three ways of replacing the
// pads on screen checked at their intermediate and final virtual times against the trackpad's
// placement, overlapping replacements, paging by pan (a turn kept whatever comes while it
// settles), the open tab remembered for the next launch, and overlay buttons held down.
#include <fstream>

#include "PadsTestSupport.h"
#include "trackpad/ControlPadLayout.h"
#include "ui/ViewFinder.h"

namespace zr::testing {
namespace {

using ui::CGRectMake;
using Pads = std::vector<ui::UIViewPtr>;

// Fixture shared by the tests below: the profile "Pads" with five tabs, numbered from 1 in the
// order passed to showProfile, so Both is 1, Big 2, Small 3, the overlay 4 and None 5. Tests use
// these numbers directly, so adding or moving a tab shifts their meaning. The overlay's file
// "Over" is not written here; a test that needs one writes it before tapping tab 4.
class PadReplacementTest : public PadsScreenTest {
protected:
    PadReplacementTest() {
        // The third argument holds the rows of the top pad and the fourth those of the bottom pad,
        // which the layout test sees as the names ending in _b and _s. Leaving one out gives a set
        // with a single pad, and leaving out both gives a file without pads.
        writePad("Pads", "Both", platform::Value::array({padRow(3), padRow(3)}), platform::Value::array({padRow(4)}));
        writePad("Pads", "Big", platform::Value::array({padRow(3), padRow(2)}));
        writePad("Pads", "Small", {}, platform::Value::array({padRow(5)}));
        writePad("Pads", "None", {}, {});
        showProfile("Pads", {tabRecord("B", "[CONTROLPAD:Both]"), tabRecord("G", "[CONTROLPAD:Big]"),
                             tabRecord("S", "[CONTROLPAD:Small]"), tabRecord("O", "[OVERLAY:Over]"),
                             tabRecord("N", "[CONTROLPAD:None]")});
    }
    /// "trackpad h-132 shown a0.2, 2 on screen, 0 current".
    std::string state() {
        // Counts the pad views really in the view tree, outgoing and incoming alike, while
        // controlPads() is the set the screen regards as current. The two numbers differ in the
        // middle of a replacement and must agree once it has ended.
        std::size_t onScreen = 0;
        for (const auto& v : screen->view()->subviews())
            if (std::dynamic_pointer_cast<ControlPadView>(v)) ++onScreen;
        return "trackpad " + trackpadState() + ", " + std::to_string(onScreen) + " on screen, " +
               std::to_string(screen->controlPads().size()) + " current";
    }
};

// The heights fit together: in Both the top pad ends at 284, a gap of 4 follows, and the bottom
// pad runs from 288 to 364. A top pad alone takes the full 364, while a bottom pad alone keeps its
// place at 288 and leaves the space above it free. A name with no file gives an empty set, just as
// a file without pads does.
TEST_F(PadReplacementTest, APadFileBecomesPadsPlacedByItsBoxes) {
    const struct {
        const char* name;
        std::vector<ui::CGRect> frames;
        std::vector<std::string> cacheNames;
    } cases[] = {
        {"Both", {CGRectMake(5, 0, 310, 284), CGRectMake(5, 288, 310, 76)}, {"Both_b", "Both_s"}},
        {"Big", {CGRectMake(5, 0, 310, 364)}, {"Big_b"}},
        {"Small", {CGRectMake(5, 288, 310, 76)}, {"Small_s"}},
        {"None", {}, {}},
        {"Missing", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pads = screen->loadControlPads(c.name);
        // Must stop the test when the sizes differ, because the loop below uses the index of a pad
        // to read the expected frames and names.
        ASSERT_EQ(pads.size(), c.frames.size());
        for (std::size_t i = 0; i < pads.size(); ++i) {
            auto pad = std::dynamic_pointer_cast<ControlPadView>(pads[i]);
            ASSERT_TRUE(pad);
            EXPECT_EQ(pad->frame(), c.frames[i]);
            EXPECT_EQ(pad->padName(), c.cacheNames[i]);
            EXPECT_EQ(pad->alpha(), 0) << "transparent until shown";
            // Loading only builds the views; putting them on screen is left to the replacement
            // methods, so a set may be loaded ahead of its use.
            EXPECT_FALSE(pad->superview());
            EXPECT_EQ(pad->padFile(), profileFolder("Pads") / (std::string(c.name) + ".plist"));
            // Compares two yes/no answers: only a bottom pad that stands alone gets the flexible
            // top margin. Small has one frame 76 high, so both sides are true. The equally high
            // bottom pad of Both comes with a second frame, and Big is 364 high, so for those both
            // sides are false.
            EXPECT_EQ(pad->autoresizingMask() == ui::UIViewAutoresizingFlexibleTopMargin,
                      c.frames.size() == 1 && c.frames[0].size.height < 100);
        }
    }
}

TEST_F(PadReplacementTest, EachStyleAtItsIntermediateAndFinalTimes) {
    // In the expected texts h-132 goes with sets that have a bottom pad and h-52 with the others;
    // the difference of 80 equals the bottom pad's 76 plus the gap of 4. Alpha and height are read
    // as the values an animation is heading for, which views take on as soon as it starts. That is
    // why the dimming fade already reads a0.2 at time 0.
    const struct {
        const char* name;
        const char* before;  // pads on screen first (none: "")
        const char* pads;    // the new set ("": none)
        // Each case names the method to call, so one table covers the fade, the slide, the change
        // at once and also the fade's second stage entered directly.
        std::function<void(TrackpadViewController&, const Pads&)> replace;
        // Times lie 0.01 s past the end of a stage, so that its completion has run: 0.31 for a
        // stage of 0.3 s, 0.51 for 0.3 + 0.2 s, and 0.46 for 0.15 + 0.3 s.
        std::vector<std::pair<double, std::string>> times;  // virtual seconds after the start
    } cases[] = {
        {"fade from the trackpad to two pads: 0.3 s dimmed, then 0.2 s",
         "",
         "Both",
         [](TrackpadViewController& s, const Pads& p) { s.beginToggleControlPads(p); },
         {{0, "trackpad h-132 shown a0.2, 2 on screen, 0 current"},
          {0.31, "trackpad h-132 shown a0, 2 on screen, 0 current"},
          {0.51, "trackpad h-132 hidden a1, 2 on screen, 2 current"}}},
        {"fade to the bottom pad alone: 0.15 s shrink, then 0.3 s",
         "",
         "Small",
         [](TrackpadViewController& s, const Pads& p) { s.beginToggleControlPads(p); },
         {{0, "trackpad h-132 shown a1, 0 on screen, 0 current"},
          {0.16, "trackpad h-132 shown a1, 1 on screen, 0 current"},
          {0.46, "trackpad h-132 shown a1, 1 on screen, 1 current"}}},
        {"fade to the top pad alone",
         "",
         "Big",
         [](TrackpadViewController& s, const Pads& p) { s.beginToggleControlPads(p); },
         {{0, "trackpad h-52 shown a1, 1 on screen, 0 current"},
          {0.31, "trackpad h-52 hidden a1, 1 on screen, 1 current"}}},
        {"fade from two pads to one top pad",
         "Both",
         "Big",
         [](TrackpadViewController& s, const Pads& p) { s.beginToggleControlPads(p); },
         {{0, "trackpad h-132 hidden a0, 3 on screen, 2 current"},
          {0.31, "trackpad h-52 hidden a1, 1 on screen, 1 current"}}},
        {"fade from the top pad to the bottom pad",
         "Big",
         "Small",
         [](TrackpadViewController& s, const Pads& p) { s.beginToggleControlPads(p); },
         {{0, "trackpad h-132 shown a1, 2 on screen, 1 current"},
          {0.31, "trackpad h-132 shown a1, 1 on screen, 1 current"}}},
        {"fade from one pad to two",
         "Small",
         "Both",
         [](TrackpadViewController& s, const Pads& p) { s.beginToggleControlPads(p); },
         {{0, "trackpad h-132 shown a0, 3 on screen, 1 current"},
          {0.31, "trackpad h-132 hidden a1, 2 on screen, 2 current"}}},
        {"fade to no pads",
         "Both",
         "",
         [](TrackpadViewController& s, const Pads& p) { s.beginToggleControlPads(p); },
         {{0, "trackpad h-52 shown a1, 2 on screen, 2 current"},
          {0.31, "trackpad h-52 shown a1, 0 on screen, 0 current"}}},
        {"the second stage with one pad while pads show does nothing",
         "Both",
         "Small",
         [](TrackpadViewController& s, const Pads& p) { s.finishToggleControlPads(p); },
         {{0, "trackpad h-132 hidden a1, 2 on screen, 2 current"},
          {0.5, "trackpad h-132 hidden a1, 2 on screen, 2 current"}}},
        {"at once, to no pads",
         "Both",
         "",
         [](TrackpadViewController& s, const Pads& p) { s.toggleControlPads(p); },
         {{0, "trackpad h-52 shown a1, 0 on screen, 0 current"}}},
        {"at once, to the bottom pad",
         "Big",
         "Small",
         [](TrackpadViewController& s, const Pads& p) { s.toggleControlPads(p); },
         {{0, "trackpad h-132 shown a1, 1 on screen, 1 current"}}},
        {"at once, an empty set counts as none (the trackpad stays usable)",
         "Both",
         "None",
         [](TrackpadViewController& s, const Pads& p) { s.toggleControlPads(p); },
         {{0, "trackpad h-52 shown a1, 0 on screen, 0 current"}}},
        {"fading to an empty set counts as none",
         "Big",
         "None",
         [](TrackpadViewController& s, const Pads& p) { s.beginToggleControlPads(p); },
         {{0.31, "trackpad h-52 shown a1, 0 on screen, 0 current"}}},
        {"sliding to an empty set counts as none",
         "Big",
         "None",
         [](TrackpadViewController& s, const Pads& p) { s.transitionControlPads(p, 1); },
         {{0.31, "trackpad h-52 shown a1, 0 on screen, 0 current"}}},
        {"a slide to two pads",
         "Small",
         "Both",
         [](TrackpadViewController& s, const Pads& p) { s.transitionControlPads(p, 1); },
         {{0, "trackpad h-132 shown a1, 3 on screen, 1 current"},
          {0.31, "trackpad h-132 hidden a1, 2 on screen, 2 current"}}},
        {"a slide to the bottom pad shows the trackpad first",
         "Big",
         "Small",
         [](TrackpadViewController& s, const Pads& p) { s.transitionControlPads(p, 0); },
         {{0, "trackpad h-132 shown a1, 2 on screen, 1 current"},
          {0.31, "trackpad h-132 shown a1, 1 on screen, 1 current"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The starting set is put up at once, without animation, so nothing is still running when
        // the measured replacement begins.
        screen->toggleControlPads(std::string(c.before).empty() ? Pads{} : screen->loadControlPads(c.before));
        const Pads pads = std::string(c.pads).empty() ? Pads{} : screen->loadControlPads(c.pads);
        const double start = now();
        c.replace(*screen, pads);
        for (const auto& [at, expected] : c.times) {
            // The table gives times from the start, but advance() takes a step, so the time
            // already passed is subtracted. For 0, 0.31 and 0.51 the steps are 0, 0.31 and 0.20.
            advance(at - (now() - start));
            EXPECT_EQ(state(), expected) << "at " << at << " s";
        }
        // Lets whatever is still running come to its end before the pads are cleared, so each case
        // begins with the bare trackpad.
        advance(1.0);
        screen->toggleControlPads({});
    }
}

// Checks that two replacements never run side by side: the later call first brings the earlier one
// to its final state and then starts from there.
TEST_F(PadReplacementTest, ANewReplacementFinishesTheRunningOneFirst) {
    const auto first = screen->loadControlPads("Both");
    screen->beginToggleControlPads(first);
    advance(0.1);  // in the first stage
    const auto second = screen->loadControlPads("Big");
    screen->transitionControlPads(second, 1);
    // Counts here: the two pads of Both plus the incoming Big make 3 on screen, while the current
    // set is still the 2 of Both until the slide ends.
    advance(0.05);
    // The fade was finished at once, so the slide started from its end: both sets on screen.
    EXPECT_EQ(state(), "trackpad h-132 hidden a1, 3 on screen, 2 current");
    advance(1.0);
    EXPECT_EQ(state(), "trackpad h-52 hidden a1, 1 on screen, 1 current");
    // Compares the view pointers, so it must be the very pads handed in and not an equal set
    // loaded again.
    EXPECT_EQ(screen->controlPads(), second);
    for (const auto& pad : first) EXPECT_FALSE(pad->superview()) << "no pad of the first set stays behind";
    // The slide moves pads sideways; 5 is the x the layout gave them, so the new pad has come
    // fully to rest.
    EXPECT_EQ(second.front()->frame().origin.x, 5);
}

// Each case drags the pan recognizer of the first pad by hand, checks the position under the
// finger, then lifts and checks where the page settles. The distance needed to turn a page lies
// between the 90 points that spring back and the 150 that do not.
TEST_F(PadReplacementTest, PanningPagesBetweenPadTabs) {
    const struct {
        const char* name;
        int from;
        double drag;
        // Pads rest at x = 5 and follow the finger one to one when there is a page to go to: 5 -
        // 150 = -145. Without one they move half as far: 5 + 60 / 2 = 35, 5 - 150 / 2 = -70 and 5
        // + 150 / 2 = 80.
        double padXWhileDragging;
        int after;
        std::string trackpadAfter;
    } cases[] = {
        {"right on the first tab: half speed, then back", 1, 60, 35, 1, "h-132 hidden a1"},
        {"150 pt left toward a pad tab turns the page", 1, -150, -145, 2, "h-52 hidden a1"},
        {"90 pt left springs back", 1, -90, -85, 1, "h-132 hidden a1"},
        {"full pads to a bottom-only set", 2, -150, -145, 3, "h-132 shown a1"},
        {"toward an overlay tab: resistance, and back", 3, -150, -70, 3, "h-132 shown a1"},
        {"toward a pad file without pads: resistance, and back", 2, 150, 80, 2, "h-52 hidden a1"},
    };
    // Tab 5's pads are none; put them left of tab 2 for the last case.
    writeProfile("Paging", {tabRecord("N", "[CONTROLPAD:None]"), tabRecord("G", "[CONTROLPAD:Big]"),
                            tabRecord("S", "[CONTROLPAD:Small]"), tabRecord("O", "[OVERLAY:Over]")});
    // Pad files belong to a profile's own folder, so the ones written for "Pads" do not serve this
    // profile.
    writePad("Paging", "Big", platform::Value::array({padRow(3), padRow(2)}));
    writePad("Paging", "None", {}, {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case is picked out by words in its name, so renaming it changes what runs. It must
        // also stay last, since the profile is not switched back afterwards.
        const bool lastCase = std::string(c.name).find("without pads") != std::string::npos;
        if (lastCase) {
            setSetting("Profile", platform::Value("Paging"));
            appearAgain();
        }
        tapTab(c.from);
        advance(1.0);
        ASSERT_EQ(screen->activeTabButton(), c.from);
        // Held in a local variable because a page turn replaces the current set; the recognizer
        // driven below stays that of the pad the finger went down on.
        auto current = pad(0);
        ASSERT_TRUE(current);
        auto pan = recognizerOf<ui::UIPanGestureRecognizer>(*current);
        ASSERT_TRUE(pan);
        // The translation is the total distance since the finger went down, not a step. A drag of
        // -150 reports -50 and then -150, and the pad must stand at -145 and not at -195.
        for (auto [state, x] : {std::pair{ui::UIGestureRecognizerState::Began, c.drag / 3},
                                std::pair{ui::UIGestureRecognizerState::Changed, c.drag}}) {
            // Set before the state is simulated, because the state change is what makes the
            // handler read the translation.
            pan->setTranslationInView(ui::CGPointMake(x, 0), current.get());
            pan->simulateState(state);
        }
        EXPECT_EQ(current->frame().origin.x, c.padXWhileDragging);
        // Going from the full pad to the bottom-only set, the trackpad will be visible above the
        // new pad, so it has to be shown and shortened during the drag and not only after the
        // turn.
        if (c.from == 2 && c.after == 3) {
            EXPECT_EQ(trackpadState(), "h-132 shown a1") << "above the bottom pad";
        }
        pan->simulateState(ui::UIGestureRecognizerState::Ended);
        // Just past the 0.2 s the page takes to settle, both for a turn and for springing back.
        advance(0.21);
        EXPECT_EQ(screen->activeTabButton(), c.after);
        EXPECT_TRUE(screen->footerButton(c.after)->isSelected());
        // When the page springs back both numbers are the same tab, which has to stay selected.
        if (c.after != c.from) {
            EXPECT_FALSE(screen->footerButton(c.from)->isSelected());
        }
        // The pads prepared on either side belong to the drag alone, so both lists must be empty
        // once the page has settled.
        EXPECT_TRUE(screen->lControlPads().empty());
        EXPECT_TRUE(screen->rControlPads().empty());
        EXPECT_EQ(trackpadState(), c.trackpadAfter);
        std::size_t onScreen = 0;
        for (const auto& v : screen->view()->subviews())
            if (std::dynamic_pointer_cast<ControlPadView>(v)) ++onScreen;
        EXPECT_EQ(onScreen, screen->controlPads().size()) << "neighbours are gone";
        for (const auto& p : screen->controlPads()) EXPECT_EQ(p->frame().origin.x, 5);
        tapTab(c.after);  // closed for the next case
        advance(1.0);
    }
}

// Interrupts a drag while the neighbour's pads are already in the view, then lets the same
// recognizer go on as if the finger had never left.
TEST_F(PadReplacementTest, NeighbourPadsGoWhenTheTabClosesOrTheProfileIsRebuiltDuringAPan) {
    writeProfile("Other", {tabRecord("G", "[CONTROLPAD:Big]"), tabRecord("S", "[CONTROLPAD:Small]")});
    writePad("Other", "Big", platform::Value::array({padRow(3), padRow(2)}));
    writePad("Other", "Small", {}, platform::Value::array({padRow(5)}));
    const struct {
        const char* name;
        // The profile change has to be the second case: it leaves "Other" on screen, while closing
        // the tab leaves "Pads" ready to be opened again. In both profiles tab 1 has a pad tab to
        // its right, which the drag needs.
        std::function<void()> interrupt;
    } cases[] = {
        {"the tab is closed", [this] { tapTab(1); }},
        {"another profile is chosen",
         [this] {
             setSetting("Profile", platform::Value("Other"));
             appearAgain();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tapTab(1);
        advance(1.0);
        auto current = pad(0);
        ASSERT_TRUE(current);
        auto pan = recognizerOf<ui::UIPanGestureRecognizer>(*current);
        ASSERT_TRUE(pan);
        for (auto [state, x] : {std::pair{ui::UIGestureRecognizerState::Began, -20.0},
                                std::pair{ui::UIGestureRecognizerState::Changed, -60.0}}) {
            pan->setTranslationInView(ui::CGPointMake(x, 0), current.get());
            pan->simulateState(state);
        }
        ASSERT_FALSE(screen->rControlPads().empty()) << "the neighbour slides in beside";
        // A copy of the pointers, taken before the interruption empties the list; without it there
        // would be nothing left to ask whether the views were removed.
        const auto neighbours = screen->rControlPads();
        c.interrupt();
        advance(1.0);
        // The finger goes on and lifts: nothing of the old pan comes back.
        pan->setTranslationInView(ui::CGPointMake(-150, 0), current.get());
        // The lift comes at -150, a distance that would turn the page in a live pan, so a handler
        // still acting on the old drag would show up in the checks below.
        pan->simulateState(ui::UIGestureRecognizerState::Changed);
        pan->simulateState(ui::UIGestureRecognizerState::Ended);
        advance(1.0);
        for (const auto& p : neighbours) EXPECT_FALSE(p->superview()) << "a neighbour pad stays behind";
        EXPECT_TRUE(screen->lControlPads().empty());
        EXPECT_TRUE(screen->rControlPads().empty());
        std::size_t onScreen = 0;
        for (const auto& v : screen->view()->subviews())
            if (std::dynamic_pointer_cast<ControlPadView>(v)) ++onScreen;
        EXPECT_EQ(onScreen, screen->controlPads().size());
        for (const auto& p : screen->controlPads()) EXPECT_EQ(p->frame().origin.x, 5);
    }
}

// Turns from tab 1 to tab 2 with real touches and, halfway through the settling, runs one
// interruption. Whichever it is, tab 2 must end up open, selected and at rest.
TEST_F(PadReplacementTest, APageTurnIsKeptWhateverComesWithinItsSettle) {
    auto& app = ui::UIApplication::sharedApplication();
    auto& device = ui::UIDevice::currentDevice();
    const auto quit = [&] {
        app.simulateEnterBackground();
        app.simulateTerminate();
    };
    // One entry for each pad in the view, true if it is not hidden. Unlike state(), which counts
    // hidden pads too, this tells a pad that is present from one that can be seen, and the length
    // of the list checks the number of pads as well.
    const auto padsShown = [this] {
        std::vector<bool> out;
        for (const auto& v : screen->view()->subviews())
            if (std::dynamic_pointer_cast<ControlPadView>(v)) out.push_back(!v->isHidden());
        return out;
    };
    const struct {
        const char* name;
        std::function<void()> within;
        bool nextLaunch;  // the screen is made again from the settings, as at the next launch
        // Where this is true the stored overlayIndex must be the new tab; where it is false the
        // setting is not looked at.
        bool remembers;
        // The state with Big open, which is what tab 2 shows; a case that ends differently gives
        // its own text.
        const char* trackpad = "h-52 hidden a1";
    } cases[] = {
        {"the app goes to the background and comes back",
         [&] {
             app.simulateEnterBackground();
             app.simulateEnterForeground();
         },
         false, true},
        {"the app quits", quit, true, true},
        {"the app quits on a phone without multitasking",
         [&] {
             // The device object is shared by the whole process, so the flag is put back at once
             // and the later cases run with multitasking again.
             device.setMultitaskingSupported(false);
             app.simulateEnterBackground();  // which ends it there
             device.setMultitaskingSupported(true);
         },
         true, true},
        {"another screen covers the trackpad and a memory warning releases its view",
         [&] {
             ASSERT_TRUE(nav->pushViewControllerAnimated(ui::UIViewController::create<ui::UIViewController>(), false));
             // The order matters: the view is released only while another screen covers it. The
             // settle time then runs out with no view loaded, and going back has to build the view
             // again with the new page.
             app.simulateMemoryWarning();
             EXPECT_FALSE(screen->isViewLoaded());
             advance(1.0);
             nav->popViewControllerAnimated(false);
         },
         false, true},
        {"the phone turns to landscape and back",
         [&] {
             setSetting("LandscapeTrackpad", true);
             device.setOrientation(ui::UIDeviceOrientation::LandscapeLeft);
             ASSERT_TRUE(ui::UIInterfaceOrientationIsLandscape(screen->interfaceOrientation()));
             EXPECT_EQ(padsShown(), std::vector<bool>{false}) << "no pad shows in landscape";
             advance(1.0);
             device.setOrientation(ui::UIDeviceOrientation::Portrait);
         },
         // Back in portrait the trackpad stays shown, under the full pad, as after any turn.
         false, false, "h-52 shown a1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tapTab(1);
        advance(1.0);
        ASSERT_EQ(screen->activeTabButton(), 1);
        // A slow drag (no swipe) 150 points to the left on the top pad, and the finger lifts.
        const auto top = pad(0);
        ASSERT_TRUE(top);
        // Converted once, before the drag. The pad moves along with the finger, so converting
        // again at each step would add the pad's own movement to the distance.
        const auto from = top->convertPointToView(ui::CGPointMake(155, 60), window.get());
        const auto touch = [&](ui::UITouchPhase phase, double dx) {
            window->sendTouchSteps({{1, phase, ui::CGPointMake(from.x + dx, from.y), now(), 1}});
        };
        touch(ui::UITouchPhase::Began, 0);
        // 180 steps of 1/60 s take 3 s for 150 points, about 50 points a second, so the distance
        // and not the speed decides that the page turns.
        for (int step = 1; step <= 180; ++step) {
            advance(1.0 / 60);
            touch(ui::UITouchPhase::Moved, -150.0 * step / 180);
        }
        touch(ui::UITouchPhase::Ended, -150);
        advance(0.1);  // the turn settles for 0.2 s
        c.within();
        if (c.nextLaunch) {
            show();
            // The new screen reads the tab from the settings and opens it without animation, which
            // shows that the turn was stored before the app ended, although it had not finished
            // settling.
            EXPECT_EQ(screen->dispatched, std::vector<std::string>{"tab 2 animated 0"});
        }
        advance(1.0);
        if (c.remembers) {
            EXPECT_EQ(setting("overlayIndex").intValue(), 2);
        }
        EXPECT_EQ(screen->activeTabButton(), 2);
        EXPECT_TRUE(screen->footerButton(2)->isSelected());
        EXPECT_FALSE(screen->footerButton(1)->isSelected());
        EXPECT_EQ(state(), "trackpad " + std::string(c.trackpad) + ", 1 on screen, 1 current");
        EXPECT_EQ(padsShown(), std::vector<bool>{true});
        for (const auto& p : screen->controlPads()) EXPECT_EQ(p->frame().origin.x, 5);
        tapTab(2);  // closed for the next case
        advance(1.0);
        if (c.nextLaunch) appearAgain();
    }
}

// The view is gone by the time the app quits, so the open tab has to be remembered without it. The
// overlay here has a button, since one without buttons is not remembered.
TEST_F(PadReplacementTest, AnOverlayTabIsKeptWhenTheAppQuitsAfterAMemoryWarningReleasedTheView) {
    writeFile(
        "Pads", "Over",
        platform::Value::dictionary(
            {{"buttons",
              platform::Value::array({platform::Value::dictionary(
                  {{"id", "Next"}, {"x", 10}, {"y", 10}, {"width", 90}, {"height", 90}, {"action", "[RIGHT]"}})})}}));
    tapTab(4);
    advance(1.0);
    ASSERT_TRUE(screen->overlayView());
    ASSERT_TRUE(nav->pushViewControllerAnimated(ui::UIViewController::create<ui::UIViewController>(), false));
    auto& app = ui::UIApplication::sharedApplication();
    app.simulateMemoryWarning();
    ASSERT_FALSE(screen->isViewLoaded());
    app.simulateEnterBackground();
    app.simulateTerminate();
    EXPECT_EQ(setting("overlayIndex").intValue(), 4);
    show();
    EXPECT_EQ(screen->dispatched, std::vector<std::string>{"tab 4 animated 0"});
}

TEST_F(PadReplacementTest, AnOverlayWithoutButtonsTakesNoTouchesAndIsNotRemembered) {
    const struct {
        const char* name;
        std::function<void()> write;
    } cases[] = {
        {"no overlay file", [] {}},
        {"a file without buttons",
         [this] {
             writeFile("Pads", "Over", platform::Value::dictionary({{"buttons", platform::Value::array({})}}));
         }},
        {"an unreadable file", [this] { std::ofstream(profileFolder("Pads") / "Over.plist") << "not a list"; }},
    };
    // A touch as a person makes it, on the window.
    const auto tapOn = [this](const ui::UIView& view, ui::CGPoint point) {
        ui::tapAtPoint(*window, view.convertPointToView(point, window.get()));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.write();
        // Starts from a known value other than 4, so that a 4 found afterwards could only come
        // from opening the overlay tab.
        setSetting("overlayIndex", platform::Value(static_cast<std::int64_t>(2)));
        auto tab = screen->footerButton(4);
        tapOn(*tab, ui::CGPointMake(tab->bounds().size.width / 2, tab->bounds().size.height / 2));
        advance(1.0);
        ASSERT_EQ(screen->activeTabButton(), 4);
        EXPECT_NE(setting("overlayIndex").intValue(), 4) << "a tab that shows nothing is not opened again";
        // Drops what was sent while the tab opened, so that the click looked for below can only
        // come from the tap on the trackpad.
        services->connection->clear();
        tapOn(*screen->view(), ui::CGPointMake(160, 200));
        advance(1.0);
        const auto texts = services->connection->texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), "pressMouseLeft"), texts.end())
            << "the trackpad under the empty overlay takes the tap; sent: " << ::testing::PrintToString(texts);
        tapTab(4);  // closed for the next case
        advance(1.0);
    }
}

// Two repeating buttons with the same action and one that does not repeat are held at overlapping
// times, so each hold needs its own timer and its own release. All three share one position, which
// does no harm because their recognizers are driven directly and no touch has to find them.
TEST_F(PadReplacementTest, HeldOverlayButtonsRepeatAndReleaseOnTheirOwn) {
    std::vector<platform::Value> buttons;
    for (const auto& [id, repeat] : {std::pair{"Next", true}, std::pair{"Also next", true}, std::pair{"Once", false}})
        buttons.push_back(platform::Value::dictionary({{"id", id},
                                                       {"x", 10},
                                                       {"y", 10},
                                                       {"width", 90},
                                                       {"height", 90},
                                                       {"action", std::string(id) == "Once" ? "[F5]" : "[RIGHT]"},
                                                       {"repeat", repeat}}));
    writeFile("Pads", "Over", platform::Value::dictionary({{"buttons", platform::Value::array(std::move(buttons))}}));
    tapTab(4);
    advance(1.0);
    auto button = [&](int i) {
        // Overlay buttons carry the tag 200 plus their position in the file's list, so i follows
        // the order in which they were written above.
        return std::dynamic_pointer_cast<ui::UIButton>(screen->overlayView()->viewWithTag(200 + i));
    };
    auto hold = [&](int i, ui::UIGestureRecognizerState s) {
        recognizerOf<ui::UILongPressGestureRecognizer>(*button(i))->simulateState(s);
    };
    services->connection->clear();
    double start = now();
    hold(0, ui::UIGestureRecognizerState::Began);
    advance(0.05);
    hold(1, ui::UIGestureRecognizerState::Began);
    hold(2, ui::UIGestureRecognizerState::Began);
    advance(0.1);
    hold(0, ui::UIGestureRecognizerState::Cancelled);  // cancelled: released like a lift
    hold(2, ui::UIGestureRecognizerState::Ended);
    advance(0.1);
    hold(1, ui::UIGestureRecognizerState::Ended);
    advance(0.5);
    // The first number is 1 for a press or repeat and 2 for a release. Button 0 sends at 0.00 and
    // 0.10 and is released at 0.15; button 1 sends at 0.05, 0.15 and 0.25, unaffected by that
    // release. [F5] is sent once and released once. The last 0.5 s adds nothing, so no timer
    // outlives its hold.
    EXPECT_EQ(sent(start),
              (Lines{"0.00 doMacroWithOptionOnProfile [RIGHT] 1 1", "0.05 doMacroWithOptionOnProfile [RIGHT] 1 1",
                     "0.05 doMacroWithOptionOnProfile [F5] 1 1", "0.10 doMacroWithOptionOnProfile [RIGHT] 1 1",
                     "0.15 doMacroWithOptionOnProfile [RIGHT] 1 1", "0.15 doMacroWithOptionOnProfile [RIGHT] 2 1",
                     "0.15 doMacroWithOptionOnProfile [F5] 2 1", "0.25 doMacroWithOptionOnProfile [RIGHT] 1 1",
                     "0.25 doMacroWithOptionOnProfile [RIGHT] 2 1"}));

    // A hold still down when another screen covers this one is released, and repeats no more.
    services->connection->clear();
    start = now();
    hold(0, ui::UIGestureRecognizerState::Began);
    advance(0.05);
    ASSERT_TRUE(nav->pushViewControllerAnimated(ui::UIViewController::create<ui::UIViewController>(), false));
    advance(1.0);
    // The release comes at 0.05, the moment the other screen is pushed, before the first repeat
    // would be due at 0.10. The following second stays silent although the recognizer never
    // reported an end.
    EXPECT_EQ(sent(start),
              (Lines{"0.00 doMacroWithOptionOnProfile [RIGHT] 1 1", "0.05 doMacroWithOptionOnProfile [RIGHT] 2 1"}));
    EXPECT_TRUE(screen->heldOverlayTags().empty());
}

// The same rule for buttons on a pad, which here repeat every 0.05 s, twice as often as those of
// the overlay.
TEST_F(PadReplacementTest, AHeldPadButtonIsReleasedWhenAnotherScreenCoversThePads) {
    tapTab(1);
    advance(1.0);
    auto button = buttonOf(*pad(0), 0);
    services->connection->clear();
    const double start = now();
    recognizerOf<ui::UILongPressGestureRecognizer>(*button)->simulateState(ui::UIGestureRecognizerState::Began);
    // Falls between the repeats at 0.05 and 0.10, so the release at 0.07 can be told apart from
    // them, and a repeat at 0.10 would show that the timer was still running.
    advance(0.07);
    ASSERT_TRUE(nav->pushViewControllerAnimated(ui::UIViewController::create<ui::UIViewController>(), false));
    advance(1.0);
    EXPECT_EQ(sent(start),
              (Lines{"0.00 doMacroWithOptionOnProfile [F1] 1 1", "0.05 doMacroWithOptionOnProfile [F1] 1 1",
                     "0.07 doMacroWithOptionOnProfile [F1] 2 1"}));
}

}  // namespace
}  // namespace zr::testing
