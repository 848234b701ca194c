/*
 * Registers a factory by name for the icon picker and the two detail screens. Each call of a
 * factory makes a new controller, the picker with a plain table and the detail screens with a
 * grouped one.
 */
#include "profiles/ControlButtonDetailViewController.h"
#include "profiles/ControlPadDetailViewController.h"
#include "profiles/IconPickerViewController.h"
#include "profiles/ProfilesLayouts.h"

namespace zr {

void registerEditorScreens() {
    ui::UIViewController::registerControllerNamed("IconPickerViewController", [] {
        return std::make_shared<IconPickerViewController>(ui::UITableViewStyle::Plain);
    });
    ui::UIViewController::registerControllerNamed("ControlPadDetailViewController", [] {
        return std::make_shared<ControlPadDetailViewController>(ui::UITableViewStyle::Grouped);
    });
    ui::UIViewController::registerControllerNamed("ControlButtonDetailViewController", [] {
        return std::make_shared<ControlButtonDetailViewController>(ui::UITableViewStyle::Grouped);
    });
}

}  // namespace zr
