/*
 * Registers a factory under the controller's name, so code holding only that string gets a
 * grouped-style editor.
 */
#include "pads/GamePadDetailViewController.h"
#include "pads/PadsLayouts.h"

namespace zr {

void registerGamePadEditor() {
    ui::UIViewController::registerControllerNamed("GamePadDetailViewController", [] {
        return std::make_shared<GamePadDetailViewController>(ui::UITableViewStyle::Grouped);
    });
}

}  // namespace zr
