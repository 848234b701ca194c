/*
 * Draws small named pictures on a cairo context. A static table maps each name to a painter, which
 * builds paths with the shared shape helpers and strokes or fills them in a unit box, with y
 * growing downwards in cairo's default axes. drawGlyph() looks the name up, maps the unit box onto
 * the wanted square and runs the painter; glyphNames() lists the keys of the same table. The
 * helpers share cairo's current path: some leave a path for the caller to paint, others paint and
 * so empty it, which makes the order of calls matter. No colour is set, so the caller's source is
 * used.
 */
#include "Glyphs.h"

#include <cmath>
#include <functional>
#include <map>

namespace zr::pictures {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLine = 0.085;  // stroke width, in units of the box

using Painter = std::function<void(cairo_t*)>;

// Paints the whole current path and then clears it, so parts that need another width have to be
// stroked separately. Round caps reach half the width, 0.0425 by default, beyond the end points;
// shapes near the edge of the box need that margin.
void stroke(cairo_t* cr, double width = kLine) {
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

// cairo_move_to() starts a new subpath but does not drop the old one. A path still pending here
// would be stroked along with the line, so fill or stroke it first.
void line(cairo_t* cr, double x1, double y1, double x2, double y2, double width = kLine) {
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    stroke(cr, width);
}

// Takes x, y pairs and leaves the path for the caller to fill or stroke. At least one pair is
// required, since the first two values are read unchecked; an odd value at the end is ignored by
// the loop condition. With close = false the outline stays open, as arrow heads and brackets need.
void poly(cairo_t* cr, std::initializer_list<double> xy, bool close = true) {
    const double* p = xy.begin();
    cairo_move_to(cr, p[0], p[1]);
    for (std::size_t i = 2; i + 1 < xy.size(); i += 2) cairo_line_to(cr, p[i], p[i + 1]);
    if (close) cairo_close_path(cr);
}

void roundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // A radius above half the shorter side would make the corner arcs overlap. At exactly half, as
    // in the "mouse" body (0.44 wide, radius 0.22), the ends become half circles.
    r = std::min(r, std::min(w, h) / 2);
    // Without a new subpath cairo_arc() would draw a line from the current point of an earlier
    // shape. Within the rectangle that same behaviour is wanted: it draws the straight edges
    // between the four corner arcs.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

void circle(cairo_t* cr, double cx, double cy, double r) {
    // Keeps the circle apart from shapes already in the path, so several can be collected and
    // painted by one call.
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
}

/// An arrow from (x1, y1) to (x2, y2) with an open head.
void arrow(cairo_t* cr, double x1, double y1, double x2, double y2, double head = 0.2) {
    line(cr, x1, y1, x2, y2);
    double a = std::atan2(y2 - y1, x2 - x1);
    // The arms leave the tip at 2.5 radians, about 143 degrees, from the direction of travel, so
    // they lean back some 37 degrees off the shaft. For "arrow_right", with its tip at (0.8, 0.5)
    // and head 0.24, they end near (0.61, 0.64) and (0.61, 0.36).
    poly(cr, {x2 + head * std::cos(a + 2.5), y2 + head * std::sin(a + 2.5), x2, y2, x2 + head * std::cos(a - 2.5),
              y2 + head * std::sin(a - 2.5)},
         false);
    stroke(cr);
}

/// An arc with an arrow head at its end (angles in radians, clockwise on screen).
void arcArrow(cairo_t* cr, double cx, double cy, double r, double from, double to, bool negative = false) {
    cairo_new_sub_path(cr);
    if (negative)
        cairo_arc_negative(cr, cx, cy, r, from, to);
    else
        cairo_arc(cr, cx, cy, r, from, to);
    stroke(cr);
    double ex = cx + r * std::cos(to), ey = cy + r * std::sin(to);
    // The direction of travel at the end is a quarter turn ahead of the radius, or behind it when
    // the arc runs backwards. "undo" ends at the left, at -1.05 pi, so its head points down.
    double tangent = to + (negative ? -kPi / 2 : kPi / 2);
    double h = 0.17;
    poly(cr, {ex + h * std::cos(tangent + 2.6), ey + h * std::sin(tangent + 2.6), ex, ey,
              ex + h * std::cos(tangent - 2.6), ey + h * std::sin(tangent - 2.6)},
         false);
    stroke(cr);
}

// Paints at once and leaves an empty path, so the waves or the cross can be added after it. The
// cone ends at x = 0.46, which is also the centre of the wave arcs.
void speaker(cairo_t* cr) {
    poly(cr, {0.1, 0.38, 0.26, 0.38, 0.46, 0.2, 0.46, 0.8, 0.26, 0.62, 0.1, 0.62});
    cairo_fill(cr);
}

void sun(cairo_t* cr, double core, double rayFrom, double rayTo) {
    circle(cr, 0.5, 0.5, core);
    cairo_fill(cr);
    // Eight rays, one each 45 degrees. Half a stroke width, 0.0425, is added at both ends by the
    // round caps, so `rayFrom` must exceed `core` by more than that to leave a gap.
    for (int i = 0; i < 8; ++i) {
        double a = i * kPi / 4;
        line(cr, 0.5 + rayFrom * std::cos(a), 0.5 + rayFrom * std::sin(a), 0.5 + rayTo * std::cos(a),
             0.5 + rayTo * std::sin(a));
    }
}

void magnifier(cairo_t* cr) {
    circle(cr, 0.43, 0.43, 0.24);
    stroke(cr);
    // The handle starts about 0.255 from the lens centre, inside the ring's outer edge at 0.2825,
    // so the two join without a gap.
    line(cr, 0.61, 0.61, 0.84, 0.84, kLine * 1.5);
}

void star(cairo_t* cr, double cx, double cy, double outer, double inner) {
    // Ten corners in steps of 36 degrees from the top; even ones lie on the outer radius, odd ones
    // on the inner. The path is left for the caller to paint.
    for (int i = 0; i < 10; ++i) {
        double r = i % 2 ? inner : outer;
        double a = -kPi / 2 + i * kPi / 5;
        if (i == 0)
            cairo_move_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
        else
            cairo_line_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
    }
    cairo_close_path(cr);
}

const std::map<std::string, Painter>& painters() {
    // Built on the first call and kept for the rest of the program, so references to it stay
    // valid. Painters expect an empty path, draw in the unit box and leave the path empty again.
    // Keys must be unique, as the map would silently keep a single entry for a repeated name.
    static const std::map<std::string, Painter> table = {
        // --- Media ---
        {"play", [](cairo_t* cr) { poly(cr, {0.3, 0.18, 0.82, 0.5, 0.3, 0.82}); cairo_fill(cr); }},
        {"pause", [](cairo_t* cr) {
             roundRect(cr, 0.24, 0.2, 0.17, 0.6, 0.04);
             roundRect(cr, 0.59, 0.2, 0.17, 0.6, 0.04);
             cairo_fill(cr);
         }},
        {"stop", [](cairo_t* cr) { roundRect(cr, 0.24, 0.24, 0.52, 0.52, 0.06); cairo_fill(cr); }},
        {"next", [](cairo_t* cr) {
             poly(cr, {0.2, 0.22, 0.64, 0.5, 0.2, 0.78});
             roundRect(cr, 0.67, 0.22, 0.11, 0.56, 0.03);
             cairo_fill(cr);
         }},
        {"prev", [](cairo_t* cr) {
             // "prev" is "next" mirrored at x = 0.5: 0.2 becomes 0.8, and the bar from 0.67 to
             // 0.78 becomes 0.22 to 0.33. "ffwd" and "rewind" pair up in the same way, so change
             // both partners together.
             poly(cr, {0.8, 0.22, 0.36, 0.5, 0.8, 0.78});
             roundRect(cr, 0.22, 0.22, 0.11, 0.56, 0.03);
             cairo_fill(cr);
         }},
        {"ffwd", [](cairo_t* cr) {
             poly(cr, {0.12, 0.24, 0.5, 0.5, 0.12, 0.76});
             poly(cr, {0.5, 0.24, 0.88, 0.5, 0.5, 0.76});
             cairo_fill(cr);
         }},
        {"rewind", [](cairo_t* cr) {
             poly(cr, {0.88, 0.24, 0.5, 0.5, 0.88, 0.76});
             poly(cr, {0.5, 0.24, 0.12, 0.5, 0.5, 0.76});
             cairo_fill(cr);
         }},
        {"record", [](cairo_t* cr) { circle(cr, 0.5, 0.5, 0.28); cairo_fill(cr); }},
        {"eject", [](cairo_t* cr) {
             poly(cr, {0.5, 0.18, 0.82, 0.56, 0.18, 0.56});
             roundRect(cr, 0.18, 0.66, 0.64, 0.12, 0.03);
             cairo_fill(cr);
         }},
        {"shuffle", [](cairo_t* cr) {
             cairo_move_to(cr, 0.12, 0.3);
             cairo_curve_to(cr, 0.45, 0.3, 0.5, 0.7, 0.84, 0.7);
             stroke(cr);
             cairo_move_to(cr, 0.12, 0.7);
             cairo_curve_to(cr, 0.45, 0.7, 0.5, 0.3, 0.84, 0.3);
             stroke(cr);
             poly(cr, {0.72, 0.2, 0.86, 0.3, 0.72, 0.4}, false);
             stroke(cr);
             poly(cr, {0.72, 0.6, 0.86, 0.7, 0.72, 0.8}, false);
             stroke(cr);
         }},
        {"repeat", [](cairo_t* cr) {
             poly(cr, {0.78, 0.36, 0.78, 0.3, 0.22, 0.3, 0.22, 0.56}, false);
             stroke(cr);
             // The lower half is the upper half turned by 180 degrees: each (x, y) becomes (1 - x,
             // 1 - y), for example (0.78, 0.36) to (0.22, 0.64).
             poly(cr, {0.22, 0.64, 0.22, 0.7, 0.78, 0.7, 0.78, 0.44}, false);
             stroke(cr);
             poly(cr, {0.66, 0.2, 0.78, 0.3, 0.66, 0.4}, false);
             stroke(cr);
             poly(cr, {0.34, 0.6, 0.22, 0.7, 0.34, 0.8}, false);
             stroke(cr);
         }},
        {"speaker", [](cairo_t* cr) { speaker(cr); }},
        {"volumeup", [](cairo_t* cr) {
             speaker(cr);
             cairo_new_sub_path(cr);
             cairo_arc(cr, 0.46, 0.5, 0.17, -0.8, 0.8);
             stroke(cr);
             cairo_new_sub_path(cr);
             cairo_arc(cr, 0.46, 0.5, 0.33, -0.85, 0.85);
             stroke(cr);
         }},
        {"volumedown", [](cairo_t* cr) {
             speaker(cr);
             cairo_new_sub_path(cr);
             cairo_arc(cr, 0.46, 0.5, 0.17, -0.8, 0.8);
             stroke(cr);
         }},
        {"mute", [](cairo_t* cr) {
             speaker(cr);
             line(cr, 0.6, 0.38, 0.84, 0.62);
             line(cr, 0.84, 0.38, 0.6, 0.62);
         }},
        {"music", [](cairo_t* cr) {
             poly(cr, {0.36, 0.7, 0.36, 0.24, 0.8, 0.16, 0.8, 0.62}, false);
             stroke(cr);
             cairo_save(cr);
             // Moving before scaling keeps the note head centred at this point while it is
             // stretched to 0.1125 by 0.09. cairo_restore() resets the transformation but keeps
             // the path, so both heads can be filled together at the end.
             cairo_translate(cr, 0.27, 0.72);
             cairo_scale(cr, 1.25, 1);
             circle(cr, 0, 0, 0.09);
             cairo_restore(cr);
             cairo_save(cr);
             cairo_translate(cr, 0.71, 0.64);
             cairo_scale(cr, 1.25, 1);
             circle(cr, 0, 0, 0.09);
             cairo_restore(cr);
             cairo_fill(cr);
         }},
        {"film", [](cairo_t* cr) {
             roundRect(cr, 0.14, 0.2, 0.72, 0.6, 0.06);
             stroke(cr);
             for (int i = 0; i < 4; ++i) {
                 // The holes start at 0.22, 0.38, 0.54 and 0.70, which leaves 0.08 to the frame on
                 // either side.
                 cairo_rectangle(cr, 0.22 + i * 0.16, 0.27, 0.08, 0.07);
                 cairo_rectangle(cr, 0.22 + i * 0.16, 0.66, 0.08, 0.07);
             }
             cairo_fill(cr);
             line(cr, 0.14, 0.4, 0.86, 0.4, kLine * 0.6);
             line(cr, 0.14, 0.6, 0.86, 0.6, kLine * 0.6);
         }},
        {"photo", [](cairo_t* cr) {
             roundRect(cr, 0.12, 0.2, 0.76, 0.6, 0.06);
             stroke(cr);
             poly(cr, {0.18, 0.74, 0.42, 0.46, 0.58, 0.62, 0.67, 0.52, 0.82, 0.74});
             cairo_fill(cr);
             circle(cr, 0.68, 0.35, 0.06);
             cairo_fill(cr);
         }},
        {"fullscreen", [](cairo_t* cr) {
             poly(cr, {0.18, 0.38, 0.18, 0.18, 0.38, 0.18}, false);
             stroke(cr);
             poly(cr, {0.62, 0.18, 0.82, 0.18, 0.82, 0.38}, false);
             stroke(cr);
             poly(cr, {0.82, 0.62, 0.82, 0.82, 0.62, 0.82}, false);
             stroke(cr);
             poly(cr, {0.38, 0.82, 0.18, 0.82, 0.18, 0.62}, false);
             stroke(cr);
         }},
        // --- Light and system ---
        {"bright", [](cairo_t* cr) { sun(cr, 0.15, 0.25, 0.38); }},
        {"dim", [](cairo_t* cr) { sun(cr, 0.12, 0.22, 0.26); }},
        {"sleep", [](cairo_t* cr) {
             // With the even-odd rule the clip covers points inside exactly one of the circles,
             // that is, two crescents. Filling the first circle through it paints its own
             // crescent: (0.3, 0.6) is painted, (0.6, 0.45) lies in both circles and is not, and
             // (0.85, 0.4) is in the clip but outside the filled circle.
             cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
             circle(cr, 0.48, 0.52, 0.3);
             circle(cr, 0.64, 0.4, 0.25);
             cairo_clip(cr);
             circle(cr, 0.48, 0.52, 0.3);
             cairo_fill(cr);
             // Drops any clip set before the glyph as well; the cairo_restore() in drawGlyph()
             // brings the caller's clip back.
             cairo_reset_clip(cr);
             cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
         }},
        {"power", [](cairo_t* cr) {
             cairo_new_sub_path(cr);
             // Leaves out 0.65 radians on each side of straight up, about 74 degrees in all, where
             // the vertical bar passes.
             cairo_arc(cr, 0.5, 0.54, 0.28, -kPi / 2 + 0.65, 3 * kPi / 2 - 0.65);
             stroke(cr);
             line(cr, 0.5, 0.16, 0.5, 0.5);
         }},
        {"expose", [](cairo_t* cr) {
             roundRect(cr, 0.16, 0.18, 0.68, 0.3, 0.05);
             roundRect(cr, 0.16, 0.58, 0.3, 0.24, 0.05);
             roundRect(cr, 0.54, 0.58, 0.3, 0.24, 0.05);
             stroke(cr);
         }},
        {"dashboard", [](cairo_t* cr) {
             cairo_new_sub_path(cr);
             // Angles grow clockwise on screen, so 0.9 pi to 2.1 pi runs from the lower left over
             // the top to the lower right, 216 degrees.
             cairo_arc(cr, 0.5, 0.6, 0.34, kPi * 0.9, kPi * 2.1);
             stroke(cr);
             line(cr, 0.5, 0.6, 0.68, 0.4);
             circle(cr, 0.5, 0.6, 0.06);
             cairo_fill(cr);
         }},
        {"house", [](cairo_t* cr) {
             poly(cr, {0.14, 0.5, 0.5, 0.18, 0.86, 0.5}, false);
             stroke(cr);
             poly(cr, {0.24, 0.44, 0.24, 0.82, 0.42, 0.82, 0.42, 0.62, 0.58, 0.62, 0.58, 0.82, 0.76, 0.82, 0.76, 0.44},
                  false);
             stroke(cr);
         }},
        {"star", [](cairo_t* cr) { star(cr, 0.5, 0.53, 0.36, 0.15); cairo_fill(cr); }},
        {"search", [](cairo_t* cr) { magnifier(cr); }},
        {"zoomin", [](cairo_t* cr) {
             magnifier(cr);
             line(cr, 0.32, 0.43, 0.54, 0.43, kLine * 0.8);
             line(cr, 0.43, 0.32, 0.43, 0.54, kLine * 0.8);
         }},
        {"zoomout", [](cairo_t* cr) {
             magnifier(cr);
             line(cr, 0.32, 0.43, 0.54, 0.43, kLine * 0.8);
         }},
        {"mail", [](cairo_t* cr) {
             roundRect(cr, 0.12, 0.24, 0.76, 0.52, 0.06);
             stroke(cr);
             poly(cr, {0.14, 0.28, 0.5, 0.54, 0.86, 0.28}, false);
             stroke(cr);
         }},
        {"gear", [](cairo_t* cr) {
             for (int i = 0; i < 8; ++i) {
                 cairo_save(cr);
                 cairo_translate(cr, 0.5, 0.5);
                 cairo_rotate(cr, i * kPi / 4);
                 roundRect(cr, -0.075, -0.4, 0.15, 0.2, 0.03);
                 // Each tooth is filled before the even-odd rule is set. The teeth reach in to 0.2
                 // and overlap the disc of radius 0.25, and in one even-odd path those overlaps
                 // would become holes.
                 cairo_fill(cr);
                 cairo_restore(cr);
             }
             cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
             circle(cr, 0.5, 0.5, 0.25);
             // Both circles run the same way round, so the winding rule would fill the middle;
             // even-odd leaves the hub open.
             circle(cr, 0.5, 0.5, 0.1);
             cairo_fill(cr);
             cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
         }},
        {"info", [](cairo_t* cr) {
             circle(cr, 0.5, 0.5, 0.34);
             stroke(cr);
             line(cr, 0.5, 0.46, 0.5, 0.68);
             circle(cr, 0.5, 0.33, 0.05);
             cairo_fill(cr);
         }},
        {"cloud", [](cairo_t* cr) {
             circle(cr, 0.36, 0.56, 0.17);
             circle(cr, 0.55, 0.45, 0.22);
             circle(cr, 0.72, 0.6, 0.14);
             // The circles overlap, but the winding rule merges shapes drawn in the same direction
             // into one area.
             cairo_fill(cr);
             roundRect(cr, 0.2, 0.56, 0.62, 0.18, 0.09);
             cairo_fill(cr);
         }},
        {"bolt", [](cairo_t* cr) {
             poly(cr, {0.56, 0.12, 0.24, 0.56, 0.46, 0.56, 0.42, 0.88, 0.76, 0.42, 0.54, 0.42});
             cairo_fill(cr);
         }},
        // --- Arrows and editing ---
        {"arrow_left", [](cairo_t* cr) { arrow(cr, 0.8, 0.5, 0.2, 0.5, 0.24); }},
        {"arrow_right", [](cairo_t* cr) { arrow(cr, 0.2, 0.5, 0.8, 0.5, 0.24); }},
        {"arrow_up", [](cairo_t* cr) { arrow(cr, 0.5, 0.8, 0.5, 0.2, 0.24); }},
        {"arrow_down", [](cairo_t* cr) { arrow(cr, 0.5, 0.2, 0.5, 0.8, 0.24); }},
        {"undo", [](cairo_t* cr) { arcArrow(cr, 0.5, 0.55, 0.27, 0.2, -kPi * 1.05, true); }},
        {"redo", [](cairo_t* cr) { arcArrow(cr, 0.5, 0.55, 0.27, kPi - 0.2, kPi * 2.05); }},
        {"refresh", [](cairo_t* cr) { arcArrow(cr, 0.5, 0.5, 0.3, -kPi * 0.35, kPi * 1.35); }},
        {"enter", [](cairo_t* cr) {
             poly(cr, {0.78, 0.22, 0.78, 0.6, 0.24, 0.6}, false);
             stroke(cr);
             poly(cr, {0.38, 0.45, 0.22, 0.6, 0.38, 0.75}, false);
             stroke(cr);
         }},
        {"tab", [](cairo_t* cr) {
             arrow(cr, 0.16, 0.5, 0.7, 0.5, 0.2);
             line(cr, 0.82, 0.28, 0.82, 0.72);
         }},
        {"space", [](cairo_t* cr) {
             poly(cr, {0.16, 0.44, 0.16, 0.64, 0.84, 0.64, 0.84, 0.44}, false);
             stroke(cr);
         }},
        {"backspace", [](cairo_t* cr) {
             poly(cr, {0.36, 0.24, 0.86, 0.24, 0.86, 0.76, 0.36, 0.76, 0.12, 0.5});
             stroke(cr);
             line(cr, 0.5, 0.4, 0.7, 0.6);
             line(cr, 0.7, 0.4, 0.5, 0.6);
         }},
        {"plus", [](cairo_t* cr) {
             line(cr, 0.22, 0.5, 0.78, 0.5, kLine * 1.2);
             line(cr, 0.5, 0.22, 0.5, 0.78, kLine * 1.2);
         }},
        {"minus", [](cairo_t* cr) { line(cr, 0.22, 0.5, 0.78, 0.5, kLine * 1.2); }},
        {"check", [](cairo_t* cr) {
             poly(cr, {0.2, 0.52, 0.42, 0.74, 0.82, 0.28}, false);
             stroke(cr, kLine * 1.2);
         }},
        {"close", [](cairo_t* cr) {
             line(cr, 0.26, 0.26, 0.74, 0.74, kLine * 1.2);
             line(cr, 0.74, 0.26, 0.26, 0.74, kLine * 1.2);
         }},
        {"menu", [](cairo_t* cr) {
             line(cr, 0.2, 0.3, 0.8, 0.3);
             line(cr, 0.2, 0.5, 0.8, 0.5);
             line(cr, 0.2, 0.7, 0.8, 0.7);
         }},
        {"list", [](cairo_t* cr) {
             for (int i = 0; i < 3; ++i) {
                 // The rows lie at 0.3, 0.5 and 0.7, and each dot is filled before line() strokes,
                 // or it would get an outline too.
                 circle(cr, 0.22, 0.3 + i * 0.2, 0.05);
                 cairo_fill(cr);
                 line(cr, 0.36, 0.3 + i * 0.2, 0.82, 0.3 + i * 0.2);
             }
         }},
        {"grid", [](cairo_t* cr) {
             for (int i = 0; i < 3; ++i)
                 for (int j = 0; j < 3; ++j) roundRect(cr, 0.17 + i * 0.24, 0.17 + j * 0.24, 0.18, 0.18, 0.04);
             // Nine squares of 0.18 at steps of 0.24 leave gaps of 0.06 and end at 0.83, the same
             // margin as the 0.17 at the start. One fill paints them together.
             cairo_fill(cr);
         }},
        {"copy", [](cairo_t* cr) {
             // The rear sheet is an open line that stops on the front sheet's left edge (0.4,
             // 0.66) and top edge (0.6, 0.34). It looks covered without anything having to be
             // erased.
             poly(cr, {0.4, 0.66, 0.16, 0.66, 0.16, 0.14, 0.6, 0.14, 0.6, 0.34}, false);
             stroke(cr);
             roundRect(cr, 0.4, 0.34, 0.44, 0.52, 0.06);
             stroke(cr);
         }},
        {"paste", [](cairo_t* cr) {
             roundRect(cr, 0.2, 0.2, 0.6, 0.66, 0.06);
             stroke(cr);
             roundRect(cr, 0.36, 0.12, 0.28, 0.14, 0.04);
             cairo_fill(cr);
             line(cr, 0.34, 0.48, 0.66, 0.48, kLine * 0.7);
             line(cr, 0.34, 0.64, 0.58, 0.64, kLine * 0.7);
         }},
        {"cut", [](cairo_t* cr) {
             circle(cr, 0.3, 0.72, 0.11);
             stroke(cr);
             circle(cr, 0.7, 0.72, 0.11);
             stroke(cr);
             line(cr, 0.37, 0.63, 0.7, 0.16);
             line(cr, 0.63, 0.63, 0.3, 0.16);
         }},
        {"print", [](cairo_t* cr) {
             roundRect(cr, 0.12, 0.36, 0.76, 0.34, 0.06);
             stroke(cr);
             poly(cr, {0.28, 0.36, 0.28, 0.14, 0.72, 0.14, 0.72, 0.36}, false);
             stroke(cr);
             cairo_rectangle(cr, 0.28, 0.58, 0.44, 0.28);
             cairo_fill(cr);
         }},
        {"download", [](cairo_t* cr) {
             arrow(cr, 0.5, 0.14, 0.5, 0.62, 0.2);
             poly(cr, {0.16, 0.62, 0.16, 0.84, 0.84, 0.84, 0.84, 0.62}, false);
             stroke(cr);
         }},
        {"trash", [](cairo_t* cr) {
             line(cr, 0.16, 0.26, 0.84, 0.26);
             poly(cr, {0.38, 0.26, 0.4, 0.14, 0.6, 0.14, 0.62, 0.26}, false);
             stroke(cr);
             poly(cr, {0.24, 0.34, 0.3, 0.86, 0.7, 0.86, 0.76, 0.34}, false);
             stroke(cr);
             line(cr, 0.43, 0.44, 0.44, 0.74, kLine * 0.7);
             line(cr, 0.57, 0.44, 0.56, 0.74, kLine * 0.7);
         }},
        {"pencil", [](cairo_t* cr) {
             cairo_save(cr);
             cairo_translate(cr, 0.5, 0.5);
             cairo_rotate(cr, kPi / 4);
             poly(cr, {-0.1, -0.38, 0.1, -0.38, 0.1, 0.22, 0, 0.38, -0.1, 0.22});
             // The points are transformed as they are added, so the outline stays rotated after
             // the restore.
             cairo_restore(cr);
             stroke(cr);
             // Given in box coordinates, outside the rotation: it runs parallel to the pencil's
             // blunt end. A change of the angle or the length above needs new numbers here.
             line(cr, 0.65, 0.21, 0.79, 0.35, kLine * 0.8);
         }},
        {"pin", [](cairo_t* cr) {
             cairo_save(cr);
             cairo_translate(cr, 0.5, 0.5);
             cairo_rotate(cr, kPi / 6);
             roundRect(cr, -0.14, -0.38, 0.28, 0.1, 0.03);
             poly(cr, {-0.09, -0.28, 0.09, -0.28, 0.14, 0.04, -0.14, 0.04});
             cairo_fill(cr);
             line(cr, -0.24, 0.06, 0.24, 0.06);
             line(cr, 0, 0.06, 0, 0.4);
             cairo_restore(cr);
         }},
        // --- Devices and places ---
        {"keyboard", [](cairo_t* cr) {
             roundRect(cr, 0.08, 0.24, 0.84, 0.52, 0.08);
             stroke(cr, kLine * 0.9);
             for (int row = 0; row < 2; ++row)
                 for (int i = 0; i < 5; ++i) {
                     // Key caps start at x = 0.17, 0.31, 0.45, 0.59 and 0.73, in rows at y = 0.34
                     // and 0.46. They are collected and filled by one call after the loops.
                     roundRect(cr, 0.17 + i * 0.14, 0.34 + row * 0.12, 0.08, 0.07, 0.015);
                 }
             cairo_fill(cr);
             roundRect(cr, 0.3, 0.59, 0.4, 0.07, 0.02);
             cairo_fill(cr);
         }},
        {"trackpad", [](cairo_t* cr) {
             roundRect(cr, 0.16, 0.14, 0.68, 0.72, 0.08);
             stroke(cr);
             line(cr, 0.16, 0.62, 0.84, 0.62, kLine * 0.8);
             line(cr, 0.5, 0.62, 0.5, 0.86, kLine * 0.8);
         }},
        {"mouse", [](cairo_t* cr) {
             roundRect(cr, 0.28, 0.14, 0.44, 0.72, 0.22);
             stroke(cr);
             line(cr, 0.5, 0.2, 0.5, 0.38);
             line(cr, 0.28, 0.4, 0.72, 0.4, kLine * 0.7);
         }},
        {"gamepad", [](cairo_t* cr) {
             roundRect(cr, 0.08, 0.3, 0.84, 0.44, 0.2);
             stroke(cr);
             line(cr, 0.22, 0.52, 0.38, 0.52, kLine * 0.9);
             line(cr, 0.3, 0.44, 0.3, 0.6, kLine * 0.9);
             circle(cr, 0.66, 0.46, 0.05);
             circle(cr, 0.76, 0.57, 0.05);
             cairo_fill(cr);
         }},
        {"gesture", [](cairo_t* cr) {
             // A touch: the finger's spot and the ripples it sends out.
             circle(cr, 0.5, 0.64, 0.11);
             cairo_fill(cr);
             cairo_new_sub_path(cr);
             // Both ripples are centred on 1.5 pi, which is straight up in cairo's angles.
             cairo_arc(cr, 0.5, 0.64, 0.24, kPi * 1.15, kPi * 1.85);
             stroke(cr, kLine * 0.8);
             cairo_new_sub_path(cr);
             cairo_arc(cr, 0.5, 0.64, 0.38, kPi * 1.2, kPi * 1.8);
             stroke(cr, kLine * 0.8);
         }},
        {"globe", [](cairo_t* cr) {
             circle(cr, 0.5, 0.5, 0.34);
             stroke(cr);
             cairo_save(cr);
             cairo_translate(cr, 0.5, 0.5);
             cairo_scale(cr, 0.45, 1);
             circle(cr, 0, 0, 0.34);
             // Restoring before the stroke matters: the squeeze shapes the circle into an ellipse,
             // but a pen used under the same scale would draw its sides at 0.45 of the width.
             cairo_restore(cr);
             stroke(cr, kLine * 0.7);
             line(cr, 0.16, 0.5, 0.84, 0.5, kLine * 0.7);
             line(cr, 0.22, 0.33, 0.78, 0.33, kLine * 0.6);
             line(cr, 0.22, 0.67, 0.78, 0.67, kLine * 0.6);
         }},
        {"window", [](cairo_t* cr) {
             roundRect(cr, 0.12, 0.18, 0.76, 0.64, 0.07);
             stroke(cr);
             line(cr, 0.12, 0.36, 0.88, 0.36, kLine * 0.8);
             circle(cr, 0.22, 0.27, 0.035);
             circle(cr, 0.32, 0.27, 0.035);
             cairo_fill(cr);
         }},
        {"slides", [](cairo_t* cr) {
             roundRect(cr, 0.12, 0.16, 0.76, 0.48, 0.05);
             stroke(cr);
             line(cr, 0.5, 0.64, 0.5, 0.76);
             line(cr, 0.5, 0.76, 0.32, 0.88);
             line(cr, 0.5, 0.76, 0.68, 0.88);
             poly(cr, {0.24, 0.52, 0.4, 0.38, 0.52, 0.46, 0.7, 0.28}, false);
             stroke(cr, kLine * 0.7);
         }},
        {"text", [](cairo_t* cr) {
             poly(cr, {0.2, 0.26, 0.2, 0.18, 0.8, 0.18, 0.8, 0.26}, false);
             stroke(cr);
             line(cr, 0.5, 0.18, 0.5, 0.82);
             line(cr, 0.38, 0.82, 0.62, 0.82);
         }},
        {"folder", [](cairo_t* cr) {
             poly(cr, {0.1, 0.78, 0.1, 0.22, 0.38, 0.22, 0.46, 0.32, 0.9, 0.32, 0.9, 0.78});
             stroke(cr);
         }},
        // --- Modifier keys ---
        {"ctrl", [](cairo_t* cr) {
             poly(cr, {0.24, 0.6, 0.5, 0.32, 0.76, 0.6}, false);
             stroke(cr, kLine * 1.1);
         }},
        {"opt", [](cairo_t* cr) {
             poly(cr, {0.14, 0.32, 0.38, 0.32, 0.62, 0.7, 0.86, 0.7}, false);
             stroke(cr);
             line(cr, 0.58, 0.32, 0.86, 0.32);
         }},
        {"cmd", [](cairo_t* cr) {
             cairo_rectangle(cr, 0.37, 0.37, 0.26, 0.26);
             stroke(cr, kLine * 0.9);
             for (double cx : {0.26, 0.74})
                 for (double cy : {0.26, 0.74}) {
                     // Each ring comes within about 0.046 of a corner of the square. That is less
                     // than one line width of 0.0765, so ring and square join up.
                     circle(cr, cx, cy, 0.11);
                     stroke(cr, kLine * 0.9);
                 }
         }},
        {"shift", [](cairo_t* cr) {
             poly(cr, {0.5, 0.16, 0.84, 0.52, 0.65, 0.52, 0.65, 0.84, 0.35, 0.84, 0.35, 0.52, 0.16, 0.52});
             stroke(cr);
         }},
        {"win", [](cairo_t* cr) {
             // The generic "super" key sign: four small diamonds around a centre.
             for (int i = 0; i < 4; ++i) {
                 double a = i * kPi / 2;
                 cairo_save(cr);
                 // The angle places the diamonds right, below, left and above the centre, while
                 // the fixed turn of 45 degrees stands each on a corner. Neighbouring edges are
                 // about 0.083 apart. The path survives each restore, so one fill paints the four.
                 cairo_translate(cr, 0.5 + 0.2 * std::cos(a), 0.5 + 0.2 * std::sin(a));
                 cairo_rotate(cr, kPi / 4);
                 roundRect(cr, -0.1, -0.1, 0.2, 0.2, 0.03);
                 cairo_restore(cr);
             }
             cairo_fill(cr);
         }},
    };
    return table;
}

}  // namespace

bool drawGlyph(cairo_t* cr, const std::string& name, double x, double y, double size) {
    const auto& table = painters();
    auto it = table.find(name);
    // An unknown name returns before the context is touched.
    if (it == table.end()) return false;
    // Brings back the transformation, line settings, fill rule and clip that painters change. The
    // current path is not part of the saved state.
    cairo_save(cr);
    cairo_translate(cr, x, y);
    // The size must not be zero, since cairo refuses such a matrix and puts the context into an
    // error state.
    cairo_scale(cr, size, size);
    // Discards a path the caller had left unfinished; the first stroke or fill of the painter
    // would otherwise paint it too.
    cairo_new_path(cr);
    it->second(cr);
    cairo_restore(cr);
    return true;
}

const std::vector<std::string>& glyphNames() {
    // Collected once from the table that drawGlyph() searches, so each name listed can be drawn.
    // The order is the map's, sorted by name, and not that of the source.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const auto& [name, painter] : painters()) n.push_back(name);
        return n;
    }();
    return names;
}

}  // namespace zr::pictures
