// Fakes of the system's web view, image picker and mail composer. They load,
// pick and send nothing; they record what the screens ask of them and let
// the test (or the simulator) play the other side: finish or fail a load,
// pick an image or cancel, finish a mail with a result.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/URLRequest.h"
#include "platform/Value.h"
#include "ui/UIImage.h"
#include "ui/UIViewController.h"

namespace zr::ui {

class UIWebView;

enum class UIWebViewNavigationType { LinkClicked = 0, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

class UIWebViewDelegate {
public:
    virtual ~UIWebViewDelegate() = default;
    virtual bool webViewShouldStartLoadWithRequestNavigationType(UIWebView& w, const platform::URLRequest& r,
                                                                 UIWebViewNavigationType t) {
        (void)w, (void)r, (void)t;
        return true;
    }
    virtual void webViewDidStartLoad(UIWebView& w) { (void)w; }
    virtual void webViewDidFinishLoad(UIWebView& w) { (void)w; }
    virtual void webViewDidFailLoadWithError(UIWebView& w, const platform::Error& e) { (void)w, (void)e; }
};

class UIWebView : public UIView {
public:
    explicit UIWebView(CGRect frame = CGRectZero) : UIView(frame) {}

    std::shared_ptr<UIWebViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIWebViewDelegate> d) { delegate_ = std::move(d); }
    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool s) { scalesPageToFit_ = s; }

    void loadRequest(const platform::URLRequest& request);
    void loadHTMLStringBaseURL(std::string html, std::string baseURL);
    // The result set for this script with setJavaScriptResult, else "".
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script);
    void goBack();
    void goForward();
    void reload();
    void stopLoading();
    bool canGoBack() const { return position_ > 0; }
    bool canGoForward() const { return position_ + 1 < history_.size(); }
    bool isLoading() const { return loading_; }
    // The page shown (or loading), if any.
    std::optional<platform::URLRequest> request() const;

    // --- Records ---
    // Every request asked for, in order (also those the delegate refused).
    const std::vector<platform::URLRequest>& requestedLoads() const { return requested_; }
    const std::vector<std::string>& loadedHTML() const { return html_; }
    const std::vector<std::string>& evaluatedScripts() const { return scripts_; }
    int stopCount() const { return stops_; }

    // --- The page's side ---
    void setJavaScriptResult(const std::string& script, std::string result) { jsResults_[script] = std::move(result); }
    void simulateFinishLoad();
    void simulateFailLoad(const platform::Error& error);
    void simulateLinkTap(const platform::URLRequest& request);

private:
    void start(const platform::URLRequest& request, UIWebViewNavigationType type, bool newEntry);

    std::weak_ptr<UIWebViewDelegate> delegate_;
    bool scalesPageToFit_ = false;
    bool loading_ = false;
    std::vector<platform::URLRequest> history_;
    std::size_t position_ = 0;
    std::vector<platform::URLRequest> requested_;
    std::vector<std::string> html_, scripts_;
    std::map<std::string, std::string> jsResults_;
    int stops_ = 0;
};

// --- Image picker ---

enum class UIImagePickerControllerSourceType { PhotoLibrary = 0, Camera, SavedPhotosAlbum };

inline constexpr const char* UIImagePickerControllerOriginalImage = "UIImagePickerControllerOriginalImage";
inline constexpr const char* UIImagePickerControllerEditedImage = "UIImagePickerControllerEditedImage";

class UIImagePickerController;

class UIImagePickerControllerDelegate {
public:
    virtual ~UIImagePickerControllerDelegate() = default;
    virtual void imagePickerControllerDidFinishPickingMediaWithInfo(
        UIImagePickerController& picker, const std::map<std::string, std::shared_ptr<UIImage>>& info) {
        (void)picker, (void)info;
    }
    virtual void imagePickerControllerDidCancel(UIImagePickerController& picker) { (void)picker; }
};

class UIImagePickerController : public UIViewController {
public:
    // By default the photo library and the saved album exist, a camera not.
    static bool isSourceTypeAvailable(UIImagePickerControllerSourceType type);
    static void setSourceTypeAvailableForTesting(UIImagePickerControllerSourceType type, bool available);
    static void resetForTesting();

    UIImagePickerControllerSourceType sourceType() const { return sourceType_; }
    void setSourceType(UIImagePickerControllerSourceType t) { sourceType_ = t; }
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool a) { allowsEditing_ = a; }
    std::shared_ptr<UIImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIImagePickerControllerDelegate> d) { delegate_ = std::move(d); }

    // The user's side. Picking gives the original image (and, with editing
    // allowed, the same image as the edited one).
    void simulatePickImage(const std::shared_ptr<UIImage>& image);
    void simulateCancel();

private:
    UIImagePickerControllerSourceType sourceType_ = UIImagePickerControllerSourceType::PhotoLibrary;
    bool allowsEditing_ = false;
    std::weak_ptr<UIImagePickerControllerDelegate> delegate_;
};

// --- Mail composer ---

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
    // Whether a mail account is set up (YES unless a test says otherwise).
    static bool canSendMail();
    static void setCanSendMailForTesting(bool can);

    void setSubject(std::string s) { subject_ = std::move(s); }
    const std::string& subject() const { return subject_; }
    void setToRecipients(std::vector<std::string> r) { to_ = std::move(r); }
    const std::vector<std::string>& toRecipients() const { return to_; }
    void setCcRecipients(std::vector<std::string> r) { cc_ = std::move(r); }
    const std::vector<std::string>& ccRecipients() const { return cc_; }
    void setBccRecipients(std::vector<std::string> r) { bcc_ = std::move(r); }
    const std::vector<std::string>& bccRecipients() const { return bcc_; }
    void setMessageBodyIsHTML(std::string body, bool isHTML) {
        body_ = std::move(body);
        bodyIsHTML_ = isHTML;
    }
    const std::string& messageBody() const { return body_; }
    bool messageBodyIsHTML() const { return bodyIsHTML_; }
    void addAttachmentDataMimeTypeFileName(platform::Data data, std::string mimeType, std::string fileName) {
        attachments_.push_back({std::move(data), std::move(mimeType), std::move(fileName)});
    }
    const std::vector<MFMailAttachment>& attachments() const { return attachments_; }
    std::shared_ptr<MFMailComposeViewControllerDelegate> mailComposeDelegate() const { return delegate_.lock(); }
    void setMailComposeDelegate(std::weak_ptr<MFMailComposeViewControllerDelegate> d) { delegate_ = std::move(d); }

    // The user's side: send, save, cancel, or a failure.
    void simulateFinishWithResult(MFMailComposeResult result, std::optional<platform::Error> error = std::nullopt);

private:
    std::string subject_, body_;
    bool bodyIsHTML_ = false;
    std::vector<std::string> to_, cc_, bcc_;
    std::vector<MFMailAttachment> attachments_;
    std::weak_ptr<MFMailComposeViewControllerDelegate> delegate_;
};

}  // namespace zr::ui
