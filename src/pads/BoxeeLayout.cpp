// The layout "BoxeeViewController": the gesture surface over most of the screen with its
// three hints, a picture view the screen leaves empty, and the footer with the volume slider
// under the row of pad buttons that the screen adds at y 304. The slider reads the media
// centre's volume numbers, 0 to 100.
#include "pads/BoxeeViewController.h"
#include "platform/Check.h"
#include "ui/Metrics.h"
#include "ui/UIFont.h"

namespace zr {

using namespace ui;

namespace {

constexpr CGFloat kBoxeeWidth = metrics::kPhoneScreen.width;
constexpr CGFloat kBoxeeHeight =
    metrics::kPhoneScreen.height - metrics::kStatusBarHeight - metrics::kNavigationBarHeight;
constexpr CGRect kBoxeeSurfaceFrame{{10, 5}, {300, 290}};
constexpr CGFloat kBoxeeFooterTop = 370;
constexpr CGRect kBoxeeSliderFrame{{20, 8}, {280, 30}};
constexpr float kBoxeeVolumeMax = 100;
constexpr CGFloat kBoxeeHintSize = 13;
constexpr UIColor kBoxeeBackground = UIColor::colorWithRedGreenBlueAlpha(0.13, 0.14, 0.16, 1);

constexpr const char* kBoxeeHints[] = {
    "Swipe to move, tap to choose.",
    "The pad follows the media centre:",
    "menus, videos and music.",
};
constexpr CGFloat kBoxeeHintTop = 110;
constexpr CGFloat kBoxeeHintStep = 24;

}  // namespace

UIViewPtr buildBoxeeLayout(UIViewController& owner) {
    auto* screen = dynamic_cast<BoxeeViewController*>(&owner);
    ZR_CHECK(screen != nullptr);
    auto root = UIView::create(CGRectMake(0, 0, kBoxeeWidth, kBoxeeHeight));
    root->setBackgroundColor(kBoxeeBackground);
    root->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);

    BoxeeViewController::Outlets o;
    o.imageView = std::make_shared<UIImageView>(nullptr);
    o.imageView->setFrame(CGRectMake(0, 0, kBoxeeWidth, kBoxeeHeight));
    root->addSubview(o.imageView);

    o.gestureView = BoxeeGesturePadView::create(kBoxeeSurfaceFrame);
    o.gestureView->setAutoresizingMask(UIViewAutoresizingFlexibleHeight);
    for (int i = 0; i < 3; ++i) {
        auto hint = UIView::create<UILabel>(
            CGRectMake(0, kBoxeeHintTop + kBoxeeHintStep * i, kBoxeeSurfaceFrame.size.width, kBoxeeHintStep));
        hint->setText(kBoxeeHints[i]);
        hint->setTextAlignment(UITextAlignment::Center);
        hint->setTextColor(UIColor::colorWithWhiteAlpha(1, 0.6));
        hint->setBackgroundColor(UIColor::clearColor());
        hint->setFont(UIFont::systemFontOfSize(kBoxeeHintSize));
        hint->setUserInteractionEnabled(false);
        o.gestureView->addSubview(hint);
        o.gestureView->setLabel(i, hint);
    }
    root->addSubview(o.gestureView);

    o.footerView = UIView::create(CGRectMake(0, kBoxeeFooterTop, kBoxeeWidth, kBoxeeHeight - kBoxeeFooterTop));
    o.footerView->setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleWidth);
    o.volumeSlider = UIView::create<UISlider>(kBoxeeSliderFrame);
    o.volumeSlider->setMinimumValue(0);
    o.volumeSlider->setMaximumValue(kBoxeeVolumeMax);
    o.volumeSlider->setValue(kBoxeeVolumeMax / 2);
    o.volumeSlider->setAccessibilityLabel("Volume");
    o.footerView->addSubview(o.volumeSlider);
    root->addSubview(o.footerView);

    screen->setOutlets(std::move(o));
    return root;
}

}  // namespace zr
