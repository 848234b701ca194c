#include "pads/PadsLayouts.h"

namespace zr {

void registerPadsLayouts() {}

}  // namespace zr
