// The system's mail form, as a person sees it: a navigation bar with Cancel, the subject (or
// "New Message") and Send; the lines "To:", "Cc/Bcc:" and "Subject:"; the body below them.
// The recipients, the subject and the body are what the program set, and a person can edit
// them (recipients separated by commas); Send is enabled while the mail has a recipient.
//
// Send hands the mail to the desktop's mail program (`xdg-email`, found on PATH, with the
// recipients, copies, blind copies, subject and body as its arguments) and ends the form with
// Sent once that program took it: it ended well, or it is still running after
// kHandOverSeconds (a mail program that opens its own window keeps running while a person
// writes). When it could not be started or ended with a failure, the form stays with
// everything typed in it and an alert says that the mail could not be sent; Send can be
// tried again, and Cancel then ends the form with Failed and the reason, so the program
// learns that a mail a person meant to send did not leave.
//
// While the keyboard shows, the body ends above it and follows the caret, so that a long
// mail is written in sight.
//
// Cancel ends the form with Cancelled, Send with Sent: the delegate is told and dismisses the
// form (the program's part, as on the platform); a form without a delegate dismisses itself,
// so a person is never left in it. The form keeps the mail as it was when it ended
// (`finishedResult`).
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Value.h"
#include "ui/UIBarButtonItem.h"
#include "ui/UINavigationBar.h"
#include "ui/UITextField.h"
#include "ui/UITextView.h"
#include "ui/UIViewController.h"

namespace zr::ui {

enum class MFMailComposeResult { Cancelled = 0, Saved, Sent, Failed };

class MFMailComposeViewController;

class MFMailComposeViewControllerDelegate {
public:
    virtual ~MFMailComposeViewControllerDelegate() = default;
    virtual void mailComposeControllerDidFinishWithResultError(MFMailComposeViewController& controller,
                                                               MFMailComposeResult result,
                                                               const std::optional<platform::Error>& error) {
        (void)controller, (void)result, (void)error;
    }
};

struct MFMailAttachment {
    platform::Data data;
    std::string mimeType;
    std::string fileName;
};

class MFMailComposeViewController : public UIViewController {
public:
    /// The title while the mail has no subject.
    static constexpr const char* kUntitled = "New Message";
    /// The desktop's program that takes a mail to send, looked up on PATH.
    static constexpr const char* kMailProgram = "xdg-email";
    /// A mail program still running this long after Send has taken the mail.
    static constexpr double kHandOverSeconds = 3.0;
    /// The alert's title when the mail could not be handed over.
    static constexpr const char* kCannotSendTitle = "Cannot Send Mail";

    MFMailComposeViewController();

    // Whether a mail account is set up (YES unless a test says otherwise).
    static bool canSendMail();
    static void setCanSendMailForTesting(bool can);

    /// The form's own bar (its style is the program's to set).
    const std::shared_ptr<UINavigationBar>& navigationBar() const { return bar_; }

    // What the mail holds: as set, or as a person has edited it since.
    void setSubject(std::string s);
    std::string subject() const;
    void setToRecipients(std::vector<std::string> r);
    std::vector<std::string> toRecipients() const;
    void setCcRecipients(std::vector<std::string> r);
    const std::vector<std::string>& ccRecipients() const { return cc_; }
    void setBccRecipients(std::vector<std::string> r);
    const std::vector<std::string>& bccRecipients() const { return bcc_; }
    void setMessageBodyIsHTML(std::string body, bool isHTML);
    std::string messageBody() const;
    bool messageBodyIsHTML() const { return bodyIsHTML_; }
    void addAttachmentDataMimeTypeFileName(platform::Data data, std::string mimeType, std::string fileName) {
        attachments_.push_back({std::move(data), std::move(mimeType), std::move(fileName)});
    }
    const std::vector<MFMailAttachment>& attachments() const { return attachments_; }
    std::shared_ptr<MFMailComposeViewControllerDelegate> mailComposeDelegate() const { return delegate_.lock(); }
    void setMailComposeDelegate(std::weak_ptr<MFMailComposeViewControllerDelegate> d) { delegate_ = std::move(d); }

    /// How the form ended, once it has.
    std::optional<MFMailComposeResult> finishedResult() const { return finished_; }
    /// Why the last Send did not hand the mail over (cleared by a Send that did).
    const std::optional<platform::Error>& sendError() const { return sendError_; }
    /// The mail program's arguments for the mail as it stands (its name first).
    std::vector<std::string> mailProgramArguments() const;
    /// The bar's buttons.
    const std::shared_ptr<UIBarButtonItem>& cancelButton() const { return cancel_; }
    const std::shared_ptr<UIBarButtonItem>& sendButton() const { return send_; }

    /// Ends the form with a result no button gives (saved, failed) as the mail system would.
    void simulateFinishWithResult(MFMailComposeResult result, std::optional<platform::Error> error = std::nullopt);

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    /// The body ends above the keyboard while it shows, and keeps the line being typed in
    /// sight; `userInfo` is the keyboard notification's (its frame on the screen).
    void keyboardChanged(const platform::Value& userInfo, bool shows);
    /// Tells the delegate (or, without one, dismisses the form); once.
    void finish(MFMailComposeResult result, std::optional<platform::Error> error);
    /// The Cc addresses as they stand: the Cc field's while it shows them (it is not the Cc
    /// list when there is a Bcc list too), else the list given.
    std::vector<std::string> typedCcRecipients() const;
    /// The title and Send's state after the mail changed.
    void mailChanged();
    /// Send: the mail goes to the mail program.
    void send();
    /// The mail program of attempt `attempt` ended with `status`, or (none) still runs.
    void handOverSettled(unsigned attempt, std::optional<int> status);
    /// The mail did not leave: the form stays and says why.
    void sendFailed(platform::Error error);
    /// One line of the header: a grey caption and the field beside it, on a hairline.
    std::shared_ptr<UIView> headerLine(CGFloat y, CGFloat width, const std::string& caption,
                                       const std::shared_ptr<UITextField>& field);

    std::shared_ptr<UINavigationBar> bar_;
    UINavigationItem item_;
    std::shared_ptr<UIBarButtonItem> cancel_, send_;
    std::shared_ptr<UITextField> toField_, ccField_, subjectField_;
    std::shared_ptr<UITextView> bodyView_;
    std::string subject_, body_;
    bool bodyIsHTML_ = false;
    std::vector<std::string> to_, cc_, bcc_;
    std::vector<MFMailAttachment> attachments_;
    std::weak_ptr<MFMailComposeViewControllerDelegate> delegate_;
    std::optional<MFMailComposeResult> finished_;
    std::optional<platform::Error> sendError_;
    bool sending_ = false;
    unsigned sendAttempt_ = 0;
    /// Observes the keyboard while the form shows.
    std::shared_ptr<int> keyboardToken_ = std::make_shared<int>(0);
};

}  // namespace zr::ui
