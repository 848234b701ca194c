#include "trackpad/DialScrolling.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/Clock.h"
#include "platform/Thread.h"
#include "screens/AppServices.h"
#include "trackpad/QueuedSends.h"

namespace zr {

// --- arithmetic ---

std::optional<double> DialScrolling::angle(ui::CGPoint centre, ui::CGPoint p) {
    const double dx = p.x - centre.x;
    const double dy = centre.y - p.y;
    const double r = std::sqrt(dx * dx + dy * dy);
    if (!(r > 0) || !std::isfinite(r)) return std::nullopt;
    return std::atan2(dy / r, dx / r);
}

std::optional<float> DialScrolling::step(ui::CGPoint centre, ui::CGPoint from, ui::CGPoint to, float speed,
                                         bool reverse) {
    const auto a = angle(centre, from);
    const auto b = angle(centre, to);
    if (!a || !b) return std::nullopt;
    constexpr double pi = std::numbers::pi;
    // Double precision throughout; only the result is stored as float.
    double d = *b - *a;
    // One fold at most. A jump of more than 3pi/2 is the wrap at the left of the centre; one
    // between pi/2 and 3pi/2 is folded by pi (a finger cannot travel that far in one event).
    if (d > 3 * pi / 2)
        d -= 2 * pi;
    else if (d > pi / 2)
        d -= pi;
    else if (d < -3 * pi / 2)
        d += 2 * pi;
    else if (d < -pi / 2)
        d += pi;
    const double degrees = d * kRadiansToDegrees * static_cast<double>(speed);
    return static_cast<float>(reverse ? -degrees : degrees);
}

double DialScrolling::discRotation(ui::CGPoint centre, ui::CGPoint p) {
    const auto a = angle(centre, p);
    return a ? -(*a + std::numbers::pi / 2) : 0.0;
}

double DialScrolling::decay(float speed) {
    return std::min(static_cast<double>(speed) * kDecayPerSpeed + kDecayBase, kMaxDecay);
}

// --- sends and momentum ---

DialScrolling::DialScrolling() = default;

DialScrolling::~DialScrolling() {
    // The glide holds the state, not this object: stopping it is enough; it ends at its next
    // wake-up. Queued sends that have not started are dropped.
    state_->inMomentumScrolling = false;
    ++state_->generation;
    state_->queue.cancelAllOperations();
}

void DialScrolling::send(State& state, double amount) {
    state.queue.addOperationWithBlock([amount] {
        if (auto conn = AppServices::sharedConn()) conn->scrollMouse(0, amount);
    });
}

void DialScrolling::scrollMouse(double amount) { send(*state_, amount); }

void DialScrolling::startMomentum(float start) {
    state_->inMomentumScrolling = true;
    const auto generation = ++state_->generation;
    ++state_->loopsRunning;
    platform::Thread::detachNewThread(
        [state = state_, generation, start] {
            glide(state, generation, start);
            --state->loopsRunning;
        },
        "DialMomentum");
}

void DialScrolling::runMomentum(float start) {
    state_->inMomentumScrolling = true;
    const auto generation = ++state_->generation;
    ++state_->loopsRunning;
    glide(state_, generation, start);
    --state_->loopsRunning;
}

void DialScrolling::glide(const std::shared_ptr<State>& state, std::uint64_t generation, float start) {
    double v = start;
    if (!std::isfinite(v)) return;
    if (std::abs(v) > kMomentumLimit) v = std::copysign(kMomentumLimit, v);
    auto goOn = [&] { return state->inMomentumScrolling.load() && state->generation.load() == generation; };
    while (std::abs(v) > kMomentumStop && goOn()) {
        const float speed = state->scrollingSpeed.load();
        send(*state, v * speed);
        waitForQueuedSends(state->queue);
        v *= decay(speed);
        platform::Clock::current().sleepFor(1.0 / (2.0 * std::abs(v)));
    }
}

}  // namespace zr
