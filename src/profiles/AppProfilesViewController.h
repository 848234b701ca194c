// The profile list: the current computer's favourites ("Favs") or every installed profile
// ("Installed"). A row tap makes the profile current and asks the companion software to launch
// its program; a row's launch button types the launch macro instead. From here the user
// reorders and removes favourites, deletes profiles, opens the profile editor, the catalogue
// and the upload screen (by their registered names), and pulls the table down to sync the
// profiles with the cloud copy (PullToSyncHeaderView). The trackpad screen presents it as the
// root of a navigation controller of its own.
//
// Questions and menus carry the profile's name, never its row: a list rebuilt while one is open
// (a profile added, a sync finished) must not turn "Yes" into the deletion of another profile.
//
// The parts: AppProfilesViewController.cpp (set-up, taps, mode switch, refresh), AppProfilesRows.cpp,
// AppProfilesEditing.cpp (editing modes, reorder, row menu, action menu, deletion),
// AppProfilesSync.cpp (pull-to-sync). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Object.h"
#include "platform/Value.h"
#include "ui/UIAlertView.h"
#include "ui/UIGestureRecognizer.h"
#include "ui/UISegmentedControl.h"
#include "ui/UITableView.h"

namespace zr {

class PullToSyncHeaderView;
class SettingsManager;

class AppProfilesViewController : public ui::UITableViewController,
                                  public ui::UIActionSheetDelegate,
                                  public ui::UIGestureRecognizerDelegate {
public:
    /// Pulled further than this (a content offset below it), the header asks to be released.
    static constexpr ui::CGFloat kPullTrigger = -65;
    /// The header's height held open above the rows while a sync runs.
    static constexpr ui::CGFloat kSyncingInset = 55;
    /// How often a sync started here checks that the sync manager still runs (see AppProfilesSync.cpp).
    static constexpr double kSyncIdleCheckInterval = 0.5;
    static constexpr long kActionMenuTag = -1;
    static constexpr ui::CGFloat kRowHeight = 56;

    explicit AppProfilesViewController(ui::UITableViewStyle style = ui::UITableViewStyle::Grouped);
    ~AppProfilesViewController() override;

    // --- operations ---
    void dismiss();
    void raiseActionMenu();
    /// Rebuilds the installed list from the profile folder and reloads.
    void refreshProfiles();
    /// The launch button of a row: the launch macro ("AppLaunch" on), "Profile", close.
    void powerButtonUp(long row);
    /// Between "Favs" and "Installed".
    void toggleMode();
    /// Editing for deletion (and, in "Favs", reordering).
    void handleLongPress();
    void showMenu(const std::shared_ptr<ui::UITableViewCell>& cell);
    void hideMenu();
    void handleCellSwipe(const std::shared_ptr<ui::UITableViewCell>& cell);
    void stopReordering();
    /// "Modify" mode: editing with disclosure accessories, a tap opens the editor.
    void startModifying();
    /// The row menu's buttons, for the profile the menu was opened on.
    void editButtonReleased(const std::string& profile);
    void deleteButtonReleased(const std::string& profile);
    /// Removes a row: a favourite from the list, or an installed profile with its files.
    void deleteRow(long row);
    /// deleteRow for `profile` when the list that `favs` names is shown and still lists it.
    void deleteProfileNamed(const std::string& profile, bool favs);
    void handleProfileRenamed(const platform::Value& userInfo);
    void finishedSyncing();
    void doSkyfoldSync();
    void handleFileDownloaded(const platform::Value& userInfo);
    void handleMetadataUpdated(const platform::Value& userInfo);
    /// A file of the pull on its way: the header names it and how far it has come.
    void handleFileDownloading(const platform::Value& userInfo);
    void handleBackgroundNotification();
    void handleForegroundNotification() {}

    // --- what tests look at ---
    bool showingFavs() const { return showingFavs_; }
    bool isModifying() const { return isModifying_; }
    bool isSyncing() const { return isSyncing_; }
    const std::vector<std::string>& appList() const { return appList_; }
    /// The names the rows show, in order.
    std::vector<std::string> rowNames() const;
    double scale() const { return scale_; }
    const std::shared_ptr<PullToSyncHeaderView>& refreshHeaderView() const { return refreshHeaderView_; }
    const std::shared_ptr<ui::UIView>& menuView() const { return menuView_; }
    const std::shared_ptr<ui::UIActionSheet>& actionSheet() const { return actionSheet_; }
    const std::shared_ptr<ui::UISegmentedControl>& modeControl() const { return modeControl_; }

    // --- life cycle ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // --- table ---
    long tableViewNumberOfRowsInSection(ui::UITableView& t, long section) override;
    ui::UITableViewCellPtr tableViewCellForRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    std::optional<ui::CGFloat> tableViewHeightForRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    void tableViewWillDisplayCellForRowAtIndexPath(ui::UITableView& t, ui::UITableViewCell& c,
                                                   ui::NSIndexPath ip) override;
    void tableViewDidSelectRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    bool tableViewCanEditRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    ui::UITableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(ui::UITableView& t,
                                                                           ui::NSIndexPath ip) override;
    bool tableViewShouldIndentWhileEditingRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    bool tableViewCanMoveRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    void tableViewCommitEditingStyleForRowAtIndexPath(ui::UITableView& t, ui::UITableViewCellEditingStyle style,
                                                      ui::NSIndexPath ip) override;
    void tableViewMoveRowAtIndexPathToIndexPath(ui::UITableView& t, ui::NSIndexPath from, ui::NSIndexPath to) override;

    // --- pull-to-sync ---
    void scrollViewWillBeginDragging(ui::UIScrollView& scrollView) override;
    void scrollViewDidScroll(ui::UIScrollView& scrollView) override;
    void scrollViewDidEndDraggingWillDecelerate(ui::UIScrollView& scrollView, bool decelerate) override;

    // --- action sheets ---
    void actionSheetClickedButtonAtIndex(ui::UIActionSheet& sheet, long index) override;

    // --- the table's drag ---
    /// The rows scroll only up and down: a sideways drag is left to the rows' swipes (the row
    /// menu), as a scroll view that cannot scroll sideways leaves it on the platform.
    bool gestureRecognizerShouldBegin(ui::UIGestureRecognizer& recognizer) override;

private:
    std::shared_ptr<AppProfilesViewController> self();
    std::shared_ptr<SettingsManager> settings() const;
    /// A switch of the settings ("AppLaunch", "ShowAllIcons"); off without a settings store.
    bool settingOn(const char* key) const;
    /// The names of the rows: the favourites or the installed list.
    std::vector<std::string> rowSource() const;
    std::optional<long> rowOf(const std::string& profile) const;
    void setBackground();
    /// `action` on the main run loop after `delay`, while the screen lives.
    void later(const char* selector, double delay, std::function<void(AppProfilesViewController&)> action);
    void setRightButton(bool done);
    void setVisibleEditingAccessories(ui::UITableViewCellAccessoryType type);
    void enterEditing();
    void pushEditor(const std::string& profile);
    void pushNamed(const std::string& name);
    void removeMenu(const std::shared_ptr<ui::UIView>& menu);
    void showDeleteQuestion(const std::string& profile);
    void configureCell(ui::UITableViewCell& cell, long row, const std::string& profile);
    void keepMenuWithItsProfile(ui::UITableViewCell& cell, const std::string& profile);
    void attachHeader();
    /// Stores the reordered or shortened favourites and writes them with the computer's settings.
    static void saveFavorites(SettingsManager& settings, std::vector<std::string> favorites);
    /// Back to idle after a sync that ended without its final report (AppProfilesSync.cpp).
    void checkSyncEnded();
    void endSyncWithoutReport();
    /// The syncing inset gone and the list at its top (inside the closing animation).
    void closeSyncingInset();

    std::vector<std::string> appList_;
    bool appListBuilt_ = false;
    std::shared_ptr<ui::UIView> menuView_;
    /// The profile the row menu was opened on.
    std::string menuProfile_;
    bool showingFavs_ = false;
    bool isModifying_ = false;
    double scale_ = 1.0;
    std::shared_ptr<PullToSyncHeaderView> refreshHeaderView_;
    bool checkForRefresh_ = false;
    bool isSyncing_ = false;
    std::shared_ptr<ui::UIActionSheet> actionSheet_;
    /// What the open "Delete Profile?" asks about: the profile and the list it was shown in.
    std::optional<std::pair<std::string, bool>> deleteQuestion_;
    std::shared_ptr<ui::UISegmentedControl> modeControl_;
    platform::Target me_;
};

}  // namespace zr
