// The gesture pad settings over the pad's in-memory file: the table as declared, what each row
// changes (and in which mode), the macro editor, and the way to the catalogue for older files.
#include <gtest/gtest.h>

#include "GesturePadFixture.h"
#include "profiles/MacroEditViewController.h"
#include "screens/SliderCell.h"
#include "screens/SwitchCell.h"

namespace zr::testing {
namespace {

using platform::Value;
using Strings = std::vector<std::string>;

// Tests reach the settings through these helpers, which look the screen up again on each call,
// because opening the macro editor or the catalogue takes the settings off the top.
class GestureSettingsTest : public GesturePadTest {
public:
    // Opens the pad, at the given mode index if there is one, and raises its settings. The drain
    // lets the queued work run before the screen is looked up. Returns null when the pad did not
    // open, so callers that use the result directly assert it first.
    std::shared_ptr<GestureSettingsViewController> openSettings(std::optional<int> mode = std::nullopt) {
        auto screen = open(mode);
        if (!screen) return nullptr;
        screen->raiseSettings();
        world.drain();
        return settingsScreen();
    }
    // Dereferences settingsScreen() unchecked, so call it while the settings are showing; with the
    // macro editor on top, settingsScreen() is null.
    ui::UITableView& table() { return *settingsScreen()->tableView(); }
    // Leaves the settings as the Back button would but without animation, then drains, so that
    // checks on the pad see the state after the return.
    void back() {
        nav->popViewControllerAnimated(false);
        world.drain();
    }
};

TEST_F(GestureSettingsTest, TheTableAsDeclared) {
    auto settings = openSettings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->title(), "Settings");
    auto& t = table();
    const auto sections = GestureSettingsViewController::sections();
    ASSERT_EQ(t.numberOfSections(), static_cast<long>(sections.size()));
    // The first three sections have fixed rows and are compared label by label with the
    // declaration. The fourth depends on the mode's buttons, so its rows are checked apart, at the
    // end.
    for (long s = 0; s < 3; ++s) {
        SCOPED_TRACE(sections[s].header);
        EXPECT_EQ(settings->tableViewTitleForHeaderInSection(t, s), sections[s].header);
        Strings labels;
        for (const auto& row : sections[s].rows) labels.push_back(row.label);
        Strings shown;
        for (long r = 0; r < t.numberOfRowsInSection(s); ++r) {
            // Slider and switch rows carry their text in a cellLabel of their own; the remaining
            // rows use the plain textLabel. Reading the wrong one would compare the wrong text, so
            // the cell's type decides.
            auto cell = settings->tableViewCellForRowAtIndexPath(t, {s, r});
            if (auto slider = std::dynamic_pointer_cast<SliderCell>(cell))
                shown.push_back(slider->cellLabel()->text());
            else if (auto sw = std::dynamic_pointer_cast<SwitchCell>(cell))
                shown.push_back(sw->cellLabel()->text());
            else
                shown.push_back(cell->textLabel()->text());
        }
        EXPECT_EQ(shown, labels);
    }
    EXPECT_EQ(settings->tableViewTitleForFooterInSection(t, 0),
              "Disable momentum to have swipes\ntrigger only a single action.");
    // The titles of the Playback mode's records, and its three buttons.
    EXPECT_EQ(rowTexts(t, 1),
              (Strings{"Tap | Play / Pause", "Double Tap | Full Screen", "Swipe Up | Volume Up",
                       "Swipe Down | Volume Down", "Swipe Left | Back 10 s", "Swipe Right | Forward 10 s"}));
    EXPECT_EQ(settings->tableViewTitleForHeaderInSection(t, 3), "Buttons");
    EXPECT_EQ(rowTexts(t, 3), (Strings{"Button 1", "Button 2", "Button 3"}));
}

TEST_F(GestureSettingsTest, EmptyGesturesAndTheOlderButtonRow) {
    // One mode with a tap record that has an action but no title, no record for the other
    // gestures, and a button under the single key "button_1".
    auto sparse = Value::dictionary(
        {{"modes",
          Value::array({Value::dictionary({{"id", "A"},
                                           {"1f_tap", gesture("", "[SPACE]")},
                                           {"button_1", Value::dictionary({{"text", "One"}, {"action", "1"}})}})})}});
    writePad(sparse);
    openSettings();
    auto& t = table();
    // Gives the right-hand text of a row and its colour, so a placeholder can be told from a real
    // title by both.
    auto detail = [&](long s, long r) {
        auto cell = settingsScreen()->tableViewCellForRowAtIndexPath(t, {s, r});
        return std::make_pair(cell->detailTextLabel()->text(), cell->detailTextLabel()->textColor());
    };
    // The placeholder follows the title and not the action: this gesture would still send [SPACE].
    EXPECT_EQ(detail(1, 0).first, "<Empty>");  // a record without a title
    EXPECT_EQ(detail(1, 1).first, "<Empty>");  // absent
    EXPECT_EQ(detail(1, 1).second, ui::UIColor::lightGrayColor());
    // The older numbered row shows on the pad but is not listed here.
    EXPECT_EQ(t.numberOfRowsInSection(3), 0);
    EXPECT_EQ(rowTitles(), Strings{"One"});
}

TEST_F(GestureSettingsTest, SensitivityGoesToEveryModeAndIsWrittenOnce) {
    auto settings = openSettings();
    auto slider = std::dynamic_pointer_cast<SliderCell>(settings->tableViewCellForRowAtIndexPath(table(), {0, 0}));
    ASSERT_TRUE(slider);
    // 1.5 is the pad's stored sensitivity, and the slider must start from it; a slider starting
    // elsewhere would show a value that is not in force.
    EXPECT_FLOAT_EQ(slider->cellSlider()->value(), 1.5f);
    EXPECT_FLOAT_EQ(slider->cellSlider()->minimumValue(), 0.1f);
    EXPECT_FLOAT_EQ(slider->cellSlider()->maximumValue(), 3.0f);
    slider->cellSlider()->simulateDragToValue(2.5f);
    // Stored with every movement.
    EXPECT_NEAR(settings->gestures()->pad().sensitivity, 2.5, 1e-6);
    // The gesture view takes the new speed on the return to the pad, which is why the tracking
    // speed is read after this step.
    back();
    EXPECT_FLOAT_EQ(screenPad->gestureView()->trackingSpeed(), 2.5f);
    // Swiping to another mode applies that mode to the gesture view. The half second lets the
    // change finish; the speed must still be 2.5 afterwards, since sensitivity belongs to the pad
    // and not to a mode.
    screenPad->handleSwipeLeft();
    world.advance(0.5);
    EXPECT_FLOAT_EQ(screenPad->gestureView()->trackingSpeed(), 2.5f);
    // The drag, the return and the mode change together give a single "modified" entry. Storing
    // the value in memory during the drag must not report the file each time.
    EXPECT_EQ(sync->log, Strings{"modified " + padFile().string()});
}

TEST_F(GestureSettingsTest, MomentumIsPerModeAndReverseSwipingIsOneSetting) {
    auto settings = openSettings(1);  // Menu: momentum on
    auto momentum = std::dynamic_pointer_cast<SwitchCell>(settings->tableViewCellForRowAtIndexPath(table(), {0, 1}));
    auto reverse = std::dynamic_pointer_cast<SwitchCell>(settings->tableViewCellForRowAtIndexPath(table(), {0, 2}));
    ASSERT_TRUE(momentum && reverse);
    EXPECT_TRUE(momentum->cellSwitch()->isOn());
    EXPECT_FALSE(reverse->cellSwitch()->isOn());
    // In UIKit, setting a switch from code sends no action, so the value-changed event is sent by
    // hand, as a finger would cause it.
    momentum->cellSwitch()->setOn(false);
    momentum->cellSwitch()->sendActionsForControlEvents(ui::UIControlEventValueChanged);
    reverse->cellSwitch()->setOn(true);
    reverse->cellSwitch()->sendActionsForControlEvents(ui::UIControlEventValueChanged);
    back();
    const auto& modes = screenPad->document()->pad().modes;
    // Index 1 is the mode the settings were opened on, so this is the value the switch has just
    // turned off.
    EXPECT_FALSE(modes[1].momentum);
    EXPECT_FALSE(modes[0].momentum);
    // Reverse swiping goes to the settings store and not into a mode's record, which is what makes
    // it hold across modes.
    EXPECT_TRUE(services->settingsStore->getValueForSetting("ReverseGestures").boolValue());
    EXPECT_TRUE(screenPad->gestureView()->reverseGestures());
    // With momentum off, a swipe triggers one action, as the footer under the switches promises.
    EXPECT_TRUE(screenPad->gestureView()->singleAction());
    screenPad->handleSwipeRight();  // Playback: still its own momentum, the same reverse
    world.advance(0.5);
    EXPECT_FALSE(screenPad->gestureView()->useTrackingMomentum());
    EXPECT_TRUE(screenPad->gestureView()->reverseGestures());
}

TEST_F(GestureSettingsTest, ANewMacroLandsUnderTheChosenGestureOfTheShownModeOnly) {
    writePad(pad({mode("A"), mode("B")}));
    // Index 1 is mode B. Mode A, at index 0, has to come out of the edit without the new record.
    openSettings(1);
    // tap() answers with an empty string when the tap went through, so a mismatch here prints what
    // it returned.
    ASSERT_EQ(tap("Double Tap"), "");
    auto editor = std::dynamic_pointer_cast<MacroEditViewController>(top());
    ASSERT_TRUE(editor);
    // The editor is opened with empty content allowed, since clearing a gesture is a valid edit.
    EXPECT_TRUE(editor->allowEmpty());
    EXPECT_EQ(settingsScreen(), nullptr);
    ASSERT_TRUE(editor->titleText()->typeText("Zoom"));
    editor->titleText()->pressReturn();
    ASSERT_TRUE(editor->macroText()->typeText("z"));
    ASSERT_EQ(tap("Back"), "");
    world.drain();
    auto settings = settingsScreen();
    ASSERT_TRUE(settings);
    // The chosen gesture is forgotten once its edit has been taken over, so a later return cannot
    // write to the same row again.
    EXPECT_FALSE(settings->selectedGesture());
    // Section 1 holds the gestures in declared order, so row 1 is Double Tap.
    auto cell = settings->tableViewCellForRowAtIndexPath(table(), {1, 1});
    EXPECT_EQ(cell->detailTextLabel()->text(), "Zoom");
    EXPECT_NE(cell->detailTextLabel()->textColor(), ui::UIColor::lightGrayColor());
    back();
    // Reads the profile back through a new ProfileFolder, so these checks see what was saved and
    // not the document the pad holds in memory.
    const auto saved = ProfileFolder(world.home.root()).gesturePad(kProfile);
    EXPECT_EQ(saved.modes[1].actions.at("1f_double_tap").text, "Zoom");
    EXPECT_EQ(saved.modes[1].actions.at("1f_double_tap").action, "z");
    // The key must be absent from mode A, not merely present with empty text.
    EXPECT_EQ(saved.modes[0].actions.count("1f_double_tap"), 0u);
    // The running pad has the macro too, without being reopened.
    EXPECT_EQ(screenPad->gestureView()->actions().oneFingerDoubleTap, "z");
}

TEST_F(GestureSettingsTest, EditingAndEmptyingARecordInPlace) {
    writePad(pad({mode("A")}));
    openSettings();
    ASSERT_EQ(tap("Swipe Up"), "");
    auto editor = std::dynamic_pointer_cast<MacroEditViewController>(top());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->titleText()->text(), "A up");
    // Clears the title and leaves the macro text alone. That is enough to empty the record: the
    // row reads "<Empty>" and the gesture loses its action.
    editor->titleText()->setText("");
    ASSERT_EQ(tap("Back"), "");
    world.drain();
    EXPECT_EQ(settingsScreen()->tableViewCellForRowAtIndexPath(table(), {1, 2})->detailTextLabel()->text(), "<Empty>");
    back();
    // Emptied under allowEmpty: the gesture sends nothing, its help label names nothing.
    EXPECT_FALSE(screenPad->gestureView()->actions().oneFingerDragUp);
    EXPECT_EQ(screenPad->helpLabels().at(0)->text(), "");
}

TEST_F(GestureSettingsTest, AnOlderPlainGestureOffersTheLibrary) {
    struct StandIn : ui::UIViewController {};
    // Registers the local StandIn class under the catalogue's name, so that the Library button
    // creates this empty controller.
    world.registrations.controller<StandIn>("AppRepositoryViewController");
    // The gesture is a bare string here, where the current form is a record with text and action.
    // That difference is what brings up the alert in place of the editor.
    writePad(Value::dictionary({{"modes", Value::array({Value::dictionary({{"1f_tap", "[SPACE]"}})})}}));
    struct Row {
        const char* name;
        const char* button;
        bool catalogue;
    };
    for (const Row row :
         {Row{"Cancel: nothing", "Cancel", false}, Row{"Library: the catalogue, then back", "Library", true}}) {
        SCOPED_TRACE(row.name);
        // The Cancel round ends with the settings still open, so each round starts again from the
        // root.
        nav->popToRootViewControllerAnimated(false);
        world.drain();
        auto settings = openSettings();
        ASSERT_EQ(tap("Tap"), "");
        auto alert = ui::topPanel();
        ASSERT_TRUE(alert);
        EXPECT_EQ(ui::panelTexts(*alert),
                  (Strings{"Update Profile",
                           "This profile out-of-date and needs to be updated. You can find and download an updated "
                           "version from the Profile Library.",
                           "Cancel", "Library"}));
        EXPECT_EQ(top(), settings);  // no editor
        ASSERT_EQ(ui::tapPanelButton(*window, row.button), "");
        world.drain();
        // The catalogue comes up modally inside a navigation controller of its own. After Cancel
        // there is no modal controller, and the null result is the expected one.
        auto modal = nav->modalViewController();
        auto catalogue = modal ? std::dynamic_pointer_cast<ui::UINavigationController>(modal) : nullptr;
        EXPECT_EQ(catalogue != nullptr, row.catalogue);
        if (catalogue) {
            EXPECT_TRUE(std::dynamic_pointer_cast<StandIn>(catalogue->topViewController()));
            EXPECT_EQ(top(), screenPad);  // the settings closed
            // Takes the modal catalogue down again, so that it does not stay over the pad when the
            // test ends.
            nav->dismissModalViewControllerAnimated(false);
        } else {
            EXPECT_EQ(top(), settings);
        }
        world.drain();
    }
}

}  // namespace
}  // namespace zr::testing

namespace zr::testing {
namespace {

// A file that reads but holds no modes gets a new pad's mode, so that what its settings change
// is kept with the sensitivity (such a file once kept only the sensitivity, without a word).
TEST_F(GestureSettingsTest, AFileWithoutModesKeepsTheSensitivityAndWhatItsSettingsChange) {
    // The file parses and has a sensitivity, but no "modes" key at all.
    writePad(platform::Value::dictionary({{"sensitivity", 1.0}}));
    auto settings = openSettings();
    ASSERT_TRUE(settings);
    auto& t = table();
    EXPECT_EQ(settings->tableViewCellForRowAtIndexPath(t, {1, 0})->detailTextLabel()->text(), "<Empty>");
    auto momentum = std::dynamic_pointer_cast<SwitchCell>(settings->tableViewCellForRowAtIndexPath(t, {0, 1}));
    ASSERT_TRUE(momentum);
    EXPECT_FALSE(momentum->cellSwitch()->isOn());
    EXPECT_EQ(t.numberOfRowsInSection(3), 0);
    // Calls the handlers directly, without the cells. Both changes come before the macro edit, so
    // all three have to survive in the same saved file.
    settings->updateGestureMomentum(true);
    settings->updateGestureSpeed(2.0f);
    ASSERT_EQ(tap("Tap"), "");
    auto editor = std::dynamic_pointer_cast<MacroEditViewController>(top());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->titleText()->typeText("Lost"));
    editor->titleText()->pressReturn();
    ASSERT_TRUE(editor->macroText()->typeText("x"));
    ASSERT_EQ(tap("Back"), "");
    world.drain();
    back();
    const auto saved = ProfileFolder(world.home.root()).gesturePad(kProfile);
    // Exactly one mode: the one added on opening was kept and reused, with momentum and the macro
    // both in it.
    ASSERT_EQ(saved.modes.size(), 1u);
    EXPECT_TRUE(saved.modes[0].momentum);
    ASSERT_EQ(saved.modes[0].actions.count("1f_tap"), 1u);
    EXPECT_EQ(saved.modes[0].actions.at("1f_tap").text, "Lost");
    EXPECT_EQ(saved.modes[0].actions.at("1f_tap").action, "x");
    // An exact comparison works because 2.0 has the same value as float and as double.
    EXPECT_EQ(saved.sensitivity, 2.0);
}

}  // namespace
}  // namespace zr::testing
