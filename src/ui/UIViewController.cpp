/*
 * Runs the life of view controllers: their views are built on first use, and the controllers are
 * arranged in windows, navigation stacks and chains of modals. Changes to what is shown wrap the
 * edit of the view tree in begin and end appearance calls, which each controller passes down to
 * the child it shows. Modals hang off the outermost container, with an owning link down and a weak
 * link back to the presenter. Animated changes are only logged through UIViewAnimation; the tree
 * itself changes inside the call.
 */
#include "ui/UIViewController.h"

#include "platform/Check.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/NotificationCenter.h"
#include "ui/Metrics.h"
#include "ui/UIViewAnimation.h"
#include "ui/UIWindow.h"

namespace zr::ui {
namespace {

// Built on first use, so a registration made during static initialization elsewhere still finds a
// live map. The controller registry below works the same way.
std::map<std::string, UIViewController::NibBuilder>& nibRegistry() {
    static std::map<std::string, UIViewController::NibBuilder> r;
    return r;
}

std::map<std::string, UIViewController::ControllerFactory>& controllerRegistry() {
    static std::map<std::string, UIViewController::ControllerFactory> r;
    return r;
}

void recordTransition(const std::string& name, bool animated) {
    // Changes without animation leave no entry in the log.
    if (!animated) return;
    UIViewAnimationRecord r;
    r.name = name;
    r.duration = UIViewController::kTransitionDuration;
    UIViewAnimation::record(std::move(r), nullptr);
}

// Puts `incoming` where `outgoing` is in its superview (when it has one).
void swapViews(const UIViewPtr& outgoing, const UIViewPtr& incoming) {
    if (!outgoing || !incoming || outgoing == incoming) return;
    auto sup = outgoing->superview();
    if (!sup) return;
    const auto& subs = sup->subviews();
    // Found before the removal, which closes the gap: in [a, out, b] the index is 1, removal
    // leaves [a, b], and inserting at 1 gives [a, in, b]. The stacking order is kept.
    std::size_t index = std::find(subs.begin(), subs.end(), outgoing) - subs.begin();
    incoming->setFrame(outgoing->frame());
    outgoing->removeFromSuperview();
    sup->insertSubviewAtIndex(incoming, index);
}

}  // namespace

// --- Registries ---

void UIViewController::registerNibNamed(const std::string& nibName, NibBuilder builder) {
    nibRegistry()[nibName] = std::move(builder);
}
void UIViewController::unregisterNibNamed(const std::string& nibName) { nibRegistry().erase(nibName); }
bool UIViewController::isNibRegistered(const std::string& nibName) { return nibRegistry().count(nibName) > 0; }

void UIViewController::registerControllerNamed(const std::string& name, ControllerFactory factory) {
    controllerRegistry()[name] = std::move(factory);
}
void UIViewController::unregisterControllerNamed(const std::string& name) { controllerRegistry().erase(name); }
UIViewControllerPtr UIViewController::controllerNamed(const std::string& name) {
    auto it = controllerRegistry().find(name);
    // An unknown name and a name registered with an empty factory both give null.
    return it == controllerRegistry().end() || !it->second ? nullptr : it->second();
}

UIViewController::Registrations UIViewController::registrations() { return {nibRegistry(), controllerRegistry()}; }
// Replaces both maps whole, so names registered since the save are dropped.
void UIViewController::restoreRegistrations(Registrations saved) {
    nibRegistry() = std::move(saved.nibs);
    controllerRegistry() = std::move(saved.controllers);
}

// --- Life ---

UIViewController::UIViewController(std::string nibName) : nibName_(std::move(nibName)) {
    // The observer holds a bare `this`, both as target and in the lambda, so the destructor has to
    // remove it under the same target.
    platform::NotificationCenter::defaultCenter().addObserver(
        platform::Target::unretained(this), UIApplicationDidReceiveMemoryWarningNotification, {},
        [this](const platform::Notification&) { didReceiveMemoryWarning(); });
}

UIViewController::~UIViewController() {
    platform::NotificationCenter::defaultCenter().removeObserver(platform::Target::unretained(this));
}

// Loads the view on first use and again after a memory warning dropped it. view_ is still null
// while loadView runs, so an override must not call view() before it has set one, or loading
// starts over. viewDidLoad may call it freely.
UIViewPtr UIViewController::view() {
    ZR_DCHECK_MAIN_THREAD();
    if (!view_) {
        ++viewLoads_;
        loadView();
        // Covers a loadView override that sets no view, so viewDidLoad and the callers have one to
        // work with.
        if (!view_) view_ = UIView::create(UIScreen::mainScreen().applicationFrame());
        view_->setOwningResponder(weak_from_this());
        viewDidLoad();
    }
    return view_;
}

void UIViewController::setView(UIViewPtr view) {
    // The old view may live on elsewhere; it must stop naming this controller as its owner.
    if (view_ && view_ != view) view_->setOwningResponder({});
    view_ = std::move(view);
    if (view_) view_->setOwningResponder(weak_from_this());
}

// Tries the registered builder, then falls back to a plain view. nibLoadFailed_ is raised when a
// name was given but no view came of it; an empty name is not a failure.
void UIViewController::loadView() {
    nibLoadFailed_ = false;
    if (!nibName_.empty()) {
        auto it = nibRegistry().find(nibName_);
        if (it != nibRegistry().end() && it->second) {
            setView(it->second(*this));
            if (view_) return;
        }
        nibLoadFailed_ = true;
    }
    setView(UIView::create(UIScreen::mainScreen().applicationFrame()));
}

void UIViewController::didReceiveMemoryWarning() {
    // The view is dropped when it is loaded, in no window and fully disappeared. The state test
    // protects a controller in mid-transition, whose view may be out of the window for a moment.
    if (!view_ || view_->window() || appearance_ != Appearance::Disappeared) return;
    view_->setOwningResponder({});
    view_.reset();
    viewDidUnload();
}

// --- Quitting ---

namespace {

/// `vc` and the controllers it holds, each below the ones it shows over it.
void collectForQuit(const UIViewControllerPtr& vc, std::vector<UIViewControllerPtr>& out) {
    if (!vc) return;
    out.push_back(vc);
    // Takes the whole stack, since childForAppearance yields one controller at most and the
    // covered ones have to be told as well.
    if (auto nav = std::dynamic_pointer_cast<UINavigationController>(vc)) {
        for (const auto& child : nav->viewControllers()) collectForQuit(child, out);
    } else if (auto child = vc->childForAppearance()) {
        collectForQuit(child, out);
    }
    collectForQuit(vc->modalViewController(), out);
}

}  // namespace

// Tells the topmost controllers first by walking the gathered list backwards. For a navigation
// controller holding [A, B] and showing modal M, the list is nav, A, B, M, and the calls go M, B,
// A, nav. The first responder resigns before any of them.
void UIViewController::tellScreensOfQuit(UIWindow& window) {
    ZR_DCHECK_MAIN_THREAD();
    if (auto responder = window.firstResponder()) responder->resignFirstResponder();
    std::vector<UIViewControllerPtr> controllers;
    collectForQuit(window.rootViewController(), controllers);
    // Gathered first: a screen that commits may change the stacks it stands on.
    for (auto it = controllers.rbegin(); it != controllers.rend(); ++it) (*it)->applicationWillQuit();
}

// --- Appearance ---

bool UIViewController::isBeingRemoved() const {
    // A child counts as leaving when a container above it leaves. The dismissal flag is up just
    // for the span of the transition, so ask from within the appearance callbacks.
    if (movingFrom_ || beingDismissed_) return true;
    auto p = parent_.lock();
    return p && p->isBeingRemoved();
}

// Moves the state one step and calls the will-hook, own hook first and then the shown child's. A
// repeated call in the same direction returns early and does not reach the child, but a transition
// may be reversed before its end call.
void UIViewController::beginAppearanceTransition(UIContainerKey, bool appearing, bool animated) {
    if (appearing) {
        if (appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing) return;
        // Loaded before the state changes, so viewDidLoad comes before viewWillAppear.
        view();
        appearance_ = Appearance::Appearing;
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappeared || appearance_ == Appearance::Disappearing) return;
        appearance_ = Appearance::Disappearing;
        viewWillDisappear(animated);
    }
    if (auto child = childForAppearance()) child->beginAppearanceTransition(UIContainerKey{}, appearing, animated);
}

// The direction comes from the state the begin call left, so an end without a begin does nothing,
// for the child either.
void UIViewController::endAppearanceTransition(UIContainerKey, bool animated) {
    if (appearance_ == Appearance::Appearing) {
        // Set before the hook: a modal presented from viewDidAppear finds its presenter Appeared
        // and gets its own appearance calls.
        appearance_ = Appearance::Appeared;
        viewDidAppear(animated);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(animated);
    } else {
        return;
    }
    if (auto child = childForAppearance()) child->endAppearanceTransition(UIContainerKey{}, animated);
}

// --- Title, bars, editing ---

void UIViewController::setTitle(std::string t) {
    title_ = std::move(t);
    navigationItem_.setTitle(title_);
}

std::shared_ptr<UINavigationController> UIViewController::navigationController() const {
    // Starts at the parent, so a navigation controller does not find itself. Presenters are not
    // followed: a modal shown over a navigation controller has none through that link.
    for (auto p = parent_.lock(); p; p = p->parent_.lock()) {
        if (auto nav = std::dynamic_pointer_cast<UINavigationController>(p)) return nav;
    }
    return nullptr;
}

void UIViewController::setEditingAnimated(bool editing, bool) {
    editing_ = editing;
    // The button is made on demand; until then editing_ alone carries the state, and
    // editButtonItem picks its title from it.
    if (editButton_) {
        editButton_->setStyle(editing ? UIBarButtonItemStyle::Done : UIBarButtonItemStyle::Bordered);
        editButton_->setTitle(editing ? "Done" : "Edit");
    }
}

std::shared_ptr<UIBarButtonItem> UIViewController::editButtonItem() {
    if (!editButton_) {
        editButton_ = UIBarButtonItem::withBarButtonSystemItem(UIBarButtonSystemItem::Edit);
        editButton_->setTitle(editing_ ? "Done" : "Edit");
        // The controller owns the button, so a strong pointer in its action would form a cycle and
        // neither would be freed.
        std::weak_ptr<UIViewController> weak = sharedController();
        editButton_->setTargetAction(platform::Target(weak), "toggleEditing", [weak](UIBarButtonItem&) {
            if (auto self = weak.lock()) self->setEditingAnimated(!self->editing_, true);
        });
    }
    return editButton_;
}

// --- Modal presentation ---

UIViewControllerPtr UIViewController::presentationRoot() {
    // Climbs to the outermost container, where modal links are kept. A controller without a parent
    // is its own root.
    UIViewControllerPtr c = sharedController();
    while (auto p = c->parent_.lock()) c = p;
    return c;
}

UIViewControllerPtr UIViewController::topPresentedController() {
    // Follows the modals upwards. If A sits in a navigation controller that shows M, and M shows
    // N, asking A gives N.
    UIViewControllerPtr c = presentationRoot();
    while (c->modal_) c = c->modal_->presentationRoot();
    return c;
}

void UIViewController::presentModalViewControllerAnimated(const UIViewControllerPtr& modal, bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UIViewControllerPtr root = presentationRoot();
    // Refused: nothing to show, a controller already shown or inside a
    // container, or a presenter that already shows a modal.
    if (!modal || root->modal_ || modal->presenter_.lock() || modal->parent_.lock() || modal.get() == root.get())
        return;
    // Linked before the view is loaded, so the modal's loadView and viewDidLoad already run with
    // presenter and orientation in place.
    root->modal_ = modal;
    modal->presenter_ = root;
    modal->orientation_ = root->orientation_;
    // On a phone each modal covers its presenter whatever its style; elsewhere only the
    // full-screen style does.
    modal->coversPresenter_ = modal->presentationStyle_ == UIModalPresentationStyle::FullScreen ||
                              UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Phone;
    modal->view();
    // Read before the begin calls change it. Under a root that has not appeared, the modal is
    // linked and its view placed, but no appearance hooks run.
    bool onScreen = root->appearance_ == Appearance::Appeared;
    bool covers = modal->coversPresenter_;
    modal->beingPresented_ = true;
    if (onScreen) {
        if (covers) root->beginAppearanceTransition(UIContainerKey{}, false, animated);
        modal->beginAppearanceTransition(UIContainerKey{}, true, animated);
    }
    if (root->view_ && covers) {
        // The modal takes over the frame and the position of the root's view, which leaves the
        // tree until dismissal. With no superview nothing is swapped.
        swapViews(root->view_, modal->view_);
    } else if (root->view_) {
        if (auto sup = root->view_->superview()) {
            // A modal that does not cover goes on top; the root's view stays in place and gets no
            // disappearance calls.
            sup->addSubview(modal->view_);
            if (modal->presentationStyle_ == UIModalPresentationStyle::FormSheet) {
                const CGRect b = sup->bounds();
                // The sheet is cut to the superview when that is smaller. The origin is rounded
                // down to whole points: 483 points of spare width put it at 241 from the left
                // edge, not 241.5.
                const CGFloat w = std::min(metrics::kFormSheetSize.width, b.size.width);
                const CGFloat h = std::min(metrics::kFormSheetSize.height, b.size.height);
                modal->view_->setFrame(CGRectMake(std::floor(b.origin.x + (b.size.width - w) / 2),
                                                  std::floor(b.origin.y + (b.size.height - h) / 2), w, h));
            }
        }
    }
    if (onScreen) {
        if (covers) root->endAppearanceTransition(UIContainerKey{}, animated);
        modal->endAppearanceTransition(UIContainerKey{}, animated);
    }
    modal->beingPresented_ = false;
    recordTransition("presentModalViewController", animated);
}

void UIViewController::dismissModalViewControllerAnimated(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UIViewControllerPtr root;
    // A controller that shows a modal dismisses that one. Otherwise its outermost container's
    // modal goes, and failing that the controller is itself inside a modal and its presenter does
    // the dismissing.
    if (modal_) {
        root = sharedController();
    } else {
        UIViewControllerPtr r = presentationRoot();
        root = r->modal_ ? r : r->presenter_.lock();
    }
    if (!root || !root->modal_) return;
    // The chain of modals above root, bottom to top.
    std::vector<UIViewControllerPtr> chain;
    for (auto m = root->modal_; m; m = m->modal_) chain.push_back(m);
    UIViewControllerPtr top = chain.back();
    // A covered presenter has disappeared, so the top of the chain is what tells whether the
    // modals are showing.
    bool onScreen = top->appearance_ == Appearance::Appeared;
    // The root reappears unless the modal above it never covered it.
    bool rootReappears = onScreen && chain.front()->coversPresenter_;
    // Raised before the first hook, so isBeingRemoved holds for the modals and for controllers
    // contained in them.
    for (auto& m : chain) m->beingDismissed_ = true;
    if (onScreen) top->beginAppearanceTransition(UIContainerKey{}, false, animated);
    // Views go back top-down: each modal's place goes to its presenter.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        auto presenter = (*it)->presenter_.lock();
        if (!(*it)->view_ || !(*it)->view_->superview()) continue;
        if ((*it)->coversPresenter_ && presenter) {
            // With R showing M and M showing N, all covering, N's place goes to M and then M's
            // place to R. Bottom-up, M's view would have no superview yet, would be skipped, and R
            // would never return. view() is used instead of view_ because a memory warning may
            // have dropped the covered view.
            swapViews((*it)->view_, presenter->view());
        } else {
            (*it)->view_->removeFromSuperview();
        }
    }
    // Comes after the swap, so the root's view is back in the tree when viewWillAppear runs.
    if (rootReappears) root->beginAppearanceTransition(UIContainerKey{}, true, animated);
    for (auto& m : chain) {
        // `chain` keeps the modals alive while their links are cut. Clearing the presenter also
        // lets a modal be presented again, which is refused while it is set.
        m->presenter_.reset();
        m->modal_.reset();
    }
    // Cut before the end calls, so the root's viewDidAppear can present a new modal; with the old
    // link in place it would be refused.
    root->modal_.reset();
    if (onScreen) top->endAppearanceTransition(UIContainerKey{}, animated);
    if (rootReappears) root->endAppearanceTransition(UIContainerKey{}, animated);
    for (auto& m : chain) m->beingDismissed_ = false;
    recordTransition("dismissModalViewController", animated);
}

// --- Rotation ---

void UIViewController::collectRotationChain(std::vector<UIViewControllerPtr>& chain) {
    // Self, then the shown child, then the modal, each with its own chain. The last entry is
    // therefore the innermost child of the topmost modal.
    chain.push_back(sharedController());
    if (auto child = childForAppearance()) child->collectRotationChain(chain);
    if (modal_) modal_->collectRotationChain(chain);
}

void UIViewController::autorotateToInterfaceOrientation(UIInterfaceOrientation o) {
    std::vector<UIViewControllerPtr> chain;
    collectRotationChain(chain);
    // The controller on top decides for everyone below: in a chain of nav, B, M it is M that is
    // asked. If it refuses, no hook runs and no orientation changes.
    UIViewControllerPtr decider = chain.back();
    if (orientation_ == o || !decider->shouldAutorotateToInterfaceOrientation(o)) return;
    UIInterfaceOrientation old = orientation_;
    const double duration = 0.3;
    for (auto& c : chain) c->willRotateToInterfaceOrientationDuration(o, duration);
    // Views that fill the window take the screen's size in the new
    // orientation, less the status bar along the top.
    CGSize screen = UIScreen::mainScreen().bounds().size;
    CGFloat bar = UIApplication::sharedApplication().statusBarFrame().size.height;
    // The screen size is taken as portrait, so landscape swaps the sides before the bar is
    // subtracted. A 320 by 480 screen with a 20 point bar gives 320 by 460 upright and 480 by 300
    // sideways.
    CGSize size = UIInterfaceOrientationIsLandscape(o) ? CGSizeMake(screen.height, screen.width - bar)
                                                       : CGSizeMake(screen.width, screen.height - bar);
    for (auto& c : chain) {
        c->orientation_ = o;
        // Only views directly in a window are sized here; those deeper down follow their
        // container's layout.
        if (c->view_ && std::dynamic_pointer_cast<UIWindow>(c->view_->superview())) {
            c->view_->setFrame(CGRectMake(0, bar, size.width, size.height));
        }
    }
    // A separate pass, so that every controller in the chain has its new orientation and frame
    // before any of these hooks runs.
    for (auto& c : chain) c->willAnimateRotationToInterfaceOrientationDuration(o, duration);
    for (auto& c : chain) c->didRotateFromInterfaceOrientation(old);
}

// --- Responder chain ---

std::shared_ptr<UIResponder> UIViewController::nextResponder() const {
    // Reads view_ rather than view(), so walking the responder chain does not load a view. Without
    // a superview the chain ends here.
    if (view_) {
        if (auto sup = view_->superview()) return sup;
    }
    return nullptr;
}

std::shared_ptr<UIWindow> UIViewController::responderWindow() const { return view_ ? view_->window() : nullptr; }

// --- Window ---

void UIWindow::setRootViewController(const std::shared_ptr<UIViewController>& controller) {
    // Setting the same controller again does nothing, so its hooks do not run a second time.
    if (controller == rootViewController_) return;
    auto old = rootViewController_;
    if (old) old->beginAppearanceTransition(UIContainerKey{}, false, false);
    // isViewLoaded is tested first because view() would load one. The view may also be out of this
    // window, for example while a covering modal has its place.
    if (old && old->isViewLoaded() && old->view()->superview().get() == this) old->view()->removeFromSuperview();
    rootViewController_ = controller;
    if (controller) {
        controller->view();
        controller->beginAppearanceTransition(UIContainerKey{}, true, false);
        // Asked for again after the begin call, so a view replaced in viewWillAppear is the one
        // that gets added.
        auto v = controller->view();
        v->setFrame(UIScreen::mainScreen().applicationFrame());
        addSubview(v);
    }
    if (old) old->endAppearanceTransition(UIContainerKey{}, false);
    if (controller) controller->endAppearanceTransition(UIContainerKey{}, false);
}

// --- Navigation controller ---

UINavigationController::UINavigationController() : bar_(UIView::create<UINavigationBar>()) {}

// The root is added here and not in the constructor, because setting the parent needs a shared
// pointer to the new object. A root that already has a parent is left out, and the result is an
// empty navigation controller, not null.
std::shared_ptr<UINavigationController> UINavigationController::initWithRootViewController(
    const UIViewControllerPtr& root) {
    auto nav = UIViewController::create<UINavigationController>();
    if (root && !root->parentViewController()) {
        nav->stack_.push_back(root);
        root->setParentViewController(UIContainerKey{}, nav);
        nav->updateBarItems();
    }
    return nav;
}

void UINavigationController::loadView() {
    auto v = UIView::create(UIScreen::mainScreen().applicationFrame());
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    bar_->setFrame(CGRectMake(0, 0, v->bounds().size.width, UINavigationBar::kHeight));
    bar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    v->addSubview(bar_);
    // Has to come before layoutChild, which returns at once while no view is loaded. The bar
    // belongs to the controller, so it outlives a dropped view and is added to the new one.
    setView(v);
    if (auto top = topViewController()) layoutChild(top);
}

void UINavigationController::layoutChild(const UIViewControllerPtr& vc) {
    if (!isViewLoaded() || !vc) return;
    auto container = view();
    CGRect b = container->bounds();
    // A visible bar takes its height off the top of the child; a hidden one leaves it the whole
    // container.
    CGFloat top = bar_->isHidden() ? 0 : UINavigationBar::kHeight;
    auto v = vc->view();
    v->setFrame(CGRectMake(0, top, b.size.width, b.size.height - top));
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // Placed below the bar so the bar stays in front. The test keeps a mere relayout from
    // inserting the view again.
    if (v->superview() != container) container->insertSubviewBelowSubview(v, bar_);
}

void UINavigationController::updateBarItems() {
    bar_->items.clear();
    // The bar gets plain pointers to items owned by the controllers, so the list must be rebuilt
    // after each change of stack_, before a removed controller can be freed.
    for (auto& vc : stack_) bar_->items.push_back(&vc->navigationItem());
    std::weak_ptr<UIViewController> weak =
        weak_from_this().expired() ? std::weak_ptr<UIViewController>() : sharedController();
    bar_->setBackAction([weak] {
        if (auto nav = std::dynamic_pointer_cast<UINavigationController>(weak.lock()))
            nav->popViewControllerAnimated(true);
    });
    bar_->reloadItems();
}

// The common step of push, pop and replace. The caller has already changed stack_ and still holds
// `from`, which may no longer be in it. When both are the same controller, the view tree is left
// alone and the bar is refreshed.
void UINavigationController::transition(const UIViewControllerPtr& from, const UIViewControllerPtr& to, bool animated) {
    bool onScreen = isVisible();
    // Loads the incoming view before `from` is told it will disappear. With nothing loaded or on
    // screen it stays unloaded, and loadView lays out the top controller later.
    if (to && (onScreen || isViewLoaded())) to->view();
    if (onScreen) {
        if (from && from != to) from->beginAppearanceTransition(UIContainerKey{}, false, animated);
        if (to) to->beginAppearanceTransition(UIContainerKey{}, true, animated);
    }
    if (isViewLoaded() && from != to) {
        if (from && from->isViewLoaded() && from->view()->superview() == view()) from->view()->removeFromSuperview();
        layoutChild(to);
    }
    if (onScreen) {
        if (from && from != to) from->endAppearanceTransition(UIContainerKey{}, animated);
        if (to) to->endAppearanceTransition(UIContainerKey{}, animated);
    }
    updateBarItems();
    if (onScreen) recordTransition("navigationTransition", animated);
}

bool UINavigationController::pushViewControllerAnimated(const UIViewControllerPtr& vc, bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    // Refuses a controller held by a container, shown as a modal, or equal to this one; the stack
    // is then unchanged.
    if (!vc || vc->parentViewController() || vc->presentingViewController() || vc.get() == this) return false;
    auto from = topViewController();
    stack_.push_back(vc);
    vc->setParentViewController(UIContainerKey{}, std::static_pointer_cast<UIViewController>(sharedController()));
    // A covered or unattached controller is not part of the rotation chain, so its orientation may
    // be out of date.
    vc->orientation_ = interfaceOrientation();
    vc->setMovingToParent(UIContainerKey{}, true);
    transition(from, vc, animated);
    vc->setMovingToParent(UIContainerKey{}, false);
    return true;
}

UIViewControllerPtr UINavigationController::popViewControllerAnimated(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    // The bottom controller is never popped.
    if (stack_.size() <= 1) return nullptr;
    auto from = stack_.back();
    stack_.pop_back();
    from->setMovingFromParent(UIContainerKey{}, true);
    transition(from, stack_.back(), animated);
    from->setMovingFromParent(UIContainerKey{}, false);
    // Cleared after the transition, so the disappearance hooks can still reach
    // navigationController().
    from->setParentViewController(UIContainerKey{}, {});
    return from;
}

std::vector<UIViewControllerPtr> UINavigationController::popToViewControllerAnimated(const UIViewControllerPtr& vc,
                                                                                     bool animated) {
    auto it = std::find(stack_.begin(), stack_.end(), vc);
    if (it == stack_.end() || *it == stack_.back()) return {};
    // Copied before the erase. Popping [A, B, C, D] to B returns [C, D] and leaves [A, B]; D makes
    // the transition, while C, which was not showing, just loses its parent.
    std::vector<UIViewControllerPtr> removed(it + 1, stack_.end());
    auto from = stack_.back();
    stack_.erase(it + 1, stack_.end());
    for (auto& r : removed) r->setMovingFromParent(UIContainerKey{}, true);
    transition(from, vc, animated);
    for (auto& r : removed) {
        r->setMovingFromParent(UIContainerKey{}, false);
        r->setParentViewController(UIContainerKey{}, {});
    }
    return removed;
}

std::vector<UIViewControllerPtr> UINavigationController::popToRootViewControllerAnimated(bool animated) {
    if (stack_.empty()) return {};
    // Passes a reference into stack_ itself. The erase starts behind the first element, so the
    // reference stays valid.
    return popToViewControllerAnimated(stack_.front(), animated);
}

void UINavigationController::setViewControllersAnimated(std::vector<UIViewControllerPtr> controllers, bool animated) {
    std::vector<UIViewControllerPtr> next;
    auto self = std::static_pointer_cast<UIViewController>(sharedController());
    for (auto& c : controllers) {
        // Drops nulls and keeps the first of duplicates: [A, null, A, B] becomes [A, B].
        // Controllers in another container, presented ones and this one are skipped below.
        if (!c || std::find(next.begin(), next.end(), c) != next.end()) continue;
        auto p = c->parentViewController();
        if ((p && p != self) || c->presentingViewController() || c == self) continue;
        next.push_back(c);
    }
    std::vector<UIViewControllerPtr> removed;
    // Worked out against the old stack, so it has to precede the assignment. The copies also keep
    // the removed controllers alive through the transition.
    for (auto& c : stack_) {
        if (std::find(next.begin(), next.end(), c) == next.end()) removed.push_back(c);
    }
    auto from = topViewController();
    stack_ = std::move(next);
    for (auto& c : stack_) c->setParentViewController(UIContainerKey{}, self);
    for (auto& r : removed) r->setMovingFromParent(UIContainerKey{}, true);
    transition(from, topViewController(), animated);
    for (auto& r : removed) {
        r->setMovingFromParent(UIContainerKey{}, false);
        r->setParentViewController(UIContainerKey{}, {});
    }
}

UIViewControllerPtr UINavigationController::visibleViewController() const {
    auto self = std::const_pointer_cast<UINavigationController>(
        std::static_pointer_cast<const UINavigationController>(shared_from_this()));
    // With a modal showing, the answer is the topmost of the modals, not the one directly above
    // this controller.
    if (modalViewController()) return self->topPresentedController();
    return topViewController();
}

UIViewControllerPtr UINavigationController::viewControllerBelow(const UIViewControllerPtr& vc) const {
    auto it = std::find(stack_.begin(), stack_.end(), vc);
    // The bottom controller and one not in the stack both give null.
    if (it == stack_.end() || it == stack_.begin()) return nullptr;
    return *(it - 1);
}

void UINavigationController::setNavigationBarHiddenAnimated(bool hidden, bool animated) {
    if (bar_->isHidden() == hidden) return;
    // Has to come before the relayout, which reads the bar's hidden state to place the child.
    bar_->setHidden(hidden);
    if (auto top = topViewController()) layoutChild(top);
    recordTransition("navigationBarHidden", animated);
}

}  // namespace zr::ui
