#include "platform/TransferWatch.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/URLConnection.h"

namespace zr::platform {

// One timer, due at the earliest of the idle limit, the end of the rate window and the deadline. Pieces that
// move do not touch it (a download calls moved() for every piece); when it fires early it
// looks again and sets its next date.
struct TransferWatch::State {
    Limits limits;
    EndHandler onEnd;
    std::shared_ptr<Timer> timer;
    MonoNanos lastMoved = 0;
    bool bodyMoving = false;
    MonoNanos windowStart = 0;
    std::int64_t moved = 0;
    std::int64_t movedAtWindowStart = 0;
    std::optional<MonoNanos> deadline;
    double deadlineSeconds = 0;

    MonoNanos nextCheck() const {
        MonoNanos due = lastMoved + nanosFromSeconds(limits.idleSeconds);
        if (bodyMoving) due = std::min(due, windowStart + nanosFromSeconds(limits.windowSeconds));
        if (deadline) due = std::min(due, *deadline);
        return due;
    }

    void end(const std::string& why) {
        if (timer) timer->invalidate();
        timer.reset();
        auto handler = std::move(onEnd);
        onEnd = nullptr;
        if (handler) handler(Error::withDescription(kURLErrorDomain, kURLErrorTimedOut, why));
    }

    void check() {
        const MonoNanos now = Clock::current().now();
        if (deadline && now >= *deadline) {
            end("The reply did not arrive whole within " + std::to_string(std::lround(deadlineSeconds)) + " seconds.");
            return;
        }
        if (now - lastMoved >= nanosFromSeconds(limits.idleSeconds)) {
            end("Nothing arrived or left for " + std::to_string(std::lround(limits.idleSeconds)) + " seconds.");
            return;
        }
        if (bodyMoving && now - windowStart >= nanosFromSeconds(limits.windowSeconds)) {
            const std::int64_t inWindow = moved - movedAtWindowStart;
            const auto floor = static_cast<std::int64_t>(limits.minimumBytesPerSecond * limits.windowSeconds);
            if (inWindow < floor) {
                end("Only " + std::to_string(inWindow) + " bytes moved in " +
                    std::to_string(std::lround(limits.windowSeconds)) + " seconds, fewer than " +
                    std::to_string(std::lround(limits.minimumBytesPerSecond)) + " a second.");
                return;
            }
            windowStart = now;
            movedAtWindowStart = moved;
        }
        if (timer) timer->setFireDate(nextCheck());
    }
};

TransferWatch::TransferWatch(Limits limits, EndHandler onEnd) : state_(std::make_shared<State>()) {
    ZR_CHECK(limits.idleSeconds > 0 && limits.windowSeconds > 0);
    state_->limits = limits;
    state_->onEnd = std::move(onEnd);
    state_->lastMoved = Clock::current().now();
    // Repeating only so that it stays scheduled; every firing sets its own next date.
    state_->timer = Timer::scheduledTimer(limits.idleSeconds, true, [weak = std::weak_ptr<State>(state_)](Timer&) {
        // Held while it runs: the end handler may destroy the watch.
        if (auto s = weak.lock()) s->check();
    });
    state_->timer->setFireDate(state_->nextCheck());
}

TransferWatch::~TransferWatch() { stop(); }

void TransferWatch::moved(std::int64_t bytes) {
    state_->moved += std::max<std::int64_t>(bytes, 0);
    state_->lastMoved = Clock::current().now();
}

void TransferWatch::setBodyMoving(bool moving) {
    auto& s = *state_;
    if (moving == s.bodyMoving) return;
    s.bodyMoving = moving;
    if (moving) {
        s.windowStart = Clock::current().now();
        s.movedAtWindowStart = s.moved;
    }
    // A window starting now ends no earlier than the idle limit of a piece moved now, so the
    // timer, due no later than that, looks in time.
    if (s.timer) s.timer->setFireDate(std::min(s.timer->fireDate(), s.nextCheck()));
}

void TransferWatch::setDeadline(std::optional<double> seconds) {
    auto& s = *state_;
    s.deadline.reset();
    if (seconds) {
        s.deadlineSeconds = *seconds;
        s.deadline = Clock::current().now() + nanosFromSeconds(*seconds);
    }
    // An earlier deadline brings the timer forward; a later one or none is met by the timer
    // looking again when it fires.
    if (s.timer) s.timer->setFireDate(std::min(s.timer->fireDate(), s.nextCheck()));
}

void TransferWatch::stop() {
    if (state_->timer) state_->timer->invalidate();
    state_->timer.reset();
    state_->onEnd = nullptr;
}

}  // namespace zr::platform
