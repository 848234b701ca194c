/*
 * Ties the names of the gesture pad, the remote and the game pad to the functions that build them.
 * What is handed over here are functions, not screens, and each run of a controller factory makes
 * a new controller.
 */
#include "pads/PadsLayouts.h"

#include "pads/BoxeeViewController.h"
#include "pads/GameViewLayout.h"
#include "pads/GestureViewController.h"

namespace zr {

void registerPadsLayouts() {
    ui::UIViewController::registerNibNamed(GestureViewController::kLayoutName, buildGestureLayout);
    ui::UIViewController::registerControllerNamed("GestureViewController",
                                                  [] { return std::make_shared<GestureViewController>(); });
    registerGamePadLayouts();
    registerGamePadEditor();
    ui::UIViewController::registerNibNamed(BoxeeViewController::kLayoutName, buildBoxeeLayout);
    ui::UIViewController::registerControllerNamed("BoxeeViewController",
                                                  [] { return std::make_shared<BoxeeViewController>(); });
}

}  // namespace zr
