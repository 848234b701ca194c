// Pictures of the browser with a page (portrait and landscape, its toolbar and page sizes
// checked), its toolbar with Back disabled and enabled, the mail form a mail link opens, the
// bookmark list with fetched icons, and the bookmark editor, written as PNG files for a person
// to look at: into $ZR_RENDER_DIR, else <temp>/zr-web-renders.

#include "WebTestSupport.h"
#include "common/RenderPicture.h"
#include "screens/BookmarksViewController.h"
#include "ui/ViewFinder.h"

namespace zr::testing {
namespace {

class WebRenders : public WebTest {
protected:
    ~WebRenders() override { ui::UIDevice::currentDevice().setOrientation(ui::UIDeviceOrientation::Portrait); }
    /// The window, or only `view` (a landscape screen, which the window's picture shows upright).
    void render(const std::string& name, ui::UIView* view = nullptr) {
        drain();
        writePicture(view ? *view : *window, "zr-web-renders", name);
    }
};

// A page refused for a tag of too many attributes, beside a page with an inline highlighter and
// the largest pages a site may send.
TEST_F(WebRenders, ARefusedPageAndTheLargestPage) {
    auto browser = std::dynamic_pointer_cast<WebViewController>(screenNamed("WebViewController"));
    ASSERT_TRUE(browser);
    browser->setShowToolbar(true);
    app->web = browser;
    for (const char* page : {"giant-tag", "highlighter", "largest", "scripts-largest"}) {
        browser->setNewUrl(site_->url(std::string("/") + page));
        rootNav->presentModalViewControllerAnimated(browser, false);
        ASSERT_TRUE(waitForLoad([&] { return !browser->outlets().webView->isLoading(); }));
        render(std::string("browser-") + page);
        browser->dismissModalViewControllerAnimated(false);
        drain();
    }
}

TEST_F(WebRenders, BrowserBookmarksAndEditor) {
    auto browser = std::dynamic_pointer_cast<WebViewController>(screenNamed("WebViewController"));
    ASSERT_TRUE(browser);
    browser->setShowToolbar(true);
    browser->setNewUrl(site_->url("/page1"));
    app->web = browser;
    rootNav->presentModalViewControllerAnimated(browser, false);
    ASSERT_TRUE(waitFor([&] { return !browser->outlets().webView->isLoading(); }));
    render("browser-portrait");
    const auto bar = browser->outlets().toolBar->frame();
    EXPECT_EQ(bar.size.height, 44);
    EXPECT_EQ(bar.origin.y + bar.size.height, browser->view()->bounds().size.height) << "the toolbar at the bottom";

    ui::UIDevice::currentDevice().setOrientation(ui::UIDeviceOrientation::LandscapeLeft);
    ASSERT_TRUE(ui::UIInterfaceOrientationIsLandscape(browser->interfaceOrientation()));
    render("browser-landscape", browser->view().get());
    const auto landscapeBar = browser->outlets().toolBar->frame();
    EXPECT_EQ(landscapeBar.size.height, 32);
    EXPECT_EQ(landscapeBar.origin.y + landscapeBar.size.height, browser->view()->bounds().size.height);
    EXPECT_EQ(browser->outlets().webView->frame().size.height, landscapeBar.origin.y) << "the page reaches the bar";
    ui::UIDevice::currentDevice().setOrientation(ui::UIDeviceOrientation::Portrait);

    ASSERT_FALSE(
        writeBookmarks(home.documents() / kBookmarksFileName, {{"Test site", site_->url("/page1", "ico"), {}, 0},
                                                               {"Large icon", site_->url("/", "png"), {}, 0},
                                                               {"No icon", site_->url("/", "missing"), {}, 0},
                                                               {"Profile catalogue", site_->url("/apps"), {}, 0}}));
    browser->bookmarks();
    advance(ui::UIViewController::kTransitionDuration);
    auto nav = std::dynamic_pointer_cast<ui::UINavigationController>(browser->modalViewController());
    ASSERT_TRUE(nav);
    auto list = std::dynamic_pointer_cast<BookmarksViewController>(nav->topViewController());
    ASSERT_TRUE(waitFor([&] { return list->iconDownloadsInFlight() == 0; }));
    render("bookmarks");
    list->startEditing();
    render("bookmarks-editing");
    ASSERT_EQ(ui::tapText(*window, "Test site"), "");
    advance(ui::UIViewController::kTransitionDuration);
    render("bookmark-editor");
}

TEST_F(WebRenders, DisabledArrowsAndTheMailForm) {
    auto browser = std::dynamic_pointer_cast<WebViewController>(screenNamed("WebViewController"));
    ASSERT_TRUE(browser);
    browser->setShowToolbar(true);
    browser->setNewUrl(site_->url("/page1"));
    app->web = browser;
    rootNav->presentModalViewControllerAnimated(browser, false);
    ASSERT_TRUE(waitFor([&] { return !browser->outlets().webView->isLoading(); }));
    const auto& o = browser->outlets();
    // The arrow of a disabled item shows faded; an enabled one in full.
    auto arrowAlpha = [&](const std::shared_ptr<ui::UIBarButtonItem>& item) {
        auto button = std::dynamic_pointer_cast<ui::UIButton>(o.toolBar->viewForItem(*item));
        EXPECT_TRUE(button && button->imageView()->superview()) << "the item shows its picture";
        return button ? button->imageView()->alpha() : -1.0;
    };
    render("toolbar-back-disabled", o.toolBar.get());
    EXPECT_LT(arrowAlpha(o.backButton), 0.5);
    EXPECT_LT(arrowAlpha(o.forwardButton), 0.5);
    ASSERT_EQ(ui::tapText(*window, "Second page"), "");
    ASSERT_TRUE(waitFor([&] { return !o.webView->isLoading(); }));
    render("toolbar-back-enabled", o.toolBar.get());
    EXPECT_EQ(arrowAlpha(o.backButton), 1);
    EXPECT_LT(arrowAlpha(o.forwardButton), 0.5);

    ASSERT_EQ(ui::tapText(*window, "Back to page one"), "");
    ASSERT_TRUE(waitFor([&] { return !o.webView->isLoading(); }));
    ASSERT_EQ(ui::tapText(*window, "Write to us"), "");
    advance(ui::UIViewController::kTransitionDuration);
    auto mail = std::dynamic_pointer_cast<ui::MFMailComposeViewController>(browser->modalViewController());
    ASSERT_TRUE(mail);
    render("mail-form");
    EXPECT_EQ(mail->navigationBar()->barStyle(), ui::UIBarStyle::Black);
    for (const char* text : {"Cancel", "New Message", "Send", "To:", "help@zorvo.test", "Subject:"})
        EXPECT_TRUE(ui::containsVisibleText(*window, text)) << text << " in " << ui::describeVisibleTexts(*window);
}

}  // namespace
}  // namespace zr::testing
