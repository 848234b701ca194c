// The platform's sizes of the phone's era, in points: what screens lay
// themselves out from (a Part's "below the navigation bar" means 44 points
// down). One home for them, so that the views, the simulator and the screens
// agree. A screen's own numbers belong at the top of its .cpp, not here.
#pragma once

#include "ui/Geometry.h"

namespace zr::ui::metrics {

// --- Screens ---
inline constexpr CGSize kPhoneScreen{320, 480};
inline constexpr CGSize kPadScreen{768, 1024};
// A form sheet on the iPad: this size, centred over the screen it does not cover.
inline constexpr CGSize kFormSheetSize{540, 620};

// --- Bars ---
inline constexpr CGFloat kStatusBarHeight = 20;
inline constexpr CGFloat kNavigationBarHeight = 44;
inline constexpr CGFloat kNavigationBarHeightLandscapePhone = 32;
/// What a portrait phone leaves a pushed screen's view under the status and navigation bars.
inline constexpr CGSize kPhoneScreenUnderNavigationBar{kPhoneScreen.width,
                                                       kPhoneScreen.height - kStatusBarHeight - kNavigationBarHeight};
inline constexpr CGFloat kToolbarHeight = 44;
inline constexpr CGFloat kTabBarHeight = 49;
inline constexpr CGFloat kSearchBarHeight = 44;
// Bar items: margin at the bar's ends, gap between items, padding around a
// bordered item's title, the height of a bordered item.
inline constexpr CGFloat kBarItemMargin = 5;
inline constexpr CGFloat kToolbarItemMargin = 10;
inline constexpr CGFloat kBarItemPadding = 10;
inline constexpr CGFloat kBarButtonHeight = 30;
inline constexpr CGFloat kBarButtonMinWidth = 48;
// A back item's arrow point.
inline constexpr CGFloat kBackButtonArrowWidth = 10;
inline constexpr CGFloat kNavigationTitleFontSize = 20;
inline constexpr CGFloat kBarButtonFontSize = 12;

// --- Keyboard ---
inline constexpr CGFloat kKeyboardHeightPhonePortrait = 216;
inline constexpr CGFloat kKeyboardHeightPhoneLandscape = 162;
inline constexpr CGFloat kKeyboardHeightPadPortrait = 264;
inline constexpr CGFloat kKeyboardHeightPadLandscape = 352;
inline constexpr double kKeyboardAnimationDuration = 0.25;

// --- Tables ---
inline constexpr CGFloat kTableRowHeight = 44;
inline constexpr CGFloat kPlainSectionHeaderHeight = 22;
inline constexpr CGFloat kGroupedSectionHeaderHeight = 46;  // with a title
inline constexpr CGFloat kGroupedSectionFooterHeight = 10;  // without a title
inline constexpr CGFloat kGroupedSectionGap = 10;           // above an untitled section
inline constexpr CGFloat kGroupedCellMarginPhone = 10;
inline constexpr CGFloat kGroupedCellMarginPad = 45;
inline constexpr CGFloat kGroupedCornerRadius = 10;
inline constexpr CGFloat kCellContentMargin = 10;
inline constexpr CGFloat kCellAccessoryWidth = 20;
inline constexpr CGFloat kCellDetailButtonSize = 29;
inline constexpr CGFloat kCellEditingControlWidth = 32;
inline constexpr CGFloat kCellReorderControlWidth = 32;
inline constexpr CGFloat kCellTextFontSize = 20;
inline constexpr CGFloat kCellDetailFontSize = 17;
inline constexpr CGFloat kCellSubtitleFontSize = 14;
inline constexpr CGFloat kSectionTitleFontSize = 17;
inline constexpr CGFloat kSectionFooterFontSize = 15;

// --- Controls ---
inline constexpr CGSize kSwitchSize{94, 27};
inline constexpr CGFloat kSliderHeight = 23;
inline constexpr CGFloat kSliderThumbWidth = 23;
inline constexpr CGFloat kTextFieldRoundedHeight = 31;
inline constexpr CGFloat kSegmentedControlHeight = 44;
inline constexpr CGFloat kSegmentedControlBarHeight = 30;
inline constexpr CGFloat kProgressViewHeight = 9;
inline constexpr CGFloat kActivityIndicatorSize = 20;
inline constexpr CGFloat kActivityIndicatorLargeSize = 37;
inline constexpr CGFloat kRoundedRectButtonHeight = 37;
inline constexpr CGFloat kSystemFontSize = 14;
inline constexpr CGFloat kButtonFontSize = 15;
inline constexpr CGFloat kLabelFontSize = 17;

// --- Alerts and sheets ---
inline constexpr CGFloat kAlertWidth = 284;
inline constexpr CGFloat kAlertButtonHeight = 44;
inline constexpr CGFloat kAlertMargin = 12;
inline constexpr CGFloat kActionSheetButtonHeight = 44;
inline constexpr CGFloat kActionSheetMargin = 20;

/// The keyboard's height for a device idiom and orientation.
inline constexpr CGFloat keyboardHeight(bool pad, bool landscape) {
    if (pad) return landscape ? kKeyboardHeightPadLandscape : kKeyboardHeightPadPortrait;
    return landscape ? kKeyboardHeightPhoneLandscape : kKeyboardHeightPhonePortrait;
}

}  // namespace zr::ui::metrics
