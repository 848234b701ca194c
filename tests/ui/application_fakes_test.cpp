// The web view, image picker and mail composer fakes: what they record and
// how the other side is played.
#include <gtest/gtest.h>

#include "ControllerTestSupport.h"
#include "ui/CGImage.h"

namespace zr::ui::testing {
namespace {

class FakesTest : public ControllerTest {};

class WebDelegate : public UIWebViewDelegate {
public:
    explicit WebDelegate(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    bool webViewShouldStartLoadWithRequestNavigationType(UIWebView&, const platform::URLRequest& r,
                                                         UIWebViewNavigationType t) override {
        log_->push_back("should " + r.url + " " + std::to_string(static_cast<int>(t)));
        return r.url.rfind("blocked:", 0) != 0;
    }
    void webViewDidStartLoad(UIWebView&) override { log_->push_back("start"); }
    void webViewDidFinishLoad(UIWebView&) override { log_->push_back("finish"); }
    void webViewDidFailLoadWithError(UIWebView&, const platform::Error& e) override {
        log_->push_back("fail " + std::to_string(e.code));
    }

private:
    std::shared_ptr<Log> log_;
};

platform::URLRequest req(std::string url) {
    platform::URLRequest r;
    r.url = std::move(url);
    return r;
}

TEST_F(FakesTest, WebViewRecordsLoadsAndHistory) {
    auto web = UIView::create<UIWebView>(CGRectMake(0, 0, 320, 400));
    auto d = std::make_shared<WebDelegate>(log);
    web->setDelegate(d);
    web->loadRequest(req("http://a/"));
    web->simulateFinishLoad();
    web->simulateLinkTap(req("http://b/"));
    web->simulateFailLoad(platform::Error("NSURLErrorDomain", -1009));
    web->loadRequest(req("blocked:x"));
    EXPECT_EQ(takeLog(), Log({"should http://a/ 5", "start", "finish", "should http://b/ 0", "start", "fail -1009",
                              "should blocked:x 5"}));
    EXPECT_EQ(web->requestedLoads().size(), 3u);
    EXPECT_EQ(web->request()->url, "http://b/");
    EXPECT_TRUE(web->canGoBack());
    web->goBack();
    EXPECT_EQ(web->request()->url, "http://a/");
    EXPECT_TRUE(web->canGoForward());
    web->setJavaScriptResult("document.title", "Home");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "Home");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("other"), "");
    EXPECT_EQ(web->evaluatedScripts().size(), 2u);
}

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
