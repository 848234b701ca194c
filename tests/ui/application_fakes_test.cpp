// The image picker and mail composer stand-ins: what they record and how the other side is
// played (the mail form by touches and typed text, as a person ends it).
#include <gtest/gtest.h>

#include "ControllerTestSupport.h"
#include "ui/CGImage.h"
#include "ui/UITextField.h"
#include "ui/ViewFinder.h"

namespace zr::ui::testing {
namespace {

class FakesTest : public ControllerTest {};

class PickerDelegate : public UIImagePickerControllerDelegate, public MFMailComposeViewControllerDelegate {
public:
    std::map<std::string, std::shared_ptr<UIImage>> info;
    int cancels = 0;
    std::optional<MFMailComposeResult> mailResult;
    int mailEnds = 0;
    void imagePickerControllerDidFinishPickingMediaWithInfo(
        UIImagePickerController& picker, const std::map<std::string, std::shared_ptr<UIImage>>& i) override {
        info = i;
        picker.dismissModalViewControllerAnimated(true);
    }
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
    EXPECT_EQ(d->info.at(UIImagePickerControllerOriginalImage), image);
    EXPECT_EQ(d->info.count(UIImagePickerControllerEditedImage), 0u);
    EXPECT_EQ(settings->modalViewController(), nullptr);
    picker->simulateCancel();
    EXPECT_EQ(d->cancels, 1);
}

TEST_F(FakesTest, MailComposerRecordsTheMessage) {
    EXPECT_TRUE(MFMailComposeViewController::canSendMail());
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

class MailFormTest : public FakesTest {
protected:
    /// A form presented over a root screen, its delegate `d` (none when `withDelegate` is false).
    std::shared_ptr<MFMailComposeViewController> present(std::vector<std::string> to, bool withDelegate = true) {
        root = make("Root");
        window->setRootViewController(root);
        auto mail = UIViewController::create<MFMailComposeViewController>();
        if (withDelegate) mail->setMailComposeDelegate(d);
        mail->setToRecipients(std::move(to));
        root->presentModalViewControllerAnimated(mail, true);
        advance(UIViewController::kTransitionDuration);
        return mail;
    }
    /// The field beside `caption` is tapped and given `text`, as a person types.
    void typeInto(const std::string& caption, const std::string& text) {
        auto field = findControlByCaption<UITextField>(*window, caption, "text field");
        ASSERT_TRUE(field) << field.error;
        const CGRect frame = (*field)->convertRectToView((*field)->bounds(), nullptr);
        tapAtPoint(*window, {CGRectGetMidX(frame), CGRectGetMidY(frame)});
        ASSERT_TRUE((*field)->isFirstResponder()) << caption;
        ASSERT_TRUE(window->deliverText(text));
    }
    std::shared_ptr<LoggingController> root;
    std::shared_ptr<PickerDelegate> d = std::make_shared<PickerDelegate>();
};

TEST_F(MailFormTest, EachButtonEndsTheFormWithItsResult) {
    const struct {
        const char* button;
        MFMailComposeResult result;
    } cases[] = {{"Cancel", MFMailComposeResult::Cancelled}, {"Send", MFMailComposeResult::Sent}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        d->mailEnds = 0;
        auto mail = present({"help@example.invalid"});
        // What the program put on it shows.
        for (const char* text : {"Cancel", "New Message", "Send", "To:", "help@example.invalid", "Cc/Bcc:", "Subject:"})
            EXPECT_TRUE(containsVisibleText(*window, text)) << text << " in " << describeVisibleTexts(*window);
        EXPECT_EQ(tapText(*window, c.button), "");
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
    EXPECT_NE(tapText(*window, "Send"), "") << "no recipient: Send is disabled";
    EXPECT_FALSE(d->mailResult);
    typeInto("To:", "a@example.invalid, b@example.invalid");
    typeInto("Subject:", "Pads");
    EXPECT_TRUE(containsVisibleText(*window, "Pads")) << describeVisibleTexts(*window);
    EXPECT_FALSE(containsVisibleText(*window, "New Message")) << "the subject is the title";
    ASSERT_EQ(tapText(*window, "Send"), "");
    EXPECT_EQ(d->mailResult, MFMailComposeResult::Sent);
    EXPECT_EQ(mail->toRecipients(), (std::vector<std::string>{"a@example.invalid", "b@example.invalid"}));
    EXPECT_EQ(mail->subject(), "Pads");
    EXPECT_FALSE(window->deliverText("lost")) << "the keyboard went with the form";
}

TEST_F(MailFormTest, WithoutADelegateTheFormStillGoes) {
    auto mail = present({"help@example.invalid"}, false);
    ASSERT_EQ(tapText(*window, "Cancel"), "");
    advance(UIViewController::kTransitionDuration);
    EXPECT_EQ(root->modalViewController(), nullptr);
    EXPECT_EQ(mail->finishedResult(), MFMailComposeResult::Cancelled);
}

}  // namespace
}  // namespace zr::ui::testing
