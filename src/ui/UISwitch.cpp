/*
 * Draws a switch of fixed size and flips it when a touch ends inside it. The state is on_, changed
 * before value-changed goes out, so that a receiver already reads the new value. drawRect() takes
 * the knob's side, the word and the colours from the same flag.
 */
#include "ui/UISwitch.h"

#include "ui/UITouch.h"
#include "ui/ControlDrawing.h"

namespace zr::ui {

UISwitch::UISwitch(CGRect frame) : UIControl(frame) { UISwitch::setFrame(frame); }

void UISwitch::setFrame(CGRect frame) { UIControl::setFrame({frame.origin, kSize}); }

void UISwitch::endTrackingWithTouchWithEvent(UITouch* touch, UIEvent* event) {
    // A null touch counts as inside, so a caller without a touch can still flip the switch.
    bool inside = !touch || pointIsInside(touch->locationInView(this));
    if (!inside) return;
    on_ = !on_;
    sendActionsForControlEvents(UIControlEventValueChanged, event);
}

void UISwitch::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    CGRect b = CGRectInset(bounds(), 0.5, 0.5);
    CGFloat r = b.size.height / 2;
    ctx->saveGState();
    if (!isEnabled()) ctx->setAlpha(0.5);
    if (on_) look::gradient(*ctx, b, look::shade(look::kTint, -0.15), look::kTint, r);
    else look::gradient(*ctx, b, UIColor::colorWithWhiteAlpha(0.86, 1), UIColor::whiteColor(), r);
    look::setStroke(*ctx, look::kControlBorder);
    ctx->setLineWidth(1);
    // bounds() is half a point larger than b on each side, so its radius grows as well: a height
    // of 28 gives r = 13.5 and an outline radius of 14.
    ctx->strokeRoundedRectInside(bounds(), r + 0.5);
    CGFloat knob = b.size.height;
    CGRect knobRect = on_ ? CGRectMake(CGRectGetMaxX(b) - knob, b.origin.y, knob, knob)
                          : CGRectMake(b.origin.x, b.origin.y, knob, knob);
    CGRect label = on_ ? CGRectMake(b.origin.x, b.origin.y, b.size.width - knob, b.size.height)
                       : CGRectMake(b.origin.x + knob, b.origin.y, b.size.width - knob, b.size.height);
    look::drawTextLine(*ctx, on_ ? "ON" : "OFF", label, UIFont::boldSystemFontOfSize(15),
                       on_ ? UIColor::whiteColor() : look::kSecondaryText);
    look::gradient(*ctx, knobRect, UIColor::whiteColor(), UIColor::colorWithWhiteAlpha(0.88, 1), knob / 2);
    look::setStroke(*ctx, look::kControlBorder);
    ctx->strokeEllipseInRect(CGRectInset(knobRect, 0.5, 0.5));
    ctx->restoreGState();
}

}  // namespace zr::ui
