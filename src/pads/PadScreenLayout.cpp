/*
 * Assembles a pad's screen from back to front: the optional backdrop, then the caller's surface
 * with three hint labels inside it, then the footer holding the volume slider. Positions are laid
 * out for a phone-sized root, and the autoresizing masks adapt them when it grows. The surface
 * also receives the hint labels by index.
 */
#include "pads/PadScreenLayout.h"

#include "ui/Metrics.h"
#include "ui/UIFont.h"

namespace zr {

using namespace ui;

namespace {

constexpr CGFloat kPadScreenWidth = metrics::kPhoneScreenUnderNavigationBar.width;
constexpr CGFloat kPadScreenHeight = metrics::kPhoneScreenUnderNavigationBar.height;
constexpr CGFloat kPadFooterTop = 370;
constexpr CGRect kPadSliderFrame{{20, 8}, {280, 30}};
constexpr CGFloat kPadHintSize = 13;
constexpr CGFloat kPadHintTop = 110;
constexpr CGFloat kPadHintStep = 24;
constexpr UIColor kPadBackground = UIColor::colorWithRedGreenBlueAlpha(0.13, 0.14, 0.16, 1);

}  // namespace

PadScreenViews buildPadScreenLayout(const std::shared_ptr<GesturePadView>& surface,
                                    const std::array<const char*, 3>& hints, float volumeMax,
                                    const std::shared_ptr<UIView>& backdrop) {
    PadScreenViews views;
    views.root = UIView::create(CGRectMake(0, 0, kPadScreenWidth, kPadScreenHeight));
    views.root->setBackgroundColor(kPadBackground);
    views.root->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    if (backdrop) {
        backdrop->setFrame(CGRectMake(0, 0, kPadScreenWidth, kPadScreenHeight));
        views.root->addSubview(backdrop);
    }

    // Only the height follows the root; the surface keeps its width and its distance from the left
    // edge when the screen widens.
    surface->setAutoresizingMask(UIViewAutoresizingFlexibleHeight);
    for (int i = 0; i < 3; ++i) {
        // Hint positions count from the surface's own top: 110, 134 and 158 there are 115, 139 and
        // 163 on the screen.
        auto hint = UIView::create<UILabel>(
            CGRectMake(0, kPadHintTop + kPadHintStep * i, kPadSurfaceFrame.size.width, kPadHintStep));
        hint->setText(hints[i]);
        hint->setTextAlignment(UITextAlignment::Center);
        hint->setTextColor(UIColor::colorWithWhiteAlpha(1, 0.6));
        hint->setBackgroundColor(UIColor::clearColor());
        hint->setFont(UIFont::systemFontOfSize(kPadHintSize));
        hint->setUserInteractionEnabled(false);
        surface->addSubview(hint);
        surface->setLabel(i, hint);
    }
    views.root->addSubview(surface);

    views.footerView = UIView::create(CGRectMake(0, kPadFooterTop, kPadScreenWidth, kPadScreenHeight - kPadFooterTop));
    views.footerView->setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleWidth);
    views.volumeSlider = UIView::create<UISlider>(kPadSliderFrame);
    // The range comes before the value, because a slider clamps its value to its current range;
    // with a `volumeMax` of 100 it starts at 50.
    views.volumeSlider->setMinimumValue(0);
    views.volumeSlider->setMaximumValue(volumeMax);
    views.volumeSlider->setValue(volumeMax / 2);
    views.volumeSlider->setAccessibilityLabel("Volume");
    views.footerView->addSubview(views.volumeSlider);
    views.root->addSubview(views.footerView);
    return views;
}

}  // namespace zr
