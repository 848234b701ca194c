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

#include "cloud/CloudRestClient.h"
#include "screens/CloudFormSupport.h"
#include "screens/CloudLoadingView.h"
#include "screens/CloudLoginPresentation.h"
#include "ui/UIImageView.h"
#include "ui/UITableView.h"
#include "ui/UITextField.h"
#include "ui/UIViewController.h"

namespace zr {

class CloudLoginController : public ui::UIViewController,
                             public CloudLoginPresentation,
                             public ui::UITextFieldDelegate,
                             public CloudRestClientDelegate,
                             public ui::UITableViewDataSource,
                             public ui::UITableViewDelegate {
public:
    /// The table header's size and how far the logo sits below its centre; the height of the
    /// "create an account" picture button.
    static constexpr ui::CGFloat kHeaderHeight = 152;
    static constexpr ui::CGFloat kLogoDrop = 7;
    static constexpr ui::CGFloat kCreateButtonWidth = 264;
    /// The offset the phone's form scrolls to while a field is edited, clear of the keyboard.
    static constexpr ui::CGFloat kEditingOffset = 150;

    CloudLoginController();
    ~CloudLoginController() override;

    // --- life cycle ---
    bool shouldAutorotateToInterfaceOrientation(ui::UIInterfaceOrientation o) override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // --- CloudLoginPresentation ---
    void presentFromController(const std::shared_ptr<ui::UIViewController>& controller) override;

    // --- actions ---
    void didPressLogin();
    void didPressCreateAccount();
    void didPressCancel();
    /// Working: the screen takes no touches and shows the loading view (phone) or the spinner (iPad).
    void setWorking(bool working);
    void updateActionButton();
    void errorWithTitleMessage(const std::string& title, const std::string& message);

    std::shared_ptr<CloudRestClient> restClient();
    std::shared_ptr<CloudLoginControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<CloudLoginControllerDelegate> delegate) override { delegate_ = std::move(delegate); }

    // --- what tests and the account creation read ---
    const std::shared_ptr<ui::UITextField>& emailField() const { return emailField_; }
    const std::shared_ptr<ui::UITextField>& passwordField() const { return passwordField_; }
    const std::shared_ptr<CloudLoadingView>& loadingView() const { return loadingView_; }
    const std::shared_ptr<ui::UIActivityIndicatorView>& activityIndicator() const { return footer_.spinner; }
    const std::shared_ptr<ui::UITableView>& tableView() const { return tableView_; }
    bool hasAppeared() const { return hasAppeared_; }

    // --- UITextFieldDelegate ---
    bool textFieldShouldBeginEditing(ui::UITextField& field) override;
    bool textFieldShouldReturn(ui::UITextField& field) override;
    bool textFieldShouldChangeCharactersInRangeReplacementString(ui::UITextField& field, platform::Range range,
                                                                 const std::string& replacement) override;

    // --- the table ---
    long tableViewNumberOfRowsInSection(ui::UITableView&, long section) override;
    ui::UITableViewCellPtr tableViewCellForRowAtIndexPath(ui::UITableView&, ui::NSIndexPath ip) override;
    std::optional<ui::CGFloat> tableViewHeightForHeaderInSection(ui::UITableView&, long section) override;
    std::shared_ptr<ui::UIView> tableViewViewForHeaderInSection(ui::UITableView&, long section) override;
    std::optional<ui::CGFloat> tableViewHeightForFooterInSection(ui::UITableView&, long section) override;
    std::shared_ptr<ui::UIView> tableViewViewForFooterInSection(ui::UITableView&, long section) override;
    void tableViewDidSelectRowAtIndexPath(ui::UITableView&, ui::NSIndexPath ip) override;

    // --- CloudRestClientDelegate ---
    void restClientDidLogin(CloudRestClient&) override;
    void restClientLoginFailedWithError(CloudRestClient&, const platform::Error& error) override;

private:
    std::shared_ptr<CloudLoginController> self();
    void releaseViews();

    bool hasAppeared_ = false;
    std::weak_ptr<CloudLoginControllerDelegate> delegate_;
    std::shared_ptr<ui::UITableView> tableView_;
    std::shared_ptr<ui::UIImageView> descriptionLabel_;
    ui::UITableViewCellPtr emailCell_, passwordCell_;
    std::shared_ptr<ui::UITextField> emailField_, passwordField_;
    CloudPadFooter footer_;
    std::shared_ptr<CloudLoadingView> loadingView_;
    std::shared_ptr<CloudRestClient> restClient_;
};

}  // namespace zr
