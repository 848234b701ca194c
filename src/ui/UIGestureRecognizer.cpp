/*
 * Turns touch events and timers into gesture states and action calls. handleTouches keeps the list
 * of held fingers and passes each event to a subclass hook, which judges the movement and reports
 * through setState. A first recognition is then arbitrated: it may be refused, parked in pending_
 * until other recognisers fail, or granted, which fails the related rivals. Each failure in turn
 * wakes the recognisers parked behind it. A finished recogniser ignores further state changes
 * until resetForNextGesture returns it to Possible.
 */
#include "ui/UIGestureRecognizer.h"

#include <algorithm>
#include <cmath>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "ui/UIControl.h"
#include "ui/UIView.h"
#include "ui/UIWindow.h"

namespace zr::ui {

using S = UIGestureRecognizerState;

UIGestureRecognizer::~UIGestureRecognizer() {
    // Pending performs hold the recogniser weakly; nothing to undo.
}

void UIGestureRecognizer::addTargetAction(platform::Target target, std::string selector, Action action) {
    actions_.add(std::move(target), std::move(selector), std::move(action));
}

void UIGestureRecognizer::removeTargetAction(const platform::Target& target, std::string_view selector) {
    actions_.remove(target, selector);
}

void UIGestureRecognizer::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    if (enabled) return;
    // A waiting recogniser is still in state Possible, so once its request is dropped it takes the
    // failure branch below.
    pending_.reset();
    if (state_ == S::Began || state_ == S::Changed) {
        state_ = S::Cancelled;
        // Called directly rather than through setState; enabled_ is already false, so the actions
        // see a disabled, cancelled recogniser.
        fire();
    } else if (state_ == S::Possible && !touches_.empty()) {
        state_ = S::Failed;
        afterFailed();
    }
    for (const auto& name : performs_) cancelPerform(name);
    // No touch event need follow a disable, so the window is asked to sweep here.
    if (auto w = windowOf()) w->sweepRecognizers();
}

void UIGestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<UIGestureRecognizer>& other) {
    // Itself is refused because it would wait for its own failure while still undecided. The
    // others are held weakly, so two recognisers naming each other do not keep each other alive.
    if (other && other.get() != this) requiredToFail_.push_back(other);
}

std::shared_ptr<UIWindow> UIGestureRecognizer::windowOf() const {
    auto v = view();
    return v ? v->window() : nullptr;
}

// Averages the window positions of the held fingers: (10,20) and (30,40) give (20,30). With no
// finger down it answers the last stored location, which also keeps the division away from zero.
CGPoint UIGestureRecognizer::centroid() const {
    if (touches_.empty()) return lastLocation_;
    CGPoint c{};
    for (const auto& t : touches_) {
        c.x += t->windowLocation().x;
        c.y += t->windowLocation().y;
    }
    c.x /= static_cast<CGFloat>(touches_.size());
    c.y /= static_cast<CGFloat>(touches_.size());
    return c;
}

CGPoint UIGestureRecognizer::windowPointToView(CGPoint p, const UIView* view, const UIView* reference) {
    if (!view) return p;
    // Window coordinates are those of the root of the recogniser's tree.
    auto w = reference ? reference->window() : nullptr;
    return view->convertPointFromView(p, w.get());
}

// Converts both ends of the vector and subtracts, so the view's offset drops out. For an unscaled
// view at (100,50), the vector (5,0) maps to (-95,-50) minus (-100,-50), which is (5,0) again.
CGPoint UIGestureRecognizer::windowVectorToView(CGPoint v, const UIView* view) const {
    auto ref = this->view();
    CGPoint a = windowPointToView({0, 0}, view, ref.get());
    CGPoint b = windowPointToView(v, view, ref.get());
    return {b.x - a.x, b.y - a.y};
}

CGPoint UIGestureRecognizer::viewVectorToWindow(CGPoint v, const UIView* view) const {
    if (!view) return v;
    auto w = view->window();
    CGPoint a = view->convertPointToView({0, 0}, w.get());
    CGPoint b = view->convertPointToView(v, w.get());
    return {b.x - a.x, b.y - a.y};
}

CGPoint UIGestureRecognizer::locationInView(const UIView* view) const {
    auto own = this->view();
    // A simulated point takes precedence over real fingers, but only while the recogniser has a
    // view to convert it from.
    if (simulatedLocation_ && own) return own->convertPointToView(*simulatedLocation_, view);
    return windowPointToView(centroid(), view, own.get());
}

CGPoint UIGestureRecognizer::locationOfTouchInView(std::size_t index, const UIView* view) const {
    // An index past the held fingers falls back to the common location instead of failing.
    if (index >= touches_.size()) return locationInView(view);
    return windowPointToView(touches_[index]->windowLocation(), view, this->view().get());
}

void UIGestureRecognizer::simulateState(UIGestureRecognizerState state) {
    auto keep = weak_from_this().lock();  // alive through the callbacks
    pending_.reset();
    state_ = state;
    lastTouchTime_ = platform::Clock::current().nowSeconds();  // as if its fingers moved now
    // Possible and Failed stay silent, as in the normal transitions. Recognisers waiting for this
    // one are not woken either, because afterFailed is not called.
    if (state != S::Possible && state != S::Failed) fire();
}

void UIGestureRecognizer::simulateLocation(CGPoint pointInView) { simulatedLocation_ = pointInView; }

void UIGestureRecognizer::fire() {
    // An action may drop the last outside reference to this recogniser. The lock yields null,
    // without throwing, when no shared_ptr owns the object.
    auto keep = weak_from_this().lock();  // alive through the callbacks
    actions_.send(1, *this);
}

bool UIGestureRecognizer::shouldBegin() {
    // A control's own gesture (a button's tap, a slider's drag) wins over a
    // recogniser of one of its ancestors.
    auto own = view();
    for (const auto& t : touches_) {
        auto hit = t->view();
        // A recogniser attached to the control itself is not vetoed; only touches that landed on
        // some other view are checked.
        if (hit && hit != own)
            if (auto control = std::dynamic_pointer_cast<UIControl>(hit);
                control && control->isEnabled() && control->preventsRecognitionBy(*this))
                return false;
    }
    auto d = delegate_.lock();
    // With no delegate, or one that has been destroyed, the answer is yes.
    return !d || d->gestureRecognizerShouldBegin(*this);
}

void UIGestureRecognizer::handleTouches(UITouchPhase phase, const UITouchSet& touches, UIEvent* event) {
    auto keep = weak_from_this().lock();  // alive through the callbacks
    if (phase == UITouchPhase::Began) {
        for (const auto& t : touches)
            if (!touches_.containsObject(t)) touches_.push_back(t);
    }
    // Fingers that this recogniser did not take at their touch-down are filtered out, so the hooks
    // see only a subset of touches_.
    UITouchSet mine;
    for (const auto& t : touches)
        if (touches_.containsObject(t)) mine.push_back(t);
    if (mine.empty()) return;
    // Set before the hooks run, because the pan computes its speed from it. Without an event the
    // previous time stands.
    if (event) lastTouchTime_ = event->timestamp();
    // A disabled or finished recogniser skips the hooks but still drops its lifted fingers below,
    // which isFinished depends on.
    if (enabled_ && isActive()) {
        switch (phase) {
            case UITouchPhase::Began: touchesBeganWithEvent(mine, event); break;
            case UITouchPhase::Moved: touchesMovedWithEvent(mine, event); break;
            case UITouchPhase::Ended: touchesEndedWithEvent(mine, event); break;
            default: touchesCancelledWithEvent(mine, event); break;
        }
    }
    // Lifted fingers leave the list only after the hook, so during an ended event touches() and
    // centroid() still include them. The end hooks count on this when they work out how many
    // fingers remain.
    if (phase == UITouchPhase::Ended || phase == UITouchPhase::Cancelled) {
        lastLocation_ = centroid();
        std::erase_if(touches_, [&](const auto& t) { return mine.containsObject(t); });
    }
}

bool UIGestureRecognizer::isFinished() const {
    // While a finger is still held this stays false, so a recogniser that failed early is not
    // reported as ready for a new gesture in the middle of the old one.
    return (state_ == S::Ended || state_ == S::Cancelled || state_ == S::Failed) && touches_.empty() && !pending_;
}

void UIGestureRecognizer::resetForNextGesture() {
    auto keep = weak_from_this().lock();  // alive through the callbacks
    // Timers go first, so that a timeout of the old gesture cannot decide the next one. The
    // subclass's reset runs last and finds the shared state already cleared.
    for (const auto& name : performs_) cancelPerform(name);
    performs_.clear();
    state_ = S::Possible;
    pending_.reset();
    pendingEnd_ = false;
    touches_.clear();
    reset();
}

void UIGestureRecognizer::performAfterDelay(const std::string& name, double delay, std::function<void()> fn) {
    // Timed decisions need the recogniser to be held by a shared_ptr (as
    // create() and every view's list do).
    auto self = weak_from_this().lock();
    if (!self) return;
    auto& loop = platform::RunLoop::main();
    loop.cancelPreviousPerformRequestsWithTarget(platform::Target(self), name);
    // The name is remembered once, so that disabling or resetting can cancel the timer without
    // knowing which subclass started it.
    if (std::find(performs_.begin(), performs_.end(), name) == performs_.end()) performs_.push_back(name);
    std::weak_ptr<UIGestureRecognizer> weak = self;
    loop.performAfterDelay(platform::Target(self), name, {}, delay, [weak, fn = std::move(fn)] {
        // The callbacks capture a plain this. Holding the locked pointer here means they run only
        // on a living recogniser and keep it alive until they return.
        auto gr = weak.lock();
        if (!gr) return;
        fn();
        // A timer can finish a gesture without any touch event, so the window is asked to sweep
        // here as well.
        if (auto w = gr->windowOf()) w->sweepRecognizers();
    });
}

// Leaves the name in performs_, which lets callers loop over that list while cancelling.
void UIGestureRecognizer::cancelPerform(const std::string& name) {
    if (auto self = weak_from_this().lock())
        platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target(self), name);
}

// --- Arbitration ---

std::vector<std::shared_ptr<UIGestureRecognizer>> UIGestureRecognizer::peers() const {
    // The result owns its recognisers, so a caller can fail them one by one even if the window's
    // own list changes meanwhile. Without a window there are no peers.
    std::vector<std::shared_ptr<UIGestureRecognizer>> out;
    if (auto w = windowOf())
        for (const auto& gr : w->recognizersInPlay())
            if (gr.get() != this && related(*gr)) out.push_back(gr);
    return out;
}

bool UIGestureRecognizer::related(const UIGestureRecognizer& other) const {
    for (const auto& t : touches_)
        if (other.touches_.containsObject(t)) return true;
    // Without a shared finger, only the same view or an ancestor and its descendant count;
    // recognisers on sibling views do not compete.
    auto a = view(), b = other.view();
    if (!a || !b) return false;
    return a == b || a->isDescendantOfView(b.get()) || b->isDescendantOfView(a.get());
}

// Either delegate's consent is enough. The other one's is asked only if this one's is absent or
// refuses, and each gets its own recogniser as the first argument.
bool UIGestureRecognizer::simultaneousWith(UIGestureRecognizer& other) {
    if (auto d = delegate_.lock(); d && d->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(*this, other))
        return true;
    auto d = other.delegate_.lock();
    return d && d->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(other, *this);
}

// Whether a required-to-fail recogniser is still undecided; `failed` is set
// when one of them has recognised instead.
bool UIGestureRecognizer::requirementsBlock(bool& failed) const {
    failed = false;
    bool block = false;
    auto w = windowOf();
    for (const auto& weak : requiredToFail_) {
        auto r = weak.lock();
        if (!r) continue;
        if (r->state_ == S::Began || r->state_ == S::Changed || r->state_ == S::Ended) {
            failed = true;
            // False here does not mean free to go: callers must also look at `failed`, which tells
            // a lost race from a cleared one.
            return false;
        }
        bool inPlay = w && std::find(w->recognizersInPlay().begin(), w->recognizersInPlay().end(), r) !=
                               w->recognizersInPlay().end();
        // A recogniser that is not in play stays Possible without deciding anything, so waiting
        // for it could go on for ever.
        if (r->state_ == S::Possible && inPlay) block = true;
    }
    return block;
}

void UIGestureRecognizer::setState(UIGestureRecognizerState s) {
    auto keep = weak_from_this().lock();  // alive through the callbacks
    // While waiting, state_ is still Possible, and reports of Began or Changed are swallowed by
    // the return below.
    if (pending_) {
        // Waiting for required recognisers to fail.
        if (s == S::Failed || s == S::Cancelled) {
            pending_.reset();
            pendingEnd_ = false;
            state_ = S::Failed;
            afterFailed();
        } else if (s == S::Ended && *pending_ == S::Began) {
            // The end is remembered so that grant can deliver Began and then Ended. The pan and
            // long press here report Failed instead when lifted while waiting, since their state
            // still reads Possible.
            pendingEnd_ = true;
        }
        return;
    }
    switch (state_) {
        case S::Possible:
            // A Changed report before the gesture has begun matches neither branch and is ignored.
            if (s == S::Began || s == S::Ended) requestRecognition(s);
            else if (s == S::Failed || s == S::Cancelled) failNow();
            return;
        case S::Began:
        case S::Changed:
            if (s == S::Possible) return;
            // The actions have already heard Began, so a second one becomes Changed, and a late
            // failure becomes Cancelled, which they do hear about.
            if (s == S::Began) s = S::Changed;
            if (s == S::Failed) s = S::Cancelled;
            state_ = s;
            fire();
            return;
        default:
            return;  // finished until reset
    }
}

// Checks run from final to temporary: a veto or a rival already under way fails the request at
// once, and only a request that passes both may wait. A disabled recogniser is left as it is, not
// failed.
void UIGestureRecognizer::requestRecognition(UIGestureRecognizerState target) {
    if (!enabled_) return;
    if (!shouldBegin()) return failNow();
    for (const auto& other : peers()) {
        S st = other->state_;
        if ((st == S::Began || st == S::Changed || st == S::Ended) && !simultaneousWith(*other)) return failNow();
    }
    bool requirementRecognised = false;
    if (requirementsBlock(requirementRecognised)) {
        // For example, a single tap that requires a double tap to fail parks Ended here at its
        // first lift. It fires once the double tap times out, or fails if the second tap comes.
        pending_ = target;
        return;
    }
    if (requirementRecognised) return failNow();
    grant(target);
}

void UIGestureRecognizer::grant(UIGestureRecognizerState target) {
    auto keep = weak_from_this().lock();  // alive through the callbacks
    pending_.reset();
    // Set before the rivals fail: their failure can wake a waiting recogniser at once, and its own
    // arbitration must already see this one as the winner.
    state_ = target;
    for (const auto& other : peers())
        if (other->state_ == S::Possible && !simultaneousWith(*other)) other->failNow();
    // The views lose the touches before the action runs, so an action does not find them still
    // tracking the finger.
    if (cancelsTouchesInView_)
        if (auto w = windowOf()) w->cancelTouchesInViews(touches_);
    fire();
    // The Began action may have changed the state, for instance by disabling the recogniser; in
    // that case no Ended follows.
    if (pendingEnd_ && state_ == S::Began) {
        pendingEnd_ = false;
        state_ = S::Ended;
        fire();
    }
}

// Fails without calling any action. The state must be set before afterFailed, because those
// waiting reread it to decide whether they are still blocked.
void UIGestureRecognizer::failNow() {
    pending_.reset();
    pendingEnd_ = false;
    state_ = S::Failed;
    afterFailed();
}

void UIGestureRecognizer::afterFailed() {
    auto w = windowOf();
    if (!w) return;
    // Recognisers waiting for this one may go ahead now.
    auto inPlay = w->recognizersInPlay();
    // Works on a copy of the window's list, since waking a recogniser runs actions that may alter
    // the original.
    for (const auto& gr : inPlay) {
        if (!gr->pending_) continue;
        bool waitsForThis = std::any_of(gr->requiredToFail_.begin(), gr->requiredToFail_.end(),
                                        [&](const auto& r) { return r.lock().get() == this; });
        if (!waitsForThis) continue;
        bool recognised = false;
        // It may be waiting for several recognisers; then it stays parked until the last of them
        // has decided.
        if (gr->requirementsBlock(recognised)) continue;
        S target = *gr->pending_;
        // Cleared so that the request is arbitrated afresh. Its delegate is asked again, and a
        // rival that began during the wait can still defeat it. pendingEnd_ is kept for grant.
        gr->pending_.reset();
        if (recognised) gr->failNow();
        else gr->requestRecognition(target);
    }
}

// --- Tap ---

void UITapGestureRecognizer::touchesBeganWithEvent(const UITouchSet& touches, UIEvent*) {
    // The next tap has started in time, so the limit set at the previous lift no longer applies.
    cancelPerform("tapTimeout");
    // Fingers may land one after another; the peak count is kept so that the lift can tell whether
    // enough of them were down.
    maxTouches_ = std::max<unsigned>(maxTouches_, static_cast<unsigned>(this->touches().size()));
    if (maxTouches_ > touchesRequired_) return setState(UIGestureRecognizerState::Failed);
    const auto& s = UIWindow::touchSettings();
    for (const auto& t : touches) {
        starts_.push_back({t.get(), t->windowLocation()});
        // Each finger is compared with the centre of the first tap, not with the previous tap, so
        // a series of taps cannot drift away.
        if (firstTap_ && distanceBetweenPoints(*firstTap_, t->windowLocation()) > s.doubleTapDistance)
            return setState(UIGestureRecognizerState::Failed);
    }
}

void UITapGestureRecognizer::touchesMovedWithEvent(const UITouchSet& touches, UIEvent*) {
    // Each finger is measured from its own landing point, not from its last position. From
    // (100,100), reaching (110,100) is still allowed and (111,100) fails.
    for (const auto& t : touches)
        for (const auto& [touch, start] : starts_)
            if (touch == t.get() && distanceBetweenPoints(start, t->windowLocation()) > allowableMovement)
                return setState(UIGestureRecognizerState::Failed);
}

void UITapGestureRecognizer::touchesEndedWithEvent(const UITouchSet& touches, UIEvent*) {
    // Two fingers lifted one by one: the first lift compares 1 with 2 and returns, the second
    // compares 1 with 1 and completes the tap.
    if (touches.size() < this->touches().size()) return;  // fingers still down
    // All fingers of this tap are up.
    if (maxTouches_ != touchesRequired_) return setState(UIGestureRecognizerState::Failed);
    if (!firstTap_) firstTap_ = centroid();
    lastLocation_ = centroid();
    // Cleared for the next tap of the series, while taps_ and firstTap_ carry on. With two taps
    // required, the first lift makes taps_ 1 and starts the timer; the second makes it 2 and
    // recognises.
    starts_.clear();
    maxTouches_ = 0;
    if (++taps_ >= tapsRequired_) return setState(UIGestureRecognizerState::Recognized);
    performAfterDelay("tapTimeout", UIWindow::touchSettings().doubleTapInterval,
                      [this] { setState(UIGestureRecognizerState::Failed); });
}

void UITapGestureRecognizer::touchesCancelledWithEvent(const UITouchSet&, UIEvent*) {
    setState(UIGestureRecognizerState::Failed);
}

void UITapGestureRecognizer::reset() {
    taps_ = 0;
    maxTouches_ = 0;
    starts_.clear();
    firstTap_.reset();
}

// --- Long press ---

void UILongPressGestureRecognizer::touchesBeganWithEvent(const UITouchSet& touches, UIEvent*) {
    for (const auto& t : touches) starts_.push_back({t.get(), t->windowLocation()});
    // Once the press has begun, an extra finger neither restarts the timer nor ends the press.
    if (state() != UIGestureRecognizerState::Possible) return;
    auto n = this->touches().size();
    if (n > touchesRequired_) {
        cancelPerform("pressTimeout");
        return setState(UIGestureRecognizerState::Failed);
    }
    // The duration counts from the landing of the last required finger. The decision goes through
    // the run loop even when the duration is zero.
    if (n == touchesRequired_)
        performAfterDelay("pressTimeout", minimumPressDuration_, [this] { setState(UIGestureRecognizerState::Began); });
}

void UILongPressGestureRecognizer::touchesMovedWithEvent(const UITouchSet& touches, UIEvent*) {
    // The movement limit applies only before the press begins; afterwards a move of any length is
    // reported as Changed.
    if (state() == UIGestureRecognizerState::Possible) {
        for (const auto& t : touches)
            for (const auto& [touch, start] : starts_)
                if (touch == t.get() && distanceBetweenPoints(start, t->windowLocation()) > allowableMovement_) {
                    cancelPerform("pressTimeout");
                    return setState(UIGestureRecognizerState::Failed);
                }
        return;
    }
    setState(UIGestureRecognizerState::Changed);
}

// The first lift decides, even if other fingers stay down: a press that has begun ends, an earlier
// one fails silently.
void UILongPressGestureRecognizer::touchesEndedWithEvent(const UITouchSet&, UIEvent*) {
    cancelPerform("pressTimeout");
    lastLocation_ = centroid();
    setState(state() == UIGestureRecognizerState::Possible ? UIGestureRecognizerState::Failed
                                                           : UIGestureRecognizerState::Ended);
}

void UILongPressGestureRecognizer::touchesCancelledWithEvent(const UITouchSet&, UIEvent*) {
    cancelPerform("pressTimeout");
    // setState turns this into a silent failure if the press had not begun.
    setState(UIGestureRecognizerState::Cancelled);
}

void UILongPressGestureRecognizer::reset() { starts_.clear(); }

// --- Swipe ---

void UISwipeGestureRecognizer::touchesBeganWithEvent(const UITouchSet&, UIEvent*) {
    if (touches().size() > touchesRequired_) return setState(UIGestureRecognizerState::Failed);
    // Moves to the new centre as each finger lands, so that the landing itself is not counted as
    // travel. The time limit is not restarted by later fingers.
    start_ = centroid();
    if (touches().size() == 1)
        performAfterDelay("swipeTimeout", maximumDuration, [this] { setState(UIGestureRecognizerState::Failed); });
}

void UISwipeGestureRecognizer::touchesMovedWithEvent(const UITouchSet&, UIEvent*) {
    if (!start_ || touches().size() != touchesRequired_) return;
    CGPoint c = centroid();
    CGFloat dx = c.x - start_->x, dy = c.y - start_->y;
    unsigned dir;
    CGFloat along, across;
    // The longer axis gives the direction, with a tie counted as horizontal. Positive y means
    // down.
    if (std::fabs(dx) >= std::fabs(dy)) {
        dir = dx > 0 ? UISwipeGestureRecognizerDirectionRight : UISwipeGestureRecognizerDirectionLeft;
        along = std::fabs(dx);
        across = std::fabs(dy);
    } else {
        dir = dy > 0 ? UISwipeGestureRecognizerDirectionDown : UISwipeGestureRecognizerDirectionUp;
        along = std::fabs(dy);
        across = std::fabs(dx);
    }
    if (along < minimumDistance) return;
    // The distance settles the matter either way. A timer left running could still fail a swipe
    // that is waiting for another recogniser.
    cancelPerform("swipeTimeout");
    lastLocation_ = *start_;
    // Travel of 60 right and 20 down passes, as 20 is at most 30; with 40 down it fails.
    if ((direction_ & dir) && across <= along / 2) setState(UIGestureRecognizerState::Recognized);
    else setState(UIGestureRecognizerState::Failed);
}

void UISwipeGestureRecognizer::touchesEndedWithEvent(const UITouchSet&, UIEvent*) {
    cancelPerform("swipeTimeout");
    // A recognised swipe is no longer active and does not reach this hook, so a lift here came
    // before recognition was granted.
    setState(UIGestureRecognizerState::Failed);
}

void UISwipeGestureRecognizer::touchesCancelledWithEvent(const UITouchSet&, UIEvent*) {
    cancelPerform("swipeTimeout");
    setState(UIGestureRecognizerState::Failed);
}

void UISwipeGestureRecognizer::reset() { start_.reset(); }

// --- Pan ---

CGPoint UIPanGestureRecognizer::translationInView(const UIView* view) const {
    return windowVectorToView(translation_, view);
}

void UIPanGestureRecognizer::setTranslationInView(CGPoint translation, const UIView* view) {
    translation_ = viewVectorToWindow(translation, view);
    if (!touches().empty()) {
        CGPoint c = centroid();
        // The origin moves too, or the next move would bring the old translation back. With the
        // centre at (120,80) and a translation of zero, a move to (125,80) then reads (5,0).
        base_ = CGPoint{c.x - translation_.x, c.y - translation_.y};
    }
}

CGPoint UIPanGestureRecognizer::velocityInView(const UIView* view) const { return windowVectorToView(velocity_, view); }

// Shifts the origin by the same jump as the centre, leaving their difference unchanged. With
// origin 100 and centre 130, a finger that moves the centre to 160 moves the origin to 130, and
// the translation stays 30.
void UIPanGestureRecognizer::rebase(CGPoint oldCentroid, CGPoint newCentroid) {
    if (!base_) return;
    base_->x += newCentroid.x - oldCentroid.x;
    base_->y += newCentroid.y - oldCentroid.y;
}

void UIPanGestureRecognizer::touchesBeganWithEvent(const UITouchSet& touches, UIEvent*) {
    lastTime_ = lastTouchTime();
    // Until the pan begins, each new finger restarts the measurement from the new centre.
    if (state() == UIGestureRecognizerState::Possible || !base_) {
        base_ = centroid();
        translation_ = {};
        return;
    }
    // A finger joins a running pan: keep the translation steady.
    CGPoint sum{};
    std::size_t n = 0;
    for (const auto& t : this->touches()) {
        // The new fingers are already in the list, so the old centre has to be rebuilt from the
        // others.
        if (touches.containsObject(t)) continue;
        sum.x += t->windowLocation().x;
        sum.y += t->windowLocation().y;
        ++n;
    }
    if (n) rebase({sum.x / static_cast<CGFloat>(n), sum.y / static_cast<CGFloat>(n)}, centroid());
}

void UIPanGestureRecognizer::touchesMovedWithEvent(const UITouchSet&, UIEvent*) {
    if (!base_) return;
    auto n = this->touches().size();
    bool eligible = n >= minTouches_ && n <= maxTouches_;
    CGPoint c = centroid();
    if (state() == UIGestureRecognizerState::Possible && !eligible) {
        // Movement with too few or too many fingers does not count.
        base_ = c;
        return;
    }
    CGPoint t{c.x - base_->x, c.y - base_->y};
    // On the fingers' time: points that a busy machine delivered late and close together
    // still have the speed they were moved at.
    const double now = lastTouchTime();
    // Two moves with the same timestamp would divide by zero, so the last speed stands. Going from
    // 10 to 16 points in 0.02 seconds gives 300 points per second.
    if (now > lastTime_)
        velocity_ = {(t.x - translation_.x) / (now - lastTime_), (t.y - translation_.y) / (now - lastTime_)};
    lastTime_ = now;
    // Stored before setState, because the actions read the translation and speed while it runs.
    translation_ = t;
    if (state() == UIGestureRecognizerState::Possible) {
        // The straight-line distance counts: (6,8) is exactly 10 and begins the pan.
        if (std::hypot(t.x, t.y) >= startDistance) setState(UIGestureRecognizerState::Began);
    } else {
        setState(UIGestureRecognizerState::Changed);
    }
}

void UIPanGestureRecognizer::touchesEndedWithEvent(const UITouchSet& touches, UIEvent*) {
    // The lifted fingers are still in the list and have to be subtracted. The minimum is at least
    // 1, so past the branch below one finger or more remains to divide by.
    std::size_t remaining = this->touches().size() - touches.size();
    if (remaining < minTouches_) {
        lastLocation_ = centroid();
        // The speed is not recomputed at the lift, so the Ended action reads that of the last
        // move.
        setState(state() == UIGestureRecognizerState::Possible ? UIGestureRecognizerState::Failed
                                                               : UIGestureRecognizerState::Ended);
        return;
    }
    // Keep the translation steady while the other fingers stay down.
    CGPoint before = centroid();
    CGPoint sum{};
    for (const auto& t : this->touches()) {
        if (touches.containsObject(t)) continue;
        sum.x += t->windowLocation().x;
        sum.y += t->windowLocation().y;
    }
    rebase(before, {sum.x / static_cast<CGFloat>(remaining), sum.y / static_cast<CGFloat>(remaining)});
}

void UIPanGestureRecognizer::touchesCancelledWithEvent(const UITouchSet&, UIEvent*) {
    setState(UIGestureRecognizerState::Cancelled);
}

void UIPanGestureRecognizer::reset() {
    base_.reset();
    translation_ = {};
    velocity_ = {};
}

}  // namespace zr::ui
