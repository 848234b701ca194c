// Leaving the active profile (a swipe on the title, or the desktop program quit by a macro)
// and asking the desktop to switch to the profile's program (a long press on the title).
#include "core/SettingsManager.h"
#include "platform/Check.h"
#include "screens/AppServices.h"
#include "trackpad/TrackpadViewController.h"
#include "ui/UIViewAnimation.h"

namespace zr {

using namespace ui;

namespace {
constexpr double kFlipDuration = 0.5;
constexpr double kFadeDuration = 0.3;
// Much less room than the 52 points kept with pads, since the tabs go with the profile: in a view
// 480 points high the trackpad gets 474 in portrait and 468 in landscape.
constexpr double kRoomPortrait = 6;
constexpr double kProfileRoomLandscape = 12;
}  // namespace

void TrackpadViewController::sendProfile() {
    ZR_DCHECK_MAIN_THREAD();
    // Without a profile there is nothing to switch to (the desktop would get an empty name).
    if (!currentProfile_ || currentProfile_->empty()) return;
    if (auto connection = AppServices::sharedConn()) connection->sendProfile(*currentProfile_);
}

void TrackpadViewController::clearProfileLeft() {
    if (currentProfile_ && !currentProfile_->empty()) clearProfile(-1);
}

void TrackpadViewController::clearProfileRight() {
    if (currentProfile_ && !currentProfile_->empty()) clearProfile(1);
}

// A negative direction flips from the right, a positive one from the left, and 0 fades. Settings
// and trackpad height change at once; the pads, tabs and footer go in reset, which runs at a
// different moment in each style.
void TrackpadViewController::clearProfile(int direction) {
    ZR_DCHECK_MAIN_THREAD();
    if (auto store = AppServices::sharedSettings()) store->setValueForSetting(platform::Value(), "Profile");
    currentProfile_.reset();
    // Puts the settings' gestures back over those of the profile.
    applyTrackpadBaselineSettings();
    if (titleButton_) titleButton_->setTitleForState("Profiles", UIControlStateNormal);
    const double h = view()->bounds().size.height;
    setSurfaceHeight(h - (isPortrait() ? kRoomPortrait : kProfileRoomLandscape));

    std::weak_ptr<TrackpadViewController> weak = self();
    auto reset = [weak] {
        auto s = weak.lock();
        if (!s) return;
        s->removeOverlayAndPads();
        s->tabBarActions_.clear();
        s->replaceFooter(true);
        // With -1 handlePan turns every pan away, since no tab is active.
        s->activeTabButton_ = -1;
    };
    if (direction != 0) {
        const unsigned flip =
            direction < 0 ? UIViewAnimationOptionTransitionFlipFromRight : UIViewAnimationOptionTransitionFlipFromLeft;
        UIViewAnimation::transitionWithViewDurationOptionsAnimationsCompletion(
            view(), kFlipDuration,
            flip | UIViewAnimationOptionAllowUserInteraction | UIViewAnimationOptionBeginFromCurrentState,
            [weak, reset] {
                // Runs inside the transition block, so the flip turns from the old contents to the
                // new ones.
                reset();
                if (auto s = weak.lock(); s && s->trackpadView()) s->trackpadView()->setHidden(false);
            },
            nullptr);
        return;
    }
    if (auto surface = trackpadView()) surface->setHidden(false);
    UIViewAnimation::animateWithDurationAnimationsCompletion(
        kFadeDuration,
        [weak] {
            auto s = weak.lock();
            if (!s) return;
            // The overlay and pads only fade here. They must stay in place until the completion
            // calls reset, or there would be nothing to see fading.
            if (auto overlay = s->overlays_.view()) overlay->setAlpha(0);
            for (const auto& pad : s->controlPads_) pad->setAlpha(0);
        },
        [reset](bool) { reset(); });
}

}  // namespace zr
