// The form of one saved login: its title (the record's id), the user name and the password.
// A new login when `editIndex` is -1, else the login at that row of the sorted list. Saving
// stores the record in the "Logins" record store and leaves the form. Main thread only.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "core/SecureDataManager.h"
#include "ui/UITableView.h"
#include "ui/UITextField.h"

namespace zr {

class LoginDetailViewController : public ui::UITableViewController, public ui::UITextFieldDelegate {
public:
    /// The rows of the form, which are also their fields' tags.
    enum Row : long { kTitleRow = 0, kLoginRow = 1, kPasswordRow = 2 };
    /// The alert's title when the store refuses a login.
    static constexpr const char* kNotSavedTitle = "Login Not Saved";

    explicit LoginDetailViewController(ui::UITableViewStyle style = ui::UITableViewStyle::Grouped);

    const std::string& entryId() const { return entryId_; }
    void setEntryId(std::string id) { entryId_ = std::move(id); }
    long editIndex() const { return editIndex_; }
    void setEditIndex(long index) { editIndex_ = index; }

    // --- life cycle ---
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    /// Stores the login and leaves, or explains what is missing.
    void saveLogin();
    /// A row's text as the user left it.
    const std::string& rowText(Row row) const { return texts_[row]; }

    // --- table ---
    long tableViewNumberOfRowsInSection(ui::UITableView& t, long section) override;
    ui::UITableViewCellPtr tableViewCellForRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    void tableViewDidSelectRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;

    // --- text fields ---
    bool textFieldShouldReturn(ui::UITextField& field) override;

private:
    std::shared_ptr<LoginDetailViewController> self();
    void focusRow(long row);

    std::unique_ptr<SecureDataManager> dataManager_;
    std::string entryId_;
    long editIndex_ = -1;
    std::array<std::string, 3> texts_;
};

}  // namespace zr
