/*
 * Passes the trackpad screen's calls on to ControlPadView, each checked to be on the main thread.
 * A new pad gets its names, file and wallpaper first and its buttons last.
 */
#include "profiles/ControlPadViewHooks.h"

#include "platform/Check.h"
#include "profiles/ControlPadView.h"

namespace zr {

void ControlPadViewHooks::initCache() {
    ZR_DCHECK_MAIN_THREAD();
    ControlPadView::initCache();
}

void ControlPadViewHooks::clearCache() {
    ZR_DCHECK_MAIN_THREAD();
    ControlPadView::clearCache();
}

void ControlPadViewHooks::setWallpaperAndRefresh(ui::UIView& pad, std::shared_ptr<ui::UIImage> wallpaper) {
    ZR_DCHECK_MAIN_THREAD();
    auto* view = dynamic_cast<ControlPadView*>(&pad);
    if (!view) return;
    view->setWallpaper(std::move(wallpaper));
    view->refreshButtons(true);
}

std::shared_ptr<ui::UIView> ControlPadViewHooks::makeControlPad(const ControlPadRequest& request) {
    ZR_DCHECK_MAIN_THREAD();
    auto pad = ControlPadView::initWithFrame(request.frame);
    pad->setAlpha(0);
    // An empty profile name is not passed on: the pad keeps the profile it was created with.
    if (!request.profile.empty()) pad->setProfile(request.profile);
    pad->setPadName(request.cacheName());
    pad->setPadFile(request.padFile);
    pad->setWallpaper(request.wallpaper);
    pad->createButtons(ControlPadView::rowsFromValue(request.rows));
    return pad;
}

}  // namespace zr
