// An immutable bitmap: premultiplied 32-bit ARGB pixels in an image surface
// of the 2-D library. Pictures, crops and snapshots of bitmap contexts are
// CGImages; a UIImage adds the point scale and stretch caps on top.
//
// Immutable after creation, so one CGImage may be drawn from several threads
// at once (pad caching and overlay cutting run on worker threads).
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>

#include "ui/Geometry.h"

namespace zr::ui {

/// One pixel with straight (not premultiplied) components, 0..255.
struct RGBA8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const RGBA8&, const RGBA8&) = default;
};

class CGImage {
public:
    /// Takes over one reference of `surface` (an ARGB32 image surface). Returns
    /// nullptr (and releases it) when the surface is in an error state.
    static std::shared_ptr<const CGImage> adoptSurface(cairo_surface_t* surface);
    /// A new transparent (all zero) bitmap; nullptr for sizes that are empty or
    /// above the decoder limits.
    static std::shared_ptr<const CGImage> createTransparent(int width, int height);

    ~CGImage();
    CGImage(const CGImage&) = delete;
    CGImage& operator=(const CGImage&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    /// The pixel at (x, y) with straight alpha; transparent outside the bitmap.
    RGBA8 pixelAt(int x, int y) const;
    /// The surface, for use as a drawing source. Never draw into it.
    cairo_surface_t* surface() const { return surface_; }

    /// The part of the image inside `rect` (pixels): the rectangle is made
    /// integral outwards and cut to the image's bounds; nullptr when nothing is
    /// left (CGImageCreateWithImageInRect).
    std::shared_ptr<const CGImage> createWithImageInRect(CGRect rect) const;
    /// The same part as createWithImageInRect as a surface that reads this image's pixels in place
    /// instead of copying them, for drawing from at once: valid only while this image lives, and
    /// never drawn into. nullptr when nothing is left. The caller destroys it.
    cairo_surface_t* createPartSurface(CGRect rect) const;

private:
    explicit CGImage(cairo_surface_t* surface);
    cairo_surface_t* surface_;
    int width_;
    int height_;
};

/// Largest bitmap accepted from any decoder or created for drawing: each side at
/// most kMaxImageSide pixels and at most kMaxImagePixels pixels in all, so
/// that a hostile header cannot make us allocate gigabytes.
inline constexpr int kMaxImageSide = 16384;
inline constexpr long long kMaxImagePixels = 64LL * 1024 * 1024;  // a 48-megapixel photo fits
bool imageSizeAllowed(long long width, long long height);

}  // namespace zr::ui
