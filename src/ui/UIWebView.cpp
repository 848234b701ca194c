#include "ui/UIWebView.h"

#include <set>

namespace zr::ui {

// --- Web view ---

void UIWebView::start(const platform::URLRequest& request, UIWebViewNavigationType type, bool newEntry) {
    requested_.push_back(request);
    auto d = delegate();
    if (d && !d->webViewShouldStartLoadWithRequestNavigationType(*this, request, type)) return;
    if (newEntry) {
        if (!history_.empty()) history_.resize(position_ + 1);
        history_.push_back(request);
        position_ = history_.size() - 1;
    }
    loading_ = true;
    if (d) d->webViewDidStartLoad(*this);
}

void UIWebView::loadRequest(const platform::URLRequest& request) {
    start(request, UIWebViewNavigationType::Other, true);
}

void UIWebView::loadHTMLStringBaseURL(std::string html, std::string baseURL) {
    html_.push_back(std::move(html));
    platform::URLRequest r;
    r.url = std::move(baseURL);
    start(r, UIWebViewNavigationType::Other, true);
}

std::string UIWebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    scripts_.push_back(script);
    auto it = jsResults_.find(script);
    return it == jsResults_.end() ? std::string() : it->second;
}

void UIWebView::goBack() {
    if (!canGoBack()) return;
    --position_;
    start(history_[position_], UIWebViewNavigationType::BackForward, false);
}

void UIWebView::goForward() {
    if (!canGoForward()) return;
    ++position_;
    start(history_[position_], UIWebViewNavigationType::BackForward, false);
}

void UIWebView::reload() {
    if (history_.empty()) return;
    start(history_[position_], UIWebViewNavigationType::Reload, false);
}

void UIWebView::stopLoading() {
    ++stops_;
    loading_ = false;
}

std::optional<platform::URLRequest> UIWebView::request() const {
    if (history_.empty()) return std::nullopt;
    return history_[position_];
}

void UIWebView::simulateFinishLoad() {
    if (!loading_) return;
    loading_ = false;
    if (auto d = delegate()) d->webViewDidFinishLoad(*this);
}

void UIWebView::simulateFailLoad(const platform::Error& error) {
    if (!loading_) return;
    loading_ = false;
    if (auto d = delegate()) d->webViewDidFailLoadWithError(*this, error);
}

void UIWebView::simulateLinkTap(const platform::URLRequest& request) {
    start(request, UIWebViewNavigationType::LinkClicked, true);
}

// --- Image picker ---

namespace {
std::set<UIImagePickerControllerSourceType>& availableSources() {
    static std::set<UIImagePickerControllerSourceType> s{UIImagePickerControllerSourceType::PhotoLibrary,
                                                         UIImagePickerControllerSourceType::SavedPhotosAlbum};
    return s;
}
bool& canSendMailFlag() {
    static bool can = true;
    return can;
}
}  // namespace

bool UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType type) {
    return availableSources().count(type) > 0;
}

void UIImagePickerController::setSourceTypeAvailableForTesting(UIImagePickerControllerSourceType type, bool available) {
    if (available) {
        availableSources().insert(type);
    } else {
        availableSources().erase(type);
    }
}

void UIImagePickerController::resetForTesting() {
    availableSources() = {UIImagePickerControllerSourceType::PhotoLibrary,
                          UIImagePickerControllerSourceType::SavedPhotosAlbum};
}

void UIImagePickerController::simulatePickImage(const std::shared_ptr<UIImage>& image) {
    std::map<std::string, std::shared_ptr<UIImage>> info;
    if (image) {
        info[UIImagePickerControllerOriginalImage] = image;
        if (allowsEditing_) info[UIImagePickerControllerEditedImage] = image;
    }
    if (auto d = delegate()) d->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
}

void UIImagePickerController::simulateCancel() {
    if (auto d = delegate()) d->imagePickerControllerDidCancel(*this);
}

// --- Mail composer ---

bool MFMailComposeViewController::canSendMail() {
    return canSendMailFlag();
}
void MFMailComposeViewController::setCanSendMailForTesting(bool can) {
    canSendMailFlag() = can;
}

void MFMailComposeViewController::simulateFinishWithResult(MFMailComposeResult result,
                                                           std::optional<platform::Error> error) {
    if (auto d = mailComposeDelegate()) d->mailComposeControllerDidFinishWithResultError(*this, result, error);
}

}  // namespace zr::ui
