/*
 * Draws a progress bar in layers: a rounded grey track, a tinted fill over its left part, then a
 * border on top. The setters store state and ask for a redraw; drawRect reads that state.
 */
#include "ui/UIProgressView.h"

#include <algorithm>

#include "ui/ControlDrawing.h"

namespace zr::ui {

UIProgressView::UIProgressView(UIProgressViewStyle style)
    : UIView(CGRectMake(0, 0, 150, kHeight)), style_(style) {
    setOpaque(false);
}

void UIProgressView::setProgress(float p) {
    progress_ = std::clamp(p, 0.0f, 1.0f);
    setNeedsDisplay();
}

CGSize UIProgressView::sizeThatFits(CGSize) const { return {bounds().size.width, kHeight}; }

void UIProgressView::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    CGRect b = bounds();
    // The track keeps its height and is centred vertically: in bounds 20 high it starts at y =
    // 5.5.
    CGRect track = CGRectMake(b.origin.x, CGRectGetMidY(b) - kHeight / 2, b.size.width, kHeight);
    CGFloat r = kHeight / 2;
    bool bar = style_ == UIProgressViewStyle::Bar;
    look::gradient(*ctx, track, UIColor::colorWithWhiteAlpha(bar ? 0.35 : 0.8, 1),
                   UIColor::colorWithWhiteAlpha(bar ? 0.5 : 0.97, 1), r);
    CGFloat w = track.size.width * progress_;
    if (w > 0) {
        UIColor tint = progressTint_ ? *progressTint_ : look::kTint;
        // At least as wide as it is high, so both round ends fit: progress 0.01 of 150 gives 1.5,
        // drawn as 9.
        look::gradient(*ctx, CGRectMake(track.origin.x, track.origin.y, std::max(w, kHeight), kHeight),
                       look::shade(tint, 0.3), tint, r);
    }
    look::setStroke(*ctx, look::kControlBorder);
    ctx->setLineWidth(1);
    ctx->strokeRoundedRectInside(track, r);
}

}  // namespace zr::ui
