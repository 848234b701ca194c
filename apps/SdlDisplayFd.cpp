// The display connection's descriptor of an SDL window, in a file of its own: the window
// system's headers define names (None, Status, ...) that clash with the UI layer's.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <initializer_list>

#if __has_include(<wayland-client.h>)
#include <wayland-client.h>
#define ZR_SIM_WAYLAND 1
#endif

namespace zr::sim {

int sdlDisplayFd(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return -1;
    if (info.subsystem == SDL_SYSWM_X11) return ConnectionNumber(info.info.x11.display);
#ifdef ZR_SIM_WAYLAND
    if (info.subsystem == SDL_SYSWM_WAYLAND) return wl_display_get_fd(info.info.wl.display);
#endif
    return -1;
}

void sdlDropRawPointerEvents(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    const Window root = DefaultRootWindow(display);
    int count = 0;
    XIEventMask* masks = XIGetSelectedEvents(display, root, &count);
    if (!masks) return;
    // The raw touch events and the device hierarchy's changes stay as SDL selected them.
    bool dropped = false;
    for (int i = 0; i < count; ++i) {
        for (int type : {XI_RawMotion, XI_RawButtonPress, XI_RawButtonRelease}) {
            if (type < masks[i].mask_len * 8 && XIMaskIsSet(masks[i].mask, type)) {
                XIClearMask(masks[i].mask, type);
                dropped = true;
            }
        }
    }
    if (dropped) XISelectEvents(display, root, masks, count);
    XFree(masks);
    XFlush(display);
}

}  // namespace zr::sim
