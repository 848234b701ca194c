/*
 * Builds the views the cloud forms have in common and switches a form between busy and idle. The
 * functions keep no state of their own: the caller holds what they return. Two of them work on a
 * pointer the caller passes by reference, and whether it is null decides what they do:
 * sessionRestClient fills it once, and setCloudFormWorking fills it when work starts on a phone
 * and empties it when work ends.
 */
#include "screens/CloudFormSupport.h"

#include <cmath>

#include "cloud/CloudSession.h"
#include "platform/Check.h"
#include "screens/CloudLoadingView.h"
#include "ui/UIAlertView.h"
#include "ui/UIApplication.h"
#include "ui/UIFont.h"
#include "ui/UIImage.h"
#include "ui/UIImageView.h"

namespace zr {

using namespace ui;

namespace {
/// Where the footer's button and spinner sit from the form's right edge and top.
constexpr CGFloat kFooterButtonInset = 8;
constexpr CGFloat kFooterSpinnerInset = 21;
constexpr CGFloat kFooterSpinnerTop = 17;
/// The form cells' caption and field fonts.
constexpr CGFloat kCaptionFontSize = 16;
constexpr CGFloat kFieldFontSize = 16;
}  // namespace

bool isPadIdiom() { return UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad; }

std::shared_ptr<UITableView> addCloudForm(UIView& view, const std::shared_ptr<UIResponder>& owner) {
    ZR_DCHECK_MAIN_THREAD();
    const CGRect bounds = view.bounds();
    auto background = UIView::create<UIImageView>(UIImage::imageNamed("skyfold_background.png"));
    background->setFrame(bounds);
    background->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    view.addSubview(background);

    // The floor keeps the left edge on a whole point: a view 768 wide gives 384 - 160 = 224, and
    // one 375 wide gives 27.5, which becomes 27.
    auto table = UIView::create<UITableView>(
        CGRectMake(std::floor(bounds.size.width / 2 - kCloudFormWidth / 2), 0, kCloudFormWidth, bounds.size.height),
        UITableViewStyle::Grouped);
    // Both side margins stretch and the width does not, so the form stays centred when the view is
    // resized.
    table->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                               UIViewAutoresizingFlexibleHeight);
    // A grouped table paints its own background. The colour, the opaque flag and the background
    // view all have to go for the picture behind to show.
    table->setBackgroundColor(UIColor::clearColor());
    table->setOpaque(false);
    table->setBackgroundView(nullptr);
    table->setScrollEnabled(false);
    // The owner comes in as a plain responder. If it does not implement a protocol, the cast
    // yields null and the table gets no data source or delegate.
    table->setDataSource(std::dynamic_pointer_cast<UITableViewDataSource>(owner));
    table->setDelegate(std::dynamic_pointer_cast<UITableViewDelegate>(owner));
    view.addSubview(table);
    return table;
}

UITableViewCellPtr newCloudFormCell(const std::string& caption, const std::shared_ptr<UITextField>& field, CGFloat x,
                                    CGFloat width, const std::weak_ptr<UITextFieldDelegate>& owner) {
    auto cell = UIView::create<UITableViewCell>(UITableViewCellStyle::Default, std::string());
    cell->textLabel()->setText(caption);
    // Small enough that the longest caption ("First Name", "Password") ends before its field.
    cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(kCaptionFontSize));
    // The row does not light up when tapped.
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    field->setFont(UIFont::systemFontOfSize(kFieldFontSize));
    // The field spans y 11 to 35 in its row; x and width come from the caller, to clear the
    // caption.
    field->setFrame(CGRectMake(x, kCloudFieldY, width, kCloudFieldHeight));
    field->setBorderStyle(UITextBorderStyle::None);
    field->setDelegate(owner);
    cell->contentView()->addSubview(field);
    return cell;
}

CloudPadFooter makeCloudPadFooter(const std::string& normal, const std::string& down, const std::string& label) {
    CloudPadFooter footer;
    footer.view = UIView::create<UIView>(CGRectMake(0, 0, kCloudFormWidth, kCloudFormPadFooterHeight));
    footer.view->setBackgroundColor(UIColor::clearColor());
    footer.view->setOpaque(false);
    footer.button = UIButton::buttonWithType(UIButtonType::Custom);
    footer.button->setImageForState(UIImage::imageNamed(normal), UIControlStateNormal);
    footer.button->setImageForState(UIImage::imageNamed(down), UIControlStateHighlighted);
    footer.button->setAccessibilityLabel(label);
    // The size comes from the normal picture, so it must be set before this, and both frames below
    // build on the result.
    footer.button->sizeToFit();
    const CGSize size = footer.button->bounds().size;
    footer.button->setFrame(
        CGRectMake(kCloudFormWidth - size.width - kFooterButtonInset, kFooterButtonInset, size.width, size.height));
    footer.view->addSubview(footer.button);
    footer.spinner = UIView::create<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
    footer.spinner->sizeToFit();
    // The spinner ends 21 - 8 = 13 points left of the button. With a button 100 wide and a spinner
    // 20 wide, the button starts at 320 - 100 - 8 = 212 and the spinner covers 179 to 199.
    footer.spinner->setFrame(
        CGRectMake(kCloudFormWidth - size.width - kFooterSpinnerInset - footer.spinner->bounds().size.width,
                   kFooterSpinnerTop, footer.spinner->bounds().size.width, footer.spinner->bounds().size.height));
    footer.view->addSubview(footer.spinner);
    return footer;
}

void showCloudAlert(const std::string& title, const std::string& message) {
    ZR_DCHECK_MAIN_THREAD();
    // With no delegate, nobody hears when the alert closes, so a caller has to put its form back
    // to idle by itself.
    auto alert = std::make_shared<UIAlertView>(title, message, std::weak_ptr<UIAlertViewDelegate>(), "OK",
                                               std::vector<std::string>{});
    alert->show();
}

std::shared_ptr<CloudRestClient> sessionRestClient(std::shared_ptr<CloudRestClient>& client,
                                                   const std::shared_ptr<CloudRestClientDelegate>& delegate) {
    // An existing client is returned as it is, and `delegate` is then ignored. Without a session
    // `client` stays null, so the next call tries again.
    if (!client) {
        auto session = CloudSession::sharedSession();
        if (!session) return nullptr;
        client = CloudRestClient::initWithSession(session);
        client->setDelegate(delegate);
    }
    return client;
}

void setCloudFormWorking(ui::UIViewController& screen, bool working, const CloudPadFooter& footer,
                         std::shared_ptr<CloudLoadingView>& loading, const std::string& title) {
    ZR_DCHECK_MAIN_THREAD();
    // Asking for the view of a screen that has none would load it, just to switch its touches.
    if (screen.isViewLoaded()) screen.view()->setUserInteractionEnabled(!working);
    if (isPadIdiom()) {
        // The spinner is null until the table has asked for its footer.
        if (footer.spinner) working ? footer.spinner->startAnimating() : footer.spinner->stopAnimating();
        return;
    }
    // Repeated calls change nothing: a second start keeps the first view and its title, and a
    // second stop finds null.
    if (working && !loading) {
        loading = CloudLoadingView::initWithTitle(title);
        loading->show();
    } else if (!working && loading) {
        loading->dismissAnimated(false);
        // Null again means idle to the caller, and lets the next start make a new view.
        loading.reset();
    }
}

}  // namespace zr
