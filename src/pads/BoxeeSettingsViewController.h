// The media-centre remote's settings: the media centre's port, sensitivity, momentum of the
// shown mode and reverse swiping, the one- and two-finger gestures of the mode, and its pad
// buttons. It is given the remote's in-memory file (shared, not copied) and the name of the
// mode shown ("nav", "video", "audio"); the remote writes the file back when it shows again.
// The table is data (BoxeeSettingsViewController.cpp); the rows the gesture pad's settings
// share are PadSettingsViewController's, the "Port" row is this screen's own. It starts on "nav". The port is
// stored when its field's edit ends, however it ends (Return, Back, a screen pushed over, a quit),
// and only when it is a port (1 to 65535); anything else keeps the old one and is said so.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "pads/BoxeePadDocument.h"
#include "pads/PadDocumentSettingsViewController.h"
#include "ui/UITextField.h"

namespace zr {

class BoxeeSettingsViewController : public PadDocumentSettingsViewController<BoxeePadDocument, std::string>,
                                    public ui::UITextFieldDelegate {
public:
    static constexpr long kPortFieldTag = 0;

    BoxeeSettingsViewController();

    /// The declared table, for tests that walk it.
    static std::span<const ui::StaticSection<PadSettingRow>> sections();

    /// Ends the port's edit before the remote under this screen shows again and writes its file.
    void viewWillDisappear(bool animated) override;

    bool textFieldShouldReturn(ui::UITextField& field) override;
    /// Stores the port typed, or refuses it, however the field's edit ends.
    void textFieldDidEndEditing(ui::UITextField& field) override;

protected:
    PadMode* shownMode() override;
    ui::UITableViewCellPtr cellForOtherRow(ui::UITableView& table, const PadSettingRow& row,
                                           ui::NSIndexPath ip) override;
};

}  // namespace zr
