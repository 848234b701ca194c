// The gesture pad's surface under the touch-script fixture of the gesture engine's surfaces:
// the size of the pad's surface in its screen.
#pragma once

#include "pads/GesturePadView.h"
#include "trackpad/SurfaceTestSupport.h"

namespace zr::testing {

template <>
struct SurfaceSize<GesturePadView> {
    static constexpr double width = 300, height = 290;
};

}  // namespace zr::testing
