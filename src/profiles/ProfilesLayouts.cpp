#include "profiles/ProfilesLayouts.h"

#include "profiles/MacroEditViewController.h"

namespace zr {

void registerProfilesLayouts() {
    registerMacroScreens();
}

}  // namespace zr
