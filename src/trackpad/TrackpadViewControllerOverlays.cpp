// The trackpad screen's overlays: a picture laid over the screen with button rectangles, built
// from the rendered buttons when they are current, else cut on the spot while a writer thread
// renders them (trackpad/OverlayLayer.h); taps, holds with their repeat, showing and hiding.
// Also the recognisers every pad surface gets and the rule for when a sideways swipe may begin.
#include <typeinfo>

#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "screens/AppServices.h"
#include "trackpad/OverlayCutting.h"
#include "trackpad/TrackpadViewController.h"

namespace zr {

using namespace ui;

namespace {

// Used both as the wait before the first repeat and as the gap between later ones, so a held
// repeating button presses about ten times a second.
constexpr double kOverlayRepeat = 0.1;
// Scheduling and cancelling must pass this same name together with the button as target; otherwise
// a release would leave the pending repeat running.
constexpr const char* kTrackpadOverlaysRepeatSelector = "repeatString";

}  // namespace

// --- showing an overlay ---

void TrackpadViewController::loadOverlay(const std::string& name) {
    ZR_DCHECK_MAIN_THREAD();
    UIView& overlay = overlays_.makeView(*view(), [this](UIView& v) { addSwipeGestureRecognizers(v.sharedView()); });
    loadOverlayWithView(name, overlay);
}

void TrackpadViewController::loadOverlayWithView(const std::string& name, UIView& container) {
    ZR_DCHECK_MAIN_THREAD();
    // The next overlay numbers its buttons from the same tag base, so whatever is held under the
    // old tags is let go before the list changes.
    releaseHeldOverlayButtons();
    overlayActions_.clear();
    OverlayLayer::Pictures pictures;
    pictures.scale = scale_;
    // Source pictures go through loadImage, which leaves the screen's picture cache alone; only
    // the small rendered buttons take places in it through getImage.
    pictures.load = [this](const std::string& path) { return loadImage(path); };
    pictures.rendering = [this](const std::string& path) { return getImage(path); };
    // The renderings will be written anew under the same paths: none is kept in memory.
    pictures.renderingsStale = [this](const std::filesystem::path& folder) {
        // The queue and the map hold the same paths, so both lose an entry together; otherwise
        // getImage would evict by a wrong count. Only files directly in the folder match, not
        // those in its subfolders. The map entry goes first because its key is read through the
        // iterator that the queue's erase invalidates.
        for (auto it = cacheFifo_.begin(); it != cacheFifo_.end();) {
            if (std::filesystem::path(*it).parent_path() == folder) {
                cacheData_.erase(*it);
                it = cacheFifo_.erase(it);
            } else {
                ++it;
            }
        }
    };
    // The handlers outlive this call inside the buttons' recognisers. A strong pointer there would
    // let the screen's own views keep the screen alive.
    std::weak_ptr<TrackpadViewController> weak = self();
    auto source = OverlayLayer::fill(
        container, currentProfile_.value_or(""), name, pictures, [weak](UIButton& button, std::size_t) {
            auto tap = UIGestureRecognizer::create<UITapGestureRecognizer>();
            tap->addTargetAction(weak, "handleOverlayButtonSingleTap:", [weak](UIGestureRecognizer& r) {
                if (auto s = weak.lock()) s->handleOverlayButtonSingleTap(r);
            });
            button.addGestureRecognizer(tap);
            auto hold = UIGestureRecognizer::create<UILongPressGestureRecognizer>();
            hold->addTargetAction(weak, "handleOverlayButtonLongPress:", [weak](UIGestureRecognizer& r) {
                if (auto s = weak.lock()) s->handleOverlayButtonLongPress(r);
            });
            button.addGestureRecognizer(hold);
        });
    // When the fill returns nothing, the list stays empty from the clear above, and the container
    // then stops taking touches.
    if (source) overlayActions_ = source->overlay.buttons;
    // An overlay without buttons (its file missing, unreadable or empty) shows nothing: the
    // trackpad below takes the touches, as it does under a pad tab without pads.
    container.setUserInteractionEnabled(!overlayActions_.empty());
}

void TrackpadViewController::cacheOverlay(const std::string& name) const {
    startOverlayCutting(currentProfile_.value_or(""), name, scale_);
}

void TrackpadViewController::toggleOverlay(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    std::weak_ptr<TrackpadViewController> weak = self();
    // A held button of the overlay that goes is released first.
    overlays_.toggle(animated, [weak] {
        if (auto s = weak.lock()) s->releaseHeldOverlayButtons();
    });
}

void TrackpadViewController::slideOverlay(const std::string& name, int tag) {
    // The flag is true when the new tab lies after the active one: from tab 2, tab 4 gives true
    // and tab 1 false. So activeTabButton_ must still hold the old tab here. The fill callback
    // refers to `name` by reference and is valid only during this call.
    overlays_.slideIn(
        *view(), tag > activeTabButton_, [this](UIView& v) { addSwipeGestureRecognizers(v.sharedView()); },
        [this, &name](UIView& v) { loadOverlayWithView(name, v); });
}

// --- touches on overlay buttons ---

std::string TrackpadViewController::overlayActionForTag(int tag) const {
    // A button's tag is the base plus its position in overlayActions_, so base + 2 picks the third
    // button. A tag outside the list gives an empty action, for which the callers send nothing.
    const long index = tag - OverlayLayer::kTagBase;
    if (index < 0 || index >= static_cast<long>(overlayActions_.size())) return {};
    return overlayActions_[static_cast<std::size_t>(index)].actionFor(isMac());
}

void TrackpadViewController::handleOverlayButtonSingleTap(UIGestureRecognizer& recognizer) {
    ZR_DCHECK_MAIN_THREAD();
    auto view = recognizer.view();
    if (!view) return;
    const std::string action = overlayActionForTag(static_cast<int>(view->tag()));
    // A tap sends the whole macro in one call, unlike a hold, which sends option 1 at the start
    // and option 2 at release.
    if (auto connection = AppServices::sharedConn(); connection && !action.empty())
        connection->doMacroOnProfile(action, true);
}

void TrackpadViewController::handleOverlayButtonLongPress(UIGestureRecognizer& recognizer) {
    ZR_DCHECK_MAIN_THREAD();
    auto button = std::dynamic_pointer_cast<UIButton>(recognizer.view());
    if (!button) return;
    const int tag = static_cast<int>(button->tag());
    switch (recognizer.state()) {
        case UIGestureRecognizerState::Began: {
            // If this tag is still held, it is released first: overwriting its entry would lose
            // the action whose release is still owed.
            releaseOverlayButton(tag);
            const std::string action = overlayActionForTag(tag);
            button->setSelected(true);
            // The action is stored as it was pressed, so the release matches it even if the list
            // or the computer's kind changes meanwhile. The entry is made for an empty action too,
            // because the release also clears the button's selected look.
            heldOverlayButtons_[tag] = {button, action};
            if (action.empty()) return;
            if (auto connection = AppServices::sharedConn()) connection->doMacroWithOptionOnProfile(action, 1, true);
            const auto index = static_cast<std::size_t>(tag - OverlayLayer::kTagBase);
            if (index < overlayActions_.size() && overlayActions_[index].repeat) {
                std::weak_ptr<UIButton> weakButton = button;
                std::weak_ptr<TrackpadViewController> weak = self();
                platform::RunLoop::main().performAfterDelay(platform::Target(weakButton),
                                                            kTrackpadOverlaysRepeatSelector, {}, kOverlayRepeat,
                                                            [weak, weakButton, action] {
                                                                if (auto s = weak.lock())
                                                                    s->repeatString(weakButton, action);
                                                            });
            }
            break;
        }
        // A hold that is cancelled ends like one whose finger lifted: the key is released.
        case UIGestureRecognizerState::Ended:
        case UIGestureRecognizerState::Cancelled:
        case UIGestureRecognizerState::Failed: releaseOverlayButton(tag); break;
        default: break;
    }
}

// Presses again with option 1, with no release in between, then schedules itself anew. The chain
// ends when releaseOverlayButton cancels the pending call, or when the button or the screen no
// longer exists. A missing connection skips the press but not the next round.
void TrackpadViewController::repeatString(const std::weak_ptr<UIButton>& weakButton, const std::string& action) {
    auto button = weakButton.lock();
    if (!button) return;
    if (auto connection = AppServices::sharedConn()) connection->doMacroWithOptionOnProfile(action, 1, true);
    std::weak_ptr<TrackpadViewController> weak = self();
    // Keyed by the button: each held button repeats and stops on its own.
    platform::RunLoop::main().performAfterDelay(platform::Target(weakButton), kTrackpadOverlaysRepeatSelector, {},
                                                kOverlayRepeat, [weak, weakButton, action] {
                                                    if (auto s = weak.lock()) s->repeatString(weakButton, action);
                                                });
}

void TrackpadViewController::releaseOverlayButton(int tag) {
    auto it = heldOverlayButtons_.find(tag);
    if (it == heldOverlayButtons_.end()) return;
    // Button and action are moved out before the erase destroys the entry. With the entry gone
    // before anything is sent, a second release of the same tag finds nothing and returns.
    auto [weakButton, action] = std::move(it->second);
    heldOverlayButtons_.erase(it);
    // A button that is already gone has no look to reset, but its action is still released below,
    // so the key does not stay down on the computer.
    if (auto button = weakButton.lock()) {
        button->setSelected(false);
        platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target(button),
                                                                          kTrackpadOverlaysRepeatSelector);
    }
    if (action.empty()) return;
    if (auto connection = AppServices::sharedConn()) connection->doMacroWithOptionOnProfile(action, 2, true);
}

// Each call erases the entry it is given, which would break a range loop over the map; taking the
// first entry until none is left avoids that and guarantees an end.
void TrackpadViewController::releaseHeldOverlayButtons() {
    while (!heldOverlayButtons_.empty()) releaseOverlayButton(heldOverlayButtons_.begin()->first);
}

std::vector<int> TrackpadViewController::heldOverlayTags() const {
    std::vector<int> tags;
    for (const auto& [tag, held] : heldOverlayButtons_) tags.push_back(tag);
    return tags;
}

// --- the pad recognisers ---

void TrackpadViewController::addSwipeGestureRecognizers(const UIViewPtr& view) {
    if (!view) return;
    std::weak_ptr<TrackpadViewController> weak = self();
    auto delegate =
        std::weak_ptr<UIGestureRecognizerDelegate>(std::static_pointer_cast<UIGestureRecognizerDelegate>(self()));
    // Only the sideways swipes get the delegate, so they alone ask gestureRecognizerShouldBegin;
    // the vertical one begins without regard to neighbouring tabs.
    auto swipe = [&](unsigned direction, const char* selector, void (TrackpadViewController::*op)(UIGestureRecognizer&),
                     bool withDelegate) {
        auto r = UIGestureRecognizer::create<UISwipeGestureRecognizer>();
        r->setDirection(direction);
        r->addTargetAction(weak, selector, [weak, op](UIGestureRecognizer& g) {
            if (auto s = weak.lock()) ((*s).*op)(g);
        });
        if (withDelegate) r->setDelegate(delegate);
        view->addGestureRecognizer(r);
        return r;
    };
    auto left = swipe(UISwipeGestureRecognizerDirectionLeft,
                      "handleSwipeLeft:", &TrackpadViewController::handleSwipeLeft, true);
    auto right = swipe(UISwipeGestureRecognizerDirectionRight,
                       "handleSwipeRight:", &TrackpadViewController::handleSwipeRight, true);
    auto vertical = swipe(UISwipeGestureRecognizerDirectionUp | UISwipeGestureRecognizerDirectionDown,
                          "handleSwipeVertical:", &TrackpadViewController::handleSwipeVertical, false);
    auto pan = UIGestureRecognizer::create<UIPanGestureRecognizer>();
    pan->setMinimumNumberOfTouches(1);
    pan->setMaximumNumberOfTouches(1);
    pan->addTargetAction(weak, "handlePan:", [weak](UIGestureRecognizer& g) {
        if (auto s = weak.lock()) s->handlePan(g);
    });
    // The pan waits until all three swipes have failed, so one quick stroke is not handled both as
    // a swipe and as a drag between pads.
    for (const auto& swipeRecognizer : {left, right, vertical}) pan->requireGestureRecognizerToFail(swipeRecognizer);
    view->addGestureRecognizer(pan);
}

bool TrackpadViewController::gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) {
    // The exact type is compared, so pans, taps and holds pass at once, without ending a running
    // transition. It also makes the cast below valid.
    if (typeid(recognizer) != typeid(UISwipeGestureRecognizer)) return true;
    const unsigned direction = static_cast<UISwipeGestureRecognizer&>(recognizer).direction();
    // The neighbours of the tab the user sees coming: a page turn still settling counts as done.
    finishRunningTransitions();
    // A swipe to the right goes back one tab and one to the left goes forward: with tab 3 active
    // they ask about tabs 2 and 4. With no active tab (-1) they ask about -2 and 0, which are no
    // tab numbers, so neither begins.
    if (direction == UISwipeGestureRecognizerDirectionRight) return isPadTabNumber(activeTabButton_ - 1);
    if (direction == UISwipeGestureRecognizerDirectionLeft) return isPadTabNumber(activeTabButton_ + 1);
    return true;
}

}  // namespace zr
