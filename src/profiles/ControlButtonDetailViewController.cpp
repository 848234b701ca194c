#include "profiles/ControlButtonDetailViewController.h"

#include "platform/Check.h"
#include "platform/NotificationNames.h"
#include "screens/ScreenPresentation.h"
#include "screens/TextFieldCell.h"
#include "ui/UIBarButtonItem.h"
#include "ui/UIColor.h"

namespace zr {

using Row = ControlButtonDetailRow;
using Cap = ui::UITextAutocapitalizationType;

namespace {

constexpr long kTitleRow = 0;
constexpr long kCommandRow = 1;
constexpr long kMacRow = 2;
constexpr long kYesButton = 0;  // the destructive button comes first
constexpr const char* kIconCell = "IconCell";
constexpr const char* kEmptyIcon = "Optional";
constexpr ui::UIColor kDetailColor = ui::UIColor::colorWithRedGreenBlueAlpha(0, 59.0 / 255, 136.0 / 255, 1);

const Row kRows[] = {
    {"Title", "Button caption", Cap::Words, ui::UIReturnKeyType::Next, false},
    {"Command", "Macro or text", Cap::None, ui::UIReturnKeyType::Next, false},
    {"Mac Keys", "Optional", Cap::None, ui::UIReturnKeyType::Done, false},
    {"Icon", nullptr, Cap::None, ui::UIReturnKeyType::Default, true},
};
const ui::StaticSection<Row> kSections[] = {{nullptr, nullptr, kRows}};

void announce() { platform::NotificationCenter::defaultCenter().postNotificationName(kControlButtonUpdatedNotification); }

}  // namespace

ControlButtonDetailViewController::ControlButtonDetailViewController(ui::UITableViewStyle style)
    : StaticTableViewController(style, kSections) {}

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

void ControlButtonDetailViewController::viewWillDisappear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    writeBackFields();
    StaticTableViewController::viewWillDisappear(animated);
}

std::string* ControlButtonDetailViewController::valueOfRow(long row) {
    if (!button_) return nullptr;
    switch (row) {
    case kTitleRow: return &button_->text;
    case kCommandRow: return &button_->action;
    case kMacRow: return &button_->actionMac;
    default: return nullptr;
    }
}

void ControlButtonDetailViewController::writeBackFields() {
    if (!button_) return;
    std::string typed[kMacRow + 1];
    bool changed = false;
    for (long row = kTitleRow; row <= kMacRow; ++row) {
        auto field = fieldOfRow(row);
        // A row without its field (the table never built it) keeps what the record holds.
        typed[row] = field ? field->text() : *valueOfRow(row);
        // A key the record does not hold reads as "": typing into it is a change like any other.
        if (typed[row] != *valueOfRow(row)) changed = true;
    }
    if (!changed) return;
    for (long row = kTitleRow; row <= kMacRow; ++row) *valueOfRow(row) = typed[row];
    announce();
}

// --- table ---

std::shared_ptr<ui::UITextField> ControlButtonDetailViewController::fieldOfRow(long row) {
    if (!isViewLoaded()) return nullptr;
    auto table = tableView();
    table->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<TextFieldCell>(table->cellForRowAtIndexPath({0, row}));
    return cell ? cell->textField() : nullptr;
}

ui::UITableViewCellPtr ControlButtonDetailViewController::cellForRow(ui::UITableView& table, const Row& row,
                                                                     ui::NSIndexPath ip) {
    ZR_DCHECK_MAIN_THREAD();
    if (row.isIcon) {
        const std::string image = button_ ? button_->image : std::string();
        auto cell = ui::dequeueOrCreateCell(table, kIconCell, ui::UITableViewCellStyle::Value1);
        cell->textLabel()->setText(row.caption);
        cell->detailTextLabel()->setText(image.empty() ? kEmptyIcon : image);
        cell->detailTextLabel()->setTextColor(image.empty() ? ui::UIColor::lightGrayColor() : kDetailColor);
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
    if (ip.row == kTitleRow && field->window()) field->becomeFirstResponder();
    return cell;
}

void ControlButtonDetailViewController::didSelectRow(ui::UITableView&, const Row& row, ui::NSIndexPath) {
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
    if (row < kMacRow) {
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
    announce();
    if (isViewLoaded()) tableView()->reloadData();
}

void ControlButtonDetailViewController::deleteButton() {
    ZR_DCHECK_MAIN_THREAD();
    auto sheet = std::make_shared<ui::UIActionSheet>(kDeleteQuestion, self(), "No", "Yes", std::vector<std::string>{});
    sheet->showInView(view());
}

void ControlButtonDetailViewController::actionSheetClickedButtonAtIndex(ui::UIActionSheet& sheet, long index) {
    ZR_DCHECK_MAIN_THREAD();
    if (index != sheet.destructiveButtonIndex() || index != kYesButton || !button_) return;
    // Every key goes, those no screen knows too: the button stays in its grid, blank.
    *button_ = ButtonRecord{};
    // The fields must not write the old texts back while the screen leaves.
    for (long row = kTitleRow; row <= kMacRow; ++row)
        if (auto field = fieldOfRow(row)) field->setText("");
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
    announce();
}

}  // namespace zr
