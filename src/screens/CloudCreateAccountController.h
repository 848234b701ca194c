// The account creation of the cloud service, opened from the sign-in screen and pushed on its
// navigation controller: a new account is created, then signed in at once. On success the whole
// modal flow goes and the sign-in screen's delegate hears of the link, as from the sign-in
// screen itself. When the sign-in after a creation fails, the account stays created: the e-mail
// and password fields are locked and the next press only signs in again. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "screens/CloudFormController.h"

namespace zr {

class CloudLoginController;

class CloudCreateAccountController : public CloudFormController {
public:
    /// The iPad's empty table header above the form.
    static constexpr ui::CGFloat kPadHeaderHeight = 64;

    CloudCreateAccountController();

    // --- life cycle ---
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewDidAppear(bool animated) override;

    // --- actions ---
    void didPressCreateAccount();

    std::shared_ptr<CloudLoginController> loginController() const { return loginController_.lock(); }
    void setLoginController(std::weak_ptr<CloudLoginController> controller) {
        loginController_ = std::move(controller);
    }
    bool hasCreatedAccount() const { return hasCreatedAccount_; }

    // --- what tests read ---
    const std::shared_ptr<ui::UITextField>& firstNameField() const { return firstNameField_; }
    const std::shared_ptr<ui::UITextField>& lastNameField() const { return lastNameField_; }
    const std::shared_ptr<ui::UITextField>& emailField() const { return emailField_; }

    // --- UITextFieldDelegate ---
    bool textFieldShouldReturn(ui::UITextField& field) override;

    // --- the table ---
    long numberOfSectionsInTableView(ui::UITableView&) override { return 1; }
    long tableViewNumberOfRowsInSection(ui::UITableView&, long section) override;
    ui::UITableViewCellPtr tableViewCellForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath ip) override;
    void tableViewDidSelectRowAtIndexPath(ui::UITableView&, ui::NSIndexPath ip) override;
    std::optional<ui::CGFloat> tableViewHeightForHeaderInSection(ui::UITableView&, long section) override;
    std::shared_ptr<ui::UIView> tableViewViewForHeaderInSection(ui::UITableView&, long section) override;

    // --- CloudRestClientDelegate ---
    void restClientCreatedAccount(CloudRestClient&) override;
    void restClientCreateAccountFailedWithError(CloudRestClient&, const platform::Error& error) override;
    void restClientDidLogin(CloudRestClient&) override;
    void restClientLoginFailedWithError(CloudRestClient&, const platform::Error& error) override;

private:
    void performAction() override { didPressCreateAccount(); }
    bool formComplete() const override;
    std::vector<std::shared_ptr<ui::UITextField>> formFields() const override {
        return {firstNameField_, lastNameField_, emailField_, passwordField_};
    }
    std::shared_ptr<CloudCreateAccountController> self();
    /// The field of row `row` (0 first name ... 3 password), made with its cell on first use.
    std::shared_ptr<ui::UITextField> fieldOfRow(long row) const;

    bool hasCreatedAccount_ = false;
    std::weak_ptr<CloudLoginController> loginController_;
    ui::UITableViewCellPtr firstNameCell_, lastNameCell_, emailCell_, passwordCell_;
    std::shared_ptr<ui::UITextField> firstNameField_, lastNameField_, emailField_;
};

}  // namespace zr
