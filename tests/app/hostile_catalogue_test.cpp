// A hostile catalogue on loopback (tests/peers/hostile_catalogue_server.py): documents nested
// deep enough to overflow the property-list parser's stack, and archives that unpack to
// hundreds of megabytes. Reached as a person reaches them: the catalogue opened, an entry's
// install button tapped. The app lives, says why, keeps the profile that was there, writes
// nothing outside its folders and holds no more descriptors or memory afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "CatalogueFixture.h"
#include "common/ProcessFootprint.h"
#include "common/PythonPeer.h"
#include "common/RenderPicture.h"
#include "platform/PropertyList.h"
#include "profiles/AppRepositoryDetailViewController.h"
#include "profiles/AppRepositoryViewController.h"
#include "profiles/CatalogueAddress.h"
#include "profiles/ProfilesLayouts.h"
#include "screens/ScreenPresentation.h"
#include "common/RunawayBound.h"

namespace zr::testing {
namespace {

using platform::RunLoop;
using platform::Value;
namespace fs = std::filesystem;

class HostileCatalogueTest : public CatalogueAppTest {
protected:
    HostileCatalogueTest() : CatalogueAppTest("hostile_catalogue_server.py", {}) {}
    bool settle(const std::function<bool()>& done, double seconds = kRunawaySeconds) {
        return RunLoop::main().runUntil(done, seconds);
    }
    /// Opens the catalogue, as "Add Profiles" does, and waits for its fetch to end.
    std::shared_ptr<AppRepositoryViewController> openCatalogue() {
        auto screen = std::static_pointer_cast<AppRepositoryViewController>(screenNamed("AppRepositoryViewController"));
        delegate->navigationController()->pushViewControllerAnimated(screen, false);
        EXPECT_TRUE(settle([&] { return !screen->isFetching(); }));
        return screen;
    }

};

TEST_F(HostileCatalogueTest, DeeplyNestedCataloguesAreUnreadableNotFatal) {
    ASSERT_TRUE(peer.running());
    // A sound catalogue first: what the first fetch keeps (the URL loader's own connections
    // and threads) is the baseline.
    openCatalogue();
    delegate->navigationController()->popToRootViewControllerAnimated(false);
    RunLoop::main().runUntil([] { return false; }, 0.3);
    const int descriptors = openDescriptorsNow();
    const double resident = residentMiB();
    for (const char* mode : {"deep-xml", "deep-binary"}) {
        SCOPED_TRACE(mode);
        peer.command(Value::dictionary({{"mode", mode}}));
        auto screen = openCatalogue();
        // The screen stands, empty, as for any catalogue that is no property list.
        EXPECT_EQ(visible(), screen);
        EXPECT_FALSE(ui::findText(window(), "Bomb"));
        EXPECT_EQ(ui::tapText(window(), "All Profiles"), "");
        RunLoop::main().runUntil([] { return false; }, 0.2);
        EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 0);
        delegate->navigationController()->popViewControllerAnimated(false);
        screen.reset();
        RunLoop::main().runUntil([] { return false; }, 0.3);
        EXPECT_LE(openDescriptorsNow(), descriptors + 2);
        EXPECT_LT(residentMiB(), resident + 64);
    }
}

TEST_F(HostileCatalogueTest, ArchivesThatUnpackBeyondTheBoundsLeaveTheOldProfileAsItWas) {
    ASSERT_TRUE(peer.running());
    // A profile of each name is there before: the install asks to replace it.
    for (const char* name : {"Bomb", "Liar"})
        writePlist(documents() / "Apps" / name / "trackpad.plist", Value::dictionary({{"appname", name}}));
    const auto appsBefore = filesBelow(documents() / "Apps");
    const auto bytesBefore = homeBytes();
    struct Case {
        const char* entry;
        const char* alert;
    };
    const Case cases[] = {
        {"Bomb",
         "Import Error|The profile archive \u201CBomb.zip\u201D is too large to import: its entry \u201Czeros.bin\u201D "
         "unpacks to more than 64 MB. Your profiles were not changed."},
        {"Liar",
         "Import Error|The profile archive \u201CLiar.zip\u201D is damaged or unsafe and could not be imported. "
         "Your profiles were not changed."},
    };
    // The URL loader keeps a few connections to the catalogue open for the next request (a
    // bounded pool): they are made once, before the counting starts, and are no archive's.
    {
        auto warm = openCatalogue();
        ASSERT_TRUE(settle([&] { return static_cast<bool>(ui::findText(window(), "Bomb")); }));
        delegate->navigationController()->popToRootViewControllerAnimated(false);
        RunLoop::main().runUntil([] { return false; }, 0.3);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const int descriptors = openDescriptorsNow();
        const double resident = residentMiB();
        auto catalogue = openCatalogue();
        ASSERT_TRUE(settle([&] { return static_cast<bool>(ui::findText(window(), c.entry)); }));
        ASSERT_EQ(ui::tapText(window(), c.entry), "");
        ASSERT_TRUE(settle([&] { return ui::navigationTitle(window()) == "Info"; }));
        auto detail = std::dynamic_pointer_cast<AppRepositoryDetailViewController>(visible());
        ASSERT_TRUE(detail);
        auto cell = detail->tableView()->cellForRowAtIndexPath({0, 0});
        ASSERT_TRUE(cell && cell->accessoryView());
        ui::tapAtPoint(window(), cell->accessoryView()->convertPointToView(ui::CGPointMake(37, 13), nullptr));

        ASSERT_TRUE(settle([&] {
            const auto titles = alertTitles();
            return std::find(titles.begin(), titles.end(), "Replace Existing Profile?") != titles.end();
        })) << ::testing::PrintToString(alerts());
        delegate->overwriteAlert()->tapButtonAtIndex(1);  // Replace
        ASSERT_TRUE(settle([&] { return !alertTitles().empty() && alertTitles().back() == "Import Error"; }))
            << ::testing::PrintToString(alerts());
        EXPECT_EQ(alerts().back(), c.alert);
        writePicture(window(), "zr-hostile-catalogue", std::string("import-error-") + c.entry);

        // Nothing of the archive anywhere in the home; the profiles as they were.
        EXPECT_EQ(filesBelow(documents() / "Apps"), appsBefore);
        EXPECT_LT(homeBytes(), bytesBefore + (1u << 20));
        EXPECT_EQ(filesBelow(documents() / "Uploads"), (std::map<std::string, std::uintmax_t>{}));
        auto kept = platform::readPropertyListFile(documents() / "Apps" / c.entry / "trackpad.plist");
        ASSERT_TRUE(kept);
        EXPECT_EQ((*kept)["appname"], Value(c.entry));

        for (const auto& panel : ui::UIAlertPanel::showingPanels())
            if (auto alert = std::dynamic_pointer_cast<ui::UIAlertView>(panel)) alert->dismissWithClickedButtonIndexAnimated(0, false);
        delegate->navigationController()->popToRootViewControllerAnimated(false);
        detail.reset();
        catalogue.reset();
        RunLoop::main().runUntil([] { return false; }, 0.3);
        EXPECT_LE(openDescriptorsNow(), descriptors + 2);
        EXPECT_LT(residentMiB(), resident + 64);
    }
}

}  // namespace
}  // namespace zr::testing
