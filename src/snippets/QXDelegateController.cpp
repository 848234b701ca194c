/*
 * Watches typing in text fields, text views and search bars, and replaces a typed abbreviation
 * with its snippet's text. Each change goes through roadOfOneKeystroke, which adds it to a key
 * log, looks the log up in the store and, on a match, writes the expansion through setControlText
 * so that it can be undone. The key log and the range of the last change are shared by all the
 * controls served, so events that break a run of typing clear both. The other delegate calls
 * mostly pass to an optional next delegate, held weakly, with a default answer when there is none.
 */
#include "snippets/QXDelegateController.h"

#include <algorithm>
#include <type_traits>

#include "platform/Clock.h"
#include "platform/PropertyList.h"
#include "snippets/QXBubbleSound.h"
#include "snippets/QXLogging.h"
#include "ui/NamedPasteboardStore.h"
#include "ui/UndoManager.h"

namespace zr {

using platform::Range;

// Without a store of its own the controller uses the shared one.
QXDelegateController::QXDelegateController(std::shared_ptr<QXSnippetsController> store)
    : store_(store ? std::move(store) : QXSnippetsController::snippetsController()) {}

// Gives nullopt until the log has been made, and an empty string once it is there with nothing
// typed.
std::optional<std::string> QXDelegateController::keyLog() const {
    if (!keyLog_) return std::nullopt;
    return toU8(*keyLog_);
}

// --- Settings ---

platform::Value QXDelegateController::settings() { return store_->settings(); }

platform::Value QXDelegateController::valueForSetting(const std::string& key) { return settings()[key]; }

bool QXDelegateController::boolForSetting(const std::string& key) { return valueForSetting(key).boolValue(); }

// A setting that is absent counts as on; only a stored value can turn it off. playSound follows
// the same rule.
bool QXDelegateController::expandImmediately() {
    auto v = valueForSetting("ExpandImmediately");
    return v.isNull() || v.boolValue();
}

bool QXDelegateController::playSound() {
    auto v = valueForSetting("PlaySound");
    return v.isNull() || v.boolValue();
}

// --- Preparation and the key log ---

void QXDelegateController::initController() {
    // Read again each time editing begins, so a change of the IgnoreCase setting takes effect with
    // the next field.
    QXSnippet::setGlobalAbbreviationModeIgnoresCase(boolForSetting("IgnoreCase"));
    keyLog_.emplace();
    // The link chain also marks that the groups have been loaded: later calls skip the load and
    // only renew the log and the last range.
    if (!linkChain_) {
        linkChain_.emplace();
        store_->load();
        std::string groups;
        for (const auto& g : store_->snippetGroups()) groups += (groups.empty() ? "" : ", ") + g->description();
        QXLog("groups: (" + groups + ")");
    }
    // NSNotFound as the location means that there is no earlier change to compare with.
    // roadOfOneKeystroke then takes the next change as the start of a new run.
    lastRange_ = {NSNotFound, 0};
}

// Unlike clearKeyLog, this makes the log when there is none yet.
void QXDelegateController::resetKeyLog() {
    if (!keyLog_) keyLog_.emplace();
    clearKeyLog();
}

// The log and the last range go together: a range left behind would have the next keystroke
// measured against a run that is over. A log that was never made stays absent, so the first logged
// keystroke still prepares the controller.
void QXDelegateController::clearKeyLog() {
    if (keyLog_) keyLog_->clear();
    lastRange_ = {NSNotFound, 0};
}

// Loads the settings and snippets again unless they are known to be newer than the last shared
// change. Loaded at 10:05 with a change at 10:00, they stay; with equal times, or with either date
// missing or unreadable, they are loaded again.
void QXDelegateController::willEnterForeground() {
    auto pasteboard =
        ui::NamedPasteboardStore::shared()->pasteboardWithNameCreate(kQXSettingsUpdatedPasteboardName, true);
    if (pasteboard) {
        platform::Value value = pasteboard->dataForPasteboardType(kQXArchivedDateType);
        if (const auto* data = value.asData(); data && !data->empty()) {
            // The archived date is a property list holding one date.
            auto parsed = platform::propertyListFromData(*data);
            auto loaded = store_->settingsLastLoaded();
            if (parsed) {
                if (auto changed = parsed->asDate(); changed && loaded && *loaded > *changed) return;
            }
        }
    }
    // The old settings are dropped before the load.
    store_->clearSettings();
    store_->load();
}

// A missing pasteboard and one with an empty string both count as not shared.
bool QXDelegateController::snippetsAreShared() {
    auto pasteboard = ui::NamedPasteboardStore::shared()->pasteboardWithNameCreate(kQXSettingsPasteboardName, true);
    return pasteboard && !pasteboard->string().value_or("").empty();
}

// No other application can be opened from here ("quillextouch://" is never
// answered on this system).
bool QXDelegateController::isQuillexTouchInstalled() { return false; }

// --- Lookup and expansion ---

std::optional<std::u16string> QXDelegateController::handleAbbreviationSnippetCursorPosition(
    const std::u16string& keyLog, QXSnippetPtr& snippet, std::size_t* cursorPosition) {
    // The store is given the whole log and finds the snippets whose abbreviation fits it; the
    // first one is taken.
    auto matches = store_->snippetsForAbbreviation(toU8(keyLog));
    if (matches.empty()) {
        snippet = nullptr;
        return std::nullopt;
    }
    snippet = matches.front();
    // Cuts the abbreviation as it was typed from the end of the log, in UTF-16 units. With the log
    // "say brb" and the abbreviation "brb" the length is 3 and typed is "brb", in the letter case
    // the user gave it. The minimum keeps the subtraction from going below zero when the log is
    // the shorter.
    std::size_t length = std::min(toU16(snippet->abbreviation()).size(), keyLog.size());
    std::u16string typed = keyLog.substr(keyLog.size() - length);
    return pasteSnippetForAbbreviationAbbreviationModeReplacementModeCurrentEventCursorPosition(
        snippet, typed, snippet->abbreviationMode(), 2, nullptr, cursorPosition);
}

std::optional<std::u16string>
QXDelegateController::pasteSnippetForAbbreviationAbbreviationModeReplacementModeCurrentEventCursorPosition(
    const QXSnippetPtr& snippet, const std::u16string& abbreviation, std::int32_t abbreviationMode, int, const void*,
    std::size_t* cursorPosition) {
    // Turns a snippet into the text to insert, or gives nullopt when there is no snippet or its
    // replacement is empty. In those cases neither the cursor position nor the usage records are
    // touched.
    if (!snippet) return std::nullopt;
    if (!linkChain_) linkChain_.emplace();
    // Each expansion starts with an empty chain and a full budget for nested snippets, so nothing
    // used up by the last one limits this one.
    linkChain_->clear();
    nestedBudget_ = kMaxNestedExpansions;
    auto plain = snippet->plainSnippetReplacementWithSimplifications(false);
    if (!plain || plain->empty()) return std::nullopt;
    std::u16string text = toU16(*plain);
    std::size_t cursor = NSNotFound;
    std::optional<platform::Data> formatted;
    formatPlainTextFormatFormattedTextGetCursorPositionOfSnippetAbbreviationAbbreviationMode(
        text, &formatted, &cursor, snippet.get(), abbreviation, abbreviationMode);
    // The cursor is turned from an offset from the start into a distance from the end: in a text
    // of 13 units, offset 8 becomes 5. NSNotFound stays as it is and means that no place was
    // marked.
    if (cursor != NSNotFound) cursor = text.size() - std::min(cursor, text.size());
    if (cursorPosition) *cursorPosition = cursor;
    updateStats(*snippet);
    return text;
}

// The date and the count are each recorded only while their table exists.
void QXDelegateController::updateStats(const QXSnippet& snippet) {
    if (lastUsed_) (*lastUsed_)[snippet.uuidString()] = platform::Clock::current().wallNow();
    if (useCount_) (*useCount_)[snippet.uuidString()] += 1;
}

// --- The undoable replacement ---

template <class Control>
void QXDelegateController::setControlText(Control& control, std::u16string text, Range oldRange,
                                          const std::u16string& oldText, Range newRange,
                                          const std::u16string& newText) {
    // A range outside the text changes nothing. The length is compared with what is left after the
    // location, because adding the two could overflow.
    if (oldRange.location > text.size() || oldRange.length > text.size() - oldRange.location) return;
    text.replace(oldRange.location, oldRange.length, newText);
    std::shared_ptr<ui::UndoManager> undo = provideUndoSupport_ ? control.undoManager() : nullptr;
    if (undo) {
        // The undo step holds both objects weakly, so the undo stack does not keep a closed
        // screen's control or this controller alive; if either is gone, the step does nothing.
        std::weak_ptr<QXDelegateController> weakSelf = weak_from_this();
        std::weak_ptr<ui::UIResponder> weakControl = control.weak_from_this();
        // Undo works on the control's text as it is then, so that nothing
        // typed since is lost; the range must still hold what this change put there.
        undo->registerUndo([weakSelf, weakControl, oldRange, oldText, newRange, newText] {
            auto self = weakSelf.lock();
            auto target = std::dynamic_pointer_cast<Control>(weakControl.lock());
            if (!self || !target) return;
            std::u16string current = toU16(target->text());
            if (newRange.location > current.size() || newRange.length > current.size() - newRange.location ||
                current.compare(newRange.location, newRange.length, newText) != 0)
                return;
            // Undo is the same replacement with the two sides swapped, and as it registers a step
            // itself, it can be redone. If "brb" at {4, 3} became "be right back" at {4, 13}, undo
            // checks the 13 units at 4 and puts the 3 old ones back.
            self->setControlText(*target, current, newRange, newText, oldRange, oldText);
        });
        undo->setActionName("Quillex");
        // Registration is off while the text is set, so that the control does not add a step of
        // its own beside this one. The call after setText must balance it.
        undo->disableUndoRegistration();
    }
    control.setText(toU8(text));
    if (undo) undo->enableUndoRegistration();
}

// This setter and the two after it differ only in the control's type. The text is passed by value
// because setControlText edits its copy before handing it to the control.
void QXDelegateController::setTextFieldTextFieldTextOldRangeOldTextNewRangeNewText(ui::UITextField& textField,
                                                                                   std::u16string text, Range oldRange,
                                                                                   const std::u16string& oldText,
                                                                                   Range newRange,
                                                                                   const std::u16string& newText) {
    setControlText(textField, std::move(text), oldRange, oldText, newRange, newText);
}

void QXDelegateController::setSearchBarSearchBarTextOldRangeOldTextNewRangeNewText(ui::UISearchBar& searchBar,
                                                                                   std::u16string text, Range oldRange,
                                                                                   const std::u16string& oldText,
                                                                                   Range newRange,
                                                                                   const std::u16string& newText) {
    setControlText(searchBar, std::move(text), oldRange, oldText, newRange, newText);
}

void QXDelegateController::setTextViewTextViewTextOldRangeOldTextNewRangeNewText(ui::UITextView& textView,
                                                                                 std::u16string text, Range oldRange,
                                                                                 const std::u16string& oldText,
                                                                                 Range newRange,
                                                                                 const std::u16string& newText) {
    setControlText(textView, std::move(text), oldRange, oldText, newRange, newText);
}

// --- The road of one keystroke ---

template <class Control>
bool QXDelegateController::roadOfOneKeystroke(Control& control, Range range, const std::string& string) {
    // Decides one change before the control makes it. True lets the control carry it out; false
    // means that the text is already as it should be, or that the next delegate refused. The steps
    // depend on their order: the change is judged against the last range, logged, looked up and
    // perhaps expanded, and only then recorded as the new last range.
    constexpr bool isTextView = std::is_same_v<Control, ui::UITextView>;
    constexpr bool isSearchBar = std::is_same_v<Control, ui::UISearchBar>;
    // The delegate may go away during the calls below.
    auto keepAlive = shared_from_this();
    // Registration stays off for the whole road, so that text set only to ask the next delegate
    // leaves no undo step.
    std::shared_ptr<ui::UndoManager> undo = provideUndoSupport_ ? control.undoManager() : nullptr;
    if (undo) undo->disableUndoRegistration();
    // Every return below goes through this, or undo registration would stay off for the control.
    auto finish = [&](bool answer) {
        if (undo) undo->enableUndoRegistration();
        return answer;
    };
    // The next delegate's answer to a change; nullopt without a next delegate.
    auto askNext = [&](Range r, const std::string& s) -> std::optional<bool> {
        // Each kind of control has its own next delegate with its own method, so the choice is
        // made at compile time. The callers read nullopt as consent.
        if constexpr (isTextView) {
            if (auto next = nextTextView_.lock())
                return next->textViewShouldChangeTextInRangeReplacementText(control, r, s);
        } else if constexpr (isSearchBar) {
            if (auto next = nextSearchBar_.lock())
                return next->searchBarShouldChangeTextInRangeReplacementText(control, r, s);
        } else {
            if (auto next = nextDelegate_.lock())
                return next->textFieldShouldChangeCharactersInRangeReplacementString(control, r, s);
        }
        return std::nullopt;
    };
    auto setScrolling = [&](bool on) {
        // Does nothing for a text field or a search bar.
        if constexpr (isTextView) control.setScrollEnabled(on);
    };

    const std::u16string replacement = toU16(string);
    // A long replacement counts as a paste: it goes straight to the next delegate and leaves the
    // log and the last range as they were.
    if (replacement.size() >= kPasteLength) return finish(askNext(range, string).value_or(true));

    if constexpr (isTextView) {
        auto describe = [](Range r) {
            return "{" + (r.location == NSNotFound ? std::string("NSNotFound") : std::to_string(r.location)) + ", " +
                   std::to_string(r.length) + "}";
        };
        QXLog("textView:shouldChangeTextInRange: " + describe(range) + " " + describe(lastRange_));
    }

    // Interruptions: the caret moved back, or a selection is replaced. A
    // text view reports caret moves itself (textViewDidChangeSelection).
    bool interrupting = false;
    // After a change at 8, one at 5 means that the caret was moved back, and a range longer than 1
    // means that a selection is being replaced. The letters logged before no longer stand in front
    // of the caret, so they must not be part of an abbreviation. A single backspace is no
    // interruption, as its location equals that of the last change.
    if (!isTextView &&
        ((lastRange_.location != NSNotFound && range.location < lastRange_.location) || range.length > 1)) {
        clearKeyLog();
        interrupting = true;
    }
    // The first change of a new run that also replaces something. The log has to be empty, and
    // this is read before the replacement is added to it.
    bool fresh = lastRange_.location == NSNotFound && range.length != 0 && keyLog_ && keyLog_->empty();
    // Logged are a change further on than the last one, typing at the place a backspace has just
    // reached, and the start of a new run. After a change at 3, typing at 4 is logged; after a
    // backspace recorded as {0, 1}, typing at {0, 0} is logged too. The backspace itself, at the
    // last location with length 1, is not, and is left to the tracking below.
    bool logged = ((lastRange_.location == NSNotFound || lastRange_.location < range.location) && range.length <= 1) ||
                  (range.location == lastRange_.location && range.length == 0 && lastRange_.length == 1) || fresh ||
                  interrupting;

    // Backspace tracking and the record of this change.
    auto trackBackspaceAndRecord = [&] {
        std::size_t location = range.location;
        // A backspace takes the last unit off the log and moves the record one back, to where the
        // next backspace will report. After typing at 4 and 5, a backspace comes as {5, 1} and is
        // recorded as {4, 1}, so that a second one at {4, 1} matches again. At 0 the location
        // stays.
        if (range.location == lastRange_.location && range.length == 1 && keyLog_ && !keyLog_->empty()) {
            keyLog_->pop_back();
            if (location > 0) --location;
        }
        lastRange_ = {location, range.length};
    };

    if (logged) {
        // A search bar does not prepare the controller when its editing begins, so the first
        // logged keystroke may have to do it.
        if (!keyLog_) initController();
        keyLog_->append(replacement);
        // A long run of typing keeps only its end: no abbreviation is that
        // long, and every keystroke looks up every suffix of the log.
        if (keyLog_->size() > kMaxKeyLogLength) {
            std::size_t drop = keyLog_->size() - kMaxKeyLogLength;
            // The cut must not split a surrogate pair. If one unit is to go and the next is a low
            // surrogate, both go, so that the log does not start with half a character.
            if (drop < keyLog_->size() && (*keyLog_)[drop] >= 0xDC00 && (*keyLog_)[drop] <= 0xDFFF) ++drop;
            keyLog_->erase(0, drop);
        }
        bool immediate = expandImmediately();
        // With immediate expansion every logged change is looked up; otherwise only a typed space
        // triggers the lookup.
        if (immediate || string == " ") {
            // The space that triggers the lookup is no part of the abbreviation, so it leaves the
            // log first: "brb " is looked up as "brb". A log holding nothing but the space is left
            // alone.
            bool spaceTaken = !immediate && keyLog_->size() > 1;
            if (spaceTaken) keyLog_->pop_back();
            QXSnippetPtr snippet;
            std::size_t cursor = NSNotFound;
            auto expansion = handleAbbreviationSnippetCursorPosition(*keyLog_, snippet, &cursor);
            std::u16string text = toU16(control.text());
            // Without immediate expansion the triggering space is replaced along with the
            // abbreviation, so "brb" counts 4 units instead of 3.
            std::size_t abbreviationLength =
                expansion ? toU16(snippet->abbreviation()).size() + (immediate ? 0 : 1) : 0;
            // A text view and a search bar replace the range of a fresh
            // change; a text field only inserts.
            bool replaceRange = (isTextView || isSearchBar) && fresh;
            // The range must lie within the text, and the text up to the end of this change must
            // be long enough to hold the abbreviation. Without the last test the start computed
            // below would go under zero and wrap round.
            bool fits = expansion && range.location <= text.size() &&
                        (!replaceRange || range.length <= text.size() - range.location) &&
                        replacement.size() + range.location >= abbreviationLength;
            if (fits) {
                // The text after the change.
                if (replaceRange)
                    text.replace(range.location, range.length, replacement);
                else
                    text.insert(range.location, replacement);
                // The abbreviation ends where this change ends. When the last letter of "say brb"
                // is typed at 6, the start is 1 + 6 - 3 = 4; when a space at 7 triggers it, the
                // start is 1 + 7 - 4 = 4 as well.
                std::size_t start = replacement.size() + range.location - abbreviationLength;
                if (start + abbreviationLength > text.size()) abbreviationLength = text.size() - start;
                Range abbreviationRange{start, abbreviationLength};
                bool hasNext = isTextView    ? !nextTextView_.expired()
                               : isSearchBar ? !nextSearchBar_.expired()
                                             : !nextDelegate_.expired();
                // The next delegate is asked about the expansion as if it were typed over the
                // abbreviation. The control does not hold the last keystroke yet, so the text with
                // it is set first; otherwise the range asked about could reach past the control's
                // text.
                if (hasNext) {
                    setScrolling(false);
                    control.setText(toU8(text));
                    setScrolling(true);
                    // On a refusal the abbreviation stays as typed. The answer is still false,
                    // because the last keystroke has already been put into the control.
                    if (!askNext(abbreviationRange, toU8(*expansion)).value_or(true)) {
                        trackBackspaceAndRecord();
                        return finish(false);
                    }
                }
                // Taken from the text with the last keystroke in it, so that undo brings back the
                // whole abbreviation and not one letter less.
                std::u16string oldText = text.substr(start, abbreviationLength);
                // Registration is opened just for setControlText, which registers the undo step,
                // and closed again so that finish finds it as it expects.
                if (undo) undo->enableUndoRegistration();
                setScrolling(false);
                setControlText(control, text, abbreviationRange, oldText, Range{start, expansion->size()}, *expansion);
                setScrolling(true);
                if (undo) undo->disableUndoRegistration();
                // The cursor is a distance from the end of the expansion. With the start at 4, 13
                // units of expansion and a distance of 5, the caret goes to 17 - 5 = 12; without a
                // marker it goes to the end, 17.
                if constexpr (isTextView) {
                    // The caret goes where the cursor marker stood.
                    std::size_t distance = cursor == NSNotFound ? 0 : cursor;
                    std::size_t end = start + expansion->size();
                    control.setSelectedRange({end - std::min(distance, end), 0});
                }
                // The cleared log starts afresh: no change is recorded.
                clearKeyLog();
                if (playSound()) QXBubbleSound::bubbleSound()->bloop();
                // The control already holds the expanded text; with true it would add the
                // keystroke a second time.
                return finish(false);
            }
            // Nothing was expanded, so the space goes back and the log again matches what was
            // typed.
            if (spaceTaken) keyLog_->push_back(u' ');
        }
    }
    // An ordinary change is recorded before the next delegate is asked, so the record stands even
    // if that delegate refuses the change.
    trackBackspaceAndRecord();
    return finish(askNext(range, string).value_or(true));
}

// --- Text field delegate ---

bool QXDelegateController::textFieldShouldBeginEditing(ui::UITextField& textField) {
    // Preparation comes before the next delegate's answer, so the old log is dropped even when
    // editing is then refused.
    initController();
    auto next = nextDelegate();
    return next ? next->textFieldShouldBeginEditing(textField) : true;
}

void QXDelegateController::textFieldDidBeginEditing(ui::UITextField& textField) {
    if (auto next = nextDelegate()) next->textFieldDidBeginEditing(textField);
}

bool QXDelegateController::textFieldShouldEndEditing(ui::UITextField& textField) {
    auto next = nextDelegate();
    return next ? next->textFieldShouldEndEditing(textField) : true;
}

void QXDelegateController::textFieldDidEndEditing(ui::UITextField& textField) {
    if (auto next = nextDelegate()) next->textFieldDidEndEditing(textField);
}

// The next delegate is asked first: if it refuses, the text stays and so does the log that
// describes it. Return works the same way.
bool QXDelegateController::textFieldShouldClear(ui::UITextField& textField) {
    auto next = nextDelegate();
    if (next && !next->textFieldShouldClear(textField)) return false;
    clearKeyLog();
    return true;
}

bool QXDelegateController::textFieldShouldReturn(ui::UITextField& textField) {
    auto next = nextDelegate();
    if (next && !next->textFieldShouldReturn(textField)) return false;
    clearKeyLog();
    return true;
}

bool QXDelegateController::textFieldShouldChangeCharactersInRangeReplacementString(ui::UITextField& textField,
                                                                                   Range range,
                                                                                   const std::string& string) {
    return roadOfOneKeystroke(textField, range, string);
}

// --- Text view delegate ---

bool QXDelegateController::textViewShouldBeginEditing(ui::UITextView& textView) {
    // As for a text field, each start of editing empties the log and reads the letter case
    // setting.
    initController();
    auto next = nextTextView_.lock();
    return next ? next->textViewShouldBeginEditing(textView) : true;
}

void QXDelegateController::textViewDidBeginEditing(ui::UITextView& textView) {
    if (auto next = nextTextView_.lock()) next->textViewDidBeginEditing(textView);
}

bool QXDelegateController::textViewShouldEndEditing(ui::UITextView& textView) {
    auto next = nextTextView_.lock();
    return next ? next->textViewShouldEndEditing(textView) : true;
}

void QXDelegateController::textViewDidEndEditing(ui::UITextView& textView) {
    if (auto next = nextTextView_.lock()) next->textViewDidEndEditing(textView);
}

bool QXDelegateController::textViewShouldChangeTextInRangeReplacementText(ui::UITextView& textView, Range range,
                                                                          const std::string& text) {
    return roadOfOneKeystroke(textView, range, text);
}

void QXDelegateController::textViewDidChange(ui::UITextView& textView) {
    if (auto next = nextTextView_.lock()) next->textViewDidChange(textView);
}

// Letters typed before the selection changed must not join with those typed at the new place, so
// the log and the last range go first.
void QXDelegateController::textViewDidChangeSelection(ui::UITextView& textView) {
    clearKeyLog();
    if (auto next = nextTextView_.lock()) next->textViewDidChangeSelection(textView);
}

// --- Search bar delegate ---

bool QXDelegateController::searchBarShouldBeginEditing(ui::UISearchBar& searchBar) {
    // The bar's start of editing does not touch the log, so one left from an earlier control stays
    // until something clears it.
    auto next = nextSearchBar_.lock();
    return next ? next->searchBarShouldBeginEditing(searchBar) : true;
}

bool QXDelegateController::searchBarShouldEndEditing(ui::UISearchBar& searchBar) {
    auto next = nextSearchBar_.lock();
    return next ? next->searchBarShouldEndEditing(searchBar) : true;
}

void QXDelegateController::searchBarTextDidBeginEditing(ui::UISearchBar& searchBar) {
    if (auto next = nextSearchBar_.lock()) next->searchBarTextDidBeginEditing(searchBar);
}

void QXDelegateController::searchBarTextDidEndEditing(ui::UISearchBar& searchBar) {
    if (auto next = nextSearchBar_.lock()) next->searchBarTextDidEndEditing(searchBar);
}

void QXDelegateController::searchBarSelectedScopeButtonIndexDidChange(ui::UISearchBar& searchBar, long index) {
    if (auto next = nextSearchBar_.lock()) next->searchBarSelectedScopeButtonIndexDidChange(searchBar, index);
}

void QXDelegateController::searchBarTextDidChange(ui::UISearchBar& searchBar, const std::string& text) {
    // An emptied bar leaves nothing for an abbreviation to be completed from, whether it was
    // cleared at once or letter by letter.
    if (text.empty()) clearKeyLog();
    if (auto next = nextSearchBar_.lock()) next->searchBarTextDidChange(searchBar, text);
}

// This button and the three after it end the run of typing, so each clears the log before the next
// delegate is told, which may itself change the text.
void QXDelegateController::searchBarSearchButtonClicked(ui::UISearchBar& searchBar) {
    clearKeyLog();
    if (auto next = nextSearchBar_.lock()) next->searchBarSearchButtonClicked(searchBar);
}

void QXDelegateController::searchBarCancelButtonClicked(ui::UISearchBar& searchBar) {
    clearKeyLog();
    if (auto next = nextSearchBar_.lock()) next->searchBarCancelButtonClicked(searchBar);
}

void QXDelegateController::searchBarBookmarkButtonClicked(ui::UISearchBar& searchBar) {
    clearKeyLog();
    if (auto next = nextSearchBar_.lock()) next->searchBarBookmarkButtonClicked(searchBar);
}

void QXDelegateController::searchBarResultsListButtonClicked(ui::UISearchBar& searchBar) {
    clearKeyLog();
    if (auto next = nextSearchBar_.lock()) next->searchBarResultsListButtonClicked(searchBar);
}

bool QXDelegateController::searchBarShouldChangeTextInRangeReplacementText(ui::UISearchBar& searchBar, Range range,
                                                                           const std::string& text) {
    return roadOfOneKeystroke(searchBar, range, text);
}

// --- Scroll view delegate ---

void QXDelegateController::scrollViewDidScroll(ui::UIScrollView& scrollView) {
    // The scroll calls from here on are only passed along; they leave the log and the last range
    // alone, so scrolling does not break off an abbreviation.
    if (auto next = nextScrollView_.lock()) next->scrollViewDidScroll(scrollView);
}

void QXDelegateController::scrollViewWillBeginDragging(ui::UIScrollView& scrollView) {
    if (auto next = nextScrollView_.lock()) next->scrollViewWillBeginDragging(scrollView);
}

void QXDelegateController::scrollViewDidEndDraggingWillDecelerate(ui::UIScrollView& scrollView, bool decelerate) {
    if (auto next = nextScrollView_.lock()) next->scrollViewDidEndDraggingWillDecelerate(scrollView, decelerate);
}

void QXDelegateController::scrollViewWillBeginDecelerating(ui::UIScrollView& scrollView) {
    if (auto next = nextScrollView_.lock()) next->scrollViewWillBeginDecelerating(scrollView);
}

void QXDelegateController::scrollViewDidEndDecelerating(ui::UIScrollView& scrollView) {
    if (auto next = nextScrollView_.lock()) next->scrollViewDidEndDecelerating(scrollView);
}

void QXDelegateController::scrollViewDidEndScrollingAnimation(ui::UIScrollView& scrollView) {
    if (auto next = nextScrollView_.lock()) next->scrollViewDidEndScrollingAnimation(scrollView);
}

void QXDelegateController::scrollViewDidEndZoomingWithViewAtScale(ui::UIScrollView& scrollView, ui::UIView* view,
                                                                  double scale) {
    if (auto next = nextScrollView_.lock()) next->scrollViewDidEndZoomingWithViewAtScale(scrollView, view, scale);
}

// Without a next delegate the answer is true, so a tap on the status bar may scroll to the top.
bool QXDelegateController::scrollViewShouldScrollToTop(ui::UIScrollView& scrollView) {
    auto next = nextScrollView_.lock();
    return next ? next->scrollViewShouldScrollToTop(scrollView) : true;
}

void QXDelegateController::scrollViewDidScrollToTop(ui::UIScrollView& scrollView) {
    if (auto next = nextScrollView_.lock()) next->scrollViewDidScrollToTop(scrollView);
}

// Without a next delegate there is no view to zoom, and null says so.
std::shared_ptr<ui::UIView> QXDelegateController::viewForZoomingInScrollView(ui::UIScrollView& scrollView) {
    auto next = nextScrollView_.lock();
    return next ? next->viewForZoomingInScrollView(scrollView) : nullptr;
}

}  // namespace zr
