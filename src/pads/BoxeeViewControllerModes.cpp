// Saving the pad file and applying a mode of the media-centre remote: the surface's gesture
// table and the pad-button row, slid in with a flip of the surface when the mode changes.
#include "core/ProfileFolder.h"
#include "core/SettingsManager.h"
#include "pads/BoxeeViewController.h"
#include "pads/MediaCentreReplies.h"
#include "pads/PadModeSurface.h"
#include "platform/Check.h"
#include "screens/AppServices.h"
#include "ui/UIViewAnimation.h"

namespace zr {

using namespace ui;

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
    // "Reverse Swiping" is a setting of the application, not of the pad file: changed on the
    // settings screen it applies on return even when the mode and the file stay as they were.
    if (auto settings = AppServices::sharedSettings(); settings && gestureView_)
        gestureView_->setReverseGestures(settings->getValueForSetting("ReverseGestures").boolValue());
    if (mode == gestureMode_ && !wasModified_) return;
    if (!document_) return;
    if (gestureView_)
        applyPadModeToSurface(*gestureView_, document_->modeForNumber(mode), document_->pad().sensitivity);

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
        flipPadSurfaceSlidingRows(
            gestureView_, kFlipDuration,
            UIViewAnimationOptionAllowUserInteraction | UIViewAnimationOptionBeginFromCurrentState, old, row, kSlide,
            direction);
    }
    rowButtons_ = buttons;
    wasModified_ = false;
    gestureMode_ = mode;
}

std::shared_ptr<UIView> BoxeeViewController::makeControlView(int mode, double x) {
    // The rendered buttons of each mode are cached apart.
    auto pad = makePadButtonRow({document_->profile(), std::string("boxeepad_") + BoxeePadDocument::modeName(mode),
                                 kBoxeePadFile, document_->buttons(mode),
                                 CGRectMake(x, kRowFrame.origin.y, kRowFrame.size.width, kRowFrame.size.height)});
    if (!pad) return nullptr;
    // A pad view starts hidden until its host shows it.
    pad->setAlpha(1);
    view()->addSubview(pad);
    return pad;
}

}  // namespace zr
