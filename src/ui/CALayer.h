// The layer properties a view carries. Headless: they are stored (and read
// by the renderer), not composited by a layer tree.
#pragma once

#include <optional>

#include "ui/Geometry.h"
#include "ui/UIColor.h"

namespace zr::ui {

// A 4x4 transform, row-vector convention as the platform's CATransform3D.
struct CATransform3D {
    CGFloat m11 = 1, m12 = 0, m13 = 0, m14 = 0;
    CGFloat m21 = 0, m22 = 1, m23 = 0, m24 = 0;
    CGFloat m31 = 0, m32 = 0, m33 = 1, m34 = 0;
    CGFloat m41 = 0, m42 = 0, m43 = 0, m44 = 1;
    friend bool operator==(const CATransform3D&, const CATransform3D&) = default;
};

inline constexpr CATransform3D CATransform3DIdentity{};

inline CATransform3D CATransform3DMakeScale(CGFloat sx, CGFloat sy, CGFloat sz) {
    CATransform3D t;
    t.m11 = sx;
    t.m22 = sy;
    t.m33 = sz;
    return t;
}
inline CATransform3D CATransform3DMakeTranslation(CGFloat tx, CGFloat ty, CGFloat tz) {
    CATransform3D t;
    t.m41 = tx;
    t.m42 = ty;
    t.m43 = tz;
    return t;
}
// Rotation by `angle` radians about the axis (x, y, z); a zero axis gives identity.
inline CATransform3D CATransform3DMakeRotation(CGFloat angle, CGFloat x, CGFloat y, CGFloat z) {
    CGFloat len = std::sqrt(x * x + y * y + z * z);
    if (len == 0) return CATransform3DIdentity;
    x /= len;
    y /= len;
    z /= len;
    CGFloat c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    CATransform3D t;
    t.m11 = c + k * x * x;
    t.m12 = k * x * y + s * z;
    t.m13 = k * x * z - s * y;
    t.m21 = k * x * y - s * z;
    t.m22 = c + k * y * y;
    t.m23 = k * y * z + s * x;
    t.m31 = k * x * z + s * y;
    t.m32 = k * y * z - s * x;
    t.m33 = c + k * z * z;
    return t;
}
inline bool CATransform3DIsIdentity(const CATransform3D& t) { return t == CATransform3DIdentity; }

struct CALayer {
    CGFloat cornerRadius = 0;
    CGFloat borderWidth = 0;
    UIColor borderColor = UIColor::blackColor();
    bool masksToBounds = false;
    std::optional<UIColor> shadowColor;
    CGSize shadowOffset{0, -3};
    CGFloat shadowRadius = 3;
    CGFloat shadowOpacity = 0;
    bool shouldRasterize = false;
    CGFloat rasterizationScale = 1;
    CATransform3D transform = CATransform3DIdentity;
};

}  // namespace zr::ui
