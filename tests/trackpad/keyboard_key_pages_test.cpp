// The key pages, sticky modifiers, special keys and page swiping of the keyboard screen.
#include "KeyboardTestSupport.h"

namespace zr::testing {
namespace {

// Drives the key pages by calling the controller's button handlers and compares the keys and
// modifier presses that go out. Buttons are found by tag within one view, so the same number means
// different keys on the arrows page, the landscape row and the F-keys page. The kind of computer
// and the saved page index are set before show(), which builds the pages from them. Index 0 is the
// text page, 1 the arrows, 2 the F-keys and 3 the special keys.
class KeyPagesTest : public KeyboardTest {
protected:
    void tap(long tag) { keyboard->buttonPressed(*pageButton(keyboard->outlets().extraView, tag)); }
    void tapWide(long tag) { keyboard->wideButtonPressed(*pageButton(keyboard->outlets().wideExtraView, tag)); }
    void tapF(long tag) { keyboard->fkeyPressed(*pageButton(keyboard->outlets().fkeysView, tag)); }
};

TEST_F(KeyPagesTest, StickyModifiersByComputerKind) {
    show();
    tap(8);   // SHIFT
    tap(12);  // LEFT
    // The modifier goes down at its own tap and is released after the next key, so it covers LEFT
    // alone.
    EXPECT_EQ(sent(), (Lines{"press SHIFT", "key LEFT", "release SHIFT"}));
    tap(8);
    // SHIFT was tapped on the arrows page, yet the landscape row's button is selected too: the
    // state belongs to the modifier, not to the button.
    EXPECT_TRUE(keyboard->outlets().wideShiftButton->isSelected()) << "both buttons of the role";
    tap(8);
    EXPECT_EQ(sent(), (Lines{"press SHIFT", "release SHIFT"})) << "twice: nothing else";

    // Release order shift, control, meta, alt, whatever the order of the taps; PC names.
    tap(7), tap(6), tap(5), tapWide(4);
    tap(1);
    // The presses follow the order of the taps, ALT, WIN, CTRL, SHIFT, while the releases follow
    // the fixed order. One key releases all four.
    EXPECT_EQ(sent(), (Lines{"press ALT", "press WIN", "press CTRL", "press SHIFT", "key ESC", "release SHIFT",
                             "release CTRL", "release WIN", "release ALT"}));
    // This button shows an image and therefore has an empty title, while the alt button shows
    // text.
    EXPECT_EQ(keyboard->outlets().metaButton->currentTitle().value_or(""), "");
    EXPECT_EQ(keyboard->imageNameOfButton(*keyboard->outlets().metaButton), "win");
    EXPECT_EQ(keyboard->outlets().altButton->currentTitle().value_or(""), "alt");

    nav->popViewControllerAnimated(false);
    // The computer kind is changed while the screen is down, so the next show() picks up the Mac
    // names and images.
    services->connection->mac = true;
    show();
    tap(6), tap(7), tap(14);
    // On a Mac the same two buttons send other names: the meta button gives OPTION and the alt
    // button COMMAND. The release order is still by role, meta before alt, so OPTION goes first.
    EXPECT_EQ(sent(), (Lines{"press OPTION", "press COMMAND", "key RIGHT", "release OPTION", "release COMMAND"}));
    EXPECT_EQ(keyboard->imageNameOfButton(*keyboard->outlets().wideAltButton), "cmd");
    EXPECT_EQ(keyboard->imageNameOfButton(*keyboard->outlets().controlButton), "ctrl");
}

TEST_F(KeyPagesTest, PageKeysAndLandscapeRow) {
    show();
    // The tags left out are the modifiers 5 to 8 and the keys LEFT and RIGHT at 12 and 14, which
    // the modifier test covers.
    const std::pair<long, const char*> page1[] = {{1, "ESC"}, {2, "PAGEUP"}, {3, "PAGEDOWN"}, {4, "INSERT"},
                                                  {9, "TAB"}, {10, "DEL"},   {11, "UP"},      {13, "DOWN"}};
    for (const auto& [tag, key] : page1) {
        tap(tag);
        EXPECT_EQ(sent(), (Lines{std::string("key ") + key})) << "page 1 tag " << tag;
    }
    const std::pair<long, const char*> wide[] = {{5, "UP"},   {6, "ESC"},   {7, "LEFT"},
                                                 {8, "DOWN"}, {9, "RIGHT"}, {10, "TAB"}};
    for (const auto& [tag, key] : wide) {
        tapWide(tag);
        EXPECT_EQ(sent(), (Lines{std::string("key ") + key})) << "landscape tag " << tag;
    }
    // Tag 1 of the landscape row is CTRL, a sticky modifier, so the second tap releases it without
    // any key in between.
    tapWide(1);
    tapWide(1);
    EXPECT_EQ(sent(), (Lines{"press CTRL", "release CTRL"}));
}

TEST_F(KeyPagesTest, PageTwoByServerKind) {
    // Index 3 asks for the special keys. A plain VNC server does not offer them, so the page must
    // fall back to F-keys.
    setSetting("KeyboardPortraitIndex", 3);
    show();
    // A plain VNC server: F-keys mode even from index 3; tag 14 is print screen.
    EXPECT_FALSE(keyboard->isSpecial());
    auto print = pageButton(keyboard->outlets().fkeysView, 14);
    EXPECT_EQ(print->currentTitle(), "print screen");
    tapF(14), tapF(1), tapF(12), tapF(13), tapF(15);
    EXPECT_EQ(sent(), (Lines{"key PRINT_SCREEN", "key F1", "key F12", "key HOME", "key END"}));
    nav->popViewControllerAnimated(false);

    struct Row {
        bool mac;
        Lines keys;  // tags 1 to 15 but 14, in special mode
        std::string tag15Title;
    } rows[] = {
        {true,
         {"key BRIGHTUP", "key MUTE", "key VOLUMEDOWN", "key VOLUMEUP", "key BRIGHTDOWN", "key PREV", "key PLAY",
          "key NEXT", "key MISSIONCONTROL", "key DASHBOARD", "key SLEEP", "key EJECT"},
         ""},
        {false,
         {"key MAIL", "key MUTE", "key VOLUMEDOWN", "key VOLUMEUP", "key APP_SEARCH", "key PREV", "key PLAY",
          "key NEXT", "key APP_BACK", "key APP_HOME", "key APP_FAVORITES", "key APP_FORWARD", "key SLEEP", "key APP"},
         "menu"},
    };
    for (const auto& r : rows) {
        services->connection->zorvoServer = true;
        services->connection->mac = r.mac;
        // Index 2 opens the page in F-keys mode, where tag 14 switches to the special keys on this
        // kind of server instead of sending print screen.
        setSetting("KeyboardPortraitIndex", 2);
        show();
        auto mode = pageButton(keyboard->outlets().fkeysView, 14);
        EXPECT_EQ(mode->currentTitle(), "special");
        tapF(14);
        EXPECT_TRUE(keyboard->isSpecial());
        // The switch is saved at once as index 3, which is what lets the later show() open the
        // special keys again.
        EXPECT_EQ(setting("KeyboardPortraitIndex").intValue(), 3);
        // Tag 14 is skipped because tapping it would switch back to F-keys in the middle of the
        // run.
        for (long tag = 1; tag <= 15; ++tag)
            if (tag != 14) tapF(tag);
        EXPECT_EQ(sent(), r.keys) << (r.mac ? "Mac" : "PC");
        EXPECT_EQ(pageButton(keyboard->outlets().fkeysView, 9)->isEnabled(), !r.mac);
        EXPECT_EQ(keyboard->imageNameOfButton(*pageButton(keyboard->outlets().fkeysView, 1)),
                  r.mac ? "bright" : "mail");
        EXPECT_EQ(pageButton(keyboard->outlets().fkeysView, 15)->currentTitle().value_or(""), r.tag15Title);
        nav->popViewControllerAnimated(false);
        show();
        EXPECT_TRUE(keyboard->isSpecial()) << "index 3 reopens the special keys";
        tapF(14);
        EXPECT_EQ(setting("KeyboardPortraitIndex").intValue(), 2);
        EXPECT_EQ(pageButton(keyboard->outlets().fkeysView, 1)->currentTitle(), "F1");
        nav->popViewControllerAnimated(false);
    }
}

// A page chosen while the last change still moves is the page that shows: the last change's
// end must not hide it.
TEST_F(KeyPagesTest, APageChosenDuringTheLastChangeStays) {
    show();
    keyboard->toggleExtras(*keyboard->titleButton(2));  // F-keys
    advance(0.1);
    keyboard->toggleExtras(*keyboard->titleButton(1));  // Arrows, before F-keys are in place
    // Long enough for both changes to end, so a late finishing step of the first one would have
    // hidden the arrows page by now.
    advance(0.5);
    EXPECT_EQ(keyboard->shownPage(), KeyboardViewController::Page::Arrows);
    EXPECT_FALSE(keyboard->outlets().extraView->isHidden()) << "the arrows page shows";
    // The page must also be in place: it could be visible and still stand beside the screen.
    EXPECT_EQ(keyboard->outlets().extraView->frame().origin.x, 0);
    EXPECT_TRUE(keyboard->outlets().fkeysView->isHidden());
    EXPECT_TRUE(keyboard->outlets().textField->isHidden());
}

TEST_F(KeyPagesTest, TitleButtonsAndSwipes) {
    show();
    auto arrows = keyboard->titleButton(1);
    keyboard->toggleExtras(*arrows);
    // The index is saved and shownPage() changes at the tap, before the slide ends; the text field
    // is checked for being hidden only after 0.3 s.
    EXPECT_EQ(setting("KeyboardPortraitIndex").intValue(), 1);
    EXPECT_EQ(keyboard->shownPage(), KeyboardViewController::Page::Arrows);
    advance(0.3);
    EXPECT_TRUE(keyboard->outlets().textField->isHidden());
    keyboard->toggleExtras(*arrows);
    EXPECT_EQ(setting("KeyboardPortraitIndex").intValue(), 0) << "the selected button again: the text page";
    EXPECT_EQ(keyboard->shownPage(), KeyboardViewController::Page::Text);
    advance(0.3);
    EXPECT_FALSE(keyboard->outlets().textField->isHidden());

    keyboard->showExtrasAnimated(1, false);
    auto page1 = keyboard->outlets().extraView;
    // The test relies on the pan being the first recognizer on the page; the cast gives null for
    // another kind and the assertion stops the test.
    auto pan = std::dynamic_pointer_cast<ui::UIPanGestureRecognizer>(page1->gestureRecognizers().front());
    ASSERT_TRUE(pan);
    // A swipe switches when it is fast or passes half of the 320 pt page. 100 pt in 1 s is
    // neither; 60 pt in 0.1 s is 600 pt/s and fast enough; 170 pt in 2 s is slow but beyond 160.
    // With no time elapsed there is no speed to divide out, so distance alone decides.
    struct Swipe {
        const char* name;
        double dx, seconds;
        long index;
    } swipes[] = {
        {"slow 100 pt springs back", -100, 1.0, 1},
        {"flick of 60 pt in 0.1 s switches", -60, 0.1, 2},
        {"a swipe of no time counts as slow", -60, 0.0, 1},
        {"past half the page switches", -170, 2.0, 2},
    };
    for (const auto& s : swipes) {
        // A row that switches leaves page 2 showing, so each swipe starts from page 1 again,
        // without animation.
        keyboard->showExtrasAnimated(1, false);
        pan->simulateState(ui::UIGestureRecognizerState::Began);
        // The clock moves between the start of the pan and its end, which gives the swipe its
        // duration and so its speed.
        advance(s.seconds);
        pan->setTranslationInView(ui::CGPointMake(s.dx, 0), page1.get());
        pan->simulateState(ui::UIGestureRecognizerState::Changed);
        // While the finger is down the page follows it point for point; the decision to switch
        // comes only at the end.
        EXPECT_EQ(page1->frame().origin.x, s.dx) << s.name;
        pan->simulateState(ui::UIGestureRecognizerState::Ended);
        advance(0.2);
        EXPECT_EQ(setting("KeyboardPortraitIndex").intValue(), s.index) << s.name;
        // The page either springs back to 0 or ends one full width to the left, at -320.
        EXPECT_EQ(page1->frame().origin.x, s.index == 1 ? 0 : -320) << s.name;
    }
    // The last row switched, so the title buttons must now mark page 2 and no longer page 1.
    EXPECT_TRUE(keyboard->titleButton(2)->isSelected());
    EXPECT_FALSE(keyboard->titleButton(1)->isSelected());

    // The landscape row's toggle does nothing in portrait.
    keyboard->toggleWideExtras();
    EXPECT_FALSE(keyboard->outlets().wideToggleButton->isSelected());
}

}  // namespace
}  // namespace zr::testing
