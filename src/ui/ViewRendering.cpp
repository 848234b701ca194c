#include "ui/ViewRendering.h"

#include "platform/Files.h"
#include "ui/ImageCodec.h"
#include "ui/TextDrawing.h"
#include "ui/UIButton.h"
#include "ui/UIImageView.h"
#include "ui/UILabel.h"

namespace zr::ui {

namespace {

void setFill(CGContext& ctx, const UIColor& c) { ctx.setRGBFillColor(c.red, c.green, c.blue, c.alpha); }

// The affine part of a layer transform (rotation, scale and translation in the plane).
CGAffineTransform affinePart(const CATransform3D& t) { return {t.m11, t.m12, t.m21, t.m22, t.m41, t.m42}; }

void renderSubtree(UIView& view, CGContext& ctx) {
    CGRect bounds = view.bounds();
    const CALayer& layer = view.layer();
    if (auto bg = view.backgroundColor(); bg && bg->alpha > 0) {
        setFill(ctx, *bg);
        ctx.fillRoundedRect(bounds, layer.cornerRadius);
    }
    ctx.saveGState();
    if (view.clipsToBounds()) ctx.clipToRoundedRect(bounds, layer.cornerRadius);
    ctx.saveGState();
    view.drawRect(bounds);
    ctx.restoreGState();

    for (const UIViewPtr& sub : view.subviews()) {
        if (!sub || sub->isHidden() || sub->alpha() <= 0) continue;
        ctx.saveGState();
        // Into the subview's coordinates: its centre, its transforms about the
        // centre, then its bounds' origin.
        CGRect sb = sub->bounds();
        CGPoint c = sub->center();
        ctx.translateCTM(c.x, c.y);
        ctx.concatCTM(sub->transform());
        if (!CATransform3DIsIdentity(sub->layer().transform)) ctx.concatCTM(affinePart(sub->layer().transform));
        ctx.translateCTM(-sb.origin.x - sb.size.width / 2, -sb.origin.y - sb.size.height / 2);
        bool group = sub->alpha() < 1;
        if (group) ctx.beginTransparencyLayer(sub->alpha());
        renderSubtree(*sub, ctx);
        if (group) ctx.endTransparencyLayer();
        ctx.restoreGState();
    }
    ctx.restoreGState();

    if (layer.borderWidth > 0) {
        const UIColor& b = layer.borderColor;
        ctx.setRGBStrokeColor(b.red, b.green, b.blue, b.alpha);
        ctx.setLineWidth(layer.borderWidth);
        ctx.strokeRoundedRectInside(bounds, layer.cornerRadius);
        ctx.setLineWidth(1);
    }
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
    ctx->translateCTM(-bounds.origin.x, -bounds.origin.y);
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

}  // namespace zr::ui
