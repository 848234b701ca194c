#include "profiles/ControlButtonDetailViewController.h"

#include "platform/Check.h"
#include "platform/NotificationNames.h"
#include "ui/UIBarButtonItem.h"

namespace zr {

namespace {

constexpr long kButtonYesButton = 0;  // the destructive button comes first

void buttonAnnounce() {
    platform::NotificationCenter::defaultCenter().postNotificationName(kControlButtonUpdatedNotification);
}

}  // namespace

ControlButtonDetailViewController::ControlButtonDetailViewController(ui::UITableViewStyle style)
    : ButtonDetailEditor(style, kIconFolder, ui::UIReturnKeyType::Done) {}

std::shared_ptr<ControlButtonDetailViewController> ControlButtonDetailViewController::self() {
    return std::static_pointer_cast<ControlButtonDetailViewController>(sharedController());
}

// --- life cycle ---

void ControlButtonDetailViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    ButtonDetailEditor::viewDidLoad();
    std::weak_ptr<ControlButtonDetailViewController> weak = self();
    auto trash = ui::UIBarButtonItem::withBarButtonSystemItem(ui::UIBarButtonSystemItem::Trash);
    trash->setTargetAction(platform::Target(observerToken_), "deleteButton", [weak](ui::UIBarButtonItem&) {
        if (auto s = weak.lock()) s->deleteButton();
    });
    navigationItem().setRightBarButtonItem(trash);
}

void ControlButtonDetailViewController::viewWillDisappear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    writeBackFields();
    ButtonDetailEditor::viewWillDisappear(animated);
}

void ControlButtonDetailViewController::applicationWillQuit() { writeBackFields(); }

std::string* ControlButtonDetailViewController::valueOfRow(long row) {
    if (!button_) return nullptr;
    switch (row) {
        case kTitleRow: return &button_->text;
        case kCommandRow: return &button_->action;
        case kMacRow: return &button_->actionMac;
        case kIconRow: return &button_->image;
        default: return nullptr;
    }
}

std::string ControlButtonDetailViewController::textOfRow(long row) {
    const std::string* value = valueOfRow(row);
    return value ? *value : std::string();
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
    buttonAnnounce();
}

// --- the icon and the sheet ---

// Only the choice of a picker this screen pushed is taken, not one made for another editor that
// is alive at the same time. It is stored and announced at once.
bool ControlButtonDetailViewController::takeIcon(const std::string& path) {
    if (!pickerOpen() || !button_) return false;
    button_->image = path;
    buttonAnnounce();
    return true;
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
    for (long row = kTitleRow; row <= kMacRow; ++row)
        if (auto field = fieldOfRow(row)) field->setText("");
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
    buttonAnnounce();
}

}  // namespace zr
