// The profile editor's overlays: an overlay tab shows the overlay's picture over the trackpad
// area; its buttons open the overlay button editor.
#include "platform/Check.h"
#include "profiles/AppProfileEditorViewController.h"

namespace zr {

void AppProfileEditorViewController::showOverlay(const std::string& name, bool) {
    ZR_DCHECK_MAIN_THREAD();
    overlayName_ = name;
}

void AppProfileEditorViewController::hideOverlay(bool) {
    ZR_DCHECK_MAIN_THREAD();
    if (overlayView_) overlayView_->removeFromSuperview();
    overlayView_.reset();
    overlayName_.clear();
}

void AppProfileEditorViewController::slideToOverlay(const std::string& name, bool) {
    ZR_DCHECK_MAIN_THREAD();
    overlayName_ = name;
}

}  // namespace zr
