// The drawn keyboard: keys typed by fingers reach the focused field as a hardware keyboard's
// do, its pages and shift, the return key's label and action, its place and size on every
// device, the keyboard notifications unchanged, and the finder seeing its keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "common/RenderFolder.h"
#include "platform/NotificationCenter.h"
#include "ui/DeviceHost.h"
#include "ui/UIKeyboard.h"
#include "ui/UIKeyboardView.h"
#include "ui/UITextField.h"
#include "ui/ViewFinder.h"
#include "ui/ViewRendering.h"

namespace zr::ui::testing {
namespace {

// Puts a text field in a window, lets it take focus so that the drawn keyboard appears, and checks
// what finger touches on the keys do to the field. The fixture turns the keyboard on through
// settings shared by the whole process, so it has to put them back afterwards. Touches go to the
// window in window coordinates and reach the keys from there, and the field's text and the
// delegate's count of returns show the outcome. A test has to focus the field before it taps, and
// can tap only labels on the page being shown, so page and shift keys come first.
class ReturnCounter : public UITextFieldDelegate {
public:
    bool textFieldShouldReturn(UITextField&) override {
        ++returns;
        return true;
    }
    int returns = 0;
};

class KeyboardViewTest : public UiTest {
protected:
    // The settings are changed before a field takes focus, since that is when the keyboard is put
    // up. The members have their initial values before this body runs, so the delegate already
    // exists when it is handed over.
    KeyboardViewTest() {
        UIWindow::keyboardSettings().drawn = true;
        field = UIView::create<UITextField>(CGRectMake(10, 40, 300, 31));
        field->setDelegate(returns);
        window->addSubview(field);
    }
    // Focus is given up first, so the keyboard goes away under the settings it was shown with.
    // Resetting them then keeps a drawn keyboard or a changed height from leaking into the next
    // test.
    ~KeyboardViewTest() override {
        field->resignFirstResponder();
        UIWindow::keyboardSettings() = {};
    }

    // Null while no keyboard is showing, so it is asked for afresh after a change of focus.
    std::shared_ptr<UIKeyboardView> keyboard() { return window->keyboardView(); }

    // A finger taps the key that shows `label`, through the window.
    void tapKey(const std::string& label) {
        // Holding the pointer keeps the keyboard alive through the tap, even if the tap takes it
        // off the window. A failed assertion in this helper leaves just the helper; the test that
        // called it goes on.
        auto kb = keyboard();
        ASSERT_TRUE(kb) << "no keyboard for " << label;
        for (const auto& key : kb->keys()) {
            // Labels must match exactly and follow shift: "H" is found only after shift has been
            // tapped, and "h" only without it.
            if (kb->labelOfKey(key) != label) continue;
            // A null target view means window coordinates, which is what the touch steps use. The
            // point is worked out before the touch, and the loop ends right after it, because a
            // key such as "123" replaces the keys being walked.
            const CGPoint p = kb->convertPointToView({CGRectGetMidX(key.frame), CGRectGetMidY(key.frame)}, nullptr);
            window->sendTouchSteps({down(1, p.x, p.y)});
            window->sendTouchSteps({up(1, p.x, p.y)});
            return;
        }
        FAIL() << "no key shows " << label;
    }

    std::shared_ptr<ReturnCounter> returns = std::make_shared<ReturnCounter>();
    std::shared_ptr<UITextField> field;
};

TEST_F(KeyboardViewTest, TappedKeysTypeIntoTheFocusedField) {
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        std::string typed;
    };
    // Each list is tapped in order from a fresh letters page. In the symbols row the second "123"
    // is the key that leads back to the numbers page, where "." is found. The escaped bytes are
    // one character in UTF-8, so one tap must insert the three together.
    const Case cases[] = {
        {"letters", {"h", "i"}, "hi"},
        {"shift holds for one letter", {"shift", "H", "i"}, "Hi"},
        {"shift twice lets go", {"shift", "shift", "a"}, "a"},
        {"space", {"a", "space", "b"}, "a b"},
        {"delete takes the last character", {"a", "b", "delete", "c"}, "ac"},
        {"delete in an empty field", {"delete"}, ""},
        {"numbers and back", {"123", "1", "2", "ABC", "a"}, "12a"},
        {"symbols page", {"123", "#+=", "[", "\xe2\x82\xac", "123", "."}, "[\xe2\x82\xac."},
        {"punctuation", {"123", "@", "\"", "ABC", "z"}, "@\"z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        field->setText("");
        ASSERT_TRUE(field->becomeFirstResponder());
        for (const auto& k : c.keys) tapKey(k);
        EXPECT_EQ(field->text(), c.typed);
        // Losing focus between rows makes the next one start over on the letters page. The symbols
        // row ends on the numbers page, while the row after it begins by tapping "123".
        field->resignFirstResponder();
    }
}

TEST_F(KeyboardViewTest, ShowsWhileATextInputIsFirstResponderWithTheNotificationsUnchanged) {
    std::vector<std::string> posted;
    auto& center = platform::NotificationCenter::defaultCenter();
    std::vector<platform::NotificationCenter::ObserverId> ids;
    for (const char* name : {UIKeyboardWillShowNotification, UIKeyboardDidShowNotification,
                             UIKeyboardWillHideNotification, UIKeyboardDidHideNotification}) {
        // The handler captures the list by reference, so the observers are removed at the end,
        // before the list goes away. The name is copied because the loop variable changes with
        // each turn.
        ids.push_back(center.addObserver({}, name, {}, [&posted, name](const platform::Notification& n) {
            posted.push_back(std::string(name) + " " + n.userInfo[UIKeyboardFrameEndUserInfoKey].stringValue());
        }));
    }
    EXPECT_FALSE(keyboard());
    ASSERT_TRUE(field->becomeFirstResponder());
    ASSERT_TRUE(keyboard());
    // 480 - 216 = 264: the keyboard sits on the bottom edge of the window, across its full width.
    EXPECT_EQ(keyboard()->frame(), CGRectMake(0, 264, 320, 216));
    EXPECT_EQ(window->subviews().back(), keyboard()) << "the keyboard is in front";
    // A view added later does not cover it.
    window->addSubview(UIView::create(CGRectMake(0, 0, 320, 480)));
    EXPECT_EQ(window->subviews().back(), keyboard());
    field->resignFirstResponder();
    EXPECT_FALSE(keyboard());
    const std::vector<std::string> expected = {"UIKeyboardWillShowNotification {{0, 264}, {320, 216}}",
                                               "UIKeyboardDidShowNotification {{0, 264}, {320, 216}}",
                                               "UIKeyboardWillHideNotification {{0, 480}, {320, 216}}",
                                               "UIKeyboardDidHideNotification {{0, 480}, {320, 216}}"};
    EXPECT_EQ(posted, expected);

    // A window moved up (a screen making room above the keyboard) draws the keyboard lower in
    // its own coordinates; the notifications still give where it is on the screen.
    posted.clear();
    // On the screen the keyboard still starts at 264, but the window's own origin is now at -20,
    // so inside the window that is 264 + 20 = 284. The same expected list is used again because
    // the notifications are in screen coordinates.
    window->setFrame(CGRectMake(0, -20, 320, 480));
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(keyboard()->frame(), CGRectMake(0, 284, 320, 216));
    field->resignFirstResponder();
    EXPECT_EQ(posted, expected);
    for (auto id : ids) center.removeObserverId(id);
}

TEST_F(KeyboardViewTest, NoneWithoutTheHostDrawingItOrWithAHardwareKeyboard) {
    // Each pair leaves one of the two conditions for drawing unmet. The field must still take
    // focus in both, as typing does not depend on the drawn keys.
    for (auto settings : {KeyboardSettings{true, false}, KeyboardSettings{false, true}}) {
        SCOPED_TRACE(settings.drawn ? "hardware keyboard" : "not drawn");
        UIWindow::keyboardSettings() = settings;
        ASSERT_TRUE(field->becomeFirstResponder());
        EXPECT_FALSE(keyboard());
        field->resignFirstResponder();
    }
}

TEST_F(KeyboardViewTest, ReturnKeyShowsTheFieldsReturnTypeAndPressesReturn) {
    struct Case {
        UIReturnKeyType type;
        const char* label;
    };
    const Case cases[] = {{UIReturnKeyType::Default, "return"}, {UIReturnKeyType::Go, "Go"},
                          {UIReturnKeyType::Done, "Done"},      {UIReturnKeyType::Search, "Search"},
                          {UIReturnKeyType::Next, "Next"},      {UIReturnKeyType::Join, "Join"},
                          {UIReturnKeyType::Send, "Send"},      {UIReturnKeyType::EmergencyCall, "Emergency Call"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Set before the field takes focus, so the keyboard comes up with the right label. The tap
        // then looks the key up by that label, so a wrong label fails before the count is
        // compared.
        field->setReturnKeyType(c.type);
        ASSERT_TRUE(field->becomeFirstResponder());
        // The counter runs on through the rows, so the check is for one more than before and not
        // for a fixed number.
        const int before = returns->returns;
        tapKey(c.label);
        EXPECT_EQ(returns->returns, before + 1);
        field->resignFirstResponder();
    }
}

TEST_F(KeyboardViewTest, AKeyTypesWhereItsFingerLifts) {
    ASSERT_TRUE(field->becomeFirstResponder());
    auto kb = keyboard();
    // Gives the key's middle in window coordinates. If no key has the label, the point lies
    // outside the window, so the touch meets no key and the text check that follows fails.
    const auto centre = [&](const std::string& label) {
        for (const auto& key : kb->keys())
            if (kb->labelOfKey(key) == label)
                return kb->convertPointToView({CGRectGetMidX(key.frame), CGRectGetMidY(key.frame)}, nullptr);
        return CGPoint{-1, -1};
    };
    // Both points are taken once and reused, which holds because typing a letter without shift
    // leaves the page as it is.
    const CGPoint q = centre("q"), w = centre("w");
    window->sendTouchSteps({down(1, q.x, q.y)});
    window->sendTouchSteps({move(1, w.x, w.y)});
    window->sendTouchSteps({up(1, w.x, w.y)});
    EXPECT_EQ(field->text(), "w");
    // Slid off the keyboard: nothing.
    window->sendTouchSteps({down(1, q.x, q.y)});
    // y = 100 is well above the keyboard's top edge at 264, so the finger lifts over no key. The
    // text must stay "w", without the q where the touch began.
    window->sendTouchSteps({move(1, q.x, 100)});
    window->sendTouchSteps({up(1, q.x, 100)});
    EXPECT_EQ(field->text(), "w");
    // Two fingers at once each type their key.
    window->sendTouchSteps({down(1, q.x, q.y), down(2, w.x, w.y)});
    // The second finger lifts first. Letters are added in the order of lifting, not of pressing,
    // so "w" gains a w and then a q.
    window->sendTouchSteps({up(2, w.x, w.y)});
    window->sendTouchSteps({up(1, q.x, q.y)});
    EXPECT_EQ(field->text(), "wwq");
}

TEST_F(KeyboardViewTest, HardwareKeysKeepWorkingWhileItShows) {
    ASSERT_TRUE(field->becomeFirstResponder());
    ASSERT_TRUE(keyboard());
    // Text and keys from the host go to the same field as the taps: "ab", less one character by
    // Backspace, plus the tapped c gives "ac". Both calls must also report that they were handled.
    EXPECT_TRUE(window->deliverText("ab"));
    EXPECT_TRUE(window->deliverKey({UIHostKey::Backspace, 0}));
    tapKey("c");
    EXPECT_EQ(field->text(), "ac");
}

TEST_F(KeyboardViewTest, NumericFieldsStartOnTheNumbersPage) {
    field->setKeyboardType(UIKeyboardType::NumberPad);
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(keyboard()->page(), UIKeyboardView::Page::Numbers);
    // Found without tapping "123" first, which shows that the digits are there from the start.
    tapKey("7");
    EXPECT_EQ(field->text(), "7");
}

TEST_F(KeyboardViewTest, FollowsTheKeyboardHeightOfEachDevice) {
    struct Case {
        const char* name;
        bool pad;
        bool landscape;
    };
    const Case cases[] = {{"phone portrait", false, false},
                          {"phone landscape", false, true},
                          {"pad portrait", true, false},
                          {"pad landscape", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The screen sizes are given upright, so width and height change places for landscape.
        const CGSize screen = c.pad ? metrics::kPadScreen : metrics::kPhoneScreen;
        window->setFrame(c.landscape ? CGRectMake(0, 0, screen.height, screen.width)
                                     : CGRectMake(0, 0, screen.width, screen.height));
        // The height must be in place before the field takes focus below, because the keyboard is
        // laid out when it comes up.
        UIWindow::keyboardSettings().height = metrics::keyboardHeight(c.pad, c.landscape);
        ASSERT_TRUE(field->becomeFirstResponder());
        auto kb = keyboard();
        ASSERT_TRUE(kb);
        EXPECT_EQ(kb->frame(), window->keyboardFrame());
        EXPECT_EQ(kb->frame().size.height, metrics::keyboardHeight(c.pad, c.landscape));
        // Every key inside the keyboard, none over another, and big enough for a finger.
        const auto& keys = kb->keys();
        // Starting j at i + 1 compares each pair of keys once and leaves out a key against itself.
        // The smallest size accepted is 20 points wide and 28 high.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            SCOPED_TRACE(kb->labelOfKey(keys[i]));
            EXPECT_TRUE(CGRectContainsRect(kb->bounds(), keys[i].frame));
            EXPECT_GE(keys[i].frame.size.height, 28);
            EXPECT_GE(keys[i].frame.size.width, 20);
            for (std::size_t j = i + 1; j < keys.size(); ++j)
                EXPECT_FALSE(CGRectIntersectsRect(keys[i].frame, keys[j].frame));
        }
        field->resignFirstResponder();
    }
}

TEST_F(KeyboardViewTest, TheFinderFindsAndTapsKeysByTheirTexts) {
    field->setReturnKeyType(UIReturnKeyType::Go);
    ASSERT_TRUE(field->becomeFirstResponder());
    for (const char* text : {"a", "shift", "123", "space", "delete", "Go"}) {
        auto found = findText(*window, text);
        ASSERT_TRUE(found) << text << ": " << found.error;
        // The view found is the keyboard itself for each of these texts, since the keys are parts
        // that it draws and not views of their own.
        EXPECT_EQ(found->view, keyboard()) << text;
    }
    // An empty string means the tap worked; otherwise it holds the error. Shift lasts for one
    // letter, so "O" can be found right after it and then the lower-case "k", giving "Ok".
    EXPECT_EQ(tapText(*window, "shift"), "");
    EXPECT_EQ(tapText(*window, "O"), "");
    EXPECT_EQ(tapText(*window, "k"), "");
    EXPECT_EQ(tapText(*window, "Go"), "");
    EXPECT_EQ(field->text(), "Ok");
    EXPECT_EQ(returns->returns, 1);
}

// Pictures of the pages at the phone's scale, for a person to look at.
TEST_F(KeyboardViewTest, RendersItsPages) {
    field->setText("Typed on the keyboard");
    field->setReturnKeyType(UIReturnKeyType::Go);
    ASSERT_TRUE(field->becomeFirstResponder());
    const auto dir = zr::testing::renderFolder("zr-keyboard");
    struct Page {
        const char* file;
        std::vector<std::string> keys;
    };
    // The rows build on one another without a reset: "123" is tapped from the shifted letters, and
    // "#+=" exists only once the numbers page is showing. Changing their order would make tapKey
    // fail.
    const Page pages[] = {{"keyboard-letters.png", {}},
                          {"keyboard-shift.png", {"shift"}},
                          {"keyboard-numbers.png", {"123"}},
                          {"keyboard-symbols.png", {"#+="}}};
    for (const auto& page : pages) {
        for (const auto& k : page.keys) tapKey(k);
        // Checks just that the file was written; the drawing is not compared with a stored
        // picture.
        EXPECT_TRUE(saveViewToPNGFile(*window, (dir / page.file).string(), 2.0).ok()) << page.file;
    }
    // Page and shift keys alone were tapped, and none of them may add text to the field.
    EXPECT_EQ(field->text(), "Typed on the keyboard");
}

}  // namespace
}  // namespace zr::ui::testing
