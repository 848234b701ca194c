#include "trackpad/TrackpadLayouts.h"

#include "trackpad/KeyboardViewController.h"
#include "trackpad/KeyboardWindow.h"
#include "ui/UIViewController.h"

namespace zr {

void registerTrackpadLayouts() {
    ui::UIViewController::registerNibNamed("KeyboardWindow", buildKeyboardWindow);
    ui::UIViewController::registerControllerNamed("KeyboardViewController", [] {
        return ui::UIViewController::create<KeyboardViewController>("KeyboardWindow");
    });
}

}  // namespace zr
