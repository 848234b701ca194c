/*
 * Builds a table of three text fields and an icon row, and leaves the storage of the texts to the
 * subclass. Loading the table asks textOfRow for the values, so a change reaches the screen by a
 * reload. A field's tag carries its row number from cellForRow to textFieldShouldReturn, which
 * moves the keyboard on or pops the screen. A chosen picture comes back as a notification, is
 * offered to takeIcon and, when taken, reloads the table.
 */
#include "trackpad/ButtonDetailEditor.h"

#include "platform/Check.h"
#include "platform/NotificationNames.h"
#include "screens/IconRow.h"
#include "screens/TextFieldCell.h"

namespace zr {

namespace {

using EditorCap = ui::UITextAutocapitalizationType;

// The order must match kTitleRow to kIconRow, because the row number alone decides the focus, the
// return key and the text asked for.
const ButtonDetailRow kButtonEditorRows[] = {
    {"Title", "Button caption", EditorCap::Words, false},
    {"Command", "Macro or text", EditorCap::None, false},
    {"Mac Keys", "Optional", EditorCap::None, false},
    {"Icon", nullptr, EditorCap::None, true},
};
const ui::StaticSection<ButtonDetailRow> kButtonEditorSections[] = {{nullptr, nullptr, kButtonEditorRows}};

}  // namespace

// Only the pointer to iconFolder is kept, so the string must outlive the editor.
ButtonDetailEditor::ButtonDetailEditor(ui::UITableViewStyle style, const char* iconFolder,
                                       ui::UIReturnKeyType macReturnKey)
    : StaticTableViewController(style, kButtonEditorSections), iconFolder_(iconFolder), macReturnKey_(macReturnKey) {}

ButtonDetailEditor::~ButtonDetailEditor() {
    platform::NotificationCenter::defaultCenter().removeObserver(platform::Target(observerToken_));
}

// --- life cycle ---

void ButtonDetailEditor::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    StaticTableViewController::viewDidLoad();
    // Observed once: a view loaded again after a memory warning (under the picker) adds none.
    if (!isFirstViewLoad()) return;
    // The block holds the editor weakly: a strong pointer would keep it alive through its own
    // observer, and the destructor that removes the observer would not run.
    std::weak_ptr<ButtonDetailEditor> weak = std::static_pointer_cast<ButtonDetailEditor>(sharedController());
    platform::NotificationCenter::defaultCenter().addObserver(
        platform::Target(observerToken_), kIconSelectedNotification, {}, [weak](const platform::Notification& n) {
            if (auto s = weak.lock()) s->handleIconSelected(n);
        });
}

void ButtonDetailEditor::viewWillAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    StaticTableViewController::viewWillAppear(animated);
    pickerOpen_ = false;
    setTitle(kTitle);
    tableView()->reloadData();
}

// The table builds its cells once the view is in the window: then the caption takes the keyboard.
void ButtonDetailEditor::viewDidAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    StaticTableViewController::viewDidAppear(animated);
    // cellForRow may already have given this field the keyboard, hence the isEditing test.
    if (auto field = fieldOfRow(kTitleRow); field && !field->isEditing()) field->becomeFirstResponder();
}

// --- the table ---

std::shared_ptr<ui::UITextField> ButtonDetailEditor::fieldOfRow(long row) {
    if (!isViewLoaded()) return nullptr;
    auto table = tableView();
    // Layout comes first, so that a table just reloaded has built its cells before one is looked
    // up.
    table->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<TextFieldCell>(table->cellForRowAtIndexPath({0, row}));
    return cell ? cell->textField() : nullptr;
}

ui::UITableViewCellPtr ButtonDetailEditor::cellForRow(ui::UITableView& table, const ButtonDetailRow& row,
                                                      ui::NSIndexPath ip) {
    ZR_DCHECK_MAIN_THREAD();
    if (row.isIcon) return iconRowCell(table, row.caption, textOfRow(ip.row));
    // A reused cell may come from another row, so the field is set up in full here, including what
    // is the same for the three text rows.
    auto cell = TextFieldCell::dequeueOrCreate(table);
    cell->textLabel()->setText(row.caption);
    auto field = cell->textField();
    field->setDelegate(
        std::weak_ptr<ui::UITextFieldDelegate>(std::static_pointer_cast<ButtonDetailEditor>(sharedController())));
    field->setTag(ip.row);
    field->setPlaceholder(row.placeholder);
    field->setAutocapitalizationType(row.capitalization);
    field->setAutocorrectionType(ui::UITextAutocorrectionType::No);
    field->setKeyboardType(ui::UIKeyboardType::Default);
    field->setReturnKeyType(ip.row == kMacRow ? macReturnKey_ : ui::UIReturnKeyType::Next);
    field->setText(textOfRow(ip.row));
    // The keyboard comes up on the caption each time the table loads (once in the window).
    if (ip.row == kTitleRow && field->window()) field->becomeFirstResponder();
    return cell;
}

void ButtonDetailEditor::didSelectRow(ui::UITableView&, const ButtonDetailRow& row, ui::NSIndexPath) {
    ZR_DCHECK_MAIN_THREAD();
    // Until a picker is registered the row opens nothing.
    if (row.isIcon) pushIconPicker(*this, currentProfile_, iconFolder_, [this] { pickerOpen_ = true; });
}

// --- the fields ---

bool ButtonDetailEditor::textFieldShouldReturn(ui::UITextField& field) {
    ZR_DCHECK_MAIN_THREAD();
    const long row = field.tag();
    // Return in row 0 focuses row 1 and in row 1 focuses row 2; row 2 is not below kMacRow and
    // leaves the screen.
    if (row < kMacRow) {
        if (auto next = fieldOfRow(row + 1)) next->becomeFirstResponder();
        return false;
    }
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
    return false;
}

void ButtonDetailEditor::handleIconSelected(const platform::Notification& notification) {
    ZR_DCHECK_MAIN_THREAD();
    // A picker names a file; anything else in the notification is not a choice.
    const auto path = notification.userInfo["iconPath"].asString();
    if (!path || !takeIcon(std::string(*path))) return;
    // With no view loaded the choice is still taken, and the reload in viewWillAppear shows it
    // later.
    if (isViewLoaded()) tableView()->reloadData();
}

}  // namespace zr
