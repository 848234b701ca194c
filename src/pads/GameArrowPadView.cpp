/*
 * Turns a finger's position on the pad into held direction macros and a thumb picture that follows
 * the finger. Began and moved touches go through steer, which measures the first touch against the
 * centre: beyond the ring it pins the thumb to the ring and passes the direction to processAngle,
 * otherwise it releases what is held. The four held flags are the shared state: processAngle sends
 * only when one changes, so a finger resting in a sector sends its press once.
 */
#include "pads/GameArrowPadView.h"

#include <cmath>
#include <numbers>

#include "platform/Check.h"
#include "remote/RemoteConnection.h"
#include "screens/AppServices.h"
#include "ui/UITouch.h"

namespace zr {

using ui::CGPoint;

namespace {

// Sector bounds in degrees, all strict; neighbouring sectors overlap by 20 degrees.
constexpr double kRightLimit = 55;  // -55 < a < 55
constexpr double kUpLow = 35;       // 35 < a < 145
constexpr double kUpHigh = 145;
// Left straddles the point where atan2 jumps from 180 to -180, so it is two half-ranges joined by
// an "or", not one interval.
constexpr double kLeftLimit = 125;  // a > 125 or a < -125
constexpr double kDownLow = -145;   // -145 < a < -35
constexpr double kDownHigh = -35;

constexpr int kPressAndHold = 1;
constexpr int kRelease = 2;

}  // namespace

GameArrowPadView::GameArrowPadView(ui::CGRect frame) : UIView(frame) { setMultipleTouchEnabled(true); }

// --- steering ---

void GameArrowPadView::steer(const ui::UITouchSet& touches, bool moved) {
    if (touches.empty()) return;
    const CGPoint p = touches.front()->locationInView(this);
    const CGPoint c{bounds().size.width / 2, bounds().size.height / 2};
    const double d = std::hypot(p.x - c.x, p.y - c.y);
    // The direction exists only outside the ring: at the centre there is none to divide by.
    if (d > kRingRadius) {
        // View y grows downwards, so it is subtracted the other way round to make up positive.
        // With the centre at (50, 50), a touch at (90, 10) is about 56.6 away and gives 45
        // degrees; the thumb goes to about (77.6, 22.4), and right and up are both held.
        const double a = std::atan2(c.y - p.y, p.x - c.x);
        moveThumbstick({c.x + std::cos(a) * kRingRadius, c.y - std::sin(a) * kRingRadius});
        processAngle(a * 180.0 / std::numbers::pi);
        return;
    }
    // Inside the ring the thumb follows a drag freely, but a touch that only begins there leaves
    // it where it is.
    if (moved) moveThumbstick(p);
    resetKeys();
}

void GameArrowPadView::processAngle(double a) {
    ZR_DCHECK_MAIN_THREAD();
    struct Direction {
        bool inside;
        bool& held;
        const std::optional<std::string>& macro;
    };
    const Direction order[] = {
        {-kRightLimit < a && a < kRightLimit, rKeyDown_, rKey_},
        {a > kLeftLimit || a < -kLeftLimit, lKeyDown_, lKey_},
        {kUpLow < a && a < kUpHigh, uKeyDown_, uKey_},
        {kDownLow < a && a < kDownHigh, dKeyDown_, dKey_},
    };
    // Moving from 45 to 90 degrees releases right and leaves up alone, as its flag is already set.
    for (const Direction& d : order) {
        if (d.inside && !d.held) {
            d.held = true;
            keyDown(d.macro);
        } else if (!d.inside && d.held) {
            d.held = false;
            keyUp(d.macro);
        }
    }
}

void GameArrowPadView::resetKeys() {
    ZR_DCHECK_MAIN_THREAD();
    if (uKeyDown_) keyUp(uKey_);
    if (dKeyDown_) keyUp(dKey_);
    if (lKeyDown_) keyUp(lKey_);
    if (rKeyDown_) keyUp(rKey_);
    // With the flags cleared, a second call sends nothing.
    uKeyDown_ = dKeyDown_ = lKeyDown_ = rKeyDown_ = false;
}

// --- sends ---

void GameArrowPadView::keyDown(const std::optional<std::string>& macro) {
    // A direction without a macro sends nothing (the file had no "arrowpad").
    if (!macro) return;
    if (auto conn = AppServices::sharedConn()) conn->doMacroWithOptionOnProfile(*macro, kPressAndHold, true);
}

void GameArrowPadView::keyUp(const std::optional<std::string>& macro) {
    if (!macro) return;
    if (auto conn = AppServices::sharedConn()) conn->doMacroWithOptionOnProfile(*macro, kRelease, true);
}

// --- the thumb ---

void GameArrowPadView::moveThumbstick(CGPoint q) {
    if (!thumbStick_) return;
    ui::CGRect f = thumbStick_->frame();
    f.origin = {q.x - kThumbOffset, q.y - kThumbOffset};
    thumbStick_->setFrame(f);
}

void GameArrowPadView::resetThumbstick() { moveThumbstick({bounds().size.width / 2, bounds().size.height / 2}); }

// --- touches ---

void GameArrowPadView::touchesBeganWithEvent(const ui::UITouchSet& touches, ui::UIEvent*) {
    ZR_DCHECK_MAIN_THREAD();
    steer(touches, false);
}

void GameArrowPadView::touchesMovedWithEvent(const ui::UITouchSet& touches, ui::UIEvent*) {
    ZR_DCHECK_MAIN_THREAD();
    steer(touches, true);
}

void GameArrowPadView::touchesEndedWithEvent(const ui::UITouchSet&, ui::UIEvent*) {
    ZR_DCHECK_MAIN_THREAD();
    resetKeys();
    resetThumbstick();
}

void GameArrowPadView::touchesCancelledWithEvent(const ui::UITouchSet&, ui::UIEvent*) {
    ZR_DCHECK_MAIN_THREAD();
    resetKeys();
    resetThumbstick();
}

}  // namespace zr
