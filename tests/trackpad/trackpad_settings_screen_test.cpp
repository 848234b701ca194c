// The "Advanced" trackpad settings screen, made by its registered name as the settings screen
// makes it, on the shared screen world. The settings store is a real one whose connection side
// records the pointer interval and the button swap, and answers the computer's name.
#include "common/ScreenWorld.h"
#include "common/TableRows.h"
#include "remote/SettingsConnection.h"
#include "screens/ScreenPresentation.h"
#include "screens/SliderCell.h"
#include "screens/SwitchCell.h"
#include "screens/TextFieldCell.h"
#include "trackpad/TrackpadLayouts.h"
#include "trackpad/TrackpadSettingsViewController.h"
#include "ui/ViewFinder.h"

namespace zr::testing {
namespace {

using platform::Value;

/// What the settings store applies to the connection at once.
struct ComputerSide : SettingsConnection {
    // The name the store gets when it asks which computer this is. Tests change it and report a
    // new connection to stand for another computer.
    std::string host = "alpha";
    // Seconds between pointer messages as last set by the store; it is the inverse of the slider's
    // rate.
    double interval = 0;
    // Stays empty until the store calls setSwapMouse23, so a call with false can be told from no
    // call.
    std::optional<bool> swap;
    std::string hostName() const override { return host; }
    void setSwapMouse23(bool s) override { swap = s; }
    void setSendUnicode(bool) override {}
    void setPointerEventUpdateInterval(double seconds) override { interval = seconds; }
    void sendProfile(const std::string&) override {}
};

class AdvancedScreenTest : public ::testing::Test {
protected:
    AdvancedScreenTest() {
        // Has to come before show(), which asks for the screen by name.
        registerTrackpadLayouts();
        // Puts a store of the test's own in the world's place, over the world's documents folder.
        // The body runs after the member initialisers, so `computer` already exists here although
        // it is declared further down.
        world.services->settingsStore = SettingsManager::create(world.documents().string(), computer);
        // Reports a connection to "alpha", so settings kept per computer have a computer to belong
        // to before a test reads or writes them.
        settings()->handleConnectionSuccessNotification();
    }
    // Makes a new screen on each call and puts it at the root. Tests that call it in a loop close
    // the screens at the end of each round, while the settings store lives on from round to round.
    void show() {
        screen =
            std::dynamic_pointer_cast<TrackpadSettingsViewController>(screenNamed("TrackpadSettingsViewController"));
        ASSERT_TRUE(screen) << "registered under its name";
        world.showRoot(screen);
        world.drain();
    }
    std::shared_ptr<SettingsManager> settings() { return world.services->settingsStore; }
    Value setting(const char* key) { return settings()->getValueForSetting(key); }
    // A table holds cells just for the rows in view, so the row is scrolled to and laid out before
    // its cell is asked for. The result is null when the row has no cell or the cell is of another
    // class than `Cell`.
    template <class Cell>
    std::shared_ptr<Cell> cell(long section, long row) {
        auto table = screen->tableView();
        // The scroll is not animated, so the offset is already final when the layout below builds
        // the cells.
        table->scrollToRowAtIndexPathAtScrollPositionAnimated({section, row}, ui::UITableViewScrollPosition::None,
                                                              false);
        table->layoutIfNeeded();
        return std::dynamic_pointer_cast<Cell>(table->cellForRowAtIndexPath({section, row}));
    }
    std::shared_ptr<ui::UITextField> gestureField(long section, long row) {
        auto c = cell<TextFieldCell>(section, row);
        // Passes a null cell on as a null field, which lets the caller assert on it.
        return c ? c->textField() : nullptr;
    }
    /// Empties the field and types `text`, as a person does.
    void retype(ui::UITextField& field, const std::string& text) {
        // The edit has to begin first: the placeholder and the storing at the end of the edit both
        // hang on it. The range covers the old text, so typing "" leaves the field empty.
        field.becomeFirstResponder();
        field.replaceRangeWithText({0, field.textLength()}, text);
    }

    // Declared first and so destroyed last: the screen and the recording connection members go
    // before the world.
    ScreenWorld world;
    std::shared_ptr<ComputerSide> computer = std::make_shared<ComputerSide>();
    std::shared_ptr<TrackpadSettingsViewController> screen;
};

TEST_F(AdvancedScreenTest, SectionsRowsAndFieldTags) {
    show();
    EXPECT_EQ(ui::navigationTitle(*world.window), "Advanced");
    auto table = screen->tableView();
    // Fatal on purpose, because the loop below indexes a six-entry array by section.
    ASSERT_EQ(table->numberOfSections(), 6);
    const struct {
        // An empty optional means that the section has no header or footer at all, which differs
        // from an empty text.
        std::optional<std::string> header, footer;
        // A gesture row reads "title | field", where the field part is its text or, with nothing
        // stored, its placeholder "<Empty>". The two four-finger rows show default commands
        // instead.
        std::vector<std::string> rows;
    } sections[] = {
        {"Advanced Trackpad Settings",
         "Reducing bandwidth limits lag\non slower, less reliable networks.",
         {"Bandwidth"}},
        {std::nullopt,
         "Swap Buttons switches the middle and right mouse buttons.",
         {"Drag Lock", "Reverse Scrolling", "Scrolling Momentum", "Tracking Momentum", "Swap Buttons"}},
        {"1-Finger Gestures", std::nullopt, {"Long Press | <Empty>"}},
        {"2-Finger Gestures", std::nullopt, {"Pinch | <Empty>", "Unpinch | <Empty>"}},
        {"3-Finger Gestures",
         std::nullopt,
         {"Tap | <Empty>", "Swipe Up | <Empty>", "Swipe Down | <Empty>", "Swipe Left | <Empty>",
          "Swipe Right | <Empty>"}},
        {"4-Finger Gestures",
         "Swiping left & right with four fingers\nswitches between open programs.",
         {"Swipe Up | [WIN+d]", "Swipe Down | [CTRL+WIN+TAB]"}},
    };
    for (long s = 0; s < 6; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(table->headerTitleForSection(s), sections[s].header);
        EXPECT_EQ(table->footerTitleForSection(s), sections[s].footer);
        EXPECT_EQ(rowTexts(*table, s), sections[s].rows);
        // Sections 0 and 1 hold a slider and switches, not text fields. For them r starts at 99,
        // past their last row, so the body is skipped.
        for (long r = 2 <= s ? 0 : 99; r < table->numberOfRowsInSection(s); ++r) {
            auto field = gestureField(s, r);
            ASSERT_TRUE(field);
            // The tag encodes the place: section 4, row 1 gives 41. It stays unique as long as a
            // section has at most ten rows.
            EXPECT_EQ(field->tag(), 10 * s + r);
        }
    }
    // Selecting a row opens nothing.
    table->tapRowAtIndexPath({0, 0});
    table->tapRowAtIndexPath({4, 1});
    // One controller on the stack is the settings screen itself; a tap that pushed something would
    // make it two.
    EXPECT_EQ(world.nav->viewControllers().size(), 1u);
}

// A command is stored as its field's edit ends, by Return or by another field taken (a person
// leaves a field without Return), under the kind of computer connected at that moment.
TEST_F(AdvancedScreenTest, GestureCommandsAreStoredAsTheirEditEndsUnderTheKindOfThatMoment) {
    struct Case {
        const char* name;
        // The kind while the fields are filled in and the kind when the edit ends. They differ in
        // the case of a Mac detected during typing, where the second one decides the key.
        bool macWhenShown, macAtReturn;
        bool pressReturn;
        const char* typed;
        // Value() stands for nothing stored and Value("") for a stored empty command. The emptied
        // field must give the latter.
        Value plain, mac;  // "ThreeUp", "ThreeUpMac" afterwards
    };
    const Case cases[] = {
        {"PC", false, false, true, "[UP]", Value("[UP]"), Value()},
        {"Mac", true, true, true, "[CMD+UP]", Value(), Value("[CMD+UP]")},
        {"a Mac detected while typing", false, true, true, "[F3]", Value(), Value("[F3]")},
        {"another field instead of Return keeps it", false, false, false, "[UP]", Value("[UP]"), Value()},
        {"an emptied field stores empty text", false, false, true, "", Value(""), Value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before show(), so that the screen is built for this kind of computer.
        world.services->connection->mac = c.macWhenShown;
        show();
        auto field = gestureField(4, 1);  // 3 fingers, Swipe Up
        ASSERT_TRUE(field);
        retype(*field, c.typed);
        EXPECT_EQ(field->placeholder(), "") << "no placeholder while editing";
        // Flips the kind between typing and the end of the edit. With "[F3]" typed on a PC that
        // turns out to be a Mac, the command lands under "ThreeUpMac" and "ThreeUp" stays unset.
        world.services->connection->mac = c.macAtReturn;
        if (c.pressReturn)
            field->pressReturn();
        else
            gestureField(4, 2)->becomeFirstResponder();  // another field instead
        EXPECT_FALSE(field->isEditing());
        EXPECT_EQ(field->placeholder(), "<Empty>");
        // Both keys are checked in each case, so a command written to the wrong variant, or to
        // both, is noticed.
        EXPECT_EQ(setting("ThreeUp"), c.plain);
        EXPECT_EQ(setting("ThreeUpMac"), c.mac);
        // The store outlives the screen, so both variants are cleared here; otherwise a command
        // would still be there when the next case checks that its key is unset.
        settings()->setValueForSetting(Value(), "ThreeUp");
        settings()->setValueForSetting(Value(), "ThreeUpMac");
        world.closeScreens();
    }
}

TEST_F(AdvancedScreenTest, RowsShowTheVariantOfTheComputerConnected) {
    // The two variants live under separate keys. With different commands in them, the text in the
    // field tells which key was read.
    settings()->setValueForSetting(Value("[F1]"), "Pinch");
    settings()->setValueForSetting(Value("[F2]"), "PinchMac");
    for (bool mac : {false, true}) {
        world.services->connection->mac = mac;
        show();
        EXPECT_EQ(gestureField(3, 0)->text(), mac ? "[F2]" : "[F1]");
        // Nothing is stored for this four-finger row, so the default is shown, and that too
        // depends on the kind of computer.
        EXPECT_EQ(gestureField(5, 0)->text(), mac ? "[F11]" : "[WIN+d]") << "the defaults";
        world.closeScreens();
    }
}

TEST_F(AdvancedScreenTest, BandwidthIsStoredAsItComes) {
    show();
    auto slider = cell<SliderCell>(0, 0)->cellSlider();
    EXPECT_EQ(slider->value(), 200.0f) << "the default";
    EXPECT_EQ(slider->minimumValue(), 30.0f);
    EXPECT_EQ(slider->maximumValue(), 200.0f);
    // The nearest float to 117.4 is about 117.4000015. The comparisons below use the double 117.4,
    // so the value has to be brought back to the short decimal before it is stored and inverted;
    // plain widening would make the interval differ from 1 / 117.4.
    slider->simulateDragToValue(117.4f);
    EXPECT_EQ(setting("PointerUpdateInterval"), Value(117.4)) << "as the slider shows it";
    EXPECT_EQ(computer->interval, 1 / 117.4) << "117.4 pointer messages a second";
}

TEST_F(AdvancedScreenTest, SwitchesStoreAtOnceAndSwapButtonsPerComputer) {
    show();
    const struct {
        long row;
        const char* key;
        // The state before the tap. Scrolling Momentum starts on, so its tap stores false, while
        // the other rows store true.
        bool before;
    } switches[] = {{0, "DragLock", false},
                    {1, "ReverseScrolling", false},
                    {2, "ScrollingMomentum", true},
                    {3, "TrackingMomentum", false},
                    {4, "SwapMouse23", false}};
    for (const auto& s : switches) {
        SCOPED_TRACE(s.key);
        auto toggle = cell<SwitchCell>(1, s.row)->cellSwitch();
        EXPECT_EQ(toggle->isOn(), s.before);
        toggle->simulateTap();
        EXPECT_EQ(setting(s.key), Value(!s.before));
    }
    // An empty optional does not equal true, so this also fails if the store made no call.
    EXPECT_EQ(computer->swap, true) << "applied to the connection at once";

    // The new name takes effect with the connection report that follows it, which makes the store
    // look up the settings of "beta".
    computer->host = "beta";
    settings()->handleConnectionSuccessNotification();
    EXPECT_FALSE(setting("SwapMouse23").boolValue(false)) << "another computer keeps its own";
    EXPECT_TRUE(setting("DragLock").boolValue()) << "the others are for every computer";
    // Going back to "alpha" shows that its swap was kept under that computer, not dropped when the
    // other one connected.
    computer->host = "alpha";
    settings()->handleConnectionSuccessNotification();
    EXPECT_TRUE(setting("SwapMouse23").boolValue());
}

// Cells are reused as the table scrolls; a switch cell that showed one row must not carry its
// action into the next.
TEST_F(AdvancedScreenTest, AReusedSwitchCellFiresOnlyItsOwnRow) {
    show();
    auto table = screen->tableView();
    auto first = cell<SwitchCell>(1, 0);  // Drag Lock
    // Reloading gives the cells back for reuse, so the cell fetched next for Swap Buttons may be
    // one that was set up for another row.
    table->reloadData();
    table->layoutIfNeeded();
    auto again = cell<SwitchCell>(1, 4);  // Swap Buttons, maybe in Drag Lock's old cell
    // Shows the five rows once more, so the switches are configured repeatedly before the tap.
    // Actions that piled up from one showing to the next would then appear in the list checked at
    // the end.
    for (long r = 0; r < 5; ++r) cell<SwitchCell>(1, r);
    again->cellSwitch()->simulateTap();
    EXPECT_TRUE(setting("SwapMouse23").boolValue());
    EXPECT_FALSE(setting("DragLock").boolValue()) << "the cell's former row stays as it was";
    // The list must hold exactly one entry. An action left from a former row, or the same action
    // added twice, would make it longer.
    EXPECT_EQ(again->cellSwitch()->actionsForControlEvent(ui::UIControlEventValueChanged),
              std::vector<std::string>{"updateSwapButtons:"});
    (void)first;
}

}  // namespace
}  // namespace zr::testing
