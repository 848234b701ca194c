// Pictures of the game pad editor (top, editing the buttons, the zones), written as PNG files for
// a person to look at: into $ZR_RENDER_DIR, else <temp>/zr-editors-renders.

#include "pads/GamePadDetailViewController.h"
#include "pads/PadsLayouts.h"
#include "profiles/EditorsTestSupport.h"

namespace zr::testing {
namespace {

using GamePadEditorRenders = EditorsTest;

TEST_F(GamePadEditorRenders, GamePadEditor) {
    registerPadsLayouts();
    auto tab = std::make_shared<ButtonRecord>(ButtonRecord{"Game", "[GAMEPAD]", "", "gamepad.png"});
    auto editor = std::make_shared<GamePadDetailViewController>();
    editor->setCurrentProfile(kGames);
    editor->setButton(tab);
    push(editor);
    render("game-pad-editor-top");
    ASSERT_EQ(tap("Edit Buttons"), "");
    render("game-pad-editor-editing");
    editor->tableView()->scrollToRowAtIndexPathAtScrollPositionAnimated({2, 4}, ui::UITableViewScrollPosition::Top,
                                                                        false);
    render("game-pad-editor-zones");
}

}  // namespace
}  // namespace zr::testing
