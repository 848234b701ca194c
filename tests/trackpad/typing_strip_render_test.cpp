// Renders the typing strip above the drawn keyboard (titles for a PC, pictures for a Mac), the
// Advanced screen for a PC and a Mac, and the tab editor, to PNG files for a person to look at
// (in $ZR_RENDER_DIR, else the temporary folder), with the geometry the pictures must show.
#include <tuple>

#include "TrackpadScreenTestSupport.h"
#include "common/RenderFolder.h"
#include "platform/NotificationNames.h"
#include "screens/ScreenPresentation.h"
#include "trackpad/TrackpadButtonDetailViewController.h"
#include "trackpad/TrackpadLayouts.h"
#include "ui/UIKeyboardView.h"
#include "ui/ViewFinder.h"
#include "ui/ViewRendering.h"

namespace zr::testing {
namespace {

class TypingStripRender : public TrackpadScreenTest {
protected:
    TypingStripRender() { registerTrackpadLayouts(); }
    std::filesystem::path dir = renderFolder("zr-typing-strip-renders");
};

TEST_F(TypingStripRender, StripAboveTheKeyboard) {
    ui::UIWindow::keyboardSettings().drawn = true;
    for (bool mac : {false, true}) {
        SCOPED_TRACE(mac ? "Mac" : "PC");
        services->connection->mac = mac;
        show();
        screen->toggleSplitView(true);
        screen->outlets().textField->typeText("hello");
        ASSERT_EQ(ui::tapText(*window, "SHIFT"), "");
        EXPECT_EQ(screen->heldKey(4), "SHIFT") << "drawn as held";
        window->layoutIfNeeded();
        ASSERT_TRUE(ui::saveViewToPNGFile(*window, (dir / (mac ? "strip-mac.png" : "strip-pc.png")).string()));
        // The window moved up where the status bar was: the screen shows it from top to bottom,
        // with no blank band above it and the keyboard whole below.
        EXPECT_LT(window->frame().origin.y, 0);
        const auto picture = ui::renderViewToImage(*window)->cgImage();
        for (const int y : {0, 10, picture->height() - 1})
            EXPECT_EQ(picture->pixelAt(picture->width() / 2, y).a, 255) << "a blank row at " << y;

        const auto& bar = *screen->outlets().toolBar;
        auto keyboard = window->keyboardView();
        ASSERT_TRUE(keyboard);
        EXPECT_EQ(ui::CGRectGetMaxY(bar.convertRectToView(bar.bounds(), window.get())), keyboard->frame().origin.y)
            << "the toolbar sits on the keyboard";
        for (const auto& item : bar.items()) {
            auto view = bar.viewForItem(*item);
            ASSERT_TRUE(view);
            EXPECT_TRUE(ui::CGRectContainsRect(bar.bounds(), view->frame())) << item->tag();
        }
        EXPECT_EQ(screen->outlets().textLabel->text(), "hello");
        screen->toggleSplitView(true);
        world.closeScreens();
        screen.reset();
    }
}

// The echo band shows only under typed text: while nothing is typed the click zones at the top
// of the surface show as they do without the strip. The text keeps a margin from the band's edge.
TEST_F(TypingStripRender, EchoBandOnlyUnderTypedTextWithAMargin) {
    show();
    window->layoutIfNeeded();
    auto pixels = [&] { return ui::renderViewToImage(*screen->view())->cgImage(); };
    constexpr int kZoneX = 80, kZoneY = 15;  // inside the left click zone, under the band
    const auto plain = pixels()->pixelAt(kZoneX, kZoneY);
    screen->toggleSplitView(true);
    window->layoutIfNeeded();
    ASSERT_FALSE(screen->outlets().textLabel->isHidden());
    const auto empty = pixels()->pixelAt(kZoneX, kZoneY);
    EXPECT_EQ(std::tie(empty.r, empty.g, empty.b), std::tie(plain.r, plain.g, plain.b))
        << "an empty echo band covers the click zones";
    ASSERT_TRUE(ui::saveViewToPNGFile(*window, (dir / "strip-empty.png").string()));

    screen->outlets().textField->typeText("hello");
    window->layoutIfNeeded();
    const auto typed = pixels()->pixelAt(kZoneX, kZoneY);
    EXPECT_NE(std::tie(typed.r, typed.g, typed.b), std::tie(plain.r, plain.g, plain.b)) << "the band under the text";
    const auto& label = *screen->outlets().textLabel;
    const auto texts = label.shownTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front().text, "hello");
    EXPECT_GE(texts.front().frame.origin.x, 8) << "the text has a margin";
    ASSERT_TRUE(ui::saveViewToPNGFile(*window, (dir / "strip-typed.png").string()));
    screen->toggleSplitView(true);
}

TEST_F(TypingStripRender, AdvancedScreenForAPcAndAMac) {
    services->settingsStore->setValueForSetting(platform::Value("[ALT+TAB]"), "ThreeUp");
    services->settingsStore->setValueForSetting(platform::Value("[CTRL+UP]"), "ThreeUpMac");
    for (bool mac : {false, true}) {
        services->connection->mac = mac;
        auto advanced = screenNamed("TrackpadSettingsViewController");
        ASSERT_TRUE(advanced);
        world.showRoot(advanced);
        world.drain();
        const std::string name = mac ? "advanced-mac" : "advanced-pc";
        ASSERT_TRUE(ui::saveViewToPNGFile(*window, (dir / (name + "-top.png")).string()));
        auto table = std::static_pointer_cast<ui::UITableViewController>(advanced)->tableView();
        table->scrollToRowAtIndexPathAtScrollPositionAnimated({5, 1}, ui::UITableViewScrollPosition::Bottom, false);
        table->layoutIfNeeded();
        ASSERT_TRUE(ui::saveViewToPNGFile(*window, (dir / (name + "-bottom.png")).string()));
        EXPECT_TRUE(ui::containsVisibleText(*window, mac ? "[F11]" : "[WIN+d]"));
        world.closeScreens();
    }
}

TEST_F(TypingStripRender, TabEditor) {
    auto record = std::make_shared<platform::MapDictionary>();
    record->setObjectForKey(platform::Value("Copy"), "text");
    record->setObjectForKey(platform::Value("[CTRL+c]"), "action");
    for (const char* icon : {"", "copy.png"}) {
        record->setObjectForKey(platform::Value(icon), "image");
        auto editor = std::dynamic_pointer_cast<TrackpadButtonDetailViewController>(
            screenNamed("TrackpadButtonDetailViewController"));
        ASSERT_TRUE(editor);
        editor->setButton(record);
        world.showRoot(ui::UIViewController::create<ui::UIViewController>());
        nav->pushViewControllerAnimated(editor, false);
        world.drain();
        ASSERT_TRUE(
            ui::saveViewToPNGFile(*window, (dir / (*icon ? "tab-editor-icon.png" : "tab-editor.png")).string()));
        EXPECT_TRUE(ui::containsVisibleText(*window, *icon ? icon : "Optional"));
        nav->popViewControllerAnimated(false);
        world.closeScreens();
    }
}

}  // namespace
}  // namespace zr::testing
