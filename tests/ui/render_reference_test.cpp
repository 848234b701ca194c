// The reference screens rendered: every control, both table styles with
// titles and accessories, the navigation bar with its items, an alert and an
// action sheet. Set ZR_UI_RENDER_DIR to keep the PNGs for a person to look at.
// Checks sample pixels and frames, not whole pictures.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ControllerTestSupport.h"
#include "ReferenceScreens.h"
#include "image_fixtures.h"
#include "ui/ControlDrawing.h"
#include "ui/UIAlertView.h"
#include "ui/ViewRendering.h"

namespace zr::ui {
namespace {

using testing::near;

// Puts a screen in a 320 by 480 window, renders that window and samples the picture. A test calls
// `show`, then `render`, then reads colours through `at` at points worked out from the live views'
// frames. The text measurer and the alert panel are state shared with other tests, so both are set
// up and cleared around each test.
class RenderReferenceTest : public testing::ControllerTest {
protected:
    RenderReferenceTest() {
        // Labels sized with the fonts they are drawn in, as in the program.
        installTextMeasurer();
        // The sample points and expected edges in the tests, such as 160 for the middle and 480
        // for the bottom, rest on this size.
        window->setFrame(CGRectMake(0, 0, 320, 480));
        UIAlertPanel::resetForTesting();
    }
    ~RenderReferenceTest() override {
        UIAlertPanel::resetForTesting();
        // Takes out the measurer the constructor installed; otherwise later tests would size their
        // labels with it.
        setTextMeasurer({});
    }

    // Wraps the root in a navigation controller, so each screen is drawn under a bar, and hands
    // the controller back for tests that look at that bar.
    std::shared_ptr<UINavigationController> show(const UIViewControllerPtr& root) {
        auto nav = UINavigationController::initWithRootViewController(root);
        window->setRootViewController(nav);
        return nav;
    }
    // Renders the window at scale 1 and 2; keeps the PNGs when asked to.
    std::shared_ptr<UIImage> render(const std::string& name) {
        // Without the variable no file is written, and the tests check the same pixels either way.
        if (const char* dir = std::getenv("ZR_UI_RENDER_DIR")) {
            EXPECT_TRUE(saveViewToPNGFile(*window, std::string(dir) + "/" + name + ".png", 1.0).ok());
            EXPECT_TRUE(saveViewToPNGFile(*window, std::string(dir) + "/" + name + "@2x.png", 2.0).ok());
        }
        // The double-size picture is checked for its width only: 320 points * 2 = 640 pixels.
        auto twice = renderViewToImage(*window, 2.0);
        EXPECT_NE(twice, nullptr);
        EXPECT_EQ(twice->pixelWidth(), 640);
        // At scale 1 a pixel is a point, so window coordinates can be used directly to sample the
        // returned image.
        return renderViewToImage(*window, 1.0);
    }
    static RGBA8 at(const std::shared_ptr<UIImage>& image, CGPoint p) {
        // Fractions are cut off, not rounded: a point at 99.5 reads pixel 99.
        return image->cgImage()->pixelAt(static_cast<int>(p.x), static_cast<int>(p.y));
    }
    // `dx` and `dy` move the sample off the middle, in points, to reach a certain part of a
    // control. Being static, it needs the window passed in.
    static CGPoint centreIn(const UIView& v, const UIView& window, CGFloat dx = 0, CGFloat dy = 0) {
        CGRect r = v.convertRectToView(v.bounds(), &window);
        return {CGRectGetMidX(r) + dx, CGRectGetMidY(r) + dy};
    }
    // Asks for a blue lead as well as a strong blue, so white and light greys, whose channels are
    // about equal, do not count.
    static bool isBlueish(RGBA8 p) { return p.b > p.r + 60 && p.b > 150; }
    static bool isWhiteish(RGBA8 p) { return p.r > 225 && p.g > 225 && p.b > 225; }
};

// Takes one picture of the whole screen and then goes from control to control, locating each by
// converting its live frame, so a control may move without breaking its check.
TEST_F(RenderReferenceTest, EveryControlDrawsItself) {
    auto screen = UIViewController::create<testing::ControlsScreen>();
    auto nav = show(screen);
    auto image = render("controls");
    ASSERT_NE(image, nullptr);
    const UIView& w = *window;

    // The bar: its gradient, a centred title, and two bordered items inside it.
    auto bar = nav->navigationBar();
    EXPECT_FALSE(isWhiteish(at(image, {160, 3})));
    ASSERT_NE(bar->titleView(), nullptr);
    EXPECT_NEAR(CGRectGetMidX(bar->titleView()->frame()), 160, 1);
    auto left = bar->viewForItem(*screen->navigationItem().leftBarButtonItem());
    auto right = bar->viewForItem(*screen->navigationItem().rightBarButtonItem());
    // Both views are dereferenced below, so the test stops here if the bar has made no view for
    // either item.
    ASSERT_TRUE(left && right);
    EXPECT_TRUE(CGRectContainsRect(bar->bounds(), left->frame()));
    EXPECT_TRUE(CGRectContainsRect(bar->bounds(), right->frame()));
    // With the next line: the title ends before the right item starts and begins after the left
    // one ends, so neither is overlapped.
    EXPECT_LT(CGRectGetMaxX(left->frame()), bar->titleView()->frame().origin.x);
    EXPECT_GT(right->frame().origin.x, CGRectGetMaxX(bar->titleView()->frame()));

    // Text fields: white inside their border; the placeholder is lighter than the text.
    EXPECT_TRUE(isWhiteish(at(image, centreIn(*screen->textField, w, 140, 0))));
    // Switches: the "on" one is tinted, the "off" one light.
    EXPECT_TRUE(isBlueish(at(image, centreIn(*screen->switchOn, w, -30, 6))));
    // The second half admits light greys that `isWhiteish` turns down: (210, 210, 210) misses its
    // limit of 225 but has red above 200.
    EXPECT_TRUE(isWhiteish(at(image, centreIn(*screen->switchOff, w, 30, 8))) ||
                at(image, centreIn(*screen->switchOff, w, 30, 8)).r > 200);
    // Slider: tinted left of the thumb, light right of it.
    CGRect track = screen->slider->convertRectToView(screen->slider->trackRectForBounds(screen->slider->bounds()), &w);
    // Samples 8 points in from each end of the track. The slider's value must keep the thumb clear
    // of both ends for this pair of checks to hold.
    EXPECT_TRUE(isBlueish(at(image, {track.origin.x + 8, CGRectGetMidY(track)})));
    EXPECT_FALSE(isBlueish(at(image, {CGRectGetMaxX(track) - 8, CGRectGetMidY(track)})));
    // Segmented control: the selected segment is tinted, the others light.
    CGRect seg1 = screen->segmented->convertRectToView(screen->segmented->rectForSegmentAtIndex(1), &w);
    CGRect seg0 = screen->segmented->convertRectToView(screen->segmented->rectForSegmentAtIndex(0), &w);
    // Taken near the segment's top left corner, away from the title in its middle.
    EXPECT_TRUE(isBlueish(at(image, {seg1.origin.x + 5, seg1.origin.y + 6})));
    EXPECT_TRUE(at(image, {seg0.origin.x + 8, seg0.origin.y + 6}).r > 200);
    // Progress: tinted where done.
    EXPECT_TRUE(isBlueish(at(image, centreIn(*screen->progress, w, -40, 0))));
    // Toolbar items are buttons inside the bar.
    for (const auto& item : screen->toolbar->items()) {
        // Items for which the toolbar gives no view are passed over.
        if (auto v = screen->toolbar->viewForItem(*item)) {
            EXPECT_TRUE(CGRectContainsRect(screen->toolbar->bounds(), v->frame()));
        }
    }
    // The toolbar's lower edge meets the bottom of the 480-point window.
    EXPECT_EQ(CGRectGetMaxY(screen->toolbar->convertRectToView(screen->toolbar->bounds(), &w)), 480);
}

// Checks the grouped layout by its frames first, then the colours inside and outside a cell.
TEST_F(RenderReferenceTest, GroupedTableDrawsGroupsTitlesAndAccessories) {
    auto screen = UIViewController::create<testing::TableScreen>(UITableViewStyle::Grouped, "Connection",
                                                                 testing::groupedReferenceData());
    show(screen);
    auto image = render("grouped_table");
    ASSERT_NE(image, nullptr);
    auto table = screen->tableView();
    const UIView& w = *window;

    auto first = table->cellForRowAtIndexPath({0, 0});
    ASSERT_NE(first, nullptr);
    CGRect cell = first->convertRectToView(first->bounds(), &w);
    EXPECT_EQ(cell.origin.x, 10) << "grouped cells sit inset";
    // 320 less the 10-point inset on both sides.
    EXPECT_EQ(cell.size.width, 300);
    // This rect is in the table's own coordinates, unlike `cell` above, which was converted to the
    // window's.
    EXPECT_GE(table->rectForRowAtIndexPath({0, 0}).origin.y, 30) << "room for the section title";
    // Background between the groups, white inside a cell.
    RGBA8 outside = at(image, {4, CGRectGetMidY(cell)});
    // x = 4 falls in the 10-point margin beside the cell. The constant runs from 0 to 1, so it is
    // scaled to 255; a difference of up to 8 is let through.
    EXPECT_NEAR(outside.b, look::kGroupedBackground.blue * 255, 8);
    EXPECT_TRUE(isWhiteish(at(image, {cell.origin.x + 120, cell.origin.y + 4})));
    // The checkmark and the detail button are drawn at the right of their rows.
    auto check = table->cellForRowAtIndexPath({1, 0});
    auto detail = table->cellForRowAtIndexPath({1, 2});
    ASSERT_TRUE(check && detail);
    CGRect dr = detail->convertRectToView(detail->bounds(), &w);
    // Measured from the row's right edge, 26 points in, and 8 below its middle, to land on the
    // blue of the button and not on the mark at its centre.
    EXPECT_TRUE(isBlueish(at(image, {CGRectGetMaxX(dr) - 26, CGRectGetMidY(dr) + 8})));
    // Value1: the detail text sits right of the caption.
    EXPECT_GT(first->detailTextLabel()->frame().origin.x, first->textLabel()->frame().origin.x);
}

TEST_F(RenderReferenceTest, PlainTableDrawsHeadersSeparatorsAndEditingControls) {
    auto screen = UIViewController::create<testing::TableScreen>(UITableViewStyle::Plain, "Profiles",
                                                                 testing::plainReferenceData());
    show(screen);
    auto table = screen->tableView();
    // Selected before editing starts, so the last check also shows that the selection outlasts the
    // switch to editing.
    table->selectRowAtIndexPathAnimatedScrollPosition({1, 0}, false, UITableViewScrollPosition::None);
    // The returned picture is not needed; the call keeps the PNGs when asked to and checks the
    // size before editing.
    render("plain_table");
    // Not animated, so the next render shows the editing layout in its final place.
    screen->setEditingAnimated(true, false);
    auto image = render("plain_table_editing");
    ASSERT_NE(image, nullptr);
    const UIView& w = *window;

    auto row = table->cellForRowAtIndexPath({0, 0});
    ASSERT_NE(row, nullptr);
    CGRect r = row->convertRectToView(row->bounds(), &w);
    // Plain rows span the whole window, without the inset of grouped ones.
    EXPECT_EQ(r.size.width, 320);
    // The section header is a tinted band above the first row.
    RGBA8 header = at(image, {300, r.origin.y - 11});
    // Sampled 11 points above the row and near the right edge, on the band itself and away from a
    // title at its left.
    EXPECT_FALSE(isWhiteish(header));
    // The delete control (red) at the left of an editable row, the separator under it.
    RGBA8 control = at(image, {19, CGRectGetMidY(r) - 6});
    EXPECT_GT(control.r, 150);
    // Low green is what tells red from white here, since white would pass the check on red as
    // well.
    EXPECT_LT(control.g, 120);
    RGBA8 line = at(image, {200, CGRectGetMaxY(r) - 1});
    // The sample is 1 point above the row's lower edge. The line may be a light grey, so being
    // darker than 240 is enough.
    EXPECT_LT(line.r, 240);
    // The selected row is drawn selected.
    auto selected = table->cellForRowAtIndexPath({1, 0});
    ASSERT_NE(selected, nullptr);
    CGRect sr = selected->convertRectToView(selected->bounds(), &w);
    EXPECT_TRUE(isBlueish(at(image, {200, CGRectGetMidY(sr)})));
}

// Shows the two panels one after the other over the same screen; the first must be gone before the
// second is rendered.
TEST_F(RenderReferenceTest, AlertAndActionSheetShowTheirTitlesAndButtons) {
    auto screen = UIViewController::create<testing::ControlsScreen>();
    show(screen);
    auto alert = std::make_shared<UIAlertView>("Connection Error",
                                               "The computer did not answer. Check that it is on and try again.",
                                               std::weak_ptr<UIAlertViewDelegate>(), "Cancel",
                                               std::vector<std::string>{"Retry"});
    alert->show();
    auto image = render("alert");
    ASSERT_NE(image, nullptr);
    CGRect f = alert->frame();
    EXPECT_NEAR(CGRectGetMidX(f), 160, 1);
    // Leaves 18 points on each side of the 320-point window.
    EXPECT_EQ(f.size.width, 284);
    // The cancel button comes first, at 0, and the other titles follow from 1.
    auto cancel = alert->buttonViewAtIndex(0), retry = alert->buttonViewAtIndex(1);
    ASSERT_TRUE(cancel && retry);
    EXPECT_EQ(cancel->frame().origin.y, retry->frame().origin.y) << "two buttons side by side";
    EXPECT_TRUE(CGRectContainsRect(alert->bounds(), retry->frame()));
    // The alert's frame is used as window points unconverted, which holds as long as the view it
    // sits in starts at the window's corner.
    RGBA8 panel = at(image, {CGRectGetMidX(f), f.origin.y + 40});
    EXPECT_GT(panel.b, panel.r + 30) << "the panel is dark blue";
    RGBA8 dimmed = at(image, {3, 300});
    // (3, 300) lies outside the alert, whose left edge is at about 18, so this is the screen seen
    // through the dimming.
    EXPECT_LT(dimmed.r, 160) << "the screen behind is dimmed";
    // -1 is no button's index, so the alert goes away without standing for a choice, and without
    // an animation that could still show in the next picture.
    alert->dismissWithClickedButtonIndexAnimated(-1, false);

    auto sheet = std::make_shared<UIActionSheet>("Connect with", std::weak_ptr<UIActionSheetDelegate>(), "Cancel",
                                                 "Forget Computer",
                                                 std::vector<std::string>{"VNC", "Screen Sharing"});
    ASSERT_TRUE(sheet->showInView(screen->view()));
    image = render("action_sheet");
    CGRect sf = sheet->frame();
    EXPECT_EQ(CGRectGetMaxY(sf), 480);
    // The sheet is asked for the positions of its special buttons, so the test does not depend on
    // their order.
    auto destructive = sheet->buttonViewAtIndex(sheet->destructiveButtonIndex());
    auto last = sheet->buttonViewAtIndex(sheet->cancelButtonIndex());
    ASSERT_TRUE(destructive && last);
    EXPECT_TRUE(CGRectContainsRect(sheet->bounds(), last->frame()));
    CGRect dr = destructive->convertRectToView(destructive->bounds(), window.get());
    // 100 points left of the middle, on the button's face and clear of a title centred there.
    RGBA8 red = at(image, {CGRectGetMidX(dr) - 100, CGRectGetMidY(dr)});
    EXPECT_GT(red.r, 150);
    EXPECT_LT(red.g, 100);
    // Closed at once and with no button chosen, as the alert was, before the screen under it is
    // destroyed.
    sheet->dismissWithClickedButtonIndexAnimated(-1, false);
}

// Supplies a header view of its own for section 1 and declines for the others by returning null
// and an empty height.
class HeaderScreen : public testing::TableScreen {
public:
    HeaderScreen() : TableScreen(UITableViewStyle::Plain, "Pads", testing::plainReferenceData()) {}
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView&, long s) override {
        if (s != 1) return nullptr;
        // Made on the first request and kept, so repeated requests get the same view and the test
        // can compare pointers.
        if (!header) header = UIView::create(CGRectMake(0, 0, 320, 30));
        return header;
    }
    std::optional<CGFloat> tableViewHeightForHeaderInSection(UITableView&, long s) override {
        // Matches the height of the view above; the test relies on the two being equal when it
        // works out the header's place.
        return s == 1 ? std::optional<CGFloat>(30) : std::nullopt;
    }
    std::shared_ptr<UIView> header;
};

// Follows the header from being asked for, through its place above the section's first row, to its
// removal once it is out of sight.
TEST_F(RenderReferenceTest, ADelegatesHeaderViewShowsOverItsSectionHeader) {
    auto screen = UIViewController::create<HeaderScreen>();
    show(screen);
    auto table = screen->tableView();
    // The screen creates this view only when asked, so a non-null pointer shows that the table has
    // already called the delegate.
    ASSERT_NE(screen->header, nullptr);
    EXPECT_EQ(table->headerViewForSection(1), screen->header);
    EXPECT_EQ(screen->header->superview(), table);
    CGRect row = table->rectForRowAtIndexPath({1, 0});
    // The header ends where the section's first row begins, hence the row's top less 30. Both
    // rects are in the table's coordinates.
    EXPECT_EQ(screen->header->frame(), CGRectMake(0, row.origin.y - 30, 320, 30));
    // Made taller first, so that an offset of 1000 lies within the content and not past its end.
    table->setContentSize(CGSizeMake(320, 2000));
    table->setContentOffset({0, 1000});
    // The table has let go of the view, but the screen still owns it, so reading its superview
    // here is valid.
    EXPECT_EQ(screen->header->superview(), nullptr) << "scrolled away";
}

}  // namespace
}  // namespace zr::ui
