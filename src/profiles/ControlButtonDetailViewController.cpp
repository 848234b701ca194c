#include "profiles/ControlButtonDetailViewController.h"

#include "platform/Check.h"
#include "platform/NotificationNames.h"
#include "screens/ScreenPresentation.h"
#include "screens/TextFieldCell.h"
#include "ui/UIBarButtonItem.h"
#include "ui/UIColor.h"

namespace zr {

namespace {

constexpr long kButtonTitleRow = 0;
constexpr long kButtonCommandRow = 1;
constexpr long kButtonMacRow = 2;
constexpr long kButtonYesButton = 0;  // the destructive button comes first
constexpr const char* kButtonIconCell = "IconCell";
constexpr const char* kButtonEmptyIcon = "Optional";
constexpr ui::UIColor kButtonDetailColor = ui::UIColor::colorWithRedGreenBlueAlpha(0, 59.0 / 255, 136.0 / 255, 1);

const ControlButtonDetailRow kButtonRows[] = {
    {"Title", "Button caption", ui::UITextAutocapitalizationType::Words, ui::UIReturnKeyType::Next, false},
    {"Command", "Macro or text", ui::UITextAutocapitalizationType::None, ui::UIReturnKeyType::Next, false},
    {"Mac Keys", "Optional", ui::UITextAutocapitalizationType::None, ui::UIReturnKeyType::Done, false},
    {"Icon", nullptr, ui::UITextAutocapitalizationType::None, ui::UIReturnKeyType::Default, true},
};
const ui::StaticSection<ControlButtonDetailRow> kButtonSections[] = {{nullptr, nullptr, kButtonRows}};

void buttonAnnounce() {
    platform::NotificationCenter::defaultCenter().postNotificationName(kControlButtonUpdatedNotification);
}

}  // namespace

ControlButtonDetailViewController::ControlButtonDetailViewController(ui::UITableViewStyle style)
    : StaticTableViewController(style, kButtonSections) {}

ControlButtonDetailViewController::~ControlButtonDetailViewController() {
    platform::NotificationCenter::defaultCenter().removeObserver(platform::Target(observerToken_));
}

std::shared_ptr<ControlButtonDetailViewController> ControlButtonDetailViewController::self() {
    return std::static_pointer_cast<ControlButtonDetailViewController>(sharedController());
}

// --- life cycle ---

void ControlButtonDetailViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    StaticTableViewController::viewDidLoad();
    std::weak_ptr<ControlButtonDetailViewController> weak = self();
    auto trash = ui::UIBarButtonItem::withBarButtonSystemItem(ui::UIBarButtonSystemItem::Trash);
    trash->setTargetAction(platform::Target(observerToken_), "deleteButton", [weak](ui::UIBarButtonItem&) {
        if (auto s = weak.lock()) s->deleteButton();
    });
    navigationItem().setRightBarButtonItem(trash);
    platform::NotificationCenter::defaultCenter().addObserver(
        platform::Target(observerToken_), kIconSelectedNotification, {}, [weak](const platform::Notification& n) {
            if (auto s = weak.lock()) s->handleIconSelected(n);
        });
}

void ControlButtonDetailViewController::viewWillAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    StaticTableViewController::viewWillAppear(animated);
    awaitingIcon_ = false;
    setTitle(kTitle);
    tableView()->reloadData();
}

// The table builds its cells before the view is in the window: the caption takes the keyboard
// once it is.
void ControlButtonDetailViewController::viewDidAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    StaticTableViewController::viewDidAppear(animated);
    if (auto field = fieldOfRow(kButtonTitleRow); field && !field->isEditing()) field->becomeFirstResponder();
}

void ControlButtonDetailViewController::viewWillDisappear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    writeBackFields();
    StaticTableViewController::viewWillDisappear(animated);
}

std::string* ControlButtonDetailViewController::valueOfRow(long row) {
    if (!button_) return nullptr;
    switch (row) {
        case kButtonTitleRow: return &button_->text;
        case kButtonCommandRow: return &button_->action;
        case kButtonMacRow: return &button_->actionMac;
        default: return nullptr;
    }
}

void ControlButtonDetailViewController::writeBackFields() {
    if (!button_) return;
    std::string typed[kButtonMacRow + 1];
    bool changed = false;
    for (long row = kButtonTitleRow; row <= kButtonMacRow; ++row) {
        auto field = fieldOfRow(row);
        // A row without its field (the table never built it) keeps what the record holds.
        typed[row] = field ? field->text() : *valueOfRow(row);
        // A key the record does not hold reads as "": typing into it is a change like any other.
        if (typed[row] != *valueOfRow(row)) changed = true;
    }
    if (!changed) return;
    for (long row = kButtonTitleRow; row <= kButtonMacRow; ++row) *valueOfRow(row) = typed[row];
    buttonAnnounce();
}

// --- table ---

std::shared_ptr<ui::UITextField> ControlButtonDetailViewController::fieldOfRow(long row) {
    if (!isViewLoaded()) return nullptr;
    auto table = tableView();
    table->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<TextFieldCell>(table->cellForRowAtIndexPath({0, row}));
    return cell ? cell->textField() : nullptr;
}

ui::UITableViewCellPtr ControlButtonDetailViewController::cellForRow(ui::UITableView& table,
                                                                     const ControlButtonDetailRow& row,
                                                                     ui::NSIndexPath ip) {
    ZR_DCHECK_MAIN_THREAD();
    if (row.isIcon) {
        const std::string image = button_ ? button_->image : std::string();
        auto cell = ui::dequeueOrCreateCell(table, kButtonIconCell, ui::UITableViewCellStyle::Value1);
        cell->textLabel()->setText(row.caption);
        cell->detailTextLabel()->setText(image.empty() ? kButtonEmptyIcon : image);
        cell->detailTextLabel()->setTextColor(image.empty() ? ui::UIColor::lightGrayColor() : kButtonDetailColor);
        cell->setAccessoryType(ui::UITableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
    auto cell = TextFieldCell::dequeueOrCreate(table);
    cell->textLabel()->setText(row.caption);
    auto field = cell->textField();
    field->setDelegate(std::weak_ptr<ui::UITextFieldDelegate>(self()));
    field->setTag(ip.row);
    field->setPlaceholder(row.placeholder);
    field->setAutocapitalizationType(row.capitalization);
    field->setAutocorrectionType(ui::UITextAutocorrectionType::No);
    field->setKeyboardType(ui::UIKeyboardType::Default);
    field->setReturnKeyType(row.returnKey);
    const std::string* value = valueOfRow(ip.row);
    field->setText(value ? *value : std::string());
    if (ip.row == kButtonTitleRow && field->window()) field->becomeFirstResponder();
    return cell;
}

void ControlButtonDetailViewController::didSelectRow(ui::UITableView&, const ControlButtonDetailRow& row,
                                                     ui::NSIndexPath) {
    ZR_DCHECK_MAIN_THREAD();
    if (!row.isIcon) return;
    auto nav = navigationController();
    auto picker = screenNamed("IconPickerViewController");
    if (!picker || !nav) return;
    auto presentation = presentationOf<IconPickerPresentation>(picker);
    presentation->setCurrentProfile(currentProfile_);
    presentation->setIconFolder(kIconFolder);
    setTitle("Back");  // the picker's back button
    awaitingIcon_ = true;
    nav->pushViewControllerAnimated(picker, true);
}

// --- the fields and the sheet ---

bool ControlButtonDetailViewController::textFieldShouldReturn(ui::UITextField& field) {
    ZR_DCHECK_MAIN_THREAD();
    const long row = field.tag();
    if (row < kButtonMacRow) {
        if (auto next = fieldOfRow(row + 1)) next->becomeFirstResponder();
        return false;
    }
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
    return false;
}

void ControlButtonDetailViewController::handleIconSelected(const platform::Notification& notification) {
    ZR_DCHECK_MAIN_THREAD();
    const std::string* path = notification.userInfo["iconPath"].asString();
    if (!awaitingIcon_ || !path || !button_) return;
    button_->image = *path;
    buttonAnnounce();
    if (isViewLoaded()) tableView()->reloadData();
}

void ControlButtonDetailViewController::deleteButton() {
    ZR_DCHECK_MAIN_THREAD();
    auto sheet = std::make_shared<ui::UIActionSheet>(kDeleteQuestion, self(), "No", "Yes", std::vector<std::string>{});
    sheet->showInView(view());
}

void ControlButtonDetailViewController::actionSheetClickedButtonAtIndex(ui::UIActionSheet& sheet, long index) {
    ZR_DCHECK_MAIN_THREAD();
    if (index != sheet.destructiveButtonIndex() || index != kButtonYesButton || !button_) return;
    // Every key goes, those no screen knows too: the button stays in its grid, blank.
    *button_ = ButtonRecord{};
    // The fields must not write the old texts back while the screen leaves.
    for (long row = kButtonTitleRow; row <= kButtonMacRow; ++row)
        if (auto field = fieldOfRow(row)) field->setText("");
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
    buttonAnnounce();
}

}  // namespace zr
