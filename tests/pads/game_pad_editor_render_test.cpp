// Pictures of the game pad editor (top, editing the buttons, the zones), written as PNG files for
// a person to look at: into $ZR_RENDER_DIR, else <temp>/zr-editors-renders.
#include <filesystem>

#include "common/RenderFolder.h"
#include "pads/GamePadDetailViewController.h"
#include "pads/PadsLayouts.h"
#include "profiles/EditorsTestSupport.h"
#include "ui/ViewRendering.h"

namespace zr::testing {
namespace {

class GamePadEditorRenders : public EditorsTest {
public:
    void render(const std::string& name) {
        world.drain();
        window->layoutIfNeeded();
        const auto path = renderFolder("zr-editors-renders") / (name + ".png");
        ASSERT_TRUE(ui::saveViewToPNGFile(*window, path.string(), 2.0).ok()) << path;
        EXPECT_GT(std::filesystem::file_size(path), 1000u) << path;
    }
};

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
