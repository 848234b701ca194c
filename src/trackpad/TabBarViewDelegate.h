// What the footer bar tells its owner. Both messages are optional: the defaults do nothing,
// which is what the bar does for an owner that does not take them.
#pragma once

namespace zr {

class TabBarView;

class TabBarViewDelegate {
public:
    virtual ~TabBarViewDelegate() = default;
    /// The long press: at every report of its recogniser (began, each movement, the end), with
    /// the x of the finger in the bar's own coordinates. An owner that acts on it once per hold
    /// acts when the press begins.
    virtual void tabBarViewWasHeld(TabBarView& /*bar*/, float /*x*/) {}
    /// YES when the dial picture appears, NO when it goes; once each per shown period.
    virtual void tabBarViewIsScrolling(TabBarView& /*bar*/, bool /*scrolling*/) {}
};

}  // namespace zr
