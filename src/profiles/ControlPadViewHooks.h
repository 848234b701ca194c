// The control pad views' side of `ControlPadHooks`: what the trackpad screen, built before this
// library, asks of the pads it shows. The application installs it when it starts, so that the
// screen makes `ControlPadView`s without knowing this library. Main thread only.
#pragma once

#include "trackpad/ControlPadHooks.h"

namespace zr {

class ControlPadViewHooks : public ControlPadHooks {
public:
    void initCache() override;
    void clearCache() override;
    /// A pad that is no ControlPadView is left as it is.
    void setWallpaperAndRefresh(ui::UIView& pad, std::shared_ptr<ui::UIImage> wallpaper) override;
    /// A ControlPadView of the request's frame, transparent, named and with its buttons built.
    std::shared_ptr<ui::UIView> makeControlPad(const ControlPadRequest& request) override;
};

}  // namespace zr
