// View controllers, navigation controllers and modal presentation.
//
// A controller's view loads lazily on first access (`view()`): `loadView`
// makes it (from the layout registered under the controller's nib name, or a
// plain full-screen view), then `viewDidLoad` runs - once per load. A memory
// warning releases the view of a controller whose view is not in a window
// (`viewDidUnload` follows); the next access loads it again.
//
// Appearance. will/did appear and disappear are sent around push, pop, modal
// present and dismiss, and when a root controller is put into a window. The
// whole transition happens inside the call (animated or not); an animated
// transition is recorded in UIViewAnimation's log (duration kTransitionDuration)
// so tests can see it. Orders (B pushed over A, M presented over A):
//   push:    B viewDidLoad, A willDisappear, B willAppear, A didDisappear, B didAppear
//   pop:     B willDisappear, A willAppear, B didDisappear, A didAppear
//   present: M viewDidLoad, A willDisappear, M willAppear, A didDisappear, M didAppear
//   dismiss: M willDisappear, A willAppear, M didDisappear, A didAppear
// A controller only gets them while it is on screen (a push onto a navigation
// controller that is not showing only changes its stack). A container passes
// them on to the child it shows (a navigation controller: its top controller).
// The presenter of a modal is the outermost container of the controller asked
// to present (its navigation controller, ...), as on the platform; its view
// leaves the window while the modal covers it and comes back on dismiss. On
// an iPad a page or form sheet does not cover the presenter: the presenter
// then gets no appearance calls and its view stays.
//
// "Being removed": during the disappear calls of a pop, a dismiss (also for
// the children of a dismissed container) or a replaced stack,
// `isBeingRemoved()` is YES, so a screen can commit its edits only when it
// really leaves.
//
// Rotation: UIDevice::setOrientation asks the key window's root controller
// (and through it the controllers on screen) with
// shouldAutorotateToInterfaceOrientation; when the top-most visible controller
// agrees, each gets willRotate..., the root view is resized (width and height
// swap between portrait and landscape), didRotate... follows.
//
// All of this runs on the main thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/UIApplication.h"
#include "ui/UIBarButtonItem.h"
#include "ui/UINavigationBar.h"
#include "ui/UIView.h"

namespace zr::ui {

class UINavigationController;
class UIViewController;
class UIWindow;

using UIViewControllerPtr = std::shared_ptr<UIViewController>;

enum class UIModalTransitionStyle { CoverVertical = 0, FlipHorizontal, CrossDissolve, PartialCurl };
enum class UIModalPresentationStyle { FullScreen = 0, PageSheet, FormSheet, CurrentContext };

/// The pass key of a controller's container-only operations: only the containers (a
/// controller presenting a modal, a navigation controller, the window) can make one, so a
/// screen cannot rewire its own parent or drive its own appearance calls.
class UIContainerKey {
    UIContainerKey() = default;
    friend class UIViewController;
    friend class UINavigationController;
    friend class UIWindow;
};

class UIViewController : public UIResponder {
public:
    // Duration recorded for animated pushes, pops, presents and dismisses.
    static constexpr double kTransitionDuration = 0.35;

    // Builds the view (with its outlets) for a controller loading from the
    // layout registered under a nib name.
    using NibBuilder = std::function<UIViewPtr(UIViewController& owner)>;
    static void registerNibNamed(const std::string& nibName, NibBuilder builder);
    static void unregisterNibNamed(const std::string& nibName);
    static bool isNibRegistered(const std::string& nibName);
    // Makes a controller of a registered class by its name (a layout whose
    // owner is a specific controller class).
    using ControllerFactory = std::function<UIViewControllerPtr()>;
    static void registerControllerNamed(const std::string& name, ControllerFactory factory);
    static void unregisterControllerNamed(const std::string& name);
    static UIViewControllerPtr controllerNamed(const std::string& name);
    /// Both registries as a value. The registries are process-wide and outlive any one
    /// screen, so a test that registers names of its own (stand-in screens, a layout) takes
    /// them before and puts them back after (`restoreRegistrations`); no test then sees
    /// another's names, whatever order the tests run in.
    struct Registrations {
        std::map<std::string, NibBuilder> nibs;
        std::map<std::string, ControllerFactory> controllers;
    };
    static Registrations registrations();
    /// Replaces both registries with `saved`: names registered since it was taken are gone,
    /// names unregistered or replaced since are back as they were.
    static void restoreRegistrations(Registrations saved);

    explicit UIViewController(std::string nibName = {});
    ~UIViewController() override;

    template <class T = UIViewController, class... Args>
    static std::shared_ptr<T> create(Args&&... args) {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }
    std::shared_ptr<UIViewController> sharedController() {
        return std::static_pointer_cast<UIViewController>(shared_from_this());
    }

    const std::string& nibName() const { return nibName_; }
    // An unknown nib name loads a plain view; this says so.
    bool nibLoadFailed() const { return nibLoadFailed_; }

    // --- The view ---
    UIViewPtr view();
    void setView(UIViewPtr view);
    bool isViewLoaded() const { return view_ != nullptr; }
    /// The view loading (or loaded) is the controller's first. What a screen holds (the record
    /// it edits, what was typed, its observers, its editing mode) is taken or made at the first
    /// load only; a view loaded again after a memory warning shows what is held.
    bool isFirstViewLoad() const { return viewLoads_ <= 1; }
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewDidUnload() {}
    virtual void didReceiveMemoryWarning();

    // --- Appearance ---
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    // Whether the view is on screen (between did-appear and will-disappear).
    bool isVisible() const { return appearance_ == Appearance::Appeared; }
    bool isMovingToParentViewController() const { return movingTo_; }
    bool isMovingFromParentViewController() const { return movingFrom_; }
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    bool isBeingRemoved() const;

    // --- Title and bars ---
    const std::string& title() const { return title_; }
    void setTitle(std::string t);
    UINavigationItem& navigationItem() { return navigationItem_; }
    std::shared_ptr<UINavigationController> navigationController() const;
    std::shared_ptr<UIViewController> parentViewController() const { return parent_.lock(); }
    bool hidesBottomBarWhenPushed() const { return hidesBottomBar_; }
    void setHidesBottomBarWhenPushed(bool h) { hidesBottomBar_ = h; }
    bool isEditing() const { return editing_; }
    virtual void setEditingAnimated(bool editing, bool animated);
    void setEditing(bool editing) { setEditingAnimated(editing, false); }
    // A bar item that toggles editing (title Edit / Done).
    std::shared_ptr<UIBarButtonItem> editButtonItem();

    // --- Modal presentation ---
    void presentModalViewControllerAnimated(const UIViewControllerPtr& modal, bool animated);
    // Called on the presenter or on the presented controller itself.
    void dismissModalViewControllerAnimated(bool animated);
    UIViewControllerPtr modalViewController() const { return modal_; }
    UIViewControllerPtr presentingViewController() const { return presenter_.lock(); }
    UIModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(UIModalTransitionStyle s) { transitionStyle_ = s; }
    UIModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(UIModalPresentationStyle s) { presentationStyle_ = s; }

    // --- Quitting ---
    /// The application quits while this controller is on a navigation stack or presented: it
    /// will not go away first, so a screen that keeps its work when it leaves keeps it now, as
    /// its way back would (also when it is covered, as by an icon picker it pushed). Nothing by
    /// default. Sent by `tellScreensOfQuit`.
    virtual void applicationWillQuit() {}
    /// At will-terminate: the field being edited in `window` ends its editing (its delegate
    /// stores the text), then every controller under the window's root (pushed, presented) is
    /// sent `applicationWillQuit`, the top-most first, so that an editor commits into its
    /// opener's records before the opener saves them.
    static void tellScreensOfQuit(UIWindow& window);

    // --- Rotation ---
    virtual bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) {
        return o == UIInterfaceOrientation::Portrait;
    }
    virtual void willRotateToInterfaceOrientationDuration(UIInterfaceOrientation o, double duration) {
        (void)o, (void)duration;
    }
    virtual void willAnimateRotationToInterfaceOrientationDuration(UIInterfaceOrientation o, double duration) {
        (void)o, (void)duration;
    }
    virtual void didRotateFromInterfaceOrientation(UIInterfaceOrientation from) { (void)from; }
    UIInterfaceOrientation interfaceOrientation() const { return orientation_; }
    // What UIDevice calls on the window's root controller.
    void autorotateToInterfaceOrientation(UIInterfaceOrientation o);

    // --- Responder chain: a controller comes after its view ---
    std::shared_ptr<UIResponder> nextResponder() const override;
    std::shared_ptr<UIWindow> responderWindow() const override;

    // --- Used by containers (the setters and appearance calls take their pass key) ---
    // The child on screen inside this controller (a navigation controller's
    // top), which gets this controller's appearance calls and is asked
    // about rotation.
    virtual UIViewControllerPtr childForAppearance() const { return nullptr; }
    void setParentViewController(UIContainerKey, const std::weak_ptr<UIViewController>& p) { parent_ = p; }
    // Sends the appearance calls to this controller and its shown children.
    void beginAppearanceTransition(UIContainerKey, bool appearing, bool animated);
    void endAppearanceTransition(UIContainerKey, bool animated);
    // The controller a modal presentation starts from: the outermost container.
    UIViewControllerPtr presentationRoot();
    // The controller showing on top: the innermost modal of presentationRoot.
    UIViewControllerPtr topPresentedController();
    // Marks the disappearing controllers of a removal (see isBeingRemoved).
    void setMovingFromParent(UIContainerKey, bool m) { movingFrom_ = m; }
    void setMovingToParent(UIContainerKey, bool m) { movingTo_ = m; }

private:
    friend class UINavigationController;
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    void collectRotationChain(std::vector<UIViewControllerPtr>& chain);

    std::string nibName_;
    bool nibLoadFailed_ = false;
    UIViewPtr view_;
    unsigned viewLoads_ = 0;
    std::string title_;
    UINavigationItem navigationItem_;
    std::weak_ptr<UIViewController> parent_;
    UIViewControllerPtr modal_;
    std::weak_ptr<UIViewController> presenter_;
    UIModalTransitionStyle transitionStyle_ = UIModalTransitionStyle::CoverVertical;
    UIModalPresentationStyle presentationStyle_ = UIModalPresentationStyle::FullScreen;
    UIInterfaceOrientation orientation_ = UIInterfaceOrientation::Portrait;
    Appearance appearance_ = Appearance::Disappeared;
    bool movingTo_ = false, movingFrom_ = false, beingPresented_ = false, beingDismissed_ = false;
    bool hidesBottomBar_ = false;
    bool editing_ = false;
    bool coversPresenter_ = true;  // as a modal
    std::shared_ptr<UIBarButtonItem> editButton_;
};

class UINavigationController : public UIViewController {
public:
    UINavigationController();
    // Use create: the root joins the stack once the controller is shared.
    static std::shared_ptr<UINavigationController> initWithRootViewController(const UIViewControllerPtr& root);

    const std::vector<UIViewControllerPtr>& viewControllers() const { return stack_; }
    // Replaces the stack; controllers leaving it count as removed.
    void setViewControllersAnimated(std::vector<UIViewControllerPtr> controllers, bool animated);
    // A controller already on a stack (or null) is refused: returns NO.
    bool pushViewControllerAnimated(const UIViewControllerPtr& vc, bool animated);
    // The root is never popped: null then.
    UIViewControllerPtr popViewControllerAnimated(bool animated);
    std::vector<UIViewControllerPtr> popToRootViewControllerAnimated(bool animated);
    // Empty when `vc` is not on the stack.
    std::vector<UIViewControllerPtr> popToViewControllerAnimated(const UIViewControllerPtr& vc, bool animated);

    UIViewControllerPtr topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
    // The modal showing over the top controller (or over this), else the top.
    UIViewControllerPtr visibleViewController() const;
    // The controller just below `vc` on the stack, or null.
    UIViewControllerPtr viewControllerBelow(const UIViewControllerPtr& vc) const;

    std::shared_ptr<UINavigationBar> navigationBar() { return bar_; }
    bool isNavigationBarHidden() const { return bar_->isHidden(); }
    void setNavigationBarHidden(bool hidden) { setNavigationBarHiddenAnimated(hidden, false); }
    void setNavigationBarHiddenAnimated(bool hidden, bool animated);

    void loadView() override;
    UIViewControllerPtr childForAppearance() const override { return topViewController(); }

private:
    // Swaps the shown child from `from` to `to` with the appearance calls
    // (when this controller is on screen).
    void transition(const UIViewControllerPtr& from, const UIViewControllerPtr& to, bool animated);
    void layoutChild(const UIViewControllerPtr& vc);
    void updateBarItems();

    std::vector<UIViewControllerPtr> stack_;
    std::shared_ptr<UINavigationBar> bar_;
};

}  // namespace zr::ui
