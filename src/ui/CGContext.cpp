/*
 * Draws shapes and images into a Cairo ARGB bitmap in point coordinates and hands the result out
 * as images. Graphics state lives in two stacks that move together: Cairo's holds transform, clip,
 * caps and joins, while state_ holds colours, line width and global alpha. Setters for the latter
 * touch only state_; the drawing methods load them into Cairo just before painting. Transparency
 * layers add a third stack for the alpha to composite with. The UIGraphics functions keep a
 * per-thread stack of contexts, whose top is the current one.
 */
#include "ui/CGContext.h"

#include <algorithm>
#include <cmath>

#include "ui/UIImage.h"

namespace zr::ui {

namespace {

// The small tolerance absorbs rounding noise: 20.0000001 becomes 20, while 20.3 becomes 21.
// Non-finite and empty sizes give 0, and oversized ones are capped one above the limit, so the
// cast stays within int and the size still shows as too large.
int pixelsFor(CGFloat points, double scale) {
    double px = std::ceil(points * scale - 1e-6);
    return px < 1 || !std::isfinite(px) ? 0 : px > kMaxImageSide ? kMaxImageSide + 1 : static_cast<int>(px);
}

}  // namespace

// Takes over the caller's reference to the surface; cr_ holds another of its own. The scale set
// here lies beneath every saved state, so drawing in points survives any restore.
CGContext::CGContext(cairo_surface_t* surface, CGSize size, double scale)
    : surface_(surface),
      cr_(cairo_create(surface)),
      size_(size),
      scale_(scale),
      pixelWidth_(cairo_image_surface_get_width(surface)),
      pixelHeight_(cairo_image_surface_get_height(surface)) {
    cairo_scale(cr_, scale, scale);
}

CGContext::~CGContext() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

std::shared_ptr<CGContext> CGContext::createBitmap(CGSize size, double scale) {
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
    int w = pixelsFor(size.width, scale), h = pixelsFor(size.height, scale);
    if (!imageSizeAllowed(w, h)) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return std::shared_ptr<CGContext>(new CGContext(s, size, scale));
}

std::shared_ptr<CGContext> CGContext::createBitmapPixels(int width, int height) {
    return createBitmap(CGSizeMake(width, height), 1.0);
}

void CGContext::saveGState() {
    cairo_save(cr_);
    state_.push_back(state_.back());
}

void CGContext::restoreGState() {
    if (state_.size() <= 1) return;  // unbalanced restore: ignore rather than corrupt the stack
    state_.pop_back();
    cairo_restore(cr_);
}

void CGContext::translateCTM(CGFloat tx, CGFloat ty) { cairo_translate(cr_, tx, ty); }
void CGContext::scaleCTM(CGFloat sx, CGFloat sy) {
    if (sx == 0 || sy == 0) return;  // a singular matrix would put the context in an error state
    cairo_scale(cr_, sx, sy);
}
void CGContext::rotateCTM(CGFloat angle) { cairo_rotate(cr_, angle); }
void CGContext::concatCTM(const CGAffineTransform& t) {
    // A nearly singular matrix would put Cairo into a lasting error state. Scaling both axes by
    // 1e-7 has determinant 1e-14 and is ignored.
    if (std::fabs(t.a * t.d - t.b * t.c) < 1e-12) return;
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr_, &m);
}

void CGContext::setAlpha(CGFloat alpha) { state_.back().alpha = std::clamp<CGFloat>(alpha, 0, 1); }

void CGContext::setRGBFillColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    auto& f = state_.back().fill;
    f[0] = r;
    f[1] = g;
    f[2] = b;
    f[3] = a;
}
void CGContext::setRGBStrokeColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    auto& s = state_.back().stroke;
    s[0] = r;
    s[1] = g;
    s[2] = b;
    s[3] = a;
}
void CGContext::setLineWidth(CGFloat width) { state_.back().lineWidth = std::max<CGFloat>(0, width); }

// Fills and strokes share Cairo's single source, so the colour is loaded right before its use.
// Alpha is clamped before the product: colour alpha 2 under global alpha 0.5 gives 0.5, not 1.
void CGContext::setSource(const CGFloat rgba[4]) {
    cairo_set_source_rgba(cr_, rgba[0], rgba[1], rgba[2], std::clamp<CGFloat>(rgba[3], 0, 1) * state_.back().alpha);
}

void CGContext::fillRect(CGRect rect) {
    rect = CGRectStandardize(rect);
    setSource(state_.back().fill);
    cairo_rectangle(cr_, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_fill(cr_);
}

void CGContext::clearRect(CGRect rect) {
    rect = CGRectStandardize(rect);
    cairo_save(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(cr_, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void CGContext::strokeRect(CGRect rect) {
    rect = CGRectStandardize(rect);
    setSource(state_.back().stroke);
    cairo_set_line_width(cr_, state_.back().lineWidth);
    cairo_rectangle(cr_, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_stroke(cr_);
}

void CGContext::roundedRectPath(CGRect rect, CGFloat radius) {
    rect = CGRectStandardize(rect);
    CGFloat x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    // Half the shorter side is the limit: a radius of 50 on a 100 x 20 rectangle becomes 10.
    CGFloat r = std::clamp<CGFloat>(radius, 0, std::min(w, h) / 2);
    cairo_new_sub_path(cr_);
    if (r <= 0) {
        cairo_rectangle(cr_, x, y, w, h);
        return;
    }
    cairo_arc(cr_, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr_, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr_, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr_, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr_);
}

void CGContext::fillRoundedRect(CGRect rect, CGFloat radius) {
    setSource(state_.back().fill);
    roundedRectPath(rect, radius);
    cairo_fill(cr_);
}

void CGContext::strokeRoundedRectInside(CGRect rect, CGFloat radius) {
    CGFloat lw = state_.back().lineWidth;
    if (lw <= 0) return;
    // A stroke is centred on its path. For a 10 x 10 rectangle with width 2 and radius 4, the path
    // is 8 x 8 with radius 3, so the outer edge lands on the rectangle with radius 4.
    CGRect inner = CGRectInset(CGRectStandardize(rect), lw / 2, lw / 2);
    if (CGRectIsEmpty(inner)) return;
    setSource(state_.back().stroke);
    cairo_set_line_width(cr_, lw);
    roundedRectPath(inner, std::max<CGFloat>(0, radius - lw / 2));
    cairo_stroke(cr_);
}

void CGContext::beginPath() { cairo_new_path(cr_); }
void CGContext::moveToPoint(CGFloat x, CGFloat y) { cairo_move_to(cr_, x, y); }
void CGContext::addLineToPoint(CGFloat x, CGFloat y) { cairo_line_to(cr_, x, y); }
void CGContext::addArc(CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle) {
    // Cairo sweeps towards increasing angles and adds full turns until the end exceeds the start,
    // so pi/2 to 0 draws three quarters of a circle.
    cairo_arc(cr_, x, y, std::max<CGFloat>(0, radius), startAngle, endAngle);
}
void CGContext::addRoundedRect(CGRect rect, CGFloat radius) { roundedRectPath(rect, radius); }
void CGContext::closePath() { cairo_close_path(cr_); }

void CGContext::fillPath() {
    setSource(state_.back().fill);
    cairo_fill(cr_);
}

void CGContext::strokePath() {
    CGFloat lw = state_.back().lineWidth;
    if (lw <= 0) {
        cairo_new_path(cr_);
        return;
    }
    setSource(state_.back().stroke);
    cairo_set_line_width(cr_, lw);
    cairo_stroke(cr_);
}

bool CGContext::ellipsePath(CGRect rect) {
    rect = CGRectStandardize(rect);
    if (CGRectIsEmpty(rect)) return false;
    // Adds a unit circle under a transform that stretches it to the rectangle. Path points are
    // stored already transformed and survive the restore, so a later stroke keeps an even line
    // width instead of a stretched one. The empty check above prevents a zero scale.
    cairo_save(cr_);
    cairo_translate(cr_, rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2);
    cairo_scale(cr_, rect.size.width / 2, rect.size.height / 2);
    cairo_new_path(cr_);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr_);
    return true;
}

void CGContext::fillEllipseInRect(CGRect rect) {
    if (ellipsePath(rect)) fillPath();
}

void CGContext::strokeEllipseInRect(CGRect rect) {
    if (ellipsePath(rect)) strokePath();
}

void CGContext::strokeLine(CGPoint a, CGPoint b) {
    cairo_new_path(cr_);
    cairo_move_to(cr_, a.x, a.y);
    cairo_line_to(cr_, b.x, b.y);
    strokePath();
}

void CGContext::setRoundLineCaps(bool round) {
    cairo_set_line_cap(cr_, round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_, round ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
}

void CGContext::fillVerticalGradient(CGRect rect, const CGFloat top[4], const CGFloat bottom[4], CGFloat radius) {
    rect = CGRectStandardize(rect);
    if (CGRectIsEmpty(rect)) return;
    CGFloat a = state_.back().alpha;
    // The gradient runs over the rectangle's own height, so y 10 with height 20 blends from 10 to
    // 30. Global alpha goes into each stop because setSource is bypassed.
    cairo_pattern_t* pattern = cairo_pattern_create_linear(0, rect.origin.y, 0, rect.origin.y + rect.size.height);
    cairo_pattern_add_color_stop_rgba(pattern, 0, top[0], top[1], top[2], std::clamp<CGFloat>(top[3], 0, 1) * a);
    cairo_pattern_add_color_stop_rgba(pattern, 1, bottom[0], bottom[1], bottom[2],
                                      std::clamp<CGFloat>(bottom[3], 0, 1) * a);
    cairo_set_source(cr_, pattern);
    roundedRectPath(rect, radius);
    cairo_fill(cr_);
    cairo_pattern_destroy(pattern);
}

void CGContext::clipToRect(CGRect rect) {
    rect = CGRectStandardize(rect);
    cairo_rectangle(cr_, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr_);
}

void CGContext::clipToRects(const std::vector<CGRect>& rects) {
    // Earlier points would widen the clip, so they are dropped. Standardized rectangles all wind
    // the same way, so overlaps stay inside under the default fill rule; an empty list clips
    // everything away.
    cairo_new_path(cr_);
    for (CGRect r : rects) {
        r = CGRectStandardize(r);
        cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
    }
    cairo_clip(cr_);
}

CGRect CGContext::clipBoundingBox() const {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

void CGContext::clipToRoundedRect(CGRect rect, CGFloat radius) {
    roundedRectPath(rect, radius);
    cairo_clip(cr_);
}

void CGContext::drawImage(const CGImage& image, CGRect rect, CGFloat alpha) {
    drawSurface(image.surface(), image.width(), image.height(), rect, alpha);
}

void CGContext::drawSurface(cairo_surface_t* surface, int width, int height, CGRect rect, CGFloat alpha) {
    rect = CGRectStandardize(rect);
    if (CGRectIsEmpty(rect) || !std::isfinite(rect.size.width) || !std::isfinite(rect.size.height)) return;
    cairo_save(cr_);
    // Painting covers the whole clip, and the padded source has no outer edge, so this clip is
    // what confines the image to the rectangle.
    cairo_rectangle(cr_, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr_);
    cairo_translate(cr_, rect.origin.x, rect.origin.y);
    cairo_scale(cr_, rect.size.width / width, rect.size.height / height);
    cairo_set_source_surface(cr_, surface, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr_);
    // Pad: the edge pixels reach the rectangle's edges instead of fading out.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    cairo_paint_with_alpha(cr_, std::clamp<CGFloat>(alpha, 0, 1) * state_.back().alpha);
    cairo_restore(cr_);
}

void CGContext::drawImagePart(const CGImage& image, CGRect source, CGRect rect, CGFloat alpha) {
    // The part reads the picture's pixels in place: a stretched picture draws nine parts each time.
    cairo_surface_t* part = image.createPartSurface(source);
    if (!part) return;
    drawSurface(part, cairo_image_surface_get_width(part), cairo_image_surface_get_height(part), rect, alpha);
    cairo_surface_destroy(part);
}

void CGContext::beginTransparencyLayer(CGFloat alpha) {
    // The global alpha moves from the single shapes to the group. Two overlapping shapes at 0.5
    // drawn one by one would cover 0.75 where they meet; grouped, they cover 0.5 throughout. The
    // state is saved before alpha is reset, so the end call restores the old value.
    CGFloat composite = std::clamp<CGFloat>(alpha, 0, 1) * state_.back().alpha;
    saveGState();
    state_.back().alpha = 1;
    layerAlphas_.push_back(composite);
    cairo_push_group(cr_);
}

void CGContext::endTransparencyLayer() {
    if (layerAlphas_.empty()) return;
    CGFloat composite = layerAlphas_.back();
    layerAlphas_.pop_back();
    // Undoes the begin steps in reverse. Saves made inside the layer must be restored by now, or
    // Cairo's nesting no longer matches.
    cairo_pop_group_to_source(cr_);
    cairo_paint_with_alpha(cr_, composite);
    restoreGState();
}

std::shared_ptr<const CGImage> CGContext::makeImage() {
    // Pending drawing must reach the pixels before they are read. The extra surface reference goes
    // to the temporary image, so the context keeps its own.
    cairo_surface_flush(surface_);
    auto whole = CGImage::adoptSurface(cairo_surface_reference(surface_));
    // A copy, so later drawing does not change the snapshot.
    return whole ? whole->createWithImageInRect(CGRectMake(0, 0, pixelWidth_, pixelHeight_)) : nullptr;
}

std::shared_ptr<UIImage> CGContext::makeUIImage() { return UIImage::imageWithCGImageScale(makeImage(), scale_); }

std::shared_ptr<UIImage> CGContext::finishUIImage(std::shared_ptr<CGContext> context) {
    if (!context) return nullptr;
    // The parameter itself counts as one, so a caller gets the direct path only by moving its
    // pointer in; a kept copy means drawing could continue, hence the snapshot.
    if (context.use_count() != 1) return context->makeUIImage();
    const double scale = context->scale_;
    cairo_surface_flush(context->surface_);
    auto whole = CGImage::adoptSurface(cairo_surface_reference(context->surface_));
    // Nothing draws into the bitmap after this: the context was the only way to it.
    context.reset();
    return UIImage::imageWithCGImageScale(std::move(whole), scale);
}

RGBA8 CGContext::pixelAt(int x, int y) {
    cairo_surface_flush(surface_);
    auto whole = CGImage::adoptSurface(cairo_surface_reference(surface_));
    return whole ? whole->pixelAt(x, y) : RGBA8{};
}

// --- UIGraphics ---------------------------------------------------------

namespace {
thread_local std::vector<std::shared_ptr<CGContext>> currentContexts;
}

void UIGraphicsBeginImageContextWithOptions(CGSize size, bool /*opaque: always ARGB*/, double scale) {
    // Pushed even when creation fails, so that the matching End stays balanced.
    currentContexts.push_back(CGContext::createBitmap(size, scale > 0 ? scale : 1.0));
}
void UIGraphicsBeginImageContext(CGSize size) { UIGraphicsBeginImageContextWithOptions(size, false, 1.0); }
// A failed context on top gives null rather than the one beneath, so its drawing does not land in
// the outer bitmap.
CGContext* UIGraphicsGetCurrentContext() { return currentContexts.empty() ? nullptr : currentContexts.back().get(); }
std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext() {
    CGContext* c = UIGraphicsGetCurrentContext();
    return c ? c->makeUIImage() : nullptr;
}
void UIGraphicsEndImageContext() {
    if (!currentContexts.empty()) currentContexts.pop_back();
}
void UIGraphicsPushContext(std::shared_ptr<CGContext> context) { currentContexts.push_back(std::move(context)); }
// Both kinds of entry share one stack, so pushes and begins must be closed in reverse order.
void UIGraphicsPopContext() { UIGraphicsEndImageContext(); }

}  // namespace zr::ui
