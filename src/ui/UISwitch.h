// On/off switches: a tap (touch-up inside) flips the switch and sends
// value-changed; setting `on` in code sends nothing. The size is fixed.
#pragma once

#include "ui/Metrics.h"
#include "ui/UIControl.h"

namespace zr::ui {

class UISwitch : public UIControl {
public:
    static constexpr CGSize kSize = metrics::kSwitchSize;

    explicit UISwitch(CGRect frame = CGRectZero);

    bool isOn() const { return on_; }
    void setOn(bool on) { on_ = on; setNeedsDisplay(); }
    void setOnAnimated(bool on, bool animated) { (void)animated; on_ = on; setNeedsDisplay(); }

    void setFrame(CGRect frame) override;
    CGSize sizeThatFits(CGSize) const override { return kSize; }
    void drawRect(CGRect rect) override;
    void endTrackingWithTouchWithEvent(UITouch* touch, UIEvent* event) override;
    bool preventsRecognitionBy(const UIGestureRecognizer& recognizer) const override {
        return isSingleTapRecognizer(recognizer);
    }

private:
    bool on_ = false;
};

}  // namespace zr::ui
