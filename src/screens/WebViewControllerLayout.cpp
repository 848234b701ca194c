// The layout "WebViewController": the page above a toolbar of Done, Back, Forward, Bookmarks and
// Reload, Reload standing in item 7 (the slot the loading indicator takes). And the registration
// of the browser and bookmark screens.
#include "platform/Check.h"
#include "screens/BookmarksViewController.h"
#include "screens/EditBookmarkViewController.h"
#include "screens/WebViewController.h"
#include "ui/Metrics.h"
#include "ui/UIImage.h"

namespace zr {

namespace {

// The frames below are sized for the phone's screen less the status bar. They are only starting
// sizes, as the autoresizing masks stretch them when the view gets another size.
constexpr ui::CGFloat kWidth = ui::metrics::kPhoneScreen.width;
constexpr ui::CGFloat kHeight = ui::metrics::kPhoneScreen.height - ui::metrics::kStatusBarHeight;
constexpr ui::CGFloat kToolbarHeight = ui::metrics::kToolbarHeight;

// A plain item showing a picture of the bundle, found by its name.
std::shared_ptr<ui::UIBarButtonItem> pictureItem(const char* picture, const char* name) {
    // A bar item that shows only a picture has no title to read out, so the name is given to it as
    // its accessibility label.
    auto item = ui::UIBarButtonItem::withImage(ui::UIImage::imageNamed(picture), ui::UIBarButtonItemStyle::Plain);
    item->setAccessibilityLabel(name);
    return item;
}

// Fills the screen's outlets and returns the root view. The owner must be a WebViewController,
// since no other class has these outlets; the check stops on any other owner.
ui::UIViewPtr buildWebViewController(ui::UIViewController& owner) {
    auto* screen = dynamic_cast<WebViewController*>(&owner);
    ZR_CHECK(screen);
    auto view = ui::UIView::create(ui::CGRectMake(0, 0, kWidth, kHeight));
    view->setAutoresizingMask(ui::UIViewAutoresizingFlexibleWidth | ui::UIViewAutoresizingFlexibleHeight);
    WebViewController::Outlets o;
    // The page's height is the toolbar's top edge, so the two meet without a gap or an overlap.
    o.webView = ui::UIView::create<ui::UIWebView>(ui::CGRectMake(0, 0, kWidth, kHeight - kToolbarHeight));
    o.webView->setAutoresizingMask(ui::UIViewAutoresizingFlexibleWidth | ui::UIViewAutoresizingFlexibleHeight);
    o.toolBar = ui::UIView::create<ui::UIToolbar>(ui::CGRectMake(0, kHeight - kToolbarHeight, kWidth, kToolbarHeight));
    // The flexible top margin, with no flexible height, keeps the bar at its own height on the
    // bottom edge when the view grows.
    o.toolBar->setAutoresizingMask(ui::UIViewAutoresizingFlexibleWidth | ui::UIViewAutoresizingFlexibleTopMargin);
    o.toolBar->setBarStyle(ui::UIBarStyle::Black);
    o.doneButton = ui::UIBarButtonItem::withBarButtonSystemItem(ui::UIBarButtonSystemItem::Done);
    o.backButton = pictureItem("toolbar-back.png", "Back");
    o.forwardButton = pictureItem("toolbar-forward.png", "Forward");
    o.bookmarksButton = pictureItem("toolbar-bookmarks.png", "Bookmarks");
    o.reloadButton = pictureItem("toolbar-reload.png", "Reload");
    // Makes a new item at each call, so every gap in the bar has a spacer of its own.
    const auto flexible = [] {
        return ui::UIBarButtonItem::withBarButtonSystemItem(ui::UIBarButtonSystemItem::FlexibleSpace);
    };
    // 0 Done, 2 Back, 4 Forward, 6 Bookmarks, 7 Reload.
    o.toolBar->setItems({o.doneButton, flexible(), o.backButton, flexible(), o.forwardButton, flexible(),
                         o.bookmarksButton, o.reloadButton});
    view->addSubview(o.webView);
    view->addSubview(o.toolBar);
    // This comes after the subviews are added, because the move leaves the pointers in o empty.
    screen->setOutlets(std::move(o));
    return view;
}

}  // namespace

void registerWebScreens() {
    // The layout's name equals the default nibName of WebViewController's constructor, so a
    // browser made without a name asks for this layout.
    ui::UIViewController::registerNibNamed("WebViewController", buildWebViewController);
    // Each factory makes a new screen when it is called; keeping one for reuse is up to the
    // caller.
    ui::UIViewController::registerControllerNamed("WebViewController",
                                                  [] { return std::make_shared<WebViewController>(); });
    ui::UIViewController::registerControllerNamed("BookmarksViewController", [] {
        return std::make_shared<BookmarksViewController>(ui::UITableViewStyle::Grouped);
    });
    ui::UIViewController::registerControllerNamed("EditBookmarkViewController", [] {
        return std::make_shared<EditBookmarkViewController>(ui::UITableViewStyle::Grouped);
    });
}

}  // namespace zr
