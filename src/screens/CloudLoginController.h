// The sign-in screen of the cloud account: e-mail and password of an account, signed in through
// the REST client, whose success stores the account's token in the shared session. Presented in
// a navigation controller of its own by the Skyfold screen (its delegate) and by the application
// delegate when the service refuses the stored authorisation. From it the user
// opens the account creation. While the request runs, a loading view covers the phone's window;
// on the iPad a spinner turns beside the footer's Link button.
//
// The password is never logged, and its field is emptied when the screen goes. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "screens/CloudFormController.h"
#include "screens/CloudLoginPresentation.h"

namespace zr {

class CloudLoginController : public CloudFormController, public CloudLoginPresentation {
public:
    /// The table header's size and how far the logo sits below its centre; the height of the
    /// "create an account" picture button.
    static constexpr ui::CGFloat kHeaderHeight = 152;
    static constexpr ui::CGFloat kLogoDrop = 7;
    static constexpr ui::CGFloat kCreateButtonWidth = 264;
    /// The offset the phone's form scrolls to while a field is edited, clear of the keyboard.
    static constexpr ui::CGFloat kEditingOffset = 150;

    CloudLoginController();

    // --- life cycle ---
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // --- CloudLoginPresentation ---
    void presentFromController(const std::shared_ptr<ui::UIViewController>& controller) override;

    // --- actions ---
    void didPressLogin();
    void didPressCreateAccount();
    void didPressCancel();

    std::shared_ptr<CloudLoginControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<CloudLoginControllerDelegate> delegate) override { delegate_ = std::move(delegate); }

    // --- what tests and the account creation read ---
    const std::shared_ptr<ui::UITextField>& emailField() const { return emailField_; }
    const std::shared_ptr<ui::UIActivityIndicatorView>& activityIndicator() const { return footer_.spinner; }
    bool hasAppeared() const { return hasAppeared_; }

    // --- UITextFieldDelegate ---
    bool textFieldShouldBeginEditing(ui::UITextField& field) override;
    bool textFieldShouldReturn(ui::UITextField& field) override;

    // --- the table ---
    long tableViewNumberOfRowsInSection(ui::UITableView&, long section) override;
    ui::UITableViewCellPtr tableViewCellForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath ip) override;
    std::optional<ui::CGFloat> tableViewHeightForHeaderInSection(ui::UITableView&, long section) override;
    std::shared_ptr<ui::UIView> tableViewViewForHeaderInSection(ui::UITableView&, long section) override;
    void tableViewDidSelectRowAtIndexPath(ui::UITableView&, ui::NSIndexPath ip) override;

    // --- CloudRestClientDelegate ---
    void restClientDidLogin(CloudRestClient&) override;
    void restClientLoginFailedWithError(CloudRestClient&, const platform::Error& error) override;

private:
    void performAction() override { didPressLogin(); }
    bool formComplete() const override;
    std::vector<std::shared_ptr<ui::UITextField>> formFields() const override { return {emailField_, passwordField_}; }
    std::shared_ptr<CloudLoginController> self();

    bool hasAppeared_ = false;
    std::weak_ptr<CloudLoginControllerDelegate> delegate_;
    ui::UITableViewCellPtr emailCell_, passwordCell_;
    std::shared_ptr<ui::UITextField> emailField_;
};

}  // namespace zr
