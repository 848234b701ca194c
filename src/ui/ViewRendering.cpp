#include "ui/ViewRendering.h"

#include <cmath>
#include <utility>

#include "platform/Files.h"
#include "ui/ImageCodec.h"
#include "ui/TextDrawing.h"
#include "ui/UIButton.h"
#include "ui/UIImageView.h"
#include "ui/UILabel.h"
#include "ui/UIWindow.h"

namespace zr::ui {

namespace {

void setFill(CGContext& ctx, const UIColor& c) { ctx.setRGBFillColor(c.red, c.green, c.blue, c.alpha); }

// The affine part of a layer transform (rotation, scale and translation in the plane).
CGAffineTransform affinePart(const CATransform3D& t) { return {t.m11, t.m12, t.m21, t.m22, t.m41, t.m42}; }

void renderSubtree(UIView& view, CGContext& ctx) {
    CGRect bounds = view.bounds();
    const CALayer& layer = std::as_const(view).layer();
    // Only what falls inside the clip is drawn: a frame that draws a small region skips the
    // views outside it (a view that clips takes its subtree with it).
    const bool inClip = CGRectIntersectsRect(ctx.clipBoundingBox(), bounds);
    if (!inClip && view.clipsToBounds()) return;
    if (inClip) {
        if (auto bg = view.backgroundColor(); bg && bg->alpha > 0) {
            setFill(ctx, *bg);
            ctx.fillRoundedRect(bounds, layer.cornerRadius);
        }
    }
    ctx.saveGState();
    if (view.clipsToBounds()) ctx.clipToRoundedRect(bounds, layer.cornerRadius);
    if (inClip) {
        ctx.saveGState();
        view.drawRect(bounds);
        ctx.restoreGState();
    }

    for (const UIViewPtr& sub : view.subviews()) {
        if (!sub || sub->isHidden() || sub->alpha() <= 0) continue;
        ctx.saveGState();
        // Into the subview's coordinates: its centre, its transforms about the
        // centre, then its bounds' origin.
        CGRect sb = sub->bounds();
        CGPoint c = sub->center();
        ctx.translateCTM(c.x, c.y);
        ctx.concatCTM(sub->transform());
        if (const auto& lt = std::as_const(*sub).layer().transform; !CATransform3DIsIdentity(lt))
            ctx.concatCTM(affinePart(lt));
        ctx.translateCTM(-sb.origin.x - sb.size.width / 2, -sb.origin.y - sb.size.height / 2);
        bool group = sub->alpha() < 1;
        if (group) ctx.beginTransparencyLayer(sub->alpha());
        renderSubtree(*sub, ctx);
        if (group) ctx.endTransparencyLayer();
        ctx.restoreGState();
    }
    ctx.restoreGState();

    if (inClip && layer.borderWidth > 0) {
        const UIColor& b = layer.borderColor;
        ctx.setRGBStrokeColor(b.red, b.green, b.blue, b.alpha);
        ctx.setLineWidth(layer.borderWidth);
        ctx.strokeRoundedRectInside(bounds, layer.cornerRadius);
        ctx.setLineWidth(1);
    }
}

// Where a picture of `view` puts it: a window on its screen, as it stands there (a moved window
// shows moved); any other view at the picture's origin, as the layer's renderInContext does.
CGAffineTransform pictureTransform(UIView& view) {
    if (auto* window = dynamic_cast<UIWindow*>(&view)) return window->transformToScreen();
    const CGRect bounds = view.bounds();
    return CGAffineTransformMakeTranslation(-bounds.origin.x, -bounds.origin.y);
}

}  // namespace

void renderInContext(UIView& view, CGContext& context) {
    ZR_DCHECK_UI_THREAD(view);
    view.layoutIfNeeded();
    // drawRect draws into the current context.
    UIGraphicsPushContext(std::shared_ptr<CGContext>(&context, [](CGContext*) {}));
    context.saveGState();
    bool group = view.alpha() < 1;
    if (!view.isHidden() && view.alpha() > 0) {
        if (group) context.beginTransparencyLayer(view.alpha());
        renderSubtree(view, context);
        if (group) context.endTransparencyLayer();
    }
    context.restoreGState();
    UIGraphicsPopContext();
}

std::shared_ptr<UIImage> renderViewToImage(UIView& view, double scale) {
    CGRect bounds = view.bounds();
    auto ctx = CGContext::createBitmap(bounds.size, scale);
    if (!ctx) return nullptr;
    ctx->concatCTM(pictureTransform(view));
    renderInContext(view, *ctx);
    return CGContext::finishUIImage(std::move(ctx));
}

platform::Status saveViewToPNGFile(UIView& view, const std::string& path, double scale) {
    auto image = renderViewToImage(view, scale);
    if (!image)
        return platform::Error::withDescription(kImageErrorDomain, kImageErrorTooLarge,
                                                "The view has no size that can be drawn.");
    auto png = encodePNG(*image->cgImage());
    if (!png.ok()) return png.error();
    auto written = platform::writeFileAtomically(path, *png);
    if (!written.ok()) return written.error();
    return platform::Status::success();
}

// --- WindowPicture ---

std::vector<PixelRect> WindowPicture::update(UIWindow& window, double scale) {
    ZR_DCHECK_MAIN_THREAD();
    window.layoutIfNeeded();
    std::vector<CGRect> region = window.takeDirtyRegion();
    // The picture is the window's screen: the region is taken there.
    const CGSize size = window.bounds().size;
    const CGAffineTransform toScreen = window.transformToScreen();
    for (CGRect& r : region) r = CGRectApplyAffineTransform(r, toScreen);
    const bool whole = !context_ || size != size_ || scale != scale_ || toScreen != placement_;
    if (!context_ || size != size_ || scale != scale_) {
        context_ = CGContext::createBitmap(size, scale);
        size_ = size;
        scale_ = scale;
        if (!context_) return {};
    }
    // A window that moved on its screen moved everything it shows.
    placement_ = toScreen;
    if (whole) region.assign(1, CGRectMake(0, 0, size.width, size.height));
    // Whole pixels: a rectangle that starts or ends inside a pixel takes the pixel.
    std::vector<PixelRect> pixels;
    std::vector<CGRect> clip;
    const int width = context_->pixelWidth(), height = context_->pixelHeight();
    for (const CGRect& r : region) {
        const int x0 = std::max(0, static_cast<int>(std::floor(r.origin.x * scale)));
        const int y0 = std::max(0, static_cast<int>(std::floor(r.origin.y * scale)));
        const int x1 = std::min(width, static_cast<int>(std::ceil(CGRectGetMaxX(r) * scale)));
        const int y1 = std::min(height, static_cast<int>(std::ceil(CGRectGetMaxY(r) * scale)));
        if (x1 <= x0 || y1 <= y0) continue;
        pixels.push_back({x0, y0, x1 - x0, y1 - y0});
        clip.push_back(CGRectMake(x0 / scale, y0 / scale, (x1 - x0) / scale, (y1 - y0) / scale));
    }
    if (pixels.empty()) return {};
    CGContext& ctx = *context_;
    ctx.saveGState();
    ctx.clipToRects(clip);
    ctx.setRGBFillColor(0, 0, 0, 1);
    ctx.fillRect(CGRectMake(0, 0, size_.width, size_.height));
    ctx.concatCTM(toScreen);
    renderInContext(window, ctx);
    ctx.restoreGState();
    cairo_surface_flush(ctx.surface());
    ++frames_;
    return pixels;
}

}  // namespace zr::ui
