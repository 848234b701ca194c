// Installing a profile from the catalogue, end to end: the application's own delegate, the
// catalogue screens and the loopback catalogue peer on a port of its own (so the delegate must
// carry the link's port over to the download). The catalogue is pushed by its registered name,
// as the profile list's "Add Profiles" pushes it.
#include <gtest/gtest.h>

#include "CatalogueFixture.h"
#include "common/PythonPeer.h"
#include "core/ProfileFolder.h"
#include "platform/Bundle.h"
#include "profiles/AppRepositoryDetailViewController.h"
#include "profiles/AppRepositoryViewController.h"
#include "profiles/CatalogueAddress.h"
#include "profiles/ProfilesLayouts.h"
#include "screens/ScreenPresentation.h"
#include "common/RunawayBound.h"

namespace zr::testing {
namespace {

using platform::RunLoop;

// Walks one install through the real screens against a local catalogue server. Every wait goes
// through settle, which keeps the main run loop turning while the fetch and the install proceed.
class CatalogueInstallTest : public CatalogueAppTest {
protected:
    // The server gets the same resource path that bundleApps is built from, so the installed
    // folder can be compared with the bundle's own copy.
    CatalogueInstallTest()
        : CatalogueAppTest("catalogue_server.py", {"--bundle", platform::Bundle::mainBundle().resourcePath()}) {}
    // Returns false if the condition has not come true within kRunawaySeconds, so callers assert
    // on it.
    bool settle(const std::function<bool()>& done) { return RunLoop::main().runUntil(done, kRunawaySeconds); }

    const std::string bundleApps = platform::Bundle::mainBundle().resourcePath() + "/Apps";
};

// Sorted, so two folders compare equal whatever order they are listed in. A folder that cannot be
// listed gives an empty result, like an empty one.
std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    if (auto items = platform::listDirectory(folder, true))
        for (const auto& item : *items) out.push_back(item.path.string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(CatalogueInstallTest, AnEntryInstalledFromTheCatalogueBecomesAProfile) {
    ASSERT_TRUE(peer.running());
    // The profile must be absent at the start, or the install would ask about replacing it instead
    // of going straight to success.
    ASSERT_FALSE(platform::fileExists(documents() / "Apps" / "Media Center"));
    auto catalogue = screenNamed("AppRepositoryViewController");
    ASSERT_TRUE(catalogue);
    delegate->navigationController()->pushViewControllerAnimated(catalogue, false);
    auto screen = std::static_pointer_cast<AppRepositoryViewController>(catalogue);
    ASSERT_TRUE(settle([&] { return !screen->isFetching(); }));

    // tapText returns an empty string when the tap succeeded, so a failure prints its reason.
    ASSERT_EQ(ui::tapText(window(), "All Profiles"), "");
    ASSERT_TRUE(settle([&] { return static_cast<bool>(ui::findText(window(), "Media Center")); }));
    ASSERT_EQ(ui::tapText(window(), "Media Center"), "");
    ASSERT_TRUE(settle([&] { return ui::navigationTitle(window()) == "Info"; }));
    auto detail = std::dynamic_pointer_cast<AppRepositoryDetailViewController>(visible());
    ASSERT_TRUE(detail);
    auto cell = detail->tableView()->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(cell && cell->accessoryView());
    const auto button = cell->accessoryView();
    // The point (37, 13) lies in the button's own coordinates; converting to nullptr gives window
    // coordinates, which tapAtPoint needs.
    ui::tapAtPoint(window(), button->convertPointToView(ui::CGPointMake(37, 13), nullptr));

    ASSERT_TRUE(settle([&] { return !alertTitles().empty() && alertTitles().back() == "Success!"; }))
        << ::testing::PrintToString(alerts());
    // Each alert is recorded as its title and message joined by a bar.
    EXPECT_EQ(alerts().back(), "Success!|Successfully added Media Center to your list of profiles.");
    // This compares the file paths, not the contents.
    EXPECT_EQ(filesIn(documents() / "Apps" / "Media Center"), filesIn(bundleApps + "/Media Center"));
    const auto names = ProfileFolder(home).profileNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "Media Center"), names.end());
    EXPECT_EQ(filesIn(documents() / "Uploads"), std::vector<std::string>{}) << "the drop folder is emptied";
}

}  // namespace
}  // namespace zr::testing
