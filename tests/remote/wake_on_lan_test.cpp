// Wake-on-LAN and MAC lookup over an injected network: the packet, the MAC text forms, the
// interface choice, sending to a loopback listener on port 7, the address-resolution lookup
// and the record written after a connect.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <random>

#include "ScriptedPeer.h"
#include "WakeOnLanListener.h"
#include "common/NotificationRecorder.h"
#include "common/PythonPeer.h"
#include "platform/Clock.h"
#include "platform/FakeNetworkFacts.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "remote/VncConnection.h"
#include "remote/WakeOnLan.h"
#include "common/RunawayBound.h"

namespace zr {
namespace {

using test::FakeNetworkFacts;
using test::ipv4;
using test::kLoopback;
using test::kUpBroadcast;
using testing::DatagramListener;

const MacAddress kMac{0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC};

TEST(WakeOnLan, MacTextForms) {
    struct Row {
        const char* text;
        std::optional<MacAddress> mac;
    };
    const Row rows[] = {
        {"00:11:22:aa:bb:cc", kMac},
        {"001122AABBCC", kMac},
        {"00:11:22:AA:BB:CC", kMac},
        {"0:0:1:1:2:2:a:a:b:b:c:c", kMac},  // every ":" goes, wherever it stands
        {"0G:11:22:aa:bb:cc", MacAddress{0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC}},  // G counts as 0
        {"G0:11:22:aa:bb:zz", MacAddress{0x00, 0x11, 0x22, 0xAA, 0xBB, 0x00}},
        {"00:11:22:aa:bb", std::nullopt},  // five pairs
        {"00:11:22:aa:bb:cc:dd", std::nullopt},
        {"", std::nullopt},
        {":::::", std::nullopt},
        {"0011223344\xc3\xa9", std::nullopt},  // twelve bytes, but "é" is no digit pair of its own
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(macAddressFromText(row.text), row.mac);
    }
    const std::pair<char, int> digits[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'f', 15}, {'F', 15}, {'g', 0}, {':', 0}, {'\0', 0}};
    for (auto [c, v] : digits) EXPECT_EQ(VncConnection::hexDigitValue(c), v) << int(c);
}

TEST(WakeOnLan, PacketLayout) {
    const MagicPacket packet = magicPacket(kMac);
    ASSERT_EQ(packet.size(), 102u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(packet[i], 0xFF) << i;
    for (std::size_t copy = 0; copy < 16; ++copy)
        for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(packet[6 + 6 * copy + i], kMac[i]) << copy << "/" << i;
    EXPECT_EQ(std::vector<std::uint8_t>(packet.begin() + 96, packet.end()),
              std::vector<std::uint8_t>(kMac.begin(), kMac.end()));
}

TEST(WakeOnLan, InterfaceChoice) {
    auto network = [] {
        FakeNetworkFacts f;
        f.addIpv4("lo", kLoopback, "127.0.0.1")
            .addIpv4("eth0", IFF_BROADCAST, "10.0.0.2", "10.0.0.255")  // down
            .addIpv4("tun0", IFF_UP | IFF_RUNNING | IFF_POINTOPOINT, "10.8.0.2")
            .addOther("wlan0", kUpBroadcast, AF_INET6)
            .addIpv4("wlan0", kUpBroadcast, "192.168.1.20", "192.168.1.255")
            .addIpv4("wlan0", kUpBroadcast, "192.168.7.20", "192.168.7.255")
            .addIpv4("eth1", kUpBroadcast, "172.16.0.2", "172.16.255.255");
        return f;
    };
    struct Row {
        const char* configured;
        const char* broadcast;  // null: nothing is sent
    };
    const Row rows[] = {
        {"", "192.168.1.255"},  // first up, non-loopback, broadcast-capable IPv4
        {"eth1", "172.16.255.255"},
        {"wlan0", "192.168.1.255"},  // the interface's first IPv4 address
        {"eth0", "10.0.0.255"},      // a named interface is taken as it is
        {"tun0", nullptr},           // no broadcast address
        {"en0", nullptr},            // no such interface
        {"wlan", nullptr},           // names match whole
    };
    const FakeNetworkFacts facts = network();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.configured);
        auto destination = wakeOnLanDestination(facts, row.configured);
        if (!row.broadcast) {
            EXPECT_FALSE(destination);
            continue;
        }
        ASSERT_TRUE(destination);
        EXPECT_EQ(platform::dottedQuad(destination->sin_addr), row.broadcast);
        EXPECT_EQ(ntohs(destination->sin_port), 7);
    }
    FakeNetworkFacts onlyLoopback;
    onlyLoopback.addIpv4("lo", kLoopback, "127.0.0.1");
    EXPECT_FALSE(wakeOnLanDestination(onlyLoopback, ""));
    FakeNetworkFacts failing = network();
    failing.failInterfaces = true;
    EXPECT_FALSE(wakeOnLanDestination(failing, ""));
}

/// The shared network facts replaced for one test, restored afterwards.
class InjectedNetwork : public ::testing::Test {
protected:
    void SetUp() override { platform::NetworkFacts::setShared(facts); }
    void TearDown() override {
        platform::NetworkFacts::setShared(nullptr);
        setWakeOnLanInterface("");
    }
    std::shared_ptr<FakeNetworkFacts> facts = std::make_shared<FakeNetworkFacts>();
};

using SendMagicPacket = InjectedNetwork;

TEST_F(SendMagicPacket, GoesToPortSevenOfTheBroadcastAddressAndInvalidInputSendsNothing) {
    // A loopback address of this run stands in for the network's broadcast address.
    std::mt19937 random(static_cast<unsigned>(::getpid()) ^ std::random_device{}());
    const std::string target = "127." + std::to_string(random() % 250 + 2) + "." + std::to_string(random() % 250 + 2) +
                               "." + std::to_string(random() % 250 + 2);
    DatagramListener listener(target.c_str(), kWakeOnLanPort);
    if (!listener.ok() && ::geteuid() != 0) GTEST_SKIP() << "binding UDP port 7 needs root: " << listener.error();
    ASSERT_TRUE(listener.ok()) << listener.error();
    facts->addIpv4("lo", kLoopback, "127.0.0.1").addIpv4("wl0", kUpBroadcast, "127.0.0.2", target.c_str());
    auto connection = VncConnection::create();

    // Nothing of these goes out: the first datagram the listener gets is the valid one below.
    connection->sendMagicPacket("00:11:22:aa:bb");
    connection->sendMagicPacket("");
    connection->sendMagicPacket("00112233445\xc3\xa9");
    setWakeOnLanInterface("en0");  // configured interface missing
    connection->sendMagicPacket("ff:ff:ff:ff:ff:ff");
    setWakeOnLanInterface("");

    connection->sendMagicPacket("00:11:22:AA:BB:CC");
    connection->sendMagicPacket("0011-2233-44");  // 12 characters; "-" counts as 0
    auto first = listener.receive();
    ASSERT_TRUE(first);
    const MagicPacket expected = magicPacket(kMac);
    EXPECT_EQ(first->bytes, std::vector<std::uint8_t>(expected.begin(), expected.end()));
    auto second = listener.receive();
    ASSERT_TRUE(second);
    const MagicPacket zeros = magicPacket(MacAddress{0x00, 0x11, 0x02, 0x23, 0x30, 0x44});
    EXPECT_EQ(second->bytes, std::vector<std::uint8_t>(zeros.begin(), zeros.end()));
    EXPECT_FALSE(listener.receive(50));
}

using Ip2Mac = InjectedNetwork;

TEST_F(Ip2Mac, LooksTheAddressUpInTheResolutionTable) {
    auto entry = [](const char* ip, std::vector<std::uint8_t> hw) {
        return platform::NeighbourEntry{ipv4(ip), std::move(hw), "eth0"};
    };
    facts->neighbourList = {
        entry("192.168.1.1", {0xAA, 0xBB, 0xCC, 0x00, 0x11, 0x22}),
        entry("192.168.1.5", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}),
        entry("192.168.1.5", {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}),  // the last entry decides
        entry("192.168.1.6", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}),
        entry("192.168.1.6", {}),  // ... also when it has no hardware address
        entry("192.168.1.7", {}),
        entry("192.168.1.8", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}),  // first six bytes
    };
    auto connection = VncConnection::create();
    struct Row {
        std::optional<std::string> ip;
        std::optional<std::string> mac;
    };
    const Row rows[] = {
        {"192.168.1.1", "aa:bb:cc:00:11:22"},
        {"192.168.1.5", "0a:0b:0c:0d:0e:0f"},
        {"192.168.1.6", std::nullopt},
        {"192.168.1.7", std::nullopt},
        {"192.168.1.8", "01:02:03:04:05:06"},
        {"192.168.1.9", std::nullopt},
        {"not an address", std::nullopt},
        {"::1", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ip.value_or("(nil)"));
        EXPECT_EQ(connection->ip2mac(row.ip), row.mac);
    }
    facts->failNeighbours = true;  // an unreadable table is no address; the process goes on
    EXPECT_EQ(connection->ip2mac(std::string("192.168.1.1")), std::nullopt);
}

// --- getMACAddresses -------------------------------------------------------------------------

/// Records in memory, with every call counted.
class MemoryRecords final : public ConnectionRecords {
public:
    std::map<std::string, Record> records;
    int reads = 0, rewrites = 0;

    std::optional<std::string> getValueForKeyWithEntryId(const std::string& key, const std::string& id) override {
        std::lock_guard lock(m);
        ++reads;
        auto r = records.find(id);
        if (r == records.end()) return std::nullopt;
        auto f = r->second.find(key);
        if (f == r->second.end()) return std::nullopt;
        return f->second;
    }
    platform::Status rewriteEntryWithId(const std::string& id, const std::vector<std::string>& keys,
                                        const std::function<Record(const Record&)>& build) override {
        std::lock_guard lock(m);
        ++rewrites;
        Record current;
        for (const auto& key : keys)
            if (records.count(id) && records[id].count(key)) current[key] = records[id][key];
        records[id] = build(current);
        return {};
    }

private:
    std::mutex m;
};

class WithRecords : public VncConnectionEnvironment {
public:
    std::shared_ptr<MemoryRecords> store = std::make_shared<MemoryRecords>();
    std::shared_ptr<ConnectionRecords> connectionRecords() override { return store; }
};

class GetMACAddresses : public InjectedNetwork {
protected:
    void SetUp() override {
        InjectedNetwork::SetUp();
        facts->neighbourList = {platform::NeighbourEntry{ipv4("127.0.0.1"), {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC}, "lo"}};
        clock->advance(1.0);
    }
    void TearDown() override {
        connection->disconnect();
        platform::RunLoop::main().removeAllForTesting();
        InjectedNetwork::TearDown();
    }
    /// Connects to the scripted or companion peer and names the computer `host`.
    template <class Peer>
    void connect(const Peer& peer, const std::string& host) {
        testing::NotificationRecorder notes{"ConnectionSuccess"};
        connection->connectToHostOnPort("127.0.0.1", peer.port());
        ASSERT_TRUE(notes.waitFor("ConnectionSuccess"));
        connection->setHostName(host);
    }

    platform::ScopedVirtualClock clock;
    std::shared_ptr<WithRecords> env = std::make_shared<WithRecords>();
    std::shared_ptr<VncConnection> connection = VncConnection::create(env);
};

TEST_F(GetMACAddresses, WithoutAConnectionNothingIsLookedUp) {
    connection->setHostName(std::nullopt);
    connection->getMACAddresses();
    connection->setHostName(std::string("imac.local"));  // saved entry, no connection: no address
    connection->getMACAddresses();
    EXPECT_EQ(env->store->rewrites, 0);
    EXPECT_TRUE(env->store->records.empty());
    EXPECT_EQ(VncConnection::create()->ipAddress(), "");
    VncConnection::create()->getMACAddresses();  // no record store at all
}

TEST_F(GetMACAddresses, WritesTheAddressKeepingTheRecordsFields) {
    testing::ScriptedPeer peer([](const auto& c) { return testing::plainServer38(c); });
    env->store->records["imac.local"] = {{"hostname", "imac.local"}, {"port", "5901"}, {"username", "old"},
                                         {"domain", "local."}, {"service", "imac"}, {"extra", "x"}};
    connect(peer, "imac.local");
    // The login the connection holds goes into the record.
    connection->setUsername(std::string("anna"));
    connection->setPassword(std::string("secret"));
    ASSERT_EQ(connection->ipAddress(), "127.0.0.1");
    connection->getMACAddresses();
    EXPECT_EQ(env->store->records["imac.local"],
              (ConnectionRecords::Record{{"hostname", "imac.local"},
                                         {"port", "5901"},
                                         {"username", "anna"},
                                         {"password", "secret"},
                                         {"domain", "local."},
                                         {"service", "imac"},
                                         {"mac", "00:11:22:aa:bb:cc"}}));

    // Looked up once: with "mac" set nothing more happens, even when the table changes.
    facts->neighbourList[0].hardwareAddress = {1, 2, 3, 4, 5, 6};
    connection->getMACAddresses();
    EXPECT_EQ(env->store->rewrites, 1);
    EXPECT_EQ(env->store->records["imac.local"]["mac"], "00:11:22:aa:bb:cc");
}

TEST_F(GetMACAddresses, NewRecordWithOnlyTheKnownFieldsAndNothingWithoutAnAddress) {
    testing::ScriptedPeer peer([](const auto& c) { return testing::plainServer38(c); });
    connect(peer, "pc");
    facts->neighbourList.clear();
    connection->getMACAddresses();
    EXPECT_EQ(env->store->rewrites, 0);  // no address, nothing written

    facts->neighbourList = {platform::NeighbourEntry{ipv4("127.0.0.1"), {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC}, "lo"}};
    connection->getMACAddresses();
    // A record is made even when the computer had none; empty fields are left out.
    EXPECT_EQ(env->store->records["pc"],
              (ConnectionRecords::Record{{"hostname", "pc"}, {"mac", "00:11:22:aa:bb:cc"}}));
}

// The companion server reports the computer's own addresses; the address-resolution table
// (which knows 127.0.0.1 here) is not asked.
TEST_F(GetMACAddresses, CompanionServerAddressesAreWrittenIntoTheRecord) {
    testing::PythonPeer peer("zorvo_connect_server.py",
                             {"--auth", "none", "--macs", "00:1b:63:84:45:e6,a4:83:e7:0b:11:02"});
    ASSERT_NO_FATAL_FAILURE(connect(peer, "imac.local"));  // named as a service would be
    ASSERT_TRUE(connection->isZorvoServer());
    env->store->records["imac.local"] = {{"hostname", "imac.local"}, {"port", "5900"}, {"domain", "local."},
                                         {"service", "iMac"}, {"username", "anna"}};
    connection->setUsername(std::string("anna"));
    connection->setPassword(std::string("secret"));

    connection->getMACAddresses();
    // Read through the store's lock: the reply is written on the connection's queue.
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return env->store->getValueForKeyWithEntryId("mac", "imac.local").has_value(); }, testing::kRunawaySeconds));
    EXPECT_EQ(env->store->records["imac.local"],
              (ConnectionRecords::Record{{"hostname", "imac.local"},
                                         {"port", "5900"},
                                         {"username", "anna"},
                                         {"password", "secret"},
                                         {"domain", "local."},
                                         {"service", "iMac"},
                                         {"mac", "00:1b:63:84:45:e6,a4:83:e7:0b:11:02"}}));
    // Asked once: with "mac" set no second request goes out.
    connection->getMACAddresses();
    std::vector<std::string> ids;
    for (;;) {
        const platform::Value e = peer.readJson(0.5);
        if (e.isNull()) break;
        if (e["line"].isDictionary()) ids.push_back(e["line"]["id"].stringValue());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"mouseMove", "macAddressesGet"}));
    EXPECT_EQ(env->store->rewrites, 1);
}

TEST_F(GetMACAddresses, EmptyCompanionReplyWritesNothing) {
    testing::PythonPeer peer("zorvo_connect_server.py", {"--auth", "none", "--macs", ""});
    ASSERT_NO_FATAL_FAILURE(connect(peer, "pc"));
    connection->getMACAddresses();
    for (;;) {  // until the request has been answered and the peer is quiet
        const platform::Value e = peer.readJson(0.5);
        if (e.isNull()) break;
    }
    platform::RunLoop::main().runUntil([] { return false; }, 0.1);
    EXPECT_EQ(env->store->rewrites, 0);
    EXPECT_TRUE(env->store->records.empty());
}

}  // namespace
}  // namespace zr
