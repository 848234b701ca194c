// The image picker and mail composer stand-ins: what they record and how the other side is
// played (the mail form by touches and typed text, as a person ends it; its Send against a
// stand-in of the desktop's mail program, tests/peers/mail/xdg-email, first on PATH).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ControllerTestSupport.h"
#include "common/RealServers.h"
#include "ui/CGImage.h"
#include "ui/UIAlertView.h"
#include "ui/UITextField.h"
#include "ui/ViewFinder.h"

namespace zr::ui::testing {
namespace {

// Shared base of the picker and mail tests. They present a controller over a root screen, end it
// by a simulate call or by taps, and check two things: what the delegate was told and whether the
// root still has a modal screen.
class FakesTest : public ControllerTest {};

// One delegate plays both roles. It keeps what it was told and dismisses the controller itself, so
// a root without a modal screen afterwards shows that the callback arrived.
class PickerDelegate : public UIImagePickerControllerDelegate, public MFMailComposeViewControllerDelegate {
public:
    std::map<std::string, std::shared_ptr<UIImage>> info;
    int cancels = 0;
    // Empty until the delegate is called, which keeps "not told yet" apart from Cancelled. The
    // counter beside it exposes a second call, which the last result alone would hide.
    std::optional<MFMailComposeResult> mailResult;
    int mailEnds = 0;
    void imagePickerControllerDidFinishPickingMediaWithInfo(
        UIImagePickerController& picker, const std::map<std::string, std::shared_ptr<UIImage>>& i) override {
        info = i;
        picker.dismissModalViewControllerAnimated(true);
    }
    // Only counts and does not dismiss; the picker test cancels after the picker has already gone.
    void imagePickerControllerDidCancel(UIImagePickerController&) override { ++cancels; }
    void mailComposeControllerDidFinishWithResultError(MFMailComposeViewController& c, MFMailComposeResult r,
                                                       const std::optional<platform::Error>&) override {
        mailResult = r;
        ++mailEnds;
        c.dismissModalViewControllerAnimated(true);
    }
};

TEST_F(FakesTest, ImagePickerHandsTheOriginalImage) {
    EXPECT_TRUE(UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType::PhotoLibrary));
    EXPECT_FALSE(UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType::Camera));
    auto settings = make("Settings");
    window->setRootViewController(settings);
    auto picker = UIViewController::create<UIImagePickerController>();
    auto d = std::make_shared<PickerDelegate>();
    picker->setDelegate(d);
    settings->presentModalViewControllerAnimated(picker, true);
    auto image = UIImage::imageWithCGImageScale(CGImage::createTransparent(4, 4));
    picker->simulatePickImage(image);
    // Compares pointers: the delegate must get the very image that was picked, not an equal copy.
    // No edited image comes with it.
    EXPECT_EQ(d->info.at(UIImagePickerControllerOriginalImage), image);
    EXPECT_EQ(d->info.count(UIImagePickerControllerEditedImage), 0u);
    EXPECT_EQ(settings->modalViewController(), nullptr);
    picker->simulateCancel();
    EXPECT_EQ(d->cancels, 1);
}

TEST_F(FakesTest, MailComposerRecordsTheMessage) {
    EXPECT_TRUE(MFMailComposeViewController::canSendMail());
    // The switch changes what canSendMail() answers; the form below is still created, presented
    // and finished with it off.
    MFMailComposeViewController::setCanSendMailForTesting(false);
    EXPECT_FALSE(MFMailComposeViewController::canSendMail());
    auto root = make("Root");
    window->setRootViewController(root);
    auto mail = UIViewController::create<MFMailComposeViewController>();
    auto d = std::make_shared<PickerDelegate>();
    mail->setMailComposeDelegate(d);
    mail->setSubject("Profile");
    mail->setToRecipients({"a@example.invalid"});
    mail->setMessageBodyIsHTML("<b>hi</b>", true);
    mail->addAttachmentDataMimeTypeFileName(platform::Data{1, 2, 3}, "application/zip", "p.zip");
    root->presentModalViewControllerAnimated(mail, true);
    EXPECT_EQ(mail->toRecipients(), std::vector<std::string>{"a@example.invalid"});
    EXPECT_EQ(mail->attachments().at(0).fileName, "p.zip");
    mail->simulateFinishWithResult(MFMailComposeResult::Sent);
    EXPECT_EQ(d->mailResult, MFMailComposeResult::Sent);
    EXPECT_EQ(root->modalViewController(), nullptr);
}

// Lets Send run a separate program, found through PATH, that writes its arguments to a file in
// this fixture's temporary folder. PATH and the ZR_MAIL_ variables belong to the whole process, so
// the destructor has to put them back for the tests that follow.
class MailFormTest : public FakesTest {
protected:
    MailFormTest() {
        // Copied into a string at once, because the pointer from getenv may no longer hold once
        // setenv changes the variable. Without a PATH the old value stays empty.
        if (const char* path = std::getenv("PATH")) oldPath_ = path;
        ::setenv("PATH", (std::string(ZR_SOURCE_DIR) + "/tests/peers/mail:" + oldPath_).c_str(), 1);
        ::setenv("ZR_MAIL_RECORD", record_.c_str(), 1);
    }
    ~MailFormTest() override {
        ::setenv("PATH", oldPath_.c_str(), 1);
        // Also clears the status and hold variables that single tests set, so a test that stops
        // early at a failed assert does not pass them on to the next one.
        for (const char* name : {"ZR_MAIL_RECORD", "ZR_MAIL_STATUS", "ZR_MAIL_HOLD"}) ::unsetenv(name);
        UIAlertPanel::resetForTesting();
    }
    /// What the mail program was given, each argument a line, "--" after each run.
    std::string recorded() const {
        // If the mail program never ran there is no file, and the result is an empty string rather
        // than an error.
        std::ifstream in(record_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    /// Send tapped; back when the mail program answered: the form ended, or an alert says why not.
    void tapSend(MFMailComposeViewController& mail) {
        // tapText answers with an empty string on success and otherwise with the reason. A failed
        // assert leaves only this helper, and the calling test carries on.
        ASSERT_EQ(tapText(*window, "Send"), "");
        // The answer comes from another process, so this waits for an outcome instead of a fixed
        // time. An alert left open from earlier would end the wait at once, so dismiss it before
        // calling this again.
        platform::RunLoop::main().runUntil([&] { return mail.finishedResult() || UIAlertPanel::topAlertView(); });
        advance(0.5);  // the alert has come in
    }
    /// A form presented over a root screen, its delegate `d` (none when `withDelegate` is false).
    std::shared_ptr<MFMailComposeViewController> present(std::vector<std::string> to, bool withDelegate = true) {
        // Each call puts up a fresh root, so a loop can present one form after another without
        // leftovers from the last.
        root = make("Root");
        window->setRootViewController(root);
        auto mail = UIViewController::create<MFMailComposeViewController>();
        if (withDelegate) mail->setMailComposeDelegate(d);
        mail->setToRecipients(std::move(to));
        root->presentModalViewControllerAnimated(mail, true);
        // The presenting transition has to be over before a test starts tapping.
        advance(UIViewController::kTransitionDuration);
        return mail;
    }
    /// The field beside `caption` is tapped and given `text`, as a person types.
    void typeInto(const std::string& caption, const std::string& text) {
        auto field = findControlByCaption<UITextField>(*window, caption, "text field");
        ASSERT_TRUE(field) << field.error;
        // A null target view means window coordinates, which is what tapAtPoint needs.
        const CGRect frame = (*field)->convertRectToView((*field)->bounds(), nullptr);
        // A touch in the middle of the field instead of a direct call for focus, so the check
        // below also proves that the field can be reached by a finger.
        tapAtPoint(*window, {CGRectGetMidX(frame), CGRectGetMidY(frame)});
        ASSERT_TRUE((*field)->isFirstResponder()) << caption;
        ASSERT_TRUE(window->deliverText(text));
    }
    std::shared_ptr<LoggingController> root;
    // One delegate serves the whole test, so loops that present several forms must clear what it
    // recorded in between.
    std::shared_ptr<PickerDelegate> d = std::make_shared<PickerDelegate>();
    zr::testing::TempFolder folder_;
    // Built from folder_, which must stay declared above it, since members are initialised in the
    // order of their declaration.
    std::string record_ = (folder_.path / "mail.txt").string();
    std::string oldPath_;
};

TEST_F(MailFormTest, EachButtonEndsTheFormWithItsResult) {
    const struct {
        const char* button;
        MFMailComposeResult result;
    } cases[] = {{"Cancel", MFMailComposeResult::Cancelled}, {"Send", MFMailComposeResult::Sent}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // The result can stay from the previous round because the next case expects a different
        // one; the count cannot, since each form must report exactly once.
        d->mailEnds = 0;
        auto mail = present({"help@example.invalid"});
        // What the program put on it shows.
        for (const char* text : {"Cancel", "New Message", "Send", "To:", "help@example.invalid", "Cc/Bcc:", "Subject:"})
            EXPECT_TRUE(containsVisibleText(*window, text)) << text << " in " << describeVisibleTexts(*window);
        EXPECT_EQ(tapText(*window, c.button), "");
        // Send ends the form only when the mail program has answered, so the test waits for the
        // result rather than reading it right after the tap.
        platform::RunLoop::main().runUntil([&] { return mail->finishedResult().has_value(); });
        EXPECT_EQ(d->mailResult, c.result);
        EXPECT_EQ(mail->finishedResult(), c.result);
        advance(UIViewController::kTransitionDuration);
        EXPECT_EQ(root->modalViewController(), nullptr) << "the delegate dismissed it";
        EXPECT_FALSE(containsVisibleText(*window, "New Message"));
        // A tap that reaches the form as it goes (its button pressed again) tells nobody twice.
        mail->sendButton()->sendAction();
        mail->cancelButton()->sendAction();
        EXPECT_EQ(d->mailEnds, 1);
    }
}

TEST_F(MailFormTest, APersonWritesTheMailAndSendsIt) {
    auto mail = present({});
    // Here a non-empty answer is wanted: it is the reason why the tap could not be made.
    EXPECT_NE(tapText(*window, "Send"), "") << "no recipient: Send is disabled";
    EXPECT_FALSE(d->mailResult);
    // The typed text is split at the comma and the space is dropped, which gives the two
    // recipients checked below.
    typeInto("To:", "a@example.invalid, b@example.invalid");
    typeInto("Subject:", "Pads");
    EXPECT_TRUE(containsVisibleText(*window, "Pads")) << describeVisibleTexts(*window);
    EXPECT_FALSE(containsVisibleText(*window, "New Message")) << "the subject is the title";
    tapSend(*mail);
    EXPECT_EQ(d->mailResult, MFMailComposeResult::Sent);
    EXPECT_EQ(mail->toRecipients(), (std::vector<std::string>{"a@example.invalid", "b@example.invalid"}));
    EXPECT_EQ(mail->subject(), "Pads");
    // deliverText answers false when no view has the focus.
    EXPECT_FALSE(window->deliverText("lost")) << "the keyboard went with the form";
    // Each recipient gets its own --to, and the empty body adds no --body at all. The single "--"
    // at the end shows that the program ran once.
    EXPECT_EQ(recorded(), "--utf8\n--to\na@example.invalid\n--to\nb@example.invalid\n--subject\nPads\n--\n");
}

TEST_F(MailFormTest, EveryPartOfTheMailReachesTheMailProgramAsItsOwnArgument) {
    // Not made through present(), which only takes recipients: copies, subject and body are to be
    // on the form before it is shown.
    root = make("Root");
    window->setRootViewController(root);
    auto mail = UIViewController::create<MFMailComposeViewController>();
    mail->setMailComposeDelegate(d);
    // Texts a shell or an option parser would take for something else stay what they are.
    mail->setToRecipients({"--attach", "a@example.invalid"});
    mail->setCcRecipients({"c@example.invalid"});
    mail->setBccRecipients({"b@example.invalid"});
    mail->setSubject("Pads; $(true) & more");
    mail->setMessageBodyIsHTML("Line one\n-- line two", false);
    root->presentModalViewControllerAnimated(mail, true);
    advance(UIViewController::kTransitionDuration);
    tapSend(*mail);
    EXPECT_EQ(d->mailResult, MFMailComposeResult::Sent);
    // The body is one argument that spans two lines of the record. Its "-- line two" is part of
    // that text, while the bare "--" after it marks the end of the run.
    EXPECT_EQ(recorded(),
              "--utf8\n--to\n--attach\n--to\na@example.invalid\n--cc\nc@example.invalid\n--bcc\nb@example.invalid\n"
              "--subject\nPads; $(true) & more\n--body\nLine one\n-- line two\n--\n");
}

// Each case breaks the sending in one way, by PATH or by the program's exit status, and walks the
// same path: alert, OK, form still there, Cancel. The last part sends twice from one form, first
// failing and then succeeding.
TEST_F(MailFormTest, AMailThatDidNotLeaveKeepsTheFormAndEndsItAsFailed) {
    const struct {
        const char* name;
        const char* path;  // PATH while Send is tapped (none: the stand-in's)
        const char* status;
        const char* says;
    } cases[] = {
        {"no mail program on PATH", "/nonexistent", nullptr, "could not be started"},
        {"no mail program set up", nullptr, "3", "No mail program is set up"},
        {"the mail program failed", nullptr, "4", "status 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        d->mailResult.reset();
        d->mailEnds = 0;
        // Keeps the fixture's PATH as a copy, to be restored right after Send so that the next
        // case finds the mail program again.
        const std::string stand_in = std::getenv("PATH");
        if (c.path) ::setenv("PATH", c.path, 1);
        if (c.status) ::setenv("ZR_MAIL_STATUS", c.status, 1);
        auto mail = present({"help@example.invalid"});
        typeInto("Subject:", "Kept");
        // Comes back because of the alert; the form has no result yet.
        tapSend(*mail);
        ::setenv("PATH", stand_in.c_str(), 1);
        ::unsetenv("ZR_MAIL_STATUS");
        auto alert = UIAlertPanel::topAlertView();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), MFMailComposeViewController::kCannotSendTitle);
        EXPECT_NE(alert->message().find(c.says), std::string::npos) << alert->message();
        EXPECT_FALSE(d->mailResult) << "the delegate hears nothing yet";
        ASSERT_EQ(tapPanelButton(*window, "OK"), "");
        // Gives the alert time to leave before the form beneath it is checked and tapped.
        advance(1);
        // The form is still there with what was typed, and Send can be tried again.
        EXPECT_EQ(root->modalViewController(), mail);
        EXPECT_TRUE(containsVisibleText(*window, "Kept")) << describeVisibleTexts(*window);
        EXPECT_TRUE(mail->sendButton()->isEnabled());
        ASSERT_EQ(tapText(*window, "Cancel"), "");
        // After a failed Send, Cancel reports Failed and not Cancelled, so the caller learns that
        // the mail was tried and did not leave.
        EXPECT_EQ(d->mailResult, MFMailComposeResult::Failed);
        EXPECT_EQ(mail->finishedResult(), MFMailComposeResult::Failed);
        advance(UIViewController::kTransitionDuration);
    }
    // Tried again once the mail program takes it, the mail leaves.
    ::setenv("ZR_MAIL_STATUS", "4", 1);
    auto mail = present({"help@example.invalid"});
    tapSend(*mail);
    // The alert must be gone before the second tapSend, whose wait would otherwise end on it.
    ASSERT_EQ(tapPanelButton(*window, "OK"), "");
    ::unsetenv("ZR_MAIL_STATUS");
    tapSend(*mail);
    EXPECT_EQ(d->mailResult, MFMailComposeResult::Sent);
    // The successful try also clears the error kept from the failed one.
    EXPECT_FALSE(mail->sendError());
}

TEST_F(MailFormTest, AMailProgramThatStaysOpenHasTakenTheMail) {
    ::setenv("ZR_MAIL_HOLD", "2", 1);
    auto mail = present({"help@example.invalid"});
    // Taps directly instead of calling tapSend, which would wait until the form had ended and
    // leave nothing to check in between.
    ASSERT_EQ(tapText(*window, "Send"), "");
    EXPECT_FALSE(mail->sendButton()->isEnabled()) << "one Send at a time";
    // Stops half a second before the hand-over limit, while the program is still running. The
    // Cancel below must then have no effect, and its answer is not checked.
    advance(MFMailComposeViewController::kHandOverSeconds - 0.5);
    // The mail may still leave: a Cancel now would tell the caller it did not.
    tapText(*window, "Cancel");
    EXPECT_FALSE(d->mailResult);
    // Reaches the limit exactly. A program still open by then counts as having taken the mail, so
    // the result is Sent without its exit status.
    advance(0.5);
    EXPECT_EQ(d->mailResult, MFMailComposeResult::Sent);
}

// With no delegate there is nobody to dismiss the form, so it has to leave the screen by itself
// and still keep its result.
TEST_F(MailFormTest, WithoutADelegateTheFormStillGoes) {
    auto mail = present({"help@example.invalid"}, false);
    ASSERT_EQ(tapText(*window, "Cancel"), "");
    advance(UIViewController::kTransitionDuration);
    EXPECT_EQ(root->modalViewController(), nullptr);
    EXPECT_EQ(mail->finishedResult(), MFMailComposeResult::Cancelled);
}

}  // namespace
}  // namespace zr::ui::testing
