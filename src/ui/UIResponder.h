// The responder chain: touches, motion (shake) and the first responder.
//
// A responder that does not handle an event passes it to its next responder
// (a view's next responder is its owning view controller when it has one,
// else its superview), as the platform's default implementations do.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace zr::ui {

class UIEvent;
class UITouch;
class UIWindow;
class UndoManager;

// The touches of one call, in delivery order (the platform's NSSet).
class UITouchSet : public std::vector<std::shared_ptr<UITouch>> {
public:
    using std::vector<std::shared_ptr<UITouch>>::vector;
    std::shared_ptr<UITouch> anyObject() const { return empty() ? nullptr : front(); }
    std::size_t count() const { return size(); }
    bool containsObject(const std::shared_ptr<UITouch>& t) const { return std::find(begin(), end(), t) != end(); }
};

enum class UIEventSubtype { None = 0, MotionShake = 1 };

// A key of a host (hardware) keyboard that is not text: typed characters
// arrive as text (UIWindow::deliverText), these as key presses.
enum class UIHostKey {
    Backspace, Return, Tab, Escape, Delete, Left, Right, Up, Down, Home, End, PageUp, PageDown,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};
// Bits of UIHostKeyPress::modifiers.
enum UIHostKeyModifier : unsigned {
    UIHostKeyModifierShift = 1 << 0,
    UIHostKeyModifierControl = 1 << 1,
    UIHostKeyModifierAlternate = 1 << 2,
    UIHostKeyModifierCommand = 1 << 3,
};
struct UIHostKeyPress {
    UIHostKey key;
    unsigned modifiers = 0;
};

class UIResponder : public std::enable_shared_from_this<UIResponder> {
public:
    UIResponder() = default;
    UIResponder(const UIResponder&) = delete;
    UIResponder& operator=(const UIResponder&) = delete;
    virtual ~UIResponder() = default;

    virtual std::shared_ptr<UIResponder> nextResponder() const { return nullptr; }

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    // Makes this the first responder of its window, after asking the current
    // one to resign. Fails outside a window, when this cannot become first
    // responder, or when the current one refuses to resign.
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;

    virtual void touchesBeganWithEvent(const UITouchSet& touches, UIEvent* event);
    virtual void touchesMovedWithEvent(const UITouchSet& touches, UIEvent* event);
    virtual void touchesEndedWithEvent(const UITouchSet& touches, UIEvent* event);
    virtual void touchesCancelledWithEvent(const UITouchSet& touches, UIEvent* event);

    virtual void motionBeganWithEvent(UIEventSubtype motion, UIEvent* event);
    virtual void motionEndedWithEvent(UIEventSubtype motion, UIEvent* event);
    virtual void motionCancelledWithEvent(UIEventSubtype motion, UIEvent* event);

    // Called right after this responder took (or lost) the first-responder
    // slot, before the keyboard notifications.
    virtual void didBecomeFirstResponder() {}
    virtual void didResignFirstResponder() {}

    // Whether this responder takes typed text (the keyboard shows while it is
    // first responder).
    virtual bool isTextInput() const { return false; }

    // Host keyboard input (UIWindow::deliverText / deliverKey). Return YES
    // when handled; NO passes it to the next responder. The defaults handle
    // nothing; text fields and text views edit (see UIWindow.h).
    virtual bool hostKeyPressed(const UIHostKeyPress& press) { (void)press; return false; }
    virtual bool hostTextTyped(const std::string& text) { (void)text; return false; }

    // The window whose first-responder slot this responder uses.
    virtual std::shared_ptr<UIWindow> responderWindow() const { return nullptr; }

    // The undo manager of the responder chain (UndoManager.h).
    virtual std::shared_ptr<UndoManager> undoManager() const;

private:
    mutable std::shared_ptr<UndoManager> undoManager_;
};

}  // namespace zr::ui
