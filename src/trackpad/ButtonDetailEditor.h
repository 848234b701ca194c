// What the footer tab editor and the control button editor share: one button's "Title",
// "Command" and "Mac Keys" as text fields and its "Icon" as a row that opens the icon picker,
// under the title "Edit Button". The caption takes the keyboard each time the table loads in the
// window, Return walks the fields and leaves the screen from the last one, and a picture the
// picker announces is offered to the editor, which says whether it takes it. Where the texts
// live and when they are written is each editor's own business. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/NotificationCenter.h"
#include "ui/StaticTable.h"
#include "ui/UITextField.h"

namespace zr {

/// One row of a button editor: a text field, or (with no placeholder) the icon row.
struct ButtonDetailRow {
    const char* caption;
    const char* placeholder;
    ui::UITextAutocapitalizationType capitalization;
    bool isIcon;
};

class ButtonDetailEditor : public ui::StaticTableViewController<ButtonDetailRow>, public ui::UITextFieldDelegate {
public:
    static constexpr const char* kTitle = "Edit Button";
    /// The rows, in table order.
    static constexpr long kTitleRow = 0;
    static constexpr long kCommandRow = 1;
    static constexpr long kMacRow = 2;
    static constexpr long kIconRow = 3;

    ~ButtonDetailEditor() override;

    const std::string& currentProfile() const { return currentProfile_; }
    void handleIconSelected(const platform::Notification& notification);

    // --- life cycle ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    // --- the table ---
    ui::UITableViewCellPtr cellForRow(ui::UITableView& table, const ButtonDetailRow& row, ui::NSIndexPath ip) override;
    void didSelectRow(ui::UITableView& table, const ButtonDetailRow& row, ui::NSIndexPath ip) override;

    // --- the fields ---
    bool textFieldShouldReturn(ui::UITextField& field) override;

protected:
    /// `iconFolder`: the picker's built-in folder; `macReturnKey`: the return key of the last
    /// field (the others show "Next").
    ButtonDetailEditor(ui::UITableViewStyle style, const char* iconFolder, ui::UIReturnKeyType macReturnKey);

    /// The text a row shows when the table loads (the icon row: the picture's name).
    virtual std::string textOfRow(long row) = 0;
    /// A picture the picker announced; true when the editor took it (the table then reloads).
    virtual bool takeIcon(const std::string& path) = 0;

    /// The field of a text row as the table shows it; null before the view or the cell exists.
    std::shared_ptr<ui::UITextField> fieldOfRow(long row);
    /// The icon picker this screen pushed is open (from the push until the screen shows again).
    bool pickerOpen() const { return pickerOpen_; }

    std::string currentProfile_;
    /// The target of this screen's observers and bar buttons.
    std::shared_ptr<int> observerToken_ = std::make_shared<int>(0);

private:
    const char* iconFolder_;
    ui::UIReturnKeyType macReturnKey_;
    bool pickerOpen_ = false;
};

}  // namespace zr
