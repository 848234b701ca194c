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

#include "platform/Error.h"
#include "ui/CGContext.h"
#include "ui/UIImage.h"
#include "ui/UIView.h"

namespace zr::ui {

/// Draws `view` and its subtree into `context`, in the view's own (bounds)
/// coordinates at the context's current transform.
void renderInContext(UIView& view, CGContext& context);

/// A picture of the view (its bounds) at `scale`; nullptr when the view's
/// size is empty or too large.
std::shared_ptr<UIImage> renderViewToImage(UIView& view, double scale = 1.0);

/// Renders the window (or any root view) at `scale` and writes it as a PNG
/// file, atomically (a temporary file renamed into place).
platform::Status saveViewToPNGFile(UIView& view, const std::string& path, double scale = 1.0);

}  // namespace zr::ui
