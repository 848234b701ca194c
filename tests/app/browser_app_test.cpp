// The browser as the application raises it: from a macro's step on any thread, made once and
// presented once; and a profile link tapped on a page from the scripted web site lands as a
// profile in Documents/Apps, while the same link reached by a redirect is not downloaded.
#include <gtest/gtest.h>

#include <thread>

#include "AppFixture.h"
#include "common/PythonPeer.h"
#include "platform/NetworkFacts.h"
#include "screens/BookmarksViewController.h"
#include "screens/WebViewController.h"
#include "ui/ViewFinder.h"
#include "common/RunawayBound.h"

namespace zr::testing {
namespace {

using platform::RunLoop;

class BrowserAppTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        registerWebScreens();
        launch();
        ASSERT_TRUE(RunLoop::main().runUntil([] { return !listPresentations().empty(); }, kRunawaySeconds));
        delegate->navigationController()->dismissModalViewControllerAnimated(false);
    }
    std::shared_ptr<WebViewController> browser() const {
        return std::dynamic_pointer_cast<WebViewController>(delegate->webController());
    }
    bool loaded() {
        return RunLoop::main().runUntil(
            [&] { return browser() && !browser()->outlets().webView->isLoading() && browser()->loadCount() == 0; }, kRunawaySeconds);
    }
    /// A browser step of a macro, run on a thread of its own.
    void raiseFromAnotherThread(const std::string& address) {
        std::thread([&] { delegate->raiseWeb(address); }).join();
        RunLoop::main().runUntil([&] { return browser() && browser()->presentingViewController(); }, kRunawaySeconds);
    }
};

TEST_F(BrowserAppTest, AMacroStepOnAnyThreadRaisesTheOneBrowser) {
    EXPECT_FALSE(delegate->webController());
    raiseFromAnotherThread("");
    auto first = browser();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->showToolbar());
    EXPECT_EQ(first->modalTransitionStyle(), ui::UIModalTransitionStyle::CoverVertical);
    // Without an address it opens on the bookmark list.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return std::dynamic_pointer_cast<BookmarksViewController>(visible()) != nullptr; }, kRunawaySeconds));
    // Raised again while it shows: the same browser, nothing presented twice.
    raiseFromAnotherThread("http://127.0.0.1:1/");
    EXPECT_EQ(browser(), first);
    EXPECT_EQ(first->newUrl(), "http://127.0.0.1:1/");
    EXPECT_EQ(delegate->navigationController()->modalViewController(), first);
}

TEST_F(BrowserAppTest, ATappedProfileLinkInstallsTheProfile) {
    const auto served = world->folder.path() / "served";
    ASSERT_TRUE(platform::createDirectory(served / "p").ok());
    const std::string script =
        "import zipfile,sys\nwith zipfile.ZipFile(sys.argv[1],'w') as z: z.writestr('trackpad.plist','tp')\n";
    ASSERT_TRUE(platform::writeFileAtomically(served / "zip.py", script).ok());
    commandOutput("/usr/bin/python3 '" + (served / "zip.py").string() + "' '" +
                  (served / "p" / "Web Profile.zip").string() + "'");
    PythonPeer profiles("profile_server.py", {"--root", served.string()});
    const std::string host = profiles.hello()["host"].stringValue();
    ASSERT_FALSE(host.empty()) << "no loopback address free on port 80";
    const std::string link = "zorvoremote://" + host + "/p/Web%20Profile.zip";
    PythonPeer site("web_server.py", {"--profile-link", link});
    ASSERT_TRUE(site.running());
    const std::string page = "http://127.0.0.1:" + site.port();

    // Reached by a redirect, the link is loaded like any other address: nothing downloads.
    raiseFromAnotherThread(page + "/redirect-to?url=" + link);
    ASSERT_TRUE(loaded());
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_FALSE(delegate->loadingAlert());
    EXPECT_FALSE(platform::fileExists(documents() / "Apps" / "Web Profile"));

    // Tapped on the page, it is downloaded and imported.
    platform::URLRequest pageOne;
    pageOne.url = page + "/page1";
    browser()->outlets().webView->loadRequest(pageOne);
    ASSERT_TRUE(loaded());
    ui::UIAlertPanel::resetForTesting();  // a machine without a default route was told "No Internet Connection"
    ASSERT_EQ(ui::tapText(*delegate->window(), "Install profile"), "");
    EXPECT_FALSE(browser()->outlets().webView->isLoading()) << "the link is not loaded in the browser";
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return platform::fileExists(documents() / "Apps" / "Web Profile" / "trackpad.plist"); }, kRunawaySeconds));
}

}  // namespace
}  // namespace zr::testing
