/*
 * Wraps premultiplied ARGB32 image surfaces as bitmaps, cuts parts out of them and reads single
 * pixels. Each image is made through adoptSurface, which checks and flushes the surface before the
 * private constructor takes over its reference; the destructor drops that reference. Both ways of
 * cutting get their pixel rectangle from integralPart, so the copy and the in-place view cover the
 * same pixels.
 */
#include "ui/CGImage.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace zr::ui {

bool imageSizeAllowed(long long width, long long height) {
    // The sides are tested before the product, so the multiplication cannot overflow. 8192 x 8192
    // is exactly 67108864 pixels and passes; 16384 x 4097 has legal sides but too many pixels.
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
    // A rejected surface is destroyed here, so the caller gives up its reference whatever comes
    // back.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32 ||
        !imageSizeAllowed(cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface))) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // The library may still hold pending drawing, and the pixels are later read straight from
    // memory.
    cairo_surface_flush(surface);
    return std::shared_ptr<const CGImage>(new CGImage(surface));
}

std::shared_ptr<const CGImage> CGImage::createTransparent(int width, int height) {
    if (!imageSizeAllowed(width, height)) return nullptr;
    // A failed allocation gives a surface in an error state rather than null, which adoptSurface
    // turns into nullptr.
    return adoptSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
}

RGBA8 CGImage::pixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    int stride = cairo_image_surface_get_stride(surface_);
    std::uint32_t p;
    // The format stores each pixel as a 32-bit word in the machine's own byte order, so alpha is
    // in the top bits on every platform.
    std::memcpy(&p, data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, 4);
    std::uint8_t a = p >> 24;
    if (a == 0) return {};
    // Undoes the premultiplication, rounding to nearest: a stored 64 with alpha 128 gives (64 *
    // 255 + 64) / 128 = 128.
    auto un = [a](std::uint32_t c) { return static_cast<std::uint8_t>((c * 255 + a / 2) / a); };
    return {un((p >> 16) & 0xff), un((p >> 8) & 0xff), un(p & 0xff), a};
}

namespace {

struct BitmapPart {
    int x, y, width, height;
};

// `rect` made integral outwards and cut to a width x height bitmap; nothing when empty.
std::optional<BitmapPart> integralPart(CGRect rect, int width, int height) {
    rect = CGRectStandardize(rect);
    if (!std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y) || !std::isfinite(rect.size.width) ||
        !std::isfinite(rect.size.height))
        return std::nullopt;
    // The small tolerance keeps rounding noise from adding a row or column. With x = 10.2 and
    // width 5.5 the part runs from 10 to 16, six pixels.
    double x0 = std::max(0.0, std::floor(rect.origin.x + 1e-9));
    double y0 = std::max(0.0, std::floor(rect.origin.y + 1e-9));
    double x1 = std::min<double>(width, std::ceil(rect.origin.x + rect.size.width - 1e-9));
    double y1 = std::min<double>(height, std::ceil(rect.origin.y + rect.size.height - 1e-9));
    // A rectangle wholly outside ends up here with its edges crossed. Past this test the values
    // lie within the bitmap, so the casts to int are in range.
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    return BitmapPart{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
}

}  // namespace

std::shared_ptr<const CGImage> CGImage::createWithImageInRect(CGRect rect) const {
    auto part = integralPart(rect, width_, height_);
    if (!part) return nullptr;
    const int w = part->width, h = part->height;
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
    // Copied row by row because the two surfaces may have different strides.
    for (int row = 0; row < h; ++row)
        std::memcpy(dst + static_cast<size_t>(row) * dstride,
                    src + static_cast<size_t>(part->y + row) * sstride + static_cast<size_t>(part->x) * 4,
                    static_cast<size_t>(w) * 4);
    cairo_surface_mark_dirty(out);
    return adoptSurface(out);
}

cairo_surface_t* CGImage::createPartSurface(CGRect rect) const {
    auto part = integralPart(rect, width_, height_);
    if (!part) return nullptr;
    unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    // The parent's stride steps from one row of the part to the same columns of the next. The new
    // surface does not own the pixels, so destroying it leaves them alone.
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        data + static_cast<size_t>(part->y) * stride + static_cast<size_t>(part->x) * 4, CAIRO_FORMAT_ARGB32,
        part->width, part->height, stride);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return s;
}

}  // namespace zr::ui
