#include "pads/PadsLayouts.h"

#include "pads/GameViewLayout.h"

namespace zr {

void registerPadsLayouts() { registerGamePadLayouts(); }

}  // namespace zr
