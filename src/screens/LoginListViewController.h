// The saved logins: a list of titles with a site icon, each typing its user name and password
// into whatever login form is open on the computer with one tap, and a row to add one. Pushed
// by the application delegate when the macro command "LOGINS" runs. The logins live in the
// "Logins" record store: the titles in its id list, the fields in the secure store. Main
// thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/SecureDataManager.h"
#include "platform/Object.h"
#include "ui/UITableView.h"

namespace zr {

namespace ui {
class UIImage;
}

/// The bundle picture name ("gmail.png", "blank.png") of the site a login's title names: the
/// first site whose name the lower-cased title starts with.
std::string faviconNameForTitle(std::string_view title);

class LoginListViewController : public ui::UITableViewController {
public:
    /// The pause between the steps of typing a login, taken on the main thread.
    static constexpr double kTypingPause = 0.1;

    explicit LoginListViewController(ui::UITableViewStyle style = ui::UITableViewStyle::Grouped);
    ~LoginListViewController() override;

    // --- life cycle ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // --- operations ---
    void addLogin();
    void startEditing();
    void stopEditing();
    /// The site icon of a title, from the bundle's "Favicons".
    std::shared_ptr<ui::UIImage> getFavicon(const std::string& title) const;
    void handleNewEntryNotification() { newEntry_ = true; }
    /// The titles as listed.
    std::vector<std::string> sortedTitles() const;

    // --- table ---
    long tableViewNumberOfRowsInSection(ui::UITableView& t, long section) override;
    ui::UITableViewCellPtr tableViewCellForRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    std::optional<ui::CGFloat> tableViewHeightForRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    void tableViewWillDisplayCellForRowAtIndexPath(ui::UITableView& t, ui::UITableViewCell& c,
                                                   ui::NSIndexPath ip) override;
    void tableViewDidSelectRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    void tableViewAccessoryButtonTappedForRowWithIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    bool tableViewCanEditRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    ui::UITableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(ui::UITableView& t,
                                                                           ui::NSIndexPath ip) override;
    bool tableViewShouldIndentWhileEditingRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    void tableViewCommitEditingStyleForRowAtIndexPath(ui::UITableView& t, ui::UITableViewCellEditingStyle style,
                                                      ui::NSIndexPath ip) override;

private:
    std::shared_ptr<LoginListViewController> self();
    void openStore();
    void setEditButton(bool editing);
    void editLogin(long row);
    void typeLogin(const std::string& title);
    bool isAddRow(ui::NSIndexPath ip) const;

    std::unique_ptr<SecureDataManager> dataManager_;
    bool newEntry_ = false;
    platform::Target me_;
};

}  // namespace zr
