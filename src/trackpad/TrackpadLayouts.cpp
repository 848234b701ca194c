#include "trackpad/TrackpadLayouts.h"

#include "trackpad/KeyboardViewController.h"
#include "trackpad/KeyboardWindow.h"
#include "trackpad/TrackpadScreenLayouts.h"
#include "ui/UIViewController.h"

namespace zr {

void registerTrackpadLayouts() {
    registerTrackpadScreenLayouts();
    ui::UIViewController::registerNibNamed("KeyboardWindow", buildKeyboardWindow);
    ui::UIViewController::registerControllerNamed("KeyboardViewController", [] {
        return ui::UIViewController::create<KeyboardViewController>("KeyboardWindow");
    });
}

}  // namespace zr
