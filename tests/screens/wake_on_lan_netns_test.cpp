// Wake-on-LAN from the connect screen on a real (virtual) network: two network namespaces
// made by the test and joined by a veth pair; the screen's thread works inside the sender's,
// and a listener inside the other's receives the magic packet before the connect goes out.
// Skipped, with the reason, where namespaces cannot be made.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <thread>

#include "ScreensFixture.h"
#include "common/NetworkNamespaces.h"
#include "remote/VncConnection.h"
#include "remote/WakeOnLan.h"
#include "remote/WakeOnLanListener.h"

namespace zr::testing {
namespace {

/// Records every call; the magic packets also go out through a real connection.
class WakingConnection : public RecordingConnection {
public:
    std::shared_ptr<VncConnection> real = VncConnection::create();
    void sendMagicPacket(const std::string& mac) override {
        RecordingConnection::sendMagicPacket(mac);
        real->sendMagicPacket(mac);
    }
};

int run(const std::string& command) {
    const int rc = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

class WakeOnLanFromTheList : public ScreensTest {
protected:
    const std::string suffix = std::to_string(::getpid());
    const std::string nsA = "zrswa-" + suffix, nsB = "zrswb-" + suffix;
    const std::string vethA = "zsa" + suffix.substr(0, 10), vethB = "zsb" + suffix.substr(0, 10);
    static constexpr const char* kMacB = "02:5a:52:00:00:07";

    void SetUp() override {
        if (run("ip netns add " + nsA) != 0) GTEST_SKIP() << "network namespaces cannot be made here (ip netns add)";
        madeA_ = true;
        ASSERT_EQ(run("ip netns add " + nsB), 0);
        madeB_ = true;
        for (const std::string& command :
             {"ip link add " + vethA + " netns " + nsA + " type veth peer name " + vethB + " netns " + nsB,
              "ip -n " + nsB + " link set " + vethB + " address " + kMacB,
              "ip -n " + nsA + " addr add 10.78.0.1/24 broadcast 10.78.0.255 dev " + vethA,
              "ip -n " + nsB + " addr add 10.78.0.2/24 broadcast 10.78.0.255 dev " + vethB,
              "ip -n " + nsA + " link set lo up", "ip -n " + nsA + " link set " + vethA + " up",
              "ip -n " + nsB + " link set " + vethB + " up"})
            ASSERT_EQ(run(command), 0) << command;
        ASSERT_TRUE(waitForLinkUp(nsA, vethA)) << vethA << " never came up";
        ASSERT_TRUE(waitForLinkUp(nsB, vethB)) << vethB << " never came up";
        // The listener binds inside the computer's namespace, from a thread of its own.
        std::thread([&] {
            if (enter(nsB)) listener = std::make_unique<DatagramListener>("0.0.0.0", kWakeOnLanPort);
        }).join();
        ASSERT_TRUE(listener && listener->ok()) << (listener ? listener->error() : "no listener");
        // The screen runs on this (the main) thread: it moves into the sender's namespace.
        home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        ASSERT_TRUE(enter(nsA));
        app->connectionOverride = connection;
    }
    void TearDown() override {
        if (home_ >= 0) {
            ::setns(home_, CLONE_NEWNET);
            ::close(home_);
        }
        listener.reset();
        if (madeA_) run("ip netns del " + nsA);
        if (madeB_) run("ip netns del " + nsB);
    }
    static bool enter(const std::string& name) {
        const int fd = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0) ::close(fd);
        return ok;
    }

    std::shared_ptr<WakingConnection> connection = std::make_shared<WakingConnection>();
    std::unique_ptr<DatagramListener> listener;
    int home_ = -1;
    bool madeA_ = false, madeB_ = false;
};

TEST_F(WakeOnLanFromTheList, MagicPacketReachesTheComputerBeforeTheConnect) {
    saveRecord("10.78.0.2", {{"hostname", "10.78.0.2"}, {"port", "5900"}, {"mac", "02:5A:52:00:00:07"}});
    auto list = presentList(true);
    drain();
    list->tableView()->tapRowAtIndexPath({0, 0});
    const auto packet = listener->receive();
    ASSERT_TRUE(packet) << "no magic packet arrived";
    const MagicPacket expected = magicPacket(*macAddressFromText(kMacB));
    EXPECT_EQ(packet->bytes, std::vector<std::uint8_t>(expected.begin(), expected.end()));
    EXPECT_EQ(packet->from, "10.78.0.1");
    EXPECT_EQ(packet->to, "10.78.0.255");
    EXPECT_EQ(connection->texts(),
              (std::vector<std::string>{"sendMagicPacket 02:5A:52:00:00:07", "setUsername (nil)", "setPassword (nil)",
                                        "connectToHostOnPort 10.78.0.2 5900"}));
}

}  // namespace
}  // namespace zr::testing
