// The account creation of the cloud service, opened from the sign-in screen and pushed on its
// navigation controller: a new account is created, then signed in at once. On success the whole
// modal flow goes and the sign-in screen's delegate hears of the link, as from the sign-in
// screen itself. When the sign-in after a creation fails, the account stays created: the e-mail
// and password fields are locked and the next press only signs in again. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "cloud/CloudRestClient.h"
#include "screens/CloudFormSupport.h"
#include "screens/CloudLoadingView.h"
#include "ui/UIImageView.h"
#include "ui/UITableView.h"
#include "ui/UITextField.h"
#include "ui/UIViewController.h"

namespace zr {

class CloudLoginController;

class CloudCreateAccountController : public ui::UIViewController,
                                     public ui::UITextFieldDelegate,
                                     public CloudRestClientDelegate,
                                     public ui::UITableViewDataSource,
                                     public ui::UITableViewDelegate {
public:
    /// The iPad's empty table header above the form.
    static constexpr ui::CGFloat kPadHeaderHeight = 64;

    CloudCreateAccountController();
    ~CloudCreateAccountController() override;

    // --- life cycle ---
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::UIInterfaceOrientation o) override;

    // --- actions ---
    void didPressCreateAccount();
    void setWorking(bool working);
    void updateActionButton();
    void errorWithTitleMessage(const std::string& title, const std::string& message);

    std::shared_ptr<CloudRestClient> restClient();
    std::shared_ptr<CloudLoginController> loginController() const { return loginController_.lock(); }
    void setLoginController(std::weak_ptr<CloudLoginController> controller) {
        loginController_ = std::move(controller);
    }
    bool hasCreatedAccount() const { return hasCreatedAccount_; }

    // --- what tests read ---
    const std::shared_ptr<ui::UITextField>& firstNameField() const { return firstNameField_; }
    const std::shared_ptr<ui::UITextField>& lastNameField() const { return lastNameField_; }
    const std::shared_ptr<ui::UITextField>& emailField() const { return emailField_; }
    const std::shared_ptr<ui::UITextField>& passwordField() const { return passwordField_; }
    const std::shared_ptr<CloudLoadingView>& loadingView() const { return loadingView_; }
    const std::shared_ptr<ui::UITableView>& tableView() const { return tableView_; }

    // --- UITextFieldDelegate ---
    bool textFieldShouldReturn(ui::UITextField& field) override;
    bool textFieldShouldChangeCharactersInRangeReplacementString(ui::UITextField& field, platform::Range range,
                                                                 const std::string& replacement) override;

    // --- the table ---
    long numberOfSectionsInTableView(ui::UITableView&) override { return 1; }
    long tableViewNumberOfRowsInSection(ui::UITableView&, long section) override;
    ui::UITableViewCellPtr tableViewCellForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath ip) override;
    void tableViewDidSelectRowAtIndexPath(ui::UITableView&, ui::NSIndexPath ip) override;
    std::optional<ui::CGFloat> tableViewHeightForHeaderInSection(ui::UITableView&, long section) override;
    std::shared_ptr<ui::UIView> tableViewViewForHeaderInSection(ui::UITableView&, long section) override;
    std::optional<ui::CGFloat> tableViewHeightForFooterInSection(ui::UITableView&, long section) override;
    std::shared_ptr<ui::UIView> tableViewViewForFooterInSection(ui::UITableView&, long section) override;

    // --- CloudRestClientDelegate ---
    void restClientCreatedAccount(CloudRestClient&) override;
    void restClientCreateAccountFailedWithError(CloudRestClient&, const platform::Error& error) override;
    void restClientDidLogin(CloudRestClient&) override;
    void restClientLoginFailedWithError(CloudRestClient&, const platform::Error& error) override;

private:
    std::shared_ptr<CloudCreateAccountController> self();
    void releaseViews();
    /// The field of row `row` (0 first name ... 3 password), made with its cell on first use.
    std::shared_ptr<ui::UITextField> fieldOfRow(long row) const;

    bool hasCreatedAccount_ = false;
    std::weak_ptr<CloudLoginController> loginController_;
    std::shared_ptr<CloudRestClient> restClient_;
    std::shared_ptr<ui::UITableView> tableView_;
    std::shared_ptr<ui::UIImageView> headerView_;
    ui::UITableViewCellPtr firstNameCell_, lastNameCell_, emailCell_, passwordCell_;
    std::shared_ptr<ui::UITextField> firstNameField_, lastNameField_, emailField_, passwordField_;
    CloudPadFooter footer_;
    std::shared_ptr<CloudLoadingView> loadingView_;
};

}  // namespace zr
