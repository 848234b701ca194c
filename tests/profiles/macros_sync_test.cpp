// The macro lists and the real sync engine, linked to the stand-in cloud service: an edit of a
// profile's list is reported at once and goes up to the service; the global list, which
// lives outside the profile folder, is reported too and left alone by the engine.
#include <fstream>

#include "MacroScreensFixture.h"
#include "cloud/CloudSession.h"
#include "cloud/SkyfoldManager.h"
#include "common/SkyfoldPeer.h"
#include "platform/URL.h"
#include "common/RunawayBound.h"

namespace zr::testing {
namespace {

class MacrosSyncTest : public MacroScreenTest {
public:
    static void SetUpTestSuite() {
        peer = new SkyfoldPeer();
        ASSERT_TRUE(peer->running()) << "the stand-in service did not start";
        ASSERT_TRUE(peer->addAccount("ada@example.test"));
    }
    static void TearDownTestSuite() {
        delete peer;
        peer = nullptr;
    }
    MacrosSyncTest() {
        peer->useForLoading();
        const auto account = peer->tokenFor("ada@example.test");
        cloudFolder = account.dir / "ZorvoRemote";
        CloudSession::setSharedSession(peer->signIn(account));
        manager = SkyfoldManager::init();
        setLocalChangeReporter(manager);
    }
    ~MacrosSyncTest() override {
        world.closeScreens();
        setLocalChangeReporter({});
        manager.reset();
        CloudSession::setSharedSession(nullptr);
        platform::URLLoadingSettings::setCurrent({});
    }
    /// Lets the engine talk to the service: the virtual clock follows real time meanwhile.
    bool waitFor(const std::function<bool()>& condition, double seconds = kRunawaySeconds) {
        for (double waited = 0; waited < seconds && !condition(); waited += 0.05) {
            platform::RunLoop::main().runUntil(condition, 0.05);
            if (!condition()) world.advance(0.05);
        }
        return condition();
    }

    static inline SkyfoldPeer* peer = nullptr;
    std::filesystem::path cloudFolder;
    std::shared_ptr<SkyfoldManager> manager;
};

TEST_F(MacrosSyncTest, TheProfileListGoesUpAndTheGlobalListStaysLocal) {
    ASSERT_TRUE(manager->isLinked());
    openList();
    list->startEditing();
    ASSERT_TRUE(list->tableView()->tapEditingControlAtIndexPath({0, 0}));
    // Queued the moment it was written, while the list is still open (on a busy machine the
    // engine can be through with it already: it leaves the queue only once it is up).
    const auto uploaded = cloudFolder / kProfile / "macros.plist";
    const auto queued = manager->localToCloudChanges();
    EXPECT_TRUE(queued == std::vector<std::string>{"/Web Browser/macros.plist"} ||
                (queued.empty() && std::filesystem::exists(uploaded)))
        << queued.size();
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(uploaded); })) << "never uploaded";
    EXPECT_EQ(fileTitles(uploaded), fileTitles(profileFile(kProfile)));
    ASSERT_TRUE(waitFor([&] { return manager->localToCloudChanges().empty(); }));

    list->stopEditing();
    ASSERT_EQ(tap("Global"), "");
    list->startEditing();
    ASSERT_TRUE(list->tableView()->tapEditingControlAtIndexPath({0, 0}));
    EXPECT_EQ(fileTitles(globalFile()).at(0), "Paste") << "written";
    EXPECT_TRUE(manager->localToCloudChanges().empty()) << "outside the profile folder";
    EXPECT_FALSE(std::filesystem::exists(cloudFolder / "global.plist"));
}

}  // namespace
}  // namespace zr::testing
