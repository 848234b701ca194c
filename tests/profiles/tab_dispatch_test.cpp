// The trackpad screen's tabs with real control pads, on the virtual clock with the recording
// connection: the dispatch of tab actions, slide directions, the pad screens' tags, the swipe
// rule and the swipes, the footer's messages and the shake.
#include "PadsTestSupport.h"
#include "screens/ScreenPresentation.h"
#include "trackpad/CircularScrollingView.h"
#include "ui/UIViewAnimation.h"
#include "ui/ViewFinder.h"

namespace zr::testing {
namespace {

// The fixture keeps its own small profile, "Tabs", with two pad files and two overlays. The tests
// tap its tabs and compare the screen's whole state with one line of text.
class TabDispatchTest : public PadsScreenTest {
protected:
    TabDispatchTest() {
        // "Main" fills both parts and so opens two pads; "Small" has the second part alone and
        // opens one. These are the pads=2 and pads=1 in the expected states.
        writePad("Tabs", "Main", platform::Value::array({padRow(3), padRow(3)}), platform::Value::array({padRow(4)}));
        writePad("Tabs", "Small", {}, platform::Value::array({padRow(5)}));
        writeFile("Tabs", "Over2", overlay(2));
        writeFile("Tabs", "Over3", overlay(3));
    }
    /// An overlay without a picture: plain buttons.
    static platform::Value overlay(int n) {
        // Buttons stand in a row without touching: button 0 spans x 10 to 100, button 1 starts at
        // 110. Their actions count from one, so button 1 sends [F2].
        std::vector<platform::Value> buttons;
        for (int i = 0; i < n; ++i)
            buttons.push_back(platform::Value::dictionary({{"id", "b" + std::to_string(i)},
                                                           {"x", 10 + 100 * i},
                                                           {"y", 10},
                                                           {"width", 90},
                                                           {"height", 90},
                                                           {"action", "[F" + std::to_string(i + 1) + "]"}}));
        return platform::Value::dictionary({{"buttons", platform::Value::array(std::move(buttons))}});
    }
    // A tab's tag is its position counted from one: P1 is 1 and M5 is 5. The tests use these
    // numbers both for tapping and in the expected states.
    void showTabs() {
        showProfile("Tabs", {tabRecord("P1", "[CONTROLPAD:Main]"), tabRecord("O2", "[OVERLAY:Over2]"),
                             tabRecord("O3", "[OVERLAY:Over3]"), tabRecord("S4", "[CONTROLPAD:Small];;[CMD+c]"),
                             platform::Value::dictionary({{"text", "M5"}, {"action", "[F5]"}, {"action_mac", ""}})});
    }
    // One string holds everything a tab change may touch, so a step that leaves a single part
    // behind fails with both states in view.
    std::string state() {
        std::string selected;
        // The lit tags are strung together: two tabs lit at once, say 1 and 4, would read "14" and
        // match none of the expected states. A missing footer button is passed over.
        for (int tag = 1; tag <= 5; ++tag)
            if (auto b = screen->footerButton(tag); b && b->isSelected()) selected += std::to_string(tag);
        const platform::Value index = setting("overlayIndex");
        // A setting that was never stored reads "nil", which keeps it apart from the -1 stored
        // when no tab is open.
        return "active=" + std::to_string(screen->activeTabButton()) +
               " index=" + (index.isNull() ? "nil" : std::to_string(index.intValue())) +
               " overlay=" + screen->overlayName() + " view=" + (screen->overlayView() ? "1" : "0") +
               " pads=" + std::to_string(screen->controlPads().size()) + " selected=" + selected;
    }
    // Keeps the macro messages in the order sent and drops other traffic, so that a step need not
    // list what else the screen tells the connection.
    Lines macros() {
        Lines out;
        for (const auto& t : services->connection->texts())
            if (t.rfind("doMacro", 0) == 0) out.push_back(t);
        return out;
    }
};

// The steps form one sequence: each starts from the state the one before left, so moving or
// removing a step changes what the later ones must expect.
TEST_F(TabDispatchTest, TabActionsOpenAndCloseOneTabAtATime) {
    const struct {
        const char* name;
        int tag;
        const char* state;
        Lines macros;
    } steps[] = {
        {"a pad tab opens its pads", 1, "active=1 index=1 overlay= view=0 pads=2 selected=1", {}},
        {"tapped again it closes them", 1, "active=-1 index=-1 overlay= view=0 pads=0 selected=", {}},
        {"and opens them again", 1, "active=1 index=1 overlay= view=0 pads=2 selected=1", {}},
        {"a pad tag then a shortcut: the pads change, then the shortcut goes",
         4,
         "active=4 index=4 overlay= view=0 pads=1 selected=4",
         {"doMacroWithOptionOnProfile [CMD+c] 0 1"}},
        {"an overlay tab over pads: the pads go, the overlay shows",
         2,
         "active=2 index=2 overlay=Over2 view=1 pads=0 selected=2",
         {}},
        {"another overlay tab replaces it", 3, "active=3 index=3 overlay=Over3 view=1 pads=0 selected=3", {}},
        {"the open overlay tab again hides it", 3, "active=-1 index=-1 overlay= view=0 pads=0 selected=", {}},
        {"a macro tab leaves the tabs alone; on a Mac an empty action_mac runs the action",
         5,
         "active=-1 index=-1 overlay= view=0 pads=0 selected=",
         {"doMacroWithOptionOnProfile [F5] 0 1"}},
        {"a pad tab over an overlay tab", 2, "active=2 index=2 overlay=Over2 view=1 pads=0 selected=2", {}},
        {"", 1, "active=1 index=1 overlay= view=0 pads=2 selected=1", {}},
    };
    showTabs();
    // Needed for the macro tab: its empty "action_mac" matters only when the other side is a Mac.
    services->connection->mac = true;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Cleared before each tap so that the list holds the messages of this step alone.
        services->connection->clear();
        tapTab(step.tag);
        // Longer than the 0.3 s slide, so the views that are leaving have gone before they are
        // counted.
        advance(1.0);
        EXPECT_EQ(state(), step.state);
        EXPECT_EQ(macros(), step.macros);
        // Without an overlay the value falls back to 1.0 and passes; with one it shows that the
        // fade has come to its end.
        EXPECT_EQ(screen->overlayView() ? screen->overlayView()->alpha() : 1.0, 1.0);
    }
}

// A tab whose pad or overlay name cannot be a file of the profile opens nothing: the open tab
// stays lit over its pads, so closing it and opening another never leaves two tabs lit.
TEST_F(TabDispatchTest, ATabThatOpensNothingLeavesTheOpenTabLit) {
    // The second tap on P1 is the real test. It closes the pads only if tab 1 is still the active
    // one after the two failed taps; had they changed it, the tap would open P1 again.
    const struct {
        const char* tap;
        const char* state;
    } steps[] = {
        {"P1", "active=1 index=1 overlay= view=0 pads=2 selected=1"},
        {"Bad2", "active=1 index=1 overlay= view=0 pads=2 selected=1"},
        {"Bad3", "active=1 index=1 overlay= view=0 pads=2 selected=1"},
        {"P1", "active=-1 index=-1 overlay= view=0 pads=0 selected="},
        {"S4", "active=4 index=4 overlay= view=0 pads=1 selected=4"},
    };
    showProfile("Tabs", {tabRecord("P1", "[CONTROLPAD:Main]"), tabRecord("Bad2", "[CONTROLPAD:../Main]"),
                         tabRecord("Bad3", "[OVERLAY:../Over2]"), tabRecord("S4", "[CONTROLPAD:Small]")});
    for (const auto& step : steps) {
        SCOPED_TRACE(step.tap);
        // Taps by caption in the window instead of by tag. The result is empty when the tap went
        // through.
        ASSERT_EQ(ui::tapText(*window, step.tap), "");
        advance(1.0);
        EXPECT_EQ(state(), step.state);
    }
}

// The old views leave by one screen width of 320. Pads rest at x 5, so they end at 5 - 320 = -315
// or 5 + 320 = 325; an overlay rests at 0 and ends at -320 or 320.
TEST_F(TabDispatchTest, NeighboursSlideInFromTheirSide) {
    const struct {
        const char* name;
        int from, to;
        double oldX;  // where the pads or overlay shown before are while the slide runs
    } cases[] = {
        {"pads of a tab to the right come from the right, the old ones leave to the left", 1, 4, -315},
        {"pads of a tab to the left come from the left", 4, 1, 325},
        {"an overlay of a tab to the right slides in from the right", 2, 3, -320},
        {"an overlay of a tab to the left slides in from the left", 3, 2, 320},
    };
    showTabs();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tapTab(c.from);
        advance(1.0);
        // A copy of the pointers, taken before the tap. It keeps the old views alive after the
        // screen has let them go, so they can still be asked for their superview.
        const auto old =
            screen->overlayView() ? std::vector<ui::UIViewPtr>{screen->overlayView()} : screen->controlPads();
        ASSERT_FALSE(old.empty());
        // Earlier taps have recorded animations too; clearing them makes the last one recorded
        // belong to the next tap.
        ui::UIViewAnimation::clearRecordedAnimations();
        tapTab(c.to);
        // The frame already holds its final value while the slide is still running, so the
        // direction can be read right after the tap.
        EXPECT_EQ(old.front()->frame().origin.x, c.oldX);
        EXPECT_TRUE(old.front()->superview()) << "still on screen while sliding";
        ASSERT_FALSE(ui::UIViewAnimation::recordedAnimations().empty());
        EXPECT_EQ(ui::UIViewAnimation::recordedAnimations().back().duration, 0.3);
        // Just past the 0.3 s of the slide, when its completion has removed the old views.
        advance(0.31);
        EXPECT_FALSE(old.front()->superview()) << "gone when the slide ended";
        EXPECT_EQ(screen->activeTabButton(), c.to);
        // Tapping the active tab closes it, so the next case starts with nothing open.
        tapTab(c.to);  // closed again for the next case
        advance(1.0);
    }
}

TEST_F(TabDispatchTest, TagsOfThePadScreens) {
    const struct {
        const char* name;
        const char* action;
        bool restored;  // the tab is reopened when the screen shows (not animated)
        Lines log;
        bool gamePad = false;  // the screen presents the game pad itself, modally
    } cases[] = {
        {"the game pad without a file", "[GAMEPAD]", false, {}, true},
        {"the game pad with its file", "[GAMEPAD:Racing]", false, {}, true},
        {"the media centre", "[BOXEE]", false, {"raiseBoxee"}},
        {"the gesture pad, tapped", "[GESTUREPAD]", false, {"raiseGesturePad"}},
        {"the gesture pad, restored: stays closed", "[GESTUREPAD]", true, {}},
    };
    // A bare controller that meets both interfaces: it can be presented modally and accepts a file
    // name, which it ignores.
    struct StandInGamePad : ui::UIViewController, GamePadPresentation {
        void setFileName(const std::string&) override {}
    };
    // Registered under a name, so the screen gets this controller when it creates the game pad.
    // The other pad screens are merely logged by the services.
    world.registrations.controller("GameViewController", [] { return std::make_shared<StandInGamePad>(); });
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new profile for each case keeps the tab stored by one case from being restored in the
        // next.
        const std::string profile = "Screens" + std::to_string(n++);
        writeProfile(profile, {tabRecord("T", c.action)});
        setSetting("Profile", platform::Value(profile));
        // Choosing a profile forgets the tab; a restored one is stored after it.
        if (c.restored) setSetting("overlayIndex", platform::Value(std::int64_t{1}));
        show();
        appearAgain();
        services->log.clear();
        if (!c.restored) tapTab(1);
        EXPECT_EQ(services->log, c.log);
        EXPECT_EQ(nav->modalViewController() != nullptr, c.gamePad);
        // An open modal would make the next case see a game pad it did not ask for.
        if (nav->modalViewController()) nav->dismissModalViewControllerAnimated(false);
        EXPECT_EQ(screen->activeTabButton(), -1) << "pad screens leave the active tab alone";
        // In the restored case the stored 1 is replaced by -1, so the tab is not tried again at
        // the next show.
        EXPECT_EQ(setting("overlayIndex").intValue(), -1) << "written after every dispatch, a restored one too";
    }
}

// A swipe begins only toward a neighbour that opens a pad or an overlay. Left means the next tag
// and right the one before: from tab 1 a left swipe looks at tab 2, and from the last tab it finds
// nothing.
TEST_F(TabDispatchTest, TheSwipeRule) {
    const struct {
        const char* name;
        std::vector<platform::Value> tabs;
        int active;
        unsigned direction;
        bool begins;
    } cases[] = {
        {"right on the first tab", {padTab(1), padTab(2)}, 1, ui::UISwipeGestureRecognizerDirectionRight, false},
        {"left toward a pad tab", {padTab(1), padTab(2)}, 1, ui::UISwipeGestureRecognizerDirectionLeft, true},
        {"left on the last tab", {padTab(1), padTab(2)}, 2, ui::UISwipeGestureRecognizerDirectionLeft, false},
        {"right toward an overlay tab",
         {overlayTab(1), padTab(2)},
         2,
         ui::UISwipeGestureRecognizerDirectionRight,
         true},
        {"left toward a macro tab", {padTab(1), plainTab(2)}, 1, ui::UISwipeGestureRecognizerDirectionLeft, false},
        {"three tabs, the third active, left",
         {padTab(1), padTab(2), padTab(3)},
         3,
         ui::UISwipeGestureRecognizerDirectionLeft,
         false},
        {"up and down always",
         {padTab(1)},
         1,
         ui::UISwipeGestureRecognizerDirectionUp | ui::UISwipeGestureRecognizerDirectionDown,
         true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Tabs are numbered by their place in the list, so "active" is both the tag to tap and the
        // index the rule starts from.
        showProfile("Swipe" + std::to_string(n++), c.tabs);
        tapTab(c.active);
        advance(1.0);
        // The rule depends on the active tab, so a tap that opened nothing must stop the test here
        // and not pass as a refused swipe.
        ASSERT_EQ(screen->activeTabButton(), c.active);
        // The recogniser belongs to no view; its direction is all that is set for the question.
        auto swipe = ui::UIGestureRecognizer::create<ui::UISwipeGestureRecognizer>();
        swipe->setDirection(c.direction);
        EXPECT_EQ(screen->gestureRecognizerShouldBegin(*swipe), c.begins);
    }
    auto pan = ui::UIGestureRecognizer::create<ui::UIPanGestureRecognizer>();
    // A pan has no direction to judge and is let through.
    EXPECT_TRUE(screen->gestureRecognizerShouldBegin(*pan)) << "only swipes are ruled";
}

TEST_F(TabDispatchTest, SwipesMoveBetweenPadTabsAndCloseThem) {
    showTabs();
    tapTab(1);
    advance(1.0);
    // Every pad surface carries the four recognisers: left, right, vertical, and the pan.
    ASSERT_EQ(pad(0)->gestureRecognizers().size(), 4u);
    // Taken from the first pad and held by the test, so it stays valid when that pad is replaced.
    // The handlers are called directly with it, which leaves out the question of whether the swipe
    // may begin.
    auto swipe = recognizerOf<ui::UISwipeGestureRecognizer>(*pad(0));
    // Swiping left goes up one tag, from pads on 1 to the overlay on 2: swipes cross between the
    // two kinds of tab.
    screen->handleSwipeLeft(*swipe);
    advance(1.0);
    EXPECT_EQ(state(), "active=2 index=2 overlay=Over2 view=1 pads=0 selected=2");
    screen->handleSwipeRight(*swipe);
    advance(1.0);
    EXPECT_EQ(state(), "active=1 index=1 overlay= view=0 pads=2 selected=1");
    screen->handleSwipeRight(*swipe);  // no tab to its left
    advance(1.0);
    EXPECT_EQ(screen->activeTabButton(), 1);
    // A vertical swipe closes the open tab with the same result as tapping it again.
    screen->handleSwipeVertical(*swipe);
    advance(1.0);
    EXPECT_EQ(state(), "active=-1 index=-1 overlay= view=0 pads=0 selected=");
}

TEST_F(TabDispatchTest, TheFooterDialFadesWhatCoversTheTrackpad) {
    showTabs();
    tapTab(1);
    advance(1.0);
    // Held here so that the same two views are examined before, during and after the scroll.
    auto top = pad(0), bottom = pad(1);
    screen->tabBarViewIsScrolling(*screen->footerView(), true);
    // The alpha is read right after the call: like a frame, it has its final value while the fade
    // is running.
    EXPECT_EQ(top->alpha(), 0) << "the top pad fades";
    EXPECT_EQ(bottom->alpha(), 1) << "the bottom pad stays";
    EXPECT_FALSE(screen->trackpadView()->isHidden());
    advance(0.31);
    // Checked once 0.31 s have passed, when the fade is over and the layer is kept as a bitmap.
    EXPECT_TRUE(top->layer().shouldRasterize);
    screen->tabBarViewIsScrolling(*screen->footerView(), false);
    EXPECT_EQ(top->alpha(), 1);
    // A hold on the footer asks for the global macros once; a shake in portrait too, when allowed.
    services->log.clear();
    // The two shakes differ in the setting alone. The first must add nothing, so a single entry in
    // the log proves that the setting is obeyed.
    setSetting("ShakeMenuEnabled", false);
    screen->motionBeganWithEvent(ui::UIEventSubtype::MotionShake, nullptr);
    setSetting("ShakeMenuEnabled", true);
    screen->motionBeganWithEvent(ui::UIEventSubtype::MotionShake, nullptr);
    EXPECT_EQ(services->log, Lines{"raiseGlobalMacros"});
}

TEST_F(TabDispatchTest, ShakingInLandscapeRaisesTheKeyboard) {
    // Set before the screen is shown, together with the shake menu switched off: the keyboard must
    // come up in landscape without that setting's leave.
    setSetting("LandscapeTrackpad", true);
    setSetting("ShakeMenuEnabled", false);
    showTabs();
    ui::UIDevice::currentDevice().setOrientation(ui::UIDeviceOrientation::LandscapeLeft);
    services->log.clear();
    screen->motionBeganWithEvent(ui::UIEventSubtype::MotionShake, nullptr);
    // The device is shared by the whole process, so it is turned back to portrait before the
    // result is judged and later tests start upright.
    ui::UIDevice::currentDevice().setOrientation(ui::UIDeviceOrientation::Portrait);
    EXPECT_EQ(services->log, Lines{"raiseKeyboard 0"});
}

}  // namespace
}  // namespace zr::testing
