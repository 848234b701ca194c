#include "pads/BoxeeSettingsViewController.h"

#include "pads/MediaCentreReplies.h"
#include "platform/Utf8.h"
#include "screens/TextFieldCell.h"
#include "ui/UIAlertView.h"

namespace zr {

using namespace ui;
using K = PadSettingKind;

namespace {

constexpr const char* kPortRefusedTitle = "Invalid Port";
constexpr const char* kPortRefusedMessage = "is not a port. A port is a number from 1 to 65535.";
constexpr UIColor kBoxeePortBlue = UIColor::colorWithRedGreenBlueAlpha(0.22, 0.33, 0.53, 1);

constexpr PadSettingRow kBoxeeGeneral[] = {
    {K::Other, "Port", "port"},
    {K::Sensitivity, "Sensitivity", "sensitivity"},
    {K::Momentum, "Momentum", "momentum"},
    {K::Reverse, "Reverse Swiping", "ReverseGestures"},
};

constexpr auto kBoxeeSections = padSettingSections(kBoxeeGeneral);

}  // namespace

BoxeeSettingsViewController::BoxeeSettingsViewController() : PadDocumentSettingsViewController(kBoxeeSections, "nav") {}

std::span<const StaticSection<PadSettingRow>> BoxeeSettingsViewController::sections() { return kBoxeeSections; }

PadMode* BoxeeSettingsViewController::shownMode() { return gestures_ ? gestures_->modeNamed(gestureMode_) : nullptr; }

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

void BoxeeSettingsViewController::viewWillDisappear(bool animated) {
    PadDocumentSettingsViewController::viewWillDisappear(animated);
    // The remote under this screen writes its file as it shows again, before this view leaves
    // the window: the port being typed is taken now (Back), as it is when a screen is pushed over.
    if (isViewLoaded()) view()->endEditing(true);
}

bool BoxeeSettingsViewController::textFieldShouldReturn(UITextField& field) {
    // Ending the edit takes the port (textFieldDidEndEditing), as every other way out of the field does.
    field.resignFirstResponder();
    return true;
}

void BoxeeSettingsViewController::textFieldDidEndEditing(UITextField& field) {
    // Whatever ends the edit keeps what was typed: Return, Back, a screen pushed over this one, a
    // quit (the window's first responder resigns before the remote writes its file). Only a port
    // is kept: anything else leaves the stored one as it was, and the field shows that one again,
    // with a word why, rather than a text that was never taken.
    if (field.tag() != kPortFieldTag || !gestures_) return;
    if (isValidMediaCentrePort(field.text())) {
        gestures_->pad().port = field.text();
        return;
    }
    const std::string refused = field.text();
    field.setText(gestures_->pad().port);
    auto alert = std::make_shared<UIAlertView>(
        kPortRefusedTitle, "\u201c" + platform::quotedExcerpt(refused) + "\u201d " + kPortRefusedMessage,
        std::weak_ptr<UIAlertViewDelegate>(), "OK", std::vector<std::string>{});
    alert->show();
}

}  // namespace zr
