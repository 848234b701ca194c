#include "profiles/ProfilesLayouts.h"

namespace zr {

void registerProfilesLayouts() {}

}  // namespace zr
