#include "trackpad/TrackpadButtonDetailViewController.h"

#include "platform/Check.h"
#include "platform/NotificationNames.h"
#include "screens/ScreenPresentation.h"
#include "screens/TextFieldCell.h"
#include "ui/UIColor.h"
#include "ui/UIViewController.h"

namespace zr {

using Row = TrackpadButtonDetailRow;
using Cap = ui::UITextAutocapitalizationType;

namespace {

constexpr long kTitleRow = 0;
constexpr long kMacRow = 2;
constexpr const char* kIconCell = "IconCell";
constexpr const char* kIconFolder = "TabIcons";
constexpr const char* kEmptyIcon = "Optional";
/// The blue of the text-field cells' fields, for the icon's name.
constexpr ui::UIColor kDetailColor = ui::UIColor::colorWithRedGreenBlueAlpha(0, 59.0 / 255, 136.0 / 255, 1);

const Row kRows[] = {
    {"Title", "text", "Button caption", Cap::Words, false},
    {"Command", "action", "Macro or text", Cap::None, false},
    {"Mac Keys", "action_mac", "Optional", Cap::None, false},
    {"Icon", "image", nullptr, Cap::None, true},
};
const ui::StaticSection<Row> kSections[] = {{nullptr, nullptr, kRows}};

}  // namespace

TrackpadButtonDetailViewController::TrackpadButtonDetailViewController(ui::UITableViewStyle style)
    : StaticTableViewController(style, kSections) {
    for (const char* key : kKeys) fields_[key] = "";
}

TrackpadButtonDetailViewController::~TrackpadButtonDetailViewController() {
    platform::NotificationCenter::defaultCenter().removeObserver(platform::Target(observerToken_));
}

std::shared_ptr<TrackpadButtonDetailViewController> TrackpadButtonDetailViewController::self() {
    return std::static_pointer_cast<TrackpadButtonDetailViewController>(sharedController());
}

// --- life cycle ---

void TrackpadButtonDetailViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    StaticTableViewController::viewDidLoad();
    if (button_) {
        // A value of another type than text counts as unset: the screen writes strings only.
        for (const char* key : kKeys)
            if (const platform::Value* v = button_->find(key); v && v->asString()) fields_[key] = *v->asString();
    }
    std::weak_ptr<TrackpadButtonDetailViewController> weak = self();
    platform::NotificationCenter::defaultCenter().addObserver(
        platform::Target(observerToken_), kIconSelectedNotification, {}, [weak](const platform::Notification& n) {
            if (auto s = weak.lock()) s->handleIconSelected(n);
        });
}

void TrackpadButtonDetailViewController::viewWillAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    StaticTableViewController::viewWillAppear(animated);
    viewBeingDismissed_ = true;
    setTitle("Edit Button");
    tableView()->reloadData();
}

// The table builds its cells once the view is in the window: then the caption takes the keyboard.
void TrackpadButtonDetailViewController::viewDidAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    StaticTableViewController::viewDidAppear(animated);
    if (auto field = fieldOfRow(kTitleRow); field && !field->isEditing()) field->becomeFirstResponder();
}

void TrackpadButtonDetailViewController::viewWillDisappear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    commit();
    StaticTableViewController::viewWillDisappear(animated);
}

void TrackpadButtonDetailViewController::commit() {
    // Kept on every disappearance, so that the text survives the reload on the picker's return.
    for (long row = 0; row <= kMacRow; ++row)
        if (auto field = fieldOfRow(row)) fields_[kRows[row].key] = field->text();
    if (!viewBeingDismissed_) return;

    const bool valid = !fields_["text"].empty() && (!fields_["action"].empty() || !fields_["action_mac"].empty());
    if (!valid) return;
    auto& center = platform::NotificationCenter::defaultCenter();
    if (!button_) {
        auto record = std::make_shared<platform::MapDictionary>();
        for (const char* key : kKeys) record->setObjectForKey(platform::Value(fields_[key]), key);
        center.postNotificationName(kTrackpadButtonAddedNotification, {}, platform::Value(record));
        return;
    }
    for (const char* key : kKeys) {
        const platform::Value* old = button_->find(key);
        const bool differs = !old || !old->asString() || *old->asString() != fields_[key];
        if (differs) button_->setObjectForKey(platform::Value(fields_[key]), key);
    }
    // Also when nothing changed: the profile editor saves and redraws on it.
    center.postNotificationName(kTrackpadButtonUpdatedNotification);
}

// --- the table ---

std::shared_ptr<ui::UITextField> TrackpadButtonDetailViewController::fieldOfRow(long row) {
    if (!isViewLoaded()) return nullptr;
    auto table = tableView();
    table->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<TextFieldCell>(table->cellForRowAtIndexPath({0, row}));
    return cell ? cell->textField() : nullptr;
}

ui::UITableViewCellPtr TrackpadButtonDetailViewController::cellForRow(ui::UITableView& table, const Row& row,
                                                                      ui::NSIndexPath ip) {
    ZR_DCHECK_MAIN_THREAD();
    const std::string& value = fields_[row.key];
    if (row.isIcon) {
        auto cell = ui::dequeueOrCreateCell(table, kIconCell, ui::UITableViewCellStyle::Value1);
        cell->textLabel()->setText(row.caption);
        cell->detailTextLabel()->setText(value.empty() ? kEmptyIcon : value);
        cell->detailTextLabel()->setTextColor(value.empty() ? ui::UIColor::lightGrayColor() : kDetailColor);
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
    field->setReturnKeyType(ui::UIReturnKeyType::Next);
    field->setText(value);
    // The keyboard comes up on the caption each time the table loads (once in the window).
    if (ip.row == kTitleRow && field->window()) field->becomeFirstResponder();
    return cell;
}

void TrackpadButtonDetailViewController::didSelectRow(ui::UITableView&, const Row& row, ui::NSIndexPath) {
    ZR_DCHECK_MAIN_THREAD();
    if (!row.isIcon) return;
    auto nav = navigationController();
    auto picker = screenNamed("IconPickerViewController");
    // Until a picker is registered the row opens nothing, and leaving still commits.
    if (!picker || !nav) return;
    if (auto presentation = presentationOf<IconPickerPresentation>(picker)) {
        presentation->setCurrentProfile(currentProfile_);
        presentation->setIconFolder(kIconFolder);
    }
    viewBeingDismissed_ = false;
    setTitle("Back");  // the picker's back button
    nav->pushViewControllerAnimated(picker, true);
}

// --- the fields ---

bool TrackpadButtonDetailViewController::textFieldShouldReturn(ui::UITextField& field) {
    ZR_DCHECK_MAIN_THREAD();
    const long row = field.tag();
    if (row < kMacRow) {
        if (auto next = fieldOfRow(row + 1)) next->becomeFirstResponder();
        return false;
    }
    fields_["action_mac"] = field.text();
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
    return false;
}

void TrackpadButtonDetailViewController::textFieldDidEndEditing(ui::UITextField& field) {
    const long row = field.tag();
    if (row >= 0 && row <= kMacRow) fields_[kRows[row].key] = field.text();
}

void TrackpadButtonDetailViewController::handleIconSelected(const platform::Notification& notification) {
    ZR_DCHECK_MAIN_THREAD();
    // A picker names a file; anything else in the notification is not a choice.
    const std::string* path = notification.userInfo["iconPath"].asString();
    if (!path) return;
    fields_["image"] = *path;
    if (isViewLoaded()) tableView()->reloadData();
}

}  // namespace zr
