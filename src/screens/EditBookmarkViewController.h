// The editor of one bookmark: its name and address, saved into the bookmark list's own array
// (a new bookmark at its end, or the one at `editIndex` with its icon kept) when the texts
// follow the save rules (BookmarkFile.h); otherwise a "Missing Info" alert says what is
// missing. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "screens/BookmarkFile.h"
#include "ui/UIAlertView.h"
#include "ui/UITableView.h"
#include "ui/UITextField.h"

namespace zr {

class EditBookmarkViewController : public ui::UITableViewController,
                                   public ui::UITextFieldDelegate,
                                   public ui::UIAlertViewDelegate {
public:
    explicit EditBookmarkViewController(ui::UITableViewStyle style = ui::UITableViewStyle::Grouped);

    const std::shared_ptr<std::vector<Bookmark>>& bookmarks() const { return bookmarks_; }
    void setBookmarks(std::shared_ptr<std::vector<Bookmark>> list) { bookmarks_ = std::move(list); }
    long editIndex() const { return editIndex_; }
    /// -1 makes a new bookmark.
    void setEditIndex(long index) { editIndex_ = index; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::UIInterfaceOrientation o) override;
    void save();

    long tableViewNumberOfRowsInSection(ui::UITableView& t, long section) override;
    ui::UITableViewCellPtr tableViewCellForRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    void tableViewDidSelectRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;

    bool textFieldShouldReturn(ui::UITextField& field) override;
    void textFieldDidBeginEditing(ui::UITextField& field) override;

private:
    std::shared_ptr<EditBookmarkViewController> self();
    /// The field of a row while its cell shows.
    std::shared_ptr<ui::UITextField> field(long row);
    const Bookmark* edited() const;

    std::shared_ptr<std::vector<Bookmark>> bookmarks_;
    long editIndex_ = -1;
    // The texts typed so far, by row (a cell's field may be reused).
    std::string texts_[2];
};

}  // namespace zr
