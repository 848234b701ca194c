/*
 * Shows the trackpad settings as a table built from constant row arrays and writes each change to
 * the settings manager. A slider or switch row names the member function that its control calls,
 * and store() searches the table for that same function to learn which key to write. Gesture rows
 * have no such function: cellForRow puts section and row into the field's tag, and
 * textFieldDidEndEditing decodes the tag to find the row again. Values are read from the settings
 * manager as cellForRow fills a cell.
 */
#include "trackpad/TrackpadSettingsViewController.h"

#include <charconv>
#include <cstdlib>

#include "core/SettingsManager.h"
#include "platform/Check.h"
#include "screens/AppServices.h"
#include "screens/SliderCell.h"
#include "screens/SwitchCell.h"
#include "screens/TextFieldCell.h"
#include "ui/UISlider.h"
#include "ui/UISwitch.h"

namespace zr {

using SettingsRow = TrackpadSettingsRow;
using SettingsKind = TrackpadSettingsRow::Kind;
using SettingsVC = TrackpadSettingsViewController;

namespace {

// Stands in a gesture field that has no text, except during an edit: textFieldShouldBeginEditing
// takes it out and textFieldDidEndEditing puts it back.
constexpr const char* kPlaceholder = "<Empty>";

// store() finds a row by its action alone, so no two rows of the table may share one; with a
// shared action it could not tell which key to write.
const SettingsRow kBandwidthRows[] = {
    {SettingsKind::Slider, "Bandwidth", "PointerUpdateInterval", nullptr, &SettingsVC::updatePointerUpdateInterval,
     "updatePointerUpdateInterval:"},
};
// The key, not the caption, decides where a value is stored, and the two can differ: "Swap
// Buttons" is kept under "SwapMouse23".
const SettingsRow kSwitchRows[] = {
    {SettingsKind::Switch, "Drag Lock", "DragLock", nullptr, &SettingsVC::updateDragLock, "updateDragLock:"},
    {SettingsKind::Switch, "Reverse Scrolling", "ReverseScrolling", nullptr, &SettingsVC::updateReverseScrolling,
     "updateReverseScrolling:"},
    {SettingsKind::Switch, "Scrolling Momentum", "ScrollingMomentum", nullptr, &SettingsVC::updateScrollingMomentum,
     "updateScrollingMomentum:"},
    {SettingsKind::Switch, "Tracking Momentum", "TrackingMomentum", nullptr, &SettingsVC::updateTrackingMomentum,
     "updateTrackingMomentum:"},
    {SettingsKind::Switch, "Swap Buttons", "SwapMouse23", nullptr, &SettingsVC::updateSwapButtons, "updateSwapButtons:"},
};
// Gesture rows need both keys, since either can be picked by the connected computer. They have no
// action: their text is stored when the edit ends.
const SettingsRow kOneFingerRows[] = {
    {SettingsKind::Gesture, "Long Press", "LongTap", "LongTapMac", nullptr, nullptr},
};
const SettingsRow kTwoFingerRows[] = {
    {SettingsKind::Gesture, "Pinch", "Pinch", "PinchMac", nullptr, nullptr},
    {SettingsKind::Gesture, "Unpinch", "Unpinch", "UnpinchMac", nullptr, nullptr},
};
// The field tag leaves one decimal digit for the row, so a gesture section can hold ten rows at
// most (0 to 9); an eleventh would decode as the first row of the next section.
const SettingsRow kThreeFingerRows[] = {
    {SettingsKind::Gesture, "Tap", "ThreeTap", "ThreeTapMac", nullptr, nullptr},
    {SettingsKind::Gesture, "Swipe Up", "ThreeUp", "ThreeUpMac", nullptr, nullptr},
    {SettingsKind::Gesture, "Swipe Down", "ThreeDown", "ThreeDownMac", nullptr, nullptr},
    {SettingsKind::Gesture, "Swipe Left", "ThreeLeft", "ThreeLeftMac", nullptr, nullptr},
    {SettingsKind::Gesture, "Swipe Right", "ThreeRight", "ThreeRightMac", nullptr, nullptr},
};
// No rows for four-finger swipes left and right: the trackpad switches programs with them.
const SettingsRow kFourFingerRows[] = {
    {SettingsKind::Gesture, "Swipe Up", "FourUp", "FourUpMac", nullptr, nullptr},
    {SettingsKind::Gesture, "Swipe Down", "FourDown", "FourDownMac", nullptr, nullptr},
};

// The order here gives the section numbers and, through gestureTag, the field tags: the
// three-finger "Swipe Up" is section 4, row 1, so tag 41. Settings are stored by key, so moving a
// section does not touch saved values.
const ui::StaticSection<SettingsRow> kTrackpadSettingsSections[] = {
    {"Advanced Trackpad Settings", "Reducing bandwidth limits lag\non slower, less reliable networks.", kBandwidthRows},
    {nullptr, "Swap Buttons switches the middle and right mouse buttons.", kSwitchRows},
    {"1-Finger Gestures", nullptr, kOneFingerRows},
    {"2-Finger Gestures", nullptr, kTwoFingerRows},
    {"3-Finger Gestures", nullptr, kThreeFingerRows},
    {"4-Finger Gestures", "Swiping left & right with four fingers\nswitches between open programs.", kFourFingerRows},
};

/// The slider's value as the decimal a person reads from it: 117.4 stays 117.4 rather than
/// the float's nearest double (117.40000152587890625).
double decimalOf(float value) {
    char text[32];
    // std::to_chars writes the shortest digits that read back as the same float, and adds no
    // terminator. One byte is held back for the '\0' that strtod needs.
    const auto end = std::to_chars(text, text + sizeof text - 1, value).ptr;
    *end = '\0';
    return std::strtod(text, nullptr);
}

// False without a connection too, so the gesture rows then show and store the plain key.
bool connectedToMac() {
    auto connection = AppServices::sharedConn();
    return connection && connection->isMac();
}

}  // namespace

TrackpadSettingsViewController::TrackpadSettingsViewController(ui::UITableViewStyle style)
    : StaticTableViewController(style, kTrackpadSettingsSections) {}

// Narrows the base's shared pointer to this class; cellForRow makes its weak pointers from it, for
// the control actions and the field delegate.
std::shared_ptr<TrackpadSettingsViewController> TrackpadSettingsViewController::self() {
    return std::static_pointer_cast<TrackpadSettingsViewController>(sharedController());
}

void TrackpadSettingsViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    StaticTableViewController::viewDidLoad();
    setTitle("Advanced");
}

// --- the update actions ---

void TrackpadSettingsViewController::updateScrollingMomentum(ui::UIControl& c) {
    // Each action hands store() its own address as the search key. One that passed another
    // action's address would write its value under that other row's setting.
    store(&SettingsVC::updateScrollingMomentum, c);
}
void TrackpadSettingsViewController::updateReverseScrolling(ui::UIControl& c) { store(&SettingsVC::updateReverseScrolling, c); }
void TrackpadSettingsViewController::updateTrackingMomentum(ui::UIControl& c) { store(&SettingsVC::updateTrackingMomentum, c); }
void TrackpadSettingsViewController::updateDragLock(ui::UIControl& c) { store(&SettingsVC::updateDragLock, c); }
void TrackpadSettingsViewController::updatePointerUpdateInterval(ui::UIControl& c) {
    store(&SettingsVC::updatePointerUpdateInterval, c);
}
void TrackpadSettingsViewController::updateSwapButtons(ui::UIControl& c) { store(&SettingsVC::updateSwapButtons, c); }

// Looks up the row whose action is `update` and writes the control's value under its key. The
// control's type decides the form: a slider gives a number, a switch a boolean, and another kind
// of control stores nothing. Without a settings manager or a matching row the change is dropped.
void TrackpadSettingsViewController::store(void (SettingsVC::*update)(ui::UIControl&), ui::UIControl& control) {
    ZR_DCHECK_MAIN_THREAD();
    auto settings = AppServices::sharedSettings();
    const auto ip = staticTable().indexPathOfRow([update](const SettingsRow& r) { return r.update == update; });
    const SettingsRow* row = ip ? staticTable().rowAt(*ip) : nullptr;
    if (!settings || !row) return;
    // The settings manager applies what takes effect at once (the pointer rate, the button
    // swap for this computer only).
    if (auto* slider = dynamic_cast<ui::UISlider*>(&control))
        settings->setValueForSetting(platform::Value(decimalOf(slider->value())), row->key);
    else if (auto* toggle = dynamic_cast<ui::UISwitch*>(&control))
        settings->setValueForSetting(platform::Value(toggle->isOn()), row->key);
}

// --- the table ---

ui::UITableViewCellPtr TrackpadSettingsViewController::cellForRow(ui::UITableView& table, const SettingsRow& row,
                                                                  ui::NSIndexPath ip) {
    ZR_DCHECK_MAIN_THREAD();
    auto settings = AppServices::sharedSettings();
    // With no settings manager this yields an empty Value, so the table can still be built, from
    // the fallbacks given where each value is read.
    auto setting = [&](const char* key) { return settings ? settings->getValueForSetting(key) : platform::Value(); };
    std::weak_ptr<SettingsVC> weak = self();
    // Held by the cell's control, so it captures the controller weakly: it does not keep the
    // screen alive, and does nothing once the screen is gone. For a gesture row `update` is null,
    // but the action is not attached there.
    auto action = [weak, update = row.update](ui::UIControl& c, ui::UIEvent*) {
        if (auto s = weak.lock()) ((*s).*update)(c);
    };
    switch (row.kind) {
        case SettingsKind::Slider: {
            auto cell = SliderCell::dequeueOrCreate(table);
            cell->cellLabel()->setText(row.caption);
            auto slider = cell->cellSlider();
            // The range goes in before the value, so that the value is set against 30 to 200 and
            // not against an earlier range. A setting without a number shows as 200.
            slider->setMinimumValue(kMinimumInterval);
            slider->setMaximumValue(kMaximumInterval);
            slider->setValue(static_cast<float>(setting(row.key).doubleValue(kMaximumInterval)));
            cell->setValueChangedAction(platform::Target(weak), row.selector, action);
            return cell;
        }
        case SettingsKind::Switch: {
            auto cell = SwitchCell::dequeueOrCreate(table);
            cell->cellLabel()->setText(row.caption);
            auto toggle = cell->cellSwitch();
            // A reused cell still has the state of its previous row, so the switch position is set
            // in both cases; an unset setting shows as off.
            toggle->setOn(setting(row.key).boolValue(false));
            toggle->setEnabled(true);
            // Drops the action of the row a reused cell showed before.
            cell->setValueChangedAction(platform::Target(weak), row.selector, action);
            return cell;
        }
        // The one kind that does not return from the switch: its text field cell is built below.
        case SettingsKind::Gesture: break;
    }
    auto cell = TextFieldCell::dequeueOrCreate(table);
    cell->textLabel()->setText(row.caption);
    auto field = cell->textField();
    field->setTextAlignment(ui::UITextAlignment::Right);
    field->setTextColor(ui::UIColor::blueColor());
    // Sends the field's begin, end and Return events to the three methods at the end of the class.
    // The reference is weak, so the field does not own the screen.
    field->setDelegate(std::weak_ptr<ui::UITextFieldDelegate>(self()));
    field->setKeyboardAppearance(ui::UIKeyboardAppearance::Default);
    field->setKeyboardType(ui::UIKeyboardType::Default);
    // The only link from the field back to its row, so it has to be set again each time a reused
    // cell takes another row.
    field->setTag(gestureTag(ip));
    field->setPlaceholder(kPlaceholder);
    field->setText(setting(connectedToMac() ? row.macKey : row.key).stringValue());
    return cell;
}

// --- the gesture fields ---

bool TrackpadSettingsViewController::textFieldShouldBeginEditing(ui::UITextField& field) {
    // Cleared for the length of the edit, so that the hint does not stand in the field while the
    // user has typed nothing.
    field.setPlaceholder("");
    return true;
}

void TrackpadSettingsViewController::textFieldDidEndEditing(ui::UITextField& field) {
    ZR_DCHECK_MAIN_THREAD();
    field.setPlaceholder(kPlaceholder);
    // Whatever ends the edit keeps what was typed: Return, another field, Back, a quit (the
    // window's first responder resigns before the settings are saved).
    const long tag = field.tag();
    // Undoes gestureTag: 41 gives section 4, row 1. A tag of 0 gives the bandwidth slider's row,
    // which is why the kind is checked below before anything is stored.
    const SettingsRow* row = staticTable().rowAt({tag / 10, tag % 10});
    auto settings = AppServices::sharedSettings();
    // Stored as typed: the macro is checked when it runs. The variant is the one of the
    // computer connected now, which may have changed since the cell was built.
    if (row && row->kind == SettingsKind::Gesture && tag >= 0 && settings)
        settings->setValueForSetting(platform::Value(field.text()), connectedToMac() ? row->macKey : row->key);
}

bool TrackpadSettingsViewController::textFieldShouldReturn(ui::UITextField& field) {
    // Ending the edit stores it (textFieldDidEndEditing), as every other way out of the field does.
    field.resignFirstResponder();
    return true;
}

}  // namespace zr
