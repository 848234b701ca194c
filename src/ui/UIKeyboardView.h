// The on-screen keyboard a finger types on: what the window shows in its
// keyboard area while a text input is first responder, when the device host
// draws one (DeviceHost::drawsKeyboard; a touch screen may have no other
// keyboard). The keyboard notifications are the window's, unchanged
// (UIKeyboard.h); this is only what shows in the area they announce.
//
// Three pages of keys in four rows: the letters (with shift, which holds for
// one letter), the numbers and common punctuation ("123"), and more symbols
// ("#+="); on every page delete, space and return, whose label is the
// first responder's return key type ("return", "Go", "Search", "Join",
// "Next", "Done"...). A key types when its finger lifts over it (a finger
// that slides off types nothing), through the window's host keyboard entry
// points, as a hardware keyboard does: characters and the space through
// UIWindow::deliverText, delete as the Backspace key and return as the
// Return key through UIWindow::deliverKey. The rows fill the view's bounds,
// so the keyboard follows the height the window gives it (Metrics.h: phone
// or pad, portrait or landscape).
//
// Every key reports its text to the view finder: a letter or symbol as it
// shows, and "shift", "delete", "space", "123", "ABC", "#+=" and the return
// key's label. Main thread only, like every view.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ui/UITextInput.h"
#include "ui/UIView.h"

namespace zr::ui {

class UIKeyboardView : public UIView {
public:
    enum class Page { Letters, Numbers, Symbols };
    enum class KeyKind { Character, Shift, Delete, Space, Return, NextPage };
    struct Key {
        KeyKind kind = KeyKind::Character;
        std::string text;  // what it types (a character) or the page it opens ("123", "#+=", "ABC")
        CGRect frame;      // in the keyboard's bounds
    };

    explicit UIKeyboardView(CGRect frame = CGRectZero);

    Page page() const { return page_; }
    void setPage(Page page);
    bool isShifted() const { return shifted_; }
    void setShifted(bool shifted);
    UIReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(UIReturnKeyType type);
    /// Readies the keyboard for a new first responder: its return key and, for a
    /// numeric keyboard type, the numbers page (else the letters, unshifted).
    void prepareForInput(const TextEditingSimulator& input);

    /// The keys of the page that shows, laid out in the bounds.
    const std::vector<Key>& keys() const;
    /// What a key shows and reports: the character (upper case while shifted), or its name.
    std::string labelOfKey(const Key& key) const;
    /// The return key's label for a return key type ("return" for the default).
    static std::string returnKeyLabel(UIReturnKeyType type);

    // --- UIView ---
    void layoutSubviews() override;
    void drawRect(CGRect rect) override;
    std::vector<ShownText> shownTexts() const override;
    void touchesBeganWithEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesMovedWithEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesEndedWithEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelledWithEvent(const UITouchSet& touches, UIEvent* event) override;

private:
    int keyAt(CGPoint point) const;
    void track(const UITouchSet& touches);
    void press(const Key& key);
    void layoutKeys() const;

    Page page_ = Page::Letters;
    bool shifted_ = false;
    UIReturnKeyType returnKeyType_ = UIReturnKeyType::Default;
    // The key under each finger that is down (index into keys_), -1 when off the keys.
    std::map<const UITouch*, int> pressed_;
    mutable std::vector<Key> keys_;
    mutable bool keysValid_ = false;
    mutable CGSize laidOutFor_{};
};

}  // namespace zr::ui
