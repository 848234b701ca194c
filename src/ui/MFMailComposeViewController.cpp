/*
 * Shows a form for writing a mail and hands the result to the desktop's mail program as
 * command-line options. The setters fill members; once loadView has built the fields, the getters
 * read what is typed there, and mailChanged brings the title and buttons up to date. send starts
 * the program, and handOverSettled takes whichever comes first, its exit status or a time limit,
 * then either finishes the form or reports the failure and leaves it open. The form ends once,
 * through finish, which tells the delegate or dismisses the form. Sending, finishing and keyboard
 * changes are expected on the main thread.
 */
#include "ui/MFMailComposeViewController.h"

#include "platform/Check.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Subprocess.h"
#include "ui/UIAlertView.h"
#include "ui/UIApplication.h"
#include "ui/UIFont.h"
#include "ui/UIKeyboard.h"
#include "ui/UILabel.h"
#include "ui/UIWindow.h"

namespace zr::ui {

namespace {

constexpr CGFloat kLineHeight = 44;
constexpr CGFloat kMargin = 8;
constexpr CGFloat kCaptionGap = 6;
constexpr CGFloat kFontSize = 15;
/// The error domain of a mail that did not leave.
constexpr const char* kMailErrorDomain = "ZRMailErrorDomain";
/// xdg-email's status when the desktop has no mail program to hand the mail to.
constexpr int kNoMailProgramStatus = 3;
const UIColor kCaptionColor = UIColor::colorWithWhiteAlpha(0.55, 1);
const UIColor kHairlineColor = UIColor::colorWithWhiteAlpha(0.78, 1);

// One flag for the whole process, created on first use. It is true until setCanSendMailForTesting
// changes it.
bool& canSendMailFlag() {
    static bool can = true;
    return can;
}

// Makes the text of a recipients line; addressesIn reads it back, dropping the blank after each
// comma.
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}

/// The addresses of a recipients line: separated by commas, blanks around them dropped.
std::vector<std::string> addressesIn(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The test includes start == size so that the text after the last comma, even if empty, is
    // handled; the next start lies beyond it and ends the loop. "a, , b " gives "a" and "b", as a
    // piece of blanks alone adds nothing.
    while (start <= line.size()) {
        std::size_t end = line.find(',', start);
        if (end == std::string::npos) end = line.size();
        std::string part = line.substr(start, end - start);
        const auto first = part.find_first_not_of(" \t"), last = part.find_last_not_of(" \t");
        if (first != std::string::npos) out.push_back(part.substr(first, last - first + 1));
        start = end + 1;
    }
    return out;
}

}  // namespace

MFMailComposeViewController::MFMailComposeViewController() : bar_(UIView::create<UINavigationBar>()) {
    cancel_ = UIBarButtonItem::withBarButtonSystemItem(UIBarButtonSystemItem::Cancel);
    send_ = UIBarButtonItem::withTitle("Send", UIBarButtonItemStyle::Done);
    item_.setLeftBarButtonItem(cancel_);
    item_.setRightBarButtonItem(send_);
    // The bar is given the address of a member, so item_ must live as long as the bar uses it.
    bar_->items = {&item_};
    // No field exists yet, so this works from the empty members: the title is kUntitled and Send
    // is disabled. The buttons get their actions in loadView.
    mailChanged();
}

bool MFMailComposeViewController::canSendMail() { return canSendMailFlag(); }
void MFMailComposeViewController::setCanSendMailForTesting(bool can) { canSendMailFlag() = can; }

// --- The mail ---

void MFMailComposeViewController::setSubject(std::string s) {
    // Both places are written: the member is what loadView fills the field from, and the field,
    // once it exists, is what subject() answers from.
    subject_ = std::move(s);
    if (subjectField_) subjectField_->setText(subject_);
    mailChanged();
}

std::string MFMailComposeViewController::subject() const { return subjectField_ ? subjectField_->text() : subject_; }

void MFMailComposeViewController::setToRecipients(std::vector<std::string> r) {
    to_ = std::move(r);
    if (toField_) toField_->setText(joined(to_));
    mailChanged();
}

// Before the form is loaded this returns the list as set; afterwards it parses the line again on
// every call, so it follows the typing.
std::vector<std::string> MFMailComposeViewController::toRecipients() const {
    return toField_ ? addressesIn(toField_->text()) : to_;
}

void MFMailComposeViewController::setCcRecipients(std::vector<std::string> r) {
    cc_ = std::move(r);
    if (ccField_) ccField_->setText(joined(cc_));
    mailChanged();
}

std::vector<std::string> MFMailComposeViewController::typedCcRecipients() const {
    // With blind copies present, the Cc line shows both lists mixed and is read-only. Parsing it
    // would turn blind copies into visible ones, so the stored cc_ is used instead.
    return ccField_ && bcc_.empty() ? addressesIn(ccField_->text()) : cc_;
}

void MFMailComposeViewController::setBccRecipients(std::vector<std::string> r) {
    bcc_ = std::move(r);
    mailChanged();
}

void MFMailComposeViewController::setMessageBodyIsHTML(std::string body, bool isHTML) {
    body_ = std::move(body);
    bodyIsHTML_ = isHTML;
    // mailChanged is not needed here, because neither the title nor the buttons depend on the
    // body.
    if (bodyView_) bodyView_->setText(body_);
}

std::string MFMailComposeViewController::messageBody() const { return bodyView_ ? bodyView_->text() : body_; }

// Works everything out anew from the current content, so it can be called at any time. It has to
// run after each change to the recipients, the subject or sending_.
void MFMailComposeViewController::mailChanged() {
    const std::string title = subject();
    item_.setTitle(title.empty() ? kUntitled : title);
    const auto cc = typedCcRecipients();
    // Send needs at least one recipient of any kind and no hand-over in progress.
    send_->setEnabled(!sending_ && (!toRecipients().empty() || !cc.empty() || !bcc_.empty()));
    // While the mail is handed over it may still leave: Cancel then would say it did not.
    cancel_->setEnabled(!sending_);
}

// --- Sending ---

std::vector<std::string> MFMailComposeViewController::mailProgramArguments() const {
    // Every part as an option's value, so that no address or text is ever read as an option.
    std::vector<std::string> args = {kMailProgram, "--utf8"};
    // Appends an option and its value as two separate arguments, or nothing for an empty value.
    // Recipients a and b with the subject Hi give --to a --to b --subject Hi after the first two
    // arguments.
    const auto add = [&](const char* option, const std::string& value) {
        if (value.empty()) return;
        args.push_back(option);
        args.push_back(value);
    };
    for (const auto& to : toRecipients()) add("--to", to);
    const auto cc = typedCcRecipients();
    for (const auto& c : cc) add("--cc", c);
    // Taken from the member and not from the form, so blind copies leave under their own option.
    for (const auto& b : bcc_) add("--bcc", b);
    add("--subject", subject());
    add("--body", messageBody());
    return args;
}

// Starts one hand-over and returns at once; the outcome arrives through handOverSettled. A call
// during a hand-over or after the end does nothing.
void MFMailComposeViewController::send() {
    ZR_DCHECK_MAIN_THREAD();
    if (finished_ || sending_) return;
    sending_ = true;
    mailChanged();
    // Each try has its own number, which both callbacks carry, so a late answer to an earlier try
    // can be told from the current one.
    const unsigned attempt = ++sendAttempt_;
    // The callbacks hold a weak pointer, so a pending hand-over does not keep a closed form alive.
    auto weak = std::weak_ptr<MFMailComposeViewController>(
        std::static_pointer_cast<MFMailComposeViewController>(sharedController()));
    auto error = platform::startProgram(mailProgramArguments(), [weak, attempt](int status) {
        if (auto me = weak.lock()) me->handOverSettled(attempt, status);
    });
    // The program did not start, so no time limit is set. sending_ is cleared before mailChanged,
    // which enables the buttons again for another try.
    if (error) {
        sending_ = false;
        mailChanged();
        sendFailed(platform::Error::withDescription(kMailErrorDomain, error->code,
                                                    "The desktop's mail program (" + std::string(kMailProgram) +
                                                        ") could not be started: " + error->localizedDescription() +
                                                        "."));
        return;
    }
    // A program still running after kHandOverSeconds counts as having taken the mail:
    // handOverSettled gets no status and treats that like status 0.
    platform::RunLoop::main().performAfterDelay(platform::Target(weak), "mailHandedOver", {}, kHandOverSeconds,
                                                [weak, attempt] {
                                                    if (auto me = weak.lock())
                                                        me->handOverSettled(attempt, std::nullopt);
                                                });
}

void MFMailComposeViewController::handOverSettled(unsigned attempt, std::optional<int> status) {
    // The exit status and the time limit can both arrive; the first clears sending_ and the second
    // stops here. The number check also stops an answer to try 1 that comes while try 2 is
    // running.
    if (attempt != sendAttempt_ || !sending_) return;
    sending_ = false;
    // Removes the pending time limit by its target and name, so it does not fire after the exit
    // status has settled the matter.
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target(sharedController()),
                                                                      "mailHandedOver");
    mailChanged();
    if (!status || *status == 0) {
        // An earlier try may have failed; once the mail has left, that error no longer applies.
        sendError_.reset();
        finish(MFMailComposeResult::Sent, std::nullopt);
        return;
    }
    const std::string why = *status == kNoMailProgramStatus
                                ? "No mail program is set up on the desktop."
                                : "The desktop's mail program (" + std::string(kMailProgram) +
                                      ") did not take the mail (status " + std::to_string(*status) + ").";
    sendFailed(platform::Error::withDescription(kMailErrorDomain, *status, why));
}

// Keeps the error, so that leaving with Cancel later reports Failed and not Cancelled. The form
// stays open with its text, and no alert appears if it has already ended.
void MFMailComposeViewController::sendFailed(platform::Error error) {
    sendError_ = error;
    if (finished_) return;
    auto alert = UIView::create<UIAlertView>(
        kCannotSendTitle, error.localizedDescription() + " The message is still here: send it again, or cancel it.",
        std::weak_ptr<UIAlertViewDelegate>(), "OK", std::vector<std::string>{});
    alert->show();
}

// --- Ending ---

void MFMailComposeViewController::finish(MFMailComposeResult result, std::optional<platform::Error> error) {
    ZR_DCHECK_MAIN_THREAD();
    if (finished_) return;  // a second tap while the form goes away
    // Set before the delegate is called, so that a further call made from within the delegate
    // returns at the check above.
    finished_ = result;
    if (isViewLoaded()) {
        // Copies what was typed into the members, so they match the form as it was when it ended.
        to_ = toRecipients();
        subject_ = subject();
        body_ = messageBody();
        cc_ = typedCcRecipients();
        // The keyboard goes with the form.
        for (UIResponder* r :
             std::initializer_list<UIResponder*>{toField_.get(), ccField_.get(), subjectField_.get(), bodyView_.get()})
            if (r->isFirstResponder()) r->resignFirstResponder();
    }
    // With a delegate, closing the form is left to it; without one, the form dismisses itself if
    // it was presented.
    if (auto d = mailComposeDelegate()) {
        d->mailComposeControllerDidFinishWithResultError(*this, result, error);
    } else if (presentingViewController()) {
        dismissModalViewControllerAnimated(true);
    }
}

// Takes the same path as a real ending, so the delegate is told in the same way and a second call
// has no effect.
void MFMailComposeViewController::simulateFinishWithResult(MFMailComposeResult result,
                                                           std::optional<platform::Error> error) {
    finish(result, std::move(error));
}

// --- The form ---

std::shared_ptr<UIView> MFMailComposeViewController::headerLine(CGFloat y, CGFloat width, const std::string& caption,
                                                                const std::shared_ptr<UITextField>& field) {
    // Builds one line of the form: the caption at the left, the field over the remaining width,
    // and a hairline at the bottom. The field is passed in because the controller keeps it to read
    // the text later.
    auto line = UIView::create(CGRectMake(0, y, width, kLineHeight));
    line->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    line->setBackgroundColor(UIColor::whiteColor());
    auto label = UIView::create<UILabel>();
    label->setText(caption);
    label->setFont(UIFont::systemFontOfSize(kFontSize));
    label->setTextColor(kCaptionColor);
    label->setBackgroundColor(std::nullopt);
    // Rounded up so that a fraction of a point does not cut the caption short. The height of
    // kLineHeight - 1 leaves the last point to the hairline.
    const CGFloat captionW = std::ceil(label->sizeThatFits({}).width);
    label->setFrame(CGRectMake(kMargin, 0, captionW, kLineHeight - 1));
    line->addSubview(label);
    // With a caption 30 wide on a line of 320, the field starts at 8 + 30 + 6 = 44 and is 320 - 44
    // - 8 = 268 wide.
    const CGFloat fieldX = kMargin + captionW + kCaptionGap;
    field->setFrame(CGRectMake(fieldX, 0, width - fieldX - kMargin, kLineHeight - 1));
    field->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    field->setFont(UIFont::systemFontOfSize(kFontSize));
    field->setContentVerticalAlignment(UIControlContentVerticalAlignment::Center);
    field->setBorderStyle(UITextBorderStyle::None);
    line->addSubview(field);
    auto hairline = UIView::create(CGRectMake(0, kLineHeight - 1, width, 1));
    hairline->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    hairline->setBackgroundColor(kHairlineColor);
    line->addSubview(hairline);
    return line;
}

void MFMailComposeViewController::loadView() {
    const CGRect frame = UIScreen::mainScreen().applicationFrame();
    auto root = UIView::create(frame);
    root->setBackgroundColor(UIColor::whiteColor());
    const CGFloat width = frame.size.width;

    // The controller owns the buttons and fields that hold these actions, so a strong pointer in
    // them would form a cycle and keep the form from being freed.
    std::weak_ptr<UIViewController> weak = sharedController();
    // A person who leaves after a Send that failed ends the form with the failure: the mail
    // they meant to send did not leave.
    cancel_->setTargetAction(platform::Target(weak), "cancel", [weak](UIBarButtonItem&) {
        auto me = std::static_pointer_cast<MFMailComposeViewController>(weak.lock());
        if (!me) return;
        if (me->sendError_) {
            me->finish(MFMailComposeResult::Failed, me->sendError_);
        } else {
            me->finish(MFMailComposeResult::Cancelled, std::nullopt);
        }
    });
    send_->setTargetAction(platform::Target(weak), "send", [weak](UIBarButtonItem&) {
        if (auto me = std::static_pointer_cast<MFMailComposeViewController>(weak.lock())) me->send();
    });
    bar_->setFrame(CGRectMake(0, 0, width, UINavigationBar::kHeight));
    bar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    root->addSubview(bar_);
    bar_->reloadItems();

    toField_ = UIView::create<UITextField>();
    // From here on toRecipients reads this field, so it is filled at once from the member; the
    // other fields follow the same order.
    toField_->setText(joined(to_));
    ccField_ = UIView::create<UITextField>();
    // A joined list for display only: cc_ and bcc_ themselves stay separate, which
    // mailProgramArguments depends on.
    std::vector<std::string> copies = cc_;
    copies.insert(copies.end(), bcc_.begin(), bcc_.end());
    ccField_->setText(joined(copies));
    // Blind copies are shown with the copies but kept apart: the line is read-only.
    ccField_->setEnabled(bcc_.empty());
    subjectField_ = UIView::create<UITextField>();
    subjectField_->setText(subject_);
    // Runs on every edit of the three lines, so the title follows the subject and Send is enabled
    // as soon as an address is typed.
    auto changed = [weak](UIControl&, UIEvent*) {
        if (auto me = std::static_pointer_cast<MFMailComposeViewController>(weak.lock())) me->mailChanged();
    };
    for (const auto& field : {toField_, ccField_, subjectField_})
        field->addTargetActionForControlEvents(platform::Target(weak), "mailChanged", changed,
                                               UIControlEventEditingChanged);

    // Stacks the three lines below the bar. They take 3 * 44 = 132 points, and the body gets the
    // rest of the height.
    CGFloat y = UINavigationBar::kHeight;
    for (const auto& [caption, field] :
         {std::pair{"To:", toField_}, {"Cc/Bcc:", ccField_}, {"Subject:", subjectField_}}) {
        root->addSubview(headerLine(y, width, caption, field));
        y += kLineHeight;
    }
    bodyView_ = UIView::create<UITextView>(CGRectMake(0, y, width, frame.size.height - y));
    bodyView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    bodyView_->setFont(UIFont::systemFontOfSize(kFontSize));
    bodyView_->setText(body_);
    root->addSubview(bodyView_);
    setView(root);
    // The fields now answer for the mail, so the title and the Send button are worked out again
    // from them.
    mailChanged();
}

// --- The keyboard ---

void MFMailComposeViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    auto& center = platform::NotificationCenter::defaultCenter();
    const platform::Target token(keyboardToken_);
    // Removing first keeps a second appearance, without a disappearance between, from registering
    // the observers twice.
    center.removeObserver(token);
    auto weak = std::weak_ptr<MFMailComposeViewController>(
        std::static_pointer_cast<MFMailComposeViewController>(sharedController()));
    // Both observers share one token, so a single removeObserver takes them off together. Each
    // lambda copies `shows`, as it runs long after the loop has ended.
    for (auto [name, shows] : {std::pair{UIKeyboardWillShowNotification, true}, {UIKeyboardWillHideNotification, false}})
        center.addObserver(token, name, {}, [weak, shows = shows](const platform::Notification& n) {
            if (auto me = weak.lock()) me->keyboardChanged(n.userInfo, shows);
        });
}

void MFMailComposeViewController::viewWillDisappear(bool animated) {
    platform::NotificationCenter::defaultCenter().removeObserver(platform::Target(keyboardToken_));
    UIViewController::viewWillDisappear(animated);
}

// Fits the body's height to the space above the keyboard, and gives it the full height again when
// the keyboard hides.
void MFMailComposeViewController::keyboardChanged(const platform::Value& userInfo, bool shows) {
    ZR_DCHECK_MAIN_THREAD();
    if (!isViewLoaded() || !bodyView_) return;
    auto root = view();
    CGFloat bottom = root->bounds().size.height;
    auto window = root->window();
    const auto onScreen = CGRectFromString(userInfo[UIKeyboardFrameEndUserInfoKey].stringValue());
    // Without a window or a readable frame, `bottom` keeps the full height of the view.
    if (shows && window && onScreen) {
        // The keyboard's frame is in screen coordinates, so it goes through the window into the
        // root view's. The clamp keeps a keyboard that lies partly or wholly outside the view from
        // giving a bottom edge outside it.
        const CGRect keyboard = root->convertRectFromView(window->convertRectFromScreen(*onScreen), window.get());
        bottom = std::clamp(keyboard.origin.y, root->bounds().origin.y, bottom);
    }
    CGRect frame = bodyView_->frame();
    // With the keyboard's top at 244 and the body starting at 176, the body is 68 high. A keyboard
    // that reaches above the body's top gives 0, not a negative height.
    frame.size.height = std::max<CGFloat>(0, bottom - frame.origin.y);
    bodyView_->setFrame(frame);
    // Shrinking the body may leave the cursor hidden, so the selection is scrolled back into view
    // while the person is typing there.
    if (bodyView_->isEditing()) bodyView_->scrollRangeToVisible(bodyView_->selectedRange());
}

}  // namespace zr::ui
