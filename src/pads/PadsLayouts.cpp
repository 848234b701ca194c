#include "pads/PadsLayouts.h"

namespace zr {

void registerPadsLayouts() {
    registerGamePadEditor();
}

}  // namespace zr
