// The media-centre remote's settings: the media centre's port, sensitivity, momentum of the
// shown mode and reverse swiping, the one- and two-finger gestures of the mode, and its pad
// buttons. It is given the remote's in-memory file (shared, not copied) and the name of the
// mode shown ("nav", "video", "audio"); the remote writes the file back when it shows again.
// The table is data (BoxeeSettingsViewController.cpp); the rows the gesture pad's settings
// share are PadSettingsViewController's, the "Port" row is this screen's own. The port is
// stored on Return, and only when it is a port (1 to 65535); anything else keeps the old one.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "pads/BoxeePadDocument.h"
#include "pads/PadSettingsViewController.h"
#include "ui/UITextField.h"

namespace zr {

class BoxeeSettingsViewController : public PadSettingsViewController, public ui::UITextFieldDelegate {
public:
    static constexpr long kPortFieldTag = 0;

    BoxeeSettingsViewController();

    const std::shared_ptr<BoxeePadDocument>& gestures() const { return gestures_; }
    void setGestures(std::shared_ptr<BoxeePadDocument> gestures) { gestures_ = std::move(gestures); }
    const std::string& gestureMode() const { return gestureMode_; }
    void setGestureMode(std::string mode) { gestureMode_ = std::move(mode); }

    /// The declared table, for tests that walk it.
    static std::span<const ui::StaticSection<PadSettingRow>> sections();

    bool textFieldShouldReturn(ui::UITextField& field) override;

protected:
    PadMode* shownMode() override;
    double sensitivity() const override;
    void setSensitivity(double value) override;
    std::vector<ButtonRecord>* listedButtons() override;
    std::string profileName() const override;
    ui::UITableViewCellPtr cellForOtherRow(ui::UITableView& table, const PadSettingRow& row,
                                           ui::NSIndexPath ip) override;

private:
    std::shared_ptr<BoxeePadDocument> gestures_;
    std::string gestureMode_ = "nav";
};

}  // namespace zr
