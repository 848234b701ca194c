// The system's web view, made just big enough for the in-app browser and its help pages, and
// a fake of the image picker (the mail form is MFMailComposeViewController.h, included here for
// the screens that meet it through a web view's mail links).
//
// The web view loads pages through the platform's URL loading on the main run loop and calls
// its delegate in the platform's order: should-start for the request and for each redirect,
// then did-start, then did-finish or did-fail. A page is read with libxml2's HTML parser into
// its title, text and links (HtmlPage.h) and drawn as plain text; it runs no scripts and
// reads no style sheets. The page is read on a thread of the dispatch pool and shown on the
// main thread when read, so the screens answer while a large page is read; the load is under
// way until then, and a stop or another load drops what is still being read. A page the tag
// check refuses shows why in its place ("Page Not Shown") and ends the load as a failure
// (kWebKitErrorCannotShowURL). The text is decoded by the charset the response's Content-Type
// names, else by the one a <meta> near the top of the page declares, else as UTF-8 (HtmlPage.h).
//
// The page is drawn on a content view inside the web view's `scrollView`, as tall as its text:
// a drag moves it, a flick runs on and a pull past either end bounces (UIScrollView.h), and each
// new page starts at its top. A tap on a link is a link-clicked navigation; a finger held on a
// link copies its address to the general pasteboard as "public.url", as the platform's copy
// action does; a finger that drags is no tap and no hold.
//
// Back, forward and reload move over a history of the pages shown: a load becomes a step of it
// when its page shows (a page the tag check refused too, as its place holds the refusal), so a
// load that fails on the network or is stopped leaves the history, and what Back and Forward
// lead to, as it was. Each step keeps where the reader left its page (the scroll offset as the
// next page showed): Back, Forward and Reload bring a page back there, as near as the page's
// content now allows; a new page (a link, a load) starts at its top. The history can be taken
// out and given to another web view (`history`, `restoreHistory`): a screen whose view is
// unloaded under a memory warning keeps it for the view it loads next. The page shown goes with
// it and the web view given it shows that page at once, so a load that fails there leaves it
// in sight, as in the web view it came from. Stop ends a load as a
// cancelled failure, so a delegate that counts loads started and ended sees them balance.
//
// The picker picks nothing; it records what the screens ask of it and lets the test (or the
// simulator) play the other side: pick an image or cancel.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/URLConnection.h"
#include "platform/URLRequest.h"
#include "platform/Value.h"
#include "ui/HtmlPage.h"
#include "ui/MFMailComposeViewController.h"
#include "ui/UIImage.h"
#include "ui/UIScrollView.h"
#include "ui/UIViewController.h"

namespace zr::ui {

class UIWebView;

enum class UIWebViewNavigationType { LinkClicked = 0, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

/// The error domain of a load the web view itself broke off (a refused redirect).
inline constexpr const char* kWebKitErrorDomain = "WebKitErrorDomain";
inline constexpr long kWebKitErrorCannotShowURL = 101;
inline constexpr long kWebKitErrorFrameLoadInterrupted = 102;
/// The title the web view shows in place of a page it refused.
inline constexpr const char* kPageNotShownTitle = "Page Not Shown";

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

/// A step of a web view's history: the page asked for (after its redirects), and where the
/// reader left it.
struct UIWebViewHistoryItem {
    platform::URLRequest request;
    CGPoint contentOffset{};
};

/// A web view's history: its steps and the one it shows (or showed last), with the page drawn
/// for that step when the web view showed it.
struct UIWebViewHistory {
    std::vector<UIWebViewHistoryItem> items;
    std::size_t position = 0;
    std::shared_ptr<const HtmlPage> page;
    int statusCode = 0;
    bool empty() const { return items.empty(); }
    /// The step at `position`, if any.
    const UIWebViewHistoryItem* current() const { return position < items.size() ? &items[position] : nullptr; }
};

class UIWebView : public UIView {
public:
    /// A finger held this long on a link copies it.
    static constexpr double kCopyHoldSeconds = 0.5;
    /// Pages larger than this are cut off (the rest is not read).
    static constexpr std::size_t kMaxPageBytes = kMaxHtmlPageBytes;
    /// Redirects followed for one load before it fails.
    static constexpr int kMaxRedirects = 10;

    explicit UIWebView(CGRect frame = CGRectZero);
    ~UIWebView() override;

    std::shared_ptr<UIWebViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIWebViewDelegate> d) { delegate_ = std::move(d); }
    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool s) { scalesPageToFit_ = s; }

    /// Asks the delegate, then loads the request as a new page of the history (a load under
    /// way ends first, as a cancelled failure).
    void loadRequest(const platform::URLRequest& request);
    /// Shows `html` as a page at `baseURL` (links resolve against it); the load starts reading
    /// it on the next turn of the run loop and ends once it is read.
    void loadHTMLStringBaseURL(std::string html, std::string baseURL);
    void goBack();
    void goForward();
    void reload();
    /// Ends a load under way with kURLErrorCancelled; nothing when none is.
    void stopLoading();
    bool canGoBack() const { return position_ > 0; }
    bool canGoForward() const { return position_ + 1 < history_.size(); }
    /// The history, with the place on the page shown as it is now and that page (when the step
    /// at the position is the page drawn).
    UIWebViewHistory history() const;
    /// Takes `history` in place of this view's own (a load under way ends first). Nothing loads:
    /// the history's page shows at the step's place, or, given none, the page shown stays.
    /// `reload` shows the step at its position, at its place, Back and Forward lead from there,
    /// and a new load becomes the step after it.
    void restoreHistory(UIWebViewHistory history);
    bool isLoading() const { return connection_ != nullptr || htmlPending_ || reading_; }
    /// The page last asked for (loading, shown, or failed), if any: after redirects, the
    /// address they led to.
    std::optional<platform::URLRequest> request() const { return current_; }
    /// Where the page scrolls (made with the web view's first page or window).
    std::shared_ptr<UIScrollView> scrollView();

    /// What the page shows (empty before the first page and while a page loads over none).
    const HtmlPage& page() const { return page_; }
    /// The HTTP status of the page shown; 0 for a page given as a string.
    int statusCode() const { return statusCode_; }

    /// A tap on a link to `request`: a link-clicked navigation (as a tap on a drawn link does).
    void followLink(const platform::URLRequest& request);

    // --- Layout ---
    void layoutSubviews() override;
    void didMoveToSuperview() override;
    /// The link drawn at `point` (own coordinates, the page as it is scrolled), if any.
    const HtmlBlock* linkAtPoint(CGPoint point) const;

private:
    class Loader;
    class PageView;
    struct Placed {
        HtmlBlock block;
        CGRect frame;
        bool title = false;
    };

    /// Asks the delegate and starts; `entry` is the history entry the load fills (a new one
    /// is appended for -1).
    void navigate(const platform::URLRequest& request, UIWebViewNavigationType type, long entry);
    void startTransfer(const platform::URLRequest& request);
    void endLoad(std::optional<platform::Error> error);
    void cancelTransfer();
    /// Reads `body` off the main thread; pageRead shows it on the main thread.
    void readPage(platform::Data body, int status);
    void pageRead(std::uint64_t reading, HtmlPage page, int status);
    void showPage(HtmlPage page, int status);
    /// Draws `page` and scrolls it to `place` (as near as it allows), or to its top.
    void drawPage(HtmlPage page, int status, std::optional<CGPoint> place);
    void placeBlocks();
    /// The link at `point` of the page (its own coordinates, from its top).
    const HtmlBlock* linkAtPagePoint(CGPoint point) const;
    // Touches on the page, in its coordinates.
    void pageTouchBegan(CGPoint point);
    void pageTouchMoved(CGPoint point);
    void pageTouchEnded(CGPoint point);
    void pageTouchCancelled();
    // Loader callbacks.
    void loaderResponse(const platform::URLResponse& response);
    void loaderData(const platform::Data& data);
    void loaderFinished();
    void loaderFailed(const platform::Error& error);
    void copyHeldLink();

    std::weak_ptr<UIWebViewDelegate> delegate_;
    bool scalesPageToFit_ = false;
    // The pages shown, and which one shows; whether the page drawn is that step (not so after
    // a history was given: its place is then the one kept, not the drawn page's).
    std::vector<UIWebViewHistoryItem> history_;
    std::size_t position_ = 0;
    bool showsPosition_ = false;
    std::optional<platform::URLRequest> current_;
    // The load under way: the history entry it fills when its page shows (-1 a new one), its
    // transfer, the body so far and its declared charset, the redirects taken.
    long loadingEntry_ = -1;
    std::string loadingCharset_;
    std::shared_ptr<platform::URLConnection> connection_;
    std::shared_ptr<Loader> loader_;
    platform::URLRequest loading_;
    platform::Data body_;
    int loadingStatus_ = 0;
    int redirects_ = 0;
    bool redirecting_ = false;
    bool htmlPending_ = false;
    std::string pendingHTML_;
    // A page being read off the main thread, and which reading is the current one.
    bool reading_ = false;
    std::uint64_t readings_ = 0;
    HtmlPage page_;
    int statusCode_ = 0;
    // The page's scroll view and the view it draws on, and where the blocks stand on it for
    // the width they were placed at.
    std::shared_ptr<UIScrollView> scrollView_;
    std::shared_ptr<PageView> pageView_;
    std::vector<Placed> placed_;
    CGFloat placedWidth_ = -1;
    // The link under the finger, while it rests there, and where the finger came down.
    std::optional<HtmlBlock> pressed_;
    CGPoint pressStart_{};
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

}  // namespace zr::ui
