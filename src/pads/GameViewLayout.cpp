/*
 * Builds the game pad screen's view tree in code and registers it by name. The root holds a
 * background, then a container with the thumbstick on the left half and the trackpad on the right,
 * then the close button on top. Views are collected in an Outlets value as they are made and
 * handed to the controller at the end, whose viewDidLoad then fills them from the pad's file.
 * Autoresizing masks matter here, because the controller makes both pads shorter when the file has
 * a button row.
 */
#include "pads/GameViewLayout.h"

#include "pads/GameViewController.h"
#include "platform/Check.h"
#include "ui/Metrics.h"
#include "ui/UIImage.h"

namespace zr {

using namespace ui;

namespace {

// Landscape, below the status bar (the navigation bar is hidden).
constexpr CGFloat kWidth = metrics::kPhoneScreen.height;
// The phone's sizes are given upright, so landscape swaps them: the height comes from the screen's
// width, less the status bar.
constexpr CGFloat kHeight = metrics::kPhoneScreen.width - metrics::kStatusBarHeight;
// The container holds both pads and, at y 244, the button row; it is as wide as the row.
constexpr CGRect kContainer{{4, 5}, {472, 290}};
// Half of 472, so each pad is 236 wide.
constexpr CGFloat kPadWidth = kContainer.size.width / 2;
constexpr CGFloat kThumbSize = 94;
// Centred in the 236 by 290 pad, the ring starts at x (236 - 172) / 2 = 32 and y (290 - 172) / 2 =
// 59.
constexpr CGFloat kRingSize = 172;
// In the thumbstick's top left corner, out of the thumb's reach and clear of the trackpad.
constexpr CGRect kCloseButton{{12, 13}, {64, 26}};
// Gap on each side of a zone picture: a quarter of 118 by 145 holds a picture of 112 by 139.
constexpr CGFloat kZoneInset = 3;
constexpr int kZoneCap = 2;
// Captions of zones 3 and 4 until the pad's file names them.
constexpr const char* kLowerZoneCaptions[] = {"Left", "Right"};

UIImagePtr zonePicture(const char* name) {
    auto image = UIImage::imageNamed(name);
    return image ? image->stretchableImageWithLeftCapWidthTopCapHeight(kZoneCap, kZoneCap) : nullptr;
}

}  // namespace

UIViewPtr buildGameViewController(UIViewController& owner) {
    auto* screen = dynamic_cast<GameViewController*>(&owner);
    // This builder serves one controller class; an owner of another type fails the check here,
    // before the pointer is used.
    ZR_CHECK(screen != nullptr);
    const unsigned stretch = UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight;
    auto root = UIView::create(CGRectMake(0, 0, kWidth, kHeight));
    root->setBackgroundColor(UIColor::blackColor());
    auto background = std::make_shared<UIImageView>(UIImage::imageNamed("gamepad-background.png"));
    background->setFrame(root->bounds());
    background->setAutoresizingMask(stretch);
    root->addSubview(background);

    GameViewController::Outlets o;
    o.containerView = UIView::create(kContainer);
    o.containerView->setBackgroundColor(UIColor::colorWithWhiteAlpha(0, 0.35));
    root->addSubview(o.containerView);

    // The thumbstick: its ring, and the thumb the pad moves (only its origin changes).
    o.arrowPad = UIView::create<GameArrowPadView>(CGRectMake(0, 0, kPadWidth, kContainer.size.height));
    o.arrowPad->setAccessibilityLabel("Thumbstick");
    auto ring = std::make_shared<UIImageView>(UIImage::imageNamed("gamepad-ring.png"));
    ring->setFrame(
        CGRectMake((kPadWidth - kRingSize) / 2, (kContainer.size.height - kRingSize) / 2, kRingSize, kRingSize));
    // Top and bottom margins give way equally, which keeps the ring centred in height when the
    // button row shortens the pad.
    ring->setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin);
    // Touches on the ring and the thumb have to fall through to the pad view, which does the
    // tracking.
    ring->setUserInteractionEnabled(false);
    o.arrowPad->addSubview(ring);
    auto thumb = std::make_shared<UIImageView>(UIImage::imageNamed("gamepad-thumb.png"));
    thumb->setFrame(CGRectMake(0, 0, kThumbSize, kThumbSize));
    thumb->setUserInteractionEnabled(false);
    o.arrowPad->addSubview(thumb);
    o.arrowPad->setThumbStick(thumb);
    // The thumb was created at the pad's corner; this can place it only after setThumbStick has
    // handed it over.
    o.arrowPad->resetThumbstick();
    o.containerView->addSubview(o.arrowPad);

    // The trackpad: four zone pictures, each with its caption, a quarter each.
    o.trackPad = UIView::create<GameTrackPadView>(CGRectMake(kPadWidth, 0, kPadWidth, kContainer.size.height));
    o.trackPad->setAccessibilityLabel("Game trackpad");
    o.trackPad->setClipsToBounds(true);
    const CGFloat qw = kPadWidth / 2, qh = kContainer.size.height / 2;
    for (int n = 1; n <= 4; ++n) {
        // Zones run left to right, then down: 1 at (0, 0), 2 at (118, 0), 3 at (0, 145) and 4 at
        // (118, 145).
        const CGFloat x = (n == 2 || n == 4) ? qw : 0, y = n > 2 ? qh : 0;
        // The margins facing the pad's middle are flexible and the outer ones stay at 3. Together
        // with the flexible height, all four zones shrink in proportion when the pad gets shorter,
        // and the lower ones stay at its bottom edge.
        const unsigned margins =
            (x > 0 ? UIViewAutoresizingFlexibleLeftMargin : UIViewAutoresizingFlexibleRightMargin) |
            (y > 0 ? UIViewAutoresizingFlexibleTopMargin : UIViewAutoresizingFlexibleBottomMargin);
        auto image = std::make_shared<UIImageView>(
            CGRectMake(x + kZoneInset, y + kZoneInset, qw - 2 * kZoneInset, qh - 2 * kZoneInset));
        image->setImage(zonePicture("pad-bigbuttons.png"));
        image->setHighlightedImage(zonePicture("pad-bigbuttons-pressed.png"));
        image->setAutoresizingMask(UIViewAutoresizingFlexibleHeight | margins);
        image->setUserInteractionEnabled(false);
        o.trackPad->addSubview(image);
        o.trackPad->setZoneImage(n, image);
        // Takes the picture's frame and is added after it, so the caption is drawn over the
        // picture; the same mask keeps the two together.
        auto label = std::make_shared<UILabel>(image->frame());
        // Zone 3 takes index 0 and zone 4 index 1. Zones 1 and 2 start blank, as the controller's
        // applyTrackpad gives them a text in either case.
        label->setText(n > 2 ? kLowerZoneCaptions[n - 3] : "");
        label->setTextAlignment(UITextAlignment::Center);
        label->setTextColor(UIColor::whiteColor());
        label->setBackgroundColor(UIColor::clearColor());
        label->setAutoresizingMask(UIViewAutoresizingFlexibleHeight | margins);
        label->setUserInteractionEnabled(false);
        o.trackPad->addSubview(label);
        o.zoneLabels[static_cast<std::size_t>(n - 1)] = label;
    }
    o.containerView->addSubview(o.trackPad);

    o.closeButton = UIButton::buttonWithType(UIButtonType::Custom);
    o.closeButton->setFrame(kCloseButton);
    o.closeButton->setTitleForState("Close", UIControlStateNormal);
    o.closeButton->titleLabel()->setFont(UIFont::boldSystemFontOfSize(13));
    o.closeButton->setBackgroundImageForState(zonePicture("pad-bigbuttons.png"), UIControlStateNormal);
    o.closeButton->setBackgroundImageForState(zonePicture("pad-bigbuttons-pressed.png"), UIControlStateHighlighted);
    o.closeButton->layer().cornerRadius = 6;
    o.closeButton->setClipsToBounds(true);
    // The controller must already be owned by a shared pointer. It will hold this button through
    // its outlets, so the handler keeps only a weak pointer to avoid a cycle.
    std::weak_ptr<GameViewController> weak = std::static_pointer_cast<GameViewController>(screen->shared_from_this());
    o.closeButton->addTargetActionForControlEvents(
        platform::Target(weak), "closeButtonReleased:",
        [weak](UIControl&, UIEvent*) {
            if (auto s = weak.lock()) s->closeButtonReleased();
        },
        UIControlEventTouchUpInside);
    // Added after the container, whose area it overlaps, so it lies above the thumbstick's view
    // and gets the touches in its corner first.
    root->addSubview(o.closeButton);

    // Moves the collected views out, so nothing may be read from o after this.
    screen->setOutlets(std::move(o));
    return root;
}

// Has to run before anything asks for the screen by name. The factory makes a new controller on
// each call, so no pad state carries over from one showing to the next.
void registerGamePadLayouts() {
    UIViewController::registerNibNamed("GameViewController", buildGameViewController);
    UIViewController::registerControllerNamed(
        "GameViewController", [] { return UIViewController::create<GameViewController>("GameViewController"); });
}

}  // namespace zr
