#include "ui/TextDrawing.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

#include "platform/Utf16.h"

namespace zr::ui {

namespace {

// The stand-in family for every font name (fonts-liberation2): its widths are
// those of the platform's Helvetica, so captions fit where their layouts
// expect. Characters it lacks fall back to DejaVu Sans (fonts-dejavu-core).
constexpr const char* kFontFamily = "Liberation Sans";

struct GObjectUnref {
    void operator()(void* p) const { g_object_unref(p); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectUnref>;

struct FontDescription {
    PangoFontDescription* d;
    explicit FontDescription(const UIFont& font) : d(pango_font_description_new()) {
        pango_font_description_set_family(d, kFontFamily);
        pango_font_description_set_weight(d, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        CGFloat size = std::isfinite(font.pointSize) ? std::clamp<CGFloat>(font.pointSize, 1, 1000) : 17;
        // Absolute: one point of font size is one unit of the context.
        pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
    }
    ~FontDescription() { pango_font_description_free(d); }
    FontDescription(const FontDescription&) = delete;
    FontDescription& operator=(const FontDescription&) = delete;
};

// Unhinted, unrounded metrics: the same layout at every scale and transform.
void configureContext(PangoContext* context) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
}

// This thread's context for measuring, on this thread's font map.
PangoContext* measuringContext() {
    struct Holder {
        PangoContext* context = nullptr;
        ~Holder() {
            if (context) g_object_unref(context);
        }
    };
    thread_local Holder holder;
    if (!holder.context) {
        holder.context = pango_font_map_create_context(pango_cairo_font_map_get_default());
        configureContext(holder.context);
    }
    return holder.context;
}

bool truncates(UILineBreakMode mode) {
    return mode == UILineBreakMode::HeadTruncation || mode == UILineBreakMode::TailTruncation ||
           mode == UILineBreakMode::MiddleTruncation;
}

PangoEllipsizeMode ellipsizeFor(UILineBreakMode mode) {
    switch (mode) {
        case UILineBreakMode::HeadTruncation: return PANGO_ELLIPSIZE_START;
        case UILineBreakMode::MiddleTruncation: return PANGO_ELLIPSIZE_MIDDLE;
        case UILineBreakMode::TailTruncation: return PANGO_ELLIPSIZE_END;
        default: return PANGO_ELLIPSIZE_NONE;
    }
}

CGFloat measureLineHeight(PangoContext* context, const UIFont& font) {
    LayoutPtr layout(pango_layout_new(context));
    FontDescription desc(font);
    pango_layout_set_font_description(layout.get(), desc.d);
    pango_layout_set_text(layout.get(), "Xg", -1);
    PangoRectangle logical;
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    return static_cast<CGFloat>(logical.height) / PANGO_SCALE;
}

// The height of a line of `font` in `context`, remembered on this thread: a bounded text asks for
// it on every measure and draw, and each answer lays out a text of its own. It depends only on the
// font and the context's transform (the font map and options are this thread's and fixed).
CGFloat lineHeightIn(PangoContext* context, const UIFont& font) {
    constexpr size_t kMaxEntries = 256;
    PangoMatrix identity = PANGO_MATRIX_INIT;
    const PangoMatrix* m = pango_context_get_matrix(context);
    if (!m) m = &identity;
    if (!std::isfinite(font.pointSize) || !std::isfinite(m->xx) || !std::isfinite(m->xy) || !std::isfinite(m->yx) ||
        !std::isfinite(m->yy))
        return measureLineHeight(context, font);
    using Key = std::tuple<bool, CGFloat, double, double, double, double>;
    thread_local std::map<Key, CGFloat> heights;
    Key key{font.bold, font.pointSize, m->xx, m->xy, m->yx, m->yy};
    if (auto it = heights.find(key); it != heights.end()) return it->second;
    const CGFloat height = measureLineHeight(context, font);
    if (heights.size() >= kMaxEntries) heights.clear();
    heights.emplace(key, height);
    return height;
}

// Text from files and peers may hold bytes that are no UTF-8, or NULs: the
// layout gets valid UTF-8, with U+FFFD for each bad sequence and NULs dropped.
std::string validText(const std::string& text) {
    std::string noNul;
    noNul.reserve(text.size());
    for (char c : text)
        if (c != '\0') noNul.push_back(c);
    if (g_utf8_validate(noNul.data(), static_cast<gssize>(noNul.size()), nullptr)) return noNul;
    gchar* valid = g_utf8_make_valid(noNul.data(), static_cast<gssize>(noNul.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

// Lays `input` out in `layout` as measureText describes; the layout's width is
// the constraint's width when it is bounded.
void layOut(PangoLayout* layout, const std::string& input, const UIFont& font, CGSize constrained,
            UILineBreakMode mode, int numberOfLines, UITextAlignment alignment) {
    FontDescription desc(font);
    pango_layout_set_font_description(layout, desc.d);
    pango_layout_set_alignment(layout, alignment == UITextAlignment::Center  ? PANGO_ALIGN_CENTER
                                       : alignment == UITextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                             : PANGO_ALIGN_LEFT);
    bool bounded = constrained.width > 0 && std::isfinite(constrained.width);
    if (bounded) {
        pango_layout_set_width(layout, static_cast<int>(std::min<CGFloat>(constrained.width, 1e6) * PANGO_SCALE));
        pango_layout_set_wrap(layout, mode == UILineBreakMode::CharacterWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    }
    int maxLines = numberOfLines > 0 ? numberOfLines : 0;
    if (constrained.height > 0 && std::isfinite(constrained.height)) {
        CGFloat lh = lineHeightIn(pango_layout_get_context(layout), font);
        int fit = std::max(1, static_cast<int>(std::floor(constrained.height / lh + 1e-6)));
        maxLines = maxLines ? std::min(maxLines, fit) : fit;
    }
    std::string text;
    if (maxLines && bounded) {
        // Only the first lines show: a long text (a megabyte of description from a peer) is
        // laid out from a prefix that already wraps to more lines than fit, which gives the
        // same lines as the whole, instead of wrapping all of it on every measure and draw.
        std::size_t prefix = static_cast<std::size_t>(maxLines) *
                             (static_cast<std::size_t>(std::min<CGFloat>(constrained.width, 1e4)) * 2 + 64);
        for (;;) {
            if (prefix >= input.size()) {
                text = validText(input);
                pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
                break;
            }
            std::size_t cut = prefix;
            while (cut > 0 && (static_cast<unsigned char>(input[cut]) & 0xC0) == 0x80) --cut;  // whole characters
            text = validText(input.substr(0, cut));
            pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
            if (pango_layout_get_line_count(layout) > maxLines) break;
            prefix *= 4;
        }
    } else {
        text = validText(input);
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    }
    if (!maxLines || pango_layout_get_line_count(layout) <= maxLines) return;
    if (bounded && truncates(mode)) {
        // The last line that fits ends with an ellipsis.
        pango_layout_set_ellipsize(layout, ellipsizeFor(mode));
        pango_layout_set_height(layout, -maxLines);
        return;
    }
    // Otherwise the lines past the limit are dropped.
    PangoLayoutLine* first = pango_layout_get_line_readonly(layout, maxLines);
    int cut = first ? first->start_index : static_cast<int>(text.size());
    while (cut > 0 && (text[cut - 1] == ' ' || text[cut - 1] == '\n')) --cut;
    std::string kept = text.substr(0, cut);
    pango_layout_set_text(layout, kept.data(), static_cast<int>(kept.size()));
}

CGSize layoutSize(PangoLayout* layout, CGSize constrained) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    CGFloat w = std::ceil(static_cast<CGFloat>(logical.width) / PANGO_SCALE - 1e-3);
    CGFloat h = std::ceil(static_cast<CGFloat>(logical.height) / PANGO_SCALE - 1e-3);
    if (constrained.width > 0) w = std::min(w, std::ceil(constrained.width));
    return {std::max<CGFloat>(0, w), std::max<CGFloat>(0, h)};
}

// The left edge of a laid-out text in `rect`: a bounded layout aligns its lines within the
// width itself; an unbounded one is placed as a block.
CGFloat layoutLeft(PangoLayout* layout, CGRect rect, CGSize size, UITextAlignment alignment) {
    CGFloat x = rect.origin.x;
    if (rect.size.width > 0 && pango_layout_get_width(layout) < 0) {
        if (alignment == UITextAlignment::Center) x += (rect.size.width - size.width) / 2;
        else if (alignment == UITextAlignment::Right) x += rect.size.width - size.width;
    }
    return x;
}

}  // namespace

CGFloat lineHeightOfFont(const UIFont& font) { return lineHeightIn(measuringContext(), font); }

CGSize measureText(const std::string& text, const UIFont& font, CGSize constrained, UILineBreakMode mode,
                   int numberOfLines) {
    if (text.empty()) return CGSizeZero;
    LayoutPtr layout(pango_layout_new(measuringContext()));
    layOut(layout.get(), text, font, constrained, mode, numberOfLines, UITextAlignment::Left);
    return layoutSize(layout.get(), constrained);
}

CGSize drawTextInRect(CGContext& context, const std::string& text, CGRect rect, const TextStyle& style) {
    rect = CGRectStandardize(rect);
    if (text.empty()) return CGSizeZero;
    cairo_t* cr = context.cairo();
    LayoutPtr layout(pango_cairo_create_layout(cr));
    configureContext(pango_layout_get_context(layout.get()));
    pango_layout_context_changed(layout.get());
    layOut(layout.get(), text, style.font, rect.size, style.lineBreakMode, style.numberOfLines, style.alignment);
    CGSize size = layoutSize(layout.get(), rect.size);
    const CGFloat x = layoutLeft(layout.get(), rect, size, style.alignment);

    cairo_save(cr);
    if (style.lineBreakMode == UILineBreakMode::Clip && rect.size.width > 0 && rect.size.height > 0) {
        cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
        cairo_clip(cr);
    }
    auto show = [&](const UIColor& colour, CGFloat dx, CGFloat dy) {
        cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue,
                              std::clamp<CGFloat>(colour.alpha, 0, 1) * context.alpha());
        cairo_move_to(cr, x + dx, rect.origin.y + dy);
        pango_cairo_show_layout(cr, layout.get());
    };
    if (style.shadowColor && (style.shadowOffset.width != 0 || style.shadowOffset.height != 0))
        show(*style.shadowColor, style.shadowOffset.width, style.shadowOffset.height);
    show(style.color, 0, 0);
    cairo_restore(cr);
    return size;
}

CGRect caretRectInText(const std::string& text, std::size_t utf16Index, CGRect rect, const TextStyle& style) {
    rect = CGRectStandardize(rect);
    LayoutPtr layout(pango_layout_new(measuringContext()));
    layOut(layout.get(), text, style.font, rect.size, style.lineBreakMode, style.numberOfLines, style.alignment);
    const CGSize size = text.empty() ? CGSizeZero : layoutSize(layout.get(), rect.size);
    const CGFloat left = layoutLeft(layout.get(), rect, size, style.alignment);
    // The layout holds the text made valid (and maybe cut): the byte index of the same place in
    // it, on a character's first byte.
    const std::u16string units = platform::utf8ToUtf16(text);
    const std::string before =
        validText(platform::utf16ToUtf8(std::u16string_view(units).substr(0, std::min(utf16Index, units.size()))));
    const std::string_view laid = pango_layout_get_text(layout.get());
    std::size_t index = std::min(before.size(), laid.size());
    while (index > 0 && index < laid.size() && (static_cast<unsigned char>(laid[index]) & 0xC0) == 0x80) --index;
    PangoRectangle at;
    pango_layout_index_to_pos(layout.get(), static_cast<int>(index), &at);
    const auto points = [](int units) { return static_cast<CGFloat>(units) / PANGO_SCALE; };
    return CGRectMake(left + points(at.x), rect.origin.y + points(at.y), 0, points(at.height));
}

std::vector<TextLine> linesOfText(const std::string& text, CGRect rect, const TextStyle& style) {
    std::vector<TextLine> out;
    if (text.empty()) return out;
    rect = CGRectStandardize(rect);
    LayoutPtr layout(pango_layout_new(measuringContext()));
    layOut(layout.get(), text, style.font, rect.size, style.lineBreakMode, style.numberOfLines, style.alignment);
    const CGFloat left = layoutLeft(layout.get(), rect, layoutSize(layout.get(), rect.size), style.alignment);
    const std::string_view laid = pango_layout_get_text(layout.get());
    const auto points = [](int units) { return static_cast<CGFloat>(units) / PANGO_SCALE; };
    PangoLayoutIter* iter = pango_layout_get_iter(layout.get());
    do {
        const PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        const auto start = std::min(static_cast<std::size_t>(std::max(line->start_index, 0)), laid.size());
        // The line's own length leaves its line end out: the next line starts after it.
        const PangoLayoutLine* next = pango_layout_iter_at_last_line(iter) ? nullptr
                                                                           : pango_layout_get_line_readonly(
                                                                                 layout.get(), static_cast<int>(out.size()) + 1);
        const std::size_t end = next ? std::min(static_cast<std::size_t>(std::max(next->start_index, 0)), laid.size())
                                     : laid.size();
        std::string shown(laid.substr(start, std::max(end, start) - start));
        while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
        out.push_back({std::move(shown),
                       CGRectMake(left + points(logical.x), rect.origin.y + points(logical.y), points(logical.width),
                                  points(logical.height)),
                       start, std::max(end, start) - start});
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    return out;
}

std::string textOfLineBetween(const std::string& text, const UIFont& font, CGFloat fromX, CGFloat toX) {
    if (text.empty()) return {};
    LayoutPtr layout(pango_layout_new(measuringContext()));
    layOut(layout.get(), text, font, CGSizeZero, UILineBreakMode::Clip, 0, UITextAlignment::Left);
    const std::string_view laid = pango_layout_get_text(layout.get());
    constexpr CGFloat kSlack = 0.5;  // a glyph's edge on the window's edge still shows
    std::size_t first = laid.size(), end = 0;
    // One walk over the characters: asking the layout for each index's place walks the line
    // from its start every time, which made each key typed into a long line cost its length
    // squared.
    PangoLayoutIter* iter = pango_layout_get_iter(layout.get());
    do {
        const int index = pango_layout_iter_get_index(iter);
        if (index < 0 || static_cast<std::size_t>(index) >= laid.size()) continue;
        const auto i = static_cast<std::size_t>(index);
        const std::size_t next =
            std::min(static_cast<std::size_t>(g_utf8_next_char(laid.data() + i) - laid.data()), laid.size());
        // A character's place is its cluster's: an accent shows with the letter it sits on or
        // not at all.
        PangoRectangle at;
        pango_layout_iter_get_cluster_extents(iter, nullptr, &at);
        const CGFloat x0 = static_cast<CGFloat>(std::min(at.x, at.x + at.width)) / PANGO_SCALE;
        const CGFloat x1 = static_cast<CGFloat>(std::max(at.x, at.x + at.width)) / PANGO_SCALE;
        if (x0 >= fromX - kSlack && x1 <= toX + kSlack) {
            first = std::min(first, i);
            end = std::max(end, next);
        }
    } while (pango_layout_iter_next_char(iter));
    pango_layout_iter_free(iter);
    // Nor does a line shown from its middle start with an accent whose letter is cut off.
    while (first < end && g_unichar_ismark(g_utf8_get_char(laid.data() + first)))
        first = static_cast<std::size_t>(g_utf8_next_char(laid.data() + first) - laid.data());
    return first < end ? std::string(laid.substr(first, end - first)) : std::string();
}

void installTextMeasurer() {
    setTextMeasurer([](const std::string& text, const UIFont& font, CGSize constrained, UILineBreakMode mode) {
        return measureText(text, font, constrained, mode);
    });
}

}  // namespace zr::ui
