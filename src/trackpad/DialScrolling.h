// DialScrolling: the arithmetic of the scroll dial and its momentum, shared by the round scroll
// button on the trackpad surface and the footer bar.
//
// A dial step turns the finger's move around a centre into a scroll amount: the difference of
// the two angles (counter-clockwise positive, y pointing up), folded so that crossing the left
// of the centre (where the angle wraps from pi to -pi) gives no jump, times -180/pi and the
// speed, so a clockwise turn gives positive amounts (scrolling down). A point on the centre
// has no angle and gives no step.
//
// The momentum after a lift starts from the last step, clamped to +-45, decays by
// 0.89 + speed x 0.1 / 9 (kept below 1, so it always ends) and sends speed x v per step while
// |v| > 4, sleeping 1 / (2|v|) s through the platform clock between steps.
//
// Threads:
//  * `step`, `startMomentum`, the setters and `scrollMouse` are called on the main thread.
//  * Scroll amounts leave through `operationQueue`, a serial queue: the caller never waits on
//    the network and no step overtakes an earlier one. Each block fetches the application
//    delegate's connection when it runs.
//  * One momentum loop at a time, on a detached thread: a new start supersedes the running loop
//    (generation counter) and `setInMomentumScrolling(false)` stops it before its next step.
//    The loop holds only the shared state (`std::shared_ptr<State>`), never the view, so a
//    view may go away while its glide ends. The speed, the flag and the generation are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/OperationQueue.h"
#include "ui/Geometry.h"

namespace zr {

class DialScrolling {
public:
    static constexpr double kMomentumLimit = 45.0;  ///< start value clamped to this magnitude
    static constexpr double kMomentumStop = 4.0;    ///< stops at this magnitude or below
    static constexpr double kDecayBase = 0.89;
    static constexpr double kDecayPerSpeed = 0.1 / 9.0;
    static constexpr double kMaxDecay = 0.99;  ///< no runaway glide at speeds of 9.9 and more
    static constexpr double kRadiansToDegrees = -57.29577951308232;

    /// The angle of `p` about `centre`, y up, in (-pi, pi]; nullopt on the centre itself.
    static std::optional<double> angle(ui::CGPoint centre, ui::CGPoint p);
    /// The step of a finger moving from `from` to `to` around `centre`, as stored (float);
    /// nullopt when either point lies on the centre.
    static std::optional<float> step(ui::CGPoint centre, ui::CGPoint from, ui::CGPoint to, float speed, bool reverse);
    /// The rotation (radians) that makes the dial picture follow a finger at `p`.
    static double discRotation(ui::CGPoint centre, ui::CGPoint p);
    /// The momentum decay at `speed`.
    static double decay(float speed);

    DialScrolling();
    /// Stops a running glide and cancels the queued sends that have not started.
    ~DialScrolling();
    DialScrolling(const DialScrolling&) = delete;
    DialScrolling& operator=(const DialScrolling&) = delete;

    float scrollingSpeed() const { return state_->scrollingSpeed.load(); }
    void setScrollingSpeed(float speed) { state_->scrollingSpeed = speed; }
    bool inMomentumScrolling() const { return state_->inMomentumScrolling.load(); }
    /// NO stops the running glide before its next step.
    void setInMomentumScrolling(bool on) { state_->inMomentumScrolling = on; }
    /// Momentum loops that have not ended yet.
    int momentumLoopsRunning() const { return state_->loopsRunning.load(); }
    platform::OperationQueue& operationQueue() { return state_->queue; }

    /// Queues one `scrollMouse` of (0, amount) to the connection.
    void scrollMouse(double amount);
    /// Sets the flag and glides from `start` on a thread of its own, superseding a running glide.
    void startMomentum(float start);
    /// The glide on the calling thread (what the thread runs); for tests.
    void runMomentum(float start);

private:
    struct State {
        platform::OperationQueue queue{"DialScrolling"};
        std::atomic<float> scrollingSpeed{5.0f};
        std::atomic<bool> inMomentumScrolling{false};
        std::atomic<std::uint64_t> generation{0};
        std::atomic<int> loopsRunning{0};
    };
    static void send(State& state, double amount);
    static void glide(const std::shared_ptr<State>& state, std::uint64_t generation, float start);

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace zr
