/*
 * Edits one button record through two text fields and a switch. Typed text goes first into
 * command_ and macKeys_, and commit() writes both to the shared record when the screen disappears
 * or the application quits, while the switch writes to the record at once. A confirmed delete
 * resets the record and sets deleted_, which keeps the closing screen from writing the old texts
 * back. setButton() has to run before the cells are built, because they are filled from the copies
 * it takes.
 */
#include "profiles/OverlayButtonDetailViewController.h"

#include "platform/Check.h"
#include "platform/NotificationNames.h"
#include "screens/SwitchCell.h"
#include "screens/TextFieldCell.h"
#include "ui/UIBarButtonItem.h"
#include "ui/UISwitch.h"

namespace zr {

using namespace ui;

namespace {
// Tags start at 1, so a field still tagged 0 matches neither test in takeField().
constexpr long kCommandField = 1, kMacKeysField = 2;
constexpr long kCommandRow = 0, kMacKeysRow = 1;
}  // namespace

OverlayButtonDetailViewController::OverlayButtonDetailViewController(UITableViewStyle style)
    : UITableViewController(style) {}

OverlayButtonDetailViewController::~OverlayButtonDetailViewController() {
    // The sheet is shared and may outlive this controller, so it must not keep it as its delegate.
    if (sheet_) sheet_->setDelegate({});
}

std::shared_ptr<OverlayButtonDetailViewController> OverlayButtonDetailViewController::self() {
    return std::static_pointer_cast<OverlayButtonDetailViewController>(sharedController());
}

// Copies the two texts, so typing leaves the record untouched until commit(). A null button gives
// empty texts, and commit() then does nothing.
void OverlayButtonDetailViewController::setButton(std::shared_ptr<OverlayButton> button) {
    button_ = std::move(button);
    command_ = button_ ? button_->action : std::string();
    macKeys_ = button_ ? button_->actionMac : std::string();
}

void OverlayButtonDetailViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    UITableViewController::viewDidLoad();
    // Set here and not in the constructor, where weak_from_this() would still be empty. The
    // actions below are registered under this target.
    me_ = platform::Target(weak_from_this());
    setTitle("Edit");
    auto trash = UIBarButtonItem::withBarButtonSystemItem(UIBarButtonSystemItem::Trash);
    // The action holds a weak pointer: a strong one would form a cycle through the navigation item
    // and keep the screen alive.
    std::weak_ptr<OverlayButtonDetailViewController> weak = self();
    trash->setTargetAction(me_, "deleteButton", [weak](UIBarButtonItem&) {
        if (auto s = weak.lock()) s->deleteButton();
    });
    navigationItem().setRightBarButtonItem(trash);
}

void OverlayButtonDetailViewController::viewDidAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UITableViewController::viewDidAppear(animated);
    // The cell was made before the screen was in the window, where a field cannot take the keyboard.
    auto table = tableView();
    // Layout comes first because the table can only return a cell it has already built.
    table->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<TextFieldCell>(table->cellForRowAtIndexPath({0, kCommandRow}));
    if (cell && !cell->textField()->isEditing()) cell->textField()->becomeFirstResponder();
}

UITableViewCellPtr OverlayButtonDetailViewController::tableViewCellForRowAtIndexPath(UITableView& t, NSIndexPath ip) {
    std::weak_ptr<OverlayButtonDetailViewController> weak = self();
    // Rows 0 and 1 are text rows; the remaining row, 2, falls through to the switch.
    if (ip.row == kCommandRow || ip.row == kMacKeysRow) {
        auto cell = TextFieldCell::dequeueOrCreate(t);
        auto field = cell->textField();
        const bool command = ip.row == kCommandRow;
        cell->textLabel()->setText(command ? "Command" : "Mac Keys");
        field->setPlaceholder(command ? "Macro or text" : "Optional");
        field->setText(command ? command_ : macKeys_);
        field->setTag(command ? kCommandField : kMacKeysField);
        field->setDelegate(std::static_pointer_cast<UITextFieldDelegate>(self()));
        field->setKeyboardAppearance(UIKeyboardAppearance::Alert);
        field->setReturnKeyType(UIReturnKeyType::Done);
        // A reused cell may still carry this action, so it is removed before being added;
        // otherwise one edit could be handled twice.
        field->removeTargetActionForControlEvents(me_, "fieldChanged:", UIControlEventEditingChanged);
        field->addTargetActionForControlEvents(
            me_, "fieldChanged:",
            [weak](UIControl& sender, UIEvent*) {
                auto s = weak.lock();
                if (auto* f = dynamic_cast<UITextField*>(&sender); s && f) s->takeField(*f);
            },
            UIControlEventEditingChanged);
        if (command) field->becomeFirstResponder();
        return cell;
    }
    auto cell = SwitchCell::dequeueOrCreate(t);
    cell->cellLabel()->setText("Repeating");
    auto toggle = cell->cellSwitch();
    // Without a button the switch shows off, and updateRepeat() ignores its changes.
    toggle->setOn(button_ && button_->repeat);
    toggle->setEnabled(true);
    toggle->removeTargetActionForControlEvents(me_, "updateRepeat:", UIControlEventValueChanged);
    toggle->addTargetActionForControlEvents(
        me_, "updateRepeat:",
        [weak](UIControl& sender, UIEvent*) {
            auto s = weak.lock();
            if (auto* sw = dynamic_cast<UISwitch*>(&sender); s && sw) s->updateRepeat(sw->isOn());
        },
        UIControlEventValueChanged);
    return cell;
}

// The tag, not the row, decides which copy is replaced, so no index path is needed when an event
// arrives.
void OverlayButtonDetailViewController::takeField(const UITextField& field) {
    if (field.tag() == kCommandField) command_ = field.text();
    if (field.tag() == kMacKeysField) macKeys_ = field.text();
}

void OverlayButtonDetailViewController::textFieldDidEndEditing(UITextField& field) { takeField(field); }

bool OverlayButtonDetailViewController::textFieldShouldReturn(UITextField& field) {
    // The text is taken before the pop, because leaving the screen runs commit(), which reads only
    // the copies.
    takeField(field);
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
    return true;
}

// Changes the record without announcing it; observers hear of it from the commit() that runs on
// leaving.
void OverlayButtonDetailViewController::updateRepeat(bool on) {
    if (button_) button_->repeat = on;
}

void OverlayButtonDetailViewController::viewWillDisappear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    commit();
    UITableViewController::viewWillDisappear(animated);
}

void OverlayButtonDetailViewController::applicationWillQuit() { commit(); }

// Can run more than once, for example on a disappearance and then a quit. It writes the same
// copies again and posts each time, even when nothing was edited.
void OverlayButtonDetailViewController::commit() {
    if (!button_ || deleted_) return;
    // Empty fields store empty texts, never nothing.
    button_->action = command_;
    button_->actionMac = macKeys_;
    platform::NotificationCenter::defaultCenter().postNotificationName(kOverlayButtonUpdatedNotification, {});
}

void OverlayButtonDetailViewController::deleteButton() {
    // An older sheet is closed with its cancel index, which the click handler below does not take
    // for a confirmation.
    if (sheet_) sheet_->dismissWithClickedButtonIndexAnimated(sheet_->cancelButtonIndex(), false);
    sheet_ =
        std::make_shared<UIActionSheet>("Delete this button?", std::static_pointer_cast<UIActionSheetDelegate>(self()),
                                        "No", "Yes", std::vector<std::string>{});
    sheet_->showInView(view());
}

void OverlayButtonDetailViewController::actionSheetClickedButtonAtIndex(UIActionSheet& sheet, long index) {
    if (index != sheet.destructiveButtonIndex() || !button_) return;
    // The record stays, emptied: the following buttons keep their numbers.
    *button_ = OverlayButton{};
    // Must be set before the pop: the disappearance that follows calls commit(), which would
    // otherwise put command_ and macKeys_ back into the emptied record. As commit() then posts
    // nothing, the notification is sent from here.
    deleted_ = true;
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
    platform::NotificationCenter::defaultCenter().postNotificationName(kOverlayButtonUpdatedNotification, {});
}

}  // namespace zr
