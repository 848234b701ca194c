// The symbol set of our pictures: simple line and shape icons drawn with cairo into a square
// box, in the current source colour. One look everywhere: round caps and joins, a stroke of
// about a tenth of the box, shapes kept inside a small margin.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

namespace zr::pictures {

/// Draws a glyph into the square (x, y, size, size) of `cr` with its current source.
/// Returns false when no glyph has that name.
bool drawGlyph(cairo_t* cr, const std::string& name, double x, double y, double size);

/// Every glyph name, in a stable order.
const std::vector<std::string>& glyphNames();

}  // namespace zr::pictures
