/*
 * Builds the table of bundle pictures, each entry a path, a size in points and a painter that
 * draws into a context of that size. Family functions fill lists of entries, and allPictures()
 * joins them once and hands out the same table from then on. Painters run later, possibly on
 * several threads, so they hold copies of the values they need and share only constants and the
 * overlay's button list. They draw through a few cairo helpers that pass on the context's current
 * path and source, so the order of fill, stroke and path reset matters.
 */
#include "Pictures.h"

#include <cmath>

#include "Glyphs.h"
#include "OverlayLayout.h"
#include "ui/TextDrawing.h"

namespace zr::pictures {

namespace {

using ui::CGContext;
using ui::CGRect;
using ui::CGRectMake;
using ui::UIColor;

constexpr double kPi = 3.14159265358979323846;

// --- Palette: a dark, cool surface with one blue accent ---

struct RGB {
    double r, g, b, a = 1;
    // Replaces the alpha, it does not multiply it: kEdge.alpha(0.5) is the same colour as kEdge.
    RGB alpha(double x) const { return {r, g, b, x}; }
    UIColor ui() const { return UIColor::colorWithRedGreenBlueAlpha(r, g, b, a); }
};
constexpr RGB kInk{0.96, 0.97, 0.99};
constexpr RGB kGlyphGray{0.60, 0.64, 0.70};
constexpr RGB kAccent{0.20, 0.55, 1.00};
constexpr RGB kAccentDark{0.12, 0.40, 0.86};
constexpr RGB kAccentLight{0.55, 0.78, 1.00};
constexpr RGB kFaceTop{0.30, 0.33, 0.39};
constexpr RGB kFaceBottom{0.22, 0.25, 0.30};
// The pressed face is darker at its top than at its bottom, the reverse of the normal one, which
// makes it look pushed in.
constexpr RGB kPressedTop{0.13, 0.15, 0.18};
constexpr RGB kPressedBottom{0.17, 0.19, 0.23};
// Half-transparent black, so one edge colour darkens any face it is stroked over.
constexpr RGB kEdge{0.0, 0.0, 0.0, 0.5};
constexpr RGB kBarTop{0.19, 0.22, 0.27};
constexpr RGB kBarBottom{0.10, 0.11, 0.14};

/// The tile colours of letter icons, chosen by the name.
constexpr RGB kTileColours[] = {
    {0.85, 0.33, 0.31}, {0.93, 0.55, 0.20}, {0.29, 0.65, 0.35}, {0.16, 0.60, 0.66},
    {0.24, 0.47, 0.85}, {0.45, 0.36, 0.80}, {0.75, 0.30, 0.58}, {0.40, 0.45, 0.52},
};

void set(cairo_t* cr, RGB c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// Adds a closed outline, clockwise from the top right corner; cairo joins the arcs with straight
// lines. A radius of 0 gives a square corner. The current path is kept, so callers must have used
// up or cleared an earlier shape first.
void roundRect(cairo_t* cr, double x, double y, double w, double h, double tl, double tr, double br, double bl) {
    // Without a new sub-path, cairo would draw a line from the current point to the first arc.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - tr, y + tr, tr, -kPi / 2, 0);
    cairo_arc(cr, x + w - br, y + h - br, br, 0, kPi / 2);
    cairo_arc(cr, x + bl, y + h - bl, bl, kPi / 2, kPi);
    cairo_arc(cr, x + tl, y + tl, tl, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}
void roundRect(cairo_t* cr, double x, double y, double w, double h, double r) { roundRect(cr, x, y, w, h, r, r, r, r); }

// Fills the current path with a gradient between two heights of the picture, not of the path. The
// path survives, so the caller can stroke the same outline; a caller that doesn't stroke it has to
// clear it with cairo_new_path. The gradient stays set as the source, so a colour must be set
// before the next drawing.
void fillVertical(cairo_t* cr, double y0, double y1, RGB top, RGB bottom) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    // Drops only this function's reference; the context holds its own for as long as the pattern
    // is its source.
    cairo_pattern_destroy(p);
}

/// A button face in the current path's shape: gradient, dark edge, light top line.
struct Corners {
    // Radii in the order top left, top right, bottom right, bottom left, as roundRect() takes
    // them.
    double tl, tr, br, bl;
};
void face(CGContext& c, double x, double y, double w, double h, Corners k, RGB top, RGB bottom, bool highlight = true) {
    cairo_t* cr = c.cairo();
    // The half-point inset puts the middle of the one-point edge on 0.5, so the line covers the
    // outermost row of pixels from 0 to 1 instead of being blurred over two rows or cut at the
    // border.
    roundRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, k.tl, k.tr, k.br, k.bl);
    fillVertical(cr, y, y + h, top, bottom);
    set(cr, kEdge);
    cairo_set_line_width(cr, 1);
    // The stroke uses up the path, so the highlight builds its own and callers get back a context
    // with an empty path.
    cairo_stroke(cr);
    if (highlight) {
        // One point inside the edge, with each radius one smaller so the two curves stay parallel:
        // 5 becomes 4. The lower bound keeps a square corner at 0 instead of -1.
        roundRect(cr, x + 1.5, y + 1.5, w - 3, h - 3, std::max(0.0, k.tl - 1), std::max(0.0, k.tr - 1),
                  std::max(0.0, k.br - 1), std::max(0.0, k.bl - 1));
        cairo_pattern_t* p = cairo_pattern_create_linear(0, y, 0, y + h);
        // The white fades out at half the height, so only the top line and the upper parts of the
        // sides show.
        cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.16);
        cairo_pattern_add_color_stop_rgba(p, 0.5, 1, 1, 1, 0.0);
        cairo_set_source(cr, p);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        cairo_pattern_destroy(p);
    }
}
void face(CGContext& c, double x, double y, double w, double h, double r, RGB top, RGB bottom) {
    face(c, x, y, w, h, {r, r, r, r}, top, bottom);
}

enum class Look { Normal, Pressed, Blue };
// Whatever is neither Normal nor Pressed gets the accent colours, here and in bottomOf(). A new
// Look would look blue until both functions name it.
RGB topOf(Look l) { return l == Look::Normal ? kFaceTop : l == Look::Pressed ? kPressedTop : kAccent; }
RGB bottomOf(Look l) { return l == Look::Normal ? kFaceBottom : l == Look::Pressed ? kPressedBottom : kAccentDark; }

void glyph(CGContext& c, const std::string& name, double x, double y, double size, RGB colour) {
    set(c.cairo(), colour);
    // The result is dropped: a misspelt name leaves the picture without its symbol and reports no
    // error.
    drawGlyph(c.cairo(), name, x, y, size);
}
// The margin follows from the picture's size: a symbol of 24 in a 40 by 32 picture starts at (8,
// 4).
void glyphCentred(CGContext& c, const std::string& name, double size, RGB colour) {
    glyph(c, name, (c.size().width - size) / 2, (c.size().height - size) / 2, size, colour);
}

/// One line of text centred in `r`.
void text(CGContext& c, const std::string& s, CGRect r, double size, RGB colour, bool bold = true,
          bool shadow = true) {
    ui::TextStyle style;
    style.font = bold ? ui::UIFont::boldSystemFontOfSize(size) : ui::UIFont::systemFontOfSize(size);
    style.color = colour.ui();
    style.alignment = ui::UITextAlignment::Center;
    style.lineBreakMode = ui::UILineBreakMode::TailTruncation;
    style.numberOfLines = 1;
    if (shadow) {
        style.shadowColor = UIColor::colorWithWhiteAlpha(0, 0.45);
        style.shadowOffset = ui::CGSizeMake(0, -1);
    }
    ui::CGSize m = ui::measureText(s, style.font, r.size, style.lineBreakMode, 1);
    ui::drawTextInRect(
        c, s, CGRectMake(r.origin.x, r.origin.y + (r.size.height - m.height) / 2, r.size.width, m.height), style);
}

/// A faint grid of dots over the whole picture (surfaces the finger moves on).
void dots(CGContext& c, double step, RGB colour) {
    cairo_t* cr = c.cairo();
    set(cr, colour);
    // Starting at half a step leaves equal margins where the size is a multiple of the step: with
    // 16 on 320 points, the columns run from 8 to 312. The step must be above 0, or the loops
    // never end.
    for (double y = step / 2; y < c.size().height; y += step)
        for (double x = step / 2; x < c.size().width; x += step) {
            // Keeps the dots apart; without it a line would join each one to the next. All of them
            // are then filled in one go.
            cairo_new_sub_path(cr);
            cairo_arc(cr, x, y, 0.75, 0, 2 * kPi);
        }
    cairo_fill(cr);
}

void background(CGContext& c, RGB top, RGB bottom) {
    cairo_t* cr = c.cairo();
    cairo_rectangle(cr, 0, 0, c.size().width, c.size().height);
    fillVertical(cr, 0, c.size().height, top, bottom);
    // fillVertical() leaves the full rectangle as the current path. If it stayed, the next fill,
    // such as the one in dots(), would cover the whole picture.
    cairo_new_path(cr);
}

/// A rounded tile with a letter: site icons and placeholders (never a brand's mark).
void letterTile(CGContext& c, const std::string& letter, RGB colour) {
    double w = c.size().width, h = c.size().height;
    cairo_t* cr = c.cairo();
    // The corner grows with the tile: a 16-point tile gets a radius of 3.52, and its letter a size
    // of round(10.88) = 11.
    roundRect(cr, 0, 0, w, h, w * 0.22);
    // The bottom is the same colour at 80 percent brightness; alpha falls back to 1.
    fillVertical(cr, 0, h, colour, {colour.r * 0.8, colour.g * 0.8, colour.b * 0.8});
    cairo_new_path(cr);
    text(c, letter, CGRectMake(0, 0, w, h), std::round(h * 0.68), kInk, true, false);
}
// Picks a colour from the name alone, so a site keeps its tile from one run to the next. For "ab"
// the sum is 97 * 31 + 98 = 3105, and 3105 % 8 = 1 picks the second colour. Unsigned arithmetic
// wraps on long names, which is well defined. Adding or removing a colour moves many names to
// another tile.
RGB tileColourFor(const std::string& name) {
    unsigned sum = 0;
    // Reading the bytes as unsigned gives the same sum whether or not plain char is signed.
    for (unsigned char ch : name) sum = sum * 31 + ch;
    return kTileColours[sum % std::size(kTileColours)];
}

// --- Families ---

std::vector<Picture> headerPictures() {
    std::vector<Picture> v;
    // Over the gradient lie a faint light line on the first row and a dark one on the last, row 43
    // of 44.
    v.push_back({"bg-headerbar.png", 320, 44, [](CGContext& c) {
                     background(c, kBarTop, kBarBottom);
                     cairo_t* cr = c.cairo();
                     set(cr, RGB{1, 1, 1, 0.10});
                     cairo_rectangle(cr, 0, 0, 320, 1);
                     cairo_fill(cr);
                     set(cr, RGB{0, 0, 0, 0.7});
                     cairo_rectangle(cr, 0, 43, 320, 1);
                     cairo_fill(cr);
                 }});
    // Stretched with a left cap of 5 and no top cap: 5 + 1 + 5 points wide.
    for (auto [name, look] : {std::pair{"header-button.png", Look::Normal},
                              std::pair{"header-button-pressed.png", Look::Pressed},
                              std::pair{"header-button-blue.png", Look::Blue}}) {
        // The face is 10 points wide inside its inset, twice the radius of 5, so the arcs meet at
        // x = 5.5, the middle of the one column that gets stretched. A larger radius would bring
        // the curve into that column. The look is copied into the painter, which runs after the
        // loop's variables are gone.
        v.push_back(
            {name, 11, 31, [look = look](CGContext& c) { face(c, 0, 0, 11, 31, 5, topOf(look), bottomOf(look)); }});
    }
    // The two halves of a segmented title: rounded on their outer side only.
    for (auto [name, left, look] : {std::tuple{"header-button-left.png", true, Look::Normal},
                                    std::tuple{"header-button-left-pressed.png", true, Look::Blue},
                                    std::tuple{"header-button-right.png", false, Look::Normal},
                                    std::tuple{"header-button-right-pressed.png", false, Look::Blue}}) {
        // The "-pressed" halves come with the Blue look, unlike "header-button-pressed.png", which
        // uses the dark Pressed one.
        v.push_back({name, 90, 31, [left = left, look = look](CGContext& c) {
                         Corners k = left ? Corners{5, 0, 0, 5} : Corners{0, 5, 5, 0};
                         face(c, 0, 0, 90, 31, k, topOf(look), bottomOf(look));
                     }});
    }
    // The back button: a point on the left (inside the 14-point cap), rounded on the right.
    for (auto [name, look] :
         {std::pair{"header-back.png", Look::Normal}, std::pair{"header-back-pressed.png", Look::Pressed}}) {
        v.push_back({name, 30, 31, [look = look](CGContext& c) {
                         cairo_t* cr = c.cairo();
                         // Traces the outline clockwise from the tip. With an inset of 0 the tip
                         // is at (1, 15.5), the slopes end at x = 12 and the right edge is at
                         // 29.5. Because the slopes end before the cap's 14 points, stretching
                         // lengthens only the straight top and bottom.
                         auto path = [&](double inset) {
                             cairo_new_path(cr);
                             cairo_move_to(cr, 1 + inset * 1.4, 15.5);
                             cairo_line_to(cr, 12 + inset * 0.4, 0.5 + inset);
                             // cairo_arc first draws a line from the current point to the arc's
                             // start, which makes the top edge; the right edge comes about the
                             // same way before the second arc.
                             cairo_arc(cr, 30 - 5.5, 5.5 + inset * 0.0, 5 - inset, -kPi / 2, 0);
                             cairo_arc(cr, 30 - 5.5, 31 - 5.5, 5 - inset, 0, kPi / 2);
                             cairo_line_to(cr, 12 + inset * 0.4, 30.5 - inset);
                             cairo_close_path(cr);
                         };
                         path(0);
                         fillVertical(cr, 0, 31, topOf(look), bottomOf(look));
                         set(cr, kEdge);
                         cairo_set_line_width(cr, 1);
                         // Rounds the tip and the two shoulders of the edge line, which would
                         // otherwise come to sharp points.
                         cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
                         cairo_stroke(cr);
                     }});
    }
    for (auto [name, g] : {std::pair{"keyboard", "keyboard"}, std::pair{"settings", "gear"},
                           std::pair{"trackpad", "trackpad"}}) {
        // The file name and the symbol are given apart because they can differ: "settings" draws
        // "gear".
        v.push_back({std::string("header-icon-") + name + ".png", 22, 22,
                     [g = std::string(g)](CGContext& c) { glyphCentred(c, g, 20, kInk); }});
        v.push_back({std::string("header-icon-") + name + "-click.png", 22, 22,
                     [g = std::string(g)](CGContext& c) { glyphCentred(c, g, 20, kAccentLight); }});
    }
    v.push_back({"header-icon-pin.png", 22, 22, [](CGContext& c) { glyphCentred(c, "pin", 20, kInk); }});
    v.push_back({"header-icon-pin-on.png", 22, 22, [](CGContext& c) { glyphCentred(c, "pin", 20, kAccentLight); }});
    return v;
}

std::vector<Picture> backgroundPictures() {
    std::vector<Picture> v;
    // Takes the size from the context, so the same painter serves the portrait and the landscape
    // picture.
    auto main = [](CGContext& c) {
        background(c, {0.15, 0.17, 0.21}, {0.07, 0.08, 0.10});
        dots(c, 16, {1, 1, 1, 0.035});
    };
    v.push_back({"bg-main.png", 320, 460, main});
    v.push_back({"bg-main-landscape.png", 480, 300, main});
    v.push_back({"bg-main-tableview.png", 320, 460, [](CGContext& c) {
                     background(c, {0.20, 0.22, 0.26}, {0.13, 0.14, 0.17});
                 }});
    v.push_back({"trackpad-bg.png", 320, 460, [](CGContext& c) {
                     background(c, {0.17, 0.19, 0.23}, {0.11, 0.12, 0.15});
                     cairo_t* cr = c.cairo();
                     // A soft glow around (160, 140). It has faded to nothing at 330 points, just
                     // short of the bottom corners, which are about 358 away, so no rim shows
                     // inside the picture.
                     cairo_pattern_t* p = cairo_pattern_create_radial(160, 140, 10, 160, 140, 330);
                     cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.06);
                     cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0);
                     cairo_set_source(cr, p);
                     // Paints the whole surface and needs no path. The dots come after it so that
                     // the glow does not lie over them.
                     cairo_paint(cr);
                     cairo_pattern_destroy(p);
                     dots(c, 20, {1, 1, 1, 0.05});
                 }});
    // Drawn around a pad with caps 13 and 12: 13 + 1 + 13 by 12 + 1 + 12.
    v.push_back({"trackpad-shadow.png", 27, 25, [](CGContext& c) {
                     cairo_t* cr = c.cairo();
                     // Six rounded boxes, from large to small, build the soft edge. The largest (g
                     // = 3) covers exactly 27 by 25, the smallest (g = 0.5) starts at 2.5 on both
                     // axes. Each adds 9 percent black, so the rim has one layer and the middle
                     // six, about 43 percent in all.
                     for (int i = 6; i >= 1; --i) {
                         double g = i * 0.5;
                         roundRect(cr, 3 - g, 2 - g + 1, 21 + 2 * g, 19 + 2 * g, 5 + g);
                         set(cr, {0, 0, 0, 0.09});
                         cairo_fill(cr);
                     }
                 }});
    return v;
}

std::vector<Picture> trackpadPictures() {
    std::vector<Picture> v;
    // The click strip: the top 52 points of the surface, split into two zones.
    struct Zone {
        const char* name;
        double width;
        bool left;
    };
    // The widths of each pair add up to 310 and 470, ten less than the 320 and 480 of the
    // backgrounds. Whatever one zone gains, its partner has to lose if the strip is to keep its
    // length.
    for (Zone z :
         {Zone{"trackpad-leftclick", 156, true}, Zone{"trackpad-rightclick", 154, false},
          Zone{"trackpad-landscape-leftclick", 236, true}, Zone{"trackpad-landscape-rightclick", 234, false}}) {
        for (bool pressed : {false, true}) {
            // The names already end in "click", so the pressed twin of the left zone is
            // "trackpad-leftclick-click.png".
            v.push_back({std::string(z.name) + (pressed ? "-click.png" : ".png"), z.width, 52,
                         [z, pressed](CGContext& c) {
                             // Only the outer top corner is round. The other corners meet the
                             // neighbouring zone or the surface below and stay square.
                             Corners k = z.left ? Corners{6, 0, 0, 0} : Corners{0, 6, 0, 0};
                             face(c, 0, 0, z.width, 52, k, pressed ? kAccent : RGB{0.25, 0.28, 0.33},
                                  pressed ? kAccentDark : RGB{0.19, 0.21, 0.25});
                             cairo_t* cr = c.cairo();
                             // A small bar centred in the zone; a radius of half its height turns
                             // the ends into half circles. face() has left the path empty, so the
                             // fill touches only the bar.
                             roundRect(cr, z.width / 2 - 14, 38, 28, 4, 2);
                             set(cr, pressed ? kInk.alpha(0.8) : kInk.alpha(0.22));
                             cairo_fill(cr);
                         }});
        }
    }
    for (bool pressed : {false, true}) {
        v.push_back({pressed ? "trackpad-scrollbutton-click.png" : "trackpad-scrollbutton.png", 44, 44,
                     [pressed](CGContext& c) {
                         cairo_t* cr = c.cairo();
                         // A radius of 19 around 22 spans 3 to 41, the range given to the gradient
                         // below; change them together.
                         cairo_arc(cr, 22, 22, 19, 0, 2 * kPi);
                         fillVertical(cr, 3, 41, pressed ? kAccent : kFaceTop, pressed ? kAccentDark : kFaceBottom);
                         set(cr, kEdge);
                         cairo_set_line_width(cr, 1);
                         cairo_stroke(cr);
                         set(cr, kInk);
                         cairo_set_line_width(cr, 2.5);
                         cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                         cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
                         // Mirrors one chevron about the middle: -1 gives the upper one with its
                         // tip at (22, 12), +1 the lower one with its tip at (22, 32).
                         for (double s : {-1.0, 1.0}) {
                             cairo_move_to(cr, 16, 22 + s * 4);
                             cairo_line_to(cr, 22, 22 + s * 10);
                             cairo_line_to(cr, 28, 22 + s * 4);
                             cairo_stroke(cr);
                         }
                     }});
    }
    v.push_back({"dial.png", 200, 200, [](CGContext& c) {
                     cairo_t* cr = c.cairo();
                     cairo_arc(cr, 100, 100, 98, 0, 2 * kPi);
                     set(cr, {0.08, 0.09, 0.11, 0.82});
                     cairo_fill_preserve(cr);
                     set(cr, kInk.alpha(0.25));
                     cairo_set_line_width(cr, 2);
                     cairo_stroke(cr);
                     cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                     for (int i = 0; i < 48; ++i) {
                         // 48 marks, 7.5 degrees apart, beginning at three o'clock. Every fourth,
                         // so every 30 degrees, is longer, bolder and brighter and runs from
                         // radius 76 to 90 instead of 82 to 90.
                         double a = i * 2 * kPi / 48;
                         double r0 = i % 4 == 0 ? 76 : 82;
                         cairo_move_to(cr, 100 + r0 * std::cos(a), 100 + r0 * std::sin(a));
                         cairo_line_to(cr, 100 + 90 * std::cos(a), 100 + 90 * std::sin(a));
                         set(cr, kInk.alpha(i % 4 == 0 ? 0.7 : 0.3));
                         cairo_set_line_width(cr, i % 4 == 0 ? 2.5 : 1.5);
                         // Each mark is stroked on its own because one stroke takes a single
                         // colour and width, and these change from mark to mark.
                         cairo_stroke(cr);
                     }
                     cairo_arc(cr, 100, 100, 40, 0, 2 * kPi);
                     set(cr, kAccent.alpha(0.9));
                     cairo_fill(cr);
                     set(cr, kInk);
                     // A box of 48 starting at 76 is centred on the hub at 100.
                     drawGlyph(cr, "refresh", 76, 76, 48);
                 }});
    v.push_back({"slider-fill.png", 11, 9, [](CGContext& c) {
                     cairo_t* cr = c.cairo();
                     // A bar 4 high in a picture of 9, with 2.5 points free above and below; the
                     // radius of 2 gives it half-round ends.
                     roundRect(cr, 0.5, 2.5, 10, 4, 2);
                     set(cr, {0.42, 0.46, 0.52});
                     cairo_fill_preserve(cr);
                     set(cr, kEdge);
                     cairo_set_line_width(cr, 1);
                     cairo_stroke(cr);
                 }});
    v.push_back({"volume-mute.png", 20, 20, [](CGContext& c) { glyphCentred(c, "mute", 20, kInk.alpha(0.85)); }});
    v.push_back({"volume-full.png", 20, 20, [](CGContext& c) { glyphCentred(c, "volumeup", 20, kInk.alpha(0.85)); }});
    v.push_back({"Images/halo.png", 64, 64, [](CGContext& c) {
                     cairo_t* cr = c.cairo();
                     // The colours run from radius 6 to 31, so the stop at 0.7 lies at 6 + 0.7 *
                     // 25 = 23.5. Inside radius 6 the first colour continues evenly.
                     cairo_pattern_t* p = cairo_pattern_create_radial(32, 32, 6, 32, 32, 31);
                     cairo_pattern_add_color_stop_rgba(p, 0, kAccentLight.r, kAccentLight.g, kAccentLight.b, 0.55);
                     cairo_pattern_add_color_stop_rgba(p, 0.7, kAccent.r, kAccent.g, kAccent.b, 0.25);
                     cairo_pattern_add_color_stop_rgba(p, 1, kAccent.r, kAccent.g, kAccent.b, 0);
                     cairo_set_source(cr, p);
                     // The circle ends where the gradient reaches alpha 0, so the glow has no
                     // visible border.
                     cairo_arc(cr, 32, 32, 31, 0, 2 * kPi);
                     cairo_fill(cr);
                     cairo_pattern_destroy(p);
                     cairo_arc(cr, 32, 32, 20, 0, 2 * kPi);
                     set(cr, kInk.alpha(0.6));
                     cairo_set_line_width(cr, 1.5);
                     cairo_stroke(cr);
                 }});
    return v;
}

std::vector<Picture> padAndFooterPictures() {
    std::vector<Picture> v;
    // Pad buttons stretch with caps of 2 on both axes: 2 + 1 + 2 points square.
    v.push_back({"pad-bigbuttons.png", 5, 5, [](CGContext& c) {
                     // The highlight is off because its line would cover the points from 1 to 4 on
                     // both axes, and with them the middle point that is stretched; the light line
                     // would smear over the whole button.
                     face(c, 0, 0, 5, 5, {2, 2, 2, 2}, {0.28, 0.31, 0.37}, {0.24, 0.27, 0.32}, false);
                 }});
    v.push_back({"pad-bigbuttons-pressed.png", 5, 5, [](CGContext& c) {
                     face(c, 0, 0, 5, 5, {2, 2, 2, 2}, kAccent, kAccentDark, false);
                 }});
    // Footer segments: caps 7 (6 for a single one) on the left; the "-on" twins cap 28.
    struct Segment {
        // One position in a row of footer buttons. The corners are round only at the ends of the
        // row, and a separator is set only where a neighbour follows on the right.
        const char* name;
        Corners corners;
        bool separator;
    };
    for (Segment s :
         {Segment{"segmentbutton-left", {7, 0, 0, 7}, true}, Segment{"segmentbutton-middle", {0, 0, 0, 0}, true},
          Segment{"segmentbutton-right", {0, 7, 7, 0}, false}, Segment{"segmentbutton-single", {6, 6, 6, 6}, false}}) {
        // Twice the cap plus one stretching column: 7 + 1 + 7 = 15, or 6 + 1 + 6 = 13 for the
        // single one.
        double w = std::string(s.name) == "segmentbutton-single" ? 13 : 15;
        v.push_back({std::string(s.name) + ".png", w, 44, [s, w](CGContext& c) {
                         face(c, 0, 0, w, 44, s.corners, {0.24, 0.27, 0.32, 0.92}, {0.17, 0.19, 0.23, 0.92});
                         if (s.separator) {
                             cairo_t* cr = c.cairo();
                             // The separator takes the last column, inside the right cap, so
                             // stretching does not widen it. It stops 4 points short of the top
                             // and bottom.
                             cairo_rectangle(cr, w - 1, 4, 1, 36);
                             set(cr, {0, 0, 0, 0.5});
                             cairo_fill(cr);
                         }
                     }});
        // Twice 28 plus one column gives 57. The "-on" twin is opaque and has no separator, while
        // the resting face lets a little of what lies below show through.
        v.push_back({std::string(s.name) + "-on.png", 57, 44, [s](CGContext& c) {
                         face(c, 0, 0, 57, 44, s.corners, {0.18, 0.40, 0.72}, {0.10, 0.24, 0.48});
                     }});
    }
    return v;
}

std::vector<Picture> keyboardPictures() {
    std::vector<Picture> v;
    // Key skins stretch with a left cap of 4: 4 + 1 + 4 points wide.
    for (auto [name, look] : {std::pair{"keyboard-button-med.png", Look::Normal},
                              std::pair{"keyboard-button-med-press.png", Look::Pressed},
                              std::pair{"keyboard-button-blue-med.png", Look::Blue}}) {
        // As with the header buttons, the arcs of radius 4 meet at x = 4.5, inside the one
        // stretching column.
        v.push_back(
            {name, 9, 42, [look = look](CGContext& c) { face(c, 0, 0, 9, 42, 4, topOf(look), bottomOf(look)); }});
    }
    v.push_back({"keyboard-searchfield.png", 15, 31, [](CGContext& c) {
                     cairo_t* cr = c.cairo();
                     roundRect(cr, 0.5, 0.5, 14, 30, 6);
                     // Slightly grey at the top and white at the bottom, which makes the field
                     // look sunken. The path is kept for the edge line.
                     fillVertical(cr, 0, 31, {0.93, 0.94, 0.96}, {1, 1, 1});
                     set(cr, {0, 0, 0, 0.55});
                     cairo_set_line_width(cr, 1);
                     cairo_stroke(cr);
                 }});
    for (auto [name, look] : {std::pair{"searchfield-button.png", Look::Normal},
                              std::pair{"searchfield-button-on.png", Look::Blue}}) {
        v.push_back(
            {name, 50, 30, [look = look](CGContext& c) { face(c, 0, 0, 50, 30, 6, topOf(look), bottomOf(look)); }});
    }
    // The small toolbar pictures of the modifier keys.
    for (auto [file, g] : {std::pair{"ctrl_small.png", "ctrl"}, std::pair{"opt_small.png", "opt"},
                           std::pair{"cmd_small.png", "cmd"}, std::pair{"shift_small.png", "shift"},
                           std::pair{"win_white.png", "win"}}) {
        v.push_back({file, 20, 20, [g = std::string(g)](CGContext& c) { glyphCentred(c, g, 20, kInk); }});
    }
    v.push_back({"esc_small.png", 20, 20, [](CGContext& c) {
                     // Drawn as text instead of a symbol, small and without a shadow, to fit into
                     // 20 points.
                     text(c, "esc", CGRectMake(0, 0, 20, 20), 10, kInk, true, false);
                 }});
    // The key pages' pictures: "%@_gray.png" at rest, "%@_white.png" pressed.
    for (const char* g : {"ctrl", "opt", "cmd", "shift", "win", "bright", "dim", "mail", "mute", "volumedown",
                          "volumeup", "search", "prev", "play", "next", "arrow_left", "arrow_right", "expose", "house",
                          "dashboard", "star", "sleep", "eject"}) {
        std::string name(g);
        // Each painter holds its own copy of the name, since the loop's string is gone when it
        // runs. The same symbol in grey and in the light ink makes the two states.
        v.push_back({name + "_gray.png", 28, 28, [name](CGContext& c) { glyphCentred(c, name, 24, kGlyphGray); }});
        // A second entry with the same path would make two painters of different sizes write one
        // file, and the last to finish would win.
        if (name != "win")  // "win_white.png" is the toolbar's picture above
            v.push_back({name + "_white.png", 28, 28, [name](CGContext& c) { glyphCentred(c, name, 24, kInk); }});
    }
    return v;
}

std::vector<Picture> listPictures() {
    std::vector<Picture> v;
    for (auto [name, pressed] : {std::pair{"profile-launch.png", false}, std::pair{"profile-launch-click.png", true},
                                 std::pair{"profile-launch-press.png", true}}) {
        // The "-click" and "-press" files have the same content under two names.
        v.push_back({name, 50, 60, [pressed = pressed](CGContext& c) {
                         cairo_t* cr = c.cairo();
                         cairo_arc(cr, 25, 30, 15, 0, 2 * kPi);
                         // When pressed, the gradient starts at the colour where the resting one
                         // ends and goes on to a darker blue. The range 15 to 45 is the circle's
                         // own height.
                         fillVertical(cr, 15, 45, pressed ? kAccentDark : kAccent,
                                      pressed ? RGB{0.08, 0.28, 0.64} : kAccentDark);
                         set(cr, kEdge);
                         cairo_set_line_width(cr, 1);
                         cairo_stroke(cr);
                         set(cr, kInk);
                         // A box of 18 at (16, 21) has its middle at (25, 30), the centre of the
                         // circle.
                         drawGlyph(cr, "play", 16, 21, 18);
                     }});
    }
    for (auto [name, pressed] :
         {std::pair{"profile-install.png", false}, std::pair{"profile-install-click.png", true}}) {
        v.push_back({name, 74, 27, [pressed = pressed](CGContext& c) {
                         // The inset outline is 26 high, twice the radius of 13, so the ends are
                         // full half circles.
                         face(c, 0, 0, 74, 27, 13, pressed ? kAccentDark : kAccent,
                              pressed ? RGB{0.08, 0.28, 0.64} : kAccentDark);
                         text(c, "Install", CGRectMake(0, 0, 74, 27), 13, kInk);
                     }});
    }
    v.push_back({"menubar-trash.png", 40, 32, [](CGContext& c) { glyphCentred(c, "trash", 24, kInk); }});
    v.push_back({"menubar-edit.png", 40, 32, [](CGContext& c) { glyphCentred(c, "pencil", 24, kInk); }});
    // The browser's toolbar: white glyphs on the black bar.
    for (auto [name, glyphName] :
         {std::pair{"toolbar-back.png", "arrow_left"}, std::pair{"toolbar-forward.png", "arrow_right"},
          std::pair{"toolbar-bookmarks.png", "list"}, std::pair{"toolbar-reload.png", "refresh"}}) {
        // Copies only a pointer, which is enough because string literals last as long as the
        // program.
        v.push_back({name, 24, 24, [glyphName = glyphName](CGContext& c) { glyphCentred(c, glyphName, 20, kInk); }});
    }
    // Drawn pointing up: the pull-to-sync header shows it half-turned (down, "pull") until the
    // pull passes the trigger, then upright ("release").
    v.push_back({"refresh-arrow-white.png", 30, 55, [](CGContext& c) {
                     cairo_t* cr = c.cairo();
                     set(cr, kInk);
                     cairo_set_line_width(cr, 4);
                     cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                     cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
                     // The shaft and the head share the tip at (15, 5). With a width of 4 and
                     // round ends, the lines reach 2 points further, from y = 3 to 53, and stay
                     // inside the 55 points.
                     cairo_move_to(cr, 15, 51);
                     cairo_line_to(cr, 15, 5);
                     cairo_stroke(cr);
                     cairo_move_to(cr, 4, 16);
                     cairo_line_to(cr, 15, 5);
                     cairo_line_to(cr, 26, 16);
                     cairo_stroke(cr);
                 }});
    v.push_back({"Images/no_icon.png", 32, 32, [](CGContext& c) {
                     cairo_t* cr = c.cairo();
                     roundRect(cr, 0, 0, 32, 32, 7);
                     fillVertical(cr, 0, 32, {0.55, 0.58, 0.63}, {0.42, 0.45, 0.50});
                     // The tile's outline would otherwise still be the current path when the
                     // symbol is drawn.
                     cairo_new_path(cr);
                     glyph(c, "grid", 6, 6, 20, kInk.alpha(0.9));
                 }});
    return v;
}

std::vector<Picture> favicons() {
    std::vector<Picture> v;
    for (const char* site : {"facebook", "twitter", "yahoo", "gmail", "google", "hulu", "pandora", "netflix", "flickr",
                             "craigslist", "amazon", "friendfeed", "blogger", "tumblr", "boxee", "youtube"}) {
        std::string name(site);
        // Makes a capital from the first character, which has to be a lower-case ASCII letter: 'a'
        // becomes 'A'. A name beginning with a digit or a capital would give a wrong character.
        std::string letter(1, static_cast<char>(name[0] - 'a' + 'A'));
        // The colour comes from the whole name, not from the letter, so sites with the same
        // initial can still differ.
        v.push_back({"Favicons/" + name + ".png", 16, 16,
                     [letter, name](CGContext& c) { letterTile(c, letter, tileColourFor(name)); }});
    }
    v.push_back({"Favicons/blank.png", 16, 16, [](CGContext& c) {
                     cairo_t* cr = c.cairo();
                     // Nearly the radius letterTile() computes for 16 points, 3.52, so this tile
                     // matches the lettered ones.
                     roundRect(cr, 0, 0, 16, 16, 3.5);
                     fillVertical(cr, 0, 16, {0.80, 0.82, 0.85}, {0.68, 0.70, 0.74});
                     cairo_new_path(cr);
                     glyph(c, "globe", 1, 1, 14, {0.25, 0.28, 0.33});
                 }});
    v.push_back({"Favicons/download.png", 16, 16, [](CGContext& c) {
                     cairo_t* cr = c.cairo();
                     roundRect(cr, 0, 0, 16, 16, 3.5);
                     fillVertical(cr, 0, 16, kAccent, kAccentDark);
                     cairo_new_path(cr);
                     glyph(c, "download", 2, 2, 12, kInk);
                 }});
    return v;
}

std::vector<Picture> tabPictures() {
    std::vector<Picture> v;
    // Numbered tab pictures for tabs, pads and gesture modes without their own icon.
    for (int n = 1; n <= 9; ++n) {
        std::string digit = std::to_string(n);
        v.push_back({"Images/TabIcons/number-" + digit + ".png", 28, 28, [digit](CGContext& c) {
                         cairo_t* cr = c.cairo();
                         cairo_arc(cr, 14, 14, 11.5, 0, 2 * kPi);
                         set(cr, kInk.alpha(0.9));
                         cairo_set_line_width(cr, 2);
                         cairo_stroke(cr);
                         text(c, digit, CGRectMake(0, 0, 28, 28), 14, kInk, true, false);
                     }});
        v.push_back({"Images/TabIcons/tab-" + digit + ".png", 28, 28, [digit](CGContext& c) {
                         cairo_t* cr = c.cairo();
                         // The line's outer border runs from 2 to 26, the same square the filled
                         // "-on" twin covers, so a tab does not seem to change size when it is
                         // selected. Its outer radius is 5 + 1 = 6, the twin's radius.
                         roundRect(cr, 3, 3, 22, 22, 5);
                         set(cr, kInk.alpha(0.9));
                         cairo_set_line_width(cr, 2);
                         cairo_stroke(cr);
                         text(c, digit, CGRectMake(0, 0, 28, 28), 14, kInk, true, false);
                     }});
        v.push_back({"Images/TabIcons/tab-" + digit + "-on.png", 28, 28, [digit](CGContext& c) {
                         cairo_t* cr = c.cairo();
                         roundRect(cr, 2, 2, 24, 24, 6);
                         set(cr, kAccentLight);
                         cairo_fill(cr);
                         // Dark blue, because the light ink would hardly show on the light accent
                         // fill.
                         text(c, digit, CGRectMake(0, 0, 28, 28), 14, {0.06, 0.18, 0.40}, true, false);
                     }});
    }
    // The built-in tab icons, each with its "-on" twin: every symbol of the set, so that a
    // name picked in either icon folder also exists in the other.
    for (const std::string& name : glyphNames()) {
        // A symbol added to the set gets its pictures here and in the pad folder without further
        // changes. Its name must not look like "number-1" or "tab-1", which are taken by the
        // numbered pictures above.
        v.push_back({"Images/TabIcons/" + name + ".png", 28, 28,
                     [name](CGContext& c) { glyphCentred(c, name, 26, kInk.alpha(0.88)); }});
        v.push_back({"Images/TabIcons/" + name + "-on.png", 28, 28,
                     [name](CGContext& c) { glyphCentred(c, name, 26, kAccentLight); }});
    }
    // The built-in pad icons: every symbol of the set.
    for (const std::string& name : glyphNames()) {
        v.push_back({"Images/PadIcons/" + name + ".png", 32, 32,
                     [name](CGContext& c) { glyphCentred(c, name, 30, kInk); }});
    }
    return v;
}

std::vector<Picture> cloudPictures() {
    std::vector<Picture> v;
    v.push_back({"skyfold_background.png", 320, 480, [](CGContext& c) {
                     background(c, {0.16, 0.33, 0.58}, {0.07, 0.14, 0.28});
                     cairo_t* cr = c.cairo();
                     set(cr, {1, 1, 1, 0.05});
                     // The boxes run past the picture on purpose: this one from x = -40 and down
                     // to y = 520, the next to x = 370. What falls outside is cut off. The colour
                     // is set once for both, so drawGlyph must leave the source as it is.
                     drawGlyph(cr, "cloud", -40, 260, 260);
                     drawGlyph(cr, "cloud", 170, 40, 200);
                 }});
    v.push_back({"skyfold_logo.png", 220, 80, [](CGContext& c) {
                     // A box of 64 with 8 points above and below fills the height of 80. It ends
                     // at x = 68, and the text box takes the rest from 72 to 220.
                     glyph(c, "cloud", 4, 8, 64, kInk);
                     text(c, "Skyfold", CGRectMake(72, 0, 148, 80), 34, kInk);
                 }});
    v.push_back({"skyfold_link_header.png", 320, 53, [](CGContext& c) {
                     text(c, "Link your Skyfold account", CGRectMake(0, 0, 320, 53), 16, kInk);
                 }});
    // Returns a painter, it draws nothing itself. The width must equal that of the picture entry,
    // which is why each call below repeats it. The label is held as a pointer, so it has to be a
    // literal.
    auto pill = [](const char* label, double w, bool pressed) {
        return [label, w, pressed](CGContext& c) {
            face(c, 0, 0, w, 44, 10, pressed ? kAccentDark : kAccent, pressed ? RGB{0.08, 0.28, 0.64} : kAccentDark);
            text(c, label, CGRectMake(0, 0, w, 44), 16, kInk);
        };
    };
    v.push_back({"skyfold_link_button.png", 100, 44, pill("Link", 100, false)});
    v.push_back({"skyfold_link_button_down.png", 100, 44, pill("Link", 100, true)});
    v.push_back({"skyfold_create_account_button.png", 180, 44, pill("Create Account", 180, false)});
    v.push_back({"skyfold_create_account_button_down.png", 180, 44, pill("Create Account", 180, true)});
    v.push_back({"skyfold_create_account.png", 264, 36, [](CGContext& c) {
                     cairo_t* cr = c.cairo();
                     // The line of 1.5 points reaches 0.75 outside this box, still within the
                     // picture. The faint fill keeps the path for it.
                     roundRect(cr, 1, 1, 262, 34, 10);
                     set(cr, kInk.alpha(0.12));
                     cairo_fill_preserve(cr);
                     set(cr, kInk.alpha(0.6));
                     cairo_set_line_width(cr, 1.5);
                     cairo_stroke(cr);
                     text(c, "New here? Create a free account", CGRectMake(0, 0, 264, 36), 14, kInk);
                 }});
    return v;
}

/// A profile's icon: a coloured rounded tile with a symbol.
Picture profileIcon(const std::string& profile, const std::string& g, RGB colour) {
    // The profile's name is used as the folder name, spaces included: "Apps/Media
    // Player/icon.png".
    return {"Apps/" + profile + "/icon.png", 44, 44, [g, colour](CGContext& c) {
                cairo_t* cr = c.cairo();
                roundRect(cr, 0.5, 0.5, 43, 43, 10);
                // The bottom has 70 percent of the colour's brightness, a stronger fall than the
                // letter tiles have.
                fillVertical(cr, 0, 44, colour, {colour.r * 0.7, colour.g * 0.7, colour.b * 0.7});
                set(cr, {0, 0, 0, 0.35});
                cairo_set_line_width(cr, 1);
                cairo_stroke(cr);
                // A box of 28 leaves 8 points on each side of the 44.
                glyph(c, g, 8, 8, 28, kInk);
            }};
}

/// The presentation overlay's layer, normal or with every button pressed.
Picture overlayLayer(const std::string& file, bool pressed) {
    return {"Apps/Presentation/" + file, 320, 367, [pressed](CGContext& c) {
                // The buttons are read when the picture is painted, not when the table is built,
                // so the resources directory may be set in between. With an empty list nothing is
                // drawn and the picture still counts as made.
                for (const OverlayButtonLayout& b : presentationOverlay()) {
                    face(c, b.x, b.y, b.width, b.height, 10, pressed ? kAccent : RGB{0.27, 0.30, 0.36, 0.94},
                         pressed ? kAccentDark : RGB{0.20, 0.22, 0.27, 0.94});
                    // The symbol takes 45 percent of the shorter side, at most 48: a 90 by 40
                    // button gets 18, a 150 by 200 one gets 48.
                    double g = std::min(48.0, std::min(b.width, b.height) * 0.45);
                    bool large = b.height > 100;
                    // A button more than 100 high stacks the symbol over its label; 14 points up
                    // from the middle make room for the text. At a height of 200 the symbol starts
                    // at 62 and the label at 62 + 48 + 8 = 118. A lower button puts them side by
                    // side: at 90 by 40 the symbol starts at (12, 11) and the label spans 30 to
                    // 84.
                    double gy = large ? b.y + b.height / 2 - g / 2 - 14 : b.y + (b.height - g) / 2;
                    double gx = large ? b.x + (b.width - g) / 2 : b.x + 12;
                    glyph(c, b.glyph, gx, gy, g, kInk);
                    if (large)
                        text(c, b.label, CGRectMake(b.x, gy + g + 8, b.width, 20), 16, kInk);
                    else
                        text(c, b.label, CGRectMake(gx + g, b.y, b.width - (gx + g - b.x) - 6, b.height), 14, kInk);
                }
            }};
}

/// The application's own icon, for launchers: a keyboard over a trackpad on a blue tile. 128
/// points, so that scale 1 and "@2x" give the 128 and 256 pixel sizes desktops look for.
std::vector<Picture> applicationIcon() {
    return {{"Icon.png", 128, 128, [](CGContext& c) {
                 cairo_t* cr = c.cairo();
                 roundRect(cr, 4, 4, 120, 120, 26);
                 fillVertical(cr, 4, 124, kAccent, kAccentDark);
                 set(cr, {0, 0, 0, 0.3});
                 cairo_set_line_width(cr, 2);
                 cairo_stroke(cr);
                 // The keyboard (24 + 40) and the trackpad outline (34 + 30) both have their
                 // middle at x = 64, the centre of the tile.
                 glyph(c, "keyboard", 24, 14, 80, kInk);
                 roundRect(cr, 34, 82, 60, 30, 8);
                 set(cr, kInk.alpha(0.9));
                 cairo_set_line_width(cr, 4);
                 cairo_stroke(cr);
             }}};
}

std::vector<Picture> profilePictures() {
    // The two layers differ only in the pressed state, and both take their rectangles from the
    // same button list, so they line up exactly.
    return {
        profileIcon("Presentation", "slides", {0.93, 0.55, 0.20}),
        profileIcon("Media Player", "play", {0.85, 0.33, 0.31}),
        profileIcon("Media Center", "film", {0.45, 0.36, 0.80}),
        profileIcon("Web Browser", "globe", {0.24, 0.47, 0.85}),
        profileIcon("Games", "gamepad", {0.29, 0.65, 0.35}),
        overlayLayer("slides-layer.png", false),
        overlayLayer("slides-layer-on.png", true),
    };
}

}  // namespace

// Built on the first call and unchanged afterwards, so the reference and the entries behind it
// stay valid until the program ends.
const std::vector<Picture>& allPictures() {
    static const std::vector<Picture> all = [] {
        std::vector<Picture> v;
        // The order here is the order of the table. A new family needs the same signature and a
        // place in this list, and its paths must differ from all others, since each entry writes
        // its own file.
        for (auto family :
             {headerPictures, backgroundPictures, trackpadPictures, padAndFooterPictures, keyboardPictures,
              listPictures, favicons, tabPictures, cloudPictures, profilePictures, applicationIcon}) {
            auto part = family();
            // Moves the entries, so the paths and the painters with their captured strings are not
            // copied.
            v.insert(v.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
        }
        return v;
    }();
    return all;
}

}  // namespace zr::pictures
