// The control button editor: one button of a control pad (or of a gesture pad or media-centre
// mode's button row) edited in place - its caption ("Title"), its command ("Command", a
// MacroString or plain text), the command's Mac variant ("Mac Keys") and its icon - or emptied
// with the trash button. Every change is announced with kControlButtonUpdatedNotification;
// saving is the opener's business (the profile editor redraws and saves its pads on it, the pad
// settings take the record back when the editor has left).
//
// The typed fields are written back when the screen goes away, also when it only gives way to
// the icon picker, and only when one of them differs from what the record holds (an absent key
// counts as ""): so a command typed into "Mac Keys" of a button that had none is kept. An icon
// is stored and announced the moment it is chosen. "Yes" in the delete sheet leaves a blank
// button in its place in the grid.
//
// Pushed by the profile editor and, made by name ("ControlButtonDetailViewController"), by the
// pad settings screens through ControlButtonPresentation. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "core/ProfileFiles.h"
#include "platform/NotificationCenter.h"
#include "screens/ControlButtonPresentation.h"
#include "trackpad/ButtonDetailEditor.h"
#include "ui/UIAlertView.h"

namespace zr {

class ControlButtonDetailViewController : public ButtonDetailEditor,
                                          public ControlButtonPresentation,
                                          public ui::UIActionSheetDelegate {
public:
    static constexpr const char* kDeleteQuestion = "Delete this button?";
    static constexpr const char* kIconFolder = "PadIcons";

    explicit ControlButtonDetailViewController(ui::UITableViewStyle style = ui::UITableViewStyle::Grouped);

    // --- what the opener sets before pushing ---
    void setCurrentProfile(const std::string& profile) override { currentProfile_ = profile; }
    /// The record edited in place.
    void setButton(std::shared_ptr<ButtonRecord> button) override { button_ = std::move(button); }
    const std::shared_ptr<ButtonRecord>& button() const { return button_; }

    // --- operations ---
    /// The trash button: asks "Delete this button?".
    void deleteButton();

    // --- life cycle ---
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    /// A quit keeps what its way back would keep.
    void applicationWillQuit() override;

    // --- delegates ---
    void actionSheetClickedButtonAtIndex(ui::UIActionSheet& sheet, long index) override;

private:
    std::string textOfRow(long row) override;
    bool takeIcon(const std::string& path) override;

    std::shared_ptr<ControlButtonDetailViewController> self();
    /// The record's value that a row edits.
    std::string* valueOfRow(long row);
    void writeBackFields();

    std::shared_ptr<ButtonRecord> button_;
};

}  // namespace zr
