#include "profiles/ProfilesLayouts.h"

#include "profiles/AppProfilesViewController.h"

namespace zr {

void registerProfilesLayouts() {
    ui::UIViewController::registerControllerNamed("AppProfilesViewController", [] {
        return std::make_shared<AppProfilesViewController>(ui::UITableViewStyle::Grouped);
    });
}

}  // namespace zr
