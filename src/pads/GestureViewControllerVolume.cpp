// The gesture pad's footer: the volume slider (the Mac's level with the companion server, a
// rocker for a PC with it, disabled with any other server), the footer hold and the shake that
// open the global macros.
#include <algorithm>

#include "pads/GestureViewController.h"
#include "platform/Check.h"
#include "platform/RunLoop.h"
#include "screens/AppServices.h"
#include "ui/UIImage.h"

namespace zr {

using namespace ui;

namespace {

constexpr const char* kRepeatVolume = "repeatVolume";
constexpr float kRest = 0.5f;
constexpr float kUpFrom = 0.6f, kDownBelow = 0.4f;
constexpr int kSliderFillCap = 5;

/// The slider shows the computer's level: a Mac with the companion server.
bool showsLevel() {
    auto conn = AppServices::sharedConn();
    return conn && conn->isZorvoVNC() && conn->isMac();
}

}  // namespace

void GestureViewController::configureSlider() {
    if (!volumeSlider_) return;
    auto conn = AppServices::sharedConn();
    const bool companion = conn && conn->isZorvoVNC();
    volumeSlider_->setEnabled(companion);
    if (companion && !conn->isMac()) {
        // A rocker shows no level: both tracks alike.
        auto fill = UIImage::imageNamed("slider-fill.png");
        auto track = fill ? fill->stretchableImageWithLeftCapWidthTopCapHeight(kSliderFillCap, 0) : nullptr;
        volumeSlider_->setMinimumTrackImageForState(track, UIControlStateNormal);
        volumeSlider_->setMaximumTrackImageForState(track, UIControlStateNormal);
    }
    std::weak_ptr<GestureViewController> weak = self();
    volumeSlider_->addTargetActionForControlEvents(
        weak, "updateVolume:",
        [weak](UIControl& control, UIEvent*) {
            auto s = weak.lock();
            if (auto* slider = dynamic_cast<UISlider*>(&control); s && slider) s->updateVolume(*slider);
        },
        UIControlEventValueChanged);
    volumeSlider_->addTargetActionForControlEvents(
        weak, "returnVolume:",
        [weak](UIControl&, UIEvent*) {
            if (auto s = weak.lock()) s->returnVolume();
        },
        UIControlEventTouchUpInside | UIControlEventTouchUpOutside | UIControlEventTouchCancel);
}

void GestureViewController::updateVolume(UISlider& slider) {
    ZR_DCHECK_MAIN_THREAD();
    if (showsLevel()) {
        if (auto conn = AppServices::sharedConn()) conn->setVolume(slider.value());
        return;
    }
    if (volumeRepeating_) return;
    volumeRepeating_ = true;
    repeatVolume();
}

void GestureViewController::repeatVolume() {
    ZR_DCHECK_MAIN_THREAD();
    if (!volumeRepeating_ || !volumeSlider_) return;
    const float v = volumeSlider_->value();
    double wait = 0;
    auto conn = AppServices::sharedConn();
    if (v > kUpFrom) {
        if (conn) conn->doMacro("[VOLUMEUP]");
        wait = 1.0 - v;
    } else if (v < kDownBelow) {
        if (conn) conn->doMacro("[VOLUMEDOWN]");
        wait = v;
    }
    // Pushed to an end (or resting in the middle) the wait would be 0: the main loop would spin
    // and the computer would be flooded with volume keys.
    wait = std::max(wait, kMinimumRockerInterval);
    std::weak_ptr<GestureViewController> weak = self();
    platform::RunLoop::main().performAfterDelay(platform::Target(weak), kRepeatVolume, nullptr, wait, [weak] {
        if (auto s = weak.lock()) s->repeatVolume();
    });
}

void GestureViewController::returnVolume() {
    ZR_DCHECK_MAIN_THREAD();
    // The Mac's level stays where the finger left it.
    if (showsLevel()) return;
    stopRocker(true);
}

void GestureViewController::stopRocker(bool animated) {
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target::unretained(this),
                                                                      kRepeatVolume);
    volumeRepeating_ = false;
    if (volumeSlider_ && !showsLevel()) volumeSlider_->setValueAnimated(kRest, animated);
}

void GestureViewController::handleVolumeNotification(double volume) {
    ZR_DCHECK_MAIN_THREAD();
    if (volumeSlider_ && showsLevel()) volumeSlider_->setValueAnimated(static_cast<float>(volume), true);
}

// --- the global macros ---

void GestureViewController::handleLongPress(UIGestureRecognizer& recognizer) {
    ZR_DCHECK_MAIN_THREAD();
    // Once per hold: the recogniser also reports every move and the lift.
    if (recognizer.state() != UIGestureRecognizerState::Began) return;
    if (auto services = AppServices::shared()) services->raiseGlobalMacros();
}

void GestureViewController::motionBeganWithEvent(UIEventSubtype, UIEvent*) {
    ZR_DCHECK_MAIN_THREAD();
    if (auto services = AppServices::shared()) services->raiseGlobalMacros();
}

}  // namespace zr
