/*
 * Builds the back and settings buttons of a pad screen's header and carries out the way back.
 * setPadHeaderButtons makes both buttons, ties each callback to the target under an action name
 * and places them left and right in the navigation item. dismissPadScreen stands apart from the
 * buttons and chooses between popping and dismissing by the screen's place in its navigation
 * stack.
 */
#include "pads/PadHeaderButtons.h"

#include "ui/UIFont.h"
#include "ui/UIImage.h"
#include "ui/UILabel.h"

namespace zr {

using namespace ui;

namespace {

constexpr CGRect kPadHeaderButtonFrame{{0, 0}, {55, 31}};
// The back picture keeps its first 14 points unstretched, against the default cap of 5 that the
// settings button uses.
constexpr int kPadBackCap = 14;
constexpr double kPadHeaderFontSize = 12;

}  // namespace

UIImagePtr stretchablePadHeaderPicture(const char* name, int leftCap) {
    // A picture that cannot be loaded gives null, which the button makers pass on as the
    // background image.
    auto image = UIImage::imageNamed(name);
    return image ? image->stretchableImageWithLeftCapWidthTopCapHeight(leftCap, 0) : nullptr;
}

std::shared_ptr<UIButton> makePadBackButton() {
    auto back = UIButton::buttonWithType(UIButtonType::Custom);
    back->setBackgroundImageForState(stretchablePadHeaderPicture("header-back.png", kPadBackCap), UIControlStateNormal);
    auto pressed = stretchablePadHeaderPicture("header-back-pressed.png", kPadBackCap);
    // Highlighted and selected share one picture, so a selected button looks the same as one held
    // down.
    back->setBackgroundImageForState(pressed, UIControlStateHighlighted);
    back->setBackgroundImageForState(pressed, UIControlStateSelected);
    back->setImageForState(UIImage::imageNamed("header-icon-trackpad.png"), UIControlStateNormal);
    back->setImageForState(UIImage::imageNamed("header-icon-trackpad-click.png"), UIControlStateHighlighted);
    back->setImageForState(UIImage::imageNamed("header-icon-trackpad-click.png"), UIControlStateSelected);
    back->setTitleColorForState(UIColor::whiteColor(), UIControlStateNormal);
    // The pressed look comes from pictures of its own; without this, UIKit would also darken the
    // icon while the button is held.
    back->setAdjustsImageWhenHighlighted(false);
    // Insets on the left alone push the icon, and below it the title, to the right within the
    // 55-point button.
    back->setImageEdgeInsets({0, 9, 0, 0});
    back->setTitleEdgeInsets({-1, 9, 0, 0});
    back->setFrame(kPadHeaderButtonFrame);
    // Known by its picture only: named for what it does, so scripts and tests find it.
    back->setAccessibilityLabel("Trackpad");
    return back;
}

std::shared_ptr<UIButton> makePadSettingsButton() {
    auto settings = UIButton::buttonWithType(UIButtonType::Custom);
    auto normal = stretchablePadHeaderPicture("header-button.png");
    auto pressed = stretchablePadHeaderPicture("header-button-pressed.png");
    settings->setBackgroundImageForState(normal, UIControlStateNormal);
    settings->setBackgroundImageForState(pressed, UIControlStateHighlighted);
    settings->setBackgroundImageForState(pressed, UIControlStateSelected);
    settings->setImageForState(UIImage::imageNamed("header-icon-settings.png"), UIControlStateNormal);
    settings->setImageForState(UIImage::imageNamed("header-icon-settings-click.png"), UIControlStateHighlighted);
    settings->setImageForState(UIImage::imageNamed("header-icon-settings-click.png"), UIControlStateSelected);
    settings->setFrame(kPadHeaderButtonFrame);
    settings->titleLabel()->setFont(UIFont::boldSystemFontOfSize(kPadHeaderFontSize));
    settings->titleLabel()->setShadowOffset({0, -1});
    // While the button is held, the title's shadow flips from one point above the text to one
    // point below.
    settings->setReversesTitleShadowWhenHighlighted(true);
    settings->setAdjustsImageWhenHighlighted(false);
    settings->setAccessibilityLabel("Settings");
    return settings;
}

void setPadHeaderButtons(UINavigationItem& item, platform::Target target, std::function<void()> back,
                         std::function<void()> settings) {
    // Adapts a plain callback to the control's handler signature, dropping the sender and the
    // event. The callback runs without a test for empty, so both have to be set.
    auto action = [](std::function<void()> run) { return [run = std::move(run)](UIControl&, UIEvent*) { run(); }; };
    auto backButton = makePadBackButton();
    backButton->addTargetActionForControlEvents(target, "dismiss", action(std::move(back)),
                                                UIControlEventTouchUpInside);
    item.setLeftBarButtonItem(UIBarButtonItem::withCustomView(backButton));
    auto settingsButton = makePadSettingsButton();
    settingsButton->addTargetActionForControlEvents(target, "raiseSettings", action(std::move(settings)),
                                                    UIControlEventTouchUpInside);
    item.setRightBarButtonItem(UIBarButtonItem::withCustomView(settingsButton));
}

void dismissPadScreen(UIViewController& screen) {
    auto nav = screen.navigationController();
    if (!nav) return;
    const auto& stack = nav->viewControllers();
    // A pop removes the top of the stack, so a screen above the bottom is expected to be the top
    // one when it calls this. At the bottom there is nothing to pop and the presented stack is
    // dismissed instead, through its presenter when there is one.
    if (!stack.empty() && stack.front().get() != &screen) {
        nav->popViewControllerAnimated(true);
    } else if (auto presenter = nav->presentingViewController()) {
        presenter->dismissModalViewControllerAnimated(true);
    } else {
        nav->dismissModalViewControllerAnimated(true);
    }
}

}  // namespace zr
