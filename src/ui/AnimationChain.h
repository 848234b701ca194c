// One chain of view animations at a time, for a view that replaces what it shows in animated
// steps (a pad set fading in two stages, an overlay sliding in): starting the next change first
// finishes the one still running, so that two changes never interleave their completions.
//
// `animate` records a block animation (UIViewAnimation) whose completion runs when the
// animation ends, or at once when `finish` cuts it short; a completion cut short is not run a
// second time when its animation ends. A completion may start the chain's next step itself
// (a two-stage fade); `finish` runs those steps too, to the end of the chain.
//
// Main thread only, like the animations.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "ui/UIViewAnimation.h"

namespace zr::ui {

class AnimationChain {
public:
    /// Runs the completion of the animation still running at once (and of every step it
    /// starts), then nothing of it is left to run.
    void finish() {
        while (state_->pending) {
            auto completion = std::move(state_->pending);
            state_->pending = nullptr;
            ++state_->generation;
            completion();
        }
    }

    /// Finishes the running animation, then animates `animations` over `duration` seconds;
    /// `completion` runs when they end (or when finish() cuts them short).
    void animate(double duration, std::function<void()> animations, std::function<void()> completion) {
        finish();
        const std::uint64_t generation = ++state_->generation;
        state_->pending = completion ? std::move(completion) : [] {};
        std::weak_ptr<State> weak = state_;
        UIViewAnimation::animateWithDurationAnimationsCompletion(duration, std::move(animations),
                                                                 [weak, generation](bool) {
                                                                     auto state = weak.lock();
                                                                     if (!state || state->generation != generation)
                                                                         return;
                                                                     auto done = std::move(state->pending);
                                                                     state->pending = nullptr;
                                                                     if (done) done();
                                                                 });
    }

    /// Whether an animation of the chain has not completed yet.
    bool isRunning() const { return static_cast<bool>(state_->pending); }

private:
    struct State {
        std::uint64_t generation = 0;
        std::function<void()> pending;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace zr::ui
