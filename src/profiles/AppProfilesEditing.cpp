// The profile list's editing: long-press editing and "Modify" mode, the favourites' order, the
// row menu, the action menu, the delete question and the deletion itself.
#include <algorithm>

#include "core/ProfileFolder.h"
#include "core/SettingsManager.h"
#include "platform/Check.h"
#include "profiles/AppProfilesViewController.h"
#include "screens/AppServices.h"
#include "ui/UIButton.h"
#include "ui/UIImage.h"
#include "ui/UIViewAnimation.h"

namespace zr {

using ui::NSIndexPath;
using ui::UIColor;
using ui::UIViewAnimation;

namespace {

constexpr double kReloadAfterDelete = 0.3;
constexpr double kReloadAfterMove = 0.4;
constexpr double kMenuShowDuration = 0.3;
constexpr double kMenuHideDuration = 0.1;
constexpr double kMenuSwitchDuration = 0.2;
// On a 320-point wide row, x = 320 puts the menu just past the right edge. At 190 it covers 190 to
// 330, so its last 10 points, with the rounded right corners, stay out of sight.
constexpr ui::CGFloat kMenuHiddenX = 320, kMenuShownX = 190;
const ui::CGRect kMenuFrame = ui::CGRectMake(kMenuHiddenX, 7, 140, 40);
const UIColor kMenuColor = UIColor::colorWithRedGreenBlueAlpha(175.0 / 255, 0, 0, 1.0);
const UIColor kMenuBorderColor = UIColor::colorWithWhiteAlpha(0.8, 0.3);

// These follow the order of the titles given to the sheet in raiseActionMenu. Reordering the
// titles there without changing these numbers would run the wrong action.
constexpr long kAddProfilesButton = 0, kManageButton = 1, kModifyButton = 2, kUploadButton = 3;

// Called inside animation blocks, where setting the whole frame is what makes the menu slide.
void moveMenuTo(ui::UIView& menu, ui::CGFloat x) {
    auto frame = menu.frame();
    frame.origin.x = x;
    menu.setFrame(frame);
}

}  // namespace

// --- editing modes ---

void AppProfilesViewController::setVisibleEditingAccessories(ui::UITableViewCellAccessoryType type) {
    // Reaches just the cells on screen. A cell bound later gets its accessory in configureCell
    // from isModifying_, so the two must agree on which mode shows the arrow.
    for (const auto& cell : tableView()->visibleCells()) cell->setEditingAccessoryType(type);
}

// Enters plain editing, with isModifying_ left false, so rows offer deletion and favourites can
// also be dragged. The sheet's second button comes here too. A press while the table is already
// editing changes nothing, which keeps "Modify" mode from being half replaced.
void AppProfilesViewController::handleLongPress() {
    ZR_DCHECK_MAIN_THREAD();
    if (tableView()->isEditing()) return;
    setRightButton(true);
    setVisibleEditingAccessories(ui::UITableViewCellAccessoryType::None);
    setEditingAnimated(true, true);
}

void AppProfilesViewController::startModifying() {
    ZR_DCHECK_MAIN_THREAD();
    // Set before editing starts, because the table asks for each row's editing style and
    // movability as it enters that state, and both answers depend on this flag.
    isModifying_ = true;
    // An editing table ignores taps on rows by default. Here a tap must still reach
    // tableViewDidSelectRowAtIndexPath, which opens the editor in this mode.
    tableView()->setAllowsSelectionDuringEditing(true);
    setRightButton(true);
    setVisibleEditingAccessories(ui::UITableViewCellAccessoryType::DisclosureIndicator);
    setEditingAnimated(true, true);
}

// Leaves either editing mode, not just reordering, and may be called when neither is on. The
// editing accessories are left as they are, since they show only while editing and both ways in
// set them afresh.
void AppProfilesViewController::stopReordering() {
    ZR_DCHECK_MAIN_THREAD();
    isModifying_ = false;
    tableView()->setAllowsSelectionDuringEditing(false);
    setEditingAnimated(false, true);
    setRightButton(false);
}

bool AppProfilesViewController::tableViewCanEditRowAtIndexPath(ui::UITableView&, NSIndexPath) { return true; }

ui::UITableViewCellEditingStyle AppProfilesViewController::tableViewEditingStyleForRowAtIndexPath(ui::UITableView&,
                                                                                                  NSIndexPath) {
    // In "Modify" mode a row shows no delete control, so a tap there can only mean opening the
    // editor.
    return isModifying_ ? ui::UITableViewCellEditingStyle::None : ui::UITableViewCellEditingStyle::Delete;
}

bool AppProfilesViewController::tableViewShouldIndentWhileEditingRowAtIndexPath(ui::UITableView&, NSIndexPath) {
    return false;
}

bool AppProfilesViewController::tableViewCanMoveRowAtIndexPath(ui::UITableView&, NSIndexPath) {
    // Only the favourites have an order of their own to store; the installed list is read back
    // from the profile folder, so a dragged order would be lost there.
    return showingFavs_ && !isModifying_;
}

void AppProfilesViewController::tableViewCommitEditingStyleForRowAtIndexPath(ui::UITableView&,
                                                                             ui::UITableViewCellEditingStyle style,
                                                                             NSIndexPath ip) {
    if (style == ui::UITableViewCellEditingStyle::Delete) deleteRow(ip.row);
}

void AppProfilesViewController::tableViewMoveRowAtIndexPathToIndexPath(ui::UITableView&, NSIndexPath from,
                                                                       NSIndexPath to) {
    ZR_DCHECK_MAIN_THREAD();
    auto s = settings();
    if (!showingFavs_ || !s) return;
    auto favs = s->recentProfiles();
    const auto count = static_cast<long>(favs.size());
    // Both rows are checked against the list as the settings hold it now, which may differ from
    // what the table last drew.
    if (from.row < 0 || from.row >= count || to.row < 0 || to.row >= count) return;
    std::string name = favs[from.row];
    // The target row counts positions after the removal. Moving row 0 to row 2 in A, B, C, D gives
    // B, C, D and then B, C, A, D. Moving to the last row inserts at the end, which is still a
    // valid position.
    favs.erase(favs.begin() + from.row);
    favs.insert(favs.begin() + to.row, std::move(name));
    saveFavorites(*s, std::move(favs));
    // The table has already moved the row on screen. The delayed reload binds the cells again, so
    // that their tags match the new order.
    later("reloadData", kReloadAfterMove, [](AppProfilesViewController& me) { me.tableView()->reloadData(); });
}

// --- action menu and questions ---

void AppProfilesViewController::raiseActionMenu() {
    ZR_DCHECK_MAIN_THREAD();
    // Editing ends before the sheet opens. Otherwise handleLongPress would return at once when
    // chosen from the sheet, as it does nothing on a table already editing.
    stopReordering();
    hideMenu();
    auto conn = AppServices::sharedConn();
    const bool mac = conn && conn->isMac();
    auto sheet = ui::UIView::create<ui::UIActionSheet>(
        "", self(), "Cancel", std::nullopt,
        std::vector<std::string>{"Add Profiles", showingFavs_ ? "Manage" : "Delete", "Modify",
                                 mac ? "Upload from Mac" : "Upload from PC"});
    // One delegate method answers both sheets and tells them apart by this tag. The delete
    // question uses its row number as tag, so this value must never be a possible row.
    sheet->setTag(kActionMenuTag);
    // Opening this sheet drops an unanswered delete question, so its stored profile cannot outlive
    // it.
    deleteQuestion_.reset();
    actionSheet_ = sheet;
    sheet->showInView(view());
}

// Shows nothing when the profile has already left the list.
void AppProfilesViewController::showDeleteQuestion(const std::string& profile) {
    const auto row = rowOf(profile);
    if (!row) return;
    auto sheet =
        ui::UIView::create<ui::UIActionSheet>("Delete Profile?", self(), "No", "Yes", std::vector<std::string>{});
    sheet->setTag(*row);
    // The row only names where the profile was: the list may be rebuilt while the question is open.
    deleteQuestion_ = std::pair{profile, showingFavs_};
    actionSheet_ = sheet;
    sheet->showInView(view());
}

void AppProfilesViewController::actionSheetClickedButtonAtIndex(ui::UIActionSheet& sheet, long index) {
    ZR_DCHECK_MAIN_THREAD();
    // A newer sheet may have taken the member's place by the time an older one reports, and that
    // one must stay reachable for handleBackgroundNotification.
    if (actionSheet_.get() == &sheet) actionSheet_.reset();
    if (sheet.tag() == kActionMenuTag) {
        switch (index) {
            case kAddProfilesButton: pushNamed("AppRepositoryViewController"); break;
            case kManageButton: handleLongPress(); break;
            case kModifyButton: startModifying(); break;
            case kUploadButton: pushNamed("UploadsViewController"); break;
            default: break;  // "Cancel"
        }
        return;
    }
    // Moving from an optional leaves it engaged with an emptied value, so the reset is needed for
    // the question to count as answered.
    auto question = std::move(deleteQuestion_);
    deleteQuestion_.reset();
    // An empty question means it was withdrawn, for instance when the app went to the background,
    // and then even "Yes" deletes nothing.
    if (index == sheet.destructiveButtonIndex() && question) deleteProfileNamed(question->first, question->second);
}

// --- row menu ---

void AppProfilesViewController::handleCellSwipe(const std::shared_ptr<ui::UITableViewCell>& cell) {
    ZR_DCHECK_MAIN_THREAD();
    // Swipes are ignored while editing, so the row menu never opens over the editing controls.
    if (tableView()->isEditing() || !cell) return;
    if (!menuView_) {
        showMenu(cell);
        return;
    }
    // The closures hold the old menu themselves, so they slide out and remove this very view even
    // if menuView_ changes meanwhile. The new menu opens only after the old one is gone, so the
    // two are not shown together. Swiping the menu's own row closes it and opens it again.
    auto menu = menuView_;
    std::weak_ptr<AppProfilesViewController> weak = self();
    std::weak_ptr<ui::UITableViewCell> weakCell = cell;
    UIViewAnimation::animateWithDurationAnimationsCompletion(
        kMenuSwitchDuration, [menu] { moveMenuTo(*menu, kMenuHiddenX); },
        [weak, weakCell, menu](bool) {
            auto s = weak.lock();
            if (!s) return;
            s->removeMenu(menu);
            // showMenu looks up the cell's row at this moment, so a cell that was bound again
            // during the slide gets a menu for the profile it shows now.
            if (auto c = weakCell.lock()) s->showMenu(c);
        });
}

void AppProfilesViewController::showMenu(const std::shared_ptr<ui::UITableViewCell>& cell) {
    ZR_DCHECK_MAIN_THREAD();
    // The row comes from the table rather than the cell's tag, which can be out of date after a
    // move or deletion. A cell that is no longer on screen has no index path and gets no menu.
    const auto ip = tableView()->indexPathForCell(*cell);
    const auto names = rowSource();
    if (!ip || ip->row >= static_cast<long>(names.size())) return;
    const std::string profile = names[ip->row];

    auto menu = ui::UIView::create(kMenuFrame);
    menu->setBackgroundColor(kMenuColor);
    menu->layer().borderWidth = 1.0;
    menu->layer().borderColor = kMenuBorderColor;
    if (auto app = AppServices::shared(); app && app->showShadows()) {
        menu->layer().cornerRadius = 4.0;
        menu->layer().shadowOffset = ui::CGSizeMake(-1.0, 1.0);
        menu->layer().shadowRadius = 1.0;
        menu->layer().shadowOpacity = 0.75;
    }
    std::weak_ptr<AppProfilesViewController> weak = self();
    const auto addButton = [&](const char* picture, const char* name, ui::CGRect frame,
                               void (AppProfilesViewController::*op)(const std::string&)) {
        auto button = ui::UIButton::buttonWithType(ui::UIButtonType::Custom);
        button->setFrame(frame);
        button->setImageForState(ui::UIImage::imageNamed(picture), ui::UIControlStateNormal);
        button->setTag(ip->row);
        // The method pointer also picks the spoken label, so a third button would be announced as
        // "Edit" unless this choice is extended.
        button->setAccessibilityLabel(op == &AppProfilesViewController::deleteButtonReleased ? "Delete " + profile
                                                                                             : "Edit " + profile);
        button->addTargetActionForControlEvents(
            me_, name,
            [weak, op, profile](ui::UIControl&, ui::UIEvent*) {
                if (auto s = weak.lock()) ((*s).*op)(profile);
            },
            ui::UIControlEventTouchUpInside);
        menu->addSubview(button);
    };
    // With a 140-point menu the trash button starts at 85 and ends at 125. Once the menu is shown
    // at 190 that is 275 to 315 on the row, inside the visible part.
    addButton("menubar-trash.png", "deleteButtonReleased", ui::CGRectMake(kMenuFrame.size.width - 55, 4, 40, 32),
              &AppProfilesViewController::deleteButtonReleased);
    addButton("menubar-edit.png", "editButtonReleased", ui::CGRectMake(5, 4, 40, 32),
              &AppProfilesViewController::editButtonReleased);
    // The menu must be a direct child of the cell: removeMenu and keepMenuWithItsProfile both find
    // the cell through the menu's superview.
    cell->addSubview(menu);
    // The launch button fills 270 to 320 on the row, the same place the menu slides into.
    // removeMenu brings it back.
    if (const auto& accessory = cell->accessoryView()) accessory->setHidden(true);
    // The view and its profile are set together and cleared together; keepMenuWithItsProfile
    // compares the name to decide whether the menu still belongs to its cell.
    menuView_ = menu;
    menuProfile_ = profile;
    UIViewAnimation::animateWithDurationAnimations(kMenuShowDuration, [menu] { moveMenuTo(*menu, kMenuShownX); });
}

// menuView_ stays set until the slide ends, so a second call in that time starts another slide.
// Its completion is harmless, as removeMenu then finds a menu without a superview.
void AppProfilesViewController::hideMenu() {
    ZR_DCHECK_MAIN_THREAD();
    if (!menuView_) return;
    auto menu = menuView_;
    std::weak_ptr<AppProfilesViewController> weak = self();
    // Without this option the views being animated would not take touches until the slide ended.
    UIViewAnimation::animateWithDurationDelayOptionsAnimationsCompletion(
        kMenuHideDuration, 0, ui::UIViewAnimationOptionAllowUserInteraction,
        [menu] { moveMenuTo(*menu, kMenuHiddenX); },
        [weak, menu](bool) {
            if (auto s = weak.lock()) s->removeMenu(menu);
        });
}

void AppProfilesViewController::removeMenu(const std::shared_ptr<ui::UIView>& menu) {
    // The cell has to be found before the menu leaves it, because afterwards there is no superview
    // to ask.
    if (auto cell = std::dynamic_pointer_cast<ui::UITableViewCell>(menu->superview()))
        if (const auto& accessory = cell->accessoryView()) accessory->setHidden(false);
    menu->removeFromSuperview();
    // A newer menu is left alone. The argument may be a reference to menuView_ itself, as in
    // keepMenuWithItsProfile, so menu must not be used once the member is reset.
    if (menuView_ == menu) {
        menuView_.reset();
        menuProfile_.clear();
    }
}

void AppProfilesViewController::editButtonReleased(const std::string& profile) {
    ZR_DCHECK_MAIN_THREAD();
    pushEditor(profile);
}

void AppProfilesViewController::deleteButtonReleased(const std::string& profile) {
    ZR_DCHECK_MAIN_THREAD();
    // In the favourites this only takes the name off that list, so no question is asked. In the
    // installed list the profile itself goes, and the user must confirm.
    if (showingFavs_) {
        deleteProfileNamed(profile, true);
        return;
    }
    showDeleteQuestion(profile);
}

// --- deletion ---

void AppProfilesViewController::deleteProfileNamed(const std::string& profile, bool favs) {
    ZR_DCHECK_MAIN_THREAD();
    // The name was chosen in one list and must not be deleted from the other. If the user has
    // switched lists since, the request is dropped.
    if (favs != showingFavs_) return;
    // The row is looked up again by name: a profile that was at row 3 when the question opened and
    // is at row 1 now is deleted at row 1.
    if (const auto row = rowOf(profile)) deleteRow(*row);
}

// Every deletion ends here: the editing control, the menu and the answered question. The stored
// list is changed first, then the table is told, then a reload follows.
void AppProfilesViewController::deleteRow(long row) {
    ZR_DCHECK_MAIN_THREAD();
    const auto names = rowSource();
    if (row < 0 || row >= static_cast<long>(names.size())) return;
    const std::string profile = names[row];
    const long rowsLeft = static_cast<long>(names.size()) - 1;
    // With five rows, row 0 uses Bottom and rows 1 to 4 use Top. A single row is both first and
    // last, and the next test then makes it Top.
    auto animation = row == 0 ? ui::UITableViewRowAnimation::Bottom : ui::UITableViewRowAnimation::Top;
    if (row == rowsLeft) animation = ui::UITableViewRowAnimation::Top;
    hideMenu();
    auto s = settings();
    if (showingFavs_) {
        if (s) {
            removeFavorite(*s, profile);
            (void)s->saveHostSettings();
        }
    } else {
        (void)ProfileFolder::current().deleteProfile(profile, s.get());
        if (s) (void)s->saveHostSettings();
        // appList_ is the screen's own copy of the folder's names, so the name must be taken out
        // here as well for the row count to drop.
        std::erase(appList_, profile);
    }
    // The table compares its row count before and after, so rowSource must already be one shorter
    // here, or UIKit raises an exception.
    tableView()->deleteRowsAtIndexPathsWithRowAnimation({NSIndexPath::indexPathForRowInSection(row, 0)}, animation);
    later("reloadData", kReloadAfterDelete, [](AppProfilesViewController& me) { me.tableView()->reloadData(); });
}

}  // namespace zr
