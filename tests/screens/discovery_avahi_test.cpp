// The connect screen's discovery through the real Avahi daemon: a private daemon inside a
// network namespace this test makes, services published there with avahi-publish. Skipped,
// with the reason, where a namespace or the daemon cannot start.
#include "ScreensFixture.h"
#include "common/AvahiNamespace.h"
#include "common/RunawayBound.h"

// The D-Bus library takes its own connection locks in both orders around the client's
// teardown; that is its business and not a lock of ours.
extern "C" const char* __tsan_default_suppressions() { return "deadlock:libdbus-1.so\n"; }

namespace zr::testing {
namespace {

class DiscoveryThroughAvahi : public ScreensTest {
protected:
    void SetUp() override {
        if (auto why = avahi.start("zrscr")) GTEST_SKIP() << *why;
        platform::ServicePublisher::setShared(platform::ServicePublisher::avahi());
    }
    void TearDown() override {
        if (rootNav->modalViewController()) rootNav->dismissModalViewControllerAnimated(false);
        list.reset();
        listNav.reset();
        platform::ServicePublisher::setShared(nullptr);
        avahi.stop();
    }
    std::vector<std::string> detected() const {
        std::vector<std::string> out;
        for (const auto& s : list->detectedServers()) out.push_back(s->name() + " " + s->type() + " " + s->domain());
        return out;
    }
    bool waitFor(const std::vector<std::string>& wanted) {
        return platform::RunLoop::main().runUntil([&] { return detected() == wanted; }, kRunawaySeconds);
    }

    AvahiNamespace avahi;
    std::shared_ptr<ConnectionListViewController> list;
};

TEST_F(DiscoveryThroughAvahi, PublishedServicesAppearMergeAndDisappear) {
    list = presentList(true);
    drain();
    ASSERT_TRUE(list->isSearching());
    const pid_t vnc = avahi.publish("Studio", "_rfb._tcp", 5900);
    ASSERT_TRUE(waitFor({"Studio _rfb._tcp. local."})) << ::testing::PrintToString(detected());
    EXPECT_EQ(list->tableView()->headerTitleForSection(2), "Detected Computers:");

    // The same computer's companion server takes the VNC row's place.
    const pid_t zorvo = avahi.publish("Studio", "_ZorvoRemote._tcp", 41660);
    ASSERT_TRUE(waitFor({"Studio _ZorvoRemote._tcp. local."})) << ::testing::PrintToString(detected());
    const pid_t other = avahi.publish("Render Box", "_rfb._tcp", 5901);
    ASSERT_TRUE(waitFor({"Studio _ZorvoRemote._tcp. local.", "Render Box _rfb._tcp. local."}))
        << ::testing::PrintToString(detected());

    // Choosing the row resolves the companion server on loopback inside the namespace.
    list->tableView()->tapRowAtIndexPath({2, 0});
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !calls().empty(); }, kRunawaySeconds));
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"setUsername (nil)", "setPassword (nil)", "connectToService Studio 1"}));
    post("ConnectionFailure");
    drain();
    ASSERT_TRUE(list->isSearching());

    avahi.withdraw(other);
    ASSERT_TRUE(waitFor({"Studio _ZorvoRemote._tcp. local."})) << ::testing::PrintToString(detected());
    avahi.withdraw(zorvo);
    avahi.withdraw(vnc);
    ASSERT_TRUE(waitFor({})) << ::testing::PrintToString(detected());
    EXPECT_EQ(list->tableView()->numberOfSections(), 3);
    EXPECT_TRUE(list->tableView()->inconsistencies().empty());
}

}  // namespace
}  // namespace zr::testing
