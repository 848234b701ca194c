// The navigation bar as real views: taps on the rendered back item and on
// Edit/Done, items that change while shown, and custom drawing through the
// drawRect hook.
#include <gtest/gtest.h>

#include "ControllerTestSupport.h"
#include "ReferenceScreens.h"
#include "ui/ControlDrawing.h"
#include "ui/UIAlertView.h"
#include "ui/ViewRendering.h"

namespace zr::ui {
namespace {

using testing::down;
using testing::up;

// Fixture for tests that work the bar by touch: ControllerTest supplies the window, and a screen
// has to be in that window before `tap` can reach its views.
class NavigationBarTest : public testing::ControllerTest {
protected:
    // A finger taps the middle of `view` (any view in the window).
    void tap(const UIView& view) {
        // Touches are given in window points, so the view's own bounds are converted first; a
        // button nested in the bar is then hit wherever its parents lie.
        CGRect r = view.convertRectToView(view.bounds(), window.get());
        CGPoint p{CGRectGetMidX(r), CGRectGetMidY(r)};
        // The touch starts a second after the clock's present reading and lifts 0.05 s later, a
        // short tap.
        double t = platform::Clock::current().nowSeconds() + 1;
        window->playTouchScript({down(1, p.x, p.y, t), up(1, p.x, p.y, t + 0.05)});
    }
};

// Goes round once: no back button on the root, one after the push, none again after the tap has
// popped.
TEST_F(NavigationBarTest, TappingTheBackItemPops) {
    auto first = make("first");
    first->setTitle("Computers");
    auto second = make("second");
    second->setTitle("Detail");
    auto nav = UINavigationController::initWithRootViewController(first);
    window->setRootViewController(nav);
    EXPECT_EQ(nav->navigationBar()->backButton(), nullptr) << "no back item on the root";
    nav->pushViewControllerAnimated(second, false);

    auto back = nav->navigationBar()->backButton();
    // An ASSERT, because the lines below dereference `back`.
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->currentTitle(), "Computers") << "named after the screen below";
    EXPECT_TRUE(CGRectContainsRect(nav->navigationBar()->bounds(), back->frame()));
    tap(*back);
    EXPECT_EQ(nav->topViewController(), first);
    // The bar is asked afresh, since `back` still refers to the button from before the pop.
    EXPECT_EQ(nav->navigationBar()->backButton(), nullptr);
}

// Covers which title wins: a back item set on the screen below, then that screen's title if it is
// short enough, then plain "Back".
TEST_F(NavigationBarTest, BackTitlesFollowTheItemBelow) {
    auto first = make("first");
    first->setTitle("A title far too long for a back button");
    auto nav = UINavigationController::initWithRootViewController(first);
    window->setRootViewController(nav);
    auto second = make("second");
    nav->pushViewControllerAnimated(second, false);
    EXPECT_EQ(nav->navigationBar()->backButton()->currentTitle(), "Back");
    // Set on `first`, not on the screen showing: the back button belongs to the item it leads to.
    // The push is already done, so the bar has to pick the change up by itself.
    first->navigationItem().setBackBarButtonItem(UIBarButtonItem::withTitle("Home", UIBarButtonItemStyle::Bordered));
    EXPECT_EQ(nav->navigationBar()->backButton()->currentTitle(), "Home");
    // A left item of its own replaces the back item; hiding it removes it.
    second->navigationItem().setLeftBarButtonItem(UIBarButtonItem::withBarButtonSystemItem(UIBarButtonSystemItem::Cancel));
    EXPECT_EQ(nav->navigationBar()->backButton(), nullptr);
    // The left item is cleared before the back button is hidden, as a left item alone would also
    // make `backButton` null.
    second->navigationItem().setLeftBarButtonItem(nullptr);
    second->navigationItem().setHidesBackButton(true);
    EXPECT_EQ(nav->navigationBar()->backButton(), nullptr);
}

// Follows one button through Edit, Done and Edit again, checking the table's state and the
// button's look after each tap.
TEST_F(NavigationBarTest, EditThenDoneTapsToggleTheTablesEditing) {
    auto screen = UIViewController::create<testing::TableScreen>(UITableViewStyle::Plain, "Profiles",
                                                                 testing::plainReferenceData());
    auto nav = UINavigationController::initWithRootViewController(screen);
    window->setRootViewController(nav);
    auto item = screen->navigationItem().rightBarButtonItem();
    ASSERT_EQ(item, screen->editButtonItem());
    // `viewForItem` may give other kinds of view, such as an item's custom view. The cast yields
    // null for those, and the ASSERT below then stops the test.
    auto button = std::dynamic_pointer_cast<UIBarItemButton>(nav->navigationBar()->viewForItem(*item));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->currentTitle(), "Edit");

    tap(*button);
    EXPECT_TRUE(screen->tableView()->isEditing());
    // The checks that follow read `button` and tap it again, which means something only while it
    // is still the view in the bar.
    EXPECT_EQ(nav->navigationBar()->viewForItem(*item), button) << "the same button stays in place";
    EXPECT_EQ(button->currentTitle(), "Done");
    EXPECT_EQ(button->kind(), UIBarItemButton::Kind::Done);

    tap(*button);
    EXPECT_FALSE(screen->tableView()->isEditing());
    EXPECT_EQ(button->currentTitle(), "Edit");
}

// Everything here is set after the controller is in the window, so each check depends on the bar
// following its item live.
TEST_F(NavigationBarTest, ItemsSetWhileShowingAppearAndCustomViewsKeepTheirSize) {
    auto screen = make("screen");
    screen->setTitle("Keys");
    auto nav = UINavigationController::initWithRootViewController(screen);
    window->setRootViewController(nav);
    auto bar = nav->navigationBar();
    auto custom = UIView::create(CGRectMake(0, 0, 60, 30));
    auto item = UIBarButtonItem::withCustomView(custom);
    bool tapped = false;
    auto plain = UIBarButtonItem::withTitle("Send", UIBarButtonItemStyle::Plain);
    // The action writes to the local `tapped` by reference, so the item must not fire after this
    // test returns.
    plain->setTargetAction({}, "send", [&](UIBarButtonItem&) { tapped = true; });
    screen->navigationItem().setLeftBarButtonItem(item);
    screen->navigationItem().setRightBarButtonItem(plain);
    // The custom view itself becomes a child of the bar, with no wrapper between, and keeps the 60
    // by 30 it was created with.
    EXPECT_EQ(custom->superview(), bar);
    EXPECT_EQ(custom->frame().size, CGSizeMake(60, 30));
    tap(*bar->viewForItem(*plain));
    EXPECT_TRUE(tapped);
    screen->setTitle("Keyboard");
    // Read before the title view is set below, while the text title is still the one in use.
    EXPECT_EQ(bar->titleLabel()->text(), "Keyboard");
    auto titleView = UIView::create(CGRectMake(0, 0, 100, 30));
    screen->navigationItem().setTitleView(titleView);
    EXPECT_EQ(bar->titleView(), titleView);
    // 160 is the middle of a bar 320 points wide. The left and right items differ, so the title
    // view is centred on the bar, not on the gap between them; 1 point is left for rounding.
    EXPECT_NEAR(CGRectGetMidX(titleView->frame()), 160, 1);
}

// Changes one bar step by step, from style to background picture to drawing hook, and samples its
// pixels after each change.
TEST_F(NavigationBarTest, BarDrawingFollowsStyleBackgroundPictureAndCustomDrawing) {
    auto screen = make("screen");
    auto nav = UINavigationController::initWithRootViewController(screen);
    window->setRootViewController(nav);
    auto bar = nav->navigationBar();
    // Renders the bar anew on each call, so a sample shows the bar as it is at that moment; the
    // column is fixed at 160.
    auto pixel = [&](CGFloat y) { return renderViewToImage(*bar)->cgImage()->pixelAt(160, static_cast<int>(y)); };
    RGBA8 normal = pixel(22);
    bar->setBarStyle(UIBarStyle::Black);
    RGBA8 black = pixel(22);
    // The sum of the three channels stands for brightness. They are added as ints, so a sum up to
    // 765 does not wrap.
    EXPECT_LT(black.r + black.g + black.b, normal.r + normal.g + normal.b);
    auto ctx = CGContext::createBitmap(CGSizeMake(4, 4));
    ctx->setRGBFillColor(0, 1, 0, 1);
    ctx->fillRect(CGRectMake(0, 0, 4, 4));
    bar->setBackgroundImage(ctx->makeUIImage());
    // The picture is 4 points square but the sample lies at (160, 22), so it has to be spread over
    // the bar to show there.
    EXPECT_EQ(pixel(22).g, 255);
    // What replacing drawRect for every bar does: tag -1 bars in two dark halves.
    UINavigationBar::setCustomDrawing([](UINavigationBar& b, CGContext& c, CGRect r) {
        // The hook is shared by all bars, so it picks its own by tag.
        if (b.tag() != -1) return;
        c.setRGBFillColor(0, 0, 0, 0.5);
        c.fillRect(CGRectMake(r.origin.x, r.origin.y, r.size.width, r.size.height / 2));
        c.setRGBFillColor(0, 0, 0, 0.6);
        c.fillRect(CGRectMake(r.origin.x, r.origin.y + r.size.height / 2, r.size.width, r.size.height / 2));
    });
    bar->setTag(-1);
    // 0.5 * 255 = 127.5, rounded to 128, and below 0.6 * 255 = 153. Such alphas appear only if
    // nothing opaque lies beneath: the green picture under the fill would give 255.
    EXPECT_EQ(pixel(5).a, 128);
    EXPECT_EQ(pixel(40).a, 153);
    // The hook is static and would outlive this bar, so it is removed before other tests draw. A
    // failed EXPECT above does not return early and skip this.
    UINavigationBar::setCustomDrawing(nullptr);
}

// Keeps the index of each clicked button in order, so a second, unwanted click would show up too.
struct AlertLog : UIAlertViewDelegate {
    void alertViewClickedButtonAtIndex(UIAlertView&, long index) override { clicked.push_back(index); }
    std::vector<long> clicked;
};

// The alert lies over a full screen of controls, and the tap goes through the window like any
// other, so hit-testing has to find the alert's button first.
TEST_F(NavigationBarTest, AnAlertsButtonsAreTappedThroughTheScreenAboveEverythingElse) {
    auto screen = UIViewController::create<testing::ControlsScreen>();
    window->setRootViewController(UINavigationController::initWithRootViewController(screen));
    // The alert takes its delegate as a weak pointer; this variable keeps the log alive until the
    // tap.
    auto log = std::make_shared<AlertLog>();
    auto alert = std::make_shared<UIAlertView>("Reconnect?", "", log, "Cancel", std::vector<std::string>{"OK"});
    alert->show();
    // "Cancel" has index 0 and the other titles follow, so 1 is "OK".
    tap(*alert->buttonViewAtIndex(1));
    EXPECT_EQ(log->clicked, std::vector<long>{1});
    EXPECT_FALSE(alert->isVisible());
    // Clears the panel state shared between tests.
    UIAlertPanel::resetForTesting();
}

// --- The drawRect hook ---

class Swatch : public UIView {
public:
    using UIView::UIView;
    void drawRect(CGRect rect) override {
        ++draws;
        CGContext* ctx = UIGraphicsGetCurrentContext();
        look::setFill(*ctx, colour);
        ctx->fillEllipseInRect(rect);
    }
    // A plain field: writing it asks for no redraw, so the caller follows it with
    // `setNeedsDisplay`.
    UIColor colour = UIColor::redColor();
    int draws = 0;
};

TEST_F(NavigationBarTest, ACustomViewDrawsThroughTheHookAndAgainAfterAChange) {
    auto holder = UIView::create(CGRectMake(0, 0, 100, 100));
    holder->setBackgroundColor(UIColor::whiteColor());
    auto swatch = UIView::create<Swatch>(CGRectMake(20, 20, 40, 40));
    holder->addSubview(swatch);
    auto first = renderViewToImage(*holder, 2.0);
    // At scale 2 the swatch covers pixels 40 to 120 each way, with its centre at (80, 80) and a
    // radius of 40.
    EXPECT_EQ(first->cgImage()->pixelAt(80, 80), (RGBA8{255, 0, 0, 255}));
    // (42, 42) is inside the swatch's square but about 54 pixels from its centre, beyond the
    // radius, so the holder's white shows through.
    EXPECT_EQ(first->cgImage()->pixelAt(42, 42), (RGBA8{255, 255, 255, 255})) << "outside the circle";
    swatch->colour = UIColor::blueColor();
    swatch->setNeedsDisplay();
    auto second = renderViewToImage(*holder, 2.0);
    EXPECT_EQ(second->cgImage()->pixelAt(80, 80), (RGBA8{0, 0, 255, 255}));
    // One draw for each render: `drawRect` runs neither when the view is added nor twice in a
    // pass.
    EXPECT_EQ(swatch->draws, 2);
}

}  // namespace
}  // namespace zr::ui
