// The view finder over the trackpad and keyboard screens: controls known by their pictures
// are found by the names they carry, tabs and keys by their titles, and a tap on the text
// reaches the control through the window's hit-testing.
#include <gtest/gtest.h>

#include "KeyboardTestSupport.h"
#include "TrackpadScreenTestSupport.h"
#include "common/RenderFolder.h"
#include "ui/ViewFinder.h"
#include "ui/ViewRendering.h"

namespace zr::testing {
namespace {

struct Row {
    const char* text;
    const char* view;  // the class of the view it finds
};

std::string viewClassOf(ui::UIWindow& window, const std::string& text) {
    auto found = ui::findText(window, text);
    return found ? ui::shortClassName(typeid(*found->view)) : found.error;
}

class TrackpadFinderTest : public TrackpadScreenTest {};

TEST_F(TrackpadFinderTest, HeaderPicturesTitleAndTabsAreFoundByTheirNames) {
    writeProfile("Finder", {plainTab(1), plainTab(2), padTab(3)});
    setSetting("Profile", platform::Value("Finder"));
    show();
    const Row rows[] = {
        {"Settings", "UIButton"},
        {"Keyboard", "UIButton"},
        {"Finder", "UIButton"},
        {"T1", "UIButton"},
        {"T2", "UIButton"},
        {"P3", "UIButton"},
        {"Left Click", "UIImageView"},
        {"Right Click", "UIImageView"},
        {"Scroll", "CircularScrollingView"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(viewClassOf(*window, row.text), row.view);
    }
    EXPECT_EQ(ui::findText(*window, "Settings")->view, screen->settingsButton());
    EXPECT_EQ(ui::findText(*window, "Keyboard")->view, screen->keyboardButton());
    EXPECT_EQ(ui::navigationTitle(*window), "Finder");

    // Taps go through hit-testing to the same controls a finger reaches.
    screen->dispatched.clear();
    EXPECT_EQ(ui::tapText(*window, "T2"), "");
    EXPECT_EQ(screen->dispatched, (std::vector<std::string>{"tab 2 animated 1"}));
    // A tap on a click zone is a click of that button on the computer.
    services->connection->clear();
    EXPECT_EQ(ui::tapText(*window, "Right Click"), "");
    advance(1);
    EXPECT_EQ(services->connection->texts(), (std::vector<std::string>{"pressMouseRight", "releaseMouseRight"}));

    int settingsTaps = 0;
    screen->settingsButton()->addTargetActionForControlEvents(
        {}, "probe", [&](ui::UIControl&, ui::UIEvent*) { ++settingsTaps; }, ui::UIControlEventTouchUpInside);
    EXPECT_EQ(ui::tapText(*window, "Settings"), "");
    EXPECT_EQ(settingsTaps, 1);

    // A picture of the screen with each found rectangle outlined, to check frames by eye.
    for (const auto& row : rows) {
        auto found = ui::findText(*window, row.text);
        ASSERT_TRUE(found);
        auto outline = ui::UIView::create(found->frame);
        outline->setBackgroundColor(std::nullopt);
        outline->setUserInteractionEnabled(false);
        outline->layer().borderWidth = 1;
        outline->layer().borderColor = ui::UIColor::redColor();
        window->addSubview(outline);
    }
    EXPECT_TRUE(ui::saveViewToPNGFile(*window, (renderFolder("zr-finder") / "trackpad-found.png").string(), 2.0).ok());
}

class KeyboardFinderTest : public KeyboardTest {};

TEST_F(KeyboardFinderTest, KeysAndHeaderButtonsAreFoundByTitleOrPictureName) {
    show();
    advance(1);
    const Row rows[] = {
        {"Back", "UIButton"},
        {"Pin", "UIButton"},
        {"Arrows", "UIButton"},
        {"F-keys", "UIButton"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(viewClassOf(*window, row.text), row.view);
    }
    EXPECT_TRUE(ui::saveViewToPNGFile(*window, (renderFolder("zr-finder") / "keyboard.png").string(), 2.0).ok());
    EXPECT_EQ(ui::findText(*window, "Pin")->view, keyboard->pinButton());
    const bool pinned = keyboard->pinButton()->isSelected();
    EXPECT_EQ(ui::tapText(*window, "Pin"), "");
    EXPECT_NE(keyboard->pinButton()->isSelected(), pinned);
    EXPECT_EQ(setting("PinKeyboard"), platform::Value(!pinned));

    // The arrow keys' page replaces the keyboard; its keys are found by title or picture name.
    EXPECT_EQ(ui::tapText(*window, "Arrows"), "");
    advance(1);
    EXPECT_TRUE(ui::saveViewToPNGFile(*window, (renderFolder("zr-finder") / "keyboard-arrows.png").string(), 2.0).ok());
    sent();
    EXPECT_EQ(ui::tapText(*window, "ctrl"), "");
    EXPECT_EQ(sent(), (Lines{"press CTRL"}));

    EXPECT_EQ(ui::tapText(*window, "Back"), "");
    advance(1);
    EXPECT_EQ(ui::visibleViewController(*window), root);
}

}  // namespace
}  // namespace zr::testing
