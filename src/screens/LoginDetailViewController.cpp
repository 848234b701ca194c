/*
 * Edits one login record through a three-row table and writes it back to the record store.
 * viewDidLoad turns the row index into a record id and copies the stored fields into texts_. The
 * cells show texts_ and their change handlers write back to it, so saveLogin reads texts_ and not
 * the fields themselves. The Return key walks the focus down the rows and ends in saveLogin, as
 * does the Save button. entryId_ keeps the id the record was opened under, which lets a save tell
 * a rename from an update in place.
 */
#include "screens/LoginDetailViewController.h"

#include "core/SettingsManager.h"
#include "platform/Check.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "platform/Utf8.h"
#include "screens/AppServices.h"
#include "screens/TextFieldCell.h"
#include "ui/UIBarButtonItem.h"

namespace zr {

namespace {

struct LoginFormRow {
    const char* label;
    const char* placeholder;
    ui::UIKeyboardType keyboard;
    ui::UITextAutocapitalizationType capitalization;
    ui::UIReturnKeyType returnKey;
    bool secure;
};

// Indexed by table row, so the order must match the Row enum and the slots of texts_: entry 2 is
// the masked one because kPasswordRow is 2. A fourth row would also need a larger texts_ and a
// case in textFieldShouldReturn.
const LoginFormRow kLoginFormRows[] = {
    {"Title", "what am i for?", ui::UIKeyboardType::Default, ui::UITextAutocapitalizationType::Sentences,
     ui::UIReturnKeyType::Next, false},
    {"Login", "who am i?", ui::UIKeyboardType::EmailAddress, ui::UITextAutocapitalizationType::None,
     ui::UIReturnKeyType::Next, false},
    {"Password", "it's a secret!", ui::UIKeyboardType::Default, ui::UITextAutocapitalizationType::None,
     ui::UIReturnKeyType::Done, true},
};

}  // namespace

LoginDetailViewController::LoginDetailViewController(ui::UITableViewStyle style) : UITableViewController(style) {}

std::shared_ptr<LoginDetailViewController> LoginDetailViewController::self() {
    return std::static_pointer_cast<LoginDetailViewController>(sharedController());
}

void LoginDetailViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    UITableViewController::viewDidLoad();
    setTitle(editIndex_ != -1 ? "Edit Login" : "New Login");
    if (auto nav = navigationController()) nav->navigationBar()->setBarStyle(ui::UIBarStyle::Black);
    // The handler holds the screen weakly: the button hangs on this controller's own navigation
    // item, and a strong pointer would let the screen keep itself alive.
    std::weak_ptr<LoginDetailViewController> weak = self();
    auto save = ui::UIBarButtonItem::withBarButtonSystemItem(ui::UIBarButtonSystemItem::Save);
    save->setTargetAction(platform::Target(weak), "saveLogin", [weak](ui::UIBarButtonItem&) {
        if (auto s = weak.lock()) s->saveLogin();
    });
    navigationItem().setRightBarButtonItem(save);
    if (!dataManager_) {
        auto store = AppServices::sharedSettings();
        dataManager_ = std::make_unique<SecureDataManager>(
            store ? store->documentsDirectory() : platform::AppHome::current().documents().string(), kLoginsStore);
    }
    // The index counts rows of sortedEntries(), the order the login list shows too, so index 1 of
    // "Bank", "Mail", "Shop" opens "Mail". An index past the end leaves entryId_ as it was.
    if (editIndex_ >= 0) {
        const auto ids = dataManager_->sortedEntries();
        if (editIndex_ < static_cast<long>(ids.size())) entryId_ = ids[editIndex_];
    }
    // An empty id means a new login and leaves texts_ alone. A field the store has no value for
    // shows as empty text.
    if (!entryId_.empty()) {
        texts_[kTitleRow] = entryId_;
        texts_[kLoginRow] = dataManager_->getValueForKeyWithEntryId("username", entryId_).value_or("");
        texts_[kPasswordRow] = dataManager_->getValueForKeyWithEntryId("password", entryId_).value_or("");
    }
}

void LoginDetailViewController::viewDidAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UITableViewController::viewDidAppear(animated);
    focusRow(kTitleRow);
}

void LoginDetailViewController::focusRow(long row) {
    auto table = tableView();
    // Layout comes first so that the table has its cells when asked for one. A row without a cell
    // makes the cast null, and the focus stays where it is.
    table->layoutIfNeeded();
    if (auto cell = std::dynamic_pointer_cast<TextFieldCell>(table->cellForRowAtIndexPath({0, row})))
        cell->textField()->becomeFirstResponder();
}

void LoginDetailViewController::saveLogin() {
    ZR_DCHECK_MAIN_THREAD();
    const std::string& title = texts_[kTitleRow];
    const std::string& password = texts_[kPasswordRow];
    // The user name may be empty. When title and password are both missing, the alert asks for the
    // title.
    if (title.empty() || password.empty()) {
        showDelegateAlert("Login Incomplete", title.empty() ? "Please enter a title." : "Please enter a password.");
        return;
    }
    // The edited record is written first and the old title removed only once it is stored, so a
    // store that refuses the write loses nothing: the form stays with what was typed, and says so.
    // A title that exists already is replaced.
    const auto written = dataManager_->addEntryWithId({{"username", texts_[kLoginRow]}, {"password", password}}, title);
    if (!written.ok()) {
        showDelegateAlert(kNotSavedTitle, "The login \"" + platform::quotedExcerpt(title) + "\" could not be stored. " +
                                              written.error().localizedDescription() +
                                              (entryId_.empty() ? "" : " The saved login is unchanged."));
        return;
    }
    // The title is the record's key, so renaming "Mail" to "Work" leaves two records until the old
    // one goes. With an unchanged title this removal would delete the record just written. A
    // failed removal is reported, but the form still closes because the login itself is stored.
    if (!entryId_.empty() && entryId_ != title) {
        const auto removed = dataManager_->removeEntryWithId(entryId_);
        if (!removed.ok())
            showDelegateAlert(kNotSavedTitle, "The login was stored as \"" + platform::quotedExcerpt(title) +
                                                  "\", but the old login \"" + platform::quotedExcerpt(entryId_) +
                                                  "\" could not be removed. " + removed.error().localizedDescription());
    }
    // Posted before the pop, so the list already has its new-entry flag set when it appears again.
    // Saving an edited login posts nothing.
    if (editIndex_ == -1) platform::NotificationCenter::defaultCenter().postNotificationName(kLoginCreatedNotification);
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

// --- table ---

long LoginDetailViewController::tableViewNumberOfRowsInSection(ui::UITableView&, long) {
    return static_cast<long>(std::size(kLoginFormRows));
}

ui::UITableViewCellPtr LoginDetailViewController::tableViewCellForRowAtIndexPath(ui::UITableView& t,
                                                                                 ui::NSIndexPath ip) {
    ZR_DCHECK_MAIN_THREAD();
    if (ip.row < 0 || ip.row >= static_cast<long>(std::size(kLoginFormRows))) return nullptr;
    const LoginFormRow& row = kLoginFormRows[ip.row];
    auto cell = TextFieldCell::dequeueOrCreate(t);
    cell->textLabel()->setText(row.label);
    auto field = cell->textField();
    field->setDelegate(self());
    // The tag is how textFieldShouldReturn learns which row the field belongs to.
    field->setTag(ip.row);
    field->setPlaceholder(row.placeholder);
    field->setKeyboardType(row.keyboard);
    field->setAutocapitalizationType(row.capitalization);
    field->setReturnKeyType(row.returnKey);
    field->setSecureTextEntry(row.secure);
    field->setText(texts_[ip.row]);
    std::weak_ptr<LoginDetailViewController> weak = self();
    // A pooled cell's field may still carry the handler of the row it served before, which would
    // copy the new text into that other row's slot as well.
    field->removeTargetActionForControlEvents({}, "", ui::UIControlEventEditingChanged);
    field->addTargetActionForControlEvents(
        platform::Target(weak), "textChanged",
        [weak, index = ip.row](ui::UIControl& c, ui::UIEvent*) {
            if (auto s = weak.lock()) s->texts_[index] = static_cast<ui::UITextField&>(c).text();
        },
        ui::UIControlEventEditingChanged);
    return cell;
}

void LoginDetailViewController::tableViewDidSelectRowAtIndexPath(ui::UITableView&, ui::NSIndexPath ip) {
    focusRow(ip.row);
}

bool LoginDetailViewController::textFieldShouldReturn(ui::UITextField& field) {
    ZR_DCHECK_MAIN_THREAD();
    switch (field.tag()) {
        case kTitleRow: focusRow(kLoginRow); break;
        case kLoginRow: focusRow(kPasswordRow); break;
        case kPasswordRow: saveLogin(); break;
        default: break;
    }
    // The key has been dealt with here, by moving the focus or saving, so the field is told to do
    // nothing more.
    return false;
}

}  // namespace zr
