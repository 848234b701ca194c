// ControlPadView: taps, holds with their per-button repeat, and edit mode.
#include "platform/Check.h"
#include "platform/RunLoop.h"
#include "profiles/ControlPadView.h"
#include "screens/AppServices.h"

namespace zr {

using namespace ui;

namespace {
// Together with the button as target, this name identifies a pending repeat. Scheduling and
// cancelling must both use it, or release() would leave the repeat running.
constexpr const char* kRepeatSelector = "repeatAction";
}  // namespace

// The handlers hold the pad weakly, so a recognizer neither keeps it alive nor calls into one that
// is gone.
void ControlPadView::attachRecognizers(UIButton& button) {
    std::weak_ptr<ControlPadView> weak = self();
    auto tap = UIGestureRecognizer::create<UITapGestureRecognizer>();
    tap->addTargetAction(weak, "handleSingleTap:", [weak](UIGestureRecognizer& r) {
        if (auto s = weak.lock()) s->handleSingleTap(r);
    });
    button.addGestureRecognizer(tap);
    auto hold = UIGestureRecognizer::create<UILongPressGestureRecognizer>();
    hold->addTargetAction(weak, "handleLongPress:", [weak](UIGestureRecognizer& r) {
        if (auto s = weak.lock()) s->handleLongPress(r);
    });
    button.addGestureRecognizer(hold);
}

// The action depends on the computer connected; with no connection the one for a computer that is
// not a Mac is taken. An unknown tag gives an empty macro, which the callers treat as nothing to
// send.
std::string ControlPadView::macroForTag(int tag) const {
    const ButtonRecord* record = recordForTag(tag);
    if (!record) return {};
    auto connection = AppServices::sharedConn();
    return record->actionFor(connection && connection->isMac());
}

void ControlPadView::handleSingleTap(UIGestureRecognizer& recognizer) {
    ZR_DCHECK_MAIN_THREAD();
    auto view = recognizer.view();
    if (!view) return;
    const int tag = static_cast<int>(view->tag());
    if (isEditMode()) {
        buttonWasTapped(tag);
        return;
    }
    const std::string macro = macroForTag(tag);
    if (auto connection = AppServices::sharedConn(); connection && !macro.empty())
        connection->doMacroOnProfile(macro, true);
}

void ControlPadView::handleLongPress(UIGestureRecognizer& recognizer) {
    ZR_DCHECK_MAIN_THREAD();
    if (isEditMode()) return;
    auto button = std::dynamic_pointer_cast<UIButton>(recognizer.view());
    if (!button) return;
    const int tag = static_cast<int>(button->tag());
    switch (recognizer.state()) {
        case UIGestureRecognizerState::Began: {
            // A second start for a tag still held first ends the earlier hold, so its repeat is
            // cancelled and its closing call sent before the entry is overwritten.
            if (held_.count(tag)) release(tag);
            const std::string macro = macroForTag(tag);
            button->setSelected(true);
            // The macro is kept with the hold, so release() closes the same one that was started
            // even if the connection has changed since. An empty macro is recorded too: release()
            // needs the entry to take back the selected state.
            held_[tag] = {button, macro};
            if (macro.empty()) return;
            if (auto connection = AppServices::sharedConn()) connection->doMacroWithOptionOnProfile(macro, 1, true);
            scheduleRepeat(button, macro);
            break;
        }
        // A hold that is cancelled ends like one whose finger lifted: the key is released.
        case UIGestureRecognizerState::Ended:
        case UIGestureRecognizerState::Cancelled:
        case UIGestureRecognizerState::Failed: release(tag); break;
        default: break;
    }
}

// Queues a single repeat after kRepeatInterval. repeatAction() queues the next one, so the chain
// runs until release() cancels it or the pad or button is gone.
void ControlPadView::scheduleRepeat(const std::shared_ptr<UIButton>& button, const std::string& macro) {
    // Keyed by the button, so each held button repeats and stops on its own.
    std::weak_ptr<ControlPadView> weak = self();
    std::weak_ptr<UIButton> weakButton = button;
    platform::RunLoop::main().performAfterDelay(platform::Target(weakButton), kRepeatSelector, {}, kRepeatInterval,
                                                [weak, weakButton, macro] {
                                                    if (auto s = weak.lock()) s->repeatAction(weakButton, macro);
                                                });
}

void ControlPadView::repeatAction(const std::weak_ptr<UIButton>& weakButton, const std::string& macro) {
    auto button = weakButton.lock();
    if (!button) return;
    // With no connection this round sends nothing, but the next is still queued, so a button held
    // through a gap goes on repeating afterwards.
    if (auto connection = AppServices::sharedConn()) connection->doMacroWithOptionOnProfile(macro, 1, true);
    scheduleRepeat(button, macro);
}

void ControlPadView::release(int tag) {
    auto it = held_.find(tag);
    if (it == held_.end()) return;
    // The entry leaves the map before anything else is called: a nested release() of the same tag
    // then finds nothing, and the closing call goes out once per hold.
    Held held = std::move(it->second);
    held_.erase(it);
    // A button already destroyed skips only its own clean-up; the closing call with option 2 below
    // is still sent, as it needs just the macro.
    if (auto button = held.button.lock()) {
        button->setSelected(false);
        platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target(button), kRepeatSelector);
    }
    if (held.macro.empty()) return;
    if (auto connection = AppServices::sharedConn()) connection->doMacroWithOptionOnProfile(held.macro, 2, true);
}

void ControlPadView::releaseHeldButtons() {
    while (!held_.empty()) release(held_.begin()->first);
}

// Returns a copy, so a caller may release buttons while going through the tags.
std::vector<int> ControlPadView::heldTags() const {
    std::vector<int> tags;
    for (const auto& [tag, held] : held_) tags.push_back(tag);
    return tags;
}

void ControlPadView::didMoveToWindow() {
    UIView::didMoveToWindow();
    // Off screen (its screen went away, or the pad was replaced): no key stays down.
    if (!window()) releaseHeldButtons();
}

// Reached from handleSingleTap() in edit mode, where the tap goes to the delegate and no macro is
// sent.
void ControlPadView::buttonWasTapped(int tag) {
    ZR_DCHECK_MAIN_THREAD();
    if (auto d = delegate()) d->controlPadViewButtonWasTapped(*this, tag);
}

}  // namespace zr
