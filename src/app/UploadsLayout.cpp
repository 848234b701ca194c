// The layout "UploadsViewController": a caption that tells the user what to do, and under it
// the address label (`displayInfo`) in large type.
#include "app/UploadsViewController.h"
#include "platform/Check.h"
#include "ui/Metrics.h"

namespace zr {

using namespace ui;

namespace {
// The frames below are laid out against this width and only the labels' flexible width adapts them
// to another one.
constexpr CGFloat kUploadsWidth = metrics::kPhoneScreen.width;
constexpr CGFloat kUploadsHeight =
    metrics::kPhoneScreen.height - metrics::kStatusBarHeight - metrics::kNavigationBarHeight;
constexpr CGFloat kUploadsMargin = 20;
// The y values count from the top of the root view and leave gaps by hand: the caption covers 40
// to 100, the address 110 to 170 and the hint 190 to 270, so making one taller means moving those
// under it.
constexpr CGRect kCaptionFrame{{kUploadsMargin, 40}, {kUploadsWidth - 2 * kUploadsMargin, 60}};
constexpr CGRect kAddressFrame{{kUploadsMargin, 110}, {kUploadsWidth - 2 * kUploadsMargin, 60}};
constexpr CGRect kHintFrame{{kUploadsMargin, 190}, {kUploadsWidth - 2 * kUploadsMargin, 80}};
constexpr CGFloat kCaptionFontSize = 17;
constexpr CGFloat kAddressFontSize = 20;
constexpr CGFloat kHintFontSize = 14;
constexpr const char* kUploadsCaption = "To upload a profile, open this address in your computer's browser:";
constexpr const char* kUploadsHint =
    "Keep this screen open while the profile uploads. Compress the contents of the profile into a single zip file.";

// Callers pass 0 for lines, which as in UIKit sets no line limit, so long text wraps within the
// frame.
std::shared_ptr<UILabel> uploadsLabel(CGRect frame, const UIFont& font, UIColor color, int lines) {
    auto label = std::make_shared<UILabel>(frame);
    label->setFont(font);
    label->setTextColor(color);
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextAlignment(UITextAlignment::Center);
    label->setNumberOfLines(lines);
    label->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    return label;
}
}  // namespace

UIViewPtr buildUploadsView(UIViewController& owner) {
    // The builder receives the base type, but setOutlets exists only on UploadsViewController, so
    // the layout can serve no other owner.
    auto* screen = dynamic_cast<UploadsViewController*>(&owner);
    ZR_CHECK(screen != nullptr);
    auto root = UIView::create(CGRectMake(0, 0, kUploadsWidth, kUploadsHeight));
    root->setBackgroundColor(UIColor::whiteColor());
    root->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);

    auto caption = uploadsLabel(kCaptionFrame, UIFont::systemFontOfSize(kCaptionFontSize), UIColor::darkGrayColor(), 0);
    caption->setText(kUploadsCaption);
    root->addSubview(caption);

    UploadsViewController::Outlets o;
    // No text is set here, because displayInfoUpdate writes it once the interface addresses are
    // known.
    o.displayInfo =
        uploadsLabel(kAddressFrame, UIFont::boldSystemFontOfSize(kAddressFontSize), UIColor::blackColor(), 0);
    root->addSubview(o.displayInfo);

    auto hint = uploadsLabel(kHintFrame, UIFont::systemFontOfSize(kHintFontSize), UIColor::grayColor(), 0);
    hint->setText(kUploadsHint);
    root->addSubview(hint);

    // This comes after addSubview, since the move empties o.displayInfo; the view tree and the
    // controller then share the one label.
    screen->setOutlets(std::move(o));
    return root;
}

void registerUploadsLayout() {
    UIViewController::registerNibNamed(UploadsViewController::kNibName, buildUploadsView);
    // Creating the controller by name passes kNibName, the same key the builder is registered
    // under, which ties the two registrations together.
    UIViewController::registerControllerNamed("UploadsViewController", [] {
        return UIViewController::create<UploadsViewController>(UploadsViewController::kNibName);
    });
}

}  // namespace zr
