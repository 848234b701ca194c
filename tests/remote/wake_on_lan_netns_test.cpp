// Wake-on-LAN, MAC lookup, reachability and interface addresses on a real (virtual) network:
// two network namespaces made by the test, joined by a veth pair. The magic packet is a real
// directed broadcast there, captured at the other end; the MAC address comes from the
// sending side's neighbour table. Nothing reaches the machine's own networks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "WakeOnLanListener.h"
#include "common/NetworkNamespaces.h"
#include "platform/LocalhostAddresses.h"
#include "platform/NetworkFacts.h"
#include "platform/Reachability.h"
#include "remote/VncConnection.h"
#include "remote/WakeOnLan.h"

namespace zr {
namespace {

using testing::DatagramListener;

/// Runs a command; its exit status and output (stdout and stderr).
std::pair<int, std::string> runCommand(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return {-1, "popen failed"};
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = ::pclose(pipe);
    return {status, output};
}

class WakeOnLanNamespaces : public ::testing::Test {
protected:
    // The sender's side ("a") and the sleeping computer's side ("b").
    const std::string suffix = std::to_string(::getpid());
    const std::string nsA = "zrwol-a-" + suffix, nsB = "zrwol-b-" + suffix;
    const std::string vethA = "zwa" + suffix.substr(0, 10), vethB = "zwb" + suffix.substr(0, 10);
    static constexpr const char* kMacB = "02:5a:52:00:00:02";

    void SetUp() override {
        auto [status, output] = runCommand("ip netns add " + nsA);
        if (status != 0) GTEST_SKIP() << "network namespaces cannot be made here (ip netns add): " << output;
        madeA_ = true;
        ASSERT_EQ(runCommand("ip netns add " + nsB).first, 0);
        madeB_ = true;
        for (const std::string& command : {
                 "ip link add " + vethA + " netns " + nsA + " type veth peer name " + vethB + " netns " + nsB,
                 "ip -n " + nsB + " link set " + vethB + " address " + kMacB,
                 "ip -n " + nsA + " addr add 10.77.0.1/24 broadcast 10.77.0.255 dev " + vethA,
                 "ip -n " + nsB + " addr add 10.77.0.2/24 broadcast 10.77.0.255 dev " + vethB,
                 "ip -n " + nsA + " link set lo up",
                 "ip -n " + nsA + " link set " + vethA + " up",
                 "ip -n " + nsB + " link set " + vethB + " up",
             }) {
            auto [s, out] = runCommand(command);
            ASSERT_EQ(s, 0) << command << ": " << out;
        }
        ASSERT_TRUE(testing::waitForLinkUp(nsA, vethA)) << vethA << " never came up";
        ASSERT_TRUE(testing::waitForLinkUp(nsB, vethB)) << vethB << " never came up";
    }
    void TearDown() override {
        // Deleting a namespace deletes its end of the pair, and with it the other end.
        if (madeA_) runCommand("ip netns del " + nsA);
        if (madeB_) runCommand("ip netns del " + nsB);
        setWakeOnLanInterface("");
    }

    /// Runs `f` on a thread of its own inside the namespace `name` (every network fact and
    /// every socket of that thread belongs to that namespace).
    template <class F>
    void inNamespace(const std::string& name, F&& f) {
        bool entered = false;
        std::thread thread([&] {
            const int fd = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
            entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
            if (fd >= 0) ::close(fd);
            if (entered) f();
        });
        thread.join();
        ASSERT_TRUE(entered) << "could not enter " << name;
    }

    bool madeA_ = false, madeB_ = false;
};

TEST_F(WakeOnLanNamespaces, BroadcastArrivesAndTheNeighbourTableGivesTheMac) {
    std::unique_ptr<DatagramListener> listener;
    inNamespace(nsB, [&] { listener = std::make_unique<DatagramListener>("0.0.0.0", kWakeOnLanPort); });
    ASSERT_TRUE(listener && listener->ok()) << (listener ? listener->error() : "");
    auto connection = VncConnection::create();

    inNamespace(nsA, [&] { connection->sendMagicPacket("02:5A:52:00:00:02"); });
    auto packet = listener->receive();
    ASSERT_TRUE(packet) << "no magic packet arrived";
    const MagicPacket expected = magicPacket(*macAddressFromText(kMacB));
    EXPECT_EQ(packet->bytes, std::vector<std::uint8_t>(expected.begin(), expected.end()));
    EXPECT_EQ(packet->from, "10.77.0.1");
    EXPECT_EQ(packet->to, "10.77.0.255") << "sent as the network's directed broadcast";

    // The interface named in the configuration; one that does not exist sends nothing.
    inNamespace(nsA, [&] {
        setWakeOnLanInterface("en0");
        connection->sendMagicPacket(kMacB);
        setWakeOnLanInterface(vethA);
        connection->sendMagicPacket("02:00:00:00:00:01");
    });
    packet = listener->receive();
    ASSERT_TRUE(packet);
    EXPECT_EQ(std::vector<std::uint8_t>(packet->bytes.begin() + 6, packet->bytes.begin() + 12),
              (std::vector<std::uint8_t>{0x02, 0, 0, 0, 0, 0x01}));

    // A unicast datagram makes the sender resolve the peer's address; then the table has it.
    std::optional<std::string> before, after;
    inNamespace(nsA, [&] {
        before = connection->ip2mac(std::string("10.77.0.2"));
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(kWakeOnLanPort);
        inet_pton(AF_INET, "10.77.0.2", &peer.sin_addr);
        const std::uint8_t ping[] = {1};
        sendBroadcastDatagram(ping, sizeof ping, peer);
    });
    ASSERT_TRUE(listener->receive()) << "the unicast datagram did not arrive";
    inNamespace(nsA, [&] { after = connection->ip2mac(std::string("10.77.0.2")); });
    EXPECT_EQ(before, std::nullopt);
    EXPECT_EQ(after, kMacB);
}

TEST_F(WakeOnLanNamespaces, ReachabilityAndAddressesOfTheNamespace) {
    platform::Value addresses;
    platform::ReachabilityStatus internet{}, local{}, internetWithRoute{};
    inNamespace(nsA, [&] {
        auto reachability = platform::Reachability::create(std::make_shared<platform::NetworkReachabilityFlags>());
        local = reachability->localWiFiConnectionStatus();
        internet = reachability->internetConnectionStatus();
        runCommand("ip -n " + nsA + " route add default via 10.77.0.2");
        internetWithRoute = reachability->internetConnectionStatus();
        addresses = platform::localhostAddresses::addresses(platform::SystemNetworkFacts());
    });
    EXPECT_EQ(local, platform::ReachabilityStatusWiFi);
    EXPECT_EQ(internet, platform::ReachabilityStatusNone) << "no default route yet";
    EXPECT_EQ(internetWithRoute, platform::ReachabilityStatusWiFi);
    // The veth end also has an IPv6 link-local address; only IPv4 is listed.
    EXPECT_EQ(addresses, platform::Value::dictionary({{"lo", "127.0.0.1"}, {vethA, "10.77.0.1"}}));
}

}  // namespace
}  // namespace zr
