// The phone's picture put straight into the window on X11, in a file of its own: the window
// system's headers define names (None, Status, ...) that clash with the UI layer's.
#include "SdlX11Present.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace zr::sim {

struct X11Presenter::Impl {
    Display* display = nullptr;
    ::Window window = 0;
    Visual* visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
};

std::unique_ptr<X11Presenter> X11Presenter::create(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes)) return nullptr;
    // The picture's pixels are 32-bit words, alpha red green blue from the high byte down, in
    // the host's byte order: a window of that layout takes them as they are, as SDL's own
    // surface would put them (SDL prefers a direct-colour visual, for its gamma ramps).
    const Visual* v = attributes.visual;
    if ((attributes.depth != 24 && attributes.depth != 32) || !v ||
        (v->c_class != TrueColor && v->c_class != DirectColor) || v->red_mask != 0xff0000 || v->green_mask != 0xff00 ||
        v->blue_mask != 0xff) {
        return nullptr;
    }
    auto presenter = std::unique_ptr<X11Presenter>(new X11Presenter);
    auto& impl = *presenter->impl_;
    impl.display = info.info.x11.display;
    impl.window = info.info.x11.window;
    impl.visual = attributes.visual;
    impl.depth = attributes.depth;
    impl.gc = XCreateGC(impl.display, impl.window, 0, nullptr);
    if (!impl.gc) return nullptr;
    return presenter;
}

X11Presenter::X11Presenter() : impl_(std::make_unique<Impl>()) {}

X11Presenter::~X11Presenter() {
    if (impl_->gc) XFreeGC(impl_->display, impl_->gc);
}

void X11Presenter::present(std::uint32_t* pixels, int width, int height, int stride,
                           const std::vector<SDL_Rect>& rects) {
    auto& impl = *impl_;
    XImage* image = XCreateImage(impl.display, impl.visual, static_cast<unsigned>(impl.depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels), static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 32, stride);
    if (!image) return;
    // The pixels are in this machine's order; the library converts when the server's differs.
    image->byte_order = SDL_BYTEORDER == SDL_LIL_ENDIAN ? LSBFirst : MSBFirst;
    for (const auto& r : rects) {
        // A rectangle beyond the picture would be a protocol error, which ends the program.
        const int x = std::max(0, r.x), y = std::max(0, r.y);
        const int w = std::min(width, r.x + r.w) - x, h = std::min(height, r.y + r.h) - y;
        if (w <= 0 || h <= 0) continue;
        XPutImage(impl.display, impl.window, impl.gc, image, x, y, x, y, static_cast<unsigned>(w),
                  static_cast<unsigned>(h));
    }
    image->data = nullptr;  // the picture's, not the image's to free
    XDestroyImage(image);
    // Sent now, and not waited for: the pixels travel in the requests, so the picture may
    // change as soon as this returns, and the loop goes back to reading input at once.
    XFlush(impl.display);
}

}  // namespace zr::sim
