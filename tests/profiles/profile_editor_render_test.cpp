// Renders of the profile editor for a person to look at (in $ZR_RENDER_DIR, else the temporary
// folder "zr-profile-editor-renders"): the basic face with a pad pair, with the default
// overlay, and the advanced face's table (also with a program path longer than its field).
#include <gtest/gtest.h>

#include "ProfileEditorFixture.h"
#include "common/RenderFolder.h"
#include "trackpad/RenderedButtonCache.h"
#include "ui/UITextField.h"
#include "ui/ViewFinder.h"
#include "ui/ViewRendering.h"

namespace zr::testing {
namespace {

TEST_F(ProfileEditorTest, RendersOfBothFaces) {
    const auto dir = renderFolder("zr-profile-editor-renders");
    auto render = [&](const std::string& name) {
        world.window->layoutIfNeeded();
        ASSERT_TRUE(ui::saveViewToPNGFile(*world.window, (dir / name).string(), 2.0).ok()) << name;
    };
    open("Presentation");  // opens on its overlay
    settle();
    ASSERT_TRUE(editor->overlayView());
    render("editor-basic-overlay.png");
    tapTab(2);
    settle();
    ASSERT_EQ(editor->controlPads().size(), 2u);
    render("editor-basic-pads.png");
    ASSERT_TRUE(ui::findText(*world.window, "Basic Editor"));
    ASSERT_EQ(ui::tapText(*world.window, "Basic Editor"), "");
    settle();
    EXPECT_TRUE(editor->controlPads()[0]->isHidden());
    EXPECT_FALSE(editor->tableView()->isHidden());
    EXPECT_TRUE(ui::findText(*world.window, "Trackpad Buttons"));
    EXPECT_TRUE(ui::findText(*world.window, "Advanced Editor"));
    render("editor-advanced.png");
    // A program path longer than its field: the field's font shrinks for it.
    auto exePath = ui::findControlByCaption<ui::UITextField>(*world.window, "Exe Path", "field");
    ASSERT_TRUE(exePath) << exePath.error;
    (*exePath)->setText("C:\\Program Files (x86)\\Presentation Suite\\bin\\present.exe");
    render("editor-advanced-long-exe-path.png");
    RenderedButtonCache::waitForWriterThreads();
}

}  // namespace
}  // namespace zr::testing
