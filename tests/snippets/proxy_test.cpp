/*
 * Sends keystrokes through a real text field or text view whose delegate is a
 * QXDelegateController, with a recording delegate behind it. For each change the control asks the
 * controller, which either forwards the question or swaps a just completed abbreviation for its
 * snippet. The tests compare the control's text, the recorder's log and the controller's own key
 * log, which must agree after each step. Snippets are published before editing begins, because the
 * controller has no link chain until then.
 */
#include <gtest/gtest.h>

#include "SnippetsTestSupport.h"
#include "platform/RunLoop.h"
#include "snippets/QXDelegateController.h"
#include "ui/UITextField.h"
#include "ui/UIWindow.h"
#include "ui/UndoManager.h"

using namespace zr;
using namespace zr::snippets_testing;
using platform::Range;

namespace {

// The keyboard screen's part: logs every call it receives, with the field's
// text at that moment, and answers from settable flags.
struct NextDelegate : ui::UITextFieldDelegate {
    bool textFieldShouldBeginEditing(ui::UITextField&) override {
        log.push_back("shouldBegin");
        return true;
    }
    void textFieldDidBeginEditing(ui::UITextField&) override { log.push_back("didBegin"); }
    bool textFieldShouldChangeCharactersInRangeReplacementString(ui::UITextField& field, Range r,
                                                                 const std::string& s) override {
        log.push_back("change " + std::to_string(r.location) + "," + std::to_string(r.length) + " '" + s + "' on '" +
                      field.text() + "'");
        // Size tells an expansion from a keystroke: one byte or an empty deletion is accepted in
        // every case, while "by the way" (10 bytes) is refused when acceptLongChanges is false.
        // The size is in bytes, so one emoji also counts as long.
        return s.size() > 1 && !acceptLongChanges ? false : true;
    }
    bool textFieldShouldReturn(ui::UITextField&) override {
        log.push_back("return");
        return acceptReturn;
    }
    bool textFieldShouldClear(ui::UITextField&) override {
        log.push_back("clear");
        return true;
    }
    std::vector<std::string> log;
    bool acceptLongChanges = true;
    bool acceptReturn = false;
};

// Holds the window, field and recorder for one test. The proxy stays null until start() or the
// test body creates it, so keyLog() must not be called earlier.
class ProxyTest : public SnippetsTest {
protected:
    void SetUp() override {
        window = std::make_shared<ui::UIWindow>(ui::CGRectMake(0, 0, 320, 480));
        window->makeKeyAndVisible();
        field = std::make_shared<ui::UITextField>(ui::CGRectMake(10, 10, 200, 30));
        window->addSubview(field);
        next = std::make_shared<NextDelegate>();
    }
    // Runs work still queued on the shared main loop while this fixture's objects exist, so that
    // it does not run during a later test.
    void TearDown() override { platform::RunLoop::main().drain(); }

    // Publishes the snippets, then puts the proxy in front of the field and starts editing.
    void start(std::initializer_list<std::pair<std::string, platform::Value>> settings = {}) {
        publish(settingsWith({{"G", {{"btw", "by the way", 2}, {"sig", "Regards%|, Ann"}}}}, settings));
        proxy = std::make_shared<QXDelegateController>();
        proxy->setNextDelegate(next);
        field->setDelegate(proxy);
        // On failure this assertion leaves only start(), not the test that called it.
        ASSERT_TRUE(field->becomeFirstResponder());
        // Drops the "shouldBegin" and "didBegin" entries, so a test's expected log starts with its
        // first change.
        next->log.clear();
    }
    // Sends one byte at a time and so suits ASCII only; a multi-byte character has to go to
    // typeText whole.
    void type(const std::string& text) {
        for (char c : text) field->typeText(std::string(1, c));
    }
    std::string keyLog() const { return proxy->keyLog().value_or("<none>"); }

    std::shared_ptr<ui::UIWindow> window;
    std::shared_ptr<ui::UITextField> field;
    std::shared_ptr<NextDelegate> next;
    std::shared_ptr<QXDelegateController> proxy;
};

// Does its own setup instead of calling start(), which would begin editing at once and clear the
// two entries checked here.
TEST_F(ProxyTest, BeginEditingLoadsTheStoreOnceAndIsForwarded) {
    publish(settingsWith({{"G", {{"btw", "by the way"}}}}));
    proxy = std::make_shared<QXDelegateController>();
    proxy->setNextDelegate(next);
    field->setDelegate(proxy);
    EXPECT_FALSE(proxy->hasLinkChain());
    EXPECT_FALSE(proxy->keyLog());
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(next->log, (std::vector<std::string>{"shouldBegin", "didBegin"}));
    EXPECT_TRUE(proxy->hasLinkChain());
    EXPECT_EQ(proxy->store()->snippetGroups().size(), 1u);
    EXPECT_EQ(keyLog(), "");
    // NSNotFound as the location means that no change has been tracked yet.
    EXPECT_EQ(proxy->lastRange().location, NSNotFound);
}

TEST_F(ProxyTest, ImmediateModeReplacesAtTheLastCharacterAsOneUndoableAction) {
    start();
    type("x btw");
    EXPECT_EQ(field->text(), "x by the way");
    // Five keys give five entries. In "x btw" the abbreviation starts at offset 2 and is 3 long,
    // so the last question covers 2,3.
    EXPECT_EQ(next->log, (std::vector<std::string>{
                             "change 0,0 'x' on ''", "change 1,0 ' ' on 'x'", "change 2,0 'b' on 'x '",
                             "change 3,0 't' on 'x b'",
                             // The typed "w" is not forwarded: the expansion is, over the abbreviation,
                             // after the field got the text with the "w" inserted.
                             "change 2,3 'by the way' on 'x btw'"}));
    EXPECT_EQ(keyLog(), "");
    EXPECT_EQ(sound->played().size(), 1u);

    auto undo = field->undoManager();
    EXPECT_EQ(undo->undoActionName(), "Quillex");
    EXPECT_EQ(undo->undoCount(), 1u) << "typing itself registers nothing";
    // Undo goes back to "x btw" and not "x bt", because the "w" was already in the field when the
    // expansion was registered.
    ASSERT_TRUE(undo->undo());
    EXPECT_EQ(field->text(), "x btw");
    EXPECT_EQ(undo->redoActionName(), "Quillex");
    ASSERT_TRUE(undo->redo());
    EXPECT_EQ(field->text(), "x by the way");
    EXPECT_TRUE(undo->isUndoRegistrationEnabled());
}

// The typed case shapes the result: "BTW" gives "BY THE WAY" and "Btw" gives "By the way".
TEST_F(ProxyTest, CaseAdaptationAndUtf16Positions) {
    start();
    type("BTW");
    EXPECT_EQ(field->text(), "BY THE WAY");
    field->setText("");
    proxy->resetKeyLog();
    field->typeText("\xF0\x9F\x98\x80");  // two UTF-16 units
    type(" Btw");
    EXPECT_EQ(field->text(), "\xF0\x9F\x98\x80 By the way");
    // The emoji takes two units and the space one, so "Btw" starts at 3. Counting bytes would give
    // 5.
    EXPECT_EQ(next->log.back(), "change 3,3 'By the way' on '\xF0\x9F\x98\x80 Btw'");
}

TEST_F(ProxyTest, SpaceModeReplacesAbbreviationAndSpace) {
    start({{"ExpandImmediately", false}});
    type("btw");
    EXPECT_EQ(field->text(), "btw") << "no expansion without the space";
    type(" ");
    EXPECT_EQ(field->text(), "by the way") << "no trailing space";
    // The range is 4 long: three letters plus the space that triggered the expansion, which is
    // therefore replaced too.
    EXPECT_EQ(next->log.back(), "change 0,4 'by the way' on 'btw '");

    // A space after a word stays in the log, so a later abbreviation still expands.
    field->setText("");
    proxy->resetKeyLog();
    type("word btw ");
    EXPECT_EQ(field->text(), "word by the way");
    EXPECT_EQ(sound->played().size(), 2u);
}

TEST_F(ProxyTest, KeyLogScenarios) {
    start();
    struct Row {
        const char* name;
        std::function<void()> act;
        std::string keyLog;
        std::string lastForwarded;
    };
    // The rows share one field and run in order, each starting from the text, caret and log the
    // previous one left, so they cannot be reordered or run alone. The text goes "ab", "a", "ac",
    // "dac", then "dac" plus the paste, then "z".
    std::vector<Row> rows = {
        {"typing", [&] { type("ab"); }, "ab", "change 1,0 'b' on 'a'"},
        {"backspace: the log loses its last character, the call is forwarded as is",
         [&] { field->deleteBackward(); }, "a", "change 1,1 '' on 'ab'"},
        {"typing after a backspace", [&] { type("c"); }, "ac", "change 1,0 'c' on 'a'"},
        {"caret moved back: the log starts again", [&] { field->moveCursorTo(0); type("d"); }, "d",
         "change 0,0 'd' on 'ac'"},
        {"a paste of 20 or more characters neither expands nor clears",
         [&] {
             field->moveCursorTo(field->textLength());
             // These 23 characters end in "btw" after a space, yet nothing expands and the log
             // keeps its "d".
             ui::UIPasteboard::generalPasteboard()->setString("0123456789012345678 btw");
             field->paste();
         },
         "d", "change 3,0 '0123456789012345678 btw' on 'dac'"},
        {"a replaced selection clears the log first", [&] { field->setSelectedRange({0, 3}); type("z"); }, "z",
         "change 0,3 'z' on 'dac0123456789012345678 btw'"},
    };
    for (const auto& row : rows) {
        row.act();
        EXPECT_EQ(keyLog(), row.keyLog) << row.name;
        EXPECT_EQ(next->log.back(), row.lastForwarded) << row.name;
    }
    EXPECT_TRUE(sound->played().empty());
}

TEST_F(ProxyTest, RefusedExpansionLeavesTheTypedTextAndTheLog) {
    start();
    // Only the expansion is refused; the single letters still pass.
    next->acceptLongChanges = false;
    type("btw");
    EXPECT_EQ(field->text(), "btw") << "the field keeps the text with the typed character";
    EXPECT_EQ(next->log.back(), "change 0,3 'by the way' on 'btw'");
    EXPECT_EQ(keyLog(), "btw");
    EXPECT_FALSE(field->undoManager()->canUndo());
    EXPECT_TRUE(sound->played().empty());
    EXPECT_TRUE(field->undoManager()->isUndoRegistrationEnabled());
}

TEST_F(ProxyTest, SoundSettingAndReturn) {
    start({{"PlaySound", false}});
    type("btw");
    EXPECT_EQ(field->text(), "by the way");
    EXPECT_TRUE(sound->played().empty());

    type(" si");
    EXPECT_FALSE(field->pressReturn()) << "the next delegate's answer";
    EXPECT_EQ(keyLog(), " si") << "refused Return keeps the log";
    // The log is emptied only once the next delegate accepts Return, so letters typed before it
    // cannot complete an abbreviation afterwards.
    next->acceptReturn = true;
    EXPECT_TRUE(field->pressReturn());
    EXPECT_EQ(keyLog(), "");
    EXPECT_EQ(next->log.back(), "return");
}

// The stored abbreviation is upper case and the typed one lower case; with IgnoreCase on they
// match, and the snippet text comes out as stored.
TEST_F(ProxyTest, IgnoreCaseSettingMakesEverySnippetCaseInsensitive) {
    publish(settingsWith({{"G", {{"OMW", "on my way", 0}}}}, {{"IgnoreCase", true}}));
    proxy = std::make_shared<QXDelegateController>();
    proxy->setNextDelegate(next);
    field->setDelegate(proxy);
    ASSERT_TRUE(field->becomeFirstResponder());
    type("omw");
    EXPECT_EQ(field->text(), "on my way");
}

TEST_F(ProxyTest, LongTypingKeepsOnlyTheEndOfTheLog) {
    start();
    std::string words;
    for (int i = 0; i < 300; ++i) words += "word ";
    type(words);
    // 300 times 5 is 1500 characters, enough to reach the limit, which counts UTF-16 units. The
    // oldest ones are dropped, so "btw" at the end still matches.
    EXPECT_EQ(toU16(keyLog()).size(), QXDelegateController::kMaxKeyLogLength);
    type("btw");
    EXPECT_EQ(field->text(), words + "by the way");
}

TEST_F(ProxyTest, CursorMarkerInATextFieldLeavesTheCaretAtTheEnd) {
    start();
    type("sig");
    EXPECT_EQ(field->text(), "Regards, Ann");
    // "Regards, Ann" has 12 characters. The marker stood at 7, but in a text field the caret goes
    // to the end.
    EXPECT_EQ(field->selectedRange(), (Range{12, 0}));
}

TEST_F(ProxyTest, WithoutSnippetsEveryChangeIsForwarded) {
    proxy = std::make_shared<QXDelegateController>();
    proxy->setNextDelegate(next);
    field->setDelegate(proxy);
    ASSERT_TRUE(field->becomeFirstResponder());
    type("btw");
    EXPECT_EQ(field->text(), "btw");
    // Two entries for the start of editing, which are not cleared here, and three for the letters.
    EXPECT_EQ(next->log.size(), 5u);
    EXPECT_EQ(sound->played().size(), 0u);
}

TEST_F(ProxyTest, SettingsUpdateReloadsOnlyWhenNewer) {
    start();
    // The same store object is checked before and after, so the reload has to show up in it and
    // not just in a replacement.
    auto store = proxy->store();
    auto archived = [](platform::Date d) {
        auto data = platform::dataFromPropertyList(platform::Value(d), platform::PropertyListFormat::Binary);
        return *data;
    };
    // Older than the last load: nothing happens.
    ASSERT_TRUE(pasteboards->writeValue(kQXSettingsUpdatedPasteboardName, kQXArchivedDateType,
                                        archived(platform::Date::fromUnix(kFixedUnix - 60))));
    // The new snippets are already published when the first check runs, so it is the date of the
    // notice, not the content, that holds the reload back.
    publish(settingsWith({{"G", {{"new", "newer"}}}}));
    proxy->willEnterForeground();
    EXPECT_TRUE(store->snippetsForAbbreviation("new").empty());
    // Newer: reloaded.
    clock->setWallNow(platform::Date::fromUnix(kFixedUnix + 60));
    ASSERT_TRUE(pasteboards->writeValue(kQXSettingsUpdatedPasteboardName, kQXArchivedDateType,
                                        archived(platform::Date::fromUnix(kFixedUnix + 30))));
    proxy->willEnterForeground();
    EXPECT_FALSE(store->snippetsForAbbreviation("new").empty());
    EXPECT_TRUE(QXDelegateController::snippetsAreShared());
}

}  // namespace

namespace {

struct NextTextViewDelegate : ui::UITextViewDelegate {
    bool textViewShouldChangeTextInRangeReplacementText(ui::UITextView& view, Range r, const std::string& s) override {
        log.push_back("change " + std::to_string(r.location) + "," + std::to_string(r.length) + " '" + s + "' on '" +
                      view.text() + "'");
        return true;
    }
    // Logs the bare word, enough to show that the controller passes the selection report on.
    void textViewDidChangeSelection(ui::UITextView&) override { log.push_back("selection"); }
    std::vector<std::string> log;
};

TEST_F(ProxyTest, TextViewPlacesTheCaretAtTheMarker) {
    publish(settingsWith({{"G", {{"sig", "Regards%|, Ann", 0}}}}));
    auto view = std::make_shared<ui::UITextView>(ui::CGRectMake(0, 100, 300, 200));
    window->addSubview(view);
    auto viewNext = std::make_shared<NextTextViewDelegate>();
    auto textProxy = std::make_shared<QXDelegateController>();
    textProxy->setNextDelegate(viewNext);
    view->setDelegate(textProxy);
    ASSERT_TRUE(view->becomeFirstResponder());
    for (char c : std::string("Hi\nsig")) view->typeText(std::string(1, c));
    EXPECT_EQ(view->text(), "Hi\nRegards, Ann");
    // "Hi" and the newline take 3 units and "Regards" 7, so the marker stood at 10.
    EXPECT_EQ(view->selectedRange(), (Range{10, 0})) << "where the marker stood";
    EXPECT_TRUE(view->isScrollEnabled());
    EXPECT_EQ(sound->played().size(), 1u);
    ASSERT_TRUE(view->undoManager()->undo());
    EXPECT_EQ(view->text(), "Hi\nsig");

    // A caret move reported by the view clears the log.
    view->setText("");
    for (char c : std::string("si")) view->typeText(std::string(1, c));
    EXPECT_EQ(textProxy->keyLog(), "si");
    // No text changes here: the selection report alone makes the controller drop "si", without
    // waiting for the next change as in a text field.
    view->moveCursorLeft();
    EXPECT_EQ(textProxy->keyLog(), "");
    EXPECT_EQ(viewNext->log.back(), "selection");
}

}  // namespace
