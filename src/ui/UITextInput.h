// What text fields and text views share: keyboard traits, and the editing
// simulator that plays a user's typing through the delegate.
//
// Ranges and the cursor are in UTF-16 units, as the platform counts them.
// Every user edit is offered to the delegate first (`shouldChange`) with the
// range it replaces and the replacement, and applied only when allowed; the
// cursor then sits after the inserted text. Programmatic changes
// (`setText`, `setSelectedRange`) make no delegate calls.
//
//  - typeText: one keystroke per composed character (an emoji is one
//    keystroke replacing the selection with both of its UTF-16 units); in a
//    single-line field a line break is the Return key.
//  - deleteBackward: deletes the selection, or the composed character before
//    the cursor (both units of a surrogate pair); nothing at position 0.
//  - replaceRangeWithText: one edit of any range (autocorrection, snippet
//    expansion).
//  - paste: one edit inserting the pasteboard's string. A single-line field
//    offers the delegate the text as pasted, and stores each line break as a
//    space (tabs stay).
//  - pressReturn: a text field asks `textFieldShouldReturn` only; a text view
//    types "\n".
#pragma once

#include <optional>
#include <string>

#include "platform/Utf16.h"

namespace zr::ui {

enum class UIKeyboardType {
    Default = 0, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, PhonePad, NamePhonePad, EmailAddress, DecimalPad,
};
enum class UIReturnKeyType { Default = 0, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall };
enum class UITextAutocorrectionType { Default = 0, No, Yes };
enum class UITextAutocapitalizationType { None = 0, Words, Sentences, AllCharacters };
enum class UIKeyboardAppearance { Default = 0, Alert };

struct UITextInputTraits {
    UIKeyboardType keyboardType = UIKeyboardType::Default;
    UIReturnKeyType returnKeyType = UIReturnKeyType::Default;
    UITextAutocorrectionType autocorrectionType = UITextAutocorrectionType::Default;
    UITextAutocapitalizationType autocapitalizationType = UITextAutocapitalizationType::Sentences;
    UIKeyboardAppearance keyboardAppearance = UIKeyboardAppearance::Default;
    bool secureTextEntry = false;
    bool enablesReturnKeyAutomatically = false;
};

class TextEditingSimulator {
public:
    virtual ~TextEditingSimulator() = default;

    const std::string& text() const { return text_; }
    platform::Range selectedRange() const { return selection_; }
    // Clamped to the text, and widened so that it never splits a surrogate pair.
    void setSelectedRange(platform::Range range);
    std::size_t textLength() const { return length_; }

    UITextInputTraits& traits() { return traits_; }
    const UITextInputTraits& traits() const { return traits_; }
    UIKeyboardType keyboardType() const { return traits_.keyboardType; }
    void setKeyboardType(UIKeyboardType t) { traits_.keyboardType = t; }
    UIReturnKeyType returnKeyType() const { return traits_.returnKeyType; }
    void setReturnKeyType(UIReturnKeyType t) { traits_.returnKeyType = t; }
    UITextAutocorrectionType autocorrectionType() const { return traits_.autocorrectionType; }
    void setAutocorrectionType(UITextAutocorrectionType t) { traits_.autocorrectionType = t; }
    UITextAutocapitalizationType autocapitalizationType() const { return traits_.autocapitalizationType; }
    void setAutocapitalizationType(UITextAutocapitalizationType t) { traits_.autocapitalizationType = t; }
    UIKeyboardAppearance keyboardAppearance() const { return traits_.keyboardAppearance; }
    void setKeyboardAppearance(UIKeyboardAppearance a) { traits_.keyboardAppearance = a; }
    bool isSecureTextEntry() const { return traits_.secureTextEntry; }
    // Bullets or the text: what the view shows changes with it.
    void setSecureTextEntry(bool s) {
        if (traits_.secureTextEntry == s) return;
        traits_.secureTextEntry = s;
        textStorageDidChange();
    }

    // --- The user's actions; each returns whether an edit was applied
    // (false also when the input is not being edited) ---
    bool typeText(const std::string& text);
    bool deleteBackward();
    bool replaceRangeWithText(platform::Range range, const std::string& text);
    bool paste();
    // Whether the delegate allowed the Return (text field) / the newline was inserted (text view).
    virtual bool pressReturn() = 0;
    // Moves the cursor (no delegate call).
    void moveCursorTo(std::size_t utf16Index) { setSelectedRange({utf16Index, 0}); }
    void moveCursorLeft();
    void moveCursorRight();

protected:
    // Programmatic set: cursor to the end.
    void assignText(std::string text);
    // The edit, as offered to the delegate and as stored.
    bool userEdit(platform::Range range, const std::string& replacement);
    virtual bool acceptsUserInput() const = 0;
    virtual bool isSingleLine() const = 0;
    virtual bool shouldChange(platform::Range range, const std::string& replacement) = 0;
    virtual void didChange() = 0;
    virtual void didChangeSelection() {}
    // The stored text changed, by the user or by the program: the view shows it again.
    virtual void textStorageDidChange() {}

private:
    std::string text_;
    std::size_t length_ = 0;
    platform::Range selection_;
    UITextInputTraits traits_;
};

}  // namespace zr::ui
