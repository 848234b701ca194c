#include "ui/CGImage.h"

#include <cmath>
#include <cstring>

namespace zr::ui {

bool imageSizeAllowed(long long width, long long height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

CGImage::CGImage(cairo_surface_t* surface)
    : surface_(surface),
      width_(cairo_image_surface_get_width(surface)),
      height_(cairo_image_surface_get_height(surface)) {}

CGImage::~CGImage() { cairo_surface_destroy(surface_); }

std::shared_ptr<const CGImage> CGImage::adoptSurface(cairo_surface_t* surface) {
    if (!surface) return nullptr;
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32 ||
        !imageSizeAllowed(cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface))) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    return std::shared_ptr<const CGImage>(new CGImage(surface));
}

std::shared_ptr<const CGImage> CGImage::createTransparent(int width, int height) {
    if (!imageSizeAllowed(width, height)) return nullptr;
    return adoptSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
}

RGBA8 CGImage::pixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    int stride = cairo_image_surface_get_stride(surface_);
    std::uint32_t p;
    std::memcpy(&p, data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, 4);
    std::uint8_t a = p >> 24;
    if (a == 0) return {};
    auto un = [a](std::uint32_t c) { return static_cast<std::uint8_t>((c * 255 + a / 2) / a); };
    return {un((p >> 16) & 0xff), un((p >> 8) & 0xff), un(p & 0xff), a};
}

std::shared_ptr<const CGImage> CGImage::createWithImageInRect(CGRect rect) const {
    rect = CGRectStandardize(rect);
    if (!std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y) || !std::isfinite(rect.size.width) ||
        !std::isfinite(rect.size.height))
        return nullptr;
    double x0 = std::max(0.0, std::floor(rect.origin.x + 1e-9));
    double y0 = std::max(0.0, std::floor(rect.origin.y + 1e-9));
    double x1 = std::min<double>(width_, std::ceil(rect.origin.x + rect.size.width - 1e-9));
    double y1 = std::min<double>(height_, std::ceil(rect.origin.y + rect.size.height - 1e-9));
    if (x1 <= x0 || y1 <= y0) return nullptr;
    int w = static_cast<int>(x1 - x0), h = static_cast<int>(y1 - y0);
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(out);
        return nullptr;
    }
    cairo_surface_flush(out);
    const unsigned char* src = cairo_image_surface_get_data(surface_);
    int sstride = cairo_image_surface_get_stride(surface_);
    unsigned char* dst = cairo_image_surface_get_data(out);
    int dstride = cairo_image_surface_get_stride(out);
    for (int row = 0; row < h; ++row)
        std::memcpy(dst + static_cast<size_t>(row) * dstride,
                    src + static_cast<size_t>(y0 + row) * sstride + static_cast<size_t>(x0) * 4,
                    static_cast<size_t>(w) * 4);
    cairo_surface_mark_dirty(out);
    return adoptSurface(out);
}

}  // namespace zr::ui
