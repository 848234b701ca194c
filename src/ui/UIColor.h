// A colour as red, green, blue and alpha components in 0..1 (device RGB).
// A value type: views store it by value, and an absent colour (clear
// background, default text colour) is std::optional<UIColor>.
#pragma once

#include "ui/Geometry.h"

namespace zr::ui {

struct UIColor {
    CGFloat red = 0, green = 0, blue = 0, alpha = 1;

    friend bool operator==(const UIColor&, const UIColor&) = default;

    static constexpr UIColor colorWithRedGreenBlueAlpha(CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
        return {r, g, b, a};
    }
    static constexpr UIColor colorWithWhiteAlpha(CGFloat white, CGFloat a) { return {white, white, white, a}; }
    constexpr UIColor colorWithAlphaComponent(CGFloat a) const { return {red, green, blue, a}; }

    static constexpr UIColor blackColor() { return {0, 0, 0, 1}; }
    static constexpr UIColor whiteColor() { return {1, 1, 1, 1}; }
    static constexpr UIColor clearColor() { return {0, 0, 0, 0}; }
    static constexpr UIColor grayColor() { return {0.5, 0.5, 0.5, 1}; }
    static constexpr UIColor darkGrayColor() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }
    static constexpr UIColor lightGrayColor() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
    static constexpr UIColor redColor() { return {1, 0, 0, 1}; }
    static constexpr UIColor greenColor() { return {0, 1, 0, 1}; }
    static constexpr UIColor blueColor() { return {0, 0, 1, 1}; }
    static constexpr UIColor yellowColor() { return {1, 1, 0, 1}; }
    static constexpr UIColor orangeColor() { return {1, 0.5, 0, 1}; }
};

}  // namespace zr::ui
