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
#include "ui/StaticTable.h"
#include "ui/UIAlertView.h"
#include "ui/UITextField.h"

namespace zr {

/// One row of the button editor: a text field for a key of the record, or the icon row.
struct ControlButtonDetailRow {
    const char* caption;
    const char* placeholder;
    ui::UITextAutocapitalizationType capitalization;
    ui::UIReturnKeyType returnKey;
    bool isIcon;
};

class ControlButtonDetailViewController : public ui::StaticTableViewController<ControlButtonDetailRow>,
                                          public ControlButtonPresentation,
                                          public ui::UITextFieldDelegate,
                                          public ui::UIActionSheetDelegate {
public:
    static constexpr const char* kTitle = "Edit Button";
    static constexpr const char* kDeleteQuestion = "Delete this button?";
    static constexpr const char* kIconFolder = "PadIcons";

    explicit ControlButtonDetailViewController(ui::UITableViewStyle style = ui::UITableViewStyle::Grouped);
    ~ControlButtonDetailViewController() override;

    // --- what the opener sets before pushing ---
    void setCurrentProfile(const std::string& profile) override { currentProfile_ = profile; }
    /// The record edited in place.
    void setButton(std::shared_ptr<ButtonRecord> button) override { button_ = std::move(button); }
    const std::string& currentProfile() const { return currentProfile_; }
    const std::shared_ptr<ButtonRecord>& button() const { return button_; }

    // --- operations ---
    /// The trash button: asks "Delete this button?".
    void deleteButton();
    void handleIconSelected(const platform::Notification& notification);

    // --- life cycle ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // --- table ---
    ui::UITableViewCellPtr cellForRow(ui::UITableView& table, const ControlButtonDetailRow& row,
                                      ui::NSIndexPath ip) override;
    void didSelectRow(ui::UITableView& table, const ControlButtonDetailRow& row, ui::NSIndexPath ip) override;

    // --- delegates ---
    bool textFieldShouldReturn(ui::UITextField& field) override;
    void actionSheetClickedButtonAtIndex(ui::UIActionSheet& sheet, long index) override;

private:
    std::shared_ptr<ControlButtonDetailViewController> self();
    std::shared_ptr<ui::UITextField> fieldOfRow(long row);
    /// The record's value that a text row edits.
    std::string* valueOfRow(long row);
    void writeBackFields();

    std::string currentProfile_;
    std::shared_ptr<ButtonRecord> button_;
    /// A picker this screen pushed is open: only its choice is taken, not one made for another
    /// editor that is alive at the same time.
    bool awaitingIcon_ = false;
    std::shared_ptr<int> observerToken_ = std::make_shared<int>(0);
};

}  // namespace zr
