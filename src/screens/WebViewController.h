// The in-app web browser, made from its layout "WebViewController" (WebViewControllerLayout.cpp).
// Two uses:
//  * the application delegate's browser, made once, raised by a macro's browser step and kept
//    with its page for the whole run: with a toolbar (Back, Forward, Bookmarks, Reload, Done),
//    the bookmark list, profile links handed to the profile download, mail links turned into a
//    mail form to the maker's support address, and a sheet that offers to open a copied link on
//    the computer;
//  * a help page that a screen pushes on its navigation controller, without the toolbar.
//
// Loads are counted (started minus ended, every redirect's page included); while one runs the
// toolbar's item 7 (the reload slot) holds a spinning indicator instead of the reload button,
// and the reload button comes back when the count drops below 1, whether the load finished or
// failed. The copied-link sheet is offered only while the browser's view is in a window (a
// sheet cannot show from a view that is not), and the screen holds it weakly; a link copied
// over another link is offered too, although the pasteboard then reports no type added.
//
// The history (Back, Forward and the place on each page) belongs to the screen, as its page
// does: when a memory warning unloads the view, the web view's history is kept with the page it
// showed, and the web view of the next view takes them and shows that page at once, at its
// place; the page then loads again, or the address given meanwhile (a bookmark chosen) opens as
// the step after it. A load that fails there leaves the page in sight, as without the warning.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/NotificationCenter.h"
#include "platform/Object.h"
#include "screens/ScreenPresentation.h"
#include "ui/UIActivityIndicatorView.h"
#include "ui/UIAlertView.h"
#include "ui/UIBarButtonItem.h"
#include "ui/UIViewController.h"
#include "ui/UIWebView.h"

namespace zr {

class WebViewController : public ui::UIViewController,
                          public ui::UIWebViewDelegate,
                          public ui::UIActionSheetDelegate,
                          public ui::MFMailComposeViewControllerDelegate,
                          public WebPresentation {
public:
    /// The toolbar's item that the loading indicator takes while a page loads.
    static constexpr std::size_t kReloadSlot = 7;

    /// What the layout hands over.
    struct Outlets {
        std::shared_ptr<ui::UIWebView> webView;
        std::shared_ptr<ui::UIToolbar> toolBar;
        std::shared_ptr<ui::UIBarButtonItem> doneButton, backButton, forwardButton, reloadButton, bookmarksButton;
    };

    explicit WebViewController(std::string nibName = "WebViewController");
    ~WebViewController() override;
    void setOutlets(Outlets outlets) { outlets_ = std::move(outlets); }

    // --- WebPresentation ---
    void setShowToolbar(bool show) override { showToolbar_ = show; }
    void setNewUrl(const std::string& url) override { newUrl_ = url; }

    bool showToolbar() const { return showToolbar_; }
    const std::string& newUrl() const { return newUrl_; }
    const std::string& oldUrl() const { return oldUrl_; }
    const std::string& clickedURL() const { return clickedURL_; }
    bool showBookmarks() const { return showBookmarks_; }
    bool needsReload() const { return needsReload_; }
    int loadCount() const { return loadCount_; }
    /// The history kept from a web view unloaded with its view, until the next view takes it.
    const ui::UIWebViewHistory& keptHistory() const { return keptHistory_; }
    const Outlets& outlets() const { return outlets_; }
    /// The open-on-computer sheet while it shows.
    std::shared_ptr<ui::UIActionSheet> linkLaunchSheet() const { return linkLaunchSheet_.lock(); }

    // --- life cycle ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(ui::UIInterfaceOrientation o) override;
    void willRotateToInterfaceOrientationDuration(ui::UIInterfaceOrientation o, double duration) override;
    bool canBecomeFirstResponder() const override { return true; }
    void motionEndedWithEvent(ui::UIEventSubtype motion, ui::UIEvent* event) override;

    // --- toolbar actions ---
    void back();
    void forward();
    void refresh();
    void bookmarks();
    void dismiss();

    // --- web view ---
    bool webViewShouldStartLoadWithRequestNavigationType(ui::UIWebView& w, const platform::URLRequest& r,
                                                         ui::UIWebViewNavigationType t) override;
    void webViewDidStartLoad(ui::UIWebView& w) override;
    void webViewDidFinishLoad(ui::UIWebView& w) override;
    void webViewDidFailLoadWithError(ui::UIWebView& w, const platform::Error& e) override;

    // --- sheet and mail ---
    void actionSheetClickedButtonAtIndex(ui::UIActionSheet& sheet, long index) override;
    void mailComposeControllerDidFinishWithResultError(ui::MFMailComposeViewController& controller,
                                                       ui::MFMailComposeResult result,
                                                       const std::optional<platform::Error>& error) override;

    // --- notifications ---
    void handlePasteboardChangedNotification(const platform::Notification& notification);
    void handleBackgroundNotification();
    void handleForegroundNotification() {}

private:
    std::shared_ptr<WebViewController> self();
    void loadNewUrl();
    /// Back and Forward lit by where the web view's history leads.
    void enableBackForward(const ui::UIWebView& w);
    /// A load ended: the count goes down, and below 1 the indicators stop.
    void loadEnded();
    void putInReloadSlot(const std::shared_ptr<ui::UIBarButtonItem>& item);
    void clearLinkLaunchSheet();

    Outlets outlets_;
    std::string newUrl_, oldUrl_, clickedURL_;
    ui::UIWebViewHistory keptHistory_;
    // The link on the general pasteboard at its last change.
    std::string lastCopiedURL_;
    bool showToolbar_ = false;
    bool showBookmarks_ = true;
    bool needsReload_ = false;
    int loadCount_ = 0;
    std::weak_ptr<ui::UIActionSheet> linkLaunchSheet_;
    std::shared_ptr<ui::UIActivityIndicatorView> navIndicator_;
    std::shared_ptr<ui::UIBarButtonItem> loadingItem_;
    platform::Target pasteboardToken_;
    platform::Target me_;
};

/// Registers the layout "WebViewController" and the screens "WebViewController",
/// "BookmarksViewController" and "EditBookmarkViewController".
void registerWebScreens();

}  // namespace zr
