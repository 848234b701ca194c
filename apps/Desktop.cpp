/*
 * Looks at an X display from outside: reads the pointer's position, turns keysym names into
 * numbers and saves the root window as a PNG. The two calls that need the display open a
 * connection of their own, held by a smart pointer that closes it on whatever path the call
 * returns, so nothing is shared between calls. For a picture, pixels go from the server's image
 * through the colour masks into a cairo surface, and from there to disk.
 */
#include "Desktop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace zr::sim {

namespace {

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr open(const std::string& display) { return DisplayPtr(XOpenDisplay(display.c_str())); }

// The position of the lowest set bit of a colour mask and its width, for any visual.
int shiftOf(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++s;
    return s;
}
int bitsOf(unsigned long mask) {
    mask >>= shiftOf(mask);
    int b = 0;
    while (mask & 1) mask >>= 1, ++b;
    return b;
}
// Scales one colour of a pixel to 8 bits: wide channels lose their low bits, narrow ones are
// stretched so that full stays full. With 5 bits, 31 gives 31 * 255 / 31 = 255; with 10 bits, 1023
// >> 2 is also 255. An empty mask gives 0.
std::uint32_t channel(unsigned long pixel, unsigned long mask) {
    const int bits = bitsOf(mask);
    if (bits == 0) return 0;
    const std::uint32_t v = (pixel & mask) >> shiftOf(mask);
    return bits >= 8 ? v >> (bits - 8) : (v * 255) / ((1u << bits) - 1);
}

}  // namespace

std::optional<DesktopPoint> desktopPointer(const std::string& display) {
    auto d = open(display);
    if (!d) return std::nullopt;
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    // False also when the pointer is on another screen of the display, so nullopt covers that case
    // too.
    if (!XQueryPointer(d.get(), DefaultRootWindow(d.get()), &root, &child, &rx, &ry, &wx, &wy, &mask)) {
        return std::nullopt;
    }
    return DesktopPoint{rx, ry};
}

std::optional<unsigned long> desktopKeysym(const std::string& name) {
    KeySym sym = XStringToKeysym(name.c_str());
    // A name X does not know may still be a number: "0xff0d" is read from behind its prefix as
    // 65293, and anything left over after the digits makes it no keysym.
    if (sym == NoSymbol && name.size() > 2 && name.rfind("0x", 0) == 0) {
        char* end = nullptr;
        sym = std::strtoul(name.c_str() + 2, &end, 16);
        if (*end != '\0') sym = NoSymbol;
    }
    if (sym == NoSymbol) return std::nullopt;
    return sym;
}

std::string saveDesktopPicture(const std::string& display, const std::filesystem::path& path) {
    auto d = open(display);
    if (!d) return "cannot open the desktop's display " + display;
    const Window root = DefaultRootWindow(d.get());
    XWindowAttributes attributes{};
    XGetWindowAttributes(d.get(), root, &attributes);
    XImage* image = XGetImage(d.get(), root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return "cannot read the screen of " + display;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image->width, image->height);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < image->height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < image->width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            row[x] = (channel(p, image->red_mask) << 16) | (channel(p, image->green_mask) << 8) |
                     channel(p, image->blue_mask);
        }
    }
    cairo_surface_mark_dirty(surface);
    XDestroyImage(image);
    // Written beside and renamed, so that nobody sees half a picture.
    const auto temporary = path.string() + ".part";
    const auto status = cairo_surface_write_to_png(surface, temporary.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) return "cannot write " + path.string();
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    return ec ? "cannot write " + path.string() + ": " + ec.message() : "";
}

}  // namespace zr::sim
