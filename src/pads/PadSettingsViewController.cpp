/*
 * Turns the declared setting rows into cells and carries edits back to where the values live.
 * Sliders and switches write at once through their cell actions: sensitivity through the subclass,
 * momentum into the record `shownMode()` gives, reversal into the shared settings. Macros and
 * buttons are edited on copies in pushed screens. The macro editor returns its result through a
 * completion, while the button editor changes a shared record that `collectEditedButton` copies
 * back when this screen appears again or the application quits. The "Buttons" section bypasses the
 * static table's row count, since its rows follow `listedButtons()`.
 */
#include "pads/PadSettingsViewController.h"

#include "core/SettingsManager.h"
#include "platform/Check.h"
#include "profiles/MacroEditViewController.h"
#include "screens/AppServices.h"
#include "screens/ControlButtonPresentation.h"
#include "screens/ScreenPresentation.h"
#include "screens/SliderCell.h"
#include "screens/SwitchCell.h"

namespace zr {

using namespace ui;

namespace {

// The two reuse names keep the cell styles apart: a Value1 cell has the detail label the gesture
// rows fill in, a Default cell has none.
constexpr const char* kMacroCell = "MacroCell";
constexpr const char* kBasicCell = "BasicCell";
constexpr long kLibraryButton = 1;
constexpr UIColor kTitleBlue = UIColor::colorWithRedGreenBlueAlpha(0.22, 0.33, 0.53, 1);

}  // namespace

PadSettingsViewController::PadSettingsViewController(std::span<const StaticSection<PadSettingRow>> sections)
    : StaticTableViewController(UITableViewStyle::Grouped, sections) {}

void PadSettingsViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    StaticTableViewController::viewDidLoad();
    setTitle("Settings");
    if (auto nav = navigationController()) nav->navigationBar()->setBarStyle(UIBarStyle::Black);
}

void PadSettingsViewController::viewWillAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    StaticTableViewController::viewWillAppear(animated);
    // This comes before the reload, so that the table is drawn from the list with the edited
    // button already in it.
    collectEditedButton();
    // Titles edited in the macro editor and buttons edited in the button editor show.
    tableView()->reloadData();
}

void PadSettingsViewController::applicationWillQuit() { collectEditedButton(); }

std::string PadSettingsViewController::profileName() const {
    auto settings = AppServices::sharedSettings();
    return settings ? settings->currentProfile().value_or(std::string()) : std::string();
}

// Gives none for a missing mode, an absent key and a plain string alike, so a caller that must
// tell a plain string from an empty gesture looks at `isRecord` itself, as `openMacroEditor` does.
std::optional<std::string> PadSettingsViewController::getActionForKey(const std::string& key) {
    const PadMode* mode = shownMode();
    if (!mode) return std::nullopt;
    auto it = mode->actions.find(key);
    if (it == mode->actions.end() || !it->second.isRecord) return std::nullopt;
    return it->second.text;
}

// --- table ---

bool PadSettingsViewController::isButtonSection(long section) {
    // The section is known by the kind of its first declared row, not by its number, so a screen
    // may order its sections freely. A section without a declared row gives false.
    const PadSettingRow* first = staticTable().rowAt({section, 0});
    return first && first->kind == PadSettingKind::Button;
}

// The static table declares a single template row for the buttons, so the count comes from the
// list: three buttons give three rows, a null list none.
long PadSettingsViewController::tableViewNumberOfRowsInSection(UITableView& table, long section) {
    if (!isButtonSection(section)) return StaticTableViewController::tableViewNumberOfRowsInSection(table, section);
    const auto* buttons = listedButtons();
    return buttons ? static_cast<long>(buttons->size()) : 0;
}

// Button rows are caught before the base class sees them, because from the second button on no
// declared row stands behind the index path.
UITableViewCellPtr PadSettingsViewController::tableViewCellForRowAtIndexPath(UITableView& table, NSIndexPath ip) {
    if (isButtonSection(ip.section)) return buttonCell(table, ip.row);
    return StaticTableViewController::tableViewCellForRowAtIndexPath(table, ip);
}

void PadSettingsViewController::tableViewDidSelectRowAtIndexPath(UITableView& table, NSIndexPath ip) {
    if (isButtonSection(ip.section)) {
        openButtonEditor(ip.row);
        return;
    }
    StaticTableViewController::tableViewDidSelectRowAtIndexPath(table, ip);
}

UITableViewCellPtr PadSettingsViewController::cellForRow(UITableView& table, const PadSettingRow& row, NSIndexPath ip) {
    // The cell actions hold the controller weakly, so a cell that outlives it neither keeps it
    // alive nor calls into it.
    std::weak_ptr<PadSettingsViewController> weak = self();
    switch (row.kind) {
        case PadSettingKind::Sensitivity: {
            auto cell = SliderCell::dequeueOrCreate(table);
            cell->cellLabel()->setText(row.label);
            auto slider = cell->cellSlider();
            slider->setMinimumValue(kMinSensitivity);
            slider->setMaximumValue(kMaxSensitivity);
            // A continuous slider reports while it is being dragged, so `setSensitivity` can run
            // many times in one drag.
            slider->setContinuous(true);
            slider->setValue(static_cast<float>(sensitivity()));
            cell->setValueChangedAction(weak, "updateGestureSpeed:", [weak](UIControl& c, UIEvent*) {
                auto s = weak.lock();
                if (auto* sl = dynamic_cast<UISlider*>(&c); s && sl) s->updateGestureSpeed(sl->value());
            });
            return cell;
        }
        case PadSettingKind::Momentum:
        case PadSettingKind::Reverse: {
            auto cell = SwitchCell::dequeueOrCreate(table);
            cell->cellLabel()->setText(row.label);
            auto control = cell->cellSwitch();
            control->setEnabled(true);
            const bool momentum = row.kind == PadSettingKind::Momentum;
            if (momentum) {
                // Without a mode record the switch shows off, and `updateGestureMomentum` then
                // drops what is switched.
                const PadMode* mode = shownMode();
                control->setOn(mode && mode->momentum);
            } else {
                auto settings = AppServices::sharedSettings();
                control->setOn(settings && settings->getValueForSetting("ReverseGestures").boolValue());
            }
            cell->setValueChangedAction(weak, momentum ? "updateGestureMomentum:" : "updateGestureReverse:",
                                        [weak, momentum](UIControl& c, UIEvent*) {
                                            auto s = weak.lock();
                                            auto* sw = dynamic_cast<UISwitch*>(&c);
                                            if (!s || !sw) return;
                                            momentum ? s->updateGestureMomentum(sw->isOn())
                                                     : s->updateGestureReverse(sw->isOn());
                                        });
            return cell;
        }
        case PadSettingKind::Gesture: {
            auto cell = dequeueOrCreateCell(table, kMacroCell, UITableViewCellStyle::Value1);
            cell->textLabel()->setText(row.label);
            cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
            const auto title = getActionForKey(row.key);
            const bool empty = !title || title->empty();
            cell->detailTextLabel()->setText(empty ? kEmptyDetail : *title);
            cell->detailTextLabel()->setTextColor(empty ? UIColor::lightGrayColor() : kTitleBlue);
            return cell;
        }
        case PadSettingKind::Button: return buttonCell(table, ip.row);
        case PadSettingKind::Other: return cellForOtherRow(table, row, ip);
    }
    return nullptr;
}

UITableViewCellPtr PadSettingsViewController::buttonCell(UITableView& table, long row) {
    auto cell = dequeueOrCreateCell(table, kBasicCell, UITableViewCellStyle::Default);
    cell->textLabel()->setText("Button " + std::to_string(row + 1));
    cell->textLabel()->setTextColor(UIColor::blackColor());
    cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
    cell->setSelectionStyle(UITableViewCellSelectionStyle::Blue);
    return cell;
}

UITableViewCellPtr PadSettingsViewController::cellForOtherRow(UITableView& table, const PadSettingRow& row,
                                                              NSIndexPath) {
    auto cell = dequeueOrCreateCell(table, kBasicCell, UITableViewCellStyle::Default);
    cell->textLabel()->setText(row.label);
    return cell;
}

void PadSettingsViewController::didSelectOtherRow(UITableView&, const PadSettingRow&, NSIndexPath) {}

// Slider and switch rows do nothing when selected; their controls report through the cell actions.
void PadSettingsViewController::didSelectRow(UITableView& table, const PadSettingRow& row, NSIndexPath ip) {
    switch (row.kind) {
        case PadSettingKind::Gesture: openMacroEditor(table, row.key, ip); break;
        case PadSettingKind::Button: openButtonEditor(ip.row); break;
        case PadSettingKind::Other: didSelectOtherRow(table, row, ip); break;
        default: break;
    }
}

// --- cell actions ---

void PadSettingsViewController::updateGestureSpeed(float value) {
    ZR_DCHECK_MAIN_THREAD();
    setSensitivity(value);
}

void PadSettingsViewController::updateGestureMomentum(bool on) {
    ZR_DCHECK_MAIN_THREAD();
    if (PadMode* mode = shownMode()) mode->momentum = on;
}

void PadSettingsViewController::updateGestureReverse(bool on) {
    ZR_DCHECK_MAIN_THREAD();
    if (auto settings = AppServices::sharedSettings())
        settings->setValueForSetting(platform::Value(on), "ReverseGestures");
}

// --- editors ---

void PadSettingsViewController::openMacroEditor(UITableView& table, const std::string& key, NSIndexPath ip) {
    // Three cases: a key the mode lacks opens the editor with a null record, a plain string shows
    // the update alert and stops, and a record is copied, so the editor works on the copy and not
    // on the mode itself.
    auto nav = navigationController();
    PadMode* mode = shownMode();
    std::shared_ptr<MacroRecord> record;
    if (mode) {
        auto it = mode->actions.find(key);
        if (it != mode->actions.end()) {
            if (!it->second.isRecord) {
                // An older profile's plain macro cannot be edited here.
                showUpdateAlert();
                table.deselectRowAtIndexPathAnimated(ip, true);
                return;
            }
            record = std::make_shared<MacroRecord>(
                MacroRecord{it->second.text, it->second.action, it->second.actionMac, it->second.stored});
        }
    }
    if (!nav) return;
    selectedGesture_ = key;
    auto editor = MacroEditViewController::create(record, /*allowEmpty=*/true);
    std::weak_ptr<PadSettingsViewController> weak = self();
    // The completion asks for the mode again instead of keeping the pointer from above, which may
    // no longer be valid by the time the editor ends. An unchanged result still clears
    // `selectedGesture_`.
    editor->setCompletion([weak, key](MacroEditOutcome outcome, const MacroRecord& result) {
        auto s = weak.lock();
        if (!s) return;
        s->selectedGesture_.reset();
        PadMode* shown = s->shownMode();
        // Without a mode record (a file without modes) the edit is not kept.
        if (!shown || outcome == MacroEditOutcome::Unchanged) return;
        // The index operator adds the entry when the key is new. A created macro starts from a
        // blank action, so nothing of an earlier one stays; otherwise the fields not set below
        // keep their values.
        GestureAction& action = shown->actions[key];
        if (outcome == MacroEditOutcome::Created) action = GestureAction{};
        action.text = result.text;
        action.action = result.action;
        action.actionMac = result.actionMac;
        action.isRecord = true;
        if (s->isViewLoaded()) s->tableView()->reloadData();
    });
    nav->pushViewControllerAnimated(editor, true);
}

void PadSettingsViewController::openButtonEditor(long row) {
    auto* buttons = listedButtons();
    auto nav = navigationController();
    if (!buttons || row < 0 || row >= static_cast<long>(buttons->size()) || !nav) return;
    auto editor = screenNamed("ControlButtonDetailViewController");
    if (!editor) return;
    auto presentation = presentationOf<ControlButtonPresentation>(editor);
    // The editor gets a shared copy, because a pointer into the vector would dangle if the list
    // were reallocated meanwhile. `editedButton_` keeps the same record and its row, which is how
    // the changes are found later.
    auto record = std::make_shared<ButtonRecord>((*buttons)[static_cast<std::size_t>(row)]);
    presentation->setCurrentProfile(profileName());
    presentation->setButton(record);
    editedButton_ = EditedButton{row, record};
    nav->pushViewControllerAnimated(editor, true);
}

// The pending edit is cleared before it is used, so a second call does nothing. The list is
// fetched afresh, and an edit whose index it no longer has is dropped: row 2 is discarded if only
// two buttons remain.
void PadSettingsViewController::collectEditedButton() {
    if (!editedButton_) return;
    auto edited = std::move(*editedButton_);
    editedButton_.reset();
    auto* buttons = listedButtons();
    if (buttons && edited.index < static_cast<long>(buttons->size()))
        (*buttons)[static_cast<std::size_t>(edited.index)] = *edited.record;
}

// --- the update alert ---

void PadSettingsViewController::showUpdateAlert() {
    ZR_DCHECK_MAIN_THREAD();
    libraryChosen_ = false;
    auto alert = std::make_shared<UIAlertView>(kUpdateTitle, kUpdateMessage, self(), "Cancel",
                                               std::vector<std::string>{"Library"});
    alert->show();
}

// The catalogue is presented while the alert is still closing, and the flag tells the did-dismiss
// step that this choice was made.
void PadSettingsViewController::alertViewWillDismissWithButtonIndex(UIAlertView&, long index) {
    if (index != kLibraryButton) return;
    libraryChosen_ = true;
    auto nav = navigationController();
    auto catalogue = screenNamed("AppRepositoryViewController");
    if (!nav || !catalogue) return;
    nav->presentModalViewControllerAnimated(UINavigationController::initWithRootViewController(catalogue), true);
}

// Runs after the will-dismiss step and takes this settings screen off the navigation stack.
// Clearing the flag first keeps it to one pop per alert.
void PadSettingsViewController::alertViewDidDismissWithButtonIndex(UIAlertView&, long index) {
    if (index != kLibraryButton || !libraryChosen_) return;
    libraryChosen_ = false;
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace zr
