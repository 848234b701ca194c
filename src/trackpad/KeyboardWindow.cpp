/*
 * Builds the keyboard screen's views once, in portrait size, and later resizes them for the
 * orientation and the keyboard. The builder creates the field, table, two key pages, landscape row
 * and toggle, stacks them under one root and hands them to the controller as outlets; the layout
 * function reads those outlets, so it can run only after the build. Layout sets y, width and
 * height but keeps x for all but the toggle, because the paging code slides views sideways and
 * keeps their place in x.
 */
#include "trackpad/KeyboardWindow.h"

#include "platform/Check.h"
#include "trackpad/KeyboardViewController.h"
#include "ui/Metrics.h"
#include "ui/UIButton.h"
#include "ui/UIWindow.h"

namespace zr {

using namespace ui;

namespace {
constexpr CGFloat kWindowFieldHeight = 40;
constexpr CGFloat kPortraitWidth = metrics::kPhoneScreen.width;
constexpr CGFloat kWindowLandscapeWidth = metrics::kPhoneScreen.height;
// Below the status bar and the navigation bar.
constexpr CGFloat kPortraitHeight =
    metrics::kPhoneScreen.height - metrics::kStatusBarHeight - metrics::kNavigationBarHeight;
// Both pages have three key rows, which end at 5 + 3 * 44 + 2 * 5 = 147, inside this height.
constexpr CGFloat kPageHeight = 200;
constexpr CGFloat kKeyHeight = 44;
constexpr CGFloat kGap = 5;
constexpr CGFloat kToggleWidth = 56;
// One 44-point key with a margin of 4 above and below.
constexpr CGFloat kWideRowHeight = 52;

// The keys' colour under their skins (what shows where a picture is missing).
const UIColor kKeyColor = UIColor::colorWithRedGreenBlueAlpha(0.27, 0.30, 0.36, 1);
const UIColor kPageColor = UIColor::colorWithRedGreenBlueAlpha(0.80, 0.82, 0.86, 1);
const UIColor kKeyTitle = UIColor::whiteColor();

// Makes one key and adds it to the page, which keeps it alive; callers need the result only to
// restyle it or store it as an outlet. Tags repeat between pages, so a key is identified by its
// page and tag together.
std::shared_ptr<UIButton> key(const std::shared_ptr<UIView>& page, long tag, CGRect frame, const std::string& title) {
    auto b = UIButton::buttonWithType(UIButtonType::Custom);
    b->setFrame(frame);
    b->setTag(tag);
    b->setBackgroundColor(kKeyColor);
    b->layer().cornerRadius = 6;
    b->setTitleForState(title, UIControlStateNormal);
    b->setTitleColorForState(kKeyTitle, UIControlStateNormal);
    b->setTitleColorForState(kKeyTitle, UIControlStateSelected);
    b->setTitleColorForState(UIColor::grayColor(), UIControlStateDisabled);
    b->titleLabel()->setFont(UIFont::systemFontOfSize(17));
    page->addSubview(b);
    return b;
}

// Page 1 "Arrows": a row of editing keys; the modifiers in a 2 x 2 block and the arrows beside.
void buildArrowsPage(const std::shared_ptr<UIView>& page, KeyboardViewController::Outlets& o) {
    const char* row[] = {"esc", "tab", "ins", "del", "pg up", "pg dn"};
    // Matches row[] by position, not by size: "tab" has tag 9 and "pg up" tag 2. Moving a key
    // means moving its entry in both arrays.
    const long rowTags[] = {1, 9, 4, 10, 2, 3};
    const CGFloat w = (kPortraitWidth - 7 * kGap) / 6;
    for (int i = 0; i < 6; ++i) {
        key(page, rowTags[i], CGRectMake(kGap + i * (w + kGap), kGap, w, kKeyHeight), row[i])
            ->titleLabel()
            ->setFont(UIFont::systemFontOfSize(15));
    }
    const CGFloat y1 = 2 * kGap + kKeyHeight, y2 = 3 * kGap + 2 * kKeyHeight;
    // Half the width holds two keys and three gaps. At a width of 320 that is (160 - 15) / 2 =
    // 72.5, so the block ends at 155, one gap before the middle.
    const CGFloat mw = (kPortraitWidth / 2 - 3 * kGap) / 2;
    o.controlButton = key(page, 5, CGRectMake(kGap, y1, mw, kKeyHeight), "");
    o.metaButton = key(page, 6, CGRectMake(2 * kGap + mw, y1, mw, kKeyHeight), "");
    o.altButton = key(page, 7, CGRectMake(kGap, y2, mw, kKeyHeight), "");
    o.shiftButton = key(page, 8, CGRectMake(2 * kGap + mw, y2, mw, kKeyHeight), "");
    // The right half holds three keys and four gaps. The up arrow takes the middle column above
    // the down arrow, and at a width of 320 the right arrow ends at 315.
    const CGFloat ax = kPortraitWidth / 2 + kGap, aw = (kPortraitWidth / 2 - 4 * kGap) / 3;
    key(page, 11, CGRectMake(ax + aw + kGap, y1, aw, kKeyHeight), "\u2191");
    key(page, 12, CGRectMake(ax, y2, aw, kKeyHeight), "\u2190");
    key(page, 13, CGRectMake(ax + aw + kGap, y2, aw, kKeyHeight), "\u2193");
    key(page, 14, CGRectMake(ax + 2 * (aw + kGap), y2, aw, kKeyHeight), "\u2192");
}

// Page 2 "F-keys": tags 1 to 15 in three rows of five (titles come from the screen).
void buildFkeysPage(const std::shared_ptr<UIView>& page) {
    const CGFloat w = (kPortraitWidth - 6 * kGap) / 5;
    for (long tag = 1; tag <= 15; ++tag) {
        // Counting from 0 turns the tag into a column and a row: tag 8 gives i = 7, column 2 of
        // row 1, so its y is 5 + 49 = 54.
        const long i = tag - 1;
        auto b = key(page, tag,
                     CGRectMake(kGap + (i % 5) * (w + kGap), kGap + (i / 5) * (kKeyHeight + kGap), w, kKeyHeight), "");
        b->titleLabel()->setFont(UIFont::systemFontOfSize(15));
    }
}

// The landscape row: modifiers (tags 1-4), then up, esc, left, down, right, tab.
void buildWideRow(const std::shared_ptr<UIView>& row, KeyboardViewController::Outlets& o, CGFloat width) {
    const char* titles[] = {"", "", "", "", "\u2191", "esc", "\u2190", "\u2193", "\u2192", "tab"};
    // Ten keys with eleven gaps of 4. For a width of 480 each key is 43.6 wide and the last one
    // ends at 476.
    const CGFloat w = (width - 11 * 4) / 10;
    std::shared_ptr<UIButton> made[10];
    for (int i = 0; i < 10; ++i) made[i] = key(row, i + 1, CGRectMake(4 + i * (w + 4), 4, w, kKeyHeight), titles[i]);
    o.wideControlButton = made[0];
    o.wideMetaButton = made[1];
    o.wideAltButton = made[2];
    o.wideShiftButton = made[3];
}
}  // namespace

UIImagePtr keyboardBundleImage(const std::string& name, int leftCap) {
    auto image = UIImage::imageNamed(name);
    if (image && leftCap > 0) return image->stretchableImageWithLeftCapWidthTopCapHeight(leftCap, 0);
    return image;
}

UIViewPtr buildKeyboardWindow(UIViewController& owner) {
    auto* screen = dynamic_cast<KeyboardViewController*>(&owner);
    ZR_CHECK(screen != nullptr);
    auto root = UIView::create(CGRectMake(0, 0, kPortraitWidth, kPortraitHeight));
    root->setBackgroundColor(UIColor::whiteColor());
    KeyboardViewController::Outlets o;
    o.textField = UIView::create<UITextField>(CGRectMake(0, 0, kPortraitWidth, kWindowFieldHeight));
    o.textField->setBackgroundColor(UIColor::colorWithWhiteAlpha(0.93, 1));
    o.tableView =
        UIView::create<UITableView>(CGRectMake(0, kWindowFieldHeight, kPortraitWidth, kPortraitHeight - kWindowFieldHeight));
    o.extraView = UIView::create(CGRectMake(0, 0, kPortraitWidth, kPageHeight));
    o.fkeysView = UIView::create(CGRectMake(0, 0, kPortraitWidth, kPageHeight));
    for (const auto& page : {o.extraView, o.fkeysView}) page->setBackgroundColor(kPageColor);
    buildArrowsPage(o.extraView, o);
    buildFkeysPage(o.fkeysView);
    o.wideExtraView = UIView::create(CGRectMake(0, kWindowFieldHeight, kWindowLandscapeWidth, kWideRowHeight));
    o.wideExtraView->setBackgroundColor(kPageColor);
    buildWideRow(o.wideExtraView, o, kWindowLandscapeWidth);
    o.wideToggleButton = UIButton::buttonWithType(UIButtonType::Custom);
    o.wideToggleButton->setFrame(CGRectMake(kWindowLandscapeWidth - kToggleWidth - 4, 4, kToggleWidth, kWindowFieldHeight - 8));
    o.wideToggleButton->setBackgroundColor(UIColor::colorWithRedGreenBlueAlpha(0.2, 0.45, 0.85, 1));
    o.wideToggleButton->layer().cornerRadius = 6;
    o.wideToggleButton->setTitleColorForState(UIColor::whiteColor(), UIControlStateNormal);
    // The order is the stacking order, later views on top: the toggle lies over the field, and the
    // two key pages cover field and table when shown. The casts give the list a single element
    // type.
    for (const std::shared_ptr<UIView>& v :
         {std::shared_ptr<UIView>(o.tableView), std::shared_ptr<UIView>(o.textField), o.wideExtraView,
          std::shared_ptr<UIView>(o.wideToggleButton), o.extraView, o.fkeysView}) {
        root->addSubview(v);
    }
    // Moves the outlets away, so o must not be read after this.
    screen->setOutlets(std::move(o));
    return root;
}

void layoutKeyboardWindow(KeyboardViewController& screen, bool keyboardShown) {
    const auto& o = screen.outlets();
    const CGRect bounds = screen.view()->bounds();
    const bool portrait = screen.interfaceOrientation() == UIInterfaceOrientation::Portrait;
    const CGFloat width = bounds.size.width;
    CGFloat keyboard = 0;
    if (keyboardShown) {
        // Without a software keyboard the height is 0, so the table keeps the full space even
        // while typing.
        const CGSize k = UIWindow::keyboardSettings().softwareKeyboard
                             ? CGSizeMake(width, UIWindow::keyboardSettings().height)
                             : CGSizeMake(0, 0);
        keyboard = k.height;
    }
    // Keeps the view's current x, so a page or table that was slid aside stays aside. A keyboard
    // taller than the space left would give a negative height, which becomes 0.
    auto place = [](const std::shared_ptr<UIView>& v, CGFloat y, CGFloat w, CGFloat h) {
        v->setFrame(CGRectMake(v->frame().origin.x, y, w, std::max<CGFloat>(0, h)));
    };
    // In landscape the field gives up 64 points: at a width of 480 it ends at 416 and the toggle
    // starts at 420.
    place(o.textField, 0, portrait ? width : width - kToggleWidth - 8, kWindowFieldHeight);
    place(o.tableView, kWindowFieldHeight, width, bounds.size.height - kWindowFieldHeight - keyboard);
    place(o.extraView, 0, kPortraitWidth, kPageHeight);
    place(o.fkeysView, 0, kPortraitWidth, kPageHeight);
    place(o.wideExtraView, kWindowFieldHeight, width, kWideRowHeight);
    o.wideToggleButton->setFrame(CGRectMake(width - kToggleWidth - 4, 4, kToggleWidth, kWindowFieldHeight - 8));
}

}  // namespace zr
