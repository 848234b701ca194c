// GameTrackPadView: the game pad's small trackpad. Its four quarters are tap zones, each bound
// to a macro or, when the zone has none, to a mouse button (left for the two left quarters,
// right for the two right ones):
//
//   zone 1: x <= w/2, y <= h/2   zone 2: x > w/2, y <= h/2
//   zone 3: x <= w/2, y >  h/2   zone 4: x > w/2, y >  h/2
//
// so a point on a middle line belongs to the left or top zone.
//
// With tracking off the pad is four big buttons: pressed on touch down, all released on the
// lift. With tracking on it is also a pointer surface of the gesture engine's family, with its
// own constants (gameConstants()): one finger moves the pointer with quadratic acceleration,
// two fingers scroll, a quick tap clicks its zone (press at the lift, release 0.05 s later),
// and a double tap held down presses its zone for dragging (released 0.5 s after the lift
// unless a finger moves on the pad in that time, which resumes the drag).
//
// No stuck buttons: a cancel that leaves no finger on the pad (an incoming call) releases
// what the pad holds, and `releaseAll` (the screen going away) does too. Sends are made on the
// main thread, directly on the application delegate's connection.
//
// Main thread only (checked at the entry points).
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "trackpad/GestureEngine.h"
#include "ui/UIImageView.h"
#include "ui/UIView.h"

namespace zr {

class GameTrackPadView : public ui::UIView {
public:
    /// The halo sits this much above the finger, so the finger does not hide it.
    static constexpr double kHaloRise = 10.0;
    /// Two-finger scrolling moves by the mean of the two fingers' steps.
    static constexpr double kTwoFingerFactor = 0.5;
    static constexpr float kDefaultSpeed = 2.5f;

    /// The trackpad surface's constants with what differs here: tap distance 12.0 and time
    /// 0.2 s, click pause 0.05 s, acceleration 0.2 (times 0.6 on the companion server on a
    /// PC), drag release 0.5 s.
    static GestureConstants gameConstants();

    explicit GameTrackPadView(ui::CGRect frame = ui::CGRectZero);
    ~GameTrackPadView() override;

    // --- properties ---
    bool trackingEnabled() const { return trackingEnabled_; }
    void setTrackingEnabled(bool on) { trackingEnabled_ = on; }
    float trackingSpeed() const { return trackingSpeed_; }
    /// A negative speed would turn large moves around; it counts as 0 (as does one not finite).
    void setTrackingSpeed(float speed);
    float scrollingSpeed() const { return scrollingSpeed_; }
    void setScrollingSpeed(float speed) { scrollingSpeed_ = speed; }
    /// The macro of zone `n` (1 to 4); nullopt or empty: a mouse button.
    const std::optional<std::string>& zoneMacro(int n) const;
    void setZoneMacro(int n, std::optional<std::string> macro);
    /// The zone pictures (`buttonImage1` ... `buttonImage4`), made by the layout.
    void setZoneImage(int n, std::shared_ptr<ui::UIImageView> view);
    const std::shared_ptr<ui::UIImageView>& zoneImage(int n) const;

    // --- state ---
    int numTrackTouches() const { return numTrackTouches_; }
    int gestureState() const { return gestureState_; }
    bool lButtonDown() const { return lButtonDown_; }
    bool rButtonDown() const { return rButtonDown_; }
    bool zoneDown(int n) const;
    bool isDragging() const { return isDragging_; }
    /// Whether anything is held on the computer by this pad.
    bool holdsAnything() const;

    // --- operations ---
    /// The zone (1 to 4) of a point in the pad's coordinates.
    int zoneAt(ui::CGPoint p) const;
    void processTapDown(const ui::UITouch& touch);
    void processTapUp();
    void processTap(const ui::UITouch& touch);
    void pressLButton();
    void releaseLButton();
    void pressRButton();
    void releaseRButton();
    void processDrag(const ui::UITouch& touch);
    void processTwoFingerDrag(const ui::UITouch& a, const ui::UITouch& b);
    void doTwoFingerDragByXAndY(int x, int y);
    bool isTap(const ui::UITouch& touch) const;
    void resetButtons();
    /// The screen goes away: forgets every finger and releases whatever is held, now.
    void releaseAll();

    void touchesBeganWithEvent(const ui::UITouchSet& touches, ui::UIEvent* event) override;
    void touchesMovedWithEvent(const ui::UITouchSet& touches, ui::UIEvent* event) override;
    void touchesEndedWithEvent(const ui::UITouchSet& touches, ui::UIEvent* event) override;
    void touchesCancelledWithEvent(const ui::UITouchSet& touches, ui::UIEvent* event) override;

private:
    /// One finger on the pad (the engine's record: "x_coord", "y_coord", "timestamp", "moved",
    /// "held", "view").
    struct TouchRecord {
        const ui::UITouch* touch = nullptr;
        ui::CGPoint down;
        double timestamp = 0;
        int moved = 0;
        bool held = false;
        ui::UIViewPtr halo;
    };
    TouchRecord* recordFor(const ui::UITouch* touch);
    void dropRecord(const ui::UITouch* touch);
    void placeHalo(ui::UIView& halo, ui::CGPoint p) const;
    void releaseLater(double delay);
    void cancelRelease();
    /// The pointer step for a finger step on one axis (already truncated).
    int accelerated(int v) const;

    const GestureConstants constants_ = gameConstants();
    bool trackingEnabled_ = false;
    float trackingSpeed_ = kDefaultSpeed;
    float scrollingSpeed_ = kDefaultSpeed;
    std::array<std::optional<std::string>, 4> macros_;
    std::array<std::shared_ptr<ui::UIImageView>, 4> images_;
    std::array<bool, 4> zoneDown_{};
    std::vector<TouchRecord> records_;  ///< `beganTouches`
    int numTrackTouches_ = 0;
    int gestureState_ = kGestureNone;
    bool lButtonDown_ = false, rButtonDown_ = false;
    bool isDragging_ = false;
};

}  // namespace zr
