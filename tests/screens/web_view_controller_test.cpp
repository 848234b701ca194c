// The browser against the scripted web site: the kept browser raised as the delegate raises it
// (modal, with its toolbar), the help page pushed without one; load counts with the reload
// slot; opening without an address; the link decisions; the copied-link sheet; background,
// rotation, shake and the no-Internet alert.
#include <gtest/gtest.h>

#include "WebTestSupport.h"
#include "common/ProcessFootprint.h"
#include "screens/BookmarksViewController.h"
#include "ui/UIPasteboard.h"
#include "ui/ViewFinder.h"

namespace zr::testing {
namespace {

class BrowserTest : public WebTest {
protected:
    /// The browser as the delegate raises it: made once by name, toolbar on, kept by the
    /// delegate, given the address when there is one, presented over the main screen.
    std::shared_ptr<WebViewController> raise(const std::string& address = "") {
        if (!browser) {
            browser = std::dynamic_pointer_cast<WebViewController>(screenNamed("WebViewController"));
            EXPECT_TRUE(browser);
            browser->setShowToolbar(true);
            app->web = browser;
        }
        if (!address.empty()) browser->setNewUrl(address);
        rootNav->presentModalViewControllerAnimated(browser, true);
        advance(ui::UIViewController::kTransitionDuration);
        return browser;
    }
    void close() {
        browser->dismiss();
        advance(ui::UIViewController::kTransitionDuration);
    }
    bool settle() {
        return waitForLoad([&] { return !web()->isLoading(); });
    }
    std::shared_ptr<ui::UIWebView> web() const { return browser->outlets().webView; }
    /// What stands in the reload slot: "reload", "spinner" or "other".
    std::string reloadSlot() const {
        const auto& items = browser->outlets().toolBar->items();
        if (items.size() <= WebViewController::kReloadSlot) return "missing";
        const auto& item = items[WebViewController::kReloadSlot];
        if (item == browser->outlets().reloadButton) return "reload";
        return std::dynamic_pointer_cast<ui::UIActivityIndicatorView>(item->customView()) ? "spinner" : "other";
    }
    std::vector<std::string> pagesAsked() {
        std::vector<std::string> out;
        for (const auto& r : site_->requests())
            if (r.find("favicon") == std::string::npos) out.push_back(r.substr(r.find(' ') + 1));
        return out;
    }
    void copyLink(const std::string& url) { ui::UIPasteboard::generalPasteboard()->setURL(url); }

    std::shared_ptr<WebViewController> browser;
};

TEST_F(BrowserTest, LoadsCountWithTheReloadSlotAndTheBrowserReopensWhereTheUserWas) {
    raise(site_->url("/slow"));
    EXPECT_EQ(browser->loadCount(), 1);
    EXPECT_EQ(reloadSlot(), "spinner");
    EXPECT_TRUE(ui::UIApplication::sharedApplication().isNetworkActivityIndicatorVisible());
    // Another page replaces the one loading: the count stays balanced.
    platform::URLRequest first;
    first.url = site_->url("/page1");
    web()->loadRequest(first);
    EXPECT_EQ(browser->loadCount(), 1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(web()->page().title, "Page One");
    EXPECT_EQ(browser->loadCount(), 0);
    EXPECT_EQ(reloadSlot(), "reload");
    EXPECT_FALSE(ui::UIApplication::sharedApplication().isNetworkActivityIndicatorVisible());
    EXPECT_FALSE(browser->outlets().backButton->isEnabled()) << "the load it stopped never showed a page";
    EXPECT_FALSE(browser->outlets().forwardButton->isEnabled());

    // A tapped link, then Back and Forward through the toolbar.
    ASSERT_EQ(ui::tapText(*window, "Second page"), "");
    ASSERT_TRUE(settle());
    EXPECT_EQ(web()->page().title, "Page Two");
    EXPECT_TRUE(browser->outlets().backButton->isEnabled());
    ASSERT_EQ(ui::tapText(*window, "Back"), "");
    ASSERT_TRUE(settle());
    EXPECT_EQ(web()->page().title, "Page One");
    EXPECT_TRUE(browser->outlets().forwardButton->isEnabled());
    ASSERT_EQ(ui::tapText(*window, "Forward"), "");
    ASSERT_TRUE(settle());
    EXPECT_EQ(browser->newUrl(), site_->url("/page2"));
    EXPECT_EQ(browser->oldUrl(), site_->url("/page2"));
    EXPECT_EQ(browser->loadCount(), 0);

    // Closed and raised again without a new address: the same page, not loaded again.
    close();
    pagesAsked();
    raise();
    EXPECT_FALSE(web()->isLoading());
    EXPECT_EQ(web()->page().title, "Page Two");
    EXPECT_TRUE(pagesAsked().empty());
    EXPECT_EQ(app->log, std::vector<std::string>{}) << "no alert, nothing else asked of the delegate";
}

// A page of one tag of 150 000 attributes (1.4 MB, under the page bound) is refused before the
// HTML parser sees it: the browser says why in the page's place, Back leads to the page before
// and Done closes it, the process holding no more than it did. Beside it, pages a site may
// fairly send show: one with an inline syntax highlighter (keyword lists of hundreds of words
// after a comparison "i<n" in a script), and near the bound thousands of tags of dozens of
// attributes, or hundreds of scripts.
TEST_F(BrowserTest, APageOfAGiantTagIsRefusedAndPagesOfScriptsAndTagsShow) {
    raise(site_->url("/highlighter"));
    ASSERT_TRUE(settle());
    // Counted once a page has loaded: the URL loading keeps descriptors of its own from its
    // first transfer on (its wake-up pair, a kept-alive connection to the site).
    const int descriptors = openDescriptorsNow();
    const double resident = residentMiB();
    EXPECT_EQ(web()->page().title, "Highlighted Code");
    EXPECT_TRUE(ui::containsVisibleText(*window, "The keywords below are marked by the script on this page."));
    EXPECT_TRUE(ui::containsVisibleText(*window, "int main(void) { return 0; }"));
    close();

    raise(site_->url("/giant-tag"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(web()->page().title, ui::kPageNotShownTitle);
    EXPECT_TRUE(ui::containsVisibleText(
        *window, "ZorvoRemote did not show this page: it holds a tag <div> with more than 256 attributes, on line 1."));
    EXPECT_FALSE(ui::containsVisibleText(*window, "Before the tag."));
    EXPECT_EQ(browser->loadCount(), 0);
    EXPECT_EQ(reloadSlot(), "reload");
    ASSERT_TRUE(browser->outlets().backButton->isEnabled()) << "the page before is behind the refused one";
    ASSERT_EQ(ui::tapText(*window, "Back"), "");
    ASSERT_TRUE(settle());
    EXPECT_EQ(web()->page().title, "Highlighted Code");
    EXPECT_FALSE(browser->outlets().backButton->isEnabled());
    EXPECT_TRUE(browser->outlets().forwardButton->isEnabled());
    ASSERT_EQ(ui::tapText(*window, "Forward"), "");
    ASSERT_TRUE(settle());
    EXPECT_EQ(web()->page().title, ui::kPageNotShownTitle);
    EXPECT_TRUE(browser->outlets().backButton->isEnabled());
    EXPECT_EQ(ui::tapText(*window, "Done"), "");
    advance(ui::UIViewController::kTransitionDuration);
    EXPECT_EQ(rootNav->modalViewController(), nullptr);
    EXPECT_LE(openDescriptorsNow(), descriptors + 2);
    EXPECT_LT(residentMiB(), resident + 64 + kSanitizerResidentMiB);

    raise(site_->url("/largest"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(web()->page().title, "Largest Page");
    EXPECT_FALSE(web()->page().refused());
    EXPECT_GT(web()->page().blocks.size(), 5000u);
    EXPECT_EQ(web()->page().blocks.back().text, "Link 2930");
    EXPECT_TRUE(ui::containsVisibleText(*window, "Paragraph 0 of the largest page."));
    close();

    raise(site_->url("/scripts-largest"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(web()->page().title, "Page of Scripts");
    EXPECT_FALSE(web()->page().refused()) << web()->page().refusal;
    ASSERT_GT(web()->page().blocks.size(), 500u);
    EXPECT_EQ(web()->page().blocks.back().text,
              "The page of scripts holds " + std::to_string(web()->page().blocks.size() - 1) + " sections.");
    EXPECT_TRUE(ui::containsVisibleText(*window, "Section 0 of the page of scripts."));
    EXPECT_EQ(ui::tapText(*window, "Done"), "");
    advance(ui::UIViewController::kTransitionDuration);
    EXPECT_EQ(rootNav->modalViewController(), nullptr);
}

TEST_F(BrowserTest, AFailedOrStoppedLoadPutsTheReloadButtonBack) {
    for (const std::string& address : {std::string("http://127.0.0.1:1/"), site_->url("/slow")}) {
        SCOPED_TRACE(address);
        raise(address);
        if (address.find("slow") != std::string::npos) {
            EXPECT_EQ(reloadSlot(), "spinner");
            web()->stopLoading();
        }
        ASSERT_TRUE(settle());
        EXPECT_EQ(browser->loadCount(), 0);
        EXPECT_EQ(reloadSlot(), "reload");
        EXPECT_FALSE(ui::UIApplication::sharedApplication().isNetworkActivityIndicatorVisible());
        close();
    }
    // A load that replaces one under way: the count still balances.
    raise(site_->url("/slow"));
    ASSERT_EQ(ui::tapText(*window, "Reload"), "");
    web()->stopLoading();
    EXPECT_EQ(browser->loadCount(), 0);
    EXPECT_EQ(reloadSlot(), "reload");
}

TEST_F(BrowserTest, RaisedWithoutAnAddressItOpensTheBookmarksAndClosesWithThem) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        raise();
        EXPECT_EQ(rootNav->modalViewController(), browser);
        drain();  // the next turn of the run loop
        advance(ui::UIViewController::kTransitionDuration);
        auto listNav = std::dynamic_pointer_cast<ui::UINavigationController>(browser->modalViewController());
        ASSERT_TRUE(listNav);
        EXPECT_TRUE(std::dynamic_pointer_cast<BookmarksViewController>(listNav->topViewController()));
        EXPECT_EQ(ui::navigationTitle(*window), "Bookmarks");
        ASSERT_EQ(ui::tapText(*window, "Cancel"), "");
        advance(ui::UIViewController::kTransitionDuration);
        drain();
        advance(ui::UIViewController::kTransitionDuration);
        EXPECT_EQ(rootNav->modalViewController(), nullptr) << "coming back without a choice closes the browser";
    }
    EXPECT_TRUE(site_->requests().empty()) << "no load starts without an address";
}

TEST_F(BrowserTest, LinkDecisions) {
    raise(site_->url("/page1"));
    ASSERT_TRUE(settle());
    // A tapped profile link goes to the download and loads nothing.
    ASSERT_EQ(ui::tapText(*window, "Install profile"), "");
    EXPECT_FALSE(web()->isLoading());
    EXPECT_EQ(app->log, std::vector<std::string>{"downloadProfile zorvoremote://127.0.0.1/profiles/Sample.zip"});
    app->log.clear();
    // Reached by a redirect it is loaded like any other address (and fails: no such scheme here).
    platform::URLRequest redirect;
    redirect.url = site_->url("/redirect-to?url=zorvoremote://127.0.0.1/profiles/Sample.zip");
    web()->loadRequest(redirect);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(app->log.empty());
    EXPECT_EQ(browser->loadCount(), 0);
    web()->goBack();
    ASSERT_TRUE(settle());

    // A mail link opens the mail form to the maker's support address, when mail can be sent.
    for (bool canSend : {false, true}) {
        SCOPED_TRACE(canSend);
        ui::MFMailComposeViewController::setCanSendMailForTesting(canSend);
        ASSERT_EQ(ui::tapText(*window, "Write to us"), "");
        EXPECT_FALSE(web()->isLoading());
        auto mail = std::dynamic_pointer_cast<ui::MFMailComposeViewController>(browser->modalViewController());
        EXPECT_EQ(mail != nullptr, canSend);
        if (!mail) continue;
        EXPECT_EQ(mail->toRecipients(), std::vector<std::string>{"help@zorvo.test"});
        advance(ui::UIViewController::kTransitionDuration);
        // The person cancels it on the form, and is back on the page.
        ASSERT_EQ(ui::tapText(*window, "Cancel"), "");
        EXPECT_EQ(mail->finishedResult(), ui::MFMailComposeResult::Cancelled);
        advance(ui::UIViewController::kTransitionDuration);
        EXPECT_EQ(browser->modalViewController(), nullptr);
        EXPECT_TRUE(ui::containsVisibleText(*window, "Write to us"));
    }
    // Anything else loads.
    ASSERT_EQ(ui::tapText(*window, "Broken link"), "");
    ASSERT_TRUE(settle());
    EXPECT_EQ(web()->page().title, "Not Found");
}

TEST_F(BrowserTest, ACopiedLinkIsOfferedToTheComputerWhileTheBrowserShows) {
    auto& conn = *app->connection;
    conn.zorvoVNC = true;
    raise(site_->url("/page2"));
    ASSERT_TRUE(settle());
    // The second link is copied over the first: no type is added, and it is offered all the same.
    for (bool mac : {false, true}) {
        SCOPED_TRACE(mac);
        conn.mac = mac;
        const std::string link = mac ? "http://127.0.0.1/second" : "http://127.0.0.1/copied";
        copyLink(link);
        auto sheet = browser->linkLaunchSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(ui::panelTexts(*sheet),
                  (std::vector<std::string>{link, mac ? "Open on Mac?" : "Open on PC?", "Cancel"}));
        ASSERT_EQ(ui::tapPanelButton(*window, mac ? "Cancel" : "Open on PC?"), "");
        EXPECT_FALSE(browser->linkLaunchSheet());
        EXPECT_TRUE(browser->clickedURL().empty());
    }
    EXPECT_EQ(conn.texts(), std::vector<std::string>{"sendUrl http://127.0.0.1/copied"});

    // Text copied, another server, off screen: no sheet.
    ui::UIPasteboard::generalPasteboard()->setString("just text");
    EXPECT_FALSE(browser->linkLaunchSheet());
    conn.zorvoVNC = false;
    copyLink("http://127.0.0.1/other");
    EXPECT_FALSE(browser->linkLaunchSheet());
    conn.zorvoVNC = true;
    close();
    copyLink("http://127.0.0.1/away");
    EXPECT_FALSE(browser->linkLaunchSheet());
    EXPECT_FALSE(ui::topPanel());
}

TEST_F(BrowserTest, GoingToTheBackgroundStopsTheLoadAndTakesTheSheetAway) {
    app->connection->zorvoVNC = true;
    raise(site_->url("/slow"));
    copyLink("http://127.0.0.1/copied");
    ASSERT_TRUE(browser->linkLaunchSheet());
    platform::NotificationCenter::defaultCenter().postNotificationName(ui::UIApplicationDidEnterBackgroundNotification,
                                                                       {});
    EXPECT_FALSE(web()->isLoading());
    EXPECT_EQ(browser->loadCount(), 0);
    EXPECT_FALSE(browser->linkLaunchSheet());
    EXPECT_FALSE(ui::topPanel());
    EXPECT_TRUE(app->connection->texts().empty());
}

TEST_F(BrowserTest, RotationShrinksTheToolbarAndGrowsThePage) {
    raise(site_->url("/page1"));
    const auto bar = browser->outlets().toolBar->frame();
    const auto page = web()->frame();
    EXPECT_EQ(bar.size.height, 44);
    EXPECT_TRUE(browser->shouldAutorotateToInterfaceOrientation(ui::UIInterfaceOrientation::LandscapeLeft));
    EXPECT_FALSE(browser->shouldAutorotateToInterfaceOrientation(ui::UIInterfaceOrientation::PortraitUpsideDown));
    browser->willRotateToInterfaceOrientationDuration(ui::UIInterfaceOrientation::LandscapeLeft, 0);
    EXPECT_EQ(browser->outlets().toolBar->frame().size.height, 32);
    EXPECT_EQ(browser->outlets().toolBar->frame().origin.y, bar.origin.y + 12) << "its bottom edge stays";
    EXPECT_EQ(web()->frame().size.height, page.size.height + 12);
    browser->willRotateToInterfaceOrientationDuration(ui::UIInterfaceOrientation::LandscapeRight, 0);
    EXPECT_EQ(browser->outlets().toolBar->frame().size.height, 32) << "already landscape";
    browser->willRotateToInterfaceOrientationDuration(ui::UIInterfaceOrientation::Portrait, 0);
    EXPECT_EQ(browser->outlets().toolBar->frame(), bar);
    EXPECT_EQ(web()->frame(), page);
}

TEST_F(BrowserTest, AShakeClosesItAndNoInternetIsSaidOnce) {
    facts->online = false;
    raise(site_->url("/slow"));
    EXPECT_EQ(alerts(), std::vector<std::string>{
                            "No Internet Connection|ZorvoRemote was unable to load this web page because it could not "
                            "find an active Internet connection."});
    EXPECT_TRUE(web()->isLoading()) << "it loads all the same";
    EXPECT_TRUE(browser->isFirstResponder());
    browser->motionEndedWithEvent(ui::UIEventSubtype::MotionShake, nullptr);
    advance(ui::UIViewController::kTransitionDuration);
    EXPECT_EQ(rootNav->modalViewController(), nullptr);
    raise();
    EXPECT_EQ(alerts().size(), 1u) << "said when the view loads";
}

TEST_F(BrowserTest, TheHelpPageIsPushedWithoutToolbarAndWithAnIndicator) {
    auto list = presentList();
    advance(ui::UIViewController::kTransitionDuration);
    ASSERT_EQ(ui::tapText(*window, "Setup Instructions"), "");
    advance(ui::UIViewController::kTransitionDuration);
    auto help = std::dynamic_pointer_cast<WebViewController>(listNav->topViewController());
    ASSERT_TRUE(help);
    EXPECT_EQ(ui::navigationTitle(*window), "Setup Help");
    EXPECT_EQ(help->newUrl(), site_->url("/iphone_setup"));
    EXPECT_TRUE(help->outlets().toolBar->isHidden());
    EXPECT_EQ(help->outlets().webView->frame().size.height, help->view()->bounds().size.height)
        << "the page takes the toolbar's room";
    auto indicator = std::dynamic_pointer_cast<ui::UIActivityIndicatorView>(
        help->navigationItem().rightBarButtonItem()->customView());
    ASSERT_TRUE(indicator);
    EXPECT_TRUE(indicator->isAnimating());
    ASSERT_TRUE(waitFor([&] { return !help->outlets().webView->isLoading(); }));
    EXPECT_FALSE(indicator->isAnimating());
    EXPECT_EQ(help->outlets().webView->statusCode(), 404) << "the test site has no such page";
    EXPECT_FALSE(help->shouldAutorotateToInterfaceOrientation(ui::UIInterfaceOrientation::LandscapeLeft));
}

TEST_F(BrowserTest, AfterAMemoryWarningWhileHiddenThePageLoadsAgain) {
    raise(site_->url("/page2"));
    ASSERT_TRUE(settle());
    close();
    pagesAsked();
    browser->didReceiveMemoryWarning();
    EXPECT_TRUE(browser->needsReload());
    EXPECT_FALSE(browser->outlets().webView) << "the view and its outlets are gone";
    raise();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(browser->needsReload());
    EXPECT_EQ(web()->page().title, "Page Two");
    EXPECT_EQ(pagesAsked(), std::vector<std::string>{"/page2"});
}

// After a memory warning the page shown before shows at once in the view made again, and a page
// that then fails to load leaves it in sight with Back and Forward as they were, as it does
// without the warning: an address where nobody listens, raised with and without a warning.
TEST_F(BrowserTest, APageThatFailsToLoadLeavesThePageShownWithOrWithoutAMemoryWarning) {
    const std::string nowhere = "http://127.0.0.1:9/";
    raise(site_->url("/page1"));
    ASSERT_TRUE(settle());
    ASSERT_EQ(ui::tapText(*window, "Second page"), "");
    ASSERT_TRUE(settle());
    for (const bool warning : {false, true}) {
        SCOPED_TRACE(warning ? "after a memory warning" : "without a warning");
        close();
        if (warning) browser->didReceiveMemoryWarning();
        raise(nowhere);
        if (warning) EXPECT_EQ(web()->page().title, "Page Two") << "shown at once, before any load ends";
        ASSERT_TRUE(settle());
        EXPECT_EQ(web()->request()->url, nowhere) << "the load was tried";
        EXPECT_EQ(web()->page().title, "Page Two");
        EXPECT_TRUE(ui::containsVisibleText(*window, "The second page.")) << ui::describeVisibleTexts(*window);
        EXPECT_TRUE(browser->outlets().backButton->isEnabled());
        EXPECT_FALSE(browser->outlets().forwardButton->isEnabled());
        EXPECT_EQ(reloadSlot(), "reload");
    }
    ASSERT_EQ(ui::tapText(*window, "Back"), "");
    ASSERT_TRUE(settle());
    EXPECT_EQ(web()->page().title, "Page One");
    EXPECT_TRUE(browser->outlets().forwardButton->isEnabled());
}

}  // namespace
}  // namespace zr::testing
