// Renders the keyboard screen's pages to PNG files for a person to look at (in
// $ZR_RENDER_DIR, else the temporary folder), and checks the layout they show.
#include "KeyboardTestSupport.h"
#include "common/RenderFolder.h"
#include "ui/TextDrawing.h"
#include "ui/UIFont.h"
#include "ui/ViewRendering.h"

namespace zr::testing {
namespace {

// Pictures are laid out with the text measurer that draws them (the estimating one of the
// other tests sizes titles differently from what pango draws, and they come out cut).
class KeyboardRenderTest : public KeyboardTest {
protected:
    KeyboardRenderTest() { ui::installTextMeasurer(); }
    ~KeyboardRenderTest() override { ui::setTextMeasurer({}); }
};

TEST_F(KeyboardRenderTest, EveryPageRenders) {
    std::vector<platform::Value> lines{platform::Value("git status"), platform::Value("make -j4"),
                                       platform::Value("Hello from the phone")};
    ASSERT_TRUE(platform::writePropertyListFile(platform::Value::array(lines), historyFile()));
    services->connection->zorvoServer = true;
    show();
    field->typeText("he");
    advance(1);
    const auto dir = renderFolder("zr-keyboard-renders");
    ASSERT_TRUE(ui::saveViewToPNGFile(*window, (dir / "keyboard-text.png").string()));

    keyboard->showExtrasAnimated(1, false);
    keyboard->buttonPressed(*keyboard->outlets().shiftButton);
    ASSERT_TRUE(ui::saveViewToPNGFile(*window, (dir / "keyboard-arrows.png").string()));
    keyboard->resetButtons();

    keyboard->showExtrasAnimated(2, false);
    ASSERT_TRUE(ui::saveViewToPNGFile(*window, (dir / "keyboard-fkeys.png").string()));
    keyboard->showExtrasAnimated(3, false);
    ASSERT_TRUE(ui::saveViewToPNGFile(*window, (dir / "keyboard-special.png").string()));
    keyboard->showExtrasAnimated(0, false);

    keyboard->setLandscapeOnly(false);
    ui::UIDevice::currentDevice().setOrientation(ui::UIDeviceOrientation::LandscapeLeft);
    keyboard->toggleWideExtras();
    advance(0.3);
    // The window keeps the device's portrait frame; the screen's own view is the landscape picture.
    ASSERT_TRUE(ui::saveViewToPNGFile(*keyboard->view(), (dir / "keyboard-landscape.png").string()));
    ui::UIDevice::currentDevice().setOrientation(ui::UIDeviceOrientation::Portrait);

    // Every key of the pages lies inside its page.
    for (const auto& page : {keyboard->outlets().extraView, keyboard->outlets().fkeysView}) {
        for (const auto& v : page->subviews()) {
            EXPECT_TRUE(ui::CGRectContainsRect(page->bounds(), v->frame())) << "tag " << v->tag();
        }
    }
}

}  // namespace
}  // namespace zr::testing
