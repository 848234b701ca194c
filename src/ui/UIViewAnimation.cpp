/*
 * Keeps a log of view animations instead of playing them. The begin/commit form edits the
 * innermost entry of a stack of open contexts, while the block forms build their record locally
 * and run the block at once. Both end in record(), which stamps the start time, appends to a
 * shared list and schedules the completion on the main run loop. Everything lives in one unlocked
 * static State, and the list is addressed by index plus generation, so pending completions survive
 * a clear.
 */
#include "ui/UIViewAnimation.h"

#include <cmath>

#include "platform/RunLoop.h"
#include "ui/UIView.h"

namespace zr::ui {
namespace {

struct OpenContext {
    UIViewAnimationRecord record;
    UIViewAnimation::DidStop didStop;
};

struct State {
    // Innermost begin at the back; the setters change that entry alone.
    std::vector<OpenContext> open;
    std::vector<UIViewAnimationRecord> records;
    // Raised by each clear, so a completion scheduled earlier can tell that its index belongs to a
    // list that is gone.
    unsigned generation = 0;
    // Identity of the pending completions on the main run loop.
    std::shared_ptr<int> token = std::make_shared<int>(0);
};

State& state() {
    static State s;
    return s;
}

// NaN, infinities and negative values become 0, so a bad duration means no wait.
double sane(double seconds) {
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

UIViewAnimationCurve curveOf(unsigned options) {
    // Bits 16 to 19 hold the curve: 3 << 16 gives 3, which is Linear.
    return static_cast<UIViewAnimationCurve>((options >> 16) & 0xF);
}
UIViewAnimationTransition transitionOf(unsigned options) {
    // Bits 20 to 23 hold the transition: 2 << 20 gives 2, FlipFromRight. The values 5 to 15 have
    // no enumerator and turn into None.
    unsigned t = (options >> 20) & 0xF;
    return t <= 4 ? static_cast<UIViewAnimationTransition>(t) : UIViewAnimationTransition::None;
}

}  // namespace

void UIViewAnimation::beginAnimationsContext(std::string name) {
    OpenContext c;
    c.record.name = std::move(name);
    c.record.duration = kDefaultDuration;
    state().open.push_back(std::move(c));
}

// Expands to two statements and declares `current` in the setter's scope, so it has to stand at
// statement level. Without an open begin the setter does nothing.
#define ZR_OPEN_CONTEXT_OR_RETURN     \
    if (state().open.empty()) return; \
    auto& current = state().open.back()

void UIViewAnimation::setAnimationDuration(double seconds) {
    ZR_OPEN_CONTEXT_OR_RETURN;
    current.record.duration = sane(seconds);
}
void UIViewAnimation::setAnimationDelay(double seconds) {
    ZR_OPEN_CONTEXT_OR_RETURN;
    current.record.delay = sane(seconds);
}
void UIViewAnimation::setAnimationCurve(UIViewAnimationCurve curve) {
    ZR_OPEN_CONTEXT_OR_RETURN;
    current.record.curve = curve;
}
void UIViewAnimation::setAnimationBeginsFromCurrentState(bool b) {
    ZR_OPEN_CONTEXT_OR_RETURN;
    current.record.beginsFromCurrentState = b;
}
void UIViewAnimation::setAnimationTransitionForViewCache(UIViewAnimationTransition t,
                                                         const std::shared_ptr<UIView>& view, bool) {
    ZR_OPEN_CONTEXT_OR_RETURN;
    current.record.transition = t;
    // The record holds a weak pointer, so the log does not keep the view alive.
    current.record.view = view;
}
void UIViewAnimation::setAnimationDidStopCallback(DidStop callback) {
    ZR_OPEN_CONTEXT_OR_RETURN;
    current.didStop = std::move(callback);
}
#undef ZR_OPEN_CONTEXT_OR_RETURN

bool UIViewAnimation::isInsideAnimationBlock() {
    return !state().open.empty();
}

void UIViewAnimation::commitAnimations() {
    auto& open = state().open;
    if (open.empty()) return;
    // Moved out first, because pop_back destroys the entry.
    OpenContext c = std::move(open.back());
    open.pop_back();
    Completion completion;
    if (c.didStop) {
        // The name is copied because the record itself is moved away below, while the callback
        // runs much later.
        completion = [didStop = std::move(c.didStop), name = c.record.name](bool finished) { didStop(name, finished); };
    }
    record(std::move(c.record), std::move(completion));
}

void UIViewAnimation::animateWithDurationAnimations(double duration, Animations animations) {
    animateWithDurationDelayOptionsAnimationsCompletion(duration, 0, 0, std::move(animations), nullptr);
}

void UIViewAnimation::animateWithDurationAnimationsCompletion(double duration, Animations animations,
                                                              Completion completion) {
    animateWithDurationDelayOptionsAnimationsCompletion(duration, 0, 0, std::move(animations), std::move(completion));
}

void UIViewAnimation::animateWithDurationDelayOptionsAnimationsCompletion(double duration, double delay,
                                                                          unsigned options, Animations animations,
                                                                          Completion completion) {
    UIViewAnimationRecord r;
    r.duration = sane(duration);
    r.delay = sane(delay);
    r.options = options;
    r.curve = curveOf(options);
    r.beginsFromCurrentState = options & UIViewAnimationOptionBeginFromCurrentState;
    // Runs before record(), so animations started inside the block are listed ahead of this one,
    // and the start time is read after the block returns.
    if (animations) animations();
    record(std::move(r), std::move(completion));
}

void UIViewAnimation::transitionWithViewDurationOptionsAnimationsCompletion(const std::shared_ptr<UIView>& view,
                                                                            double duration, unsigned options,
                                                                            Animations animations,
                                                                            Completion completion) {
    UIViewAnimationRecord r;
    r.duration = sane(duration);
    r.options = options;
    r.curve = curveOf(options);
    r.transition = transitionOf(options);
    r.view = view;
    if (animations) animations();
    record(std::move(r), std::move(completion));
}

void UIViewAnimation::record(UIViewAnimationRecord r, Completion completion) {
    State& s = state();
    r.startTime = platform::Clock::current().nowSeconds();
    double total = r.delay + r.duration;
    // Taken before the push, so it is the slot the new record will occupy.
    std::size_t index = s.records.size();
    unsigned generation = s.generation;
    s.records.push_back(std::move(r));
    // Scheduled even without a completion, since this is also what sets the finished flag. A delay
    // of 0.1 and a duration of 0.2 give 0.3 seconds.
    platform::RunLoop::main().performAfterDelay(platform::Target(s.token), "animationDidStop", {}, total,
                                                [index, generation, completion = std::move(completion)] {
                                                    State& st = state();
                                                    // Without the generation test, a completion for
                                                    // record 0 from before a clear would mark the new
                                                    // record 0 as finished.
                                                    if (st.generation == generation && index < st.records.size())
                                                        st.records[index].finished = true;
                                                    // Outside the test above, so it runs after a clear
                                                    // too. The flag is set first, so the completion sees
                                                    // its own record as finished.
                                                    if (completion) completion(true);
                                                });
}

// A reference to the live list: a later animation may reallocate it, so copy a record that has to
// outlast the next call.
const std::vector<UIViewAnimationRecord>& UIViewAnimation::recordedAnimations() {
    return state().records;
}

void UIViewAnimation::clearRecordedAnimations() {
    State& s = state();
    s.records.clear();
    // A commit whose begin came before the clear then finds no context and returns.
    s.open.clear();
    ++s.generation;
}

}  // namespace zr::ui
