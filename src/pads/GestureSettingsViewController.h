// The gesture pad's settings: sensitivity, momentum of the shown mode and reverse swiping, the
// one- and two-finger gestures of the mode, and its pad buttons. It is given the pad's
// in-memory file (shared, not copied) and the index of the mode shown; the pad writes the
// file back when it shows again. The table is the data below (GestureSettingsViewController.cpp);
// what the rows do is PadSettingsViewController's. Main thread only.
#pragma once

#include <memory>

#include "pads/GesturePadDocument.h"
#include "pads/PadSettingsViewController.h"

namespace zr {

class GestureSettingsViewController : public PadSettingsViewController {
public:
    static constexpr const char* kFooter = "Disable momentum to have swipes\ntrigger only a single action.";

    GestureSettingsViewController();

    const std::shared_ptr<GesturePadDocument>& gestures() const { return gestures_; }
    void setGestures(std::shared_ptr<GesturePadDocument> gestures) { gestures_ = std::move(gestures); }
    int gestureMode() const { return gestureMode_; }
    void setGestureMode(int mode) { gestureMode_ = mode; }

    /// The declared table, for tests that walk it.
    static std::span<const ui::StaticSection<PadSettingRow>> sections();

protected:
    PadMode* shownMode() override;
    double sensitivity() const override;
    void setSensitivity(double value) override;
    std::vector<ButtonRecord>* listedButtons() override;
    std::string profileName() const override;

private:
    std::shared_ptr<GesturePadDocument> gestures_;
    int gestureMode_ = 0;
};

}  // namespace zr
