// The media-centre remote's settings over the remote's in-memory file: the declared table, a
// new macro under the chosen gesture of the shown mode only, and a file whose mode record is
// missing or whose buttons are in the older numbered form.
#include <gtest/gtest.h>

#include "pads/BoxeeScreenFixture.h"
#include "platform/PropertyList.h"
#include "profiles/MacroEditViewController.h"
#include "screens/SwitchCell.h"
#include "ui/ViewFinder.h"

namespace zr::testing {
namespace {

using Strings = std::vector<std::string>;

class BoxeeSettingsTest : public BoxeeScreenTest {
protected:
    void writePad(const platform::Value& modes) {
        ASSERT_TRUE(
            platform::writePropertyListFile(
                platform::Value::dictionary({{"port", peer.port()}, {"sensitivity", 1.0}, {"modes", modes}}), padFile())
                .ok());
    }
    std::shared_ptr<BoxeeSettingsViewController> openSettings(int mode) {
        open();
        screen->updateGestures(mode);
        world.advance(0.5);
        screen->raiseSettings();
        world.drain();
        world.advance(0.5);
        auto settings = std::dynamic_pointer_cast<BoxeeSettingsViewController>(nav->topViewController());
        EXPECT_TRUE(settings);
        return settings;
    }
    void back() {
        nav->popViewControllerAnimated(false);
        world.drain();
    }
};

platform::Value gestureRecord(const std::string& text, const std::string& action) {
    return platform::Value::dictionary({{"text", text}, {"action", action}});
}

TEST_F(BoxeeSettingsTest, TheDeclaredTable) {
    writePadWithPeerPort();
    auto settings = openSettings(0);
    ASSERT_TRUE(settings);
    auto& table = *settings->tableView();
    const auto sections = BoxeeSettingsViewController::sections();
    ASSERT_EQ(table.numberOfSections(), static_cast<long>(sections.size()));
    for (std::size_t s = 0; s + 1 < sections.size(); ++s) {
        SCOPED_TRACE(sections[s].header);
        const auto rows = tableRowStrings(table, static_cast<long>(s));
        ASSERT_EQ(rows.size(), sections[s].rows.size());
        for (std::size_t r = 0; r < rows.size(); ++r)
            EXPECT_EQ(rows[r].substr(0, std::string(sections[s].rows[r].label).size()), sections[s].rows[r].label);
    }
    EXPECT_EQ(tableRowStrings(table, 1)[0], "Tap | Select");
    EXPECT_EQ(navigationTitle(*window), "Settings");
}

TEST_F(BoxeeSettingsTest, ANewMacroLandsUnderTheChosenGestureOfTheShownModeOnly) {
    writePad(platform::Value::dictionary(
        {{"nav", platform::Value::dictionary({{"1f_tap", gestureRecord("Select", "[RETURN]")}})},
         {"video", platform::Value::dictionary({{"1f_tap", gestureRecord("Pause", "[SPACE]")}})}}));
    auto settings = openSettings(1);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->gestureMode(), "video");
    ASSERT_EQ(tapText(*window, "Double Tap"), "");
    auto editor = std::dynamic_pointer_cast<MacroEditViewController>(nav->topViewController());
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->allowEmpty());
    ASSERT_TRUE(editor->titleText()->typeText("Stop"));
    editor->titleText()->pressReturn();
    ASSERT_TRUE(editor->macroText()->typeText("x"));
    ASSERT_EQ(tapText(*window, "Back"), "");
    world.drain();
    EXPECT_FALSE(settings->selectedGesture());
    EXPECT_EQ(tableRowStrings(*settings->tableView(), 1)[1], "Double Tap | Stop");
    back();
    EXPECT_EQ(sync->log, (Strings{"modified " + padFile().string()}));
    const auto saved = ProfileFolder(world.home.root()).boxeePad(kProfile);
    EXPECT_EQ(saved.modes.at("video").actions.at("1f_double_tap").action, "x");
    EXPECT_EQ(saved.modes.at("nav").actions.count("1f_double_tap"), 0u);
    EXPECT_EQ(screen->gestureView()->actions().oneFingerDoubleTap, "x") << "applied on return";
}

TEST_F(BoxeeSettingsTest, AMissingModeRecordKeepsOnlyTheFileWideSettings) {
    // No "audio" record: the remote shows "nav" for it, the settings edit nothing of a mode;
    // "nav" has only the older numbered buttons, which the settings do not list.
    auto button = [](const char* t) { return platform::Value::dictionary({{"text", t}, {"action", t}}); };
    writePad(platform::Value::dictionary(
        {{"nav",
          platform::Value::dictionary({{"momentum", true}, {"button_1", button("A")}, {"button_3", button("C")}})}}));
    auto settings = openSettings(2);
    ASSERT_TRUE(settings);
    auto& table = *settings->tableView();
    EXPECT_EQ(table.numberOfRowsInSection(3), 0);
    auto momentum = std::dynamic_pointer_cast<SwitchCell>(settings->tableViewCellForRowAtIndexPath(table, {0, 2}));
    ASSERT_TRUE(momentum);
    EXPECT_FALSE(momentum->cellSwitch()->isOn());
    momentum->cellSwitch()->setOn(true);
    momentum->cellSwitch()->sendActionsForControlEvents(ui::UIControlEventValueChanged);
    EXPECT_TRUE(settings->gestures()->pad().modes.count("audio") == 0) << "no record made for the edit";
    back();
    EXPECT_TRUE(sync->log.empty()) << "nothing changed";

    settings = nullptr;
    screen->updateGestures(0);
    world.advance(0.5);
    screen->raiseSettings();
    world.drain();
    settings = std::dynamic_pointer_cast<BoxeeSettingsViewController>(nav->topViewController());
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->tableView()->numberOfRowsInSection(3), 0) << "numbered buttons are not listed";
    EXPECT_EQ(screen->document()->buttons(0).size(), 1u) << "the row stops at the missing second button";
}

TEST_F(BoxeeSettingsTest, ThePortTypedIsKeptHoweverItsEditEnds) {
    // Typed into the port's field (tapped to edit, the old port replaced), the edit ended by
    // Return, by Back, or by a gesture's editor opened over the settings and left again: a
    // port is taken and written with the file on the way back to the remote, anything else
    // keeps the port there was and says why, however the field was left.
    // Each port taken is a media centre's, so that the remote, which connects to it on the way
    // back, has nothing to say over the next step.
    enum class Leave { Return, Back, GestureEditor };
    struct Case {
        Leave leave;
        std::string typed;
        bool taken;
    };
    MediaCentrePeer second, third;
    writePadWithPeerPort();
    open();
    std::string kept = peer.port();
    for (const Case& c : {Case{Leave::Return, second.port(), true}, Case{Leave::Back, "99999", false},
                          Case{Leave::Back, third.port(), true}, Case{Leave::GestureEditor, "", false},
                          Case{Leave::GestureEditor, peer.port(), true}, Case{Leave::Return, "80x", false}}) {
        SCOPED_TRACE("typed \"" + c.typed + "\", left by " +
                     (c.leave == Leave::Return ? "Return" : c.leave == Leave::Back ? "Back" : "a gesture's editor"));
        ASSERT_EQ(tapText(*window, "Settings"), "")
            << (ui::topPanel() ? ::testing::PrintToString(ui::panelTexts(*ui::topPanel())) : "");
        world.drain();
        world.advance(0.5);
        auto settings = std::dynamic_pointer_cast<BoxeeSettingsViewController>(nav->topViewController());
        ASSERT_TRUE(settings);
        auto found = ui::findControlByCaption<ui::UITextField>(*window, "Port", "field");
        ASSERT_TRUE(found) << found.error;
        auto field = *found;
        EXPECT_EQ(field->text(), kept);
        const ui::CGRect onScreen = field->convertRectToView(field->bounds(), nullptr);
        ui::tapAtPoint(*window, {onScreen.origin.x + onScreen.size.width / 2,
                                 onScreen.origin.y + onScreen.size.height / 2});
        ASSERT_TRUE(field->isFirstResponder());
        ASSERT_TRUE(field->replaceRangeWithText({0, field->textLength()}, c.typed));
        switch (c.leave) {
            case Leave::Return: field->pressReturn(); break;
            case Leave::Back: ASSERT_EQ(tapText(*window, "Back"), ""); break;
            case Leave::GestureEditor: ASSERT_EQ(tapText(*window, "Double Tap"), ""); break;
        }
        world.drain();
        if (c.taken) kept = c.typed;
        EXPECT_FALSE(field->isFirstResponder());
        EXPECT_EQ(field->text(), kept);
        auto panel = ui::topPanel();
        EXPECT_EQ(panel != nullptr, !c.taken) << "a refused port is said so";
        if (panel) {
            EXPECT_EQ(ui::panelTexts(*panel).front(), "Invalid Port");
            EXPECT_EQ(ui::tapPanelButton(*window, "OK"), "");
            world.drain();
        }
        if (c.leave == Leave::GestureEditor) {
            ASSERT_TRUE(std::dynamic_pointer_cast<MacroEditViewController>(nav->topViewController()));
            ASSERT_EQ(tapText(*window, "Back"), "");
            world.drain();
        }
        if (c.leave != Leave::Back) {
            ASSERT_EQ(tapText(*window, "Back"), "");
            world.drain();
        }
        ASSERT_EQ(nav->topViewController(), screen);
        EXPECT_EQ(screen->client()->port(), kept);
        EXPECT_EQ(ProfileFolder(world.home.root()).boxeePad(kProfile).port, kept) << "the file written on return";
    }
}

}  // namespace
}  // namespace zr::testing
