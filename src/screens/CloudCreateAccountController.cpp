/*
 * Collects a name, an e-mail address and a password, creates an account through the rest client
 * and signs in with the same details. didPressCreateAccount() checks the fields and sends one
 * request; the client's answers carry the flow on, from restClientCreatedAccount() to the sign-in
 * and from restClientDidLogin() to closing the screens and telling the login controller's
 * delegate. Once a creation has succeeded, hasCreatedAccount_ turns further presses into plain
 * sign-ins. The fields are made along with their table cells, so fieldOfRow() gives null until the
 * table has asked for that row.
 */
#include "screens/CloudCreateAccountController.h"

#include "platform/Check.h"
#include "screens/CloudLoginController.h"
#include "screens/CloudScreenRules.h"

namespace zr {

using namespace ui;

namespace {

/// The form's fields: x and width beside their captions.
constexpr CGFloat kFieldX = 108;
constexpr CGFloat kFieldWidth = 182;

/// The form's rows in order: caption, placeholder, keyboard, return key, secure, and whether the
/// sign-in after the creation uses it (locked once the account exists).
struct AccountRow {
    const char* caption;
    const char* placeholder;
    UIKeyboardType keyboard;
    UIReturnKeyType returnKey;
    bool secure;
    bool signsIn;
};
// Position links these rows to fieldOfRow(), kRequired and the two arrays in
// tableViewCellForRowAtIndexPath(), so a change of order has to be made in all of them. The last
// row has the Done key because textFieldShouldReturn() submits the form there.
constexpr AccountRow kRows[] = {
    {"First Name", "Ada", UIKeyboardType::Default, UIReturnKeyType::Next, false, false},
    {"Last Name", "Lovelace", UIKeyboardType::Default, UIReturnKeyType::Next, false, false},
    {"Email", "ada@example.com", UIKeyboardType::EmailAddress, UIReturnKeyType::Next, false, true},
    {"Password", "Required", UIKeyboardType::Default, UIReturnKeyType::Done, true, true},
};
constexpr long kRowCount = static_cast<long>(std::size(kRows));

/// The checks of a press, in order: the row whose field must hold text, and the alert otherwise.
struct RequiredField {
    long row;
    const char* title;
    const char* message;
};
// These entries cover all four rows, and didPressCreateAccount() relies on that when it later uses
// the fields without a null check.
constexpr RequiredField kRequired[] = {
    {0, "First Name Required", "Please enter your first name."},
    {1, "Last Name Required", "Please enter your last name."},
    {2, "Email Address Required", "Please enter your email address."},
    {3, "Password Required", "Please enter your desired password"},
};

}  // namespace

CloudCreateAccountController::CloudCreateAccountController()
    : CloudFormController({"Creating Account", "skyfold_create_account_button.png",
                           "skyfold_create_account_button_down.png", "Create Account", "didPressCreateAccount"}) {}

std::shared_ptr<CloudCreateAccountController> CloudCreateAccountController::self() {
    return std::static_pointer_cast<CloudCreateAccountController>(sharedController());
}

// --- life cycle ---

void CloudCreateAccountController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    CloudFormController::viewDidLoad();
    if (isPadIdiom()) {
        setTitle("Create Skyfold Account");
    } else {
        setTitle("Create Account");
        setActionBarButton("Create");
    }
    tableView_ = addCloudForm(*view(), self());
    if (isPadIdiom()) {
        // An empty, transparent header that only pushes the form down on the iPad.
        auto header = UIView::create<UIView>(CGRectMake(0, 0, kCloudFormWidth, kPadHeaderHeight));
        header->setBackgroundColor(UIColor::clearColor());
        header->setOpaque(false);
        tableView_->setTableHeaderView(header);
    }
}

void CloudCreateAccountController::viewDidUnload() {
    CloudFormController::viewDidUnload();
    releaseFormViews();
    // Cells and fields have to go together: a field is made only when its cell is missing, so a
    // cell kept without its field would leave fieldOfRow() null for good. hasCreatedAccount_ is
    // not reset, as the account outlives the view.
    firstNameCell_.reset();
    lastNameCell_.reset();
    emailCell_.reset();
    passwordCell_.reset();
    firstNameField_.reset();
    lastNameField_.reset();
    emailField_.reset();
    if (loadingView_) loadingView_->finishDismiss();
    loadingView_.reset();
}

void CloudCreateAccountController::viewDidAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    CloudFormController::viewDidAppear(animated);
    if (tableView_) tableView_->layoutIfNeeded();  // the fields come with their cells
    if (auto first = fieldOfRow(0)) first->becomeFirstResponder();
}

// --- actions ---

std::shared_ptr<UITextField> CloudCreateAccountController::fieldOfRow(long row) const {
    switch (row) {
        case 0: return firstNameField_;
        case 1: return lastNameField_;
        case 2: return emailField_;
        case 3: return passwordField_;
        default: return nullptr;
    }
}

void CloudCreateAccountController::didPressCreateAccount() {
    ZR_DCHECK_MAIN_THREAD();
    // Stops at the first empty field, so one press shows one alert: with the last name and the
    // password missing, only the last name is asked for. Passing the loop also proves that all the
    // fields exist.
    for (const auto& required : kRequired) {
        auto field = fieldOfRow(required.row);
        if (!field || field->text().empty()) {
            errorWithTitleMessage(required.title, required.message);
            return;
        }
    }
    // The phone's keyboard goes too: it would cover the loading view's title.
    for (long row = 0; row < kRowCount; ++row) fieldOfRow(row)->resignFirstResponder();
    // Asked for before setWorking(true), so that a missing client leaves the form usable behind
    // the alert.
    auto client = restClient();
    if (!client) {
        errorWithTitleMessage("Create Account Failed", "There was an error connecting to Skyfold.");
        return;
    }
    setWorking(true);
    // Creating a second time would ask for an account that already exists, so after a success only
    // the sign-in is sent. The working state set above lasts until a failure or the finished
    // sign-in ends it.
    if (!hasCreatedAccount_) {
        client->createAccountPasswordFirstNameLastName(emailField_->text(), passwordField_->text(),
                                                       firstNameField_->text(), lastNameField_->text());
    } else {
        client->loginWithEmailPassword(emailField_->text(), passwordField_->text());
    }
}

// The same test as on a press, but without alerts. A field not made yet counts as empty.
bool CloudCreateAccountController::formComplete() const {
    for (long row = 0; row < kRowCount; ++row) {
        auto field = fieldOfRow(row);
        if (!field || field->text().empty()) return false;
    }
    return true;
}

// --- text fields ---

bool CloudCreateAccountController::textFieldShouldReturn(UITextField& field) {
    for (long row = 0; row < kRowCount; ++row) {
        // The field is recognised by its address, not its content. Return in the e-mail field, row
        // 2, moves on to the password in row 3; return there acts like the button.
        if (fieldOfRow(row).get() != &field) continue;
        if (row + 1 < kRowCount) {
            if (auto next = fieldOfRow(row + 1)) next->becomeFirstResponder();
        } else {
            didPressCreateAccount();
        }
        break;
    }
    return true;
}

// --- the table ---

long CloudCreateAccountController::tableViewNumberOfRowsInSection(UITableView&, long section) {
    return section == 0 ? kRowCount : 0;
}

UITableViewCellPtr CloudCreateAccountController::tableViewCellForRowAtIndexPath(UITableView&, NSIndexPath ip) {
    if (ip.row < 0 || ip.row >= kRowCount) return nullptr;
    // Pointers to the members, so that the cell and field made below are stored in the object.
    // Cells are kept per row and not reused by identifier, which leaves typed text in place while
    // the table scrolls.
    UITableViewCellPtr* cells[] = {&firstNameCell_, &lastNameCell_, &emailCell_, &passwordCell_};
    std::shared_ptr<UITextField>* fields[] = {&firstNameField_, &lastNameField_, &emailField_, &passwordField_};
    UITableViewCellPtr& cell = *cells[ip.row];
    if (!cell) {
        const AccountRow& row = kRows[ip.row];
        auto field = UIView::create<UITextField>();
        field->setPlaceholder(row.placeholder);
        field->setKeyboardType(row.keyboard);
        field->setReturnKeyType(row.returnKey);
        field->setSecureTextEntry(row.secure);
        if (!row.secure) field->setAutocorrectionType(UITextAutocorrectionType::No);
        if (row.keyboard == UIKeyboardType::EmailAddress)
            field->setAutocapitalizationType(UITextAutocapitalizationType::None);
        // Made again after a memory warning: an account already created keeps the fields its
        // sign-in uses locked, as the failed sign-in left them.
        if (hasCreatedAccount_ && row.signsIn) field->setEnabled(false);
        *fields[ip.row] = field;
        showTypedText(ip.row, *field);
        cell = newCloudFormCell(row.caption, field, kFieldX, kFieldWidth,
                                std::static_pointer_cast<UITextFieldDelegate>(self()));
    }
    return cell;
}

void CloudCreateAccountController::tableViewDidSelectRowAtIndexPath(UITableView&, NSIndexPath ip) {
    // A tap on the caption or elsewhere in the row puts the cursor in its field.
    if (auto field = fieldOfRow(ip.row)) field->becomeFirstResponder();
}

std::optional<CGFloat> CloudCreateAccountController::tableViewHeightForHeaderInSection(UITableView&, long) {
    return isPadIdiom() ? kCloudFormHeaderHeight : 0;
}

std::shared_ptr<UIView> CloudCreateAccountController::tableViewViewForHeaderInSection(UITableView&, long) {
    return isPadIdiom() ? linkHeaderView() : nullptr;
}

// --- the client's answers ---

void CloudCreateAccountController::restClientCreatedAccount(CloudRestClient& client) {
    ZR_DCHECK_MAIN_THREAD();
    // Set before the sign-in is sent, so that if it fails the next press does not create the
    // account again. The working state stays on, since the sign-in follows at once. The null
    // checks cover a view unloaded while the request ran.
    hasCreatedAccount_ = true;
    client.loginWithEmailPassword(emailField_ ? emailField_->text() : std::string(),
                                  passwordField_ ? passwordField_->text() : std::string());
}

void CloudCreateAccountController::restClientCreateAccountFailedWithError(CloudRestClient&,
                                                                          const platform::Error& error) {
    ZR_DCHECK_MAIN_THREAD();
    // hasCreatedAccount_ is still false here and the fields stay open, so the user can correct
    // them and the next press creates again.
    setWorking(false);
    errorWithTitleMessage("Create Account Failed", cloudErrorMessage(error, "An unknown error occured."));
}

void CloudCreateAccountController::restClientDidLogin(CloudRestClient&) {
    ZR_DCHECK_MAIN_THREAD();
    setWorking(false);
    // The dismissal may drop the last outside references, so this screen and the login controller
    // are both held until the delegate has been told. If the login controller is already gone, the
    // screens still close but no delegate is called.
    auto keep = self();
    auto login = loginController();
    dismissModalViewControllerAnimated(true);
    if (!login) return;
    if (auto d = login->delegate()) d->loginControllerDidLogin(*login);
}

void CloudCreateAccountController::restClientLoginFailedWithError(CloudRestClient&, const platform::Error&) {
    ZR_DCHECK_MAIN_THREAD();
    setWorking(false);
    // The account exists now: only the sign-in is tried again, with what it was created with.
    if (emailField_) emailField_->setEnabled(false);
    // The name fields stay open. The sign-in does not send them, yet a press still requires text
    // in them.
    if (passwordField_) passwordField_->setEnabled(false);
    errorWithTitleMessage("Login Failed", "Please try again.");
}

}  // namespace zr
