// The layout "GestureViewController": the gesture surface over most of the screen, with its
// three help labels, and the footer with the volume slider under the row of pad buttons that
// the screen adds at y 304.
#include "pads/GestureViewController.h"
#include "pads/PadsLayouts.h"
#include "platform/Check.h"
#include "ui/Metrics.h"

namespace zr {

using namespace ui;

namespace {

constexpr CGFloat kGestureScreenWidth = metrics::kPhoneScreen.width;
constexpr CGFloat kGestureScreenHeight = metrics::kPhoneScreen.height - metrics::kStatusBarHeight - metrics::kNavigationBarHeight;
constexpr CGRect kSurfaceFrame{{10, 5}, {300, 290}};
constexpr CGFloat kFooterTop = 370;
constexpr CGRect kSliderFrame{{20, 8}, {280, 30}};
constexpr CGFloat kLabelFontSize = 13;
constexpr UIColor kBackground = UIColor::colorWithRedGreenBlueAlpha(0.13, 0.14, 0.16, 1);

/// The surface's own hints, hidden by the first touch.
constexpr const char* kHints[] = {
    "Swipe, tap or pinch to run this mode's actions.",
    "Tap the title to name the gestures.",
    "Swipe the buttons below to change modes.",
};
constexpr CGFloat kHintTop = 110;
constexpr CGFloat kHintStep = 24;

}  // namespace

UIViewPtr buildGestureLayout(UIViewController& owner) {
    auto* screen = dynamic_cast<GestureViewController*>(&owner);
    ZR_CHECK(screen != nullptr);
    auto root = UIView::create(CGRectMake(0, 0, kGestureScreenWidth, kGestureScreenHeight));
    root->setBackgroundColor(kBackground);
    root->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);

    GestureViewController::Outlets o;
    o.gestureView = GesturePadView::create(kSurfaceFrame);
    o.gestureView->setAutoresizingMask(UIViewAutoresizingFlexibleHeight);
    for (int i = 0; i < 3; ++i) {
        auto hint =
            UIView::create<UILabel>(CGRectMake(0, kHintTop + kHintStep * i, kSurfaceFrame.size.width, kHintStep));
        hint->setText(kHints[i]);
        hint->setTextAlignment(UITextAlignment::Center);
        hint->setTextColor(UIColor::colorWithWhiteAlpha(1, 0.6));
        hint->setBackgroundColor(UIColor::clearColor());
        hint->setFont(UIFont::systemFontOfSize(kLabelFontSize));
        hint->setUserInteractionEnabled(false);
        o.gestureView->addSubview(hint);
        o.gestureView->setLabel(i, hint);
    }
    root->addSubview(o.gestureView);

    o.footerView = UIView::create(CGRectMake(0, kFooterTop, kGestureScreenWidth, kGestureScreenHeight - kFooterTop));
    o.footerView->setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleWidth);
    o.volumeSlider = UIView::create<UISlider>(kSliderFrame);
    o.volumeSlider->setMinimumValue(0);
    o.volumeSlider->setMaximumValue(1);
    o.volumeSlider->setValue(0.5f);
    o.volumeSlider->setAccessibilityLabel("Volume");
    o.footerView->addSubview(o.volumeSlider);
    root->addSubview(o.footerView);

    screen->setOutlets(std::move(o));
    return root;
}

}  // namespace zr
