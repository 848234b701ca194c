#include "pads/PadsLayouts.h"

#include "pads/GestureViewController.h"

namespace zr {

void registerPadsLayouts() {
    ui::UIViewController::registerNibNamed(GestureViewController::kLayoutName, buildGestureLayout);
    ui::UIViewController::registerControllerNamed("GestureViewController",
                                                  [] { return std::make_shared<GestureViewController>(); });
}

}  // namespace zr
