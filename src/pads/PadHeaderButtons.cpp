#include "pads/PadHeaderButtons.h"

#include "ui/UIFont.h"
#include "ui/UIImage.h"
#include "ui/UILabel.h"

namespace zr {

using namespace ui;

namespace {

constexpr CGRect kPadHeaderButtonFrame{{0, 0}, {55, 31}};
constexpr int kPadBackCap = 14;
constexpr int kPadButtonCap = 5;
constexpr double kPadHeaderFontSize = 12;

UIImagePtr stretchableHeader(const char* name, int leftCap) {
    auto image = UIImage::imageNamed(name);
    return image ? image->stretchableImageWithLeftCapWidthTopCapHeight(leftCap, 0) : nullptr;
}

}  // namespace

std::shared_ptr<UIButton> makePadBackButton() {
    auto back = UIButton::buttonWithType(UIButtonType::Custom);
    back->setBackgroundImageForState(stretchableHeader("header-back.png", kPadBackCap), UIControlStateNormal);
    auto pressed = stretchableHeader("header-back-pressed.png", kPadBackCap);
    back->setBackgroundImageForState(pressed, UIControlStateHighlighted);
    back->setBackgroundImageForState(pressed, UIControlStateSelected);
    back->setImageForState(UIImage::imageNamed("header-icon-trackpad.png"), UIControlStateNormal);
    back->setImageForState(UIImage::imageNamed("header-icon-trackpad-click.png"), UIControlStateHighlighted);
    back->setImageForState(UIImage::imageNamed("header-icon-trackpad-click.png"), UIControlStateSelected);
    back->setTitleColorForState(UIColor::whiteColor(), UIControlStateNormal);
    back->setAdjustsImageWhenHighlighted(false);
    back->setImageEdgeInsets({0, 9, 0, 0});
    back->setTitleEdgeInsets({-1, 9, 0, 0});
    back->setFrame(kPadHeaderButtonFrame);
    // Known by its picture only: named for what it does, so scripts and tests find it.
    back->setAccessibilityLabel("Trackpad");
    return back;
}

std::shared_ptr<UIButton> makePadSettingsButton() {
    auto settings = UIButton::buttonWithType(UIButtonType::Custom);
    auto normal = stretchableHeader("header-button.png", kPadButtonCap);
    auto pressed = stretchableHeader("header-button-pressed.png", kPadButtonCap);
    settings->setBackgroundImageForState(normal, UIControlStateNormal);
    settings->setBackgroundImageForState(pressed, UIControlStateHighlighted);
    settings->setBackgroundImageForState(pressed, UIControlStateSelected);
    settings->setImageForState(UIImage::imageNamed("header-icon-settings.png"), UIControlStateNormal);
    settings->setImageForState(UIImage::imageNamed("header-icon-settings-click.png"), UIControlStateHighlighted);
    settings->setImageForState(UIImage::imageNamed("header-icon-settings-click.png"), UIControlStateSelected);
    settings->setFrame(kPadHeaderButtonFrame);
    settings->titleLabel()->setFont(UIFont::boldSystemFontOfSize(kPadHeaderFontSize));
    settings->titleLabel()->setShadowOffset({0, -1});
    settings->setReversesTitleShadowWhenHighlighted(true);
    settings->setAdjustsImageWhenHighlighted(false);
    settings->setAccessibilityLabel("Settings");
    return settings;
}

}  // namespace zr
