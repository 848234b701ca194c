// The profile editor's overlays: an overlay tab shows the overlay's buttons over the trackpad
// area as the trackpad screen shows them (trackpad/OverlayLayer.h); a tap on a button opens its
// editor, and the overlay is saved back after an edit.
#include <algorithm>

#include "core/ProfileFolder.h"
#include "platform/Check.h"
#include "profiles/AppProfileEditorViewController.h"
#include "profiles/OverlayButtonDetailViewController.h"
#include "screens/ScreenPresentation.h"
#include "screens/UnreadableFileAlert.h"
#include "trackpad/FooterTabs.h"

namespace zr {

using namespace ui;

void AppProfileEditorViewController::loadOverlay(const std::string& name) {
    ZR_DCHECK_MAIN_THREAD();
    UIView& overlay = overlays_.makeView(*view(), [this](UIView& v) { addSwipeGestureRecognizers(v); });
    loadOverlayWithView(name, overlay);
}

void AppProfileEditorViewController::loadOverlayWithView(const std::string& name, UIView& container) {
    ZR_DCHECK_MAIN_THREAD();
    OverlayLayer::Pictures pictures;
    pictures.scale = scale_;
    pictures.sizeByHighlight = true;
    std::weak_ptr<AppProfileEditorViewController> weak = self();
    // In the preview a button opens its editor; nothing is sent to the computer.
    auto source =
        OverlayLayer::fill(container, currentProfile_, name, pictures, [this, weak](UIButton& button, std::size_t) {
            button.addTargetActionForControlEvents(
                me_, "overlayButtonReleased:",
                [weak](UIControl& sender, UIEvent*) {
                    if (auto s = weak.lock()) s->overlayButtonReleased(static_cast<int>(sender.tag()));
                },
                UIControlEventTouchUpInside);
        });
    overlayConfig_ = source ? std::move(source->overlay) : OverlayFile{};
}

void AppProfileEditorViewController::toggleOverlay(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    overlays_.toggle(animated);
}

void AppProfileEditorViewController::showOverlay(const std::string& name, bool animated) {
    loadOverlay(name);
    toggleOverlay(animated);
    overlayName_ = name;
}

void AppProfileEditorViewController::hideOverlay(bool animated) {
    toggleOverlay(animated);
    overlayName_.clear();
}

void AppProfileEditorViewController::slideToOverlay(const std::string& name, bool toTheRight) {
    ZR_DCHECK_MAIN_THREAD();
    overlays_.slideIn(
        *view(), toTheRight, [this](UIView& v) { addSwipeGestureRecognizers(v); },
        [this, &name](UIView& v) { loadOverlayWithView(name, v); });
    overlayName_ = name;
}

void AppProfileEditorViewController::overlayButtonReleased(int tag) {
    ZR_DCHECK_MAIN_THREAD();
    const long index = tag - OverlayLayer::kTagBase;
    if (index < 0 || static_cast<std::size_t>(index) >= overlayConfig_.buttons.size()) return;
    pushOverlayButtonEditor(static_cast<std::size_t>(index));
}

void AppProfileEditorViewController::pushOverlayButtonEditor(std::size_t index) {
    auto editor =
        std::dynamic_pointer_cast<OverlayButtonDetailViewController>(screenNamed("OverlayButtonDetailViewController"));
    auto nav = navigationController();
    if (!editor || !nav) return;
    editedOverlayButton_ = {index, std::make_shared<OverlayButton>(overlayConfig_.buttons[index])};
    editor->setButton(editedOverlayButton_.record);
    nav->pushViewControllerAnimated(editor, true);
}

void AppProfileEditorViewController::handleOverlayButtonUpdated() {
    if (editedOverlayButton_.record && editedOverlayButton_.index < overlayConfig_.buttons.size())
        overlayConfig_.buttons[editedOverlayButton_.index] = *editedOverlayButton_.record;
    saveCurrentOverlay();
}

void AppProfileEditorViewController::saveCurrentOverlay() {
    ZR_DCHECK_MAIN_THREAD();
    // The tab list itself: the footer's copy goes with a view released on a memory warning.
    const auto& tabs = trackpadConfig_.buttons;
    if (activeTabButton_ < 1 || static_cast<std::size_t>(activeTabButton_) > std::min(tabs.size(), kMaxFooterTabs))
        return;
    const std::string& action = tabs[static_cast<std::size_t>(activeTabButton_ - 1)].action;
    if (action.rfind("[OVERLAY", 0) != 0 || !overlayView()) return;
    auto name = padNameOfAction(action);
    if (!name || *name != overlayName_) return;
    // Over the stored file (its other keys stay), only when changed; pushed at once.
    if (!ProfileFolder::current().saveOverlay(currentProfile_, *name, overlayConfig_, SyncReport::Push).ok()) {
        if (auto path = ProfileFolder::current().padFilePath(currentProfile_, *name); path.ok())
            (void)sayIfNotKept(*path, false, overlayToValue(overlayConfig_));
    }
}

}  // namespace zr
