/*
 * Loads a web page over HTTP or from a string, reduces it to blocks of text and links, and shows
 * those in a scroll view; at the end it also holds the image picker's source list and simulated
 * picks. A load runs from `navigate` through a transfer, a parse on a background queue and
 * `pageRead` to `showPage`, which gives it a history entry, and `drawPage`. `endLoad` tells the
 * delegate how it went. `loader_` and the `readings_` counter mark what is current, so late
 * callbacks and pages from an abandoned load are dropped. Touches on the page come back from
 * `PageView` to follow or copy a link.
 */
#include "ui/UIWebView.h"

#include <algorithm>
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

// Left and right of the text, above the first block and below the last.
constexpr CGFloat kPageMargin = 10;
constexpr CGFloat kBlockSpacing = 8;
constexpr CGFloat kTitleFontSize = 20;
constexpr CGFloat kTextFontSize = 16;
// A finger that moves further than this is no tap and no hold.
constexpr CGFloat kTapSlop = 10;
// A delayed call is cancelled by target and selector, so scheduling and cancelling must use the
// same constant. Two names let a touch drop its pending copy without also dropping a string load
// that waits to run.
constexpr const char* kFinishHTMLSelector = "finishHTML";
constexpr const char* kCopyLinkSelector = "copyHeldLink";

// The failing address travels in the error's user info, so a delegate can tell which load the
// error belongs to.
platform::Error webError(const char* domain, long code, const std::string& description, const std::string& url) {
    auto info = std::make_shared<platform::MapDictionary>();
    info->setObjectForKey(platform::Value(description), platform::kLocalizedDescriptionKey);
    info->setObjectForKey(platform::Value(url), "NSErrorFailingURLStringKey");
    return platform::Error(domain, code, platform::Value(info));
}

// Other 3xx codes are not followed: a 304, for instance, goes on to be read as a page like a 200.
bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

/// Hands a transfer's callbacks to the web view while it lives and still wants them.
class UIWebView::Loader final : public platform::URLConnectionDelegate {
public:
    // Weak, because the view owns its loader: a strong pointer here would keep both alive for
    // good.
    explicit Loader(std::weak_ptr<UIWebView> view) : view_(std::move(view)) {}
    void connectionDidReceiveResponse(platform::URLConnection&, const platform::URLResponse& response) override {
        // `v` holds the view for the length of the call, so a delegate that lets go of the web
        // view inside it does not destroy the object still running. The other callbacks do the
        // same.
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
        // Being alive is not enough: after a cancel `loader_` is null, and after a redirect or a
        // new load it is another object. Comparing addresses drops what the old transfer still
        // sends.
        auto v = view_.lock();
        return v && v->loader_.get() == this ? v : nullptr;
    }
    std::weak_ptr<UIWebView> view_;
};

UIWebView::UIWebView(CGRect frame) : UIView(frame) {
    setBackgroundColor(UIColor::whiteColor());
    setClipsToBounds(true);
}

// Delayed calls are registered under this object's bare address, so they must go before the
// address does. Without a selector the call covers both the string load and the link hold.
UIWebView::~UIWebView() {
    if (connection_) connection_->cancel();
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target::unretained(this));
}

void UIWebView::loadRequest(const platform::URLRequest& request) {
    ZR_DCHECK_MAIN_THREAD();
    navigate(request, UIWebViewNavigationType::Other, -1);
}

// The base URL stands in as the request's URL: the delegate is asked about it, the parser gets it
// as the page's address and the history entry records it.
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
    // `position_` does not move here. With three entries and position 2, this loads entry 1 and
    // the position stays 2 until `showPage` runs, so a failed or stopped load leaves the history
    // where it was.
    if (canGoBack())
        navigate(history_[position_ - 1].request, UIWebViewNavigationType::BackForward, long(position_ - 1));
}

void UIWebView::goForward() {
    if (canGoForward())
        navigate(history_[position_ + 1].request, UIWebViewNavigationType::BackForward, long(position_ + 1));
}

void UIWebView::reload() {
    if (!history_.empty()) navigate(history_[position_].request, UIWebViewNavigationType::Reload, long(position_));
}

UIWebViewHistory UIWebView::history() const {
    UIWebViewHistory out{history_, position_};
    // The stored offset of the entry on show is only brought up to date when the page is left, so
    // the live one is written into the copy. The page goes along only if what is drawn really
    // belongs to `position_`.
    if (showsPosition_ && position_ < out.items.size()) {
        if (scrollView_) out.items[position_].contentOffset = scrollView_->contentOffset();
        out.page = std::make_shared<const HtmlPage>(page_);
        out.statusCode = statusCode_;
    }
    return out;
}

void UIWebView::restoreHistory(UIWebViewHistory history) {
    ZR_DCHECK_MAIN_THREAD();
    // A load still running holds an index into the old list, so it has to end before the list is
    // replaced.
    stopLoading();
    history_ = std::move(history.items);
    // Keeps `position_` a valid index: position 5 with three items becomes 2. The empty case is
    // apart because `size() - 1` would wrap around to a huge number.
    position_ = history_.empty() ? 0 : std::min(history.position, history_.size() - 1);
    // What is drawn now belongs to the old history. With this false, `showPage` will not save its
    // scroll offset into one of the restored entries.
    showsPosition_ = false;
    if (history_.empty() || !history.page) return;
    // The page the history showed shows again at once, where the reader left it: a load that
    // follows and fails leaves it in sight, as it would have stayed in the web view it came from.
    current_ = history_[position_].request;
    showsPosition_ = true;
    // Goes to `drawPage` and not `showPage`: the entry exists already, so none is added, and the
    // delegate hears nothing of a load.
    drawPage(*history.page, history.statusCode, history_[position_].contentOffset);
}

// The delegate hears a stop as a failure with `kURLErrorCancelled`; when nothing is loading it
// hears nothing.
void UIWebView::stopLoading() {
    ZR_DCHECK_MAIN_THREAD();
    if (!isLoading()) return;
    const std::string url = loading_.url;
    cancelTransfer();
    endLoad(webError(platform::kURLErrorDomain, platform::kURLErrorCancelled, "cancelled", url));
}

// entry: the history entry the load fills when its page shows; -1 appends one, -2 appends one
// for a page given as a string (pendingHTML_).
void UIWebView::navigate(const platform::URLRequest& request, UIWebViewNavigationType type, long entry) {
    // Asked before the current load is touched, so a refusal leaves a running transfer going. Once
    // the new request is accepted, the old load's failure is reported before the new load's start.
    auto d = delegate();
    if (d && !d->webViewShouldStartLoadWithRequestNavigationType(*this, request, type)) return;
    if (isLoading()) {
        const std::string url = loading_.url;
        cancelTransfer();
        endLoad(webError(platform::kURLErrorDomain, platform::kURLErrorCancelled, "cancelled", url));
    }
    // From here on -2 and -1 mean the same, a new entry; only the branch below needs to know that
    // the page is a string.
    loadingEntry_ = entry < 0 ? -1 : entry;
    loading_ = request;
    current_ = request;
    loadingCharset_.clear();
    redirects_ = 0;
    if (entry == -2) {
        // With no delay the call still waits for the run loop, so the delegate hears of the start
        // before the finish, as with a transfer. The flag is tested again when the call runs, as a
        // stop in between clears it.
        htmlPending_ = true;
        std::weak_ptr<UIWebView> weak = std::static_pointer_cast<UIWebView>(shared_from_this());
        platform::RunLoop::main().performAfterDelay(
            platform::Target::unretained(this), kFinishHTMLSelector, {}, 0, [weak] {
                auto v = weak.lock();
                if (!v || !v->htmlPending_) return;
                v->htmlPending_ = false;
                // A string is text already, whatever a <meta> in it says.
                v->loadingCharset_ = "utf-8";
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
    // Redirects must come back to `loaderResponse`, where the delegate is asked about each new
    // address; a connection that followed them itself would pass that by.
    r.followsRedirects = false;
    body_.clear();
    loadingStatus_ = 0;
    // A new loader for each transfer is what lets `mine` tell one hop from the next. It is stored
    // before the connection is made, so a callback sent during that call would already be
    // accepted.
    loader_ = std::make_shared<Loader>(std::static_pointer_cast<UIWebView>(shared_from_this()));
    connection_ = platform::URLConnection::connectionWithRequest(std::move(r), loader_);
}

// Ends whichever stage the load is in: the transfer, the wait of a string load, or the parse. A
// parse cannot be interrupted, so raising `readings_` makes its result stale instead. The delegate
// is not told; callers go on to `endLoad` or start the next hop.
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
    // The load's state is cleared before this point and nothing is written after the delegate's
    // call, so the delegate may start another load from inside it.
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
    const auto type = response.valueForHTTPHeaderField("Content-Type");
    loadingCharset_ = type ? htmlCharsetIn(*type) : std::string();
    const auto location = response.valueForHTTPHeaderField("Location");
    // A redirect status without a usable Location falls through and its body is shown as an
    // ordinary page.
    if (!isRedirect(response.statusCode) || !location || location->empty()) return;
    // A redirect is a navigation of its own that the delegate may refuse.
    cancelTransfer();
    // A copy of the request that was redirected, so its other fields carry over; a relative
    // Location is resolved against that request's URL.
    platform::URLRequest next = loading_;
    next.url = resolveURL(loading_.url, *location);
    // A POST answered with 302 goes on as a GET without a body, while a 307 or 308 sends the same
    // method and body again. A 303 turns any method into GET.
    if (response.statusCode == 303 ||
        ((response.statusCode == 301 || response.statusCode == 302) && next.httpMethod == "POST")) {
        next.httpMethod = "GET";
        next.httpBody.clear();
    }
    // Counted over one navigation, since `navigate` sets it to zero. Exactly `kMaxRedirects` hops
    // are followed; the next one ends the load, which also breaks a loop of redirects.
    if (++redirects_ > kMaxRedirects) {
        endLoad(webError(platform::kURLErrorDomain, -1007, "too many redirects", next.url));
        return;
    }
    auto d = delegate();
    // The delegate has already heard that this load started, so a refusal here must end it with an
    // error, unlike one in `navigate`, which just returns.
    if (d && !d->webViewShouldStartLoadWithRequestNavigationType(*this, next, UIWebViewNavigationType::Other)) {
        endLoad(webError(kWebKitErrorDomain, kWebKitErrorFrameLoadInterrupted, "Frame load interrupted", next.url));
        return;
    }
    // The history entry and the page's own address will be those of the last hop. `loadingEntry_`
    // is kept and no second start is reported, so the chain counts as one load.
    loading_ = next;
    current_ = next;
    startTransfer(next);
}

void UIWebView::loaderData(const platform::Data& data) {
    // The inner `min` keeps the unsigned subtraction from wrapping. With 100 bytes left and a
    // chunk of 300, 100 are kept, 200 are dropped and the page is finished at once.
    const std::size_t room = kMaxPageBytes - std::min(kMaxPageBytes, body_.size());
    body_.insert(body_.end(), data.begin(), data.begin() + static_cast<long>(std::min(room, data.size())));
    // Enough of a page: show what came and stop reading.
    if (body_.size() >= kMaxPageBytes) loaderFinished();
}

void UIWebView::loaderFinished() {
    platform::Data body = std::move(body_);
    body_.clear();
    // Needed when the size cap ended the page early and the transfer is still running. With
    // `loader_` gone as well, its later callbacks are ignored.
    if (connection_) connection_->cancel();
    connection_.reset();
    loader_.reset();
    readPage(std::move(body), loadingStatus_);
}

void UIWebView::readPage(platform::Data body, int status) {
    reading_ = true;
    // The parse's ticket. If this is reading 7 and a stop or new load raises the counter to 8,
    // `pageRead` finds 7 and drops the page.
    const std::uint64_t reading = ++readings_;
    std::weak_ptr<UIWebView> weak = std::static_pointer_cast<UIWebView>(shared_from_this());
    // Parsing a large page would hold up the main thread. The address and charset are copied into
    // the closure because a later load may change the members meanwhile.
    platform::DispatchQueue::global()->async(
        [weak, reading, status, body = std::move(body), url = loading_.url, charset = loadingCharset_] {
            auto page = std::make_shared<HtmlPage>(HtmlPage::parse(body, url, charset));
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
    // A refused page still takes a history entry: a page with the reason is shown in its place,
    // and then the delegate gets the same reason as an error.
    const std::string message = "ZorvoRemote did not show this page: it holds " + page.refusal + ".";
    HtmlPage shown;
    shown.title = kPageNotShownTitle;
    shown.blocks.push_back({message, {}});
    showPage(std::move(shown), status);
    endLoad(webError(kWebKitErrorDomain, kWebKitErrorCannotShowURL, message, loading_.url));
}

// The history and the page on show stay as they were, since only `showPage` changes them.
void UIWebView::loaderFailed(const platform::Error& error) {
    body_.clear();
    endLoad(error);
}

void UIWebView::showPage(HtmlPage page, int status) {
    auto scroll = scrollView();
    // The page the reader leaves keeps their place on it (a reload leaves it too, to come back).
    if (showsPosition_ && scroll && position_ < history_.size())
        history_[position_].contentOffset = scroll->contentOffset();
    // The page takes its place in the history now that it shows: a new page at its top, a step
    // gone back or forward to (or reloaded) where the reader left it.
    std::optional<CGPoint> place;
    if (loadingEntry_ < 0 || static_cast<std::size_t>(loadingEntry_) >= history_.size()) {
        // A new page cuts off the entries ahead. With A, B, C and the reader on B (position 1),
        // loading D leaves A, B, D and position 2.
        if (!history_.empty()) history_.resize(position_ + 1);
        history_.push_back({loading_, {}});
        position_ = history_.size() - 1;
    } else {
        position_ = static_cast<std::size_t>(loadingEntry_);
        // The step may have been redirected this time, so the entry takes the address that was
        // really shown.
        history_[position_].request = loading_;
        place = history_[position_].contentOffset;
    }
    showsPosition_ = true;
    drawPage(std::move(page), status, place);
}

void UIWebView::drawPage(HtmlPage page, int status, std::optional<CGPoint> place) {
    page_ = std::move(page);
    statusCode_ = status;
    // No view is this wide, so `placeBlocks` must measure again even though the width is
    // unchanged. It has to run before the offsets below are read, because it sets the content size
    // they depend on.
    placedWidth_ = -1;
    placeBlocks();
    auto scroll = scrollView();
    if (!scroll) return;
    // The page may be shorter than when it was left: the place comes as near as its content allows.
    const CGPoint top = scroll->minimumContentOffset();
    const CGPoint end = scroll->maximumContentOffset();
    // Without insets, a page now 900 high in a view of 400 scrolls to 500 at most, so a stored 800
    // becomes 500. The inner `max` is there because `std::clamp` is undefined when its upper bound
    // is below its lower one.
    scroll->setContentOffset(place ? CGPointMake(std::clamp(place->x, top.x, std::max(top.x, end.x)),
                                                 std::clamp(place->y, top.y, std::max(top.y, end.y)))
                                   : top);
}

// --- The page, its scrolling and its touches ---

/// What the page is drawn on: as wide as the web view and as tall as the page's text, inside the
/// web view's scroll view. It draws and reports only the blocks that show, and hands its
/// touches to the web view.
class UIWebView::PageView final : public UIView {
public:
    explicit PageView(std::weak_ptr<UIWebView> web) : web_(std::move(web)) {
        setBackgroundColor(UIColor::whiteColor());
    }
    void drawRect(CGRect) override {
        CGContext* ctx = UIGraphicsGetCurrentContext();
        if (!ctx) return;
        const CGRect clip = ctx->clipBoundingBox();
        for (const Placed* p : within(clip)) {
            TextStyle style;
            style.font =
                p->title ? UIFont::boldSystemFontOfSize(kTitleFontSize) : UIFont::systemFontOfSize(kTextFontSize);
            style.color =
                p->block.isLink() ? UIColor::colorWithRedGreenBlueAlpha(0, 0.2, 0.8, 1) : UIColor::blackColor();
            drawTextInRect(*ctx, p->block.text, p->frame, style);
        }
    }
    std::vector<ShownText> shownTexts() const override {
        auto out = UIView::shownTexts();
        auto scroll = superview();
        if (!scroll) return out;
        // The scroll view's bounds move with its content offset, so converting them gives the part
        // of the page in sight. Texts are reported whole, with their frames cut to that part.
        const CGRect visible = convertRectFromView(scroll->bounds(), scroll.get());
        for (const Placed* p : within(visible)) out.push_back({p->block.text, CGRectIntersection(p->frame, visible)});
        return out;
    }
    void touchesBeganWithEvent(const UITouchSet& touches, UIEvent*) override {
        // Only the first touch counts. Its location is in page coordinates, the same as the placed
        // frames, so scrolling needs no correction.
        if (auto web = web_.lock(); web && !touches.empty()) web->pageTouchBegan(touches.front()->locationInView(this));
    }
    void touchesMovedWithEvent(const UITouchSet& touches, UIEvent*) override {
        if (auto web = web_.lock(); web && !touches.empty()) web->pageTouchMoved(touches.front()->locationInView(this));
    }
    void touchesEndedWithEvent(const UITouchSet& touches, UIEvent*) override {
        if (auto web = web_.lock(); web && !touches.empty()) web->pageTouchEnded(touches.front()->locationInView(this));
    }
    void touchesCancelledWithEvent(const UITouchSet&, UIEvent*) override {
        if (auto web = web_.lock()) web->pageTouchCancelled();
    }

private:
    // The placed blocks that meet `rect`, top to bottom (they are placed in that order).
    std::vector<const Placed*> within(CGRect rect) const {
        std::vector<const Placed*> out;
        auto web = web_.lock();  // a scroll view kept past its web view shows nothing
        if (!web) return out;
        const auto& placed = web->placed_;
        // The binary search relies on block bottoms growing down the page. For frames at 10 to 34
        // and 42 to 61 and a rect from 40 to 50, the first is skipped (34 < 40) and the second
        // taken (42 <= 50). The pointers returned hold only until the blocks are placed again.
        auto it = std::lower_bound(placed.begin(), placed.end(), rect.origin.y,
                                   [](const Placed& p, CGFloat y) { return CGRectGetMaxY(p.frame) < y; });
        for (; it != placed.end() && it->frame.origin.y <= CGRectGetMaxY(rect); ++it) out.push_back(&*it);
        return out;
    }
    std::weak_ptr<UIWebView> web_;
};

std::shared_ptr<UIScrollView> UIWebView::scrollView() {
    if (scrollView_) return scrollView_;
    // In the constructor no shared pointer owns the view yet, so the page view could not be given
    // its weak link back. Creation waits for a later call.
    auto self = weak_from_this().lock();
    if (!self) return nullptr;  // still being made
    scrollView_ = UIView::create<UIScrollView>(bounds());
    scrollView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    scrollView_->setMomentum(true);
    scrollView_->setAlwaysBounceVertical(true);
    pageView_ = UIView::create<PageView>(std::static_pointer_cast<UIWebView>(self));
    scrollView_->addSubview(pageView_);
    addSubview(scrollView_);
    placedWidth_ = -1;
    // A page that arrived before the scroll view existed gets its content size and frame here.
    placeBlocks();
    return scrollView_;
}

void UIWebView::didMoveToSuperview() {
    UIView::didMoveToSuperview();
    // Makes sure the scroll view exists once the view is put to use, even if no page was loaded.
    scrollView();
}

void UIWebView::layoutSubviews() {
    if (scrollView_) scrollView_->setFrame(bounds());
    placeBlocks();
}

// Text is measured only when the width changed or was set to -1. The content size and frame are
// set on each call, since the height can change alone.
void UIWebView::placeBlocks() {
    const CGFloat width = bounds().size.width;
    if (placedWidth_ != width) {
        placedWidth_ = width;
        placed_.clear();
        // A view 320 wide gives 300 for text; one narrower than its two margins still gets 1,
        // never zero or less.
        const CGFloat textWidth = std::max<CGFloat>(1, width - 2 * kPageMargin);
        CGFloat y = kPageMargin;
        const auto place = [&](const HtmlBlock& block, bool title) {
            const UIFont font =
                title ? UIFont::boldSystemFontOfSize(kTitleFontSize) : UIFont::systemFontOfSize(kTextFontSize);
            const CGSize size = measureText(block.text, font, CGSizeMake(textWidth, 0), UILineBreakMode::WordWrap);
            // A title 24 high takes 10 to 34, and the next block starts at 42.
            placed_.push_back({block, CGRectMake(kPageMargin, y, textWidth, size.height), title});
            y += size.height + kBlockSpacing;
        };
        if (!page_.title.empty()) place({page_.title, {}}, true);
        for (const auto& block : page_.blocks) place(block, false);
    }
    if (!scrollView_ || !pageView_) return;
    const CGFloat bottom = placed_.empty() ? 0 : CGRectGetMaxY(placed_.back().frame) + kPageMargin;
    // At least as tall as the view, so a short page still takes touches and paints white down to
    // the bottom edge.
    const CGFloat height = std::max(bottom, bounds().size.height);
    scrollView_->setContentSize(CGSizeMake(width, height));
    pageView_->setFrame(CGRectMake(0, 0, width, height));
    pageView_->setNeedsDisplay();
}

// Takes a point in the web view: scrolled down by 200, (50, 30) is looked up at (50, 230) on the
// page. The result points into `placed_`, so it must not be kept past the next layout.
const HtmlBlock* UIWebView::linkAtPoint(CGPoint point) const {
    if (!pageView_) return linkAtPagePoint(point);
    return linkAtPagePoint(convertPointToView(point, pageView_.get()));
}

const HtmlBlock* UIWebView::linkAtPagePoint(CGPoint point) const {
    for (const auto& p : placed_) {
        if (p.block.isLink() && CGRectContainsPoint(p.frame, point)) return &p.block;
    }
    return nullptr;
}

void UIWebView::pageTouchBegan(CGPoint point) {
    pressStart_ = point;
    const HtmlBlock* link = linkAtPagePoint(pressStart_);
    // A copy, because a new page or width may clear `placed_` while the finger is down.
    pressed_ = link ? std::optional<HtmlBlock>(*link) : std::nullopt;
    if (!pressed_) return;
    std::weak_ptr<UIWebView> weak = std::static_pointer_cast<UIWebView>(shared_from_this());
    platform::RunLoop::main().performAfterDelay(platform::Target::unretained(this), kCopyLinkSelector, {},
                                                kCopyHoldSeconds, [weak] {
                                                    if (auto v = weak.lock()) v->copyHeldLink();
                                                });
}

void UIWebView::pageTouchMoved(CGPoint p) {
    if (!pressed_) return;
    // Measured from where the finger came down, so slow drift adds up. A move of 6 by 7 is about
    // 9.2 and still a tap; 8 by 8 is about 11.3 and ends the press, even if the finger comes back.
    if (std::hypot(p.x - pressStart_.x, p.y - pressStart_.y) <= kTapSlop) return;
    pageTouchCancelled();
}

void UIWebView::pageTouchEnded(CGPoint point) {
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target::unretained(this),
                                                                      kCopyLinkSelector);
    // Empty when the press began off a link, moved too far or already copied its link.
    if (!pressed_) return;
    const HtmlBlock link = *pressed_;
    pressed_.reset();
    const HtmlBlock* under = linkAtPagePoint(point);
    // Compares addresses and not blocks, so a release on another block with the same link still
    // follows it.
    if (!under || under->href != link.href) return;
    platform::URLRequest request;
    request.url = link.href;
    followLink(request);
}

void UIWebView::pageTouchCancelled() {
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
// One set for the whole process, so a change made by one test lasts until `resetForTesting`.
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
    // Must name the same sources as the initial set above, or tests would start from a different
    // state after a reset.
    availableSources() = {UIImagePickerControllerSourceType::PhotoLibrary,
                          UIImagePickerControllerSourceType::SavedPhotosAlbum};
}

// A null image still reports a finished pick, with an empty dictionary. When editing is allowed
// the edited image is the original itself, as no editing is simulated.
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
