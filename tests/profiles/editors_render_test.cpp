// Pictures of the icon picker (built-in and custom), the control pad editor (create, edit) and
// the control button editor (with its delete sheet), written as PNG files for a person to look
// at: into $ZR_RENDER_DIR, else <temp>/zr-editors-renders.

#include "profiles/ControlButtonDetailViewController.h"
#include "profiles/ControlPadDetailViewController.h"
#include "profiles/EditorsTestSupport.h"
#include "profiles/IconPickerViewController.h"

namespace zr::testing {
namespace {

class EditorRenders : public EditorsTest {
public:
    // Finds the fields by section and row in the pad editor's table, so a change to that table's
    // layout must be matched here. A field that refuses its text is reported and the remaining
    // ones are still typed.
    void fill(ControlPadDetailViewController& editor) {
        const std::pair<ui::NSIndexPath, const char*> typed[] = {{{1, 0}, "2"}, {{1, 1}, "4"}, {{0, 0}, "Media"}};
        for (const auto& [ip, text] : typed)
            EXPECT_TRUE(typeOver(*fieldAt(*editor.tableView(), ip.section, ip.row), text));
    }
};

// No picture is compared with a stored one; the taps are the checks. They are asserted because,
// after a failed tap, the pictures that follow would show the wrong screen under their names.
TEST_F(EditorRenders, PickerAndPadEditors) {
    ui::UIWindow::keyboardSettings().drawn = true;
    auto padEditor = std::make_shared<ControlPadDetailViewController>();
    padEditor->setCurrentProfile(kProfile);
    push(padEditor);
    fill(*padEditor);
    render("pad-editor-create");
    ASSERT_EQ(tap("Icon"), "");
    render("icon-picker-built-in");
    ASSERT_EQ(tap("Custom"), "");
    world.advance(1);
    render("icon-picker-custom");
    // Choosing a picture closes the picker, so the next picture shows the pad editor again, now
    // with its icon.
    ASSERT_EQ(tap("icon.png"), "");
    render("pad-editor-create-icon");
    back();

    auto record = std::make_shared<ButtonRecord>(ButtonRecord{"Keys", "[CONTROLPAD:Keys]", "", "keyboard.png"});
    auto edit = std::make_shared<ControlPadDetailViewController>();
    edit->setCurrentProfile(kProfile);
    // Handing over a record before the push is what makes this editor edit; the one above had none
    // and creates.
    edit->setButton(record);
    push(edit);
    render("pad-editor-edit");
    back();

    auto button = std::make_shared<ButtonRecord>(buttonRecordFromValue(
        platform::Value::dictionary({{"text", "Next"}, {"action", "[RIGHT]"}, {"image", "arrow_right.png"}})));
    auto buttonEditor = std::make_shared<ControlButtonDetailViewController>();
    buttonEditor->setCurrentProfile(kProfile);
    buttonEditor->setButton(button);
    push(buttonEditor);
    render("button-editor");
    ASSERT_EQ(tap("Trash"), "");
    render("button-editor-delete");
    // "No" closes the sheet and leaves the button undeleted.
    ASSERT_EQ(ui::tapPanelButton(*window, "No"), "");
    // These settings are static and outlive the window, so a default value is assigned to undo the
    // drawn keyboard.
    ui::UIWindow::keyboardSettings() = {};
}

}  // namespace
}  // namespace zr::testing
