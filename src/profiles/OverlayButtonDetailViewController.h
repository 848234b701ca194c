// OverlayButtonDetailViewController: one button of the overlay open in the profile editor - its
// command, its Mac variant, whether it repeats while held - or its deletion (the record stays,
// emptied, so the following buttons keep their numbers). Every leaving posts
// kOverlayButtonUpdatedNotification, on which the profile editor takes the record back and
// saves the overlay.
//
// The typed texts are kept by the screen as they change, not read back from cells on leaving:
// a cell that scrolled away or was reused cannot lose a field or store nothing in its place.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "core/ProfileFiles.h"
#include "platform/NotificationCenter.h"
#include "ui/UIAlertView.h"
#include "ui/UITableView.h"
#include "ui/UITextField.h"

namespace zr {

class OverlayButtonDetailViewController : public ui::UITableViewController,
                                          public ui::UITextFieldDelegate,
                                          public ui::UIActionSheetDelegate {
public:
    explicit OverlayButtonDetailViewController(ui::UITableViewStyle style = ui::UITableViewStyle::Grouped);
    ~OverlayButtonDetailViewController() override;

    /// The record edited in place; set before the screen shows.
    const std::shared_ptr<OverlayButton>& button() const { return button_; }
    void setButton(std::shared_ptr<OverlayButton> button);
    const std::string& command() const { return command_; }
    const std::string& macKeys() const { return macKeys_; }

    void viewDidLoad() override;
    /// The table has built its cells in the window: "Command" takes the keyboard.
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    /// A quit keeps what its way back would keep.
    void applicationWillQuit() override;

    void updateRepeat(bool on);
    void deleteButton();

    long tableViewNumberOfRowsInSection(ui::UITableView&, long) override { return 3; }
    ui::UITableViewCellPtr tableViewCellForRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    void textFieldDidEndEditing(ui::UITextField& field) override;
    bool textFieldShouldReturn(ui::UITextField& field) override;
    void actionSheetClickedButtonAtIndex(ui::UIActionSheet& sheet, long index) override;

private:
    /// Writes the fields into the record and announces it (not after a delete).
    void commit();
    std::shared_ptr<OverlayButtonDetailViewController> self();
    void takeField(const ui::UITextField& field);

    platform::Target me_;
    std::shared_ptr<OverlayButton> button_;
    std::string command_, macKeys_;
    bool deleted_ = false;
    std::shared_ptr<ui::UIActionSheet> sheet_;
};

}  // namespace zr
