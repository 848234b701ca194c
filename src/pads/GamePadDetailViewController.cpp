/*
 * Shows one game pad file as an editable table and writes the changes back when the screen goes
 * away or the application quits. The first view load reads the file into config_ and fills the
 * gaps with defaults; from then on the cells are built from config_, and the controls, text fields
 * and macro editor completions write into it. save hands config_ to the profile folder, but only
 * if viewDidLoad obtained a path. The icon is apart from this: it belongs to button_, arrives by
 * notification from the icon picker, and is accepted only while awaitingIcon_ is set. The editing
 * mode decides whether the button section ends with an "Add Button" row, so the row counts depend
 * on it.
 */
#include "pads/GamePadDetailViewController.h"

#include <algorithm>

#include "core/ProfileFolder.h"
#include "platform/Check.h"
#include "platform/NotificationNames.h"
#include "platform/RunLoop.h"
#include "platform/Utf8.h"
#include "profiles/MacroEditViewController.h"
#include "screens/AppServices.h"
#include "screens/ScreenPresentation.h"
#include "screens/SliderCell.h"
#include "screens/SwitchCell.h"
#include "screens/TextFieldCell.h"
#include "screens/UnreadableFileAlert.h"
#include "ui/StaticTable.h"
#include "ui/UIColor.h"
#include "ui/UINavigationBar.h"

namespace zr {

using ui::NSIndexPath;

namespace {

// The icon row has its own reuse identifier, apart from the zone and button rows, although all of
// them are built by the same valueCell helper.
constexpr const char* kGameIconCell = "IconCell";
constexpr const char* kGameValueCell = "Value1Cell";
constexpr const char* kGameCenteredCell = "CenteredCell";
constexpr const char* kGameEmptyIcon = "Optional";
// Captions and defaults are indexed by row in the order up, down, left, right. arrowOfRow and the
// pointer list in fillDefaults use the same order, so all four must change together.
constexpr const char* kGameArrowCaptions[] = {"Up", "Down", "Left", "Right"};
constexpr const char* kGameArrowDefaults[] = {"[UP]", "[DOWN]", "[LEFT]", "[RIGHT]"};
constexpr long kGameArrowTagBase = 11;  // section x 10 + row + 1
constexpr long kGameTrackingRow = 0;
constexpr long kGameSensitivityRow = 1;
// Zones follow the two control rows of the trackpad section: rows 2 to 5 are zones 0 to 3,
// captioned "Zone 1" to "Zone 4".
constexpr long kGameFirstZoneRow = 2;
constexpr long kGameZoneCount = 4;
constexpr ui::UIColor kGameDetailColor = ui::UIColor::colorWithRedGreenBlueAlpha(0, 59.0 / 255, 136.0 / 255, 1);
constexpr ui::UIColor kGameBlue{0.22, 0.33, 0.53, 1};

}  // namespace

GamePadDetailViewController::GamePadDetailViewController(ui::UITableViewStyle style) : UITableViewController(style) {}

// me_ is set in viewDidLoad, so a screen whose view never loaded has registered nothing. Otherwise
// both the icon observer and a table reload still pending from a row move are dropped with the
// screen.
GamePadDetailViewController::~GamePadDetailViewController() {
    if (!me_.isNull()) {
        platform::NotificationCenter::defaultCenter().removeObserver(me_);
        platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(me_);
    }
}

// The callbacks below take a weak pointer made from this one, so a pending notification, timer or
// editor does not keep the screen alive.
std::shared_ptr<GamePadDetailViewController> GamePadDetailViewController::self() {
    return std::static_pointer_cast<GamePadDetailViewController>(sharedController());
}

std::string GamePadDetailViewController::padNameOfAction(const std::string& action) {
    std::string name = tabActionName(action);
    // "[GAMEPAD:gamepad]" is the default pad by its own name.
    return name == "gamepad" ? std::string() : name;
}

// Fills only what the file left out. An arrow stored as an empty string has a value and stays
// empty, so a direction the user cleared does not get its default back. The sensitivity is a plain
// number that cannot show its own absence, hence the separate flag. A missing zone becomes a blank
// record because editZone refuses a zone without one.
void GamePadDetailViewController::fillDefaults(GamePadFile& pad, bool hasSensitivity) {
    std::optional<std::string>* arrows[] = {&pad.up, &pad.down, &pad.left, &pad.right};
    for (std::size_t i = 0; i < 4; ++i)
        if (!*arrows[i]) *arrows[i] = kGameArrowDefaults[i];
    if (!hasSensitivity) pad.sensitivity = kDefaultSensitivity;
    for (auto& zone : pad.zones)
        if (!zone) zone = ButtonRecord{};
}

// --- life cycle ---

void GamePadDetailViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    UITableViewController::viewDidLoad();
    me_ = platform::Target(weak_from_this());
    // A table ignores taps while editing unless told otherwise. Without this the "Stop Editing"
    // row could not be tapped, and there would be no way out of the mode through the table.
    tableView()->setAllowsSelectionDuringEditing(true);
    // The file is read, and the icon observed, once: the pad held is the screen's, and a view
    // loaded again after a memory warning (under the macro editor or the icon picker) shows it.
    if (!isFirstViewLoad()) return;
    setTitle("Edit");

    padName_ = padNameOfAction(button_ ? button_->action : std::string());
    const ProfileFolder folder = ProfileFolder::current();
    auto path = folder.gamePadFilePath(currentProfile_, padName_);
    // Stays false when the file cannot be read or holds no number there, and fillDefaults then
    // sets the default sensitivity.
    bool hasSensitivity = false;
    if (path.ok()) {
        // Set as soon as the path is valid, before the read is tried: a pad whose file could not
        // be read can still be saved later.
        filePath_ = *path;
        auto stored = readProfilePropertyList(*path);
        if (stored.ok()) {
            config_ = gamePadFromValue(*stored);
            // Asked of the raw property list, because config_ no longer tells a stored sensitivity
            // from an absent one.
            hasSensitivity = (*stored)["trackpad"]["sensitivity"].isNumber();
        }
        // Shown with its defaults, said, and kept aside by the writer when a change is saved.
        (void)sayIfUnreadable(*path, false);
    } else {
        // Shown with its defaults so the screen is not blank, but never written.
        showDelegateAlert(kRefusedTitle, "\"" + platform::quotedExcerpt(padName_) +
                                             "\" cannot name a game pad of this profile; nothing will "
                                             "be saved.");
    }
    // Runs on both branches, so the table and the editors find four arrows and filled zones even
    // when nothing was read.
    fillDefaults(config_, hasSensitivity);

    std::weak_ptr<GamePadDetailViewController> weak = self();
    platform::NotificationCenter::defaultCenter().addObserver(me_, kIconSelectedNotification, {},
                                                              [weak](const platform::Notification& n) {
                                                                  if (auto s = weak.lock()) s->handleIconSelected(n);
                                                              });
}

void GamePadDetailViewController::viewWillAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    // Coming back from the picker ends the wait, so an icon chosen later for some other screen is
    // not taken for this button.
    awaitingIcon_ = false;
    // Texts changed in the macro editor went only into config_; the reload brings them into the
    // rows.
    tableView()->reloadData();
    UITableViewController::viewWillAppear(animated);
}

void GamePadDetailViewController::viewWillDisappear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    // A field still being edited has not reported its end yet, so its text is collected before the
    // save. This also runs when the macro editor or the icon picker is pushed over the screen, not
    // just on leaving it.
    readArrowFields();
    save();
    UITableViewController::viewWillDisappear(animated);
}

void GamePadDetailViewController::applicationWillQuit() {
    // Quitting need not make the view disappear, so the same collecting and saving is done here.
    readArrowFields();
    save();
}

void GamePadDetailViewController::save() {
    // There is no path when the pad name was refused, or when the view never loaded. In the second
    // case config_ was never read, and saving it would put an empty pad over the stored one.
    if (!filePath_) return;
    // The writer compares with the file, writes atomically and queues the path for the sync
    // engine only when it wrote.
    auto saved = ProfileFolder::current().saveGamePad(currentProfile_, padName_, config_, SyncReport::Queue);
    // An unreadable file that cannot be kept aside is not written over, and the person is told.
    if (!saved.ok()) (void)sayIfNotKept(*filePath_, false, gamePadToValue(config_));
}

// --- controls ---

std::optional<std::string>* GamePadDetailViewController::arrowOfRow(long row) {
    // Rows outside 0 to 3 give null, which textFieldDidEndEditing relies on to ignore a field with
    // a foreign tag.
    switch (row) {
        case 0: return &config_.up;
        case 1: return &config_.down;
        case 2: return &config_.left;
        case 3: return &config_.right;
        default: return nullptr;
    }
}

std::shared_ptr<ui::UITextField> GamePadDetailViewController::arrowField(long row) {
    // Asking for the table would otherwise load the view, which is unwanted when the application
    // quits before the screen was shown.
    if (!isViewLoaded()) return nullptr;
    // The table returns cells only for rows on screen, so callers must expect null for a row that
    // is scrolled away.
    auto cell = std::dynamic_pointer_cast<TextFieldCell>(tableView()->cellForRowAtIndexPath({kArrowSection, row}));
    return cell ? cell->textField() : nullptr;
}

void GamePadDetailViewController::readArrowFields() {
    // Only visible fields are read. A row that is scrolled away keeps the text
    // textFieldDidEndEditing stored for it, and the tag check makes sure a reused cell is not read
    // as another row.
    for (long row = 0; row < 4; ++row)
        if (auto field = arrowField(row); field && field->tag() == kGameArrowTagBase + row)
            *arrowOfRow(row) = field->text();
}

// The switch and the slider change config_ alone; the file follows at the next save.
void GamePadDetailViewController::updateTracking(bool on) { config_.trackingEnabled = on; }

void GamePadDetailViewController::updateSensitivity(float value) { config_.sensitivity = value; }

bool GamePadDetailViewController::textFieldShouldReturn(ui::UITextField& field) {
    // Tags 11 to 14 map to rows 0 to 3. Return in the field tagged 12 (row 1, "Down") moves to row
    // 2, "Left"; in the last one, tagged 14, it closes the keyboard. If the next row is off screen
    // there is no field to move to, and the focus stays.
    const long row = field.tag() - kGameArrowTagBase;
    if (row >= 0 && row < 3) {
        if (auto next = arrowField(row + 1)) next->becomeFirstResponder();
    } else {
        field.resignFirstResponder();
    }
    return false;
}

void GamePadDetailViewController::textFieldDidEndEditing(ui::UITextField& field) {
    // A field tagged 13 is row 2, so its text goes to config_.left.
    if (auto* arrow = arrowOfRow(field.tag() - kGameArrowTagBase)) *arrow = field.text();
}

void GamePadDetailViewController::handleIconSelected(const platform::Notification& notification) {
    ZR_DCHECK_MAIN_THREAD();
    const auto path = notification.userInfo["iconPath"].asString();
    // The notification reaches every observer, so it counts only between opening the picker and
    // this screen's next appearance, and only if it carries a path and there is a button to
    // change.
    if (!awaitingIcon_ || !path || !button_) return;
    button_->image = *path;
    // save writes config_, and the icon is not part of it; this notification is what announces the
    // changed button.
    platform::NotificationCenter::defaultCenter().postNotificationName(kTrackpadButtonUpdatedNotification);
    if (isViewLoaded()) tableView()->reloadData();
}

// --- the macro editor ---

void GamePadDetailViewController::editZone(std::size_t zone) {
    auto nav = navigationController();
    if (!nav || zone >= config_.zones.size() || !config_.zones[zone]) return;
    const ButtonRecord& r = *config_.zones[zone];
    // The editor works on its own copy, so an abandoned edit leaves config_ as it was.
    auto record = std::make_shared<MacroRecord>(MacroRecord{r.text, r.action, r.actionMac, {}});
    auto editor = MacroEditViewController::create(record, /*allowEmpty=*/true);
    std::weak_ptr<GamePadDetailViewController> weak = self();
    // The zone is captured by number and looked up again through the weak pointer, since the
    // screen may be gone by the time the editor finishes.
    editor->setCompletion([weak, zone](MacroEditOutcome outcome, const MacroRecord& result) {
        auto s = weak.lock();
        if (!s || outcome == MacroEditOutcome::Unchanged || !s->config_.zones[zone]) return;
        // Only the text and the two actions are copied back; whatever else the zone's record holds
        // is kept. The file is written later, when this screen disappears or the application
        // quits.
        s->config_.zones[zone]->text = result.text;
        s->config_.zones[zone]->action = result.action;
        s->config_.zones[zone]->actionMac = result.actionMac;
    });
    nav->pushViewControllerAnimated(editor, true);
}

void GamePadDetailViewController::editButton(std::size_t index) {
    auto nav = navigationController();
    if (!nav || index >= config_.buttons.size()) return;
    const ButtonRecord& r = config_.buttons[index];
    auto record = std::make_shared<MacroRecord>(MacroRecord{r.text, r.action, r.actionMac, {}});
    auto editor = MacroEditViewController::create(record, /*allowEmpty=*/true);
    std::weak_ptr<GamePadDetailViewController> weak = self();
    // The row cannot move or go while the editor covers the list, so the index still holds.
    editor->setCompletion([weak, index](MacroEditOutcome outcome, const MacroRecord& result) {
        auto s = weak.lock();
        if (!s || outcome == MacroEditOutcome::Unchanged || index >= s->config_.buttons.size()) return;
        // The record is found again by index: a reference kept from the time the editor opened
        // would dangle if the list had reallocated its storage.
        ButtonRecord& b = s->config_.buttons[index];
        b.text = result.text;
        b.action = result.action;
        b.actionMac = result.actionMac;
    });
    nav->pushViewControllerAnimated(editor, true);
}

// --- editing the button list ---

void GamePadDetailViewController::toggleEditing() {
    ZR_DCHECK_MAIN_THREAD();
    auto table = tableView();
    const bool editing = !isEditing();
    // The cell exists only while the row is on screen. When it is not, the cell built later takes
    // the same caption from tableViewCellForRowAtIndexPath and the highlight from the will-display
    // callback.
    if (auto cell = table->cellForRowAtIndexPath({kEditSection, 0})) {
        cell->textLabel()->setText(editing ? "Stop Editing" : "Edit Buttons");
        cell->setHighlightedAnimated(editing, true);
    }
    // The mode is the screen's (its table takes it when it loads): a table loaded again after a
    // memory warning under the macro editor is still editing.
    setEditingAnimated(editing, true);
    // The mode has to change before the rows do, because the row count depends on isEditing and
    // the table compares it with the animated change. With three buttons the "Add Button" row is
    // row 3: entering the mode takes the section from four rows to three, leaving it goes back to
    // four.
    const NSIndexPath addRow{kButtonSection, buttonCount()};
    if (editing) {
        table->deleteRowsAtIndexPathsWithRowAnimation({addRow}, ui::UITableViewRowAnimation::Top);
    } else {
        table->insertRowsAtIndexPathsWithRowAnimation({addRow}, ui::UITableViewRowAnimation::Top);
        // The returning row pushes the edit row down, so it is scrolled back into view.
        table->scrollToRowAtIndexPathAtScrollPositionAnimated({kEditSection, 0}, ui::UITableViewScrollPosition::Bottom,
                                                              true);
    }
}

bool GamePadDetailViewController::tableViewCanEditRowAtIndexPath(ui::UITableView&, NSIndexPath ip) {
    // This covers the "Add Button" row too; the editing style below is what keeps a delete control
    // off it.
    return ip.section == kButtonSection;
}

bool GamePadDetailViewController::tableViewCanMoveRowAtIndexPath(ui::UITableView&, NSIndexPath ip) {
    // A row at or past the button count is "Add Button", which has no record to move.
    return ip.section == kButtonSection && ip.row < buttonCount();
}

ui::UITableViewCellEditingStyle GamePadDetailViewController::tableViewEditingStyleForRowAtIndexPath(ui::UITableView&,
                                                                                                    NSIndexPath ip) {
    return ip.section == kButtonSection && ip.row < buttonCount() ? ui::UITableViewCellEditingStyle::Delete
                                                                  : ui::UITableViewCellEditingStyle::None;
}

// Only the button rows make room for their delete control; the other sections stay in place.
bool GamePadDetailViewController::tableViewShouldIndentWhileEditingRowAtIndexPath(ui::UITableView&, NSIndexPath ip) {
    return ip.section == kButtonSection;
}

void GamePadDetailViewController::tableViewCommitEditingStyleForRowAtIndexPath(ui::UITableView& table,
                                                                               ui::UITableViewCellEditingStyle style,
                                                                               NSIndexPath ip) {
    if (style != ui::UITableViewCellEditingStyle::Delete || ip.section != kButtonSection || ip.row < 0 ||
        ip.row >= buttonCount())
        return;
    // The record goes first: when the table deletes the row it asks for the new count, which must
    // already be one less.
    config_.buttons.erase(config_.buttons.begin() + ip.row);
    table.deleteRowsAtIndexPathsWithRowAnimation({ip}, ui::UITableViewRowAnimation::Fade);
}

void GamePadDetailViewController::tableViewMoveRowAtIndexPathToIndexPath(ui::UITableView&, NSIndexPath from,
                                                                         NSIndexPath to) {
    const long count = buttonCount();
    if (from.section != kButtonSection || from.row < 0 || from.row >= count) return;
    // The target is an index into the list after the removal, which then has count - 1 records, so
    // count - 1 is still valid and means the end. Moving row 0 to row 2 in A, B, C, D leaves B, C,
    // D after the erase and gives B, C, A, D after the insert.
    const long target = std::clamp(to.row, 0L, count - 1);
    ButtonRecord moved = std::move(config_.buttons[from.row]);
    config_.buttons.erase(config_.buttons.begin() + from.row);
    config_.buttons.insert(config_.buttons.begin() + target, std::move(moved));
    std::weak_ptr<GamePadDetailViewController> weak = self();
    // The captions "Button 1", "Button 2" and so on come from the row number and are wrong after a
    // move until the table reloads. The reload is delayed so that it does not run inside the
    // table's own move callback, and it is queued under me_ so the destructor can cancel it.
    platform::RunLoop::main().performAfterDelay(me_, "reloadData", {}, kReloadAfterMove, [weak] {
        if (auto s = weak.lock(); s && s->isViewLoaded()) s->tableView()->reloadData();
    });
}

NSIndexPath GamePadDetailViewController::tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(
    ui::UITableView&, NSIndexPath, NSIndexPath proposed) {
    // Keeps a dragged row within the button section. With three buttons, last is 2: a drop
    // proposed in a later section lands on row 2, one in an earlier section on row 0. The max
    // keeps last from becoming -1 when the list is empty, which would make the clamp's range
    // invalid.
    const long last = std::max(0L, buttonCount() - 1);
    if (proposed.section > kButtonSection) return {kButtonSection, last};
    if (proposed.section < kButtonSection) return {kButtonSection, 0};
    return {kButtonSection, std::clamp(proposed.row, 0L, last)};
}

// --- table ---

long GamePadDetailViewController::numberOfSectionsInTableView(ui::UITableView&) { return kSections; }

long GamePadDetailViewController::tableViewNumberOfRowsInSection(ui::UITableView&, long section) {
    switch (section) {
        case kIconSection: return 1;
        case kArrowSection: return 4;
        case kTrackpadSection: return kGameFirstZoneRow + kGameZoneCount;
        // The extra row is "Add Button", absent while editing. toggleEditing inserts and deletes
        // exactly this row, so the two must agree.
        case kButtonSection: return buttonCount() + (isEditing() ? 0 : 1);
        case kEditSection: return 1;
        default: return 0;
    }
}

std::optional<std::string> GamePadDetailViewController::tableViewTitleForHeaderInSection(ui::UITableView&,
                                                                                         long section) {
    switch (section) {
        case kArrowSection: return "D-Pad Settings";
        case kTrackpadSection: return "Trackpad Settings";
        case kButtonSection: return "Button Settings";
        default: return std::nullopt;
    }
}

ui::UITableViewCellPtr GamePadDetailViewController::tableViewCellForRowAtIndexPath(ui::UITableView& table,
                                                                                   NSIndexPath ip) {
    ZR_DCHECK_MAIN_THREAD();
    std::weak_ptr<GamePadDetailViewController> weak = self();
    // Cells are reused, so each property is set on every call rather than only at creation.
    auto valueCell = [&](const char* identifier, const std::string& text, const std::string& detail) {
        auto cell = ui::dequeueOrCreateCell(table, identifier, ui::UITableViewCellStyle::Value1);
        cell->textLabel()->setText(text);
        cell->detailTextLabel()->setText(detail);
        // Also undoes the light grey that an icon cell was given while no icon was chosen.
        cell->detailTextLabel()->setTextColor(kGameDetailColor);
        cell->setAccessoryType(ui::UITableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    };
    auto centeredCell = [&](const std::string& text) {
        auto cell = ui::dequeueOrCreateCell(table, kGameCenteredCell, ui::UITableViewCellStyle::Default);
        cell->textLabel()->setText(text);
        cell->textLabel()->setTextAlignment(ui::UITextAlignment::Center);
        cell->textLabel()->setTextColor(kGameBlue);
        cell->setAccessoryType(ui::UITableViewCellAccessoryType::None);
        cell->setSelectionStyle(ui::UITableViewCellSelectionStyle::Blue);
        return cell;
    };

    switch (ip.section) {
        case kIconSection: {
            // Without an icon the row shows the placeholder in grey, so that it does not look like
            // a chosen value.
            const std::string image = button_ ? button_->image : std::string();
            auto cell = valueCell(kGameIconCell, "Icon", image.empty() ? kGameEmptyIcon : image);
            if (image.empty()) cell->detailTextLabel()->setTextColor(ui::UIColor::lightGrayColor());
            return cell;
        }
        case kArrowSection: {
            auto cell = TextFieldCell::dequeueOrCreate(table);
            cell->textLabel()->setText(kGameArrowCaptions[ip.row]);
            auto field = cell->textField();
            field->setDelegate(std::weak_ptr<ui::UITextFieldDelegate>(self()));
            field->setKeyboardAppearance(ui::UIKeyboardAppearance::Alert);
            field->setKeyboardType(ui::UIKeyboardType::Default);
            field->setAutocapitalizationType(ui::UITextAutocapitalizationType::None);
            field->setAutocorrectionType(ui::UITextAutocorrectionType::No);
            field->setReturnKeyType(ui::UIReturnKeyType::Next);
            // The tag ties the field to its arrow: the return key, the end of editing and
            // readArrowFields all work out the row from it.
            field->setTag(kGameArrowTagBase + ip.row);
            // The section has four rows, so arrowOfRow is not null here.
            field->setText(arrowOfRow(ip.row)->value_or(""));
            return cell;
        }
        case kTrackpadSection: {
            if (ip.row == kGameTrackingRow) {
                auto cell = SwitchCell::dequeueOrCreate(table);
                cell->cellLabel()->setText("Tracking");
                cell->cellSwitch()->setOn(config_.trackingEnabled);
                cell->cellSwitch()->setEnabled(true);
                // The action reads the state from the control it is handed, so it does not depend
                // on which reused cell sent it.
                cell->setValueChangedAction(me_, "updateTracking:", [weak](ui::UIControl& control, ui::UIEvent*) {
                    if (auto s = weak.lock()) s->updateTracking(static_cast<ui::UISwitch&>(control).isOn());
                });
                return cell;
            }
            if (ip.row == kGameSensitivityRow) {
                auto cell = SliderCell::dequeueOrCreate(table);
                cell->cellLabel()->setText("Sensitivity");
                auto slider = cell->cellSlider();
                // The range is set before the value because a slider clamps its value to the range
                // it has at that moment. A stored sensitivity outside the range shows at the
                // nearer end, while config_ keeps the stored number until the slider is moved.
                slider->setMinimumValue(kMinSensitivity);
                slider->setMaximumValue(kMaxSensitivity);
                slider->setValue(static_cast<float>(config_.sensitivity));
                cell->setValueChangedAction(me_, "updateSensitivity:", [weak](ui::UIControl& control, ui::UIEvent*) {
                    if (auto s = weak.lock()) s->updateSensitivity(static_cast<ui::UISlider&>(control).value());
                });
                return cell;
            }
            const long zone = ip.row - kGameFirstZoneRow;
            const auto& record = config_.zones[static_cast<std::size_t>(zone)];
            return valueCell(kGameValueCell, "Zone " + std::to_string(zone + 1), record ? record->text : std::string());
        }
        case kButtonSection:
            // Rows below the count are records; the one after them, present only outside editing,
            // is "Add Button".
            if (ip.row < buttonCount())
                return valueCell(kGameValueCell, "Button " + std::to_string(ip.row + 1),
                                 config_.buttons[static_cast<std::size_t>(ip.row)].text);
            return centeredCell("Add Button");
        // These captions must match the ones toggleEditing sets on a visible cell.
        default: return centeredCell(isEditing() ? "Stop Editing" : "Edit Buttons");
    }
}

void GamePadDetailViewController::tableViewWillDisplayCellForRowAtIndexPath(ui::UITableView&, ui::UITableViewCell& cell,
                                                                            NSIndexPath ip) {
    // The highlight marks the editing mode. It is set again on each display because toggleEditing
    // reaches the cell only while it is on screen.
    if (ip.section == kEditSection) cell.setHighlightedAnimated(isEditing(), false);
}

void GamePadDetailViewController::tableViewDidSelectRowAtIndexPath(ui::UITableView& table, NSIndexPath ip) {
    ZR_DCHECK_MAIN_THREAD();
    switch (ip.section) {
        case kIconSection: {
            auto nav = navigationController();
            auto picker = screenNamed("IconPickerViewController");
            // Checked before the title and awaitingIcon_ change, so a picker that cannot be shown
            // leaves the screen as it was.
            if (!picker || !nav) return;
            auto presentation = presentationOf<IconPickerPresentation>(picker);
            presentation->setCurrentProfile(currentProfile_);
            presentation->setIconFolder(kIconFolder);
            setTitle("Back");  // the picker's back button, and the title from then on
            // Opens the period in which handleIconSelected accepts an icon; viewWillAppear closes
            // it.
            awaitingIcon_ = true;
            nav->pushViewControllerAnimated(picker, true);
            return;
        }
        case kTrackpadSection:
            // The tracking and sensitivity rows are worked by their own controls, so a tap on them
            // does nothing here.
            if (ip.row >= kGameFirstZoneRow) editZone(static_cast<std::size_t>(ip.row - kGameFirstZoneRow));
            return;
        case kButtonSection:
            if (ip.row >= buttonCount()) {
                // The mode offers no "Add Button" row, so a tap past the last button must not add
                // a record.
                if (isEditing()) return;
                // The record joins the list before the editor opens: left empty, it stays.
                config_.buttons.push_back(ButtonRecord{});
            }
            // For "Add Button" the row equals the old count, which is the index of the record just
            // appended: with three buttons, row 3 opens record 3.
            editButton(static_cast<std::size_t>(ip.row));
            return;
        case kEditSection:
            // Deselected first, so that the highlight toggleEditing puts on the row is the last
            // change made to it.
            table.deselectRowAtIndexPathAnimated(ip, false);
            toggleEditing();
            return;
        default: return;
    }
}

}  // namespace zr
