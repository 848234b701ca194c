#include "ui/UIWebView.h"

#include <cmath>
#include <set>

#include "platform/Dispatch.h"
#include "platform/MainThreadPost.h"
#include "platform/RunLoop.h"
#include "ui/CGContext.h"
#include "ui/TextDrawing.h"
#include "ui/UIPasteboard.h"
#include "ui/UITouch.h"

namespace zr::ui {

// --- Web view ---

namespace {

constexpr CGFloat kPageMargin = 10;
constexpr CGFloat kBlockSpacing = 8;
constexpr CGFloat kTitleFontSize = 20;
constexpr CGFloat kTextFontSize = 16;
// A finger that moves further than this is no tap and no hold.
constexpr CGFloat kTapSlop = 10;
constexpr const char* kFinishHTMLSelector = "finishHTML";
constexpr const char* kCopyLinkSelector = "copyHeldLink";

platform::Error webError(const char* domain, long code, const std::string& description, const std::string& url) {
    auto info = std::make_shared<platform::MapDictionary>();
    info->setObjectForKey(platform::Value(description), platform::kLocalizedDescriptionKey);
    info->setObjectForKey(platform::Value(url), "NSErrorFailingURLStringKey");
    return platform::Error(domain, code, platform::Value(info));
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

/// Hands a transfer's callbacks to the web view while it lives and still wants them.
class UIWebView::Loader final : public platform::URLConnectionDelegate {
public:
    explicit Loader(std::weak_ptr<UIWebView> view) : view_(std::move(view)) {}
    void connectionDidReceiveResponse(platform::URLConnection&, const platform::URLResponse& response) override {
        if (auto v = mine()) v->loaderResponse(response);
    }
    void connectionDidReceiveData(platform::URLConnection&, const platform::Data& data) override {
        if (auto v = mine()) v->loaderData(data);
    }
    void connectionDidFinishLoading(platform::URLConnection&) override {
        if (auto v = mine()) v->loaderFinished();
    }
    void connectionDidFailWithError(platform::URLConnection&, const platform::Error& error) override {
        if (auto v = mine()) v->loaderFailed(error);
    }

private:
    // The view, when this is still its current loader.
    std::shared_ptr<UIWebView> mine() const {
        auto v = view_.lock();
        return v && v->loader_.get() == this ? v : nullptr;
    }
    std::weak_ptr<UIWebView> view_;
};

UIWebView::UIWebView(CGRect frame) : UIView(frame) {
    setBackgroundColor(UIColor::whiteColor());
    setClipsToBounds(true);
}

UIWebView::~UIWebView() {
    if (connection_) connection_->cancel();
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target::unretained(this));
}

void UIWebView::loadRequest(const platform::URLRequest& request) {
    ZR_DCHECK_MAIN_THREAD();
    navigate(request, UIWebViewNavigationType::Other, -1);
}

void UIWebView::loadHTMLStringBaseURL(std::string html, std::string baseURL) {
    ZR_DCHECK_MAIN_THREAD();
    platform::URLRequest request;
    request.url = std::move(baseURL);
    pendingHTML_ = std::move(html);
    navigate(request, UIWebViewNavigationType::Other, -2);
}

void UIWebView::followLink(const platform::URLRequest& request) {
    ZR_DCHECK_MAIN_THREAD();
    navigate(request, UIWebViewNavigationType::LinkClicked, -1);
}

void UIWebView::goBack() {
    if (canGoBack()) navigate(history_[position_ - 1], UIWebViewNavigationType::BackForward, long(position_ - 1));
}

void UIWebView::goForward() {
    if (canGoForward()) navigate(history_[position_ + 1], UIWebViewNavigationType::BackForward, long(position_ + 1));
}

void UIWebView::reload() {
    if (!history_.empty()) navigate(history_[position_], UIWebViewNavigationType::Reload, long(position_));
}

void UIWebView::stopLoading() {
    ZR_DCHECK_MAIN_THREAD();
    if (!isLoading()) return;
    const std::string url = loading_.url;
    cancelTransfer();
    endLoad(webError(platform::kURLErrorDomain, platform::kURLErrorCancelled, "cancelled", url));
}

std::optional<platform::URLRequest> UIWebView::request() const {
    if (history_.empty()) return std::nullopt;
    return history_[position_];
}

// entry: the history entry the load fills; -1 appends one, -2 appends one for a page given as
// a string (pendingHTML_).
void UIWebView::navigate(const platform::URLRequest& request, UIWebViewNavigationType type, long entry) {
    auto d = delegate();
    if (d && !d->webViewShouldStartLoadWithRequestNavigationType(*this, request, type)) return;
    if (isLoading()) {
        const std::string url = loading_.url;
        cancelTransfer();
        endLoad(webError(platform::kURLErrorDomain, platform::kURLErrorCancelled, "cancelled", url));
    }
    if (entry < 0) {
        if (!history_.empty()) history_.resize(position_ + 1);
        history_.push_back(request);
        position_ = history_.size() - 1;
    } else {
        position_ = static_cast<std::size_t>(entry);
    }
    loading_ = request;
    redirects_ = 0;
    if (entry == -2) {
        htmlPending_ = true;
        std::weak_ptr<UIWebView> weak = std::static_pointer_cast<UIWebView>(shared_from_this());
        platform::RunLoop::main().performAfterDelay(
            platform::Target::unretained(this), kFinishHTMLSelector, {}, 0, [weak] {
                auto v = weak.lock();
                if (!v || !v->htmlPending_) return;
                v->htmlPending_ = false;
                v->readPage(platform::Data(v->pendingHTML_.begin(), v->pendingHTML_.end()), 0);
                v->pendingHTML_.clear();
            });
    } else {
        startTransfer(request);
    }
    if (d) d->webViewDidStartLoad(*this);
}

void UIWebView::startTransfer(const platform::URLRequest& request) {
    platform::URLRequest r = request;
    r.followsRedirects = false;
    body_.clear();
    loadingStatus_ = 0;
    loader_ = std::make_shared<Loader>(std::static_pointer_cast<UIWebView>(shared_from_this()));
    connection_ = platform::URLConnection::connectionWithRequest(std::move(r), loader_);
}

void UIWebView::cancelTransfer() {
    if (connection_) connection_->cancel();
    connection_.reset();
    loader_.reset();
    body_.clear();
    htmlPending_ = false;
    pendingHTML_.clear();
    reading_ = false;
    ++readings_;
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target::unretained(this),
                                                                      kFinishHTMLSelector);
}

// The load is over (the transfer already dropped): the delegate hears how.
void UIWebView::endLoad(std::optional<platform::Error> error) {
    connection_.reset();
    loader_.reset();
    htmlPending_ = false;
    auto d = delegate();
    if (!d) return;
    if (error) {
        d->webViewDidFailLoadWithError(*this, *error);
    } else {
        d->webViewDidFinishLoad(*this);
    }
}

void UIWebView::loaderResponse(const platform::URLResponse& response) {
    loadingStatus_ = response.statusCode;
    body_.clear();
    const auto location = response.valueForHTTPHeaderField("Location");
    if (!isRedirect(response.statusCode) || !location || location->empty()) return;
    // A redirect is a navigation of its own that the delegate may refuse.
    cancelTransfer();
    platform::URLRequest next = loading_;
    next.url = resolveURL(loading_.url, *location);
    if (response.statusCode == 303 ||
        ((response.statusCode == 301 || response.statusCode == 302) && next.httpMethod == "POST")) {
        next.httpMethod = "GET";
        next.httpBody.clear();
    }
    if (++redirects_ > kMaxRedirects) {
        endLoad(webError(platform::kURLErrorDomain, -1007, "too many redirects", next.url));
        return;
    }
    auto d = delegate();
    if (d && !d->webViewShouldStartLoadWithRequestNavigationType(*this, next, UIWebViewNavigationType::Other)) {
        endLoad(webError(kWebKitErrorDomain, kWebKitErrorFrameLoadInterrupted, "Frame load interrupted", next.url));
        return;
    }
    loading_ = next;
    if (position_ < history_.size()) history_[position_] = next;
    startTransfer(next);
}

void UIWebView::loaderData(const platform::Data& data) {
    const std::size_t room = kMaxPageBytes - std::min(kMaxPageBytes, body_.size());
    body_.insert(body_.end(), data.begin(), data.begin() + static_cast<long>(std::min(room, data.size())));
    // Enough of a page: show what came and stop reading.
    if (body_.size() >= kMaxPageBytes) loaderFinished();
}

void UIWebView::loaderFinished() {
    platform::Data body = std::move(body_);
    body_.clear();
    if (connection_) connection_->cancel();
    connection_.reset();
    loader_.reset();
    readPage(std::move(body), loadingStatus_);
}

void UIWebView::readPage(platform::Data body, int status) {
    reading_ = true;
    const std::uint64_t reading = ++readings_;
    std::weak_ptr<UIWebView> weak = std::static_pointer_cast<UIWebView>(shared_from_this());
    platform::DispatchQueue::global()->async(
        [weak, reading, status, body = std::move(body), url = loading_.url] {
            auto page = std::make_shared<HtmlPage>(HtmlPage::parse(body, url));
            platform::postToMainIfAlive(weak, [reading, status, page](UIWebView& v) {
                v.pageRead(reading, std::move(*page), status);
            });
        });
}

void UIWebView::pageRead(std::uint64_t reading, HtmlPage page, int status) {
    ZR_DCHECK_MAIN_THREAD();
    // A stop or a later load came first: this page is no longer wanted.
    if (!reading_ || reading != readings_) return;
    reading_ = false;
    if (!page.refused()) {
        showPage(std::move(page), status);
        endLoad(std::nullopt);
        return;
    }
    const std::string message = "ZorvoRemote did not show this page: it holds " + page.refusal + ".";
    HtmlPage shown;
    shown.title = kPageNotShownTitle;
    shown.blocks.push_back({message, {}});
    showPage(std::move(shown), status);
    endLoad(webError(kWebKitErrorDomain, kWebKitErrorCannotShowURL, message, loading_.url));
}

void UIWebView::loaderFailed(const platform::Error& error) {
    body_.clear();
    endLoad(error);
}

void UIWebView::showPage(HtmlPage page, int status) {
    page_ = std::move(page);
    statusCode_ = status;
    placedWidth_ = -1;
    setNeedsDisplay();
}

// --- Drawing and touches ---

void UIWebView::layoutSubviews() {
    if (placedWidth_ != bounds().size.width) placedWidth_ = -1, setNeedsDisplay();
}

void UIWebView::placeBlocks() const {
    const CGFloat width = bounds().size.width;
    if (placedWidth_ == width) return;
    placedWidth_ = width;
    placed_.clear();
    const CGFloat textWidth = std::max<CGFloat>(1, width - 2 * kPageMargin);
    CGFloat y = kPageMargin;
    const auto place = [&](const HtmlBlock& block, bool title) {
        const UIFont font =
            title ? UIFont::boldSystemFontOfSize(kTitleFontSize) : UIFont::systemFontOfSize(kTextFontSize);
        const CGSize size = measureText(block.text, font, CGSizeMake(textWidth, 0), UILineBreakMode::WordWrap);
        placed_.push_back({block, CGRectMake(kPageMargin, y, textWidth, size.height), title});
        y += size.height + kBlockSpacing;
    };
    if (!page_.title.empty()) place({page_.title, {}}, true);
    for (const auto& block : page_.blocks) place(block, false);
}

void UIWebView::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    placeBlocks();
    for (const auto& p : placed_) {
        if (p.frame.origin.y > bounds().size.height) break;
        TextStyle style;
        style.font = p.title ? UIFont::boldSystemFontOfSize(kTitleFontSize) : UIFont::systemFontOfSize(kTextFontSize);
        style.color = p.block.isLink() ? UIColor::colorWithRedGreenBlueAlpha(0, 0.2, 0.8, 1) : UIColor::blackColor();
        drawTextInRect(*ctx, p.block.text, p.frame, style);
    }
}

std::vector<ShownText> UIWebView::shownTexts() const {
    auto out = UIView::shownTexts();
    placeBlocks();
    for (const auto& p : placed_) {
        if (p.frame.origin.y > bounds().size.height) break;
        out.push_back({p.block.text, CGRectIntersection(p.frame, bounds())});
    }
    return out;
}

const HtmlBlock* UIWebView::linkAtPoint(CGPoint point) const {
    placeBlocks();
    for (const auto& p : placed_) {
        if (p.block.isLink() && CGRectContainsPoint(p.frame, point)) return &p.block;
    }
    return nullptr;
}

void UIWebView::touchesBeganWithEvent(const UITouchSet& touches, UIEvent*) {
    if (touches.empty()) return;
    pressStart_ = touches.front()->locationInView(this);
    const HtmlBlock* link = linkAtPoint(pressStart_);
    pressed_ = link ? std::optional<HtmlBlock>(*link) : std::nullopt;
    if (!pressed_) return;
    std::weak_ptr<UIWebView> weak = std::static_pointer_cast<UIWebView>(shared_from_this());
    platform::RunLoop::main().performAfterDelay(platform::Target::unretained(this), kCopyLinkSelector, {},
                                                kCopyHoldSeconds, [weak] {
                                                    if (auto v = weak.lock()) v->copyHeldLink();
                                                });
}

void UIWebView::touchesMovedWithEvent(const UITouchSet& touches, UIEvent*) {
    if (!pressed_ || touches.empty()) return;
    const CGPoint p = touches.front()->locationInView(this);
    if (std::hypot(p.x - pressStart_.x, p.y - pressStart_.y) <= kTapSlop) return;
    pressed_.reset();
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target::unretained(this),
                                                                      kCopyLinkSelector);
}

void UIWebView::touchesEndedWithEvent(const UITouchSet& touches, UIEvent*) {
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target::unretained(this),
                                                                      kCopyLinkSelector);
    if (!pressed_ || touches.empty()) return;
    const HtmlBlock link = *pressed_;
    pressed_.reset();
    const HtmlBlock* under = linkAtPoint(touches.front()->locationInView(this));
    if (!under || under->href != link.href) return;
    platform::URLRequest request;
    request.url = link.href;
    followLink(request);
}

void UIWebView::touchesCancelledWithEvent(const UITouchSet&, UIEvent*) {
    pressed_.reset();
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target::unretained(this),
                                                                      kCopyLinkSelector);
}

void UIWebView::copyHeldLink() {
    if (!pressed_) return;
    const std::string href = pressed_->href;
    pressed_.reset();  // the finger's release is no tap now
    UIPasteboard::generalPasteboard()->setURL(href);
}

// --- Image picker ---

namespace {
std::set<UIImagePickerControllerSourceType>& availableSources() {
    static std::set<UIImagePickerControllerSourceType> s{UIImagePickerControllerSourceType::PhotoLibrary,
                                                         UIImagePickerControllerSourceType::SavedPhotosAlbum};
    return s;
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

}  // namespace zr::ui
