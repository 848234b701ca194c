/*
 * Runs the sign-in form: an email row, a password row, and buttons to link, cancel or create an
 * account. The table makes the fields together with their cells, so they are null between
 * viewDidLoad and the first layout, and again after an unload. didPressLogin checks the text,
 * marks the form busy and sends the request; the client answers through restClientDidLogin or
 * restClientLoginFailedWithError, and both end the busy state. Success and cancel dismiss the
 * screen first and tell the delegate afterwards.
 */
#include "screens/CloudLoginController.h"

#include <cmath>

#include "platform/Check.h"
#include "screens/CloudCreateAccountController.h"
#include "screens/CloudScreenRules.h"
#include "ui/UIImage.h"
#include "ui/UIImageView.h"

namespace zr {

using namespace ui;

namespace {

/// The form's fields: x and width beside their captions.
constexpr CGFloat kLoginFieldX = 100;
constexpr CGFloat kLoginFieldWidth = 190;
/// The "create an account" button's height on the phone and on the iPad.
constexpr CGFloat kCreateButtonHeight = 36;
constexpr CGFloat kCreateButtonPadHeight = 44;

constexpr const char* kEmailPlaceholder = "you@example.com";

}  // namespace

// The strings fill Action by position: working title, the two footer pictures, their spoken label,
// the selector. All have the same type, so a swapped pair would still compile.
CloudLoginController::CloudLoginController()
    : CloudFormController(
          {"Linking", "skyfold_link_button.png", "skyfold_link_button_down.png", "Link", "didPressLogin"}) {}

std::shared_ptr<CloudLoginController> CloudLoginController::self() {
    return std::static_pointer_cast<CloudLoginController>(sharedController());
}

// --- life cycle ---

void CloudLoginController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    CloudFormController::viewDidLoad();
    const platform::Target me(weak_from_this());
    // The bar item and the button made below are held by this screen's own item and table; a
    // strong capture would keep the screen alive through them.
    std::weak_ptr<CloudLoginController> weak = self();
    auto cancel = UIBarButtonItem::withBarButtonSystemItem(UIBarButtonSystemItem::Cancel);
    cancel->setTargetAction(me, "didPressCancel", [weak](UIBarButtonItem&) {
        if (auto s = weak.lock()) s->didPressCancel();
    });
    navigationItem().setLeftBarButtonItem(cancel);
    setTitle("Link Account");

    tableView_ = addCloudForm(*view(), self());

    auto header = UIView::create<UIView>(CGRectMake(0, 0, kCloudFormWidth, kHeaderHeight));
    header->setBackgroundColor(UIColor::clearColor());
    header->setOpaque(false);
    auto logo = UIView::create<UIImageView>(UIImage::imageNamed("skyfold_logo.png"));
    logo->setContentMode(UIViewContentMode::Center);
    logo->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    // The logo takes its picture's size first, since the centring below reads it.
    logo->sizeToFit();
    const CGSize logoSize = logo->bounds().size;
    // Centred in the header on whole points, then moved by kLogoDrop.
    logo->setFrame(CGRectMake(std::floor((kCloudFormWidth - logoSize.width) / 2),
                              std::floor((kHeaderHeight - logoSize.height) / 2) + kLogoDrop, logoSize.width,
                              logoSize.height));
    header->addSubview(logo);
    tableView_->setTableHeaderView(header);

    auto create = UIButton::buttonWithType(UIButtonType::Custom);
    create->setImageForState(UIImage::imageNamed("skyfold_create_account.png"), UIControlStateNormal);
    create->setAccessibilityLabel("Create Account");
    create->setFrame(CGRectMake(0, 0, kCreateButtonWidth, isPadIdiom() ? kCreateButtonPadHeight : kCreateButtonHeight));
    create->addTargetActionForControlEvents(
        me, "didPressCreateAccount",
        [weak](UIControl&, UIEvent*) {
            if (auto s = weak.lock()) s->didPressCreateAccount();
        },
        UIControlEventTouchUpInside);
    // This is the footer of the whole table. It comes after the section's footer, which on the
    // iPad holds the link button.
    tableView_->setTableFooterView(create);

    if (!isPadIdiom()) {
        setActionBarButton("Link");
        // A back item shows on the screen pushed on top of this one, so the account-creation
        // screen gets a back button named "Link".
        navigationItem().setBackBarButtonItem(UIBarButtonItem::withTitle("Link", UIBarButtonItemStyle::Plain));
    }
}

void CloudLoginController::viewDidUnload() {
    // This has to come first: it copies the text out of the fields that the next lines release.
    CloudFormController::viewDidUnload();
    releaseFormViews();
    // Cells and fields go together. A field is only made when its cell is null, so a cell left
    // here would keep its old field while the member stayed empty.
    emailCell_.reset();
    passwordCell_.reset();
    emailField_.reset();
}

void CloudLoginController::viewDidAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    CloudFormController::viewDidAppear(animated);
    // Set before the focus call below, so the scroll that editing starts is animated from now on.
    hasAppeared_ = true;
    if (tableView_) tableView_->layoutIfNeeded();  // the fields come with their cells
    // Only an upright iPad opens the keyboard by itself; elsewhere the user taps a field first.
    if (isPadIdiom() && !UIInterfaceOrientationIsLandscape(interfaceOrientation()) && emailField_)
        emailField_->becomeFirstResponder();
}

void CloudLoginController::viewWillDisappear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    CloudFormController::viewWillDisappear(animated);
    hasAppeared_ = false;
}

void CloudLoginController::presentFromController(const std::shared_ptr<UIViewController>& controller) {
    ZR_DCHECK_MAIN_THREAD();
    if (!controller) return;
    // The navigation controller holds this screen and is itself held by the presenting one, so the
    // caller need not keep a reference.
    auto nav = UINavigationController::initWithRootViewController(sharedController());
    nav->navigationBar()->setBarStyle(UIBarStyle::Black);
    if (isPadIdiom()) nav->setModalPresentationStyle(UIModalPresentationStyle::FormSheet);
    controller->presentModalViewControllerAnimated(nav, true);
}

// --- actions ---

void CloudLoginController::didPressLogin() {
    ZR_DCHECK_MAIN_THREAD();
    // Before the table has made both cells there is nothing to send.
    if (!emailField_ || !passwordField_) return;
    // These checks are needed although the phone's button is disabled for an incomplete form: the
    // iPad's footer button and the keyboard's Done key come here without asking formComplete.
    if (emailField_->text().empty()) {
        errorWithTitleMessage("Email Required", "Please enter your email.");
        return;
    }
    if (passwordField_->text().empty()) {
        errorWithTitleMessage("Password Required", "Please enter you password.");
        return;
    }
    emailField_->resignFirstResponder();
    passwordField_->resignFirstResponder();
    // Takes back the scroll that textFieldShouldBeginEditing made.
    if (!isPadIdiom()) tableView_->setContentOffsetAnimated(CGPointMake(0, 0), true);
    // Busy comes before the request, so that whichever answer arrives finds a state to undo.
    setWorking(true);
    if (auto client = restClient()) {
        client->loginWithEmailPassword(emailField_->text(), passwordField_->text());
    } else {
        // No session means no request and no answer, so the busy state has to end right here.
        setWorking(false);
        errorWithTitleMessage("Unable to Login", "There was an error connecting to Skyfold.");
    }
}

void CloudLoginController::didPressCreateAccount() {
    ZR_DCHECK_MAIN_THREAD();
    auto nav = navigationController();
    if (!nav) return;
    auto create = std::make_shared<CloudCreateAccountController>();
    // Linked before the push, so the new screen knows this one by the time it appears.
    create->setLoginController(self());
    nav->pushViewControllerAnimated(create, true);
}

void CloudLoginController::didPressCancel() {
    ZR_DCHECK_MAIN_THREAD();
    setWorking(false);
    // A sign-in still under way is dropped with its client: a late answer must not link the
    // account the user just declined to link.
    if (restClient_) {
        restClient_->setDelegate({});
        // With the pointer empty, a later sign-in makes a new client and sets its delegate again.
        restClient_.reset();
    }
    // The delegate hears of it after the screen left; it may let go of the screen then.
    auto keep = self();
    dismissModalViewControllerAnimated(true);
    if (auto d = delegate()) d->loginControllerDidCancel(*this);
}

bool CloudLoginController::formComplete() const {
    // A field not made yet counts as empty, so this may be called at any time in the view's life.
    return emailField_ && passwordField_ && !emailField_->text().empty() && !passwordField_->text().empty();
}

// --- text fields ---

bool CloudLoginController::textFieldShouldBeginEditing(UITextField&) {
    // The offset moves the form up while the keyboard is open. Before the screen has appeared it
    // jumps there without animation.
    if (!isPadIdiom() && tableView_) tableView_->setContentOffsetAnimated(CGPointMake(0, kEditingOffset), hasAppeared_);
    return true;
}

bool CloudLoginController::textFieldShouldReturn(UITextField& field) {
    // One delegate serves both fields, so they are told apart by address. Return walks from email
    // to password, and from there it signs in just as the button does.
    if (&field == emailField_.get()) {
        passwordField_->becomeFirstResponder();
    } else if (&field == passwordField_.get()) {
        didPressLogin();
    }
    return true;
}

// --- the table ---

long CloudLoginController::tableViewNumberOfRowsInSection(UITableView&, long section) { return section == 0 ? 2 : 0; }

UITableViewCellPtr CloudLoginController::tableViewCellForRowAtIndexPath(UITableView&, NSIndexPath ip) {
    const std::weak_ptr<UITextFieldDelegate> me = std::static_pointer_cast<UITextFieldDelegate>(self());
    // Row 0 is the email and any other row the password. formFields and showTypedText must use the
    // same order, or kept text returns to the wrong field.
    if (ip.row == 0) {
        // The cell is kept and handed out again, so a reload does not lose what the field holds.
        if (!emailCell_) {
            emailField_ = UIView::create<UITextField>();
            emailField_->setPlaceholder(kEmailPlaceholder);
            emailField_->setKeyboardType(UIKeyboardType::EmailAddress);
            emailField_->setReturnKeyType(UIReturnKeyType::Next);
            emailField_->setAutocapitalizationType(UITextAutocapitalizationType::None);
            emailField_->setAutocorrectionType(UITextAutocorrectionType::No);
            showTypedText(0, *emailField_);
            emailCell_ = newCloudFormCell("Email", emailField_, kLoginFieldX, kLoginFieldWidth, me);
        }
        return emailCell_;
    }
    if (!passwordCell_) {
        passwordField_ = UIView::create<UITextField>();
        passwordField_->setPlaceholder("Required");
        passwordField_->setSecureTextEntry(true);
        passwordField_->setReturnKeyType(UIReturnKeyType::Done);
        // The member is assigned before this call because the call ends in formComplete, which
        // reads it. After an unload with both texts kept, row 0 finds no password field and the
        // action stays disabled; row 1 then finds both filled and enables it.
        showTypedText(1, *passwordField_);
        passwordCell_ = newCloudFormCell("Password", passwordField_, kLoginFieldX, kLoginFieldWidth, me);
    }
    return passwordCell_;
}

std::optional<CGFloat> CloudLoginController::tableViewHeightForHeaderInSection(UITableView&, long section) {
    return section == 0 ? kCloudFormHeaderHeight : 0;
}

std::shared_ptr<UIView> CloudLoginController::tableViewViewForHeaderInSection(UITableView&, long section) {
    return section == 0 ? linkHeaderView() : nullptr;
}

void CloudLoginController::tableViewDidSelectRowAtIndexPath(UITableView&, NSIndexPath ip) {
    // A tap on the caption or the empty part of a row moves the focus to its field.
    auto field = ip.row == 0 ? emailField_ : passwordField_;
    if (field) field->becomeFirstResponder();
}

// --- the client's answers ---

void CloudLoginController::restClientDidLogin(CloudRestClient&) {
    ZR_DCHECK_MAIN_THREAD();
    setWorking(false);
    // Dismissing the screen or telling the delegate may release the last other reference, and
    // *this is still used below.
    auto keep = self();
    dismissModalViewControllerAnimated(true);
    if (auto d = delegate()) d->loginControllerDidLogin(*this);
}

void CloudLoginController::restClientLoginFailedWithError(CloudRestClient&, const platform::Error& error) {
    ZR_DCHECK_MAIN_THREAD();
    // The form is usable again before the alert shows, and the typed text stays for another try.
    setWorking(false);
    errorWithTitleMessage("Unable to Login", cloudErrorMessage(error, "An unknown error has occurred."));
}

}  // namespace zr
