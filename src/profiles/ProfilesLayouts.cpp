#include "profiles/ProfilesLayouts.h"

#include "profiles/AppRepositoryViewController.h"
#include "profiles/MacroEditViewController.h"

namespace zr {

void registerProfilesLayouts() {
    registerMacroScreens();
    registerCatalogueScreens();
}

}  // namespace zr
