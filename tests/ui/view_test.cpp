/*
 * Checks the basic behaviour of UIView on small view trees whose expected numbers can be worked
 * out by hand: geometry, subview order, hit testing, conversion between views, resizing with a
 * parent, and first responders. Each test builds its own tree, and those that need a window or an
 * event log take them from the UiTest fixture. The two table-driven tests reuse views between
 * cases, so each pass first restores what an earlier case may have changed. Frames are in the
 * parent's coordinates, while hit-test points are in the window's.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "ui/UIView.h"

using namespace zr::ui;
using namespace zr::ui::testing;

namespace {

class ViewTest : public UiTest {};

TEST_F(ViewTest, FrameBoundsCenterAndTransform) {
    // The centre is (10+50, 20+25) = (60,45). Doubling the size to 200x100 about that point puts
    // the origin at (60-100, 45-50) = (-40,-5).
    auto v = UIView::create(CGRectMake(10, 20, 100, 50));
    EXPECT_EQ(v->center(), CGPointMake(60, 45));
    EXPECT_EQ(v->bounds(), CGRectMake(0, 0, 100, 50));
    v->setTransform(CGAffineTransformMakeScale(2, 2));
    EXPECT_EQ(v->frame(), CGRectMake(-40, -5, 200, 100));  // scaled about the centre
    EXPECT_EQ(v->bounds().size, CGSizeMake(100, 50));  // the transform leaves bounds alone
    v->setTransform(CGAffineTransformIdentity);
    v->setCenter({0, 0});
    EXPECT_EQ(v->frame(), CGRectMake(-50, -25, 100, 50));
}

TEST_F(ViewTest, SubviewOrderAndTags) {
    auto root = UIView::create(CGRectMake(0, 0, 100, 100));
    auto a = UIView::create(), b = UIView::create(), c = UIView::create();
    a->setTag(1);
    b->setTag(2);
    c->setTag(3);
    root->addSubview(a);
    root->addSubview(b);
    // The list runs from back to front, so index 0 is the rearmost place.
    root->insertSubviewAtIndex(c, 0);
    EXPECT_EQ(root->subviews(), (std::vector<UIViewPtr>{c, a, b}));
    root->bringSubviewToFront(c);
    EXPECT_EQ(root->subviews(), (std::vector<UIViewPtr>{a, b, c}));
    root->insertSubviewBelowSubview(c, a);
    EXPECT_EQ(root->subviews(), (std::vector<UIViewPtr>{c, a, b}));
    root->addSubview(a);  // re-adding moves to the front
    EXPECT_EQ(root->subviews(), (std::vector<UIViewPtr>{c, b, a}));
    auto deep = UIView::create();
    deep->setTag(9);
    b->addSubview(deep);
    EXPECT_EQ(root->viewWithTag(9), deep);
    EXPECT_EQ(root->viewWithTag(0), root);  // self first
    EXPECT_EQ(root->viewWithTag(42), nullptr);
    // A cycle is refused.
    deep->addSubview(root);
    // `deep` already sits below the root, through `b`, so the add would have closed a loop. Both
    // ends stay as they were.
    EXPECT_EQ(root->superview(), nullptr);
    EXPECT_TRUE(deep->subviews().empty());
    b->removeFromSuperview();
    EXPECT_EQ(root->subviews(), (std::vector<UIViewPtr>{c, a}));
    EXPECT_EQ(b->superview(), nullptr);
}

TEST_F(ViewTest, HitTesting) {
    // back (0,0,200,200) holds front (50,50,100,100) which holds inner (10,10,20,20).
    auto back = UIView::create(CGRectMake(0, 0, 200, 200));
    auto front = UIView::create(CGRectMake(50, 50, 100, 100));
    auto inner = UIView::create(CGRectMake(10, 10, 20, 20));
    auto sibling = UIView::create(CGRectMake(0, 0, 60, 60));  // behind `front`
    window->addSubview(back);
    back->addSubview(sibling);
    back->addSubview(front);
    front->addSubview(inner);

    // Window point (65,65) is (15,15) in `front` and (5,5) in `inner`; it misses `sibling`, which
    // ends at 60. Point (55,55) lies in both `sibling` and `front`, and `front` was added later.
    // In the bounds case `inner` spans window 140 to 180, so (160,160) is inside it but outside
    // `front`, which ends at 150, and `back` takes the hit.
    struct Case {
        const char* name;
        std::function<void()> setup;
        CGPoint point;
        UIViewPtr expected;
    } cases[] = {
        {"deepest view", [] {}, {65, 65}, inner},
        {"front-most of overlapping siblings", [] {}, {55, 55}, front},
        {"only the back sibling", [] {}, {5, 5}, sibling},
        {"hidden view is skipped", [&] { inner->setHidden(true); }, {65, 65}, front},
        {"alpha below 0.01 is skipped", [&] { inner->setAlpha(0.005); }, {65, 65}, front},
        {"alpha of 0.01 is hit", [&] { inner->setAlpha(0.01); }, {65, 65}, inner},
        {"interaction off skips the subtree", [&] { front->setUserInteractionEnabled(false); }, {65, 65}, back},
        {"outside a parent's bounds is not hit", [&] { inner->setFrame(CGRectMake(90, 90, 40, 40)); }, {160, 160},
         back},
        {"edge is exclusive", [] {}, {150, 150}, back},
        {"outside the window", [] {}, {400, 10}, nullptr},
    };
    for (auto& c : cases) {
        // The setups change these shared views in place, so without the reset a hidden `inner`
        // would spoil the cases after it.
        inner->setHidden(false);
        inner->setAlpha(1);
        inner->setFrame(CGRectMake(10, 10, 20, 20));
        front->setUserInteractionEnabled(true);
        c.setup();
        EXPECT_EQ(window->hitTestWithEvent(c.point, nullptr), c.expected) << c.name;
    }
}

TEST_F(ViewTest, CoordinateConversion) {
    auto a = UIView::create(CGRectMake(10, 20, 100, 100));
    auto b = UIView::create(CGRectMake(5, 5, 50, 50));
    window->addSubview(a);
    a->addSubview(b);
    // A null target means window coordinates: x is 10+5+1 and y is 20+5+1.
    EXPECT_EQ(b->convertPointToView({1, 1}, nullptr), CGPointMake(16, 26));
    EXPECT_EQ(b->convertPointFromView({16, 26}, window.get()), CGPointMake(1, 1));
    EXPECT_EQ(b->convertPointToView({0, 0}, a.get()), CGPointMake(5, 5));
    auto other = UIView::create(CGRectMake(100, 100, 10, 10));
    window->addSubview(other);
    // `b` starts at window (15,25), so from an origin of (100,100) it lies at (-85,-75). Neither
    // view contains the other; the conversion goes through their common window.
    EXPECT_EQ(b->convertPointToView({0, 0}, other.get()), CGPointMake(-85, -75));
    // Scrolled bounds shift the content.
    a->setBounds(CGRectMake(0, 30, 100, 100));
    // With the bounds origin at y 30 the content moves up by 30: 20+5-30 = -5.
    EXPECT_EQ(b->convertPointToView({0, 0}, nullptr), CGPointMake(15, -5));
    // A half-turn about the centre maps the top-left corner to the bottom-right.
    a->setBounds(CGRectMake(0, 0, 100, 100));
    a->setTransform(CGAffineTransformMakeRotation(M_PI));
    // The centre is (60,70), so the corner at (10,20) lands on (110,120). The checks allow 1e-9
    // because the sine of M_PI is not exactly zero in floating point.
    CGPoint p = a->convertPointToView({0, 0}, nullptr);
    EXPECT_NEAR(p.x, 110, 1e-9);
    EXPECT_NEAR(p.y, 120, 1e-9);
    CGPoint back = a->convertPointFromView(p, nullptr);
    EXPECT_NEAR(back.x, 0, 1e-9);
    EXPECT_NEAR(back.y, 0, 1e-9);
    EXPECT_EQ(b->convertRectToView(CGRectMake(0, 0, 10, 10), b.get()), CGRectMake(0, 0, 10, 10));
}

TEST_F(ViewTest, AutoresizingOnSuperviewResize) {
    // The parent turns from 320x480 to 480x320 (a rotation).
    auto parent = UIView::create(CGRectMake(0, 0, 320, 480));
    // What is not flexible keeps its size. Flexible top: the gap below, 480-440 = 40, stays, so y
    // is 320-40-40 = 240. Flexible width: gaps of 20 on each side leave 480-40 = 440. Flexible
    // height: gaps of 20 and 60 leave 320-80 = 240. Side margins of 10 and 30 share the extra 160
    // as 1 to 3, so the left one becomes 10+40 = 50.
    struct Case {
        const char* name;
        unsigned mask;
        CGRect before, after;
    } cases[] = {
        {"none", UIViewAutoresizingNone, CGRectMake(20, 400, 280, 40), CGRectMake(20, 400, 280, 40)},
        {"flexible top margin stays at the bottom", UIViewAutoresizingFlexibleTopMargin,
         CGRectMake(20, 400, 280, 40), CGRectMake(20, 240, 280, 40)},
        {"flexible width keeps both margins", UIViewAutoresizingFlexibleWidth, CGRectMake(20, 400, 280, 40),
         CGRectMake(20, 400, 440, 40)},
        {"flexible width and height", UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight,
         CGRectMake(20, 20, 280, 400), CGRectMake(20, 20, 440, 240)},
        {"flexible side margins share in proportion",
         UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin, CGRectMake(10, 0, 280, 40),
         CGRectMake(50, 0, 280, 40)},
    };
    for (const auto& c : cases) {
        // The parent returns to its starting size before the child goes in, so each child sees a
        // single resize.
        parent->setFrame(CGRectMake(0, 0, 320, 480));
        auto child = UIView::create(c.before);
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        parent->setFrame(CGRectMake(0, 0, 480, 320));
        EXPECT_EQ(child->frame(), c.after) << c.name;
        child->removeFromSuperview();
    }
}

TEST_F(ViewTest, FirstResponderPerWindowAndShake) {
    auto a = addRecorder("A", CGRectMake(0, 0, 10, 10));
    auto b = addRecorder("B", CGRectMake(0, 0, 10, 10));
    auto loose = std::make_shared<RecordingView>("L", CGRectZero, log);
    EXPECT_FALSE(loose->becomeFirstResponder());  // not in a window
    EXPECT_TRUE(a->becomeFirstResponder());
    EXPECT_TRUE(a->isFirstResponder());
    // A window has one first responder, so `b` taking the role ends it for `a`, and the shake
    // below reaches `b` alone.
    EXPECT_TRUE(b->becomeFirstResponder());
    EXPECT_FALSE(a->isFirstResponder());
    window->shake();
    EXPECT_EQ(*log, (Log{"B motionBegan", "B motionEnded"}));
    // Leaving the window gives up first-responder status.
    b->removeFromSuperview();
    EXPECT_EQ(window->firstResponder(), nullptr);
    // With no first responder the window takes the shake; nothing crashes.
    window->shake();
    auto plain = UIView::create();
    window->addSubview(plain);
    EXPECT_FALSE(plain->becomeFirstResponder());  // a plain view cannot
}

}  // namespace
