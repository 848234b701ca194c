// The control pad views' side of `ControlPadHooks`: what the trackpad screen, built before this
// library, asks of the pads it shows. The application installs it when it starts. Until the
// pad view itself arrives it makes no pads, so a control pad tab leaves the trackpad as it is.
// Main thread only.
#pragma once

#include "trackpad/ControlPadHooks.h"

namespace zr {

class ControlPadViewHooks : public ControlPadHooks {
public:
    void initCache() override;
    void clearCache() override;
    void setWallpaperAndRefresh(ui::UIView& pad, std::shared_ptr<ui::UIImage> wallpaper) override;
};

}  // namespace zr
