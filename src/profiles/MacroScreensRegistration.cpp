/*
 * Makes the macro screens available by name: the editor's layout is registered under its nib name,
 * and both controllers under their class names, the list with the grouped style.
 */
#include "profiles/MacroEditViewController.h"
#include "profiles/MacrosViewController.h"

namespace zr {

void registerMacroScreens() {
    ui::UIViewController::registerNibNamed(MacroEditViewController::kLayoutName, buildMacroEditLayout);
    ui::UIViewController::registerControllerNamed(
        "MacrosViewController", [] { return std::make_shared<MacrosViewController>(ui::UITableViewStyle::Grouped); });
    ui::UIViewController::registerControllerNamed("MacroEditViewController",
                                                  [] { return std::make_shared<MacroEditViewController>(); });
}

}  // namespace zr
