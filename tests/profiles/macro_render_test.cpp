// Pictures of the macro lists (the profile's, the global one, edit mode) and of the macro
// editor with the keyboard up, written as PNG files for a person to look at: into
// $ZR_RENDER_DIR, else <temp>/zr-macros-renders.

#include "MacroScreensFixture.h"
#include "common/RenderPicture.h"

namespace zr::testing {
namespace {

class MacroRenders : public MacroScreenTest {
public:
    void render(const std::string& name) {
        world.drain();
        writePicture(*window, "zr-macros-renders", name);
    }
};

TEST_F(MacroRenders, ListsAndEditor) {
    ui::UIWindow::keyboardSettings().drawn = true;  // the keyboard shows in the picture
    writeList(profileFile(kProfile),
              {record("Reopen Closed Tab", "[CTRL+SHIFT+t]", "[CMD+SHIFT+t]"),
               record("Sign the letter", "Kind regards,;;Ada Lovelace, Analytical Engines Ltd."),
               record("Caf\u00e9 order", "un caf\u00e9 cr\u00e8me, deux croissants et l'addition")});
    openList();
    render("macros-app");
    ASSERT_EQ(tap("Global"), "");
    render("macros-global");
    ASSERT_EQ(tap("Edit"), "");
    render("macros-global-editing");
    ASSERT_EQ(tap("Copy"), "");
    ASSERT_TRUE(editor());
    render("macro-editor-edit");
    ASSERT_TRUE(editor()->macroText()->becomeFirstResponder());
    editor()->macroText()->typeText(";;");
    ASSERT_EQ(tap("["), "");
    editor()->macroText()->typeText("RETURN");
    ASSERT_EQ(tap("]"), "");
    render("macro-editor-keyboard");
    nav->popViewControllerAnimated(false);
    ASSERT_EQ(tap("Done"), "");
    ASSERT_EQ(tap("Add Global Macro..."), "");
    render("macro-editor-create");
    ui::UIWindow::keyboardSettings() = {};
}

}  // namespace
}  // namespace zr::testing
