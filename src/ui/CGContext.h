// Bitmap drawing contexts: an ARGB bitmap of a size in points at a scale
// (pixels = points x scale), drawn in points with the origin at the top left.
//
// The graphics state (transform, clip, colours, global alpha) is saved and
// restored as a stack. One context belongs to one thread at a time; separate
// contexts may be drawn on different threads at once.
//
// The UIGraphics functions keep a stack of current contexts per thread, for
// code that draws "into the current context".
#pragma once

#include <cairo.h>

#include <memory>
#include <vector>

#include "ui/CGImage.h"
#include "ui/Geometry.h"

namespace zr::ui {

class UIImage;

class CGContext {
public:
    /// A transparent bitmap context of `size` points at `scale` (<= 0 counts
    /// as 1); its pixel size is the point size times the scale rounded up.
    /// nullptr when the size is empty or too large.
    static std::shared_ptr<CGContext> createBitmap(CGSize size, double scale = 1.0);
    /// A context of exactly `width` x `height` pixels at scale 1.
    static std::shared_ptr<CGContext> createBitmapPixels(int width, int height);

    ~CGContext();
    CGContext(const CGContext&) = delete;
    CGContext& operator=(const CGContext&) = delete;

    CGSize size() const { return size_; }
    double scale() const { return scale_; }
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }
    /// The underlying drawing context, for text layout.
    cairo_t* cairo() const { return cr_; }

    void saveGState();
    void restoreGState();

    void translateCTM(CGFloat tx, CGFloat ty);
    void scaleCTM(CGFloat sx, CGFloat sy);
    void rotateCTM(CGFloat angle);
    void concatCTM(const CGAffineTransform& t);

    /// Global alpha: multiplies every later fill, stroke and image (saved with the state).
    void setAlpha(CGFloat alpha);
    CGFloat alpha() const { return state_.back().alpha; }

    void setRGBFillColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a);
    void setRGBStrokeColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a);
    void setLineWidth(CGFloat width);

    void fillRect(CGRect rect);
    /// Makes the rectangle fully transparent.
    void clearRect(CGRect rect);
    void strokeRect(CGRect rect);
    void fillRoundedRect(CGRect rect, CGFloat radius);
    /// Strokes the outline of a rounded rectangle lying just inside `rect`
    /// (inset by half the line width), so a 1-point border stays crisp and
    /// inside the rectangle, as a layer border does.
    void strokeRoundedRectInside(CGRect rect, CGFloat radius);

    // --- Paths (CGContextMoveToPoint...): built, then filled or stroked,
    // which empties the path ---
    void beginPath();
    void moveToPoint(CGFloat x, CGFloat y);
    void addLineToPoint(CGFloat x, CGFloat y);
    /// An arc about (x, y); angles in radians, clockwise on screen from the x axis.
    void addArc(CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle);
    void addRoundedRect(CGRect rect, CGFloat radius);
    void closePath();
    void fillPath();
    void strokePath();
    void fillEllipseInRect(CGRect rect);
    void strokeEllipseInRect(CGRect rect);
    /// A straight line from `a` to `b` with the stroke colour and width.
    void strokeLine(CGPoint a, CGPoint b);
    /// Round line ends and joins (YES) or the default butt ends and mitre joins.
    void setRoundLineCaps(bool round);
    /// Fills `rect` (rounded by `radius`) with a vertical gradient from `top` to `bottom` (r, g, b, a each).
    void fillVerticalGradient(CGRect rect, const CGFloat top[4], const CGFloat bottom[4], CGFloat radius = 0);

    void clipToRect(CGRect rect);
    void clipToRoundedRect(CGRect rect, CGFloat radius);
    /// Clips to the union of the rectangles (CGContextClipToRects).
    void clipToRects(const std::vector<CGRect>& rects);
    /// The smallest rectangle (user coordinates) holding the clip (CGContextGetClipBoundingBox).
    CGRect clipBoundingBox() const;
    /// The bitmap the context draws into (its pixels change as it draws).
    cairo_surface_t* surface() const { return surface_; }

    /// Draws the whole bitmap scaled into `rect` (points), with `alpha` on
    /// top of the global alpha.
    void drawImage(const CGImage& image, CGRect rect, CGFloat alpha = 1.0);
    /// Draws the `source` rectangle (pixels) of the bitmap scaled into `rect`.
    /// The edges are not blended with the pixels outside `source`.
    void drawImagePart(const CGImage& image, CGRect source, CGRect rect, CGFloat alpha = 1.0);

    /// Groups later drawing and composites it with `alpha` at the matching
    /// end call (how a half-transparent view with subviews is drawn).
    void beginTransparencyLayer(CGFloat alpha);
    void endTransparencyLayer();

    /// A snapshot of the pixels (CGBitmapContextCreateImage).
    std::shared_ptr<const CGImage> makeImage();
    /// The snapshot as a picture with the context's scale.
    std::shared_ptr<UIImage> makeUIImage();
    /// Ends the drawing of `context` and makes its bitmap a picture with the context's scale. When the
    /// caller held the only reference, the picture takes the bitmap itself instead of a copy (a
    /// frame's bitmap is megabytes: copying it cost as much as drawing it); otherwise it is a snapshot
    /// as from makeUIImage.
    static std::shared_ptr<UIImage> finishUIImage(std::shared_ptr<CGContext> context);
    /// One pixel of the bitmap as it is now (pixel coordinates).
    RGBA8 pixelAt(int x, int y);

private:
    CGContext(cairo_surface_t* surface, CGSize size, double scale);
    struct State {
        CGFloat alpha = 1;
        CGFloat fill[4] = {0, 0, 0, 1};
        CGFloat stroke[4] = {0, 0, 0, 1};
        CGFloat lineWidth = 1;
    };
    void setSource(const CGFloat rgba[4]);
    /// Draws a width x height pixel surface scaled into `rect`, as drawImage.
    void drawSurface(cairo_surface_t* surface, int width, int height, CGRect rect, CGFloat alpha);
    void roundedRectPath(CGRect rect, CGFloat radius);
    /// Makes the ellipse inscribed in `rect` the current path; false (path untouched) when
    /// the rect is empty.
    bool ellipsePath(CGRect rect);

    cairo_surface_t* surface_;
    cairo_t* cr_;
    CGSize size_;
    double scale_;
    int pixelWidth_;
    int pixelHeight_;
    std::vector<State> state_{State{}};
    std::vector<CGFloat> layerAlphas_;
};

/// Starts a bitmap context of `size` points and makes it current on this
/// thread; a scale of 0 means the main screen's scale (1 here).
void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, double scale);
void UIGraphicsBeginImageContext(CGSize size);
/// This thread's current context, or nullptr.
CGContext* UIGraphicsGetCurrentContext();
std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext();
void UIGraphicsEndImageContext();
/// Makes `context` current on this thread until the matching pop.
void UIGraphicsPushContext(std::shared_ptr<CGContext> context);
void UIGraphicsPopContext();

}  // namespace zr::ui
