// The display connection's descriptor of an SDL window, in a file of its own: the window
// system's headers define names (None, Status, ...) that clash with the UI layer's.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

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

}  // namespace zr::sim
