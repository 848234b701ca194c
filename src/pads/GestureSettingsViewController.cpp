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
constexpr PadSettingRow kOneFinger[] = {
    {K::Gesture, "Tap", "1f_tap"},
    {K::Gesture, "Double Tap", "1f_double_tap"},
    {K::Gesture, "Swipe Up", "1f_drag_up"},
    {K::Gesture, "Swipe Down", "1f_drag_down"},
    {K::Gesture, "Swipe Left", "1f_drag_left"},
    {K::Gesture, "Swipe Right", "1f_drag_right"},
};
constexpr PadSettingRow kTwoFinger[] = {
    {K::Gesture, "Tap", "2f_tap"},
    {K::Gesture, "Pinch", "2f_pinch"},
    {K::Gesture, "Unpinch", "2f_unpinch"},
    {K::Gesture, "Swipe Up", "2f_drag_up"},
    {K::Gesture, "Swipe Down", "2f_drag_down"},
    {K::Gesture, "Swipe Left", "2f_drag_left"},
    {K::Gesture, "Swipe Right", "2f_drag_right"},
};
// One row per pad button of the mode ("Button %d").
constexpr PadSettingRow kButtons[] = {{K::Button, "Button %d", "buttons"}};

constexpr StaticSection<PadSettingRow> kSections[] = {
    {"Gesturepad Settings", GestureSettingsViewController::kFooter, kGeneral},
    {"1-Finger Gestures", "", kOneFinger},
    {"2-Finger Gestures", "", kTwoFinger},
    {"Buttons", "", kButtons, true},
};

}  // namespace

GestureSettingsViewController::GestureSettingsViewController() : PadSettingsViewController(kSections) {}

std::span<const StaticSection<PadSettingRow>> GestureSettingsViewController::sections() { return kSections; }

PadMode* GestureSettingsViewController::shownMode() { return gestures_ ? gestures_->mode(gestureMode_) : nullptr; }

double GestureSettingsViewController::sensitivity() const { return gestures_ ? gestures_->pad().sensitivity : 0; }

void GestureSettingsViewController::setSensitivity(double value) {
    if (gestures_) gestures_->pad().sensitivity = value;
}

std::vector<ButtonRecord>* GestureSettingsViewController::listedButtons() {
    return gestures_ ? gestures_->listedButtons(gestureMode_) : nullptr;
}

std::string GestureSettingsViewController::profileName() const {
    return gestures_ && !gestures_->profile().empty() ? gestures_->profile() : PadSettingsViewController::profileName();
}

}  // namespace zr
