// GameArrowPadView: the game pad's thumbstick. A thumb picture follows the finger on a ring
// around the pad's centre; the direction it is pushed in holds up to two of four macros (up,
// down, left, right; two at once on the diagonals, where the sectors overlap by 20 degrees)
// and releases them as the direction changes. Inside the ring (the dead zone) nothing is held.
// Lifting or cancelling the finger, and the owner's `resetKeys` when the screen goes away,
// release every held macro, so no key stays down on the computer.
//
// The pad is made by the game pad screen's layout; the touch is taken in the pad's own
// coordinates, in which the thumb is placed too. Sends go through the application delegate's
// connection: option 1 (press and hold) on entering a sector, option 2 (release) on leaving.
//
// Main thread only (checked at the entry points).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/UIImageView.h"
#include "ui/UIView.h"

namespace zr {

class GameArrowPadView : public ui::UIView {
public:
    /// Outside this distance from the centre a touch steers; at or inside it, nothing is held.
    static constexpr double kRingRadius = 39.0;
    /// The thumb's origin is the target point minus this (a 94-point thumb centred on it).
    static constexpr double kThumbOffset = 47.0;

    explicit GameArrowPadView(ui::CGRect frame = ui::CGRectZero);

    // --- macros (nullopt: that direction sends nothing) ---
    const std::optional<std::string>& uKey() const { return uKey_; }
    const std::optional<std::string>& dKey() const { return dKey_; }
    const std::optional<std::string>& lKey() const { return lKey_; }
    const std::optional<std::string>& rKey() const { return rKey_; }
    void setUKey(std::optional<std::string> m) { uKey_ = std::move(m); }
    void setDKey(std::optional<std::string> m) { dKey_ = std::move(m); }
    void setLKey(std::optional<std::string> m) { lKey_ = std::move(m); }
    void setRKey(std::optional<std::string> m) { rKey_ = std::move(m); }

    // --- state ---
    bool uKeyDown() const { return uKeyDown_; }
    bool dKeyDown() const { return dKeyDown_; }
    bool lKeyDown() const { return lKeyDown_; }
    bool rKeyDown() const { return rKeyDown_; }
    const std::shared_ptr<ui::UIImageView>& thumbStick() const { return thumbStick_; }
    void setThumbStick(std::shared_ptr<ui::UIImageView> thumb) { thumbStick_ = std::move(thumb); }

    // --- operations ---
    /// Presses and releases the four macros for a direction in degrees (0 right, 90 up).
    void processAngle(double degrees);
    /// Releases every held macro: up, down, left, right.
    void resetKeys();
    void keyDown(const std::optional<std::string>& macro);
    void keyUp(const std::optional<std::string>& macro);
    void moveThumbstick(ui::CGPoint point);
    void resetThumbstick();

    void touchesBeganWithEvent(const ui::UITouchSet& touches, ui::UIEvent* event) override;
    void touchesMovedWithEvent(const ui::UITouchSet& touches, ui::UIEvent* event) override;
    void touchesEndedWithEvent(const ui::UITouchSet& touches, ui::UIEvent* event) override;
    void touchesCancelledWithEvent(const ui::UITouchSet& touches, ui::UIEvent* event) override;

private:
    void steer(const ui::UITouchSet& touches, bool moved);

    std::optional<std::string> uKey_, dKey_, lKey_, rKey_;
    bool uKeyDown_ = false, dKeyDown_ = false, lKeyDown_ = false, rKeyDown_ = false;
    std::shared_ptr<ui::UIImageView> thumbStick_;
};

}  // namespace zr
