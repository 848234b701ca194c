// Drawing a view tree into a bitmap (the layer's renderInContext:), and
// saving a window as a PNG picture: how anyone looks at a headless screen.
//
// Each view is drawn at its place in its superview (center, bounds, the
// view's transform and the layer's transform about the centre; rotation and
// scale), back to front:
//   background colour (rounded by the layer's corner radius), then its own
//   content: an image view's displayed picture laid out by its content mode
//   (stretchable pictures 9-sliced when scaled to fill), a label's text
//   (vertically centred, aligned, wrapped and truncated as measured here), a
//   button's current background picture scaled to its bounds (its picture and
//   title are its image view and title label, placed by the button's own
//   image-and-title layout), then the subviews, clipped to the bounds (and
//   corner radius) when the view clips, then the layer's border on top.
// Hidden views and views with alpha 0 are skipped; a view with alpha below 1
// is composited as one group with that alpha. The tree is laid out first
// (layoutIfNeeded), as the display pass would.
//
// Main thread only (it reads the view tree); the bitmap it produces may go to
// any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "ui/CGContext.h"
#include "ui/UIImage.h"
#include "ui/UIView.h"

namespace zr::ui {

class UIWindow;

/// Draws `view` and its subtree into `context`, in the view's own (bounds)
/// coordinates at the context's current transform.
void renderInContext(UIView& view, CGContext& context);

/// A picture of the view (its bounds) at `scale`; nullptr when the view's
/// size is empty or too large. A window's picture is its screen (UIWindow.h "The
/// screen"): a window moved up shows moved up, with what lies below its bounds at the
/// bottom, as the handset shows it.
std::shared_ptr<UIImage> renderViewToImage(UIView& view, double scale = 1.0);

/// Renders the view as renderViewToImage does (a window: its screen) at `scale` and
/// writes it as a PNG file, atomically (a temporary file renamed into place).
platform::Status saveViewToPNGFile(UIView& view, const std::string& path, double scale = 1.0);

/// A rectangle of a picture, in pixels.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

/// A picture of a window's screen (UIWindow.h "The screen") that is kept up to date by drawing
/// only what changed: the window's dirty region (UIWindow.h "Drawing"), taken after the window
/// has been laid out. The first update, and one after the window's size, its place on the
/// screen or the scale changed, draws everything. The picture is opaque, black where no view
/// draws, as a screen is. Views wholly outside the region are
/// not drawn at all (their subviews are still visited, since a view that does not clip may
/// have subviews outside its bounds). Main thread, like the view tree it reads.
class WindowPicture {
public:
    /// Brings the picture up to date at `scale` pixels per point. The pixel rectangles that
    /// were drawn again (whole pixels covering the dirty region); empty when nothing changed.
    std::vector<PixelRect> update(UIWindow& window, double scale);
    /// The picture (ARGB32 of the window's screen at the scale); null before the first update.
    const std::shared_ptr<CGContext>& context() const { return context_; }
    /// Updates that drew something.
    long framesDrawn() const { return frames_; }

private:
    std::shared_ptr<CGContext> context_;
    CGSize size_{};
    double scale_ = 0;
    CGAffineTransform placement_ = CGAffineTransformIdentity;  // the window on its screen
    long frames_ = 0;
};

}  // namespace zr::ui
