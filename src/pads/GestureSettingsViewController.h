// The gesture pad's settings: sensitivity, momentum of the shown mode and reverse swiping, the
// one- and two-finger gestures of the mode, and its pad buttons. It is given the pad's
// in-memory file (shared, not copied) and the index of the mode shown; the pad writes the
// file back when it shows again. The table is the data below (GestureSettingsViewController.cpp);
// what the rows do is PadSettingsViewController's. Main thread only.
#pragma once

#include <memory>

#include "pads/GesturePadDocument.h"
#include "pads/PadDocumentSettingsViewController.h"

namespace zr {

class GestureSettingsViewController : public PadDocumentSettingsViewController<GesturePadDocument, int> {
public:
    static constexpr const char* kFooter = "Disable momentum to have swipes\ntrigger only a single action.";

    GestureSettingsViewController();

    /// The declared table, for tests that walk it.
    static std::span<const ui::StaticSection<PadSettingRow>> sections();

protected:
    PadMode* shownMode() override;
};

}  // namespace zr
