// What the trackpad screen asks of the control pad views it shows. The pad views live in a
// library built after this one, so they install an implementation here when the application
// starts; until then the screen shows no pads and these calls do nothing. Main thread only.
#pragma once

#include <memory>

#include "ui/UIImage.h"
#include "ui/UIView.h"

namespace zr {

class ControlPadHooks {
public:
    virtual ~ControlPadHooks() = default;
    /// `ControlPadView` `initCache`: creates the class-wide cache of rendered pad buttons.
    virtual void initCache() = 0;
    /// `ControlPadView` `clearCache`: empties it.
    virtual void clearCache() = 0;
    /// A pad shown on the screen gets the new wallpaper (`setWallpaper:`, null for none) and
    /// redraws its buttons (`refreshButtons:` YES).
    virtual void setWallpaperAndRefresh(ui::UIView& pad, std::shared_ptr<ui::UIImage> wallpaper) = 0;

    /// The installed hooks; null before the pad views installed theirs.
    static std::shared_ptr<ControlPadHooks> shared();
    static void install(std::shared_ptr<ControlPadHooks> hooks);
};

}  // namespace zr
