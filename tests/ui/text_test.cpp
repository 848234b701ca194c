/*
 * Drives a text field and a text view through focus, typing, deletion, cursor moves and paste, and
 * checks the text, the selection and the calls the controls make. Most tests compare a shared log:
 * the field's delegate and the keyboard notification observers both append to it, so one list
 * proves the order across the two sources. The fixture puts a field with a recording delegate in
 * the window and registers the observers before each test, then unregisters them afterwards. The
 * delegate's answers are flags that a test flips midway to try refusals. The last test covers
 * pasteboards alone, without the field.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/NotificationCenter.h"
#include "ui/UIKeyboard.h"
#include "ui/UIPasteboard.h"
#include "ui/UITextField.h"
#include "ui/UITextView.h"

using namespace zr::ui;
using namespace zr::ui::testing;
using zr::platform::Range;

namespace {

// Four bytes in UTF-8, so byte offsets in the std::string and the offsets in a Range differ as
// soon as this is in the text.
const std::string kGrin = "\xF0\x9F\x98\x80";  // one emoji, two UTF-16 units

// Logs every delegate call; answers from settable flags.
struct FieldDelegate : UITextFieldDelegate {
    explicit FieldDelegate(std::shared_ptr<Log> l) : log(std::move(l)) {}
    bool textFieldShouldBeginEditing(UITextField&) override {
        log->push_back("shouldBegin");
        return allowBegin;
    }
    void textFieldDidBeginEditing(UITextField&) override { log->push_back("didBegin"); }
    bool textFieldShouldEndEditing(UITextField&) override {
        log->push_back("shouldEnd");
        return allowEnd;
    }
    void textFieldDidEndEditing(UITextField&) override { log->push_back("didEnd"); }
    bool textFieldShouldChangeCharactersInRangeReplacementString(UITextField&, Range r, const std::string& s) override {
        // An entry reads location, length, then the replacement: "change 4,2 ''" removes two units
        // at 4, while a length of 0 is a pure insertion.
        log->push_back("change " + std::to_string(r.location) + "," + std::to_string(r.length) + " '" + s + "'");
        return allowChange;
    }
    bool textFieldShouldReturn(UITextField&) override {
        log->push_back("return");
        return false;
    }
    std::shared_ptr<Log> log;
    bool allowBegin = true, allowEnd = true, allowChange = true;
};

class TextTest : public UiTest {
protected:
    void SetUp() override {
        field = std::make_shared<UITextField>(CGRectMake(10, 10, 200, 30));
        window->addSubview(field);
        delegate = std::make_shared<FieldDelegate>(log);
        field->setDelegate(delegate);
        auto& nc = zr::platform::NotificationCenter::defaultCenter();
        for (const char* name : {UIKeyboardWillShowNotification, UIKeyboardWillHideNotification}) {
            // The callback captures copies of the log pointer and the name, so it depends on
            // neither the loop variable nor the fixture object.
            auto l = log;
            std::string n = name;
            observers.push_back(nc.addObserver({}, name, {}, [l, n](const zr::platform::Notification& note) {
                // std::to_string prints a double with six decimals, which is why the expected
                // entries end in 0.250000.
                l->push_back(n + " " + note.userInfo[UIKeyboardFrameEndUserInfoKey].stringValue() + " " +
                             std::to_string(note.userInfo[UIKeyboardAnimationDurationUserInfoKey].doubleValue()));
            }));
        }
    }
    void TearDown() override {
        // The default center is shared by the whole process; an observer left behind would go on
        // firing during later tests.
        for (auto id : observers) zr::platform::NotificationCenter::defaultCenter().removeObserverId(id);
    }
    std::shared_ptr<UITextField> field;
    std::shared_ptr<FieldDelegate> delegate;
    std::vector<zr::platform::NotificationCenter::ObserverId> observers;
};

TEST_F(TextTest, DelegateOrderAroundEditing) {
    field->setText("abc");  // programmatic: no calls
    EXPECT_TRUE(log->empty());
    EXPECT_FALSE(field->typeText("x"));  // not editing: nothing happens
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(field->isEditing());
    field->typeText("d");
    EXPECT_FALSE(field->pressReturn());
    // A second field takes over: the first ends, the keyboard stays up.
    auto other = std::make_shared<UITextField>(CGRectMake(10, 50, 200, 30));
    window->addSubview(other);
    ASSERT_TRUE(other->becomeFirstResponder());
    other->resignFirstResponder();
    // The shown frame spans y 264 to 480 (264 + 216); the hide notification gives the same size
    // starting at 480, directly below it.
    const std::string shown = "UIKeyboardWillShowNotification {{0, 264}, {320, 216}} 0.250000";
    // The second field has no delegate, so it adds only notifications. Its focus posts "will show"
    // again with no hide between, and the hide comes only when it resigns. The typed "d" lands at
    // 3, the end of "abc".
    EXPECT_EQ(*log, (Log{"shouldBegin", "didBegin", shown, "change 3,0 'd'", "return", "shouldEnd", "didEnd", shown,
                         "UIKeyboardWillHideNotification {{0, 480}, {320, 216}} 0.250000"}));
    EXPECT_EQ(field->text(), "abcd");

    // Refusals.
    log->clear();
    delegate->allowBegin = false;
    EXPECT_FALSE(field->becomeFirstResponder());
    delegate->allowBegin = true;
    ASSERT_TRUE(field->becomeFirstResponder());
    delegate->allowEnd = false;
    EXPECT_FALSE(field->resignFirstResponder());
    EXPECT_TRUE(field->isFirstResponder());
    delegate->allowEnd = true;
    field->resignFirstResponder();
    // The first "shouldBegin" and the first "shouldEnd" are the refused attempts. Neither is
    // followed by a "did" call or a keyboard notification.
    EXPECT_EQ(*log, (Log{"shouldBegin", "shouldBegin", "didBegin", shown, "shouldEnd", "shouldEnd", "didEnd",
                         "UIKeyboardWillHideNotification {{0, 480}, {320, 216}} 0.250000"}));

    // A hardware keyboard posts nothing.
    log->clear();
    UIWindow::keyboardSettings().softwareKeyboard = false;
    field->becomeFirstResponder();
    field->resignFirstResponder();
    EXPECT_EQ(*log, (Log{"shouldBegin", "didBegin", "shouldEnd", "didEnd"}));
}

TEST_F(TextTest, EndingTheEditingInAViewEndsOnlyAFieldUnderIt) {
    auto form = UIView::create(CGRectMake(0, 0, 320, 200));
    auto beside = UIView::create(CGRectMake(0, 200, 320, 200));
    window->addSubview(form);
    window->addSubview(beside);
    // Puts the field under form, so form is its ancestor and beside is not; the endEditing calls
    // below depend on that.
    form->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    log->clear();
    EXPECT_TRUE(beside->endEditing(false)) << "nothing edited there";
    EXPECT_TRUE(field->isFirstResponder());
    // A field that will not end keeps editing, unless the end is forced (its delegate then hears
    // nothing more: the edit was taken from it; the keyboard goes with it).
    delegate->allowEnd = false;
    EXPECT_FALSE(form->endEditing(false));
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(form->endEditing(true));
    EXPECT_FALSE(field->isFirstResponder());
    delegate->allowEnd = true;
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(form->endEditing(false));
    EXPECT_FALSE(field->isFirstResponder());
    // Leaving the window ends the edit the same way.
    ASSERT_TRUE(field->becomeFirstResponder());
    // The field itself is not removed, only its ancestor, and that is enough to end the edit.
    form->removeFromSuperview();
    EXPECT_FALSE(field->isFirstResponder());
    const std::string shown = "UIKeyboardWillShowNotification {{0, 264}, {320, 216}} 0.250000";
    const std::string hidden = "UIKeyboardWillHideNotification {{0, 480}, {320, 216}} 0.250000";
    // The first "shouldEnd" is the refusal. The second belongs to the forced end: the delegate is
    // still asked, its answer is overruled, and the hide follows without "didEnd". The two later
    // rounds, a plain endEditing and the removal of form, both run the full sequence.
    EXPECT_EQ(*log, (Log{"shouldEnd", "shouldEnd", hidden, "shouldBegin", "didBegin", shown, "shouldEnd", "didEnd",
                         hidden, "shouldBegin", "didBegin", shown, "shouldEnd", "didEnd", hidden}));
}

TEST_F(TextTest, Utf16RangesAndDeleteBackward) {
    field->setText(" a" + kGrin);
    ASSERT_TRUE(field->becomeFirstResponder());
    // Focus puts the cursor at the end: space, "a" and the two-unit emoji make 4.
    EXPECT_EQ(field->selectedRange(), (Range{4, 0}));
    log->clear();
    // The steps share one field and run in order, each starting from the text and cursor the
    // previous one left, so a step can't be moved or dropped alone. After the "X" the emoji covers
    // units 3 and 4, so a cursor at 4 would split it and the whole pair is selected as {3, 2}.
    // Replacing {1, 2} with "Hello" leaves the cursor at 1 + 5 = 6, and one move right crosses the
    // pair to 8.
    struct Step {
        const char* name;
        std::function<void()> act;
        std::string logged;  // empty: no delegate call
        std::string text;
        Range cursor;
    } steps[] = {
        {"type an emoji: one call, two units", [&] { field->typeText(kGrin); }, "change 4,0 '" + kGrin + "'",
         " a" + kGrin + kGrin, {6, 0}},
        {"delete backward takes both units", [&] { field->deleteBackward(); }, "change 4,2 ''", " a" + kGrin, {4, 0}},
        {"move the cursor: no call", [&] { field->moveCursorTo(2); }, "", " a" + kGrin, {2, 0}},
        {"insert mid-text", [&] { field->typeText("X"); }, "change 2,0 'X'", " aX" + kGrin, {3, 0}},
        {"cursor inside a pair snaps out", [&] { field->moveCursorTo(4); }, "", " aX" + kGrin, {3, 2}},
        {"select and replace (autocorrection)", [&] { field->replaceRangeWithText({1, 2}, "Hello"); },
         "change 1,2 'Hello'", " Hello" + kGrin, {6, 0}},
        {"right moves over the whole emoji", [&] { field->moveCursorRight(); }, "", " Hello" + kGrin, {8, 0}},
        {"delete at 0 makes no call", [&] { field->moveCursorTo(0); field->deleteBackward(); }, "",
         " Hello" + kGrin, {0, 0}},
        {"out-of-range replace is refused", [&] { field->replaceRangeWithText({7, 5}, "z"); }, "", " Hello" + kGrin,
         {0, 0}},
    };
    for (const auto& s : steps) {
        log->clear();
        s.act();
        // Compares the whole log, so a step passes only with exactly the one call named, or with
        // none at all.
        EXPECT_EQ(*log, s.logged.empty() ? Log{} : Log{s.logged}) << s.name;
        EXPECT_EQ(field->text(), s.text) << s.name;
        EXPECT_EQ(field->selectedRange(), s.cursor) << s.name;
    }
    // A refused change leaves everything as it was.
    delegate->allowChange = false;
    // The last step left the cursor at 0, where a delete never asks the delegate; the refusal
    // needs something to delete.
    field->moveCursorTo(8);
    EXPECT_FALSE(field->deleteBackward());
    EXPECT_EQ(field->text(), " Hello" + kGrin);
    EXPECT_EQ(field->selectedRange(), (Range{8, 0}));
}

TEST_F(TextTest, PasteIntoFieldAndTextView) {
    auto board = UIPasteboard::generalPasteboard();
    board->setString("a\tb\nc");
    field->setText(" ");
    ASSERT_TRUE(field->becomeFirstResponder());
    log->clear();
    EXPECT_TRUE(field->paste());
    // The delegate sees what was pasted; the single-line field stores the line break as a space.
    EXPECT_EQ(*log, (Log{"change 1,0 'a\tb\nc'"}));
    EXPECT_EQ(field->text(), " a\tb c");
    // The paste goes in at 1 and is five units long, so the cursor ends at 6.
    EXPECT_EQ(field->selectedRange(), (Range{6, 0}));
    // Typing a newline in a field is the Return key.
    log->clear();
    field->typeText("\n");
    EXPECT_EQ(*log, (Log{"return"}));

    struct ViewDelegate : UITextViewDelegate {
        std::vector<std::string> calls;
        bool textViewShouldChangeTextInRangeReplacementText(UITextView&, Range r, const std::string& t) override {
            calls.push_back(std::to_string(r.location) + ":" + t);
            return true;
        }
        void textViewDidChange(UITextView&) override { calls.push_back("changed"); }
    };
    auto view = std::make_shared<UITextView>(CGRectMake(0, 100, 200, 100));
    window->addSubview(view);
    auto vd = std::make_shared<ViewDelegate>();
    view->setDelegate(vd);
    view->setText("x");
    ASSERT_TRUE(view->becomeFirstResponder());
    // Focus moving to the text view has ended the field's edit.
    EXPECT_FALSE(field->isEditing());
    view->paste();
    view->pressReturn();
    EXPECT_EQ(view->text(), "xa\tb\nc\n");
    // Unlike the field, the text view keeps the line break and takes Return as text. The paste
    // goes in at 1, after "x", and the newline at 1 + 5 = 6. The setText call left no entry,
    // though the delegate was already set.
    EXPECT_EQ(vd->calls, (std::vector<std::string>{"1:a\tb\nc", "changed", "6:\n", "changed"}));
}

TEST_F(TextTest, Pasteboards) {
    auto general = UIPasteboard::generalPasteboard();
    EXPECT_EQ(general, UIPasteboard::generalPasteboard());
    // Done before the observer is added and the count is read, so that neither picks up this
    // change.
    general->setItems({});  // it lives for the whole process
    std::vector<std::string> added;
    auto id = zr::platform::NotificationCenter::defaultCenter().addObserver(
        {}, UIPasteboardChangedNotification, zr::platform::Object(general), [&](const zr::platform::Notification& n) {
            for (const auto& v : n.userInfo[UIPasteboardChangedTypesAddedKey].asArray()->toVector())
                added.push_back(v.stringValue());
        });
    // The count carries over from earlier use of the board, so only the difference can be checked.
    long before = general->changeCount();
    general->setURL("http://example.com/");
    EXPECT_EQ(general->URL(), "http://example.com/");
    EXPECT_EQ(general->string(), std::nullopt);
    EXPECT_EQ(added, (std::vector<std::string>{"public.url"}));
    EXPECT_EQ(general->changeCount(), before + 1);
    // The callback holds a reference to the local vector, so it must be gone before this test
    // returns.
    zr::platform::NotificationCenter::defaultCenter().removeObserverId(id);

    // With false the call only looks a board up and gives null for an unknown name; with true it
    // creates one.
    EXPECT_EQ(UIPasteboard::pasteboardWithNameCreate("mine", false), nullptr);
    auto mine = UIPasteboard::pasteboardWithNameCreate("mine", true);
    mine->setString("private");
    EXPECT_EQ(UIPasteboard::pasteboardWithNameCreate("mine", false)->string(), "private");
    EXPECT_NE(general->string(), "private");
    UIPasteboard::removePasteboardWithName("mine");
    EXPECT_EQ(UIPasteboard::pasteboardWithNameCreate("mine", false), nullptr);
    UIPasteboard::removePasteboardWithName(UIPasteboardNameGeneral);  // refused
    EXPECT_EQ(UIPasteboard::generalPasteboard(), general);
    EXPECT_NE(UIPasteboard::pasteboardWithUniqueName()->name(), UIPasteboard::pasteboardWithUniqueName()->name());
}

}  // namespace
