/*
 * Holds the settings table as compile-time data: the general rows are joined with the footer into
 * one section list, which the constructor hands to the base class and `sections()` exposes to
 * tests.
 */
#include "pads/GestureSettingsViewController.h"

namespace zr {

using ui::StaticSection;
using K = PadSettingKind;

namespace {

constexpr PadSettingRow kGeneral[] = {
    {K::Sensitivity, "Sensitivity", "sensitivity"},
    {K::Momentum, "Momentum", "momentum"},
    {K::Reverse, "Reverse Swiping", "ReverseGestures"},
};

constexpr auto kSections = padSettingSections(kGeneral, GestureSettingsViewController::kFooter);

}  // namespace

GestureSettingsViewController::GestureSettingsViewController() : PadDocumentSettingsViewController(kSections, 0) {}

std::span<const StaticSection<PadSettingRow>> GestureSettingsViewController::sections() { return kSections; }

// Null until a document is set; otherwise looked up afresh on each call.
PadMode* GestureSettingsViewController::shownMode() { return gestures_ ? gestures_->mode(gestureMode_) : nullptr; }

}  // namespace zr
