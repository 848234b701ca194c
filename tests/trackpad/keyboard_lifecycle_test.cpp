// The keyboard screen's life cycle: bars, the keyboard's arrival and departure, rotation,
// the landscape row, and a shake.
#include "KeyboardTestSupport.h"

namespace zr::testing {
namespace {

// Each test begins with show(), which puts the keyboard screen up through the fixture. The tests
// then read its state from the shared nav, field and outlets.
class LifecycleTest : public KeyboardTest {};

// Stands in for the trackpad screen, which the keyboard screen knows by its class name only.
class StandInTrackpadViewController : public ui::UIViewController {};

TEST_F(LifecycleTest, TheBackButtonShowsTheTrackpadBelow) {
    auto trackpad = ui::UIViewController::create<StandInTrackpadViewController>();
    nav->setViewControllersAnimated({trackpad}, false);
    show();
    // An absent title and an empty one both pass here.
    EXPECT_EQ(keyboard->backButton()->currentTitle().value_or(""), "");
    EXPECT_EQ(keyboard->backButton()->accessibilityLabel(), "Trackpad");
    nav->setViewControllersAnimated({root}, false);
    show();
    EXPECT_EQ(keyboard->backButton()->currentTitle(), "Back");
}

TEST_F(LifecycleTest, BarsKeyboardAndShake) {
    show();
    EXPECT_EQ(keyboard->title(), "Keyboard");
    EXPECT_EQ(keyboard->backButton()->currentTitle(), "Back") << "no trackpad screen below";
    EXPECT_EQ(keyboard->titleButton(1)->currentTitle(), "Arrows");
    EXPECT_EQ(keyboard->titleButton(2)->currentTitle(), "F-keys");
    EXPECT_TRUE(field->isEditing());
    // Shaking to undo is an application-wide setting. It is off while this screen is up, because
    // the screen uses the shake itself, and must be on again after closing.
    EXPECT_FALSE(ui::UIApplication::sharedApplication().applicationSupportsShakeToEdit());

    // The keyboard came up with the field: the table ends above it.
    EXPECT_TRUE(keyboard->keyboardShown());
    const double viewHeight = keyboard->view()->bounds().size.height;
    auto table = keyboard->outlets().tableView;
    // 216 is the keyboard's share of the height, since it comes back when the field resigns. The
    // 40 stays taken either way.
    EXPECT_EQ(table->frame().size.height, viewHeight - 40 - 216);
    field->resignFirstResponder();
    EXPECT_FALSE(keyboard->keyboardShown());
    EXPECT_EQ(table->frame().size.height, viewHeight - 40);
    field->becomeFirstResponder();

    field->typeText("hi");
    field->pressReturn();
    window->sendMotion(ui::UIEventSubtype::MotionShake, true);
    EXPECT_EQ(nav->topViewController(), root) << "a shake closes the screen";
    EXPECT_TRUE(ui::UIApplication::sharedApplication().applicationSupportsShakeToEdit());
    auto saved = platform::readPropertyListFile(historyFile());
    // Stops the test before the dereference below if the file could not be read.
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)[0].stringValue(), "hi") << "closing saves the history";
}

TEST_F(LifecycleTest, RotationAndTheLandscapeRow) {
    show();
    EXPECT_TRUE(keyboard->shouldAutorotateToInterfaceOrientation(ui::UIInterfaceOrientation::Portrait));
    EXPECT_FALSE(keyboard->shouldAutorotateToInterfaceOrientation(ui::UIInterfaceOrientation::PortraitUpsideDown));
    keyboard->setLandscapeOnly(true);
    EXPECT_FALSE(keyboard->shouldAutorotateToInterfaceOrientation(ui::UIInterfaceOrientation::Portrait));
    EXPECT_TRUE(keyboard->shouldAutorotateToInterfaceOrientation(ui::UIInterfaceOrientation::LandscapeRight));
    // Portrait is refused while this is on, and the test turns back to portrait at the end.
    keyboard->setLandscapeOnly(false);

    // Page 1 is Arrows. Choosing it before the turn gives landscape a page to replace with Text
    // and portrait a page to restore.
    keyboard->showExtrasAnimated(1, false);
    ui::UIDevice::currentDevice().setOrientation(ui::UIDeviceOrientation::LandscapeLeft);
    // Device and interface name the two landscape sides the opposite way round, so the check
    // accepts either side.
    ASSERT_TRUE(ui::UIInterfaceOrientationIsLandscape(keyboard->interfaceOrientation()));
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_EQ(keyboard->shownPage(), KeyboardViewController::Page::Text) << "landscape types into the field";
    EXPECT_FALSE(keyboard->outlets().wideToggleButton->isHidden());
    EXPECT_TRUE(keyboard->outlets().extraView->isHidden());
    field->typeText("x");
    EXPECT_EQ(sent(), (Lines{"chars x"}));
    // The field keeps a leading space in front of what was typed, but only the x is sent.
    EXPECT_EQ(field->text(), " x");

    keyboard->toggleWideExtras();
    // The hidden flags are read only after the clock has given the switch time to finish.
    advance(0.3);
    EXPECT_FALSE(keyboard->outlets().wideExtraView->isHidden());
    EXPECT_TRUE(keyboard->outlets().tableView->isHidden());
    keyboard->toggleWideExtras();
    advance(0.3);
    EXPECT_TRUE(keyboard->outlets().wideExtraView->isHidden());

    ui::UIDevice::currentDevice().setOrientation(ui::UIDeviceOrientation::Portrait);
    EXPECT_FALSE(nav->isNavigationBarHidden());
    EXPECT_EQ(keyboard->shownPage(), KeyboardViewController::Page::Arrows) << "the selected page comes back";
    EXPECT_TRUE(keyboard->outlets().wideToggleButton->isHidden());
    EXPECT_FALSE(keyboard->outlets().extraView->isHidden());
}

}  // namespace
}  // namespace zr::testing
