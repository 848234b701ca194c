#include "pads/BoxeeSettingsViewController.h"

#include "pads/MediaCentreReplies.h"
#include "screens/TextFieldCell.h"

namespace zr {

using namespace ui;
using K = PadSettingKind;

namespace {

constexpr UIColor kBoxeePortBlue = UIColor::colorWithRedGreenBlueAlpha(0.22, 0.33, 0.53, 1);

constexpr PadSettingRow kBoxeeGeneral[] = {
    {K::Other, "Port", "port"},
    {K::Sensitivity, "Sensitivity", "sensitivity"},
    {K::Momentum, "Momentum", "momentum"},
    {K::Reverse, "Reverse Swiping", "ReverseGestures"},
};
constexpr PadSettingRow kBoxeeOneFinger[] = {
    {K::Gesture, "Tap", "1f_tap"},
    {K::Gesture, "Double Tap", "1f_double_tap"},
    {K::Gesture, "Swipe Up", "1f_drag_up"},
    {K::Gesture, "Swipe Down", "1f_drag_down"},
    {K::Gesture, "Swipe Left", "1f_drag_left"},
    {K::Gesture, "Swipe Right", "1f_drag_right"},
};
constexpr PadSettingRow kBoxeeTwoFinger[] = {
    {K::Gesture, "Tap", "2f_tap"},
    {K::Gesture, "Pinch", "2f_pinch"},
    {K::Gesture, "Unpinch", "2f_unpinch"},
    {K::Gesture, "Swipe Up", "2f_drag_up"},
    {K::Gesture, "Swipe Down", "2f_drag_down"},
    {K::Gesture, "Swipe Left", "2f_drag_left"},
    {K::Gesture, "Swipe Right", "2f_drag_right"},
};
constexpr PadSettingRow kBoxeeButtons[] = {{K::Button, "Button %d", "buttons"}};

constexpr StaticSection<PadSettingRow> kBoxeeSections[] = {
    {"Gesturepad Settings", "", kBoxeeGeneral},
    {"1-Finger Gestures", "", kBoxeeOneFinger},
    {"2-Finger Gestures", "", kBoxeeTwoFinger},
    {"Buttons", "", kBoxeeButtons, true},
};

}  // namespace

BoxeeSettingsViewController::BoxeeSettingsViewController() : PadSettingsViewController(kBoxeeSections) {}

std::span<const StaticSection<PadSettingRow>> BoxeeSettingsViewController::sections() { return kBoxeeSections; }

PadMode* BoxeeSettingsViewController::shownMode() { return gestures_ ? gestures_->modeNamed(gestureMode_) : nullptr; }

double BoxeeSettingsViewController::sensitivity() const { return gestures_ ? gestures_->pad().sensitivity : 0; }

void BoxeeSettingsViewController::setSensitivity(double value) {
    if (gestures_) gestures_->pad().sensitivity = value;
}

std::vector<ButtonRecord>* BoxeeSettingsViewController::listedButtons() {
    return gestures_ ? gestures_->listedButtons(gestureMode_) : nullptr;
}

std::string BoxeeSettingsViewController::profileName() const {
    return gestures_ && !gestures_->profile().empty() ? gestures_->profile() : PadSettingsViewController::profileName();
}

UITableViewCellPtr BoxeeSettingsViewController::cellForOtherRow(UITableView& table, const PadSettingRow& row,
                                                                NSIndexPath) {
    auto cell = TextFieldCell::dequeueOrCreate(table);
    cell->textLabel()->setText(row.label);
    auto field = cell->textField();
    field->setText(gestures_ ? gestures_->pad().port : std::string());
    field->setTextAlignment(UITextAlignment::Right);
    field->setTextColor(kBoxeePortBlue);
    field->setKeyboardAppearance(UIKeyboardAppearance::Default);
    field->setKeyboardType(UIKeyboardType::NumbersAndPunctuation);
    field->setTag(kPortFieldTag);
    field->setDelegate(std::static_pointer_cast<BoxeeSettingsViewController>(shared_from_this()));
    return cell;
}

bool BoxeeSettingsViewController::textFieldShouldReturn(UITextField& field) {
    // Only a port is kept: anything else leaves the stored one as it was.
    if (field.tag() == kPortFieldTag && gestures_ && isValidMediaCentrePort(field.text()))
        gestures_->pad().port = field.text();
    field.resignFirstResponder();
    return true;
}

}  // namespace zr
