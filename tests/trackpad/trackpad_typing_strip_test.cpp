// The trackpad screen's split-typing strip on the virtual clock with the recording connection:
// what each keystroke and toolbar tap sends, what the echo label shows, where the toolbar sits
// with and without an on-screen keyboard, and that no modifier stays down on the computer.
#include <functional>

#include "TrackpadScreenTestSupport.h"
#include "platform/NotificationNames.h"
#include "ui/UIKeyboard.h"
#include "ui/UIPasteboard.h"
#include "ui/UIViewAnimation.h"
#include "ui/ViewFinder.h"

namespace zr::testing {
namespace {

using Lines = std::vector<std::string>;

// Input goes in through the text field or through tap() and comes out as text lines in the
// connection's record. Toolbar items are told apart by tag: 1 to 4 are the modifiers and 5 is
// Escape.
class TypingStripTest : public TrackpadScreenTest {
protected:
    /// The screen shown, split mode on, the connection's record emptied.
    void split() {
        show();
        // The argument does not choose the state. The call toggles, so a second call with true
        // leaves split mode again, as the tests below do.
        screen->toggleSplitView(true);
        ASSERT_TRUE(field().isEditing());
        // Whatever was sent while the screen appeared is dropped here, so sent() starts with the
        // test's own input.
        services->connection->clear();
    }
    ui::UITextField& field() { return *screen->outlets().textField; }
    ui::UILabel& label() { return *screen->outlets().textLabel; }
    ui::UIToolbar& toolbar() { return *screen->outlets().toolBar; }
    // Searches the toolbar's current items on each call, since a change of the computer's kind
    // re-configures them. It gives null for an unknown tag, and down() dereferences the result, so
    // pass it tags from 1 to 5.
    std::shared_ptr<ui::UIBarButtonItem> item(long tag) {
        for (const auto& i : toolbar().items())
            if (i->tag() == tag) return i;
        return nullptr;
    }
    /// A toolbar item tapped as a person taps it, through the window; it is named by the key it
    /// sends (the keyboard below has a "shift" of its own).
    void tap(const std::string& name) { ASSERT_EQ(ui::tapText(*window, name), "") << name; }
    // A held modifier is drawn in the Done style, so the look of the item stands for its state.
    bool down(long tag) { return item(tag)->style() == ui::UIBarButtonItemStyle::Done; }
    Lines sent() { return services->connection->texts(); }
    // The flag alone changes what the connection answers; the notification is what makes the
    // toolbar take on the new names. A test that needs the moment between the two sets the flag
    // directly.
    void setMac(bool mac) {
        services->connection->mac = mac;
        platform::NotificationCenter::defaultCenter().postNotificationName(kIsMacSettingChangedNotification);
    }
    // These build the lines the connection records. Text typed with no modifier down goes out as
    // `chars`, text typed under a modifier as `keys`, a single named key as `key`, and a modifier
    // as a `press` with a later `release`.
    static std::string chars(const std::string& s) { return "doCharactersOnProfileWithOption " + s + " 0 0"; }
    static std::string keys(const std::string& s) { return "doKeysOnProfileWithOption " + s + " 0 0"; }
    static std::string key(const std::string& s) { return "doKeyOnProfile " + s + " 0"; }
    static std::string press(const std::string& s) { return "pressKeyOnProfile " + s + " 0"; }
    static std::string release(const std::string& s) { return "releaseKeyOnProfile " + s + " 0"; }
};

TEST_F(TypingStripTest, KeystrokesAndToolbarItems) {
    struct Case {
        const char* name;
        std::function<void()> script;
        // The complete record in order, so an extra, absent or reordered message fails the case.
        Lines sent;
        std::string label;
    };
    const Case cases[] = {
        {"letters and a delete",
         [this] {
             // The label grows to "ab" and the delete takes it back to "a", while the computer
             // gets a BACKSPACE of its own.
             field().typeText("a");
             field().typeText("b");
             field().deleteBackward();
         },
         {chars("a"), chars("b"), key("BACKSPACE")},
         "a"},
        {"ctrl down, then c: the key goes with the modifier, which is let go",
         [this] {
             // The press goes out at the tap, not with the letter. The letter then goes as `keys`,
             // and the release follows it directly.
             tap("CTRL");
             field().typeText("c");
         },
         {press("CTRL"), keys("c"), release("CTRL")},
         "c"},
        {"two modifiers for one keystroke",
         [this] {
             // Shift turns the "x" into "X" for the computer, while the label keeps what was
             // typed. Both modifiers are released after that one letter, in the order they were
             // pressed, so "y" goes as plain characters.
             tap("CTRL");
             tap("SHIFT");
             field().typeText("x");
             field().typeText("y");
         },
         {press("CTRL"), press("SHIFT"), keys("X"), release("CTRL"), release("SHIFT"), chars("y")},
         "xy"},
        {"shift down: a letter goes as its capital, which any server types as one",
         [this] {
             tap("SHIFT");
             // The capital is found for letters beyond ASCII too: the bytes C3 A9 become C3 89 on
             // the way out, and the label keeps the small letter.
             field().typeText("\xC3\xA9");  // e acute
         },
         {press("SHIFT"), keys("\xC3\x89"), release("SHIFT")},
         "\xC3\xA9"},
        {"a paste goes whole",
         [this] {
             // The pasted text arrives as one edit and goes out as one message, not as five.
             ui::UIPasteboard::generalPasteboard()->setString("hello");
             field().paste();
         },
         {chars("hello")},
         "hello"},
        {"a delete with nothing echoed still deletes on the computer",
         [this] { field().deleteBackward(); },
         {key("BACKSPACE")},
         ""},
        {"a delete takes a whole composed character from the label",
         [this] {
             // Three bytes and two code points, but one character to the reader. A single delete
             // therefore empties the label, where removing one code point would leave the bare
             // "e".
             field().typeText("e\xCC\x81");  // e and a combining acute accent
             field().deleteBackward();
         },
         {chars("e\xCC\x81"), key("BACKSPACE")},
         ""},
        {"Return sends the key and clears the label",
         [this] {
             // Two keystrokes, so two messages. Return is then sent while Shift is still down, and
             // the release comes after it.
             field().typeText("ok");
             tap("SHIFT");
             field().pressReturn();
         },
         {chars("o"), chars("k"), press("SHIFT"), key("RETURN"), release("SHIFT")},
         ""},
        {"esc is one key and lets the modifiers go",
         [this] {
             // Alt is still down when ESC goes out, so the computer sees the combination; the
             // release follows at once.
             tap("ALT");
             tap("ESC");
         },
         {press("ALT"), key("ESC"), release("ALT")},
         ""},
        {"a modifier tapped twice", [this] { tap("SHIFT"), tap("SHIFT"); }, {press("SHIFT"), release("SHIFT")}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a newly shown screen, so neither the label nor a held modifier carries
        // over from the case before.
        split();
        c.script();
        EXPECT_EQ(sent(), c.sent);
        EXPECT_EQ(label().text(), c.label);
        // The field keeps a single space whatever is typed. It gives the delete key something to
        // remove, so a delete still arrives as an edit when the label is empty.
        EXPECT_EQ(field().text(), " ") << "every edit is refused";
        // Tags 1 to 4 are the modifiers. Both the look of the item and the key name the screen
        // remembers must be back to "not held".
        for (long tag = 1; tag <= 4; ++tag) {
            EXPECT_FALSE(down(tag)) << "item " << tag;
            EXPECT_EQ(screen->heldKey(tag), "") << "item " << tag;
        }
        // Leaves split mode before the screen is closed, since the call toggles.
        screen->toggleSplitView(true);
        world.closeScreens();
        screen.reset();
    }
}

TEST_F(TypingStripTest, ItemsFollowTheComputersKind) {
    split();
    // An item is found by the key it sends.
    struct Item {
        long tag;
        const char* pcKey;
        // The Mac layout needs no title column, because it shows pictures for all five items.
        const char* pcTitle;  // null: a picture
        const char* macKey;
    };
    const Item items[] = {
        {1, "CTRL", "ctrl", "CTRL"},    {2, "WIN", nullptr, "OPT"}, {3, "ALT", "alt", "CMD"},
        {4, "SHIFT", "shift", "SHIFT"}, {5, "ESC", "esc", "ESC"},
    };
    // Both kinds run on the same screen, so the Mac round tests a toolbar that was re-configured,
    // not one built for a Mac.
    for (bool mac : {false, true}) {
        setMac(mac);
        for (const Item& i : items) {
            SCOPED_TRACE(std::string(mac ? "Mac " : "PC ") + std::to_string(i.tag));
            auto it = item(i.tag);
            const char* title = mac ? nullptr : i.pcTitle;
            EXPECT_EQ(it->title(), title ? std::optional<std::string>(title) : std::nullopt);
            EXPECT_EQ(it->image() != nullptr, title == nullptr) << "a picture exactly where there is no title";
            services->connection->clear();
            // A modifier goes down and up again; Escape is one key.
            const std::string name = mac ? i.macKey : i.pcKey;
            tap(name);
            // The second tap lets the modifier go, so nothing is held when the next item is tried.
            // Escape would be sent twice.
            if (i.tag != 5) tap(name);
            // On a Mac, tag 2 gives a press and a release of OPT; on a PC the same item gives WIN.
            EXPECT_EQ(sent(), i.tag == 5 ? Lines{key(name)} : (Lines{press(name), release(name)}));
        }
    }
}

// A modifier is let go by the name it went down with, whatever the computer's kind is by then;
// a re-configured toolbar lets go of what it held before it shows the new names.
TEST_F(TypingStripTest, NoModifierStaysDownWhenTheKindFlips) {
    split();
    tap("WIN");
    // The toolbar still shows WIN, which is why the next tap can find it. The release must also
    // say WIN: asking for the name again at this point would give OPT and leave WIN down on the
    // computer.
    services->connection->mac = true;  // detected, not yet announced
    tap("WIN");
    EXPECT_EQ(sent(), (Lines{press("WIN"), release("WIN")}));

    services->connection->clear();
    services->connection->mac = false;
    tap("ALT");
    // Here the change is announced while ALT is held. The release must name ALT, although the item
    // with tag 3 stands for CMD afterwards.
    setMac(true);
    EXPECT_EQ(sent(), (Lines{press("ALT"), release("ALT")}));
    EXPECT_FALSE(down(3));
    field().typeText("q");
    // A letter sent as `chars`, not `keys`, shows that the screen no longer counts a modifier as
    // held.
    EXPECT_EQ(sent().back(), chars("q")) << "nothing is held any more";
}

TEST_F(TypingStripTest, ModifierHeldWhenSplitModeEndsIsReleased) {
    struct Road {
        const char* name;
        // One way of leaving split mode, run while CTRL is held down.
        std::function<void()> end;
    };
    const Road roads[] = {
        {"the keyboard button", [this] { tap("Keyboard"); }},
        {"a lost connection",
         [] { platform::NotificationCenter::defaultCenter().postNotificationName(kConnectionLostNotification); }},
        {"the background",
         [] {
             platform::NotificationCenter::defaultCenter().postNotificationName(
                 ui::UIApplicationDidEnterBackgroundNotification);
         }},
        {"rotation to landscape",
         [this] { screen->willRotateToInterfaceOrientationDuration(ui::UIInterfaceOrientation::LandscapeLeft, 0.3); }},
        {"another screen pushed",
         [this] { nav->pushViewControllerAnimated(ui::UIViewController::create<ui::UIViewController>(), false); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        split();
        screen->setAppearCount(2);  // the keyboard button acts from the second appearance on
        tap("CTRL");
        road.end();
        EXPECT_FALSE(screen->isSplit());
        // The exact list allows one release. A road that passes through more than one clean-up
        // step must not send a second one.
        EXPECT_EQ(sent(), (Lines{press("CTRL"), release("CTRL")}));
        EXPECT_FALSE(down(1));
        world.closeScreens();
        screen.reset();
    }
}

TEST_F(TypingStripTest, ToolbarRidesOnTheKeyboard) {
    const struct {
        double keyboard;
        // The toolbar's expected y in its own parent. The pair adds up to 392 in both rows: a
        // keyboard 36 points taller puts the toolbar 36 points higher.
        double top;
    } heights[] = {{216, 176}, {252, 140}};
    for (const auto& h : heights) {
        SCOPED_TRACE(h.keyboard);
        // Has to be set before split(), because the field starts editing there and brings the
        // keyboard up.
        ui::UIWindow::keyboardSettings().height = h.keyboard;
        split();
        auto& app = ui::UIApplication::sharedApplication();
        EXPECT_EQ(toolbar().frame().origin.y, h.top);
        EXPECT_FALSE(toolbar().isHidden());
        EXPECT_TRUE(app.isStatusBarHidden());
        EXPECT_EQ(window->frame().origin.y, -20) << "the window moves up by the status bar";
        // The toolbar's bottom meets the keyboard, which stays at the bottom of the screen.
        EXPECT_EQ(toolbar().convertRectToView(toolbar().bounds(), window.get()).origin.y + 44,
                  window->keyboardFrame().origin.y);
        // Longer than the 0.1 s after which the toolbar would take the footer's place if no
        // keyboard had come up.
        advance(0.2);
        EXPECT_EQ(toolbar().frame().origin.y, h.top) << "the keyboard cancelled the fallback";

        screen->toggleSplitView(true);  // as the keyboard button ends it: the bars slide away
        EXPECT_FALSE(app.isStatusBarHidden());
        EXPECT_EQ(window->frame().origin.y, 0);
        // The frame already has its final value, below the visible view, while the slide is still
        // running. Hiding waits for the end of the slide, or the toolbar would vanish at once.
        EXPECT_EQ(toolbar().frame().origin.y, viewHeight());
        EXPECT_FALSE(toolbar().isHidden()) << "until the slide ends";
        advance(0.3);
        EXPECT_TRUE(toolbar().isHidden());
        EXPECT_TRUE(label().isHidden());
        world.closeScreens();
        screen.reset();
    }
}

TEST_F(TypingStripTest, WithoutAnOnScreenKeyboardTheToolbarTakesTheFootersPlace) {
    // The field still starts editing, but no keyboard appears, as with a hardware keyboard. The
    // toolbar then relies on the 0.1 s fallback.
    ui::UIWindow::keyboardSettings().softwareKeyboard = false;
    // The profile and its setting are written before split(), because split() shows the screen.
    writeProfile("Tabs", {plainTab(1), plainTab(2)});
    setSetting("Profile", platform::Value("Tabs"));
    split();
    EXPECT_TRUE(toolbar().isHidden()) << "not before 0.1 s";
    advance(0.1);
    EXPECT_FALSE(toolbar().isHidden());
    EXPECT_EQ(toolbar().frame().origin.y, viewHeight() - 44);
    // The footer is made transparent, as the toolbar now covers its place.
    EXPECT_EQ(screen->footerView()->alpha(), 0);
    EXPECT_FALSE(ui::UIApplication::sharedApplication().isStatusBarHidden());
    // With no keyboard to make room for, the status bar stays and the window is not moved up.
    EXPECT_EQ(window->frame().origin.y, 0);

    // Ends split mode without the slide, so the footer is back with no time passing on the clock.
    screen->toggleSplitView(false);
    EXPECT_EQ(screen->footerView()->alpha(), 1);
    EXPECT_FALSE(screen->footerView()->isHidden());
}

TEST_F(TypingStripTest, LabelFadesAfterTheLastKeystroke) {
    split();
    field().typeText("h");
    advance(1.0);
    field().typeText("i");
    // The clock stands at 2.4 s, which is 1.4 s after the "i". A delay still counted from the "h"
    // would have run out at 1.5 s and the label would be fading already.
    advance(1.4);
    EXPECT_EQ(label().alpha(), 1) << "each keystroke restarts the 1.5 s";
    EXPECT_EQ(label().text(), "hi");
    advance(0.1);
    // The alpha reads 0 as soon as the fade begins, at 2.5 s, because the animation sets the final
    // value at once and takes 0.5 s to show it.
    EXPECT_EQ(label().alpha(), 0);
    const auto& animations = ui::UIViewAnimation::recordedAnimations();
    ASSERT_FALSE(animations.empty());
    EXPECT_EQ(animations.back().name, "fadeOut");
    EXPECT_EQ(animations.back().duration, 0.5);
    EXPECT_EQ(label().text(), "hi") << "cleared when the fade ends";
    advance(0.5);
    EXPECT_EQ(label().text(), "");
    field().typeText("x");
    // A keystroke after the fade makes the label visible again, with the new letter alone, since
    // the old text was cleared.
    EXPECT_EQ(label().alpha(), 1);
    EXPECT_EQ(ui::UIViewAnimation::recordedAnimations().back().name, "fadeIn");
}

}  // namespace
}  // namespace zr::testing
