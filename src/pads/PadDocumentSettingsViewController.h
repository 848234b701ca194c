// The settings of a pad over its in-memory document, as the gesture pad and the media-centre
// remote have them: the screen is given the document (shared with the pad, not copied) and the
// mode shown, keyed as the document keys its modes (an index, a name). The file's sensitivity,
// the mode's listed buttons and the profile come from the document; a screen says which record
// its mode is (`shownMode`) and declares its table. A file that does not read is said as the
// screen shows (once per file and launch, as the pad says it). Main thread only.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "pads/PadSettingsViewController.h"
#include "screens/UnreadableFileAlert.h"

namespace zr {

template <class Document, class ModeKey>
class PadDocumentSettingsViewController : public PadSettingsViewController {
public:
    const std::shared_ptr<Document>& gestures() const { return gestures_; }
    void setGestures(std::shared_ptr<Document> gestures) { gestures_ = std::move(gestures); }
    const ModeKey& gestureMode() const { return gestureMode_; }
    void setGestureMode(ModeKey mode) { gestureMode_ = std::move(mode); }

    void viewWillAppear(bool animated) override {
        PadSettingsViewController::viewWillAppear(animated);
        if (gestures_) (void)gestures_->sayIfUnreadable();
    }

protected:
    PadDocumentSettingsViewController(std::span<const ui::StaticSection<PadSettingRow>> sections, ModeKey firstMode)
        : PadSettingsViewController(sections), gestureMode_(std::move(firstMode)) {}

    double sensitivity() const override { return gestures_ ? gestures_->pad().sensitivity : 0; }
    void setSensitivity(double value) override {
        if (gestures_) gestures_->pad().sensitivity = value;
    }
    std::vector<ButtonRecord>* listedButtons() override {
        return gestures_ ? gestures_->listedButtons(gestureMode_) : nullptr;
    }
    std::string profileName() const override {
        return gestures_ && !gestures_->profile().empty() ? gestures_->profile()
                                                          : PadSettingsViewController::profileName();
    }

    std::shared_ptr<Document> gestures_;
    ModeKey gestureMode_;
};

}  // namespace zr
