/*
 * Runs an in-app browser around one web view. At each appearance the wanted address is compared
 * with the last one taken, and a load starts only when they differ or the view was unloaded in
 * between; the history of an unloaded web view is set aside and put back first. The load callbacks
 * share a counter that drives the activity indicators, while a spinner takes the reload button's
 * place in the toolbar. Separately, pasteboard changes can offer a copied link to the connected
 * computer through an action sheet, whose address is held until the sheet is answered or
 * withdrawn.
 */
#include "screens/WebViewController.h"

#include <algorithm>
#include <utility>

#include "platform/Check.h"
#include "platform/Reachability.h"
#include "platform/RunLoop.h"
#include "screens/AppServices.h"
#include "screens/BookmarksViewController.h"
#include "screens/MakerSite.h"
#include "ui/Metrics.h"
#include "ui/UIApplication.h"
#include "ui/UIPasteboard.h"

namespace zr {

namespace {

constexpr ui::CGFloat kPortraitToolbarHeight = ui::metrics::kToolbarHeight;
constexpr ui::CGFloat kLandscapeToolbarHeight = 32;
// What the toolbar loses in landscape the web view gains, so their heights together stay the same.
constexpr ui::CGFloat kToolbarHeightChange = kPortraitToolbarHeight - kLandscapeToolbarHeight;

constexpr const char* kNoInternetTitle = "No Internet Connection";
constexpr const char* kNoInternetMessage =
    "ZorvoRemote was unable to load this web page because it could not find an active Internet connection.";

/// The scheme of an address as written (case kept): what comes before the first ":".
std::string schemeOf(const std::string& url) {
    // "mailto:someone" gives "mailto"; an address without a colon gives an empty string, which
    // matches no scheme tested below.
    const auto colon = url.find(':');
    return colon == std::string::npos ? std::string() : url.substr(0, colon);
}

}  // namespace

WebViewController::WebViewController(std::string nibName) : UIViewController(std::move(nibName)) {}

// The tokens are still null if the view never loaded, hence the tests. The network indicator
// belongs to the whole application, so it would stay on after this screen is gone if a load were
// cut short here without switching it off.
WebViewController::~WebViewController() {
    auto& center = platform::NotificationCenter::defaultCenter();
    if (!me_.isNull()) center.removeObserver(me_);
    if (!pasteboardToken_.isNull()) center.removeObserver(pasteboardToken_);
    ui::UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(false);
    if (outlets_.webView) outlets_.webView->stopLoading();
}

std::shared_ptr<WebViewController> WebViewController::self() {
    return std::static_pointer_cast<WebViewController>(sharedController());
}

// --- life cycle ---

void WebViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    UIViewController::viewDidLoad();
    // Buttons and observers get only a weak pointer: the controller holds the buttons, so a strong
    // one in their actions would keep both alive for good.
    std::weak_ptr<WebViewController> weak = self();
    if (outlets_.webView) outlets_.webView->setDelegate(std::weak_ptr<ui::UIWebViewDelegate>(self()));
    // Only a browser inside a navigation controller has a bar for this indicator. Elsewhere
    // navIndicator_ stays null, which the load callbacks test for.
    if (auto nav = navigationController()) {
        nav->setNavigationBarHidden(false);
        navIndicator_ = ui::UIView::create<ui::UIActivityIndicatorView>(ui::UIActivityIndicatorViewStyle::White);
        navigationItem().setRightBarButtonItem(ui::UIBarButtonItem::withCustomView(navIndicator_));
    }
    if (outlets_.toolBar) outlets_.toolBar->setHidden(!showToolbar_);
    // A new web view has no history to move through. enableBackForward sets both buttons again
    // after a load ends or a kept history is restored.
    if (outlets_.backButton) outlets_.backButton->setEnabled(false);
    if (outlets_.forwardButton) outlets_.forwardButton->setEnabled(false);
    if (showToolbar_) {
        const platform::Target target(weak);
        const auto wire = [&](const std::shared_ptr<ui::UIBarButtonItem>& item, const char* name,
                              void (WebViewController::*action)()) {
            if (!item) return;
            item->setTargetAction(target, name, [weak, action](ui::UIBarButtonItem&) {
                if (auto s = weak.lock()) ((*s).*action)();
            });
        };
        wire(outlets_.backButton, "back", &WebViewController::back);
        wire(outlets_.forwardButton, "forward", &WebViewController::forward);
        wire(outlets_.reloadButton, "refresh", &WebViewController::refresh);
        wire(outlets_.bookmarksButton, "bookmarks", &WebViewController::bookmarks);
        wire(outlets_.doneButton, "dismiss", &WebViewController::dismiss);
    } else if (outlets_.webView) {
        // The room of the hidden toolbar goes to the page.
        ui::CGRect frame = outlets_.webView->frame();
        frame.size.height += kPortraitToolbarHeight;
        outlets_.webView->setFrame(frame);
    }
    auto& center = platform::NotificationCenter::defaultCenter();
    // A kept browser hears of copied links from its first showing to its end.
    if (pasteboardToken_.isNull()) {
        pasteboardToken_ = platform::Target(weak);
        center.addObserver(pasteboardToken_, ui::UIPasteboardChangedNotification, {},
                           [weak](const platform::Notification& n) {
                               if (auto s = weak.lock()) s->handlePasteboardChangedNotification(n);
                           });
    }
    // viewDidLoad runs again after an unload, but the observers outlive the view. The null test,
    // here as for the pasteboard token, keeps them from being registered twice.
    if (me_.isNull()) {
        me_ = platform::Target(weak_from_this());
        ui::observeBackgroundAndForeground(me_, weak, &WebViewController::handleBackgroundNotification,
                                           &WebViewController::handleForegroundNotification);
    }
    // The alert only informs: the load is still tried when the view appears.
    if (platform::Reachability::sharedReachability().internetConnectionStatus() == platform::ReachabilityStatusNone)
        showDelegateAlert(kNoInternetTitle, kNoInternetMessage);
}

void WebViewController::viewWillAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UIViewController::viewWillAppear(animated);
    // An address set while the browser was off screen is picked up here; an unchanged one leaves
    // the page as it was.
    if (needsReload_ || newUrl_ != oldUrl_) loadNewUrl();
    // The orientation may have changed while the view was off screen, so the bar is fitted again.
    // A bar that already has the right height is left alone.
    willRotateToInterfaceOrientationDuration(interfaceOrientation(), 0);
}

void WebViewController::loadNewUrl() {
    // Starts left unmatched by an earlier page must not hold the indicators on for this one.
    loadCount_ = 0;
    auto& web = outlets_.webView;
    // A view loaded again takes the history its last web view had: the page it showed shows
    // again where the reader left it (and stays when what follows fails to load), it loads
    // again, or an address given since (a bookmark) follows it.
    if (needsReload_ && web && !keptHistory_.empty()) {
        // Copied before the exchange below, which empties keptHistory_ and would leave nothing to
        // compare with newUrl_.
        const std::string shown = keptHistory_.current()->request.url;
        web->restoreHistory(std::exchange(keptHistory_, {}));
        enableBackForward(*web);
        // With page A on top of the kept history, an empty newUrl_ or A itself reloads A and ends
        // here. A different address B falls through and is requested on top of the restored
        // history, so that Back can lead to A.
        if (newUrl_.empty() || newUrl_ == shown) {
            web->reload();
            oldUrl_ = newUrl_;
            needsReload_ = false;
            return;
        }
    }
    // No address, nothing to load (a browser unloaded before it ever showed a page).
    if (!newUrl_.empty() && web) {
        platform::URLRequest request;
        request.url = newUrl_;
        web->loadRequest(request);
    }
    oldUrl_ = newUrl_;
    needsReload_ = false;
}

void WebViewController::viewDidAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UIViewController::viewDidAppear(animated);
    // Shake events go to the first responder, so motionEndedWithEvent hears them only while the
    // screen holds that role.
    becomeFirstResponder();
    // With no address at all there is nothing to show. While showBookmarks_ is true the bookmarks
    // open; a reader who returns from them without an address finds it false, and the browser
    // closes. Setting it back to true then prepares the next opening.
    if (!newUrl_.empty() || !oldUrl_.empty()) return;
    std::weak_ptr<WebViewController> weak = self();
    if (showBookmarks_) {
        showBookmarks_ = false;
        // The zero delay puts the call off to a later turn of the run loop, so one modal
        // transition does not begin inside the appearance callback of another.
        platform::RunLoop::main().performAfterDelay(platform::Target(weak), "bookmarks", {}, 0, [weak] {
            if (auto s = weak.lock()) s->bookmarks();
        });
    } else {
        showBookmarks_ = true;
        platform::RunLoop::main().performAfterDelay(platform::Target(weak), "dismiss", {}, 0, [weak] {
            if (auto s = weak.lock()) s->dismiss();
        });
    }
}

void WebViewController::viewWillDisappear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UIViewController::viewWillDisappear(animated);
    resignFirstResponder();
}

void WebViewController::viewDidUnload() {
    UIViewController::viewDidUnload();
    needsReload_ = true;
    if (outlets_.webView) {
        outlets_.webView->stopLoading();
        // A second warning before the view came back keeps what the first kept.
        if (auto history = outlets_.webView->history(); !history.empty()) keptHistory_ = std::move(history);
    }
    // Must follow the saving of the history, since the web view is reached through the outlets.
    // Until the view loads again they are null, which the methods using them test for.
    outlets_ = {};
    navIndicator_.reset();
    loadingItem_.reset();
}

bool WebViewController::shouldAutorotateToInterfaceOrientation(ui::UIInterfaceOrientation o) {
    // A help page stays as it is.
    if (!showToolbar_) return o == interfaceOrientation();
    return o != ui::UIInterfaceOrientation::PortraitUpsideDown;
}

// The bar's present height tells whether the change is still to be made, so a second call for the
// same orientation moves nothing. The bar's bottom edge stays where it is: towards landscape its
// origin moves down by kToolbarHeightChange as its height shrinks by the same amount, and the web
// view grows into the gap. A bar of any other height is not touched.
void WebViewController::willRotateToInterfaceOrientationDuration(ui::UIInterfaceOrientation o, double) {
    auto& bar = outlets_.toolBar;
    auto& web = outlets_.webView;
    if (!bar || !web) return;
    ui::CGRect barFrame = bar->frame();
    ui::CGRect webFrame = web->frame();
    const bool portrait =
        o == ui::UIInterfaceOrientation::Portrait || o == ui::UIInterfaceOrientation::PortraitUpsideDown;
    if (portrait && barFrame.size.height == kLandscapeToolbarHeight) {
        barFrame.origin.y -= kToolbarHeightChange;
        barFrame.size.height += kToolbarHeightChange;
        webFrame.size.height -= kToolbarHeightChange;
    } else if (!portrait && barFrame.size.height == kPortraitToolbarHeight) {
        barFrame.origin.y += kToolbarHeightChange;
        barFrame.size.height -= kToolbarHeightChange;
        webFrame.size.height += kToolbarHeightChange;
    } else {
        return;
    }
    bar->setFrame(barFrame);
    web->setFrame(webFrame);
}

void WebViewController::motionEndedWithEvent(ui::UIEventSubtype motion, ui::UIEvent*) {
    if (motion == ui::UIEventSubtype::MotionShake) dismissModalViewControllerAnimated(true);
}

// --- toolbar actions ---

void WebViewController::back() {
    if (outlets_.webView) outlets_.webView->goBack();
}

void WebViewController::forward() {
    if (outlets_.webView) outlets_.webView->goForward();
}

void WebViewController::refresh() {
    if (outlets_.webView) outlets_.webView->reload();
}

void WebViewController::bookmarks() {
    ZR_DCHECK_MAIN_THREAD();
    auto list = std::make_shared<BookmarksViewController>(ui::UITableViewStyle::Grouped);
    // An address set while the list covers this screen is loaded on return, when viewWillAppear
    // finds newUrl_ and oldUrl_ different.
    presentModalViewControllerAnimated(ui::UINavigationController::initWithRootViewController(list), true);
}

void WebViewController::dismiss() {
    ZR_DCHECK_MAIN_THREAD();
    dismissModalViewControllerAnimated(true);
}

// --- web view ---

bool WebViewController::webViewShouldStartLoadWithRequestNavigationType(ui::UIWebView&, const platform::URLRequest& r,
                                                                        ui::UIWebViewNavigationType t) {
    ZR_DCHECK_MAIN_THREAD();
    // Returning false keeps the web view from loading the address. A profile link goes to the app
    // only when tapped. A mailto address is refused however it was reached, even if the device
    // cannot send mail, and the composer is addressed to supportMailAddress() rather than to the
    // address in the link.
    const std::string scheme = schemeOf(r.url);
    const bool tapped = t == ui::UIWebViewNavigationType::LinkClicked;
    if (scheme == "zorvoremote" && tapped) {
        if (auto app = AppServices::shared()) app->downloadProfile(r.url);
        return false;
    }
    if (scheme == "mailto") {
        if (ui::MFMailComposeViewController::canSendMail()) {
            auto mail = std::make_shared<ui::MFMailComposeViewController>();
            mail->setToRecipients({supportMailAddress()});
            mail->navigationBar()->setBarStyle(ui::UIBarStyle::Black);
            mail->setMailComposeDelegate(std::weak_ptr<ui::MFMailComposeViewControllerDelegate>(self()));
            presentModalViewControllerAnimated(mail, true);
        }
        return false;
    }
    if (tapped) loadCount_ = 0;
    return true;
}

void WebViewController::webViewDidStartLoad(ui::UIWebView&) {
    // Frames of a page start and end separately: a page with one inner frame may count 1, 2, 1, 0,
    // and the indicators stop only at 0.
    ++loadCount_;
    ui::UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(true);
    if (navIndicator_) navIndicator_->startAnimating();
    if (showToolbar_ && outlets_.toolBar && !outlets_.toolBar->isHidden()) {
        auto spinner = ui::UIView::create<ui::UIActivityIndicatorView>(ui::UIActivityIndicatorViewStyle::White);
        spinner->setHidesWhenStopped(false);
        spinner->startAnimating();
        loadingItem_ = ui::UIBarButtonItem::withCustomView(spinner);
        putInReloadSlot(loadingItem_);
    }
}

void WebViewController::enableBackForward(const ui::UIWebView& w) {
    if (outlets_.backButton) outlets_.backButton->setEnabled(w.canGoBack());
    if (outlets_.forwardButton) outlets_.forwardButton->setEnabled(w.canGoForward());
}

void WebViewController::webViewDidFinishLoad(ui::UIWebView& w) {
    enableBackForward(w);
    loadEnded();
    putInReloadSlot(outlets_.reloadButton);
    // The browser reopens where the user was.
    if (auto request = w.request()) newUrl_ = oldUrl_ = request->url;
}

void WebViewController::webViewDidFailLoadWithError(ui::UIWebView& w, const platform::Error&) {
    // A refused page stands in the place of the page it replaced, a step of the history that
    // Back leads away from; a load that failed on the network or was stopped showed nothing
    // and leaves the buttons as they were.
    enableBackForward(w);
    loadEnded();
    // A failure can arrive while another load runs: when the count goes from 2 to 1, the spinner
    // keeps the slot until a later end.
    if (loadCount_ < 1) putInReloadSlot(outlets_.reloadButton);
}

void WebViewController::loadEnded() {
    // A load broken off for the next one ends after that one began counting (a tapped link
    // also sets the count back): the count never goes below none.
    loadCount_ = std::max(0, loadCount_ - 1);
    if (loadCount_ >= 1) return;
    ui::UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(false);
    if (navIndicator_) navIndicator_->stopAnimating();
}

void WebViewController::putInReloadSlot(const std::shared_ptr<ui::UIBarButtonItem>& item) {
    auto& bar = outlets_.toolBar;
    if (!showToolbar_ || !bar || bar->isHidden() || !item) return;
    auto items = bar->items();
    // A toolbar with too few items has no such slot and is left as it is; an item already in place
    // is not set again.
    if (items.size() <= kReloadSlot || items[kReloadSlot] == item) return;
    items[kReloadSlot] = item;
    bar->setItemsAnimated(items, false);
}

// --- copied links ---

void WebViewController::handlePasteboardChangedNotification(const platform::Notification& notification) {
    ZR_DCHECK_MAIN_THREAD();
    const platform::Value& added = notification.userInfo[ui::UIPasteboardChangedTypesAddedKey];
    bool url = false;
    // One URL type among those added is enough, wherever it stands in the list.
    for (std::size_t i = 0; i < added.count(); ++i) url = url || added[i].stringValue() == ui::kUTTypeURL;
    // A link copied over another one adds no type, yet it is a new link to offer.
    const std::string copied =
        ui::UIPasteboard::generalPasteboard()->valueForPasteboardType(ui::kUTTypeURL).stringValue();
    url = url || (!copied.empty() && copied != lastCopiedURL_);
    // Noted before the tests below can return, so a link copied while the browser is off screen or
    // unconnected counts as seen. A later change that adds no URL type and still finds that link
    // does not offer it.
    lastCopiedURL_ = copied;
    auto conn = AppServices::sharedConn();
    if (!url || !conn || !conn->isZorvoVNC()) return;
    // A sheet shows only from a view in a window: a browser off screen lets the copy pass.
    if (!isViewLoaded() || !view()->window()) return;
    // A newer link takes the place of one still on offer, so at most one sheet is up.
    if (auto shown = linkLaunchSheet()) {
        shown->dismissWithClickedButtonIndexAnimated(shown->cancelButtonIndex(), false);
        clearLinkLaunchSheet();
    }
    // Set only after the old sheet is cleared, because clearLinkLaunchSheet empties this field
    // too.
    clickedURL_ = copied;
    auto sheet = std::make_shared<ui::UIActionSheet>(
        clickedURL_, std::weak_ptr<ui::UIActionSheetDelegate>(self()), std::optional<std::string>("Cancel"),
        std::nullopt, std::vector<std::string>{conn->isMac() ? "Open on Mac?" : "Open on PC?"});
    // The sheet is remembered only if it really shows; otherwise the address is dropped, since no
    // answer will come for it.
    if (sheet->showInView(view())) {
        linkLaunchSheet_ = sheet;
    } else {
        clickedURL_.clear();
    }
}

void WebViewController::actionSheetClickedButtonAtIndex(ui::UIActionSheet& sheet, long index) {
    ZR_DCHECK_MAIN_THREAD();
    // A sheet that was replaced or withdrawn no longer matches, so its late answer cannot send the
    // address meant for a newer one.
    if (linkLaunchSheet().get() != &sheet) return;
    if (index == 0) {
        // The connection is fetched anew, as it may have ended while the sheet was up. Index 0 is
        // the "Open on" button; any other index only clears the offer.
        if (auto conn = AppServices::sharedConn()) conn->sendUrl(clickedURL_);
    }
    clearLinkLaunchSheet();
}

void WebViewController::clearLinkLaunchSheet() {
    clickedURL_.clear();
    linkLaunchSheet_.reset();
}

void WebViewController::mailComposeControllerDidFinishWithResultError(ui::MFMailComposeViewController&,
                                                                      ui::MFMailComposeResult,
                                                                      const std::optional<platform::Error>&) {
    // Sent, cancelled or failed, the outcome is not looked at: the composer just closes.
    dismissModalViewControllerAnimated(true);
}

void WebViewController::handleBackgroundNotification() {
    // Only a load still running is stopped; a finished page stays. The offer of a copied link is
    // withdrawn as well, so the reader does not return to an old question.
    if (outlets_.webView && outlets_.webView->isLoading()) outlets_.webView->stopLoading();
    if (auto sheet = linkLaunchSheet()) {
        sheet->dismissWithClickedButtonIndexAnimated(sheet->cancelButtonIndex(), false);
        clearLinkLaunchSheet();
    }
}

}  // namespace zr
