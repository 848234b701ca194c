/*
 * Gathers the library's name registrations in one call: the groups have functions of their own,
 * while the profile list is registered here with a factory that makes a new grouped table each
 * time.
 */
#include "profiles/ProfilesLayouts.h"

#include "profiles/AppProfileEditorViewController.h"
#include "profiles/AppProfilesViewController.h"
#include "profiles/AppRepositoryViewController.h"
#include "profiles/MacroEditViewController.h"

namespace zr {

void registerProfilesLayouts() {
    registerMacroScreens();
    registerEditorScreens();
    ui::UIViewController::registerControllerNamed("AppProfilesViewController", [] {
        return std::make_shared<AppProfilesViewController>(ui::UITableViewStyle::Grouped);
    });
    registerCatalogueScreens();
    registerProfileEditorScreens();
}

}  // namespace zr
