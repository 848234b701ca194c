// The profile editor's "Advanced Editor" face: a table to rename the profile, set the program to
// launch, and add, delete, reorder and open the footer tabs; the switch between the two faces;
// and the item editors' notifications that bring their changes back.
//
// Deleting a tab removes the pad, overlay, gesture or media-centre file it opened, but only a
// file of the profile (a safe, non-reserved name) that no remaining tab still names: two tabs
// may share one pad, and a crafted name must not reach outside the profile.
#include <algorithm>

#include "core/LocalChangeReporter.h"
#include "core/ProfileFolder.h"
#include "platform/Check.h"
#include "platform/Files.h"
#include "platform/NotificationNames.h"
#include "platform/RunLoop.h"
#include "profiles/AppProfileEditorViewController.h"
#include "screens/AppServices.h"
#include "screens/ScreenPresentation.h"
#include "screens/TabEditorPresentation.h"
#include "screens/TextFieldCell.h"
#include "trackpad/FooterTabs.h"
#include "trackpad/TrackpadButtonDetailViewController.h"
#include "ui/UIColor.h"
#include "ui/UIViewAnimation.h"

namespace zr {

using namespace ui;

namespace {

constexpr long kProfileSection = 0, kLaunchSection = 1, kEditSection = 3;
// Tags tell the three text fields apart, because one textFieldDidEndEditing serves them all and
// switches on the tag.
constexpr long kProfileField = 1, kAppNameField = 2, kExePathField = 3;
constexpr long kAddSheetTag = 100;
constexpr float kLabelRatio = 0.35f;
constexpr double kFaceFlip = 0.5;
// reloadTableLater waits this long, in seconds, so that a row animation already started can show
// before reloadData replaces the rows.
constexpr double kTableReloadDelay = 0.4;
constexpr UIColor kRowBlue = UIColor::colorWithRedGreenBlueAlpha(0.22, 0.33, 0.53, 1);
// The two identifiers keep the reuse pools apart: a "BasicCell" carries a long-press recognizer
// from its creation, and a "CenteredCell" has none. With a shared name, the "Add Button" row could
// come back holding a tab's recognizer.
constexpr const char* kBasicCell = "BasicCell";
constexpr const char* kCenteredCell = "CenteredCell";

// rfind with position 0 can match at the very start only, so the rest of the string is not
// searched: "[CONTROLPAD:x]" starts with "[CONTROLPAD", while "x[CONTROLPAD" does not.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

// --- faces ---

void AppProfileEditorViewController::toggleEditMode(UIButton& sender) {
    ZR_DCHECK_MAIN_THREAD();
    // Pads or an overlay still sliding or fading in are put in place first: the turn hides
    // what the user sees coming, not only what had settled.
    padChain_.finish();
    overlays_.finish();
    // The button's selected state stands for the advanced face, so a selected button means this
    // tap goes back to basic. It is read here, before the block below inverts it.
    const bool toBasic = sender.isSelected();
    advancedFace_ = !toBasic;
    auto title = navigationItem().titleView();
    // The whole screen turns over: from the left back to the preview, from the right to the table.
    const unsigned flip =
        toBasic ? UIViewAnimationOptionTransitionFlipFromLeft : UIViewAnimationOptionTransitionFlipFromRight;
    // The block captures the locals by reference, so it relies on being run before this method
    // returns. Storing it to run later would leave it reading dead variables.
    UIViewAnimation::transitionWithViewDurationOptionsAnimationsCompletion(
        view(), kFaceFlip, flip,
        [&] {
            if (title && !title->subviews().empty())
                if (auto b = std::dynamic_pointer_cast<UIButton>(title->subviews().front()))
                    b->setTitleForState(toBasic ? "Basic Editor" : "Advanced Editor", UIControlStateNormal);
            // This is the state the next tap reads as its direction, so it has to change once per
            // turn.
            sender.setSelected(!toBasic);
            if (auto table = tableView()) table->setHidden(toBasic);
            if (auto surface = trackpadView()) {
                // The area stays hidden under a full pad or a pair.
                const bool covered = !controlPads_.empty() && (controlPads_.size() == 2 || isFullPadSet(controlPads_));
                // With two pads open, covered is true and the surface stays hidden even on the
                // basic face. With no pads, covered is false and the surface simply follows the
                // face.
                surface->setHidden(!toBasic || covered);
            }
            if (auto overlay = overlayView()) overlay->setHidden(!toBasic);
            for (const auto& pad : controlPads_) pad->setHidden(!toBasic);
        },
        nullptr);
    if (!toBasic) {
        // The table was hidden while the basic face was in use, so its rows are read again from
        // the config when it comes into view.
        if (auto table = tableView()) table->reloadData();
    }
}

void AppProfileEditorViewController::rightButtonPressed() {
    showAlert("About Editing",
              "Use Basic mode for simple edits and modifications. Simply tap a button to edit it.\n\n"
              "Switch to Advanced mode for additional editing options, like creating/deleting control pads "
              "or reordering buttons.");
}

void AppProfileEditorViewController::showAlert(const std::string& title, const std::string& message) {
    ZR_DCHECK_MAIN_THREAD();
    // At most one alert is held at a time: the earlier one is closed with its cancel index,
    // without animation, before the new one takes its place in alertView_.
    if (alertView_) alertView_->dismissWithClickedButtonIndexAnimated(alertView_->cancelButtonIndex(), false);
    alertView_ = std::make_shared<UIAlertView>(title, message, std::static_pointer_cast<UIAlertViewDelegate>(self()),
                                               "OK", std::vector<std::string>{});
    alertView_->show();
}

void AppProfileEditorViewController::alertViewDidDismissWithButtonIndex(UIAlertView& alert, long) {
    // The pointers are compared because a dismissal may be reported for an alert that has since
    // been replaced; a late report then leaves the newer alert alone.
    if (alertView_.get() == &alert) alertView_.reset();
}

// --- adding ---

void AppProfileEditorViewController::addButton() {
    ZR_DCHECK_MAIN_THREAD();
    // Closing an open sheet with its cancel index is harmless to the tab list, since
    // actionSheetClickedButtonAtIndex returns at once for that index.
    if (actionSheet_) actionSheet_->dismissWithClickedButtonIndexAnimated(actionSheet_->cancelButtonIndex(), true);
    // The test runs before the sheet is built, so a full list gives the alert and no choice of
    // kinds. A list exactly at the limit is already refused.
    if (trackpadConfig_.buttons.size() >= kMaxFooterTabs) {
        showAlert("Too Many Buttons",
                  "Each app profile supports a maximum of 5 trackpad buttons. Please delete a button before "
                  "adding another.");
        return;
    }
    // The order of these titles is a contract with actionSheetClickedButtonAtIndex, which takes
    // index 0 as the shortcut and index 1 as the control pad. Reordering them here means changing
    // the branches there.
    actionSheet_ = std::make_shared<UIActionSheet>(
        "Add a Button", std::static_pointer_cast<UIActionSheetDelegate>(self()), "Cancel", std::nullopt,
        std::vector<std::string>{"Shortcut Button", "Control Pad Button"});
    actionSheet_->setTag(kAddSheetTag);
    actionSheet_->showInView(view());
}

void AppProfileEditorViewController::actionSheetClickedButtonAtIndex(UIActionSheet& sheet, long index) {
    // The tag check keeps the answer of another sheet from being read as a kind of tab to add.
    if (sheet.tag() != kAddSheetTag || index == sheet.cancelButtonIndex()) return;
    auto nav = navigationController();
    if (!nav) return;
    if (index == 0) {
        auto editor = std::dynamic_pointer_cast<TrackpadButtonDetailViewController>(
            screenNamed("TrackpadButtonDetailViewController"));
        if (!editor) return;
        // Any row remembered from an earlier push is dropped, so that handleTrackpadButtonUpdated
        // has no old row to write into while a new tab is being made.
        forgetEditedTabs();
        editor->setCurrentProfile(currentProfile_);
        editor->setButton(nullptr);  // a new tab: it comes back as "TrackpadButtonAdded"
        nav->pushViewControllerAnimated(editor, true);
    } else if (index == 1) {
        pushPadEditor(std::nullopt);
    }
}

void AppProfileEditorViewController::pushPadEditor(std::optional<std::size_t> index) {
    auto screen = screenNamed("ControlPadDetailViewController");
    auto editor = presentationOf<TabEditorPresentation>(screen);
    auto nav = navigationController();
    // Everything that can fail is tested before forgetEditedTabs, so a push that cannot happen
    // leaves the remembered rows untouched. An index must name an existing tab; no index means a
    // new pad.
    if (!editor || !nav || (index && *index >= trackpadConfig_.buttons.size())) return;
    forgetEditedTabs();
    // An existing tab's record comes back on "TrackpadButtonUpdated" (the pad may have been
    // renamed, its file moved); a new one comes as "TrackpadButtonAdded".
    if (index) editedRecordTab_ = {*index, std::make_shared<ButtonRecord>(trackpadConfig_.buttons[*index])};
    editor->setCurrentProfile(currentProfile_);
    // For a new pad the record is null here, because forgetEditedTabs has just cleared it. For an
    // existing tab it is a copy shared with the editor, so the tab list keeps its old values until
    // handleTrackpadButtonUpdated compares the two.
    editor->setButton(editedRecordTab_.record);
    nav->pushViewControllerAnimated(screen, true);
}

void AppProfileEditorViewController::forgetEditedTabs() {
    // Both slots hold a row number beside the record. After a move or a deletion that number may
    // point at another tab, and writing back through it would overwrite the wrong one, which is
    // why those methods call this.
    editedTab_ = {};
    editedRecordTab_ = {};
}

// --- the initial tab ---

void AppProfileEditorViewController::changeInitialTab(long row) {
    ZR_DCHECK_MAIN_THREAD();
    if (isEditing_ || row < 0 || static_cast<std::size_t>(row) >= trackpadConfig_.buttons.size()) return;
    // initialTab counts from 1 and table rows count from 0: a stored 3 is row 2. With no initial
    // tab, old becomes -1, which is no tab's row.
    const long old = trackpadConfig_.initialTab ? static_cast<long>(*trackpadConfig_.initialTab) - 1 : -1;
    trackpadConfig_.initialTab = row + 1;
    auto table = tableView();
    if (!table) return;
    // The old row is blackened before the new one is coloured. When the same row is held again,
    // both lookups find one cell, and this order leaves it blue.
    if (auto cell = table->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(old, kTabSection)))
        cell->textLabel()->setTextColor(UIColor::blackColor());
    if (auto cell = table->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, kTabSection)))
        cell->textLabel()->setTextColor(kRowBlue);
}

long AppProfileEditorViewController::rowOf(const UIView& contentView) const {
    // Where the row is now: rows deleted or moved above it have shifted it since its cell was
    // tagged, and the table is drawn anew only later (or not at all after a move).
    auto table = tableView();
    // The recognizer sits on the content view, so the cell that the table can look up is one step
    // above it.
    auto cell = std::dynamic_pointer_cast<UITableViewCell>(contentView.superview());
    if (table && cell)
        if (auto ip = table->indexPathForCell(*cell); ip && ip->section == kTabSection) return ip->row;
    // The tag set when the cell was filled is the fallback when the table cannot place the cell.
    // It may be out of date, so changeInitialTab checks the range again.
    return contentView.tag();
}

// --- the table ---

long AppProfileEditorViewController::tableViewNumberOfRowsInSection(UITableView&, long section) {
    switch (section) {
        case kProfileSection: return 1;
        case kLaunchSection: return 2;
        // The extra row is "Add Button", present only outside editing: three tabs give four rows,
        // and three while editing. Row insertions and deletions in this section must agree with
        // this count at the moment they are made.
        case kTabSection: return static_cast<long>(trackpadConfig_.buttons.size()) + (isEditing_ ? 0 : 1);
        default: return 1;
    }
}

std::optional<std::string> AppProfileEditorViewController::tableViewTitleForHeaderInSection(UITableView&,
                                                                                            long section) {
    if (section == kLaunchSection) return "App Launching";
    if (section == kTabSection) return "Trackpad Buttons";
    return std::nullopt;
}

std::optional<std::string> AppProfileEditorViewController::tableViewTitleForFooterInSection(UITableView&,
                                                                                            long section) {
    if (section == kProfileSection) return "Edit to rename profile.";
    if (section == kLaunchSection) return "App Launching requires ZorvoVNC.";
    if (section == kTabSection) return "Tap & hold to select start button.";
    return std::nullopt;
}

UITableViewCellPtr AppProfileEditorViewController::tableViewCellForRowAtIndexPath(UITableView& t, NSIndexPath ip) {
    if (ip.section == kProfileSection || ip.section == kLaunchSection) {
        auto cell = TextFieldCell::dequeueOrCreate(t);
        cell->setLabelRatio(kLabelRatio);
        auto field = cell->textField();
        field->setDelegate(std::static_pointer_cast<UITextFieldDelegate>(self()));
        field->setKeyboardAppearance(UIKeyboardAppearance::Alert);
        // Shrinking is turned off first because a reused cell may last have served the Exe Path
        // row, which turns it on. The fields' other settings are likewise written on each pass.
        field->setAdjustsFontSizeToFitWidth(false);
        if (ip.section == kProfileSection) {
            cell->textLabel()->setText("Profile");
            field->setPlaceholder("");
            field->setText(currentProfile_);
            field->setTag(kProfileField);
        } else if (ip.row == 0) {
            cell->textLabel()->setText("App Name");
            field->setPlaceholder("Optional");
            field->setText(trackpadConfig_.appname);
            field->setTag(kAppNameField);
        } else {
            cell->textLabel()->setText("Exe Path");
            field->setPlaceholder("Windows PCs only");
            field->setText(trackpadConfig_.exePath);
            field->setTag(kExePathField);
            field->setAdjustsFontSizeToFitWidth(true);
            field->setMinimumFontSize(9);
        }
        return cell;
    }
    // Rows below the tab count are tabs; the one just past them is "Add Button" and falls through
    // to the centred cell below.
    const bool tabRow = ip.section == kTabSection && ip.row < static_cast<long>(trackpadConfig_.buttons.size());
    if (tabRow) {
        auto cell = t.dequeueReusableCellWithIdentifier(kBasicCell);
        if (!cell) {
            cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kBasicCell);
            // The recognizer is attached only when a cell is created. Attaching it on reuse as
            // well would stack several on one cell, and a single hold would then run the action
            // repeatedly.
            auto hold = UIGestureRecognizer::create<UILongPressGestureRecognizer>();
            // The handler lives inside a cell of the controller's own table, so a strong pointer
            // here could form an ownership cycle. The weak one lets the handler do nothing once
            // the controller is gone.
            std::weak_ptr<AppProfileEditorViewController> weak = self();
            hold->addTargetAction(me_, "changeInitialTab:", [weak](UIGestureRecognizer& r) {
                auto s = weak.lock();
                // A long press reports several states over its life; acting on Began alone makes
                // one hold count once. The row is asked for at that moment through rowOf, not
                // captured when the cell is made.
                if (s && r.state() == UIGestureRecognizerState::Began && r.view())
                    s->changeInitialTab(s->rowOf(*r.view()));
            });
            cell->contentView()->addGestureRecognizer(hold);
        }
        cell->textLabel()->setText(trackpadConfig_.buttons[static_cast<std::size_t>(ip.row)].text);
        cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
        cell->contentView()->setTag(ip.row);
        // The stored number counts from 1, so initialTab 2 marks row 1. An unset number marks no
        // row.
        const bool initial = trackpadConfig_.initialTab && *trackpadConfig_.initialTab - 1 == ip.row;
        cell->textLabel()->setTextColor(!isEditing_ && initial ? kRowBlue : UIColor::blackColor());
        // Reused cells keep the recognizer state of their last use, so it is set both ways here.
        // This also covers rows that were off screen when setTabListEditing went through the
        // visible cells.
        for (const auto& r : cell->contentView()->gestureRecognizers()) r->setEnabled(!isEditing_);
        return cell;
    }
    auto cell = t.dequeueReusableCellWithIdentifier(kCenteredCell);
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kCenteredCell);
    cell->textLabel()->setTextAlignment(UITextAlignment::Center);
    cell->textLabel()->setTextColor(kRowBlue);
    cell->setAccessoryType(UITableViewCellAccessoryType::None);
    if (ip.section == kTabSection) {
        cell->textLabel()->setText("Add Button");
    } else {
        cell->textLabel()->setText(isEditing_ ? "Stop Editing" : "Edit Buttons");
        cell->setHighlightedAnimated(isEditing_, false);
    }
    return cell;
}

bool AppProfileEditorViewController::tableViewCanEditRowAtIndexPath(UITableView&, NSIndexPath ip) {
    // This admits the whole tab section, "Add Button" included; the editing style method below
    // then gives that row no delete control.
    return ip.section == kTabSection;
}

UITableViewCellEditingStyle AppProfileEditorViewController::tableViewEditingStyleForRowAtIndexPath(UITableView&,
                                                                                                   NSIndexPath ip) {
    return ip.section == kTabSection && ip.row < static_cast<long>(trackpadConfig_.buttons.size())
               ? UITableViewCellEditingStyle::Delete
               : UITableViewCellEditingStyle::None;
}

bool AppProfileEditorViewController::tableViewCanMoveRowAtIndexPath(UITableView&, NSIndexPath ip) {
    return ip.section == kTabSection && ip.row < static_cast<long>(trackpadConfig_.buttons.size());
}

NSIndexPath AppProfileEditorViewController::tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(
    UITableView&, NSIndexPath, NSIndexPath proposed) {
    // The target is kept within the tab rows. With four tabs, last is 3: a proposed row 6 becomes
    // 3, a drop in a later section also becomes 3, and a drop in an earlier section becomes 0.
    const long last = static_cast<long>(trackpadConfig_.buttons.size()) - 1;
    if (proposed.section > kTabSection) return NSIndexPath::indexPathForRowInSection(last, kTabSection);
    if (proposed.section < kTabSection) return NSIndexPath::indexPathForRowInSection(0, kTabSection);
    return NSIndexPath::indexPathForRowInSection(std::min(proposed.row, last), kTabSection);
}

void AppProfileEditorViewController::tableViewMoveRowAtIndexPathToIndexPath(UITableView&, NSIndexPath from,
                                                                            NSIndexPath to) {
    auto& buttons = trackpadConfig_.buttons;
    if (from.row < 0 || to.row < 0 || static_cast<std::size_t>(from.row) >= buttons.size() ||
        static_cast<std::size_t>(to.row) >= buttons.size())
        return;
    forgetEditedTabs();  // the rows the pushed editors knew have moved
    // The record is copied out before the erase destroys its slot. The target row counts positions
    // after the removal: moving row 0 of A, B, C to row 2 leaves B, C, and inserting at 2 gives B,
    // C, A.
    ButtonRecord moved = buttons[static_cast<std::size_t>(from.row)];
    buttons.erase(buttons.begin() + from.row);
    buttons.insert(buttons.begin() + to.row, std::move(moved));
    // "initial_tab" keeps its number: it names whichever tab is now in that place.
    closeActiveTab();
    // The footer shows the tabs in list order, so it is rebuilt after the move, once
    // closeActiveTab has left no tab marked as active.
    loadFooterView();
}

void AppProfileEditorViewController::tableViewCommitEditingStyleForRowAtIndexPath(UITableView& t,
                                                                                  UITableViewCellEditingStyle s,
                                                                                  NSIndexPath ip) {
    if (s != UITableViewCellEditingStyle::Delete || ip.section != kTabSection || ip.row < 0 ||
        static_cast<std::size_t>(ip.row) >= trackpadConfig_.buttons.size())
        return;
    // The record goes before the row: when the table animates the deletion it asks for the row
    // count, which must already be one lower.
    deleteTab(static_cast<std::size_t>(ip.row));
    t.deleteRowsAtIndexPathsWithRowAnimation({ip}, UITableViewRowAnimation::Fade);
}

void AppProfileEditorViewController::tableViewDidSelectRowAtIndexPath(UITableView& t, NSIndexPath ip) {
    if (ip.section == kEditSection) {
        setTabListEditing(!isEditing_);
        return;
    }
    if (ip.section != kTabSection) return;
    t.deselectRowAtIndexPathAnimated(ip, true);
    const auto count = static_cast<long>(trackpadConfig_.buttons.size());
    // The row equal to the count is "Add Button". It exists only outside editing, as in the row
    // count method.
    if (ip.row == count) {
        addButton();
        return;
    }
    if (ip.row > count) return;
    const auto index = static_cast<std::size_t>(ip.row);
    // The action's prefix picks the editor: control pads and game pads have their own, and any
    // other action, gesture pads included, goes to the general tab editor.
    const std::string& action = trackpadConfig_.buttons[index].action;
    if (startsWith(action, "[CONTROLPAD")) {
        pushPadEditor(index);
    } else if (startsWith(action, "[GAMEPAD")) {
        pushGamePadEditor(index);
    } else {
        pushTabEditor(index);
    }
}

void AppProfileEditorViewController::setTabListEditing(bool editing) {
    ZR_DCHECK_MAIN_THREAD();
    auto table = tableView();
    // Asking for the state already in force does nothing. Without this, "Add Button" would be
    // deleted or inserted a second time while the row count stayed the same, and the table would
    // find the two in conflict.
    if (!table || editing == isEditing_) return;
    const auto count = static_cast<long>(trackpadConfig_.buttons.size());
    // The tab rows: black while editing, and their long presses rest.
    for (long row = 0; row < count; ++row) {
        // Rows that are not on screen have no cell and are skipped; they get the right colour and
        // recognizer state when tableViewCellForRowAtIndexPath fills them.
        auto cell = table->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, kTabSection));
        if (!cell) continue;
        if (editing) cell->textLabel()->setTextColor(UIColor::blackColor());
        for (const auto& r : cell->contentView()->gestureRecognizers()) r->setEnabled(!editing);
    }
    // The flag changes before the add row is deleted or inserted below, because the row count is
    // computed from it. With three tabs, entering editing takes the count from 4 to 3, matching
    // the one deleted row.
    isEditing_ = editing;
    const auto editRow = NSIndexPath::indexPathForRowInSection(0, kEditSection);
    if (auto cell = table->cellForRowAtIndexPath(editRow)) {
        cell->textLabel()->setText(editing ? "Stop Editing" : "Edit Buttons");
        cell->setHighlightedAnimated(editing, true);
    }
    table->setEditingAnimated(editing, true);
    // The add row follows the last tab, so its index equals the tab count both when it leaves and
    // when it returns.
    const auto addRow = NSIndexPath::indexPathForRowInSection(count, kTabSection);
    if (editing) {
        table->deleteRowsAtIndexPathsWithRowAnimation({addRow}, UITableViewRowAnimation::Top);
        return;
    }
    table->insertRowsAtIndexPathsWithRowAnimation({addRow}, UITableViewRowAnimation::Top);
    table->scrollToRowAtIndexPathAtScrollPositionAnimated(editRow, UITableViewScrollPosition::Bottom, true);
    // The rows are drawn anew once the insertion has shown (the initial tab's colour again).
    reloadTableLater();
}

void AppProfileEditorViewController::reloadTableLater() {
    std::weak_ptr<AppProfileEditorViewController> weak = self();
    // The delayed call holds the controller weakly, so a screen closed during the wait is not kept
    // alive for a reload, and the call then does nothing.
    platform::RunLoop::main().performAfterDelay(me_, "reloadData", {}, kTableReloadDelay, [weak] {
        if (auto s = weak.lock())
            if (auto table = s->tableView()) table->reloadData();
    });
}

// --- deleting ---

void AppProfileEditorViewController::removeProfileFile(const std::string& file) {
    // ProfileFolder turns the profile and file name into a path, or fails; on failure nothing is
    // touched.
    auto path = ProfileFolder::current().filePath(currentProfile_, file);
    if (!path.ok()) return;
    std::error_code ec;
    // The overload taking an error code gives false instead of throwing when the file cannot be
    // examined. A tab whose file does not exist therefore ends here, and no change is reported for
    // it.
    if (!std::filesystem::exists(path.value(), ec)) return;
    (void)platform::removeItem(path.value());
    if (auto reporter = localChangeReporter()) reporter->localFileModifiedPush(path.value().string(), false);
}

void AppProfileEditorViewController::deleteTab(std::size_t row) {
    ZR_DCHECK_MAIN_THREAD();
    auto& buttons = trackpadConfig_.buttons;
    if (row >= buttons.size()) return;
    // The action is copied, not referenced, since the erase on the next line destroys or
    // overwrites the record it belongs to.
    const std::string action = buttons[row].action;
    buttons.erase(buttons.begin() + static_cast<std::ptrdiff_t>(row));
    forgetEditedTabs();  // the rows the pushed editors knew have moved
    std::vector<std::string> unused;  // the files only the deleted tab opened
    // This runs over the list after the erase, so the deleted tab does not count as a user of its
    // own file.
    auto stillNamed = [&](auto&& same) {
        return std::any_of(buttons.begin(), buttons.end(), [&](const ButtonRecord& b) { return same(b.action); });
    };
    if (isPadTabAction(action)) {
        // Only a file of the profile that no remaining tab opens.
        const std::string name = tabActionName(action);
        // If two tabs open pad "Main", deleting the first finds the second still naming it and
        // keeps "Main.plist"; deleting the second then puts the file on the list.
        if (isSafePadName(name) &&
            !stillNamed([&](const std::string& a) { return isPadTabAction(a) && tabActionName(a) == name; }))
            unused.push_back(name + ".plist");
    } else {
        // These two kinds use fixed file names within a profile, so the prefix alone decides:
        // another tab of the same kind keeps both files, whatever the rest of its action says.
        // Other actions add no file.
        for (const char* kind : {"GESTUREPAD", "BOXEE"}) {
            const std::string tag = std::string("[") + kind;
            if (!startsWith(action, tag.c_str()) ||
                stillNamed([&](const std::string& a) { return startsWith(a, tag.c_str()); }))
                continue;
            const std::string stem = std::string(kind) == "BOXEE" ? "boxeepad" : "gesturepad";
            unused.push_back(stem + ".plist");
            unused.push_back(stem + ".html");
        }
    }
    // A number below 1 names no tab: it is left as it is, never lowered below 0.
    if (trackpadConfig_.initialTab && *trackpadConfig_.initialTab >= 1) {
        // The stored number is turned into a row. With initialTab 3, initial is 2: deleting row 2
        // clears the choice, deleting row 0 lowers the number to 2 so that it follows the same
        // tab, and deleting row 4 changes nothing.
        const auto initial = static_cast<std::size_t>(*trackpadConfig_.initialTab - 1);
        if (row == initial)
            trackpadConfig_.initialTab.reset();
        else if (row < initial) {
            trackpadConfig_.initialTab = *trackpadConfig_.initialTab - 1;
            // The reload is delayed because the caller has yet to animate the row out. Reloading
            // at once would bring the table to the new count, and the deletion that follows would
            // no longer fit it.
            reloadTableLater();
        }
    }
    // The tab list no longer names the file before the file goes: a crash between the two
    // leaves an unused file, never a tab that opens nothing.
    saveTrackpadConfig();
    for (const std::string& file : unused) removeProfileFile(file);
    closeActiveTab();
    loadFooterView();
}

void AppProfileEditorViewController::closeActiveTab() {
    // -1 means that no tab is open, and then there is nothing to take down.
    if (activeTabButton_ == -1) return;
    if (overlayView()) hideOverlay(false);
    // An empty set asks for no pads at all, so the ones on screen are taken away through the same
    // path that switches between pads.
    if (!controlPads_.empty()) beginToggleControlPads({});
    overlayName_.clear();
    activeTabButton_ = -1;
}

// --- text fields and renaming ---

bool AppProfileEditorViewController::textFieldShouldReturn(UITextField& field) {
    // Giving up the keyboard ends the editing, and that leads to textFieldDidEndEditing, where the
    // text is taken over.
    field.resignFirstResponder();
    return true;
}

void AppProfileEditorViewController::textFieldDidEndEditing(UITextField& field) {
    const std::string text = field.text();
    switch (field.tag()) {
        case kProfileField:
            // After a refused or failed rename the field shows the name still in force, not the
            // text that was typed.
            if (!renameProfile(text)) field.setText(currentProfile_);
            break;
        case kAppNameField: trackpadConfig_.appname = text; break;
        case kExePathField: trackpadConfig_.exePath = text; break;
        default: break;
    }
}

bool AppProfileEditorViewController::renameProfile(const std::string& newName) {
    ZR_DCHECK_MAIN_THREAD();
    // An unchanged name counts as success. Past this point profileExists would find the profile
    // itself and report a conflict whenever the field was left without an edit.
    if (newName == currentProfile_) return true;
    const ProfileFolder profiles = ProfileFolder::current();
    // An empty name gets the same alert as a taken one, and both are refused before anything is
    // written or moved.
    if (newName.empty() || profiles.profileExists(newName)) {
        showAlert("Name Conflict", "There is already a profile with that name. Please pick a different name.");
        return false;
    }
    // Saved first: the file moves with the folder and keeps what was edited so far.
    saveTrackpadConfig();
    auto settings = AppServices::sharedSettings();
    auto moved = profiles.renameProfile(currentProfile_, newName, settings.get());
    if (!moved.ok()) {
        // The conflict is handled here too, because the rename makes its own check and can still
        // report one after the test above has passed.
        if (moved.error().code == kProfileErrorNameConflict)
            showAlert("Name Conflict", "There is already a profile with that name. Please pick a different name.");
        else if (moved.error().code == kProfileErrorUnsafeName)
            showAlert("Invalid Name", "A profile name cannot contain \"/\" or begin with a dot.");
        else
            showAlert("Rename Failed", moved.error().localizedDescription());
        return false;
    }
    // The name changes only once the folder has moved, so a failure leaves the screen working with
    // the old folder. Open pads keep a profile name of their own and must be told, or they would
    // go on using the old one.
    currentProfile_ = newName;
    for (const auto& pad : controlPads_) pad->setProfile(currentProfile_);
    return true;
}

// --- the item editors' notifications ---

void AppProfileEditorViewController::handleTrackpadButtonAdded(const platform::Value& userInfo) {
    if (!userInfo.isDictionary()) return;
    // A new tab goes to the end of the list, so the rows and the initial tab number of the
    // existing tabs stay valid.
    trackpadConfig_.buttons.push_back(buttonRecordFromValue(userInfo));
    // The pad editor has just written the new tab's pad file: the tab list that opens it is
    // written in the same step, so that no quit or crash leaves a pad that no tab names.
    saveTrackpadConfig();
    if (auto table = tableView()) table->reloadData();
    loadFooterView();
}

void AppProfileEditorViewController::handleTrackpadButtonUpdated() {
    auto& buttons = trackpadConfig_.buttons;
    // The tab editor changed its copy in place: take it back into its record.
    if (editedTab_.record && editedTab_.index < buttons.size())
        buttons[editedTab_.index] = buttonRecordFromValue(platform::Value(editedTab_.record));
    // The row must still exist and the record must differ from the list's copy. An editor that
    // changed nothing thus causes no save and no renaming in other tabs.
    if (editedRecordTab_.record && editedRecordTab_.index < buttons.size() &&
        buttons[editedRecordTab_.index] != *editedRecordTab_.record) {
        // The old record is copied before the row is overwritten, because its pad name is needed
        // afterwards to find the other tabs that used it.
        const ButtonRecord old = buttons[editedRecordTab_.index];
        const ButtonRecord& now = *editedRecordTab_.record;
        buttons[editedRecordTab_.index] = now;
        // A renamed pad file: every other tab that opened it opens it under its new name.
        const std::string oldName = tabActionName(old.action), newName = tabActionName(now.action);
        if (isPadTabAction(old.action) && isPadTabAction(now.action) && !oldName.empty() && oldName != newName) {
            for (std::size_t i = 0; i < buttons.size(); ++i) {
                ButtonRecord& other = buttons[i];
                if (i == editedRecordTab_.index || !isPadTabAction(other.action) ||
                    tabActionName(other.action) != oldName)
                    continue;
                // The part up to and including the colon is kept and the name replaced:
                // "[CONTROLPAD:Old]" becomes "[CONTROLPAD:New]". The caption follows only if it
                // was equal to the old pad name, so a caption the user chose stays.
                other.action = other.action.substr(0, other.action.find(':') + 1) + newName + "]";
                if (other.text == oldName) other.text = newName;
            }
        }
        // The pad file has moved already: the tabs that point at it are written with it.
        saveTrackpadConfig();
    }
    loadFooterView();
    if (auto table = tableView()) table->reloadData();
}

void AppProfileEditorViewController::handleControlButtonUpdated() {
    // The pad is held weakly, so one that was closed while its button was being edited gives
    // nothing here and the record is not written back.
    if (auto pad = editedPadButton_.pad.lock(); pad && editedPadButton_.record) {
        auto& rows = pad->mutableButtons();
        // Row and column are checked again before the write, since the pad's grid may have changed
        // its size after the editor was opened.
        if (editedPadButton_.row < rows.size() && editedPadButton_.column < rows[editedPadButton_.row].size())
            rows[editedPadButton_.row][editedPadButton_.column] = *editedPadButton_.record;
    }
    // All open pads are refreshed before the save, whether or not a record was written back above.
    for (const auto& pad : controlPads_) pad->refreshButtons(true);
    saveCurrentControlPads();
}

}  // namespace zr
