// The capture field on the virtual clock: what each edit sends at once and after its re-sync.
#include "KeyboardTestSupport.h"
#include "snippets/QXDelegateController.h"
#include "ui/UIPasteboard.h"

namespace zr::testing {
namespace {

// Checks which keys reach the computer for an edit in the capture field, and when. A test raises
// the screen, edits the field and compares sent() with the expected lines, moving the virtual
// clock between checks. Typing and deleting at the end normally goes out at once; an edit
// elsewhere, or a paste with a tab or line break, waits for a re-sync that sends only the
// difference. The field's text starts with one blank, so positions count from that blank. Reading
// sent() also empties it, so a bare call discards earlier output.
class CaptureFieldTest : public KeyboardTest {};

TEST_F(CaptureFieldTest, EditScript) {
    struct Row {
        const char* name;
        std::function<void(ui::UITextField&)> edit;
        Lines atOnce, afterResync;
        std::string keyboardText;
    } rows[] = {
        {"delete on the leading blank", [](auto& f) { f.deleteBackward(); }, {"key BACKSPACE"}, {}, " "},
        {"typing at the end", [](auto& f) { f.typeText("ab"); }, {"chars a", "chars b"}, {}, " ab"},
        {"mid-text insert",
         [](auto& f) {
             // The re-sync compares the text already sent with the field, keeps their common
             // start, sends one BACKSPACE for each sent character after it and types the rest.
             // Here "abc" was sent and the field holds " aXbc": a stays, b and c are deleted, then
             // X, b and c are typed.
             f.typeText("abc");
             f.moveCursorTo(2);
             f.typeText("X");
         },
         {"chars a", "chars b", "chars c"},
         {"key BACKSPACE", "key BACKSPACE", "chars X", "chars b", "chars c"},
         " aXbc"},
        {"autocorrection",
         [](auto& f) {
             // The range is location 1, length 3, which skips the leading blank and covers "teh".
             // Both words start with t, so two backspaces remove e and h before h and e are typed.
             f.typeText("teh");
             f.replaceRangeWithText({1, 3}, "the");
         },
         {"chars t", "chars e", "chars h"},
         {"key BACKSPACE", "key BACKSPACE", "chars h", "chars e"},
         " the"},
        {"paste with tab and newline",
         [](auto& f) {
             // The computer gets the line break as an ENTER key, but the one-line field holds a
             // blank in its place, hence the expected " a\tb c".
             ui::UIPasteboard::generalPasteboard()->setString("a\tb\nc");
             f.paste();
         },
         {},
         {"chars a", "key TAB", "chars b", "key ENTER", "chars c"},
         " a\tb c"},
        {"emoji typed then deleted",
         [](auto& f) {
             // The emoji takes two UTF-16 units, yet one delete removes all of it and sends a
             // single BACKSPACE.
             f.typeText("a" + kGrin);
             f.deleteBackward();
         },
         {"chars a", "chars " + kGrin, "key BACKSPACE"},
         {},
         " a"},
        {"emoji replaced by autocorrection in the middle",
         [](auto& f) {
             // The emoji fills positions 1 and 2, so the range has length 2. Backspaces count
             // characters, not units: two cover the emoji and x, while three would delete one
             // character too many on the computer.
             f.typeText(kGrin + "x");
             f.replaceRangeWithText({1, 2}, "y");
         },
         {"chars " + kGrin, "chars x"},
         {"key BACKSPACE", "key BACKSPACE", "chars y", "chars x"},
         " yx"},
    };
    show();
    for (auto& r : rows) {
        // Every row needs an empty line to start from: the Return ends what the previous row left,
        // two seconds let pending work run out, and sent() discards the keys this produced.
        field->setText(" ");
        keyboard->textFieldShouldReturn(*field);
        advance(2);
        sent();
        r.edit(*field);
        EXPECT_EQ(sent(), r.atOnce) << r.name;
        // Half a second is the wait before a re-sync, so this brings out what the edit did not
        // send at once.
        advance(0.5);
        EXPECT_EQ(sent(), r.afterResync) << r.name;
        EXPECT_EQ(keyboard->keyboardText(), r.keyboardText) << r.name;
        advance(3);
        EXPECT_EQ(sent(), Lines{}) << r.name << ": the periodic re-sync finds nothing more";
    }
}

TEST_F(CaptureFieldTest, ReturnEndsTheLineAfterEveryWaitingEdit) {
    show();
    field->typeText("hello");
    sent();
    EXPECT_FALSE(field->pressReturn()) << "the field never takes a line break";
    EXPECT_EQ(sent(), (Lines{"key RETURN"}));
    EXPECT_EQ(field->text(), " ");
    // The history gets the typed line without the leading blank, while the field goes back to that
    // blank alone.
    EXPECT_EQ(keyboard->keyboardHistory(), (Lines{"hello"}));

    field->pressReturn();
    EXPECT_EQ(sent(), (Lines{"key RETURN"})) << "an empty line";
    // The empty Return is sent to the computer but adds no entry.
    EXPECT_EQ(keyboard->keyboardHistory(), (Lines{"hello"}));

    // A mid-text insert still waiting for its re-sync goes out before the Return.
    field->typeText("ac");
    // The cursor stands between a and c, so b turns " ac" into " abc". Only c lies after the
    // common start, which gives one backspace before b and c.
    field->moveCursorTo(2);
    field->typeText("b");
    sent();
    field->pressReturn();
    EXPECT_EQ(sent(), (Lines{"key BACKSPACE", "chars b", "chars c", "key RETURN"}));
    EXPECT_EQ(keyboard->keyboardHistory().front(), "abc");

    // A paste with a tab waits as a computed text: sent once, before the Return, never after.
    ui::UIPasteboard::generalPasteboard()->setString("x\ty");
    field->paste();
    field->pressReturn();
    EXPECT_EQ(sent(), (Lines{"chars x", "key TAB", "chars y", "key RETURN"}));
    advance(3);
    EXPECT_EQ(sent(), Lines{});

    // Leaving the screen drops what waits: nothing is typed after the screen is gone.
    field->paste();
    // The pasteboard still holds the text with the tab, so the paste is waiting when the screen is
    // popped. The three seconds that follow outlast its 0.5 s wait.
    nav->popViewControllerAnimated(false);
    advance(3);
    EXPECT_EQ(sent(), Lines{});
}

TEST_F(CaptureFieldTest, EditsMadeWhileAPasteWaitsFollowIt) {
    // A paste with a tab or line break is sent 0.5 s later as one computed text; whatever is
    // typed or deleted meanwhile reaches the computer after it, once, in order.
    struct Row {
        const char* name;
        std::function<void(ui::UITextField&)> edit;
        Lines sentByThen;  ///< by 0.5 s after the paste
        std::string keyboardText;
        bool atOnce = false;  ///< everything is sent at the edit
    } rows[] = {
        {"a character typed 0.1 s later",
         [](auto& f) { f.typeText("c"); },
         {"chars a", "key TAB", "chars b", "chars c"},
         " a\tbc"},
        {"two characters and a delete",
         [](auto& f) {
             // d comes and goes within the wait, so neither d nor a BACKSPACE is sent: the output
             // follows the field's text when the wait ends, not the single edits.
             f.typeText("cd");
             f.deleteBackward();
         },
         {"chars a", "key TAB", "chars b", "chars c"},
         " a\tbc"},
        {"a delete of the pasted end", [](auto& f) { f.deleteBackward(); }, {"chars a", "key TAB"}, " a\t"},
        {"a second paste",
         [](auto& f) { f.paste(); },
         {"chars a", "key TAB", "chars b", "chars a", "key TAB", "chars b"},
         " a\tba\tb"},
        // A key page sends each key at once: the paste goes out first.
        {"a character typed on a key page",
         [this](auto& f) {
             // With the key page open, c is sent without staying in the field, so the computer
             // gets a, TAB, b and c while the field's text ends at b.
             keyboard->showExtrasAnimated(1, false);
             f.typeText("c");
             keyboard->showExtrasAnimated(0, false);
         },
         {"chars a", "key TAB", "chars b", "chars c"},
         " a\tb",
         true},
    };
    show();
    for (auto& r : rows) {
        field->setText(" ");
        keyboard->textFieldShouldReturn(*field);
        advance(2);
        sent();
        ui::UIPasteboard::generalPasteboard()->setString("a\tb");
        field->paste();
        advance(0.1);
        r.edit(*field);
        // The key-page row is exempt because its keys, the paste included, are already out; they
        // stay unread until the check after the wait.
        if (!r.atOnce) {
            EXPECT_EQ(sent(), Lines{}) << r.name << ": nothing overtakes the paste";
        }
        // 0.1 s and 0.4 s add up to the 0.5 s counted from the paste, so an edit made in between
        // must not start the wait again.
        advance(0.4);
        EXPECT_EQ(sent(), r.sentByThen) << r.name;
        EXPECT_EQ(keyboard->keyboardText(), r.keyboardText) << r.name;
        advance(3);
        EXPECT_EQ(sent(), Lines{}) << r.name << ": the periodic re-sync finds nothing more";
    }
}

TEST_F(CaptureFieldTest, WaitingEditsGoOutBeforeAStickyModifierIsHeld) {
    // An edit still waiting for its re-sync when a modifier is tapped is sent before the
    // modifier goes down: no key of it combines with the modifier (a backspace under CTRL
    // deletes a word), and the modifier is released after the one key it was meant for.
    struct Row {
        const char* name;
        std::function<void(ui::UITextField&)> edit;
        Lines resync;
    } rows[] = {
        {"mid-text insert",
         [](auto& f) {
             f.moveCursorTo(2);
             f.typeText("b");
         },
         {"key BACKSPACE", "chars b", "chars c"}},
        {"autocorrection",
         [](auto& f) {
             // Changing the first letter leaves nothing in common after the blank, so a and c are
             // both deleted before x and c are typed.
             f.replaceRangeWithText({1, 1}, "x");
         },
         {"key BACKSPACE", "key BACKSPACE", "chars x", "chars c"}},
        {"paste with a tab",
         [](auto& f) {
             ui::UIPasteboard::generalPasteboard()->setString("\tz");
             f.paste();
         },
         {"key TAB", "chars z"}},
    };
    show();
    for (auto& r : rows) {
        field->setText(" ");
        keyboard->textFieldShouldReturn(*field);
        advance(2);
        field->typeText("ac");  // sent at once; the rows edit " ac"
        // Longer than the 0.5 s wait, so "ac" is settled and only the row's own edit is pending
        // afterwards.
        advance(0.6);
        sent();
        r.edit(*field);
        // If the edit were sent too early its keys would be discarded here, and the expected lines
        // below would then be missing.
        sent();
        // Shorter than the re-sync wait, so the modifier is tapped while the edit is still
        // pending.
        advance(0.1);
        keyboard->buttonPressed(*keyboard->outlets().controlButton);
        Lines expected = r.resync;
        expected.push_back("press CTRL");
        EXPECT_EQ(sent(), expected) << r.name;
        advance(3);
        EXPECT_EQ(sent(), Lines{}) << r.name << ": nothing is sent while CTRL is held";
        // With CTRL held the letter goes out as "keys s" instead of "chars s", and it uses up the
        // modifier, so the release follows without any wait.
        field->typeText("s");
        EXPECT_EQ(sent(), (Lines{"keys s", "release CTRL"})) << r.name;
        EXPECT_FALSE(keyboard->isModifierDown()) << r.name;
        advance(3);
        EXPECT_EQ(sent(), Lines{}) << r.name;
    }
}

TEST_F(CaptureFieldTest, DirectKeyModeAndModifiers) {
    show();
    // A key page covers the field: each character goes at once and the field keeps " ".
    keyboard->showExtrasAnimated(1, false);
    field->typeText("x");
    field->deleteBackward();
    EXPECT_EQ(sent(), (Lines{"chars x", "key BACKSPACE"}));
    EXPECT_EQ(field->text(), " ");
    // Back to the text page, so that the modifier checks below do not run under the key page's
    // rules.
    keyboard->showExtrasAnimated(0, false);

    // CTRL then c: the letter goes as a key while CTRL is held, then CTRL is released.
    keyboard->buttonPressed(*keyboard->outlets().controlButton);
    field->typeText("c");
    EXPECT_EQ(sent(), (Lines{"press CTRL", "keys c", "release CTRL"}));
    EXPECT_FALSE(keyboard->isModifierDown());

    // A delete on " " is the leading-blank rule: the modifier stays down.
    keyboard->buttonPressed(*keyboard->outlets().shiftButton);
    // The field holds nothing but the blank, so this BACKSPACE does not use up SHIFT, unlike the c
    // above, which released CTRL.
    field->deleteBackward();
    EXPECT_EQ(sent(), (Lines{"press SHIFT", "key BACKSPACE"}));
    EXPECT_TRUE(keyboard->shiftDown());
    nav->popViewControllerAnimated(false);
    EXPECT_EQ(sent(), (Lines{"release SHIFT"})) << "leaving releases every held modifier";
}

TEST_F(CaptureFieldTest, SingleEntryAutoCorrectionAndPin) {
    setSetting("PinKeyboard", false);
    // The controller is created before show() so that single entry and the keyboard type are
    // already set when the screen is raised.
    keyboard = std::dynamic_pointer_cast<KeyboardViewController>(
        ui::UIViewController::controllerNamed("KeyboardViewController"));
    keyboard->setSingleEntry(true);
    keyboard->setKeyboardType(static_cast<int>(ui::UIKeyboardType::URL));
    show();
    EXPECT_EQ(field->autocorrectionType(), ui::UITextAutocorrectionType::No) << "URL keyboards never correct";
    EXPECT_EQ(field->keyboardType(), ui::UIKeyboardType::URL);
    field->typeText("a");
    field->pressReturn();
    EXPECT_EQ(nav->topViewController(), root) << "single entry closes after Return in portrait";
    EXPECT_TRUE(keyboard->singleEntry()) << "not pinned: the next plain raise is single entry again";

    // The same controller is raised again with a plain type, where correction is allowed. It is
    // still single entry at this point; togglePin() then stores the setting and ends single entry
    // together, so the next Return leaves the screen up.
    keyboard->setKeyboardType(0);
    show();
    EXPECT_EQ(field->autocorrectionType(), ui::UITextAutocorrectionType::Yes);
    keyboard->togglePin();
    EXPECT_TRUE(setting("PinKeyboard").boolValue());
    EXPECT_FALSE(keyboard->singleEntry());
    field->pressReturn();
    EXPECT_EQ(nav->topViewController(), keyboard) << "pinned: stays";
    nav->popViewControllerAnimated(false);
    EXPECT_FALSE(keyboard->singleEntry());
}

// The keyboard type can overrule the setting: URL and email address give No even with correction
// switched on. For the default type the setting decides, Yes when on and No when off.
TEST_F(CaptureFieldTest, AutoCorrectionByKeyboardType) {
    keyboard = std::dynamic_pointer_cast<KeyboardViewController>(
        ui::UIViewController::controllerNamed("KeyboardViewController"));
    const struct {
        ui::UIKeyboardType type;
        bool setting;
        ui::UITextAutocorrectionType expected;
    } rows[] = {
        {ui::UIKeyboardType::Default, true, ui::UITextAutocorrectionType::Yes},
        {ui::UIKeyboardType::Default, false, ui::UITextAutocorrectionType::No},
        {ui::UIKeyboardType::URL, true, ui::UITextAutocorrectionType::No},
        {ui::UIKeyboardType::EmailAddress, true, ui::UITextAutocorrectionType::No},
        {ui::UIKeyboardType::NumbersAndPunctuation, true, ui::UITextAutocorrectionType::Yes},
    };
    for (const auto& r : rows) {
        // Both values change while the screen is down and must take effect at the next show(),
        // although the controller stays the same.
        setSetting("AutoCorrection", r.setting);
        keyboard->setKeyboardType(static_cast<int>(r.type));
        show();
        EXPECT_EQ(field->autocorrectionType(), r.expected) << static_cast<int>(r.type) << " " << r.setting;
        nav->popViewControllerAnimated(false);
    }
}

TEST_F(CaptureFieldTest, SnippetExpansionIsSentByTheResync) {
    // A fatal assertion inside a helper only returns from that helper; the wrapper makes it end
    // this test too.
    ASSERT_NO_FATAL_FAILURE(publishSnippets());
    setSetting("Quillex", true);
    show();
    ASSERT_TRUE(keyboard->quillexDelegate());
    EXPECT_EQ(field->delegate().lock(), std::static_pointer_cast<ui::UITextFieldDelegate>(keyboard->quillexDelegate()));
    // b and t are sent as they are typed, but the w completes the abbreviation and is never sent.
    // The re-sync then compares " bt" with " by the way": one BACKSPACE removes t, and "y the way"
    // is typed one character at a time.
    field->typeText("btw");
    EXPECT_EQ(field->text(), " by the way");
    advance(0.5);
    EXPECT_EQ(sent(), (Lines{"chars b", "chars t", "key BACKSPACE", "chars y", "chars  ", "chars t", "chars h",
                             "chars e", "chars  ", "chars w", "chars a", "chars y"}));
    // The setting is changed between two shows because the snippet delegate is present or absent
    // according to its value when the screen is raised.
    nav->popViewControllerAnimated(false);
    setSetting("Quillex", false);
    show();
    EXPECT_FALSE(keyboard->quillexDelegate());
}

}  // namespace
}  // namespace zr::testing
