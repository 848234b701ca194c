/*
 * Keeps what a window needs between the host and its views: the area to redraw, the key window,
 * the first responder, the keyboard's place and the fingers on the screen. Changes gather as
 * rectangles or as views to measure later, one frame is asked for, and takeDirtyRegion hands the
 * lot to whoever draws. Touches are bound to a view and its recognisers when they begin, then go
 * to the recognisers first and the views second. Text and keys climb the responder chain from the
 * first responder. Geometry passes through transformToScreen and its inverse, so the keyboard,
 * panels and status strip hold their place on the screen when the window moves.
 */
#include "ui/UIWindow.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/DateFormat.h"
#include "ui/ControlDrawing.h"
#include "ui/DeviceHost.h"
#include "ui/UIGestureRecognizer.h"
#include "ui/UITextInput.h"
#include "ui/UIAlertView.h"
#include "ui/UIKeyboard.h"
#include "ui/UIKeyboardView.h"

namespace zr::ui {

namespace {

// The slot is weak: being key does not keep a window alive, and once the key window is destroyed
// keyWindow() gives null.
std::weak_ptr<UIWindow>& keyWindowSlot() {
    static std::weak_ptr<UIWindow> w;
    return w;
}

double windowNowSeconds() { return platform::Clock::current().nowSeconds(); }

// One handler serves all windows of the process. An empty function means nobody draws frames, and
// drawRect then schedules no clock timer.
std::function<void(UIWindow&)>& frameRequestHandler() {
    static std::function<void(UIWindow&)> handler;
    return handler;
}

// Beyond this many rectangles the dirty region is their bounding box: a frame then draws one
// rectangle, and the bookkeeping stays small while a layout moves many views.
constexpr std::size_t kMaxDirtyRects = 8;

// Shared edges count as inside, so a rectangle contains itself and marking the same area twice
// adds nothing.
bool contains(CGRect outer, CGRect inner) {
    return CGRectGetMinX(outer) <= CGRectGetMinX(inner) && CGRectGetMinY(outer) <= CGRectGetMinY(inner) &&
           CGRectGetMaxX(outer) >= CGRectGetMaxX(inner) && CGRectGetMaxY(outer) >= CGRectGetMaxY(inner);
}

}  // namespace

UIWindow::UIWindow(CGRect frame) : UIView(frame) {}

// The timer's callback holds the window only weakly, so this does not guard the callback; it takes
// a timer with nothing left to redraw off the schedule.
UIWindow::~UIWindow() {
    if (clockTimer_) clockTimer_->invalidate();
}

// --- Drawing ---

void UIWindow::setFrameRequestHandler(std::function<void(UIWindow&)> handler) {
    ZR_DCHECK_MAIN_THREAD();
    frameRequestHandler() = std::move(handler);
}

bool UIWindow::hasFrameRequestHandler() { return static_cast<bool>(frameRequestHandler()); }

// Asks the handler once per frame: further calls return early until takeDirtyRegion clears the
// flag. The flag is set before the handler runs, so a handler that marks more of the window does
// not call itself again.
void UIWindow::setNeedsFrame() {
    if (frameRequested_) return;
    frameRequested_ = true;
    if (auto& handler = frameRequestHandler()) handler(*this);
}

// `rect` is in window coordinates and is cut to the part of the window space the screen shows. An
// area wholly off the screen therefore neither joins the region nor asks for a frame.
void UIWindow::setNeedsDisplayInWindowRect(CGRect rect) {
    rect = CGRectIntersection(CGRectStandardize(rect), screenRectInWindow());
    if (CGRectIsEmpty(rect)) return;
    setNeedsFrame();
    for (auto& r : dirty_) {
        if (contains(r, rect)) return;
    }
    // Rectangles the new one covers go; one that overlaps it grows to take it.
    std::erase_if(dirty_, [&](const CGRect& r) { return contains(rect, r); });
    // Only the first rectangle that overlaps grows. It may then overlap others in the list, so the
    // rectangles of a region are not sure to be disjoint.
    for (auto& r : dirty_) {
        if (CGRectIntersectsRect(r, rect)) {
            r = CGRectUnion(r, rect);
            return;
        }
    }
    dirty_.push_back(rect);
    // With eight kept, a ninth separate rectangle brings the size to 9 and the list becomes the
    // one box around them all.
    if (dirty_.size() > kMaxDirtyRects) {
        CGRect all = dirty_.front();
        for (const auto& r : dirty_) all = CGRectUnion(all, r);
        dirty_.assign(1, all);
    }
}

// Notes the view and leaves its area to be measured in takeDirtyRegion, so a view changed many
// times before a frame is measured once, where it ends up. The view is held weakly; one destroyed
// before the frame is skipped.
void UIWindow::setNeedsDisplayOfViewBeforeDrawing(const std::shared_ptr<UIView>& view) {
    setNeedsFrame();
    for (const auto& w : layerChanges_) {
        if (w.lock() == view) return;
    }
    layerChanges_.push_back(view);
}

std::vector<CGRect> UIWindow::takeDirtyRegion() {
    ZR_DCHECK_MAIN_THREAD();
    // The list is swapped out first, so a view noted while the areas are measured goes into the
    // fresh list and does not disturb this loop.
    for (const auto& w : std::exchange(layerChanges_, {})) {
        if (auto v = w.lock()) {
            if (auto area = v->areaInWindow(); !CGRectIsEmpty(area)) setNeedsDisplayInWindowRect(area);
        }
    }
    // Cleared only after the loop, because setNeedsDisplayInWindowRect asks for a frame itself.
    // Cleared before it, taking the region would at once request another frame.
    frameRequested_ = false;
    return std::exchange(dirty_, {});
}

// Records the responder and redraws the views that lose and gain the focus; setting the same one
// again redraws nothing. The keyboard is not touched here: it follows when updateKeyboard runs.
void UIWindow::setFirstResponder(const std::shared_ptr<UIResponder>& responder) {
    auto old = firstResponder_.lock();
    firstResponder_ = responder;
    if (old == responder) return;
    if (auto v = std::dynamic_pointer_cast<UIView>(old)) v->setNeedsDisplay();
    if (auto v = std::dynamic_pointer_cast<UIView>(responder)) v->setNeedsDisplay();
}

void UIWindow::makeKeyAndVisible() {
    ZR_DCHECK_MAIN_THREAD();
    setHidden(false);
    makeKeyWindow();
}

void UIWindow::makeKeyWindow() { keyWindowSlot() = std::static_pointer_cast<UIWindow>(sharedView()); }

bool UIWindow::isKeyWindow() const { return keyWindowSlot().lock().get() == this; }

std::shared_ptr<UIWindow> UIWindow::keyWindow() { return keyWindowSlot().lock(); }

// The settings are shared by all windows, so a change made through one holds for the others.
KeyboardSettings& UIWindow::keyboardSettings() {
    static KeyboardSettings s;
    return s;
}

// --- The screen ---

CGAffineTransform UIWindow::transformToScreen() const {
    const CGRect b = bounds();
    const CGPoint c = center();
    // Bounds are moved so their middle is at the origin, transformed there, then moved to
    // `center`; a turn is thus about the middle. With bounds of 320 by 480 at the origin, no
    // transform and the centre at (160, 140), the point (0, 0) goes to (-160, -240) and then to
    // (0, -100): the window stands 100 above its usual place.
    const CGAffineTransform toCentre =
        CGAffineTransformMakeTranslation(-b.origin.x - b.size.width / 2, -b.origin.y - b.size.height / 2);
    return CGAffineTransformConcat(CGAffineTransformConcat(toCentre, transform()),
                                   CGAffineTransformMakeTranslation(c.x, c.y));
}

// For that window moved up by 100, the inverse gives {0, 100, 320, 480}: the screen's top edge is
// at y 100 in the window.
CGRect UIWindow::screenRectInWindow() const { return convertRectFromScreen({CGPointZero, bounds().size}); }

CGRect UIWindow::convertRectFromScreen(CGRect rect) const {
    return CGRectApplyAffineTransform(rect, CGAffineTransformInvert(transformToScreen()));
}

// The result is the upright box around the converted corners, exact for quarter turns and larger
// than the shape for turns between.
CGRect UIWindow::convertRectToScreen(CGRect rect) const {
    return CGRectApplyAffineTransform(rect, transformToScreen());
}

// A moved window still answers for the whole screen. Moved up by 100, its bounds end at y 480 but
// the screen reaches 580, and a touch at 530, where the keyboard stands, would otherwise miss the
// window.
bool UIWindow::pointInsideWithEvent(CGPoint point, UIEvent* event) const {
    return UIView::pointInsideWithEvent(point, event) || CGRectContainsPoint(screenRectInWindow(), point);
}

CGRect UIWindow::keyboardFrame() const {
    // The keyboard keeps to the bottom of the screen: a window moved up (a screen that makes
    // room above the keyboard) sees it lower by as much.
    const CGRect screen = screenRectInWindow();
    // Moved up by 100 with a height of 216, the keyboard's top is at 580 - 216 = 364 in the
    // window, which is still 264 on the screen.
    const CGFloat h = keyboardSettings().height;
    return {{screen.origin.x, CGRectGetMaxY(screen) - h}, {screen.size.width, h}};
}

void UIWindow::setFrame(CGRect frame) {
    UIView::setFrame(frame);
    placeOnScreen();
}

// The keyboard view is kept for reuse after it is taken down, so it counts only while this window
// is its superview.
std::shared_ptr<UIKeyboardView> UIWindow::keyboardView() const {
    return keyboardView_ && keyboardView_->superview().get() == this ? keyboardView_ : nullptr;
}

void UIWindow::layoutSubviews() { placeOnScreen(); }

void UIWindow::placeOnScreen() {
    // After a turn, or a move of the window to make room above the keyboard, the keyboard,
    // alerts and sheets stand on the screen as it is now.
    if (auto keyboard = keyboardView()) keyboard->setFrame(keyboardFrame());
    // The list covers panels of other windows too; those are left to their own window.
    for (const auto& panel : UIAlertPanel::showingPanels())
        if (panel->superview().get() == this) panel->placeOnScreen();
}

// Keeps the keyboard above ordinary views but below an alert's dimming. Moving the keyboard may
// bring it back here as the subview, and the early return for it ends that round.
void UIWindow::didAddSubview(const UIViewPtr& subview) {
    auto keyboard = keyboardView();
    if (!keyboard || subview == keyboard) return;
    const auto& subs = subviews();
    if (std::dynamic_pointer_cast<UIAlertPanel>(subview)) {
        // The panel's dimming came just before it and the keyboard went in front of that: the
        // keyboard goes back under the dimming, which takes the touches that miss the panel.
        const auto at = std::find(subs.begin(), subs.end(), subview) - subs.begin();
        // By now the order is dimming, keyboard, panel. With the panel at index 2, the keyboard is
        // at 1 and the dimming at 0, and the insertion makes it keyboard, dimming, panel. The `at
        // >= 2` test keeps both lookups inside the list.
        if (at >= 2 && subs[static_cast<std::size_t>(at - 1)] == keyboard) {
            const UIViewPtr dimming = subs[static_cast<std::size_t>(at - 2)];  // a copy: the list changes
            insertSubviewBelowSubview(keyboard, dimming);
        }
        return;
    }
    // While a panel is up, a newly added view must not lift the keyboard, which would put it over
    // the dimming.
    for (const auto& panel : UIAlertPanel::showingPanels()) {
        if (panel->superview().get() == this) return;
    }
    bringSubviewToFront(keyboard);
}

// Brings the keyboard in line with the first responder. A text input shows it, and does so afresh
// on each call, so a new input gets its own preparation and notification. Anything else, including
// a responder that has been destroyed, hides it once. While `handingOver_` is set nothing changes.
void UIWindow::updateKeyboard() {
    if (handingOver_) return;
    const auto& kb = keyboardSettings();
    auto responder = firstResponder();
    if (responder && responder->isTextInput()) {
        // Set even when no software keyboard is in use. `softwareKeyboard` governs the
        // notifications, and the view needs `drawn` as well.
        keyboardShown_ = true;
        if (kb.softwareKeyboard && kb.drawn) {
            if (!keyboardView_) keyboardView_ = UIView::create<UIKeyboardView>();
            if (auto* input = dynamic_cast<const TextEditingSimulator*>(responder.get()))
                keyboardView_->prepareForInput(*input);
            keyboardView_->setFrame(keyboardFrame());
            addSubview(keyboardView_);
        }
        if (kb.softwareKeyboard) {
            // The notifications give the keyboard's frame on the screen, as the phone's do.
            const CGRect onScreen = convertRectToScreen(keyboardFrame());
            deviceHost()->keyboardWillShow(onScreen, kb.animationDuration);
            postKeyboardNotifications(true, onScreen, kb.animationDuration);
        }
    } else if (keyboardShown_) {
        // Cleared before anyone is told, so an observer that leads back here does not hide the
        // keyboard a second time.
        keyboardShown_ = false;
        if (keyboardView_) keyboardView_->removeFromSuperview();
        if (kb.softwareKeyboard) {
            deviceHost()->keyboardWillHide(kb.animationDuration);
            // keyboardFrame() is worked out from the window and the settings, so it still holds
            // with the keyboard view already removed.
            postKeyboardNotifications(false, convertRectToScreen(keyboardFrame()), kb.animationDuration);
        }
    }
}

namespace {

// What a focused text input does with a key the responder left alone.
bool editWithKey(TextEditingSimulator& input, const UIHostKeyPress& press) {
    // The result says whether the key was used up. The cursor keys count as used even when the
    // cursor cannot move; a false sends the key on up the responder chain.
    switch (press.key) {
    case UIHostKey::Backspace: return input.deleteBackward();
    case UIHostKey::Return: return input.pressReturn();
    case UIHostKey::Tab: return input.typeText("\t");
    case UIHostKey::Left: input.moveCursorLeft(); return true;
    case UIHostKey::Right: input.moveCursorRight(); return true;
    default: return false;
    }
}

}  // namespace

// Each responder from the first one up, or the window alone when there is none, may take the text
// through hostTextTyped. Only the first responder itself is typed into, so an input further up the
// chain gets nothing by default. Typing counts as delivered whatever typeText answers.
bool UIWindow::deliverText(const std::string& text) {
    ZR_DCHECK_MAIN_THREAD();
    if (text.empty()) return false;
    auto self = sharedView();  // alive through delivery
    std::shared_ptr<UIResponder> first = firstResponder();
    for (auto r = first ? first : std::shared_ptr<UIResponder>(self); r; r = r->nextResponder()) {
        if (r->hostTextTyped(text)) return true;
        if (r == first && r->isTextInput())
            if (auto* input = dynamic_cast<TextEditingSimulator*>(r.get())) {
                input->typeText(text);
                return true;
            }
    }
    return false;
}

// Climbs as deliverText does, but here the edit must report the key as used; otherwise the next
// responder is asked.
bool UIWindow::deliverKey(const UIHostKeyPress& press) {
    ZR_DCHECK_MAIN_THREAD();
    auto self = sharedView();
    std::shared_ptr<UIResponder> first = firstResponder();
    for (auto r = first ? first : std::shared_ptr<UIResponder>(self); r; r = r->nextResponder()) {
        if (r->hostKeyPressed(press)) return true;
        if (r == first && r->isTextInput())
            if (auto* input = dynamic_cast<TextEditingSimulator*>(r.get()); input && editWithKey(*input, press))
                return true;
    }
    return false;
}

void UIWindow::sendTouchSteps(const std::vector<TouchStep>& steps) { sendTouchStepsAt(steps, windowNowSeconds()); }

void UIWindow::sendTouchStepsAt(const std::vector<TouchStep>& steps, double moment) {
    ZR_DCHECK_MAIN_THREAD();
    auto self = std::static_pointer_cast<UIWindow>(sharedView());  // alive through delivery
    // A moment ahead of the clock is brought back to now, so no touch is stamped in the future; an
    // earlier one is kept.
    const double now = std::min(moment, windowNowSeconds());
    UIEvent event(UIEventType::Touches, UIEventSubtype::None, now);
    // Set before the new fingers are bound, so the hit test sees the ones already down. It is set
    // again after the tracker has applied the steps.
    event.setTouches(tracker_.active());
    // Settles where a finger belongs: its view, whether views hear of it, and its list of
    // recognisers.
    auto bind = [&](UITouch& touch, const TouchStep& step) {
        touch.setWindow(self);
        auto hit = hitTestWithEvent(step.point, &event);
        touch.setView(hit);
        bool ignored = !hit;
        if (hit && !hit->isMultipleTouchEnabled()) {
            // A view without multiple touch takes one finger at a time. A finger whose delivery
            // was stopped does not hold the place, and an ignored finger gets no recognisers
            // either.
            for (const auto& other : tracker_.active())
                if (other->view() == hit && !other->isDeliveryStopped()) ignored = true;
        }
        touch.setDeliveryStopped(ignored);
        if (ignored) return;
        // A recogniser without a delegate takes every touch while enabled. The delegate of one
        // that takes touches from subviews can be asked twice for a finger, here and when the list
        // is built, so its answer should not depend on being asked once.
        const auto receives = [&touch](UIGestureRecognizer& gr) {
            if (!gr.isEnabled()) return false;
            auto d = gr.delegate().lock();
            return !d || d->gestureRecognizerShouldReceiveTouch(gr, touch);
        };
        // A recogniser that takes the finger for itself (a scroll view's drag, the finger
        // stopping its content) keeps it from every view and from the recognisers of the views
        // under its own, decided before any of them hears of it: they would otherwise begin
        // on it (a long press that acts later). The outermost such view decides.
        auto from = hit;
        bool taken = false;
        // The break leaves only the inner loop. The climb goes on, so an outer view that also
        // takes the finger replaces `from`, and the recognisers below it are left out.
        for (auto v = hit; v; v = v->superview()) {
            for (const auto& gr : v->gestureRecognizers()) {
                if (gr->takesTouchFromSubviews() && receives(*gr)) {
                    from = v;
                    taken = true;
                    break;
                }
            }
        }
        // This stops the views only; the recognisers from `from` upward still get the touch.
        if (taken) touch.setDeliveryStopped(true);
        std::vector<std::weak_ptr<UIGestureRecognizer>> recognizers;
        for (auto v = from; v; v = v->superview()) {
            for (const auto& gr : v->gestureRecognizers())
                if (receives(*gr)) recognizers.push_back(gr);
        }
        touch.setGestureRecognizers(std::move(recognizers));
    };
    auto changed = tracker_.apply(steps, now, [](CGPoint p) { return p; }, bind);
    if (changed.empty()) return;
    event.setTouches(tracker_.active());
    // The order matters: delivery looks fingers up in the tracker, so they are retired after it,
    // and recognisers are swept once they have heard of the last phase.
    deliver(event, changed);
    tracker_.retire(changed, now);
    sweepRecognizers();
}

// Recognisers come before views so that one which recognises can stop the touch through
// cancelTouchesInViews before the views hear of this step.
void UIWindow::deliver(UIEvent& event, const UITouchSet& changed) {
    static constexpr UITouchPhase kPhases[] = {UITouchPhase::Began, UITouchPhase::Moved, UITouchPhase::Ended,
                                               UITouchPhase::Cancelled};
    // Recognisers first, each with its touches of each phase.
    struct Batch {
        // A strong reference keeps the recogniser alive if a handler called earlier in the round
        // removes it from its view.
        std::shared_ptr<UIGestureRecognizer> recognizer;
        UITouchSet byPhase[4];
    };
    std::vector<Batch> batches;
    for (const auto& t : changed) {
        for (const auto& weak : t->gestureRecognizers()) {
            auto gr = weak.lock();
            if (!gr) continue;
            auto it = std::find_if(batches.begin(), batches.end(), [&](const Batch& b) { return b.recognizer == gr; });
            if (it == batches.end()) {
                batches.push_back({gr, {}});
                it = batches.end() - 1;
            }
            // A touch in another phase, such as a resting finger, matches none and is left out. If
            // one finger moves while another lifts on the same recogniser, it gets a Moved call
            // with the first, then an Ended call with the second.
            for (int p = 0; p < 4; ++p)
                if (t->phase() == kPhases[p]) it->byPhase[p].push_back(t);
        }
    }
    for (auto& b : batches) {
        // Joined before the touches are handled, so a sweep started from inside a handler already
        // finds it.
        if (std::find(inPlay_.begin(), inPlay_.end(), b.recognizer) == inPlay_.end()) inPlay_.push_back(b.recognizer);
        for (int p = 0; p < 4; ++p)
            if (!b.byPhase[p].empty()) b.recognizer->handleTouches(kPhases[p], b.byPhase[p], &event);
    }
    // Then the views.
    deliverTouchesToViews(changed, event, &tracker_);
}

// Takes touches away from the views while the recognisers keep them. Calls are gathered first, one
// per view with all its touches, and made after the loop.
void UIWindow::cancelTouchesInViews(const UITouchSet& touches) {
    std::vector<std::pair<std::shared_ptr<UIView>, UITouchSet>> calls;
    for (const auto& t : touches) {
        if (!t || t->isDeliveryStopped()) continue;
        // Marked before the checks below, so a view that has not seen the touch begin gets neither
        // a begin nor a cancel for it.
        t->setDeliveryStopped(true);
        auto* finger = tracker_.find(t.get());
        auto v = t->view();
        if (!finger || !finger->viewSawBegin || !v) continue;
        auto it = std::find_if(calls.begin(), calls.end(), [&](const auto& c) { return c.first == v; });
        if (it == calls.end()) {
            calls.push_back({v, {}});
            it = calls.end() - 1;
        }
        it->second.push_back(t);
    }
    if (calls.empty()) return;
    UIEvent event(UIEventType::Touches, UIEventSubtype::None, windowNowSeconds());
    event.setTouches(tracker_.active());
    for (auto& [view, set] : calls) view->touchesCancelledWithEvent(set, &event);
}

void UIWindow::cancelAllTouches() {
    if (tracker_.active().empty()) return;
    auto self = sharedView();
    const double now = windowNowSeconds();
    // A copy, since the tracker is cleared below and handlers may change it. The phase must be set
    // before deliver, which sorts touches by it.
    UITouchSet changed = tracker_.active();
    for (const auto& t : changed) {
        t->setPhase(UITouchPhase::Cancelled);
        t->setTimestamp(now);
    }
    UIEvent event(UIEventType::Touches, UIEventSubtype::None, now);
    event.setTouches(changed);
    deliver(event, changed);
    // A cancel from inside a touch handler must not be followed by more
    // deliveries of these touches from the event that was running.
    for (const auto& t : changed) t->setDeliveryStopped(true);
    tracker_.clear();
    sweepRecognizers();
}

void UIWindow::playTouchScript(const std::vector<TouchStep>& steps) {
    playTouchSteps(steps, [this](const std::vector<TouchStep>& event) { sendTouchSteps(event); });
}

// Works on a copy because a reset may change `inPlay_`. A recogniser still undecided stays listed
// for a later sweep.
void UIWindow::sweepRecognizers() {
    auto copy = inPlay_;
    for (const auto& gr : copy) {
        if (gr->isFinished()) {
            std::erase(inPlay_, gr);
            gr->resetForNextGesture();
        }
    }
}

void UIWindow::shake() {
    sendMotion(UIEventSubtype::MotionShake, true);
    sendMotion(UIEventSubtype::MotionShake, false);
}

// Goes to the first responder, else to the window itself. `began` wins over `cancelled`; with
// neither set, the motion has ended.
void UIWindow::sendMotion(UIEventSubtype motion, bool began, bool cancelled) {
    UIEvent event(UIEventType::Motion, motion, windowNowSeconds());
    std::shared_ptr<UIResponder> target = firstResponder();
    if (!target) target = weak_from_this().lock();
    if (!target) return;
    if (began) target->motionBeganWithEvent(motion, &event);
    else if (cancelled) target->motionCancelledWithEvent(motion, &event);
    else target->motionEndedWithEvent(motion, &event);
}

void UIWindow::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    UIApplication& app = UIApplication::sharedApplication();
    // Only the key window draws the strip, so several windows do not each show one.
    if (!ctx || !isKeyWindow() || app.isStatusBarHidden()) return;
    // The strip stays at the top of the screen when the window moves.
    CGRect bar = convertRectFromScreen(app.statusBarFrame());
    // The strip spans the window as it is turned (a landscape window is wider than the screen's
    // portrait width).
    bar.size.width = std::max(bar.size.width, bounds().size.width);
    bool black = app.statusBarStyle() != UIStatusBarStyle::Default;
    if (black) look::gradient(*ctx, bar, UIColor::colorWithWhiteAlpha(0.12, 1), UIColor::blackColor());
    else look::gradient(*ctx, bar, UIColor::colorWithWhiteAlpha(0.85, 1), UIColor::colorWithWhiteAlpha(0.62, 1));
    UIColor ink = black ? UIColor::whiteColor() : UIColor::colorWithWhiteAlpha(0.1, 1);
    std::string time = platform::formatDate(platform::Clock::current().wallNow(), "h:mm a");
    look::drawTextLine(*ctx, time, bar, UIFont::boldSystemFontOfSize(14), ink);
    // The clock shows minutes: on a screen, the strip is drawn again when the minute turns.
    if (hasFrameRequestHandler() && (!clockTimer_ || !clockTimer_->isValid())) {
        const double now = platform::Clock::current().wallNow().unixTime();
        // At 42.5 seconds past the minute this waits 17.55 seconds; the extra 0.05 puts the redraw
        // just after the turn. The timer fires once, and the redraw it causes schedules the next.
        const double untilNextMinute = 60 - std::fmod(now, 60) + 0.05;
        // sharedView() is called only when the window has a shared owner; without one the callback
        // does nothing.
        std::weak_ptr<UIView> weak = weak_from_this().expired() ? std::weak_ptr<UIView>() : sharedView();
        // Kept on the screen: the window may have moved by the time the minute turns.
        const CGRect onScreen = convertRectToScreen(bar);
        clockTimer_ = platform::Timer::scheduledTimer(untilNextMinute, false, [weak, onScreen](platform::Timer&) {
            if (auto self = std::static_pointer_cast<UIWindow>(weak.lock()))
                self->setNeedsDisplayInWindowRect(self->convertRectFromScreen(onScreen));
        });
    }
    // The battery, full.
    CGRect battery = CGRectMake(CGRectGetMaxX(bar) - 30, CGRectGetMidY(bar) - 5, 22, 10);
    look::setStroke(*ctx, ink);
    ctx->setLineWidth(1);
    ctx->strokeRoundedRectInside(battery, 2);
    look::setFill(*ctx, ink);
    ctx->fillRect(CGRectInset(battery, 2, 2));
    // On a strip 320 wide and 20 high, the body runs from x 290 to 312 and y 5 to 15, and this
    // stub sits against it at (312, 8).
    ctx->fillRect(CGRectMake(CGRectGetMaxX(battery), CGRectGetMidY(battery) - 2, 2, 4));
}

}  // namespace zr::ui
