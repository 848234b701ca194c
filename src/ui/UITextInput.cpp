/*
 * Turns typing, deleting and pasting into edits of a UTF-8 string that is addressed in UTF-16
 * units. Each edit reaches userEdit as a range and a replacement; it checks the range, asks
 * shouldChange, stores the result and then calls the hooks. The text, its cached length and the
 * selection are all updated before a hook runs, so overriding classes read a consistent state.
 */
#include "ui/UITextInput.h"

#include <algorithm>

#include "ui/UIPasteboard.h"

namespace zr::ui {

using platform::Range;

void TextEditingSimulator::assignText(std::string text) {
    text_ = std::move(text);
    length_ = platform::utf16Length(text_);
    // Written directly, so didChangeSelection is not called; textStorageDidChange is the only hook
    // here.
    selection_ = {length_, 0};
    textStorageDidChange();
}

void TextEditingSimulator::setSelectedRange(Range range) {
    auto u = platform::utf8ToUtf16(text_);
    std::size_t start = std::min(range.location, u.size());
    std::size_t end = std::min(range.length, u.size() - start) + start;
    auto isLow = [&](std::size_t i) { return i > 0 && i < u.size() && u[i] >= 0xDC00 && u[i] <= 0xDFFF; };
    // With one letter and an emoji (3 units), {2, 0} falls inside the pair: start drops to 1, end
    // rises to 3, and the cursor becomes the selection {1, 2}.
    if (isLow(start)) --start;
    if (isLow(end)) ++end;
    Range r{start, end - start};
    if (r == selection_) return;
    selection_ = r;
    didChangeSelection();
}

void TextEditingSimulator::moveCursorLeft() {
    auto u = platform::utf8ToUtf16(text_);
    std::size_t to = selection_.length ? selection_.location
                                       : platform::previousComposedCharacterBoundary(u, selection_.location);
    setSelectedRange({to, 0});
}

void TextEditingSimulator::moveCursorRight() {
    auto u = platform::utf8ToUtf16(text_);
    std::size_t to = selection_.length ? selection_.end() : platform::nextComposedCharacterBoundary(u, selection_.location);
    setSelectedRange({to, 0});
}

bool TextEditingSimulator::userEdit(Range range, const std::string& replacement) {
    if (!acceptsUserInput()) return false;
    // Subtracting after the first test keeps a huge length from wrapping around, as location +
    // length could.
    if (range.location > length_ || range.length > length_ - range.location) return false;
    if (!shouldChange(range, replacement)) return false;
    // The delegate may have changed the text itself; the edit then applies
    // to the text as it is now, if the range still fits.
    if (range.location > length_ || range.length > length_ - range.location) return false;
    std::string stored = replacement;
    if (isSingleLine()) {
        std::string flat;
        for (std::size_t i = 0; i < stored.size(); ++i) {
            // Skipping the '\r' of a "\r\n" pair makes one space of it: "a\r\nb" is stored as "a
            // b".
            if (stored[i] == '\r' && i + 1 < stored.size() && stored[i + 1] == '\n') continue;
            flat.push_back(stored[i] == '\n' || stored[i] == '\r' ? ' ' : stored[i]);
        }
        stored = std::move(flat);
    }
    auto edited = platform::replaceCharactersInRangeWithString(text_, range, stored);
    if (!edited) return false;
    text_ = std::move(*edited);
    length_ = platform::utf16Length(text_);
    // Counts the stored text, which can be shorter than the replacement once line breaks are
    // flattened.
    selection_ = {range.location + platform::utf16Length(stored), 0};
    textStorageDidChange();
    didChange();
    return true;
}

bool TextEditingSimulator::typeText(const std::string& text) {
    auto u = platform::utf8ToUtf16(text);
    bool any = false;
    std::size_t i = 0;
    while (i < u.size()) {
        std::size_t next = platform::nextComposedCharacterBoundary(u, i);
        std::string key = platform::utf16ToUtf8(std::u16string_view(u).substr(i, next - i));
        i = next;
        if (isSingleLine() && (key == "\n" || key == "\r\n" || key == "\r")) {
            any = pressReturn() || any;
            continue;
        }
        // selection_ is read afresh for each keystroke, since the previous edit moved it. The call
        // stands before `|| any` so that an earlier success cannot skip it.
        any = userEdit(selection_, key) || any;
    }
    return any;
}

bool TextEditingSimulator::deleteBackward() {
    if (selection_.length) return userEdit(selection_, "");
    if (selection_.location == 0) return false;
    auto u = platform::utf8ToUtf16(text_);
    std::size_t start = platform::previousComposedCharacterBoundary(u, selection_.location);
    return userEdit({start, selection_.location - start}, "");
}

bool TextEditingSimulator::replaceRangeWithText(Range range, const std::string& text) { return userEdit(range, text); }

bool TextEditingSimulator::paste() {
    auto s = UIPasteboard::generalPasteboard()->string();
    if (!s || s->empty()) return false;
    return userEdit(selection_, *s);
}

}  // namespace zr::ui
