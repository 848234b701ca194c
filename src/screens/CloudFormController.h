// What the sign-in and the account-creation screens of the cloud service share as screens: a
// form that sends one request through the REST client of the shared session, with one action
// (the bar's Done button on a phone, a picture button in the table's footer on the iPad), enabled
// once the form is complete and no request runs; the busy state; what was typed, which the
// screen keeps when its view goes (a memory warning under another screen) and the new fields
// show; the password that does not outlive the screen; and portrait only on a phone. Main thread
// only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/CloudRestClient.h"
#include "screens/CloudFormSupport.h"
#include "screens/CloudLoadingView.h"
#include "ui/UITableView.h"
#include "ui/UITextField.h"
#include "ui/UIViewController.h"

namespace zr {

class CloudFormController : public ui::UIViewController,
                            public ui::UITextFieldDelegate,
                            public CloudRestClientDelegate,
                            public ui::UITableViewDataSource,
                            public ui::UITableViewDelegate {
public:
    ~CloudFormController() override;

    // --- life cycle ---
    bool shouldAutorotateToInterfaceOrientation(ui::UIInterfaceOrientation o) override;
    /// Takes what the fields hold into the screen (the subclass lets go of its views after).
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // --- actions ---
    /// Working: the screen takes no touches and shows the loading view (phone) or the spinner (iPad).
    void setWorking(bool working);
    /// The phone's action button is enabled when the form is complete and no request runs.
    void updateActionButton();
    void errorWithTitleMessage(const std::string& title, const std::string& message);
    /// The client of the shared session, made on first use with this screen as its delegate;
    /// null while there is no session.
    std::shared_ptr<CloudRestClient> restClient();

    // --- what tests read ---
    const std::shared_ptr<ui::UITextField>& passwordField() const { return passwordField_; }
    const std::shared_ptr<CloudLoadingView>& loadingView() const { return loadingView_; }
    const std::shared_ptr<ui::UITableView>& tableView() const { return tableView_; }

    // --- UITextFieldDelegate ---
    /// The action button follows the text once the change is in the field.
    bool textFieldShouldChangeCharactersInRangeReplacementString(ui::UITextField& field, platform::Range range,
                                                                 const std::string& replacement) override;

    // --- the table: the iPad's footer ---
    std::optional<ui::CGFloat> tableViewHeightForFooterInSection(ui::UITableView&, long section) override;
    std::shared_ptr<ui::UIView> tableViewViewForFooterInSection(ui::UITableView&, long section) override;

protected:
    /// The form's action and how it shows: the loading view's title while it works, the iPad
    /// footer's pictures and the name a person's eyes that cannot read them hear, and the action's
    /// name as a target-action selector.
    struct Action {
        const char* workingTitle;
        const char* padImage;
        const char* padImageDown;
        const char* padLabel;
        const char* selector;
    };
    explicit CloudFormController(Action action);

    /// The form's action (the sign-in, the creation).
    virtual void performAction() = 0;
    /// Every field the action needs holds text.
    virtual bool formComplete() const = 0;
    /// The form's fields in row order, as the view holds them (null where no cell is made yet).
    virtual std::vector<std::shared_ptr<ui::UITextField>> formFields() const = 0;
    /// A field made for row `row`, once `formFields` holds it: it shows what was typed there
    /// before the view went.
    void showTypedText(long row, ui::UITextField& field);

    /// Puts the phone's action in the navigation bar: a Done button titled `title`.
    void setActionBarButton(const std::string& title);
    /// The picture over the form's fields ("skyfold_link_header.png"), made on first use.
    std::shared_ptr<ui::UIView> linkHeaderView();
    /// Lets go of the views this class holds (the subclass's own go in its viewDidUnload).
    void releaseFormViews();

    std::shared_ptr<ui::UITableView> tableView_;
    std::shared_ptr<ui::UITextField> passwordField_;
    CloudPadFooter footer_;
    std::shared_ptr<CloudLoadingView> loadingView_;
    std::shared_ptr<CloudRestClient> restClient_;

private:
    std::shared_ptr<CloudFormController> self();

    /// Empties what is kept of the form: the screen leaves for good.
    void forgetTypedText();

    Action action_;
    std::shared_ptr<ui::UIView> linkHeader_;
    /// What the fields held when the view went, by row.
    std::vector<std::string> typed_;
};

}  // namespace zr
