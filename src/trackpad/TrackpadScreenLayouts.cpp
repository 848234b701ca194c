#include "trackpad/TrackpadScreenLayouts.h"

#include <algorithm>

#include "platform/Check.h"
#include "trackpad/CircularScrollingView.h"
#include "trackpad/TrackpadViewController.h"
#include "ui/CGContext.h"
#include "ui/Metrics.h"
#include "ui/TextDrawing.h"
#include "ui/UIImage.h"

namespace zr {

using namespace ui;

namespace {
// Portrait, below the status bar and the navigation bar.
constexpr CGFloat kWidth = metrics::kPhoneScreen.width;
constexpr CGFloat kHeight = metrics::kPhoneScreen.height - metrics::kStatusBarHeight - metrics::kNavigationBarHeight;
constexpr CGRect kSurface{{5, 0}, {310, kHeight - 6}};
constexpr CGFloat kLabelHeight = 30;
// The echoed text's distance from the edges of its band.
constexpr CGFloat kLabelMargin = 8;
constexpr CGFloat kFieldHeight = 31;
constexpr int kToolbarItems = 5;
// The round scroll button in the surface's lower right corner.
constexpr CGFloat kScrollButtonSize = 44;
constexpr CGFloat kScrollButtonMargin = 8;

/// The typing strip's echo: one line of text kept kLabelMargin from the edges of its band (the
/// label's background, which the screen gives it only under text).
class EchoLabel : public UILabel {
public:
    using UILabel::UILabel;

    void drawRect(CGRect) override {
        CGContext* context = UIGraphicsGetCurrentContext();
        if (!context || text().empty()) return;
        TextStyle style;
        style.font = font();
        style.color = textColor();
        style.alignment = textAlignment();
        style.lineBreakMode = lineBreakMode();
        style.numberOfLines = 1;
        const CGRect area = textArea();
        const CGSize size = measureText(text(), style.font, area.size, style.lineBreakMode, 1);
        const CGFloat height = std::min(size.height, area.size.height);
        drawTextInRect(
            *context, text(),
            CGRectMake(area.origin.x, area.origin.y + (area.size.height - height) / 2, area.size.width, height), style);
    }
    std::vector<ShownText> shownTexts() const override {
        auto out = UIView::shownTexts();
        if (text().empty()) return out;
        const CGRect area = textArea();
        out.insert(out.begin(), {text(), CGRectIntersection(textRectForBoundsLimitedToNumberOfLines(area, 1), area)});
        return out;
    }

private:
    CGRect textArea() const {
        return UIEdgeInsetsInsetRect(bounds(), UIEdgeInsetsMake(0, kLabelMargin, 0, kLabelMargin));
    }
};

}  // namespace

UIViewPtr buildTrackpadMainWindow(UIViewController& owner) {
    auto* screen = dynamic_cast<TrackpadViewController*>(&owner);
    ZR_CHECK(screen != nullptr);
    auto root = UIView::create(CGRectMake(0, 0, kWidth, kHeight));
    root->setBackgroundColor(UIColor::blackColor());
    const unsigned stretch = UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight;

    TrackpadViewController::Outlets o;
    o.imageView = std::make_shared<UIImageView>(CGRectMake(0, 0, kWidth, kHeight));
    o.imageView->setAutoresizingMask(stretch);
    o.imageView->setContentMode(UIViewContentMode::ScaleAspectFill);
    o.imageView->setClipsToBounds(true);
    root->addSubview(o.imageView);

    o.trackpadView = TrackpadView::create(kSurface);
    o.trackpadView->setAutoresizingMask(stretch);
    root->addSubview(o.trackpadView);
    // Hidden until the settings say "ShowScrollButton".
    auto dial = CircularScrollingView::fromLayout(
        CGRectMake(kSurface.size.width - kScrollButtonSize - kScrollButtonMargin,
                   kSurface.size.height - kScrollButtonSize - kScrollButtonMargin, kScrollButtonSize,
                   kScrollButtonSize));
    dial->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleTopMargin);
    dial->setHidden(true);
    dial->setAccessibilityLabel("Scroll");  // a picture only: named for scripts and tests
    o.trackpadView->addSubview(dial);
    o.trackpadView->setScrollButtonView(dial);

    // The typing strip: the echo label on top, the field that takes the keyboard out of
    // sight above the screen, the modifier toolbar at the bottom; all hidden until split mode.
    o.textLabel = std::make_shared<EchoLabel>(CGRectMake(0, 0, kWidth, kLabelHeight));
    o.textLabel->setHidden(true);
    o.textLabel->setTextColor(UIColor::whiteColor());
    // Clear while empty: the screen gives it its band under typed text.
    o.textLabel->setBackgroundColor(UIColor::clearColor());
    o.textField = UIView::create<UITextField>(CGRectMake(0, -kFieldHeight - 10, kWidth, kFieldHeight));
    o.toolBar =
        std::make_shared<UIToolbar>(CGRectMake(0, kHeight - metrics::kToolbarHeight, kWidth, metrics::kToolbarHeight));
    o.toolBar->setBarStyle(UIBarStyle::Black);
    o.toolBar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
    o.toolBar->setHidden(true);
    std::vector<std::shared_ptr<UIBarButtonItem>> items;
    for (int tag = 1; tag <= kToolbarItems; ++tag) {
        auto item = UIBarButtonItem::withTitle("", UIBarButtonItemStyle::Bordered);
        item->setTag(tag);
        items.push_back(item);
    }
    o.button1 = items[0], o.button2 = items[1], o.button3 = items[2], o.button4 = items[3], o.button5 = items[4];
    o.toolBar->setItems(items);
    for (const UIViewPtr& v : {UIViewPtr(o.textLabel), UIViewPtr(o.textField), UIViewPtr(o.toolBar)})
        root->addSubview(v);
    screen->setOutlets(std::move(o));
    return root;
}

void registerTrackpadScreenLayouts() {
    // The layout's surface draws its wallpaper, click zones and shadow from the bundle.
    TrackpadView::setPictureLoader([](const std::string& name) { return UIImage::imageNamed(name); });
    UIViewController::registerNibNamed("MainWindow", buildTrackpadMainWindow);
    UIViewController::registerControllerNamed(
        "TrackpadViewController", [] { return UIViewController::create<TrackpadViewController>("MainWindow"); });
}

}  // namespace zr
