// Small arithmetic the gesture engine's files share.
#pragma once

#include <algorithm>
#include <cmath>

#include "ui/Geometry.h"

namespace zr::gesture {

/// A finite amount as an int, truncated toward zero and kept within int's range.
inline int toInt(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::clamp(std::trunc(v), -1e9, 1e9));
}

inline double distance(ui::CGPoint a, ui::CGPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace zr::gesture
