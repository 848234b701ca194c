// The keyboard screen's capture field: what each edit sends at once, the re-sync by diff that
// follows it, and Return.
#include "trackpad/KeyboardViewController.h"

#include "platform/Check.h"
#include "platform/RunLoop.h"
#include "platform/Utf16.h"
#include "remote/RemoteConnection.h"
#include "snippets/QXDelegateController.h"
#include "trackpad/KeyboardText.h"

namespace zr {

using namespace ui;

namespace {
constexpr double kResyncDelay = 0.5;
constexpr double kResyncRepeat = 1.0;
constexpr double kTableRefreshDelay = 0.1;
constexpr const char* kUpdateTextField = "updateTextField";
constexpr const char* kUpdateTextFieldWithString = "updateTextFieldWithString:";
}  // namespace

// --- sending ---

void KeyboardViewController::doKey(const std::string& name) {
    if (auto c = conn()) c->doKey(name);
}

void KeyboardViewController::doChars(const std::string& text) {
    auto c = conn();
    if (!c) return;
    // With a modifier held the characters go as keys, so that they combine with it.
    if (isModifierDown())
        c->doKeys(text);
    else
        c->doCharacters(text);
}

// --- deferred re-syncs ---

void KeyboardViewController::scheduleUpdateTextField(double delay) {
    platform::RunLoop::main().performAfterDelay(platform::Target(self()), kUpdateTextField, {}, delay,
                                                [this] { updateTextField(); });
}

void KeyboardViewController::cancelUpdateTextField() {
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target(self()), kUpdateTextField);
}

// A re-sync against a computed text that is still waiting would type its text after the line
// was ended (or after a history pick typed its own): it is cancelled there.
void KeyboardViewController::cancelUpdateTextFieldWithString() {
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target(self()),
                                                                      kUpdateTextFieldWithString);
    pendingSyncText_.reset();
}

// Every edit still waiting for its re-sync goes to the computer now: the pasted text computed
// at its edit first (the latest holds all earlier ones), then whatever the field differs by.
void KeyboardViewController::sendWaitingEdits() {
    const auto pending = pendingSyncText_;
    cancelUpdateTextFieldWithString();
    cancelUpdateTextField();
    if (pending) updateTextFieldWithString(*pending);
    if (keyboardText_ != o_.textField->text()) updateTextFieldWithString(o_.textField->text());
}

// --- the change handler ---

bool KeyboardViewController::textFieldShouldChangeCharactersInRangeReplacementString(UITextField& field,
                                                                                     platform::Range range,
                                                                                     const std::string& replacement) {
    ZR_DCHECK_MAIN_THREAD();
    cancelUpdateTextField();
    if (field.text().empty()) field.setText(" ");
    const std::size_t length = platform::utf16Length(field.text());

    // Deleting the leading blank: nothing is typed, the computer still gets the key.
    if (replacement.empty() && length == 1 && range == platform::Range{0, 1}) {
        doKey("BACKSPACE");
        unfilterHistory();
        return false;
    }

    // Direct key mode: a key page covers the field, or a modifier waits for its key.
    if (page_ != Page::Text || isModifierDown()) {
        // Edits from before the page came go out first, so this key follows them (with a
        // modifier down nothing waits: the edits went out when it was pressed).
        if (!isModifierDown()) sendWaitingEdits();
        if (!replacement.empty())
            doChars(replacement);
        else
            doKey("BACKSPACE");
        resetButtons();
        return false;
    }

    // A pasted line break or tab is still waiting as a computed text: later edits join that
    // text, so they reach the computer after it, in the order typed, and none is undone by it.
    if (pendingSyncText_) {
        pendingSyncText_ = platform::replaceCharactersInRangeWithString(*pendingSyncText_, range, replacement)
                               .value_or(*pendingSyncText_ + replacement);
        return true;
    }

    if (replacement.find_first_of("\n\t") == std::string::npos) {
        if (range.length == 0 && range.location == length) {
            keyboardText_ += replacement;
            doChars(replacement);
            updateFilteredHistory(keyboardText_);
        } else if (replacement.empty() && range.end() == length && range.length > 0 &&
                   range.location ==
                       platform::previousComposedCharacterBoundary(platform::utf8ToUtf16(field.text()), length)) {
            // The last whole character: as many backspaces as the computer got code points.
            const auto deleted = platform::substringWithRange(field.text(), range).value_or("");
            const std::size_t count = platform::codePointCount(deleted);
            keyboardText_ = dropLastCodePoints(keyboardText_, count);
            for (std::size_t i = 0; i < count; ++i) doKey("BACKSPACE");
            updateFilteredHistory(keyboardText_);
        }
        scheduleUpdateTextField(kResyncDelay);
    } else {
        const std::string edited = platform::replaceCharactersInRangeWithString(field.text(), range, replacement)
                                       .value_or(field.text() + replacement);
        pendingSyncText_ = edited;
        platform::RunLoop::main().performAfterDelay(platform::Target(self()), kUpdateTextFieldWithString,
                                                    platform::Object(edited), kResyncDelay, [this] {
                                                        const auto text = pendingSyncText_;
                                                        pendingSyncText_.reset();
                                                        if (text) updateTextFieldWithString(*text);
                                                    });
    }
    return true;
}

void KeyboardViewController::updateTextField() {
    ZR_DCHECK_MAIN_THREAD();
    // With a sticky modifier down every key would combine with it (a backspace would become a
    // word delete); the edits went out when it was pressed, so only the next round may send.
    if (isModifierDown()) {
        scheduleUpdateTextField(kResyncRepeat);
        return;
    }
    updateTextFieldWithString(o_.textField->text());
    if (platform::utf16Length(keyboardText_) >= 2) scheduleUpdateTextField(kResyncRepeat);
}

void KeyboardViewController::updateTextFieldWithString(const std::string& text) {
    ZR_DCHECK_MAIN_THREAD();
    std::string s = text;
    if (o_.textField->text().empty() && s.empty()) {
        o_.textField->setText(" ");
        s = " ";
    }
    if (keyboardText_ == s) return;
    updateFilteredHistory(s);
    const ResyncScript script = resyncScript(keyboardText_, s);
    for (std::size_t i = 0; i < script.backspaces; ++i) doKey("BACKSPACE");
    for (const auto& piece : script.tail) {
        if (piece == "\n")
            doKey("ENTER");
        else if (piece == "\t")
            doKey("TAB");
        else
            doChars(piece);
    }
    keyboardText_ = o_.textField->text();
}

// --- Return ---

bool KeyboardViewController::textFieldShouldReturn(UITextField& field) {
    ZR_DCHECK_MAIN_THREAD();
    // An edit still waiting for its re-sync reaches the computer before the line ends, so the
    // computer gets the line the user saw (and the history stores).
    cancelPickReturn();
    sendWaitingEdits();

    if (platform::utf16Length(field.text()) >= 2) {
        addStringToHistory(dropFirstCodePoints(field.text(), 1));
        filtering_ = false;
        filteredHistory_ = keyboardHistory_;
        platform::RunLoop::main().performAfterDelay(platform::Target(self()), "updateHistoryTable", {},
                                                    kTableRefreshDelay, [this] { updateHistoryTable(); });
    }
    field.setText(" ");
    keyboardText_ = " ";
    if (quillexDelegate_) quillexDelegate_->resetKeyLog();
    doKey("RETURN");
    resetButtons();
    if (singleEntry_ && isPortrait()) dismiss();
    return false;
}

}  // namespace zr
