// Where the hosts place the pads of a ControlPadFile (in points, on a 320-point wide screen):
//
// | keys present           | pads, in set order     | frames                                  |
// |------------------------|------------------------|-----------------------------------------|
// | "bigBox" only          | top pad                | (5, 0, 310, 364)                        |
// | "bigBox", "smallBox"   | top pad, bottom pad    | (5, 0, 310, 284); (5, 288, 310, 76)     |
// | "smallBox" only        | bottom pad             | (5, 288, 310, 76), flexible top margin  |
// | neither                | no pad                 |                                         |
//
// A set of pads on screen is known by its first pad: 364 tall is the top pad alone, under 100
// tall the bottom pad alone, otherwise both.
#pragma once

#include <vector>

#include "core/ProfileFiles.h"
#include "trackpad/ControlPadHooks.h"
#include "ui/Geometry.h"

namespace zr {

inline constexpr ui::CGRect kFullPadFrame{{5, 0}, {310, 364}};
inline constexpr ui::CGRect kTopPadFrame{{5, 0}, {310, 284}};
inline constexpr ui::CGRect kBottomPadFrame{{5, 288}, {310, 76}};
/// A first pad less tall than this is the bottom pad alone.
inline constexpr double kBottomPadMaxHeight = 100;

struct ControlPadPlacement {
    ControlPadBox box = ControlPadBox::Big;
    ui::CGRect frame{};
    /// The bottom pad alone keeps its distance to the screen's bottom edge.
    bool flexibleTopMargin = false;
};

/// The pads of `file`, top then bottom, whichever it has.
inline std::vector<ControlPadPlacement> controlPadPlacements(const ControlPadFile& file) {
    std::vector<ControlPadPlacement> out;
    if (file.bigBox) out.push_back({ControlPadBox::Big, file.smallBox ? kTopPadFrame : kFullPadFrame, false});
    if (file.smallBox) out.push_back({ControlPadBox::Small, kBottomPadFrame, !file.bigBox});
    return out;
}

}  // namespace zr
