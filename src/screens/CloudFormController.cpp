/*
 * Runs the parts of a one-request form that do not depend on the request: the action's state, the
 * busy state, and typed text that survives a view unload. On the phone a non-null loadingView_
 * stands for a running request, so setWorking changes it first and updateActionButton reads it
 * after. Text moves from the fields into typed_ in viewDidUnload and back through showTypedText,
 * both by row. A subclass must therefore call this viewDidUnload before it drops its fields.
 */
#include "screens/CloudFormController.h"

#include "platform/Check.h"
#include "platform/RunLoop.h"
#include "ui/UIBarButtonItem.h"
#include "ui/UIImage.h"
#include "ui/UIImageView.h"

namespace zr {

using namespace ui;

CloudFormController::CloudFormController(Action action) : action_(action) {}

CloudFormController::~CloudFormController() {
    // The loading view hangs in the key window, not in this screen's view, so it would stay there
    // after the screen is gone.
    if (loadingView_) loadingView_->finishDismiss();
    // What was typed as password does not outlive the screen.
    if (passwordField_) passwordField_->setText("");
    forgetTypedText();
    if (restClient_) restClient_->setDelegate({});
}

std::shared_ptr<CloudFormController> CloudFormController::self() {
    return std::static_pointer_cast<CloudFormController>(sharedController());
}

// --- life cycle ---

bool CloudFormController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) {
    return isPadIdiom() || o == UIInterfaceOrientation::Portrait;
}

void CloudFormController::viewWillAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UIViewController::viewWillAppear(animated);
    // Leaving the screen cancels a queued update, so the state is worked out afresh on return.
    updateActionButton();
}

void CloudFormController::viewWillDisappear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UIViewController::viewWillDisappear(animated);
    // Target and name must match those in the text field callback, or the queued update is not
    // found.
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target(weak_from_this()),
                                                                      "updateActionButton");
    // A screen merely covered by another one skips this and keeps its text.
    if (isBeingRemoved()) {
        setWorking(false);
        if (passwordField_) passwordField_->setText("");
        forgetTypedText();
    }
}

void CloudFormController::viewDidUnload() {
    UIViewController::viewDidUnload();
    // The released view's fields are still held until the subclass lets go of them. A field
    // whose cell was not made again since the last load keeps what was kept before.
    const auto fields = formFields();
    // The list only grows here: the first unload of a two-field form takes it from 0 to 2 entries,
    // and later ones overwrite in place.
    if (typed_.size() < fields.size()) typed_.resize(fields.size());
    for (std::size_t row = 0; row < fields.size(); ++row)
        if (fields[row]) typed_[row] = fields[row]->text();
}

void CloudFormController::showTypedText(long row, UITextField& field) {
    if (row < 0 || static_cast<std::size_t>(row) >= typed_.size() || typed_[row].empty()) return;
    // Text set from code does not pass through the delegate's change callback, hence the explicit
    // update below.
    field.setText(typed_[row]);
    // The form may be complete again; the action follows as it does for a typed change.
    updateActionButton();
}

void CloudFormController::forgetTypedText() { typed_.clear(); }

// Run this after viewDidUnload has read the fields. loadingView_ is left alone on purpose of its
// role: a request may still run, and setWorking(false) needs the pointer to take the view down.
void CloudFormController::releaseFormViews() {
    tableView_.reset();
    linkHeader_.reset();
    passwordField_.reset();
    footer_ = {};
}

// --- actions ---

void CloudFormController::setActionBarButton(const std::string& title) {
    // The button belongs to this screen's navigation item, so a strong capture would make the two
    // keep each other alive.
    std::weak_ptr<CloudFormController> weak = self();
    auto button = UIBarButtonItem::withTitle(title, UIBarButtonItemStyle::Done);
    button->setTargetAction(platform::Target(weak_from_this()), action_.selector, [weak](UIBarButtonItem&) {
        if (auto s = weak.lock()) s->performAction();
    });
    navigationItem().setRightBarButtonItem(button);
}

void CloudFormController::setWorking(bool working) {
    ZR_DCHECK_MAIN_THREAD();
    setCloudFormWorking(*this, working, footer_, loadingView_, action_.workingTitle);
    // On the iPad the footer holds the action, not the bar.
    if (!isPadIdiom()) updateActionButton();
}

void CloudFormController::updateActionButton() {
    ZR_DCHECK_MAIN_THREAD();
    auto button = navigationItem().rightBarButtonItem();
    // The iPad form has no such button and ends here.
    if (!button) return;
    button->setEnabled(!loadingView_ && formComplete());
}

void CloudFormController::errorWithTitleMessage(const std::string& title, const std::string& message) {
    showCloudAlert(title, message);
}

std::shared_ptr<CloudRestClient> CloudFormController::restClient() { return sessionRestClient(restClient_, self()); }

// --- text fields ---

bool CloudFormController::textFieldShouldChangeCharactersInRangeReplacementString(UITextField&, platform::Range,
                                                                                  const std::string&) {
    std::weak_ptr<CloudFormController> weak = self();
    // The delegate is asked before the text changes. When the last character is deleted, the field
    // still holds it now, and an immediate check would leave the action enabled. A delay of 0 puts
    // the check on a later turn of the run loop, after the edit.
    platform::RunLoop::main().performAfterDelay(platform::Target(weak_from_this()), "updateActionButton", {}, 0,
                                                [weak] {
                                                    if (auto s = weak.lock()) s->updateActionButton();
                                                });
    return true;
}

// --- the table ---

std::shared_ptr<UIView> CloudFormController::linkHeaderView() {
    if (!linkHeader_) {
        auto picture = UIView::create<UIImageView>(UIImage::imageNamed("skyfold_link_header.png"));
        picture->setContentMode(UIViewContentMode::Center);
        linkHeader_ = picture;
    }
    return linkHeader_;
}

std::optional<CGFloat> CloudFormController::tableViewHeightForFooterInSection(UITableView&, long) {
    return isPadIdiom() ? kCloudFormPadFooterHeight : 0;
}

std::shared_ptr<UIView> CloudFormController::tableViewViewForFooterInSection(UITableView&, long) {
    if (!isPadIdiom()) return nullptr;
    // Made once and kept until releaseFormViews, so setWorking turns the spinner that is on
    // display.
    if (!footer_.view) {
        footer_ = makeCloudPadFooter(action_.padImage, action_.padImageDown, action_.padLabel);
        std::weak_ptr<CloudFormController> weak = self();
        footer_.button->addTargetActionForControlEvents(
            platform::Target(weak_from_this()), action_.selector,
            [weak](UIControl&, UIEvent*) {
                if (auto s = weak.lock()) s->performAction();
            },
            UIControlEventTouchUpInside);
    }
    return footer_.view;
}

}  // namespace zr
