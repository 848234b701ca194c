/*
 * Keeps the pointer or a scroll moving after the fingers lift. The start methods put the last drag
 * speed into a record and run a loop on a detached thread, while the do methods run the same loop
 * on the caller's thread. A loop sends one step, shrinks the speed by a factor and sleeps. It ends
 * when the speed is small, its flag in the shared state is cleared, a newer glide has raised the
 * generation, or the view is gone.
 */
#include "trackpad/GestureEngine.h"

#include <algorithm>
#include <cmath>

#include "platform/Clock.h"
#include "platform/Thread.h"
#include "trackpad/GestureEngineMath.h"
#include "trackpad/QueuedSends.h"

namespace zr {

using gesture::toInt;
using platform::Value;

// --- momentum ---

void GestureEngine::startTrackingMomentum() {
    shared_->inMomentumTracking = true;
    // The flag alone cannot stop an old loop: a touch clears it, and the next glide may set it
    // again while the old loop sleeps. That loop, started with generation 4, then finds 5 and
    // ends.
    const auto generation = ++shared_->trackingGeneration;
    // Counted before the thread exists, so the count also covers a loop that has not begun to run.
    ++shared_->loopsRunning;
    const Value record =
        Value::dictionary({{"dx", static_cast<double>(lastDx_)}, {"dy", static_cast<double>(lastDy_)}});
    // The thread gets a weak pointer so that a glide does not keep the view alive; its copy of
    // shared_ keeps the flags valid after the view is gone.
    auto weak = std::weak_ptr<GestureEngine>(std::static_pointer_cast<GestureEngine>(sharedView()));
    platform::Thread::detachNewThread(
        [weak, shared = shared_, generation, record] {
            trackingLoop(weak, shared, generation, record);
            --shared->loopsRunning;
        },
        "TrackingMomentum");
}

// Has its own flag and generation, so a scroll glide is stopped or replaced without touching a
// pointer glide.
void GestureEngine::startScrollingMomentum() {
    shared_->inMomentumScrolling = true;
    const auto generation = ++shared_->scrollingGeneration;
    ++shared_->loopsRunning;
    const Value record =
        Value::dictionary({{"dh", static_cast<double>(lastDh_)}, {"dv", static_cast<double>(lastDv_)}});
    auto weak = std::weak_ptr<GestureEngine>(std::static_pointer_cast<GestureEngine>(sharedView()));
    platform::Thread::detachNewThread(
        [weak, shared = shared_, generation, record] {
            scrollingLoop(weak, shared, generation, record);
            --shared->loopsRunning;
        },
        "ScrollMomentum");
}

// Takes the current generation and leaves the flag alone, so no step is sent unless
// inMomentumTracking is already true. The caller is blocked until the glide ends.
void GestureEngine::doTrackingMomentum(const Value& record) {
    ++shared_->loopsRunning;
    trackingLoop(std::static_pointer_cast<GestureEngine>(sharedView()), shared_, shared_->trackingGeneration.load(),
                 record);
    --shared_->loopsRunning;
}

void GestureEngine::doScrollingMomentum(const Value& record) {
    ++shared_->loopsRunning;
    scrollingLoop(std::static_pointer_cast<GestureEngine>(sharedView()), shared_, shared_->scrollingGeneration.load(),
                  record);
    --shared_->loopsRunning;
}

void GestureEngine::trackingLoop(const std::weak_ptr<GestureEngine>& weak, const std::shared_ptr<Shared>& shared,
                                 std::uint64_t generation, const Value& record) {
    double dx = record["dx"].doubleValue();
    double dy = record["dy"].doubleValue();
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    GestureConstants c;
    bool macroMode;
    {
        auto view = weak.lock();
        if (!view) return;
        c = view->constants_;
        macroMode = !c.pointer || view->actions().oneFingerDragToMacro();
    }
    const bool mac = [] {
        auto conn = connection();
        return conn && conn->isMac();
    }();
    // The larger component (|dx| when strictly larger) becomes the limit; the direction stays.
    const double m = std::abs(dx) > std::abs(dy) ? std::abs(dx) : std::abs(dy);
    // With a limit of 50, a speed of (100, -40) has m = 100 and becomes (50, -20).
    if (m > c.trackingSpeedLimit) {
        dx *= c.trackingSpeedLimit / m;
        dy *= c.trackingSpeedLimit / m;
    }
    // The cap holds however high the tracking speed is set; a factor of 1 or more would never slow
    // the glide.
    const double k = std::min(macroMode ? (mac ? c.trackingMacroDecayMac : c.trackingMacroDecay)
                                        : shared->trackingSpeed.load() * c.trackingDecayPerSpeed + c.trackingDecayBase,
                              c.maxDecay);
    auto goOn = [&] { return shared->inMomentumTracking.load() && shared->trackingGeneration.load() == generation; };
    while ((std::abs(dx) >= c.trackingStop || std::abs(dy) >= c.trackingStop) && goOn()) {
        {
            // The strong pointer lasts only for this block, so the view can go away during the
            // wait and the sleep. Truncation affects only what is sent: 3.7 goes out as 3, but dx
            // decays from 3.7.
            auto view = weak.lock();
            if (!view) return;
            view->doOneFingerDragByXAndY(toInt(dx), toInt(dy));
        }
        waitForQueuedSends(shared->queue);
        dx *= k;
        dy *= k;
        platform::Clock::current().sleepFor(c.trackingStepInterval);
    }
}

void GestureEngine::scrollingLoop(const std::weak_ptr<GestureEngine>& weak, const std::shared_ptr<Shared>& shared,
                                  std::uint64_t generation, const Value& record) {
    const double dh = record["dh"].doubleValue();
    const double dv = record["dv"].doubleValue();
    // An infinite speed stays infinite when multiplied by k, so the loop would never slow to its
    // stop speed.
    if (!std::isfinite(dh) || !std::isfinite(dv)) return;
    // A scroll glides along one axis: (3, -8) runs vertically at -8 and the 3 is dropped. Equal
    // components go vertical.
    const bool horizontal = std::abs(dh) > std::abs(dv);
    double v = horizontal ? dh : dv;
    GestureConstants c;
    bool macroMode;
    {
        auto view = weak.lock();
        if (!view) return;
        c = view->constants_;
        macroMode = view->actions().twoFingerDragToMacro();
    }
    // A surface without a pointer has nothing to scroll: it glides only through its actions.
    if (!macroMode && !c.pointer) return;
    const double k =
        std::min(macroMode ? c.scrollingMacroDecay
                           : shared->scrollingSpeed.load() * c.scrollingDecayPerSpeed + c.scrollingDecayBase,
                 c.maxDecay);
    auto goOn = [&] { return shared->inMomentumScrolling.load() && shared->scrollingGeneration.load() == generation; };
    while (std::abs(v) > c.scrollingStop && goOn()) {
        {
            auto view = weak.lock();
            if (!view) return;
            if (macroMode) {
                using A = std::optional<std::string> GestureActions::*;
                const A action =
                    horizontal ? (v > 0 ? &GestureActions::twoFingerDragRight : &GestureActions::twoFingerDragLeft)
                               : (v > 0 ? &GestureActions::twoFingerDragDown : &GestureActions::twoFingerDragUp);
                view->runAction(action);
            } else {
                const double amount = v * shared->scrollingSpeed.load();
                view->scrollMouse(horizontal ? amount : 0.0, horizontal ? 0.0 : amount);
            }
        }
        waitForQueuedSends(shared->queue);
        v *= k;
        // Uses the speed after decay, so pauses lengthen as the glide slows: 0.05 at a speed of
        // 10, 0.25 at 2. In macro mode this spacing is how the slowing shows, since each step runs
        // the action once.
        platform::Clock::current().sleepFor(1.0 / (2.0 * std::abs(v)));
    }
}

}  // namespace zr
