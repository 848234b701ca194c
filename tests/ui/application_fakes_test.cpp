// The image picker and mail composer fakes: what they record and how the other side is
// played.
#include <gtest/gtest.h>

#include "ControllerTestSupport.h"
#include "ui/CGImage.h"

namespace zr::ui::testing {
namespace {

class FakesTest : public ControllerTest {};

class PickerDelegate : public UIImagePickerControllerDelegate, public MFMailComposeViewControllerDelegate {
public:
    std::map<std::string, std::shared_ptr<UIImage>> info;
    int cancels = 0;
    std::optional<MFMailComposeResult> mailResult;
    void imagePickerControllerDidFinishPickingMediaWithInfo(
        UIImagePickerController& picker, const std::map<std::string, std::shared_ptr<UIImage>>& i) override {
        info = i;
        picker.dismissModalViewControllerAnimated(true);
    }
    void imagePickerControllerDidCancel(UIImagePickerController&) override { ++cancels; }
    void mailComposeControllerDidFinishWithResultError(MFMailComposeViewController& c, MFMailComposeResult r,
                                                       const std::optional<platform::Error>&) override {
        mailResult = r;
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

}  // namespace
}  // namespace zr::ui::testing
