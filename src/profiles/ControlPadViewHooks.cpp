#include "profiles/ControlPadViewHooks.h"

#include "platform/Check.h"

namespace zr {

// Nothing is cached and no pad is shown yet, so there is nothing to fill, empty or redraw.

void ControlPadViewHooks::initCache() { ZR_DCHECK_MAIN_THREAD(); }

void ControlPadViewHooks::clearCache() { ZR_DCHECK_MAIN_THREAD(); }

void ControlPadViewHooks::setWallpaperAndRefresh(ui::UIView& /*pad*/, std::shared_ptr<ui::UIImage> /*wallpaper*/) {
    ZR_DCHECK_MAIN_THREAD();
}

}  // namespace zr
