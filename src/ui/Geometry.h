// Plane geometry shared by views, drawing and images: points, sizes,
// rectangles, affine transforms and edge insets, in points (doubles).
// Header-only so that every part of the UI layer can use it without
// pulling in the view classes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

namespace zr::ui {

using CGFloat = double;

struct CGPoint {
    CGFloat x = 0;
    CGFloat y = 0;
    // Equality here and in the types below is exact, field by field, with no tolerance: 0.1 + 0.2
    // does not equal 0.3, and a NaN field makes a value unequal to itself.
    friend bool operator==(const CGPoint&, const CGPoint&) = default;
};

struct CGSize {
    CGFloat width = 0;
    CGFloat height = 0;
    friend bool operator==(const CGSize&, const CGSize&) = default;
};

struct CGRect {
    CGPoint origin;
    CGSize size;
    // Compares the fields as stored, so x 10 with width -10 differs from x 0 with width 10
    // although both cover the same span. Standardize both sides first to compare areas.
    friend bool operator==(const CGRect&, const CGRect&) = default;
};

// The default values form the identity, so a transform built with {} leaves points where they are.
struct CGAffineTransform {
    // x' = a*x + c*y + tx, y' = b*x + d*y + ty
    CGFloat a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    friend bool operator==(const CGAffineTransform&, const CGAffineTransform&) = default;
};

// Space around a rectangle's contents (buttons, stretchable images).
struct UIEdgeInsets {
    CGFloat top = 0, left = 0, bottom = 0, right = 0;
    friend bool operator==(const UIEdgeInsets&, const UIEdgeInsets&) = default;
};

inline constexpr CGPoint CGPointZero{};
inline constexpr CGSize CGSizeZero{};
inline constexpr CGRect CGRectZero{};
inline constexpr CGAffineTransform CGAffineTransformIdentity{};
inline constexpr UIEdgeInsets UIEdgeInsetsZero{};

inline constexpr CGPoint CGPointMake(CGFloat x, CGFloat y) { return {x, y}; }
inline constexpr CGSize CGSizeMake(CGFloat w, CGFloat h) { return {w, h}; }
inline constexpr CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return {{x, y}, {w, h}}; }
inline constexpr UIEdgeInsets UIEdgeInsetsMake(CGFloat top, CGFloat left, CGFloat bottom, CGFloat right) {
    return {top, left, bottom, right};
}

// A rectangle with negative width or height is treated as if standardized,
// as the platform's geometry functions do.
inline CGRect CGRectStandardize(CGRect r) {
    // Moves the origin to the other edge before flipping the sign: x 10 with width -4 becomes x 6
    // with width 4. In the reverse order the origin would move the wrong way.
    if (r.size.width < 0) { r.origin.x += r.size.width; r.size.width = -r.size.width; }
    if (r.size.height < 0) { r.origin.y += r.size.height; r.size.height = -r.size.height; }
    return r;
}
inline CGFloat CGRectGetMinX(CGRect r) { return CGRectStandardize(r).origin.x; }
inline CGFloat CGRectGetMinY(CGRect r) { return CGRectStandardize(r).origin.y; }
inline CGFloat CGRectGetWidth(CGRect r) { return std::fabs(r.size.width); }
inline CGFloat CGRectGetHeight(CGRect r) { return std::fabs(r.size.height); }
// Built from the standardized edge, so x 10 with width -4 has its maximum at 10, not 6.
inline CGFloat CGRectGetMaxX(CGRect r) { return CGRectGetMinX(r) + CGRectGetWidth(r); }
inline CGFloat CGRectGetMaxY(CGRect r) { return CGRectGetMinY(r) + CGRectGetHeight(r); }
inline CGFloat CGRectGetMidX(CGRect r) { return CGRectGetMinX(r) + CGRectGetWidth(r) / 2; }
inline CGFloat CGRectGetMidY(CGRect r) { return CGRectGetMinY(r) + CGRectGetHeight(r) / 2; }
// Only a side of exactly zero counts as empty; a negative side is a flipped rectangle with area.
inline bool CGRectIsEmpty(CGRect r) { return r.size.width == 0 || r.size.height == 0; }

// Half-open: the max edges are outside, like the platform's hit rules.
inline bool CGRectContainsPoint(CGRect r, CGPoint p) {
    // With x from 0 to 10, 0 is inside and 10 is not, so a point on the edge shared by two
    // neighbours belongs to just one of them. A rectangle with a zero side contains no point.
    return p.x >= CGRectGetMinX(r) && p.x < CGRectGetMaxX(r) && p.y >= CGRectGetMinY(r) && p.y < CGRectGetMaxY(r);
}
inline bool CGRectContainsRect(CGRect outer, CGRect inner) {
    // Max edges are inclusive here, unlike in the point test, so a rectangle contains itself.
    return CGRectGetMinX(inner) >= CGRectGetMinX(outer) && CGRectGetMaxX(inner) <= CGRectGetMaxX(outer) &&
           CGRectGetMinY(inner) >= CGRectGetMinY(outer) && CGRectGetMaxY(inner) <= CGRectGetMaxY(outer);
}
inline CGRect CGRectOffset(CGRect r, CGFloat dx, CGFloat dy) {
    r.origin.x += dx;
    r.origin.y += dy;
    return r;
}
// Positive dx/dy shrink the rectangle on both sides.
inline CGRect CGRectInset(CGRect r, CGFloat dx, CGFloat dy) {
    // Standardized first, because on a negative width the steps below would move the edges outward
    // instead of inward.
    r = CGRectStandardize(r);
    r.origin.x += dx;
    r.origin.y += dy;
    // Twice the inset, since the origin has already moved by one: width 100 with dx 10 leaves 80,
    // starting 10 further in. Negative insets grow the rectangle.
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    // Too large an inset on either axis gives the zero rectangle, and the position is lost. A side
    // of exactly zero passes and keeps its position.
    if (r.size.width < 0 || r.size.height < 0) return CGRectZero;
    return r;
}
inline bool CGRectIntersectsRect(CGRect a, CGRect b) {
    // Strict comparisons: rectangles that only touch along an edge do not intersect.
    return CGRectGetMinX(a) < CGRectGetMaxX(b) && CGRectGetMinX(b) < CGRectGetMaxX(a) &&
           CGRectGetMinY(a) < CGRectGetMaxY(b) && CGRectGetMinY(b) < CGRectGetMaxY(a);
}
// Empty (zero) when the rectangles do not overlap.
inline CGRect CGRectIntersection(CGRect a, CGRect b) {
    if (!CGRectIntersectsRect(a, b)) return CGRectZero;
    // The later start and the earlier end bound the overlap: 0 to 10 with 6 to 20 gives x 6, width
    // 4. The check above ensures that neither difference is negative.
    CGFloat x0 = std::max(CGRectGetMinX(a), CGRectGetMinX(b));
    CGFloat y0 = std::max(CGRectGetMinY(a), CGRectGetMinY(b));
    CGFloat x1 = std::min(CGRectGetMaxX(a), CGRectGetMaxX(b));
    CGFloat y1 = std::min(CGRectGetMaxY(a), CGRectGetMaxY(b));
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}
inline CGRect CGRectUnion(CGRect a, CGRect b) {
    // An empty rectangle adds nothing. Without this, starting a running union from CGRectZero
    // would stretch every result to the origin.
    if (CGRectIsEmpty(a)) return CGRectStandardize(b);
    if (CGRectIsEmpty(b)) return CGRectStandardize(a);
    CGFloat x0 = std::min(CGRectGetMinX(a), CGRectGetMinX(b));
    CGFloat y0 = std::min(CGRectGetMinY(a), CGRectGetMinY(b));
    CGFloat x1 = std::max(CGRectGetMaxX(a), CGRectGetMaxX(b));
    CGFloat y1 = std::max(CGRectGetMaxY(a), CGRectGetMaxY(b));
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}
inline CGRect UIEdgeInsetsInsetRect(CGRect r, UIEdgeInsets in) {
    // Works on the stored fields, neither standardizing nor stopping at zero: width 10 with 8 on
    // the left and on the right gives -6, which the edge helpers read as a flipped rectangle.
    r.origin.x += in.left;
    r.origin.y += in.top;
    r.size.width -= in.left + in.right;
    r.size.height -= in.top + in.bottom;
    return r;
}

inline constexpr CGAffineTransform CGAffineTransformMake(CGFloat a, CGFloat b, CGFloat c, CGFloat d, CGFloat tx,
                                                         CGFloat ty) {
    return {a, b, c, d, tx, ty};
}
inline constexpr CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty) {
    return {1, 0, 0, 1, tx, ty};
}
inline constexpr CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) { return {sx, 0, 0, sy, 0, 0}; }
inline CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle) {
    // The angle is in radians. A positive one turns the x axis towards the y axis: a quarter turn
    // takes (1, 0) to (0, 1), up to rounding.
    CGFloat s = std::sin(angle), c = std::cos(angle);
    return {c, s, -s, c, 0, 0};
}
// t1 then t2 (t1 is applied first), as the platform's concat.
inline constexpr CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1, CGAffineTransform t2) {
    // Order matters. Scaling by 2 and then moving by 10 takes x = 3 to 16; moving first gives tx =
    // 20 and takes it to 26.
    return {t1.a * t2.a + t1.b * t2.c,        t1.a * t2.b + t1.b * t2.d,        t1.c * t2.a + t1.d * t2.c,
            t1.c * t2.b + t1.d * t2.d,        t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}
inline constexpr CGAffineTransform CGAffineTransformTranslate(CGAffineTransform t, CGFloat tx, CGFloat ty) {
    // The new step goes in front of t and so is measured in t's own units: translating a 2x scale
    // by 10 gives tx = 20. The scale and rotate forms below follow the same order.
    return CGAffineTransformConcat(CGAffineTransformMakeTranslation(tx, ty), t);
}
inline constexpr CGAffineTransform CGAffineTransformScale(CGAffineTransform t, CGFloat sx, CGFloat sy) {
    return CGAffineTransformConcat(CGAffineTransformMakeScale(sx, sy), t);
}
inline CGAffineTransform CGAffineTransformRotate(CGAffineTransform t, CGFloat angle) {
    return CGAffineTransformConcat(CGAffineTransformMakeRotation(angle), t);
}
// Exact comparison: a rotation by a full turn leaves a tiny sine and is not the identity.
inline constexpr bool CGAffineTransformIsIdentity(CGAffineTransform t) { return t == CGAffineTransformIdentity; }
// A singular transform is returned unchanged, as the platform does.
inline CGAffineTransform CGAffineTransformInvert(CGAffineTransform t) {
    CGFloat det = t.a * t.d - t.b * t.c;
    // The limit is absolute, about 2.2e-16, so a uniform scale of 1e-8, with determinant 1e-16,
    // also counts as singular.
    if (std::fabs(det) < std::numeric_limits<CGFloat>::epsilon()) return t;
    CGFloat a = t.d / det, b = -t.b / det, c = -t.c / det, d = t.a / det;
    // The offset is undone through the inverted matrix: for scale 2 with tx 10, a is 0.5 and tx is
    // -5, which takes 16 back to 3.
    return {a, b, c, d, -(t.tx * a + t.ty * c), -(t.tx * b + t.ty * d)};
}
inline constexpr CGPoint CGPointApplyAffineTransform(CGPoint p, CGAffineTransform t) {
    return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}
inline constexpr CGSize CGSizeApplyAffineTransform(CGSize s, CGAffineTransform t) {
    // A size has no position, so tx and ty are left out. A mirroring transform can make a side
    // negative.
    return {t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height};
}
// Bounding box of the transformed corners.
inline CGRect CGRectApplyAffineTransform(CGRect r, CGAffineTransform t) {
    r = CGRectStandardize(r);
    // All four corners are needed, since a rotation can put any of them at an extreme: a quarter
    // turn of a 10 by 4 rectangle at the origin gives x -4, y 0, width 4, height 10, up to
    // rounding.
    CGPoint pts[4] = {CGPointApplyAffineTransform(r.origin, t),
                      CGPointApplyAffineTransform({r.origin.x + r.size.width, r.origin.y}, t),
                      CGPointApplyAffineTransform({r.origin.x, r.origin.y + r.size.height}, t),
                      CGPointApplyAffineTransform({r.origin.x + r.size.width, r.origin.y + r.size.height}, t)};
    // Starts from a real corner; starting from zero would pull the box to the origin.
    CGFloat x0 = pts[0].x, x1 = pts[0].x, y0 = pts[0].y, y1 = pts[0].y;
    for (const auto& p : pts) {
        x0 = std::min(x0, p.x); x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y); y1 = std::max(y1, p.y);
    }
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}

// Text forms "{x, y}", "{w, h}" and "{{x, y}, {w, h}}", as the platform's
// NSStringFromCGRect; the way a rectangle travels in a notification's user info.
inline std::string NSStringFromCGPoint(CGPoint p) {
    char buf[96];
    // Seventeen significant digits let a finite double be read back exactly, at the price of forms
    // such as 0.10000000000000001. Two numbers of at most 24 characters each fit the buffer.
    std::snprintf(buf, sizeof buf, "{%.17g, %.17g}", p.x, p.y);
    return buf;
}
inline std::string NSStringFromCGSize(CGSize s) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "{%.17g, %.17g}", s.width, s.height);
    return buf;
}
inline std::string NSStringFromCGRect(CGRect r) {
    return "{" + NSStringFromCGPoint(r.origin) + ", " + NSStringFromCGSize(r.size) + "}";
}
// Parses NSStringFromCGRect's form; nullopt for anything else.
inline std::optional<CGRect> CGRectFromString(const std::string& s) {
    CGRect r;
    // Stays 0 unless the scan gets past the closing braces to %n, which is not counted among the 4
    // conversions. Comparing it with the length thus rejects both missing braces and trailing
    // text.
    int used = 0;
    if (std::sscanf(s.c_str(), " {{%lf , %lf} , {%lf , %lf}}%n", &r.origin.x, &r.origin.y, &r.size.width,
                    &r.size.height, &used) != 4 ||
        used != static_cast<int>(s.size()))
        return std::nullopt;
    return r;
}

// hypot avoids the overflow that squaring large differences could cause.
inline CGFloat distanceBetweenPoints(CGPoint a, CGPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace zr::ui
