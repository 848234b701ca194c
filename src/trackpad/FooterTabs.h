// The footer's tabs as both the trackpad screen and the profile editor draw them: where the tabs
// go (at most five of up to 80 points, centred in 310 points), their pictures (the profile's,
// then the bundle's tab icons, then the numbered ones) and the segment backgrounds that join
// neighbouring pad and overlay tabs into one group.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "core/ProfileFiles.h"
#include "ui/UIButton.h"

namespace zr {

/// Width of every tab and left edge of the first, for `count` records (all of them count,
/// although at most kMaxFooterTabs show): 1-3 tabs are 80 wide, 4 are 77, 5 are 62.
struct FooterTabSlots {
    double x = 0;
    double width = 0;
};
FooterTabSlots footerTabSlots(std::size_t count);

/// Whether a tab's action opens control pads or an overlay ("[CONTROLPAD..." or "[OVERLAY...").
bool isPadTabAction(std::string_view action);

/// The tab button of `buttons[i]` (tag i + 1) at `x` with `width`: its pictures from the
/// profile folder `folder` (may be empty), then the bundle's "Images/TabIcons", then the
/// numbered pictures; segment backgrounds for pad and overlay tabs. `scale` is the picture
/// scale. The image is inset to the tab's middle always when `insetUntitled`, else only for a
/// tab with a title. No action is attached.
std::shared_ptr<ui::UIButton> makeFooterTab(const std::vector<ButtonRecord>& buttons, std::size_t i, double x,
                                            double width, const std::filesystem::path& folder, double scale,
                                            bool insetUntitled);

}  // namespace zr
