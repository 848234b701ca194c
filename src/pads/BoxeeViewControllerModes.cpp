// Saving the pad file and applying a mode of the media-centre remote: the surface's gesture
// table and the pad-button row, slid in with a flip of the surface when the mode changes.
#include "core/ProfileFolder.h"
#include "core/SettingsManager.h"
#include "pads/BoxeeViewController.h"
#include "pads/MediaCentreReplies.h"
#include "platform/Check.h"
#include "screens/AppServices.h"
#include "trackpad/ControlPadHooks.h"
#include "ui/UIApplication.h"
#include "ui/UIViewAnimation.h"

namespace zr {

using namespace ui;

namespace {

/// The setters of the surface, in the order a mode gives them.
using BoxeeActionMember = std::optional<std::string> GestureActions::*;
struct BoxeeGestureSlot {
    const char* key;
    BoxeeActionMember action;
};
constexpr BoxeeGestureSlot kBoxeeGestureSlots[] = {
    {"1f_tap", &GestureActions::oneFingerTap},
    {"1f_double_tap", &GestureActions::oneFingerDoubleTap},
    {"1f_drag_up", &GestureActions::oneFingerDragUp},
    {"1f_drag_down", &GestureActions::oneFingerDragDown},
    {"1f_drag_left", &GestureActions::oneFingerDragLeft},
    {"1f_drag_right", &GestureActions::oneFingerDragRight},
    {"2f_tap", &GestureActions::twoFingerTap},
    {"2f_drag_up", &GestureActions::twoFingerDragUp},
    {"2f_drag_down", &GestureActions::twoFingerDragDown},
    {"2f_drag_left", &GestureActions::twoFingerDragLeft},
    {"2f_drag_right", &GestureActions::twoFingerDragRight},
    {"2f_pinch", &GestureActions::twoFingerPinch},
    {"2f_unpinch", &GestureActions::twoFingerUnpinch},
};

}  // namespace

void BoxeeViewController::updateSettings() {
    ZR_DCHECK_MAIN_THREAD();
    if (!document_) return;
    if (document_->writeBack()) wasModified_ = true;
    // A port that is no port counts as none: the client waits.
    const std::string& port = document_->pad().port;
    if (client_) client_->setPort(isValidMediaCentrePort(port) ? port : std::string());
}

int BoxeeViewController::flipDirection(int previous, int mode) {
    switch (mode) {
        case kMediaCentreModeAudio: return 1;
        case kMediaCentreModeVideo: return -1;
        case kMediaCentreModeNavigation: return previous == kMediaCentreModeVideo ? 1 : -1;
        default: return 0;
    }
}

void BoxeeViewController::updateGestures(int mode) {
    ZR_DCHECK_MAIN_THREAD();
    if (client_) client_->resetOpenDialogCounter();
    if (mode == gestureMode_ && !wasModified_) return;
    if (!document_) return;
    const PadMode* record = document_->modeForNumber(mode);
    applySurface(record, mode);

    const std::vector<ButtonRecord> buttons = document_->buttons(mode);
    const int direction = flipDirection(gestureMode_, mode);
    if (wasModified_ || !controlView_) {
        if (controlView_) controlView_->removeFromSuperview();
        controlView_ = makeControlView(mode, kRowFrame.origin.x);
    } else {
        // The surface turns over; a different row slides in with it, the same row stays.
        std::shared_ptr<UIView> old, row;
        if (buttons != rowButtons_) {
            old = controlView_;
            row = makeControlView(mode, kRowFrame.origin.x - kSlide * direction);
            controlView_ = row;
        }
        const unsigned flip = direction == -1 ? UIViewAnimationOptionTransitionFlipFromRight
                                              : UIViewAnimationOptionTransitionFlipFromLeft;
        UIViewAnimation::transitionWithViewDurationOptionsAnimationsCompletion(
            gestureView_, kFlipDuration,
            flip | UIViewAnimationOptionAllowUserInteraction | UIViewAnimationOptionBeginFromCurrentState,
            [old, row, direction] {
                for (const auto& view : {old, row}) {
                    if (!view) continue;
                    CGRect f = view->frame();
                    f.origin.x += kSlide * direction;
                    view->setFrame(f);
                }
            },
            [old](bool) {
                if (old) old->removeFromSuperview();
            });
    }
    rowButtons_ = buttons;
    wasModified_ = false;
    gestureMode_ = mode;
}

void BoxeeViewController::applySurface(const PadMode* record, int mode) {
    if (!gestureView_) return;
    auto conn = AppServices::sharedConn();
    const bool isMac = conn && conn->isMac();
    auto settings = AppServices::sharedSettings();
    auto setting = [&](const char* key) { return settings && settings->getValueForSetting(key).boolValue(); };
    const bool momentum = record && record->momentum;
    gestureView_->setHoldToRepeat(true);
    gestureView_->setTrackingSpeed(static_cast<float>(document_->pad().sensitivity));
    gestureView_->setUseTrackingMomentum(momentum);
    gestureView_->setReverseGestures(setting("ReverseGestures"));
    gestureView_->setSingleAction(!momentum);
    GestureActions actions;
    for (const auto& slot : kBoxeeGestureSlots) actions.*slot.action = document_->actionFor(mode, slot.key, isMac);
    gestureView_->setActions(std::move(actions));
    if (UIDevice::currentDevice().model().rfind("iPad", 0) == 0 && setting("DoubleSizeAdjust"))
        gestureView_->setTrackingSpeed(gestureView_->trackingSpeed() * 2);
}

std::shared_ptr<UIView> BoxeeViewController::makeControlView(int mode, double x) {
    ControlPadRequest request;
    request.profile = document_->profile();
    // The rendered buttons of each mode are cached apart.
    request.padName = std::string("boxeepad_") + BoxeePadDocument::modeName(mode);
    request.box = ControlPadBox::Big;
    request.frame = CGRectMake(x, kRowFrame.origin.y, kRowFrame.size.width, kRowFrame.size.height);
    std::vector<platform::Value> row;
    for (const auto& button : document_->buttons(mode)) row.push_back(buttonRecordToValue(button));
    request.rows = platform::Value::array({platform::Value::array(std::move(row))});
    if (!request.profile.empty()) {
        if (auto path = ProfileFolder::current().filePath(request.profile, kBoxeePadFile); path.ok())
            request.padFile = *path;
    }
    auto settings = AppServices::sharedSettings();
    request.wallpaper = settings ? settings->bgImage() : nullptr;
    auto pad = ControlPadHooks::makeControlPadView(request);
    if (!pad) return nullptr;
    pad->setFrame(request.frame);
    pad->setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin);
    // A pad view starts hidden until its host shows it.
    pad->setAlpha(1);
    view()->addSubview(pad);
    return pad;
}

}  // namespace zr
