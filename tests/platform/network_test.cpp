/*
 * Follows network state from the kernel's text tables up to the answers the program asks for.
 * Parsed routes and interfaces become reachability flags, Reachability turns flags into a status,
 * and interface addresses go out as a notification. The status rules are tested against a plain
 * table of flags and the flag rules against fake facts, so a failure points at one layer; a later
 * test joins the two through the shared objects. Tests that install shared facts put nullptr back
 * at the end, because the setting would otherwise carry over into the tests that follow.
 */
#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <sys/socket.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/FakeNetworkFacts.h"
#include "platform/LocalhostAddresses.h"
#include "platform/NetworkFacts.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "platform/RunLoop.h"

using namespace zr::platform;
using zr::test::FakeNetworkFacts;
using zr::test::ipv4;
using zr::test::kLoopback;
using zr::test::kUpBroadcast;

namespace {

// Short names keep each network in the tables below on one line. R | D, for example, stands for a
// target that is reachable and directly attached.
constexpr SCNetworkReachabilityFlags R = kSCNetworkReachabilityFlagsReachable;
constexpr SCNetworkReachabilityFlags T = kSCNetworkReachabilityFlagsTransientConnection;
constexpr SCNetworkReachabilityFlags C = kSCNetworkReachabilityFlagsConnectionRequired;
constexpr SCNetworkReachabilityFlags D = kSCNetworkReachabilityFlagsIsDirect;
constexpr SCNetworkReachabilityFlags W = kSCNetworkReachabilityFlagsIsWWAN;

// --- the kernel's tables -------------------------------------------------------------------

TEST(NetworkFacts, ParsesTheRouteTable) {
    // Two usable rows, then one whose destination is not hexadecimal and one with too few columns.
    // The last two must be dropped without ending the parse or adding half-filled routes.
    const char* text =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
        "bad\tzzzz\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
        "short\t00000000\n";
    auto routes = parseProcNetRoute(text);
    ASSERT_EQ(routes.size(), 2u);
    // The kernel prints the network-order value as a host integer, so it reads back as is.
    EXPECT_EQ(routes[0].interfaceName, "eth0");
    EXPECT_EQ(routes[0].destination.s_addr, 0u);
    // The flags column is hexadecimal too: 0003 is RTF_UP (1) plus RTF_GATEWAY (2), and 0001 on
    // the second row is RTF_UP alone.
    EXPECT_EQ(routes[0].flags, unsigned(RTF_UP | RTF_GATEWAY));
    EXPECT_EQ(routes[1].flags, unsigned(RTF_UP));
    // On such a host 0101A8C0 lies in memory low byte first, as C0 A8 01 01, which is the order
    // the address bytes need. The mask 00FFFFFF likewise becomes FF FF FF 00. A big-endian host
    // would read the same text as other addresses, so the check is skipped there.
    if (htonl(1) != 1) {  // little-endian hosts: the sample's bytes are 192.168.1.x
        EXPECT_EQ(dottedQuad(routes[0].gateway), "192.168.1.1");
        EXPECT_EQ(dottedQuad(routes[1].destination), "192.168.1.0");
        EXPECT_EQ(dottedQuad(routes[1].mask), "255.255.255.0");
    }
}

TEST(NetworkFacts, ParsesTheArpTableAndLeavesIncompleteEntriesWithoutAddress) {
    // Only the first two rows are kept. The others have an unreadable IP address, a hardware
    // address with the non-hex digit "0g", and missing columns.
    const char* text =
        "IP address       HW type     Flags       HW address            Mask     Device\n"
        "192.168.1.1      0x1         0x2         aa:BB:cc:00:11:22     *        eth0\n"
        "192.168.1.9      0x1         0x0         00:00:00:00:00:00     *        eth0\n"
        "not-an-address   0x1         0x2         aa:bb:cc:00:11:22     *        eth0\n"
        "192.168.1.7      0x1         0x2         aa:bb:cc:0g:11:22     *        eth0\n"
        "192.168.1.8      0x1         0x2\n";
    auto entries = parseProcNetArp(text);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(dottedQuad(entries[0].address), "192.168.1.1");
    // The mixed-case input comes back in lower case, because the address is stored as bytes and
    // formatted anew.
    EXPECT_EQ(hardwareAddressText(entries[0].hardwareAddress.data(), entries[0].hardwareAddress.size()),
              "aa:bb:cc:00:11:22");
    EXPECT_EQ(entries[0].interfaceName, "eth0");
    EXPECT_EQ(dottedQuad(entries[1].address), "192.168.1.9");
    // Flags 0x0 mean the kernel has not resolved this neighbour. Its zeros are a placeholder, so
    // the entry is kept but its hardware address stays empty.
    EXPECT_TRUE(entries[1].hardwareAddress.empty());
}

TEST(NetworkFacts, SystemFactsListLoopback) {
    // Reads the real machine, so the checks keep to what hardly varies: an IPv4 loopback address,
    // and tables that can be read.
    SystemNetworkFacts facts;
    auto interfaces = facts.interfaces();
    ASSERT_TRUE(interfaces) << interfaces.error().localizedDescription();
    bool loopback = false;
    for (const auto& entry : *interfaces)
        if (entry.family == AF_INET && entry.address && dottedQuad(*entry.address) == "127.0.0.1") loopback = true;
    EXPECT_TRUE(loopback);
    // Only the success of the reads is checked, since the contents depend on the host.
    EXPECT_TRUE(facts.routes());
    EXPECT_TRUE(facts.neighbours());
}

// --- the flag rules ------------------------------------------------------------------------

/// Flags per target address as the test sets them; a missing address fails the read.
class TableFlags final : public ReachabilityFlagsProvider {
public:
    // Keyed by dotted address or by host name, so one map answers both kinds of lookup.
    std::map<std::string, SCNetworkReachabilityFlags> flags;
    mutable int reads = 0;
    std::optional<SCNetworkReachabilityFlags> flagsForAddress(in_addr address) const override {
        ++reads;
        auto it = flags.find(dottedQuad(address));
        // A failed read (nullopt) is kept apart from a successful read with no flags (0). Both
        // give the status None, but only the successful read may write the caller's out flags.
        if (it == flags.end()) return std::nullopt;
        return it->second;
    }
    std::optional<SCNetworkReachabilityFlags> flagsForName(const std::string& name) const override {
        auto it = flags.find(name);
        if (it == flags.end()) return std::nullopt;
        return it->second;
    }
};

TEST(Reachability, StatusFromTheRouteFlags) {
    struct Row {
        const char* what;
        // The flags returned for the all-zero address, which stands for the default route, and for
        // the link-local network address.
        std::optional<SCNetworkReachabilityFlags> defaultRoute, linkLocal;
        bool networkAvailable;
        ReachabilityStatus internet, localWiFi;
    };
    // The rows cover these rules. Availability needs R, and C blocks it unless W is set too; D
    // plays no part in it. For the internet status, D on the default route means only the local
    // link was reached, so the result is None, and T turns Wi-Fi into Carrier while W alone does
    // not. Local Wi-Fi needs both R and D on the link-local target, so plain R gives None.
    const Row rows[] = {
        {"access point with a route out", R, R | D, true, ReachabilityStatusWiFi, ReachabilityStatusWiFi},
        {"route flagged transient", R | T, R | D, true, ReachabilityStatusCarrier, ReachabilityStatusWiFi},
        {"no route at all", 0, 0, false, ReachabilityStatusNone, ReachabilityStatusNone},
        {"ad-hoc network only", R | D, R | D, true, ReachabilityStatusNone, ReachabilityStatusWiFi},
        {"connection required", R | C, R | C | D, false, ReachabilityStatusNone, ReachabilityStatusNone},
        {"connection required on WWAN", R | C | W, R | D, true, ReachabilityStatusWiFi, ReachabilityStatusWiFi},
        {"WWAN alone is not transient", R | W, 0, true, ReachabilityStatusWiFi, ReachabilityStatusNone},
        {"link without direct flag", R, R, true, ReachabilityStatusWiFi, ReachabilityStatusNone},
        {"flag reads fail", std::nullopt, std::nullopt, false, ReachabilityStatusNone, ReachabilityStatusNone},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto provider = std::make_shared<TableFlags>();
        // A row without a value leaves the address out of the map, so its read fails; a row with 0
        // stores it, and the read succeeds with no flags.
        if (row.defaultRoute) provider->flags["0.0.0.0"] = *row.defaultRoute;
        if (row.linkLocal) provider->flags["169.254.0.0"] = *row.linkLocal;
        auto reachability = Reachability::create(provider);
        // A marker value that no row uses as flags, so the check below can tell whether the call
        // wrote to it.
        SCNetworkReachabilityFlags out = 0xDEAD;
        EXPECT_EQ(reachability->isNetworkAvailableFlags(&out), row.networkAvailable);
        EXPECT_EQ(out, row.defaultRoute.value_or(0xDEAD)) << "out flags untouched only when the read failed";
        // The out pointer is optional, and leaving it out must not change the answer.
        EXPECT_EQ(reachability->isNetworkAvailableFlags(nullptr), row.networkAvailable);
        EXPECT_EQ(reachability->internetConnectionStatus(), row.internet);
        EXPECT_EQ(reachability->localWiFiConnectionStatus(), row.localWiFi);
    }
}

TEST(Reachability, QueriesAreStoredPerKeyAndReused) {
    auto provider = std::make_shared<TableFlags>();
    provider->flags = {{"0.0.0.0", R}, {"169.254.0.0", R | D}};
    auto reachability = Reachability::create(provider);
    // Called for its side effect: the first status call stores a query under its target address,
    // and the next line does the same for the link-local one.
    reachability->internetConnectionStatus();
    reachability->localWiFiConnectionStatus();
    ASSERT_EQ(reachability->reachabilityQueries().size(), 2u);
    auto route = reachability->reachabilityQueries().at("0.0.0.0");
    auto link = reachability->reachabilityQueries().at("169.254.0.0");
    // Kept to compare identity later, because an equal number of queries would not show that one
    // had been replaced.
    auto routeTarget = route->reachabilityRef(), linkTarget = link->reachabilityRef();
    EXPECT_EQ(route->hostNameOrAddress(), "0.0.0.0");
    EXPECT_EQ(dottedQuad(*linkTarget->address()), "169.254.0.0");

    provider->flags["0.0.0.0"] = 0;  // a later read sees the new state through the same target
    EXPECT_EQ(reachability->internetConnectionStatus(), ReachabilityStatusNone);
    reachability->localWiFiConnectionStatus();
    EXPECT_EQ(reachability->reachabilityQueries().size(), 2u);
    EXPECT_EQ(reachability->reachabilityQueries().at("0.0.0.0"), route);
    EXPECT_EQ(route->reachabilityRef(), routeTarget);
    EXPECT_EQ(link->reachabilityRef(), linkTarget);
    // Change notifications stay off: nothing is scheduled anywhere.
    EXPECT_FALSE(reachability->networkStatusNotificationsEnabled());
    EXPECT_TRUE(route->runLoops().empty());
    EXPECT_FALSE(routeTarget->isScheduledOn(&RunLoop::current()));
}

TEST(Reachability, SchedulesOnceWhenChangeNotificationsAreEnabled) {
    auto provider = std::make_shared<TableFlags>();
    provider->flags = {{"0.0.0.0", R}};
    auto reachability = Reachability::create(provider);
    // Switched on before the first status call, as that call creates the query and schedules it.
    reachability->setNetworkStatusNotificationsEnabled(true);
    reachability->internetConnectionStatus();
    reachability->internetConnectionStatus();
    auto query = reachability->reachabilityQueries().at("0.0.0.0");
    // Two status calls leave one run loop in the list, so a query that is already scheduled is not
    // scheduled again.
    ASSERT_EQ(query->runLoops().size(), 1u);
    EXPECT_TRUE(query->isScheduledOnRunLoop(&RunLoop::current()));
    EXPECT_TRUE(query->reachabilityRef()->isScheduledOn(&RunLoop::current()));
    // Without a target or without a run loop there is nothing to schedule, and the call returns
    // null.
    EXPECT_EQ(query->startListeningForReachabilityChangesOnRunLoop(nullptr, &RunLoop::current()), nullptr);
    EXPECT_EQ(query->startListeningForReachabilityChangesOnRunLoop(query->reachabilityRef(), nullptr), nullptr);

    // Stopping has to clear both records, the query's list of run loops and the target's own
    // scheduling.
    reachability->stopListeningForReachabilityChanges();
    EXPECT_TRUE(query->runLoops().empty());
    EXPECT_FALSE(query->reachabilityRef()->isScheduledOn(&RunLoop::current()));
}

TEST(Reachability, HostsAddressesAndRemoteStatus) {
    auto provider = std::make_shared<TableFlags>();
    // The first entry is looked up by name and the other two by address.
    provider->flags = {{"example.org", R | T}, {"10.0.0.5", R}, {"10.0.0.6", R | C}};
    auto reachability = Reachability::create(provider);

    EXPECT_TRUE(reachability->isHostReachable(std::string("example.org")));
    EXPECT_FALSE(reachability->isHostReachable(std::string("unknown.example")));  // failed read
    EXPECT_FALSE(reachability->isHostReachable(std::string()));
    EXPECT_FALSE(reachability->isHostReachable(std::nullopt));
    EXPECT_TRUE(reachability->reachabilityQueries().empty()) << "isHostReachable keeps no query";

    EXPECT_EQ(reachability->remoteHostStatus(), ReachabilityStatusNone);  // neither host nor address
    reachability->setHostName(std::string("example.org"));
    // The flags are R | T, so the host is reachable and its status is Carrier.
    EXPECT_EQ(reachability->remoteHostStatus(), ReachabilityStatusCarrier);
    auto hostTarget = reachability->reachabilityRefForHostName(std::string("example.org"));
    // The second request for a name gives back the same target, unlike isHostReachable, which
    // stores nothing.
    EXPECT_EQ(reachability->reachabilityRefForHostName(std::string("example.org")), hostTarget);
    EXPECT_EQ(reachability->reachabilityRefForHostName(std::string()), nullptr);

    // Cleared first, so that the address alone decides the statuses that follow.
    reachability->setHostName(std::nullopt);
    reachability->setAddress(std::string("10.0.0.5"));
    EXPECT_EQ(reachability->remoteHostStatus(), ReachabilityStatusWiFi);
    reachability->setAddress(std::string("10.0.0.6"));
    // R | C without W means a connection would have to be set up first, so the status is None
    // although R is set.
    EXPECT_EQ(reachability->remoteHostStatus(), ReachabilityStatusNone);
    reachability->setAddress(std::string("not an address"));
    EXPECT_EQ(reachability->remoteHostStatus(), ReachabilityStatusNone);
    // Text that does not parse gives no target and must not leave an entry among the stored
    // queries.
    EXPECT_EQ(reachability->reachabilityRefForAddress(std::string("not an address")), nullptr);
    EXPECT_EQ(reachability->reachabilityQueries().count("not an address"), 0u);
}

TEST(Reachability, AddressFromString) {
    struct Row {
        std::optional<std::string> text;
        bool ok;
        // Null in the rows that must fail, so it may be read only when ok is true.
        const char* address;
    };
    // The first number of the third row exceeds a byte. In the short form the last number fills
    // the remaining three bytes, so "10.1" ends in 0.0.1. The row with a NUL is 12 characters
    // long: seven of address, the NUL, then "junk". C functions stop at the NUL and would accept
    // the front part, so the full length has to be considered.
    const Row rows[] = {
        {std::string("192.168.1.20"), true, "192.168.1.20"},
        {std::string("10.1"), true, "10.0.0.1"},  // inet_aton's short forms
        {std::string("256.1.1.1"), false, nullptr},
        {std::string("host.local"), false, nullptr},
        {std::string("1.2.3.4\0junk", 12), false, nullptr},
        {std::string(), false, nullptr},
        {std::nullopt, false, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.value_or("(nil)"));
        sockaddr_in address{};
        EXPECT_EQ(Reachability::addressFromStringAddress(row.text, &address), row.ok);
        if (row.ok) {
            EXPECT_EQ(address.sin_family, AF_INET);
            EXPECT_EQ(address.sin_port, 0);
            EXPECT_EQ(dottedQuad(address.sin_addr), row.address);
        }
    }
}

// --- the Linux flag provider ---------------------------------------------------------------

TEST(NetworkReachabilityFlags, FlagsFromLinkStateAndRoutes) {
    struct Row {
        const char* what;
        std::function<void(FakeNetworkFacts&)> network;
        // Expected flags for four targets: the default route, the link-local network, a neighbour
        // on the LAN, and a numeric address outside it.
        std::optional<SCNetworkReachabilityFlags> defaultRoute, linkLocal, lan, elsewhere;
    };
    // In the first row the neighbour falls under the LAN route, which has no gateway, so it is R |
    // D, while the outside address matches only the gateway route and is plain R. Without that
    // route it drops to 0 and the neighbour keeps R | D. The link-local target has no route in
    // either row yet reads R | D, so a working link is enough for it. Loopback alone gives 0
    // everywhere.
    const Row rows[] = {
        {"wired LAN with a gateway",
         [](FakeNetworkFacts& f) {
             f.addIpv4("lo", kLoopback, "127.0.0.1").addIpv4("eth0", kUpBroadcast, "192.168.1.20", "192.168.1.255");
             f.addRoute("eth0", "0.0.0.0", "0.0.0.0", "192.168.1.1").addRoute("eth0", "192.168.1.0", "255.255.255.0");
         },
         R, R | D, R | D, R},
        {"link without a default route",
         [](FakeNetworkFacts& f) {
             f.addIpv4("eth0", kUpBroadcast, "192.168.1.20", "192.168.1.255");
             f.addRoute("eth0", "192.168.1.0", "255.255.255.0");
         },
         0, R | D, R | D, 0},
        {"loopback only", [](FakeNetworkFacts& f) { f.addIpv4("lo", kLoopback, "127.0.0.1"); }, 0, 0, 0, 0},
        {"interface up but not running (cable out)",
         [](FakeNetworkFacts& f) {
             // IFF_RUNNING is left out, so eth0 has an address but no working link. wlan0 has only
             // an IPv6 entry, and it does not make these IPv4 targets reachable either.
             f.addIpv4("eth0", IFF_UP | IFF_BROADCAST, "192.168.1.20", "192.168.1.255");
             f.addOther("wlan0", kUpBroadcast, AF_INET6);
         },
         0, 0, 0, 0},
        {"facts cannot be read",
         [](FakeNetworkFacts& f) {
             // Unreadable facts must give nullopt and not 0, since 0 would claim that the network
             // is known to be down.
             f.failInterfaces = true;
             f.failRoutes = true;
         },
         std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto facts = std::make_shared<FakeNetworkFacts>();
        row.network(*facts);
        NetworkReachabilityFlags provider(facts);
        EXPECT_EQ(provider.flagsForAddress(ipv4("0.0.0.0")), row.defaultRoute);
        EXPECT_EQ(provider.flagsForAddress(ipv4("169.254.0.0")), row.linkLocal);
        EXPECT_EQ(provider.flagsForAddress(ipv4("192.168.1.77")), row.lan);
        EXPECT_EQ(provider.flagsForName("example.org"), row.defaultRoute) << "names go by the default route";
        // No row has a narrower route to this numeric address, so its flags equal those of the
        // default route.
        EXPECT_EQ(provider.flagsForName("93.184.216.34"), row.elsewhere);
    }
    NetworkReachabilityFlags provider(std::make_shared<FakeNetworkFacts>());
    // Loopback is reachable and direct even though nothing was added to these facts.
    EXPECT_EQ(provider.flagsForAddress(ipv4("127.0.0.1")), R | D);
}

TEST(NetworkReachabilityFlags, SharedReachabilityReadsTheInstalledFacts) {
    auto facts = std::make_shared<FakeNetworkFacts>();
    // A LAN route without a default route: local Wi-Fi is up, but there is no way out to the
    // internet yet.
    facts->addIpv4("eth0", kUpBroadcast, "10.0.0.2", "10.0.0.255").addRoute("eth0", "10.0.0.0", "255.255.255.0");
    NetworkFacts::setShared(facts);
    Reachability& shared = Reachability::sharedReachability();
    EXPECT_EQ(&shared, &Reachability::sharedReachability());
    EXPECT_FALSE(shared.networkStatusNotificationsEnabled());
    EXPECT_EQ(shared.internetConnectionStatus(), ReachabilityStatusNone);
    EXPECT_EQ(shared.localWiFiConnectionStatus(), ReachabilityStatusWiFi);
    // Changes the facts object that is already installed. The status moves from None to Wi-Fi on
    // the next call, so the flags are worked out anew and not remembered.
    facts->addRoute("eth0", "0.0.0.0", "0.0.0.0", "10.0.0.1");
    EXPECT_EQ(shared.internetConnectionStatus(), ReachabilityStatusWiFi);
    NetworkFacts::setShared(nullptr);
}

// --- interface addresses -------------------------------------------------------------------

TEST(LocalhostAddresses, ListsIpv4AddressesPerInterface) {
    auto facts = std::make_shared<FakeNetworkFacts>();
    // Only IPv4 entries reach the list; IPv6, packet and address-less entries are skipped. tun0 is
    // listed although it is neither a broadcast interface nor marked as running.
    facts->addIpv4("lo", kLoopback, "127.0.0.1")
        .addOther("lo", kLoopback, AF_INET6)
        .addOther("eth0", kUpBroadcast, AF_PACKET)
        .addOther("eth0", kUpBroadcast, 0)  // an entry without an address
        .addIpv4("eth0", kUpBroadcast, "192.168.1.20", "192.168.1.255")
        .addOther("eth0", kUpBroadcast, AF_INET6)
        .addIpv4("eth0", kUpBroadcast, "192.168.1.21", "192.168.1.255")  // the last one is kept
        .addIpv4("tun0", IFF_UP | IFF_POINTOPOINT, "10.8.0.2");
    NetworkFacts::setShared(facts);
    Value posted;
    int posts = 0;
    // Serves only as the identity of the registration, needed to remove it at the end.
    auto observer = std::make_shared<int>(0);
    NotificationCenter::defaultCenter().addObserver(observer, zr::kLocalhostAdressesResolvedNotification, {},
                                                    [&](const Notification& n) {
                                                        posted = n.object.value();
                                                        ++posts;
                                                    });
    localhostAddresses::list();
    // Checked right after list() returns, with no run loop in between, so the notification is
    // posted within the call.
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(posted, Value::dictionary({{"lo", "127.0.0.1"}, {"eth0", "192.168.1.21"}, {"tun0", "10.8.0.2"}}));

    facts->failInterfaces = true;  // a failed listing still posts, with nothing in it
    localhostAddresses::list();
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(posted, Value::dictionary({}));
    // The default center outlives this test and the callback refers to its local variables, so the
    // registration has to go before they do.
    NotificationCenter::defaultCenter().removeObserver(observer);
    NetworkFacts::setShared(nullptr);
}

}  // namespace
