// View controllers: lazy loading, the life-cycle order of push, pop, modal
// present and dismiss, "being removed", memory warnings, rotation and the
// nib registry.
#include <gtest/gtest.h>

#include "ControllerTestSupport.h"
#include "common/ScopedRegistrations.h"

namespace zr::ui::testing {
namespace {

// Adds nothing to the shared fixture; it gives these tests their own suite name.
class ControllerLifeCycle : public ControllerTest {};

TEST_F(ControllerLifeCycle, ViewLoadsLazilyOnce) {
    auto a = make("A");
    EXPECT_FALSE(a->isViewLoaded());
    EXPECT_TRUE(log->empty());
    auto v = a->view();
    // Asking again returns the same view without a second load, so the log below holds a single
    // viewDidLoad.
    EXPECT_EQ(a->view(), v);
    EXPECT_EQ(takeLog(), Log({"A viewDidLoad"}));
    // The controller follows its view in the responder chain.
    EXPECT_EQ(v->nextResponder(), a);
}

TEST_F(ControllerLifeCycle, PushAndPopOrder) {
    auto a = make("A"), b = make("B");
    auto nav = UINavigationController::initWithRootViewController(a);
    window->setRootViewController(nav);
    // Becoming the window's root brings the first screen on at once. The navigation controller
    // writes no lines of its own, so only A appears here.
    EXPECT_EQ(takeLog(), Log({"A viewDidLoad", "A willAppear", "A didAppear"}));

    EXPECT_TRUE(nav->pushViewControllerAnimated(b, true));
    // The incoming view is loaded before any appearance call. After that the calls interleave: old
    // will, new will, old did, new did. A pop keeps the same order with the roles exchanged.
    EXPECT_EQ(takeLog(), Log({"B viewDidLoad", "A willDisappear", "B willAppear", "A didDisappear", "B didAppear"}));
    EXPECT_EQ(nav->topViewController(), b);
    EXPECT_EQ(nav->viewControllerBelow(b), a);
    EXPECT_EQ(b->navigationController(), nav);
    EXPECT_TRUE(b->view()->window() != nullptr);
    // Only the top screen's view is in the window; the covered one is taken out but stays loaded.
    EXPECT_EQ(a->view()->window(), nullptr);

    EXPECT_EQ(nav->popViewControllerAnimated(true), b);
    EXPECT_EQ(takeLog(), Log({"B willDisappear(removed)", "A willAppear", "B didDisappear(removed)", "A didAppear"}));
    // The flag is set only while the disappear calls run, which is when the log adds "(removed)".
    // It is cleared again once the pop is over.
    EXPECT_FALSE(b->isBeingRemoved());
    EXPECT_EQ(b->navigationController(), nullptr);
    // The root stays.
    EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr);
    // The refused pop of the root makes no appearance calls either.
    EXPECT_TRUE(log->empty());
    // Two animated transitions were recorded.
    ASSERT_EQ(UIViewAnimation::recordedAnimations().size(), 2u);
    // The ASSERT above guards this index: an empty list ends the test instead of being read out of
    // range.
    EXPECT_DOUBLE_EQ(UIViewAnimation::recordedAnimations()[0].duration, UIViewController::kTransitionDuration);
}

TEST_F(ControllerLifeCycle, PushRefusesAControllerAlreadyOnAStack) {
    auto a = make("A"), b = make("B");
    auto nav = UINavigationController::initWithRootViewController(a);
    EXPECT_TRUE(nav->pushViewControllerAnimated(b, false));
    // B is already on the stack and null is no controller. Both calls return false and leave the
    // count at 2.
    EXPECT_FALSE(nav->pushViewControllerAnimated(b, false));
    EXPECT_FALSE(nav->pushViewControllerAnimated(nullptr, false));
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    // Off screen: no appearance calls at all.
    EXPECT_TRUE(log->empty());
}

TEST_F(ControllerLifeCycle, ModalPresentAndDismissIncludePresenter) {
    auto a = make("A"), m = make("M"), c = make("C");
    auto nav = UINavigationController::initWithRootViewController(a);
    window->setRootViewController(nav);
    takeLog();
    // M sits inside a second navigation controller, so the log shows M's calls while the checks on
    // the presented controller name modalNav.
    auto modalNav = UINavigationController::initWithRootViewController(m);
    modalNav->setModalTransitionStyle(UIModalTransitionStyle::FlipHorizontal);
    // Asked of the child: the navigation controller presents.
    a->presentModalViewControllerAnimated(modalNav, true);
    EXPECT_EQ(takeLog(), Log({"M viewDidLoad", "A willDisappear", "M willAppear", "A didDisappear", "M didAppear"}));
    EXPECT_EQ(nav->modalViewController(), modalNav);
    EXPECT_EQ(modalNav->presentingViewController(), nav);
    EXPECT_EQ(nav->visibleViewController(), modalNav);
    EXPECT_EQ(modalNav->modalTransitionStyle(), UIModalTransitionStyle::FlipHorizontal);
    // A full-screen modal takes the presenter's whole view out of the window, which is why A got
    // its disappear calls.
    EXPECT_EQ(nav->view()->window(), nullptr);
    EXPECT_EQ(modalNav->view()->window(), window);
    // A second present while one shows is refused.
    nav->presentModalViewControllerAnimated(c, false);
    // C is dropped without a trace: modalNav is still the one presented, and C's view was not even
    // loaded.
    EXPECT_EQ(nav->modalViewController(), modalNav);
    EXPECT_TRUE(log->empty());

    // The modal's own child dismisses.
    m->dismissModalViewControllerAnimated(true);
    // The request came from M, was passed up through modalNav to nav, which presented it, and
    // ended the whole modal. The order is the same as for a pop.
    EXPECT_EQ(takeLog(), Log({"M willDisappear(removed)", "A willAppear", "M didDisappear(removed)", "A didAppear"}));
    EXPECT_EQ(nav->modalViewController(), nullptr);
    EXPECT_EQ(nav->view()->window(), window);
    EXPECT_EQ(modalNav->view()->window(), nullptr);
}

TEST_F(ControllerLifeCycle, FormSheetOnPadLeavesThePresenterShowing) {
    // Set before presenting, because the form sheet is tested as it behaves on a pad.
    UIDevice::currentDevice().setModel("iPad");
    auto a = make("A"), m = make("M");
    window->setRootViewController(a);
    takeLog();
    m->setModalPresentationStyle(UIModalPresentationStyle::FormSheet);
    a->presentModalViewControllerAnimated(m, false);
    // There are no lines for A: its view stays in the window under the sheet, so it neither
    // disappears now nor appears again at the dismissal.
    EXPECT_EQ(takeLog(), Log({"M viewDidLoad", "M willAppear", "M didAppear"}));
    EXPECT_EQ(a->view()->window(), window);
    a->dismissModalViewControllerAnimated(false);
    EXPECT_EQ(takeLog(), Log({"M willDisappear(removed)", "M didDisappear(removed)"}));
    EXPECT_EQ(m->view()->window(), nullptr);
}

TEST_F(ControllerLifeCycle, CoveredControllerIsNotRemoved) {
    auto a = make("A"), b = make("B"), c = make("C");
    auto nav = UINavigationController::initWithRootViewController(a);
    window->setRootViewController(nav);
    nav->pushViewControllerAnimated(b, false);
    nav->pushViewControllerAnimated(c, false);
    takeLog();
    auto removed = nav->popToRootViewControllerAnimated(false);
    // The removed controllers come back in stack order, lowest first, not in the order they would
    // have been popped.
    EXPECT_EQ(removed, (std::vector<UIViewControllerPtr>{b, c}));
    // B was covered and not on screen, so it leaves without any disappear call; only C and A log.
    EXPECT_EQ(takeLog(), Log({"C willDisappear(removed)", "A willAppear", "C didDisappear(removed)", "A didAppear"}));
}

TEST_F(ControllerLifeCycle, MemoryWarningUnloadsOnlyHiddenViews) {
    auto a = make("A"), b = make("B");
    auto nav = UINavigationController::initWithRootViewController(a);
    window->setRootViewController(nav);
    nav->pushViewControllerAnimated(b, false);
    takeLog();
    // Only a view that is not showing may be dropped. A is covered by B and loses its view, while
    // B on top keeps its own.
    UIApplication::sharedApplication().simulateMemoryWarning();
    EXPECT_EQ(takeLog(), Log({"A viewDidUnload"}));
    EXPECT_FALSE(a->isViewLoaded());
    EXPECT_TRUE(b->isViewLoaded());
    nav->popViewControllerAnimated(false);
    // The incoming view loads first, as for a push.
    EXPECT_EQ(takeLog(), Log({"A viewDidLoad", "B willDisappear(removed)", "A willAppear", "B didDisappear(removed)",
                              "A didAppear"}));
    // A's screen state was taken at its first load; this load only shows it.
    EXPECT_FALSE(a->isFirstViewLoad());
    // B has been loaded just once, so its flag is still true. A's second load is what turned its
    // flag to false.
    EXPECT_TRUE(b->isFirstViewLoad());
}

TEST_F(ControllerLifeCycle, RotationFollowsTheTopController) {
    auto a = make("A"), b = make("B");
    // Only A accepts landscape, so whether the screen turns depends on which controller is on top.
    a->allowLandscape = true;
    auto nav = UINavigationController::initWithRootViewController(a);
    window->setRootViewController(nav);
    nav->pushViewControllerAnimated(b, false);
    takeLog();
    // B (on top) keeps portrait: nothing turns.
    UIDevice::currentDevice().setOrientation(UIDeviceOrientation::LandscapeLeft);
    EXPECT_TRUE(log->empty());
    EXPECT_EQ(b->interfaceOrientation(), UIInterfaceOrientation::Portrait);
    nav->popViewControllerAnimated(false);
    takeLog();
    // The device was left in LandscapeLeft above. Portrait comes first so that the next call is a
    // real change; it logs nothing, as the interface was still in portrait.
    UIDevice::currentDevice().setOrientation(UIDeviceOrientation::Portrait);
    UIDevice::currentDevice().setOrientation(UIDeviceOrientation::LandscapeRight);
    // The navigation controller asks its top; the view turns to landscape.
    EXPECT_EQ(takeLog(), Log({"A willRotate", "A didRotate"}));
    // Device and interface orientations are named from opposite sides: when the device turns
    // right, the interface turns left to stay upright.
    EXPECT_EQ(a->interfaceOrientation(), UIInterfaceOrientation::LandscapeLeft);
    // The sides of the 320 by 480 screen are exchanged and the status bar takes 20 points off the
    // height: 480 wide, 320 - 20 = 300 high.
    EXPECT_EQ(nav->view()->frame(), CGRectMake(0, 20, 480, 300));
}

TEST_F(ControllerLifeCycle, NibRegistryBuildsTheViewWithOutlets) {
    zr::testing::ScopedRegistrations names;
    // Filled in by the builder below, which runs only when the view is first asked for.
    std::shared_ptr<UIView> outlet;
    names.nib("KeyboardWindow", [&](UIViewController&) {
        auto root = UIView::create(CGRectMake(0, 0, 320, 460));
        outlet = UIView::create(CGRectMake(0, 0, 10, 10));
        outlet->setTag(7);
        root->addSubview(outlet);
        return root;
    });
    auto k = make("K", "KeyboardWindow");
    // The call to view() runs the builder, which sets outlet. The comparison still sees the new
    // value, because the macro passes both sides on by reference.
    EXPECT_EQ(k->view()->viewWithTag(7), outlet);
    EXPECT_FALSE(k->nibLoadFailed());
    auto missing = make("X", "NoSuchLayout");
    EXPECT_TRUE(missing->view() != nullptr);
    // An unknown layout name is not fatal: the controller still gets a view, and the flag tells
    // that the layout was not found. It is asked after view(), since loading is what sets it.
    EXPECT_TRUE(missing->nibLoadFailed());

    names.controller("GameViewController", [this] { return make("G"); });
    EXPECT_TRUE(UIViewController::controllerNamed("GameViewController") != nullptr);
    EXPECT_EQ(UIViewController::controllerNamed("Nope"), nullptr);
}

TEST_F(ControllerLifeCycle, RegistriesTakenAndPutBackForgetLaterNamesAndRestoreEarlierOnes) {
    UIViewController::registerControllerNamed("Earlier", [this] { return make("E"); });
    UIViewController::registerNibNamed("EarlierLayout", [](UIViewController&) { return UIView::create(); });
    // Taken after the "Earlier" names and before the "Later" ones, so restoring has to undo both
    // additions and removals.
    auto saved = UIViewController::registrations();
    UIViewController::registerControllerNamed("Later", [this] { return make("L"); });
    UIViewController::registerNibNamed("LaterLayout", [](UIViewController&) { return UIView::create(); });
    UIViewController::unregisterControllerNamed("Earlier");
    UIViewController::unregisterNibNamed("EarlierLayout");
    EXPECT_EQ(UIViewController::controllerNamed("Earlier"), nullptr);

    // The saved set replaces the current one instead of being merged into it, which is why the
    // "Later" names are gone afterwards.
    UIViewController::restoreRegistrations(std::move(saved));
    EXPECT_TRUE(UIViewController::controllerNamed("Earlier") != nullptr);
    EXPECT_TRUE(UIViewController::isNibRegistered("EarlierLayout"));
    EXPECT_EQ(UIViewController::controllerNamed("Later"), nullptr);
    EXPECT_FALSE(UIViewController::isNibRegistered("LaterLayout"));
    // These names were put directly into the static registry, which outlives the test. The
    // controller factory also captures this fixture, so it must not stay behind.
    UIViewController::unregisterControllerNamed("Earlier");
    UIViewController::unregisterNibNamed("EarlierLayout");
}

TEST_F(ControllerLifeCycle, EditButtonTogglesEditing) {
    auto a = make("A");
    auto item = a->editButtonItem();
    EXPECT_EQ(item->title(), "Edit");
    // Does what a tap on the button does. The item is the same object before and after, and only
    // its title changes.
    item->sendAction();
    EXPECT_TRUE(a->isEditing());
    EXPECT_EQ(item->title(), "Done");
}

TEST_F(ControllerLifeCycle, NavigationBarHiddenGivesTheChildTheWholeView) {
    auto a = make("A");
    auto nav = UINavigationController::initWithRootViewController(a);
    window->setRootViewController(nav);
    // With the bar showing, the child's view starts right below it.
    EXPECT_EQ(a->view()->frame().origin.y, UINavigationBar::kHeight);
    nav->setNavigationBarHiddenAnimated(true, false);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_EQ(a->view()->frame().origin.y, 0);
    // Hiding the bar lays the child out again at once, from y 0 and over the full height, without
    // an explicit layout call.
    EXPECT_EQ(a->view()->frame().size.height, nav->view()->bounds().size.height);
}

}  // namespace
}  // namespace zr::ui::testing
