// The window: root of a view tree, owner of the first responder, and the
// place where touches enter.
//
// Touch delivery follows the platform: a new finger is hit-tested once and
// stays bound to that view until it lifts. For each event the gesture
// recognisers of the touched views (and their ancestors) see the touches
// first, then each view receives one call per phase (began, moved, ended,
// cancelled) with its touches of that phase. A view with
// `multipleTouchEnabled` NO receives only its first finger; later fingers
// that hit it while that one is down are not delivered (they still appear in
// `allTouches`). A stationary finger in an event has previous == current
// location. A recogniser that takes a new finger for itself
// (`takesTouchFromSubviews`: a scroll view's drag while its content moves)
// keeps it from every view and from the recognisers of the views under its
// own, decided as the finger is bound, before any recogniser hears of it.
//
// Tap counts and scripts: see TouchScript.h.
//
// Drawing follows change: the views of a window tell it which parts of it
// they changed (UIView.h), and the window keeps them as its dirty region
// until whoever shows the window on a screen takes them to draw them
// (ViewRendering.h's WindowPicture). The first change after the region was
// taken calls the frame request handler, once, so that a screen schedules
// one frame; a window nobody shows only gathers the region.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/Metrics.h"
#include "ui/TouchScript.h"
#include "ui/UITouch.h"
#include "ui/UIView.h"

namespace zr::platform {
class Timer;
}

namespace zr::ui {

class UIGestureRecognizer;
class UIKeyboardView;
class UIViewController;

// What the on-screen keyboard reports when it shows or hides.
struct KeyboardSettings {
    // NO = a hardware keyboard: no show/hide notifications are posted.
    bool softwareKeyboard = true;
    // The window shows a keyboard of its own in the keyboard area while a
    // software keyboard shows (UIKeyboardView.h): the host draws no other.
    bool drawn = false;
    CGFloat height = metrics::kKeyboardHeightPhonePortrait;
    double animationDuration = metrics::kKeyboardAnimationDuration;
};

class UIWindow : public UIView {
public:
    explicit UIWindow(CGRect frame = CGRectMake(0, 0, 320, 480));
    ~UIWindow() override;
    /// Moving the window leaves the drawn keyboard at the bottom of the screen.
    void setFrame(CGRect frame) override;

    // --- Key window ---
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    static std::shared_ptr<UIWindow> keyWindow();

    // --- Root view controller ---
    // Its view fills the window; it appears at once (and the previous root
    // disappears).
    std::shared_ptr<UIViewController> rootViewController() const { return rootViewController_; }
    void setRootViewController(const std::shared_ptr<UIViewController>& controller);

    // --- First responder ---
    std::shared_ptr<UIResponder> firstResponder() const { return firstResponder_.lock(); }
    // Sets the slot directly (used by UIResponder).
    // The views that gain and lose the focus are drawn again.
    void setFirstResponder(const std::shared_ptr<UIResponder>& responder);
    // Posts the keyboard show notifications when a text input is first
    // responder (again at each change of text input), the hide ones when text
    // input has stopped.
    void updateKeyboard();

    // --- Host keyboard ---
    // Key presses and text from a host keyboard (the simulator's, a test's),
    // for whoever holds the focus. Each goes to the first responder and on
    // along the responder chain until a responder handles it
    // (hostTextTyped / hostKeyPressed). A text field or text view that is
    // first responder and does not handle it itself edits as the on-screen
    // keyboard would: text is typed (a line break is the Return key in a
    // single-line field), Backspace deletes backward, Return presses Return,
    // Tab types "\t", Left/Right move the cursor. Returns whether a
    // responder took it; nothing happens without a first responder (the
    // window itself then gets the call). Main thread.
    bool deliverText(const std::string& text);
    bool deliverKey(const UIHostKeyPress& press);

    // --- The screen ---
    // The window stands on its screen as a view stands in its superview (by its centre,
    // transform and bounds: its frame), and the screen is the window's size at the origin, so a
    // window at the origin fills it. A screen that makes room above the keyboard moves its
    // window up: the content then shows higher, the window's top goes off the screen, and at
    // the bottom the screen shows what of the window lies below its bounds (the drawn keyboard,
    // which keeps to the bottom of the screen). Pictures of the window (ViewRendering.h), the
    // dirty region, touches from the glass, the finder and the keyboard's place all follow it.
    /// Window coordinates to the screen's.
    CGAffineTransform transformToScreen() const;
    /// The screen in window coordinates: the part of the window's plane that shows.
    CGRect screenRectInWindow() const;
    /// A point or rectangle on the screen (where a finger touches the glass) in window
    /// coordinates, and a rectangle of the window on the screen.
    CGPoint convertPointFromScreen(CGPoint point) const { return pointFromSuperview(point); }
    CGRect convertRectFromScreen(CGRect rect) const;
    CGRect convertRectToScreen(CGRect rect) const;
    /// The window takes the touches of its whole screen (it is the only window on it), also
    /// where a moved window's screen lies beyond its bounds: the drawn keyboard stands there.
    bool pointInsideWithEvent(CGPoint point, UIEvent* event) const override;

    // --- Keyboard ---
    static KeyboardSettings& keyboardSettings();
    // The keyboard's frame in this window's coordinates while it shows: the bottom of the
    // screen, also when the window was moved.
    CGRect keyboardFrame() const;
    // The drawn keyboard while it shows (KeyboardSettings::drawn), else null.
    std::shared_ptr<UIKeyboardView> keyboardView() const;
    // Whether a keyboard outside the view tree shows (a text input is first responder, the
    // keyboard is not a hardware one, and the host shows it): what lies under keyboardFrame is
    // hidden then. The drawn keyboard (keyboardView) is a view in the tree instead: it hides
    // what lies under it as any view in front does, and shows texts of its own (its keys).
    bool isKeyboardShown() const {
        return keyboardShown_ && keyboardSettings().softwareKeyboard && !keyboardSettings().drawn;
    }

    // --- Touches ---
    static TouchSettings& touchSettings() { return zr::ui::touchSettings(); }
    // Delivers one event made of these steps (fingers that begin, move or
    // end together), at the clock's current time. A step for a finger that
    // is not down (or a Began for one that is) is ignored.
    void sendTouchSteps(const std::vector<TouchStep>& steps);
    // The same at `moment` (clock seconds, not after now): the moment the fingers were there,
    // given by a driver that keeps a timeline of its own and may run late on a busy machine
    // (the simulator's fingers). What the touches' times decide (tap counts, a pan's speed, a
    // finger's rest before it lifts) is then as the driver meant it.
    void sendTouchStepsAt(const std::vector<TouchStep>& steps, double moment);
    // Plays a script: consecutive steps with the same time form one event;
    // before each event the main run loop advances to that time (so timers
    // and delayed performs due on the way fire in order).
    void playTouchScript(const std::vector<TouchStep>& steps);
    // A system cancel (an alert, a call): every finger down is cancelled.
    void cancelAllTouches();
    // The touch of a finger that is down, or null.
    std::shared_ptr<UITouch> touchForFinger(int finger) const { return tracker_.touchForFinger(finger); }
    const UITouchSet& activeTouches() const { return tracker_.active(); }

    // --- Motion ---
    // A shake: motionBegan then motionEnded to the first responder (the
    // window when there is none), following the responder chain.
    void shake();
    void sendMotion(UIEventSubtype motion, bool began, bool cancelled = false);

    // --- Gesture recognisers (used by UIGestureRecognizer) ---
    // Recognisers that have received touches since their last reset.
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& recognizersInPlay() const { return inPlay_; }
    // Stops delivery of these touches to their views, sending
    // touchesCancelled to views that have seen them begin.
    void cancelTouchesInViews(const UITouchSet& touches);
    // Resets recognisers that are finished and hold no touches.
    void sweepRecognizers();

    // --- Drawing ---
    // `rect` (window coordinates) must be drawn again in the next frame; only what of it lies
    // on the screen is kept.
    void setNeedsDisplayInWindowRect(CGRect rect);
    // The window has work for the next frame (a layout at least), even with
    // nothing to draw yet.
    void setNeedsFrame();
    // A view whose layer is being changed: its area is marked again just
    // before the next frame draws, when the change has been made.
    void setNeedsDisplayOfViewBeforeDrawing(const std::shared_ptr<UIView>& view);
    // Whether a frame has been requested since the region was last taken.
    bool needsFrame() const { return frameRequested_; }
    // What is dirty now, in window coordinates (a few rectangles; overlapping
    // ones are merged, and many become their bounding box).
    const std::vector<CGRect>& dirtyRegion() const { return dirty_; }
    // Marks the views whose layers changed, then hands over the dirty region
    // and starts a new one (the next change requests a frame again). The
    // caller lays the window out first, so that layout changes are in it.
    std::vector<CGRect> takeDirtyRegion();
    // Called when a window with no frame requested gets a change: a screen
    // that shows windows schedules a frame. One handler for the process
    // (the simulator's screen); null: none.
    static void setFrameRequestHandler(std::function<void(UIWindow&)> handler);
    static bool hasFrameRequestHandler();

    // Draws the status bar strip at the top while the application shows it
    // (the handset's own bar, so that a render of the window looks like the
    // screen); views in front of it cover it.
    void drawRect(CGRect rect) override;
    // The drawn keyboard follows the window's size and stays in front of
    // the views added later, alert panels excepted (the phone shows alerts
    // above the keyboard).
    void layoutSubviews() override;
    void didAddSubview(const UIViewPtr& subview) override;

private:
    friend class UIResponder;
    void deliver(UIEvent& event, const UITouchSet& changed);
    /// Puts the drawn keyboard and the showing alerts and sheets on the screen as it now
    /// stands in the window.
    void placeOnScreen();

    std::shared_ptr<UIViewController> rootViewController_;
    std::weak_ptr<UIResponder> firstResponder_;
    bool keyboardShown_ = false;
    std::shared_ptr<UIKeyboardView> keyboardView_;
    // The status bar's clock: the strip is drawn again when the minute
    // turns, while a screen shows the window.
    std::shared_ptr<platform::Timer> clockTimer_;
    std::vector<CGRect> dirty_;
    bool frameRequested_ = false;
    std::vector<std::weak_ptr<UIView>> layerChanges_;
    // Set while a new first responder makes the old one resign, so that
    // moving between text inputs does not hide the keyboard in between.
    bool handingOver_ = false;
    TouchTracker tracker_;
    std::vector<std::shared_ptr<UIGestureRecognizer>> inPlay_;
};

}  // namespace zr::ui
