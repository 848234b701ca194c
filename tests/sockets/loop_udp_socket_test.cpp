// LoopUdpSocket: binding, connecting, sending and receiving on loopback, against socat and
// between two sockets; multicast inside a network namespace made by the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <tuple>

#include "loop_test_util.h"
#include "common/RunawayBound.h"

namespace zr {
namespace {

using namespace loop_testing;
using platform::Data;
using platform::Error;
using platform::RunLoop;

// The tests drive LoopUdpSocket on the thread's run loop and check what its delegate was told, and
// in what order. The recorder turns each callback into one text line and keeps received datagrams
// and the latest error beside it, while RawUdp plays the far end with plain system calls that need
// no run loop. Binding, connecting and refusals are answered at once, but sends, receives and
// close reports come from later passes, so a test queues work, runs the loop, and only then reads
// the recorder. Events do not say which socket they came from, so a test that reuses the recorder
// clears the list first.
class UdpRecorder : public LoopUdpSocketDelegate {
public:
    std::vector<std::string> events;
    // The fields are tag, text, host and port, and tests read them by index, so a change of order
    // must be followed in each std::get.
    std::vector<std::tuple<long, std::string, std::string, std::uint16_t>> received;
    // A later success does not clear this; a test that wants to notice the next error resets it
    // first.
    std::optional<Error> lastError;
    // A refused datagram is still recorded, because the answer is chosen after the entry is added.
    // With 1 here, the first datagram gets false and the second gets true.
    int refuseNext = 0;  // answer NO to this many datagrams

    void onUdpSocketDidSendDataWithTag(LoopUdpSocket&, long tag) override { events.push_back("sent " + std::to_string(tag)); }
    void onUdpSocketDidNotSendDataWithTagDueToError(LoopUdpSocket&, long tag, const Error& e) override {
        events.push_back("notSent " + std::to_string(tag) + " " + std::to_string(e.code));
        lastError = e;
    }
    bool onUdpSocketDidReceiveDataWithTagFromHostPort(LoopUdpSocket&, const Data& d, long tag, const std::string& host,
                                                      std::uint16_t port) override {
        events.push_back("received " + std::to_string(tag));
        received.emplace_back(tag, text(d), host, port);
        if (refuseNext > 0) {
            --refuseNext;
            return false;
        }
        return true;
    }
    void onUdpSocketDidNotReceiveDataWithTagDueToError(LoopUdpSocket&, long tag, const Error& e) override {
        // The text ends with the error code but leaves out its domain: "notReceived 2 5" is tag 2,
        // code 5. Tests that care about the domain read lastError.
        events.push_back("notReceived " + std::to_string(tag) + " " + std::to_string(e.code));
        lastError = e;
    }
    void onUdpSocketDidClose(LoopUdpSocket&) override { events.push_back("closed"); }
    bool has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
};

/// A plain UDP socket the test drives.
struct RawUdp {
    int fd = -1;
    std::uint16_t port = 0;
    // Port 0 lets the kernel pick a free port on the loopback address of the chosen family, so
    // several peers can exist side by side.
    explicit RawUdp(bool v6 = false) {
        fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        socklen_t len;
        sockaddr_storage ss = sockAddr(v6 ? "::1" : "127.0.0.1", 0, &len);
        ::bind(fd, reinterpret_cast<sockaddr*>(&ss), len);
        // The port is known only after the bind, so it is read back here.
        port = boundPort(fd);
    }
    ~RawUdp() { ::close(fd); }
    void sendTo(const std::string& host, std::uint16_t to, const std::string& s) const {
        socklen_t len;
        sockaddr_storage ss = sockAddr(host, to, &len);
        ::sendto(fd, s.data(), s.size(), 0, reinterpret_cast<sockaddr*>(&ss), len);
    }
    std::string receive(double seconds = testing::kRunawaySeconds) const {
        pollfd p{fd, POLLIN, 0};
        // The poll bounds the wait, since recv alone would block for good if nothing came. It
        // takes milliseconds, so 0.1 seconds becomes 100. A timeout, a failure and an empty
        // datagram all give an empty string.
        if (::poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) return {};
        // Larger than the biggest UDP payload, so recv does not cut a datagram short.
        char buf[65536];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }
};

Data addressOf(const std::string& host, std::uint16_t port) { return addressData(host, port); }

class LoopUdpTest : public ::testing::Test {
protected:
    // The run loop belongs to the thread and outlives the fixture; what one test leaves on it must
    // not run during the next.
    void TearDown() override { RunLoop::current().removeAllForTesting(); }
    std::shared_ptr<UdpRecorder> rec = std::make_shared<UdpRecorder>();
};

TEST_F(LoopUdpTest, SendsAreRefusedOnTheWrongKindOfSocketAndWithoutData) {
    auto s = LoopUdpSocket::create(rec);
    EXPECT_FALSE(s->sendDataWithTimeoutTag(bytes("x"), -1, 1));  // not connected
    EXPECT_FALSE(s->sendDataToHostPortWithTimeoutTag({}, "127.0.0.1", 9, -1, 1));
    EXPECT_FALSE(s->sendDataToAddressWithTimeoutTag({}, addressOf("127.0.0.1", 9), -1, 1));
    // Five bytes are too short to be an address record, so the send is refused at the call rather
    // than reported later.
    EXPECT_FALSE(s->sendDataToAddressWithTimeoutTag(bytes("x"), Data(5, 0), -1, 1));
    RawUdp peer;
    ASSERT_TRUE(s->connectToHostOnPortError("127.0.0.1", peer.port));
    // Once connected, the forms that name a destination are refused even when they name the
    // connected peer itself.
    EXPECT_FALSE(s->sendDataToHostPortWithTimeoutTag(bytes("x"), "127.0.0.1", peer.port, -1, 1));
    EXPECT_FALSE(s->sendDataToAddressWithTimeoutTag(bytes("x"), addressOf("127.0.0.1", peer.port), -1, 1));
    EXPECT_FALSE(s->sendDataWithTimeoutTag({}, -1, 1));
    EXPECT_TRUE(s->sendDataWithTimeoutTag(bytes("x"), -1, 1));
    EXPECT_TRUE(s->isConnected());
    EXPECT_TRUE(s->isConnectedToHostPort("127.0.0.1", peer.port));
    EXPECT_FALSE(s->isIPv6());  // the other family's socket is closed by the connect
    spin();
    // The refused sends carried tag 1 too, so a single entry shows that a refusal is told by the
    // return value alone, with neither a sent nor a notSent report.
    EXPECT_EQ(rec->events, std::vector<std::string>{"sent 1"});
    EXPECT_EQ(peer.receive(), "x");
}

TEST_F(LoopUdpTest, BindingRulesAndMisuse) {
    auto s = LoopUdpSocket::create(rec);
    Error err;
    // The name "localhost" binds a socket of each family, and both share the port that localPort
    // returns.
    ASSERT_TRUE(s->bindToAddressPortError("localhost", 0, &err)) << err.localizedDescription();
    EXPECT_TRUE(s->isIPv4() && s->isIPv6());
    EXPECT_EQ(s->localHost(), "127.0.0.1");
    std::uint16_t port = s->localPort();
    ASSERT_NE(port, 0);
    // Both loopback addresses receive, on one port.
    s->receiveWithTimeoutTag(-1, 1);
    // One receive takes one datagram, so two are queued for the two peers.
    s->receiveWithTimeoutTag(-1, 2);
    RawUdp p4, p6(true);
    p4.sendTo("127.0.0.1", port, "four");
    p6.sendTo("::1", port, "six");
    ASSERT_TRUE(runUntil([&] { return rec->received.size() == 2; }));
    // The datagrams arrive on two descriptors, whose order is not fixed, so the hosts are compared
    // as a set.
    std::set<std::string> hosts{std::get<2>(rec->received[0]), std::get<2>(rec->received[1])};
    EXPECT_EQ(hosts, (std::set<std::string>{"127.0.0.1", "::1"}));

    EXPECT_FALSE(s->bindToPortError(0, &err));
    EXPECT_EQ(err.domain, kLoopUdpSocketException);
    EXPECT_EQ(err.localizedDescription(), "Cannot bind a socket more than once.");
    // Connecting after binding is allowed; the reverse order is refused at the end of this test.
    ASSERT_TRUE(s->connectToHostOnPortError("127.0.0.1", p4.port));
    EXPECT_FALSE(s->connectToHostOnPortError("127.0.0.1", p4.port, &err));
    EXPECT_EQ(err.localizedDescription(), "Cannot connect a socket more than once.");
    EXPECT_FALSE(s->joinMulticastGroupError("239.1.2.3", &err));
    EXPECT_EQ(err.localizedDescription(), "Cannot join a multicast group if connected.");
    s->close();
    EXPECT_TRUE(s->isClosed());
    // This socket was also bound before, yet the message is about the close: the closed state is
    // checked ahead of the earlier bind.
    EXPECT_FALSE(s->bindToPortError(0, &err));
    EXPECT_EQ(err.localizedDescription(), "The socket is closed.");
    EXPECT_FALSE(s->sendDataWithTimeoutTag(bytes("x"), -1, 3));

    auto fresh = LoopUdpSocket::create(rec);
    EXPECT_FALSE(fresh->joinMulticastGroupError("239.1.2.3", &err));
    EXPECT_EQ(err.localizedDescription(), "Must bind a socket before joining a multicast group.");
    ASSERT_TRUE(fresh->connectToHostOnPortError("127.0.0.1", p4.port));
    // This socket was never bound explicitly, so the message differs from the one for a second
    // bind.
    EXPECT_FALSE(fresh->bindToPortError(0, &err));
    EXPECT_EQ(err.localizedDescription(), "Cannot bind after connecting. If needed, bind first, then connect.");
}

TEST_F(LoopUdpTest, FamilyErrors) {
    Error err;
    EXPECT_FALSE(LoopUdpSocket::createIPv4()->bindToAddressPortError("::1", 0, &err));
    EXPECT_EQ(err.domain, kLoopUdpSocketErrorDomain);
    EXPECT_EQ(err.code, LoopUdpSocketIPv6Unavailable);
    EXPECT_EQ(err.localizedDescription(),
              "IPv6 is unavailable due to binding/connecting using IPv4 only or is not supported on this platform");
    EXPECT_FALSE(LoopUdpSocket::createIPv6()->bindToAddressPortError("127.0.0.1", 0, &err));
    EXPECT_EQ(err.code, LoopUdpSocketIPv4Unavailable);
    // The family rule holds for address records as well as for host text, and for connecting as
    // well as for binding.
    EXPECT_FALSE(LoopUdpSocket::createIPv6()->connectToAddressError(addressOf("127.0.0.1", 9), &err));
    EXPECT_EQ(err.code, LoopUdpSocketIPv4Unavailable);
    EXPECT_FALSE(LoopUdpSocket::create()->connectToAddressError(Data(3, 0), &err));
    EXPECT_EQ(err.code, LoopUdpSocketBadParameter);
    EXPECT_EQ(err.localizedDescription(), "remoteAddr parameter is not a valid address");
    // The "invalid" top-level domain is reserved and does not resolve, so the failure comes from
    // the name lookup and carries the lookup's domain instead of the socket's own.
    EXPECT_FALSE(LoopUdpSocket::create()->bindToAddressPortError("nonexistent.invalid", 0, &err));
    EXPECT_EQ(err.domain, kStreamErrorDomainNetDB);
    auto s = LoopUdpSocket::createIPv4();
    ASSERT_TRUE(s->bindToAddressPortError("127.0.0.1", 0));
    // The group is a valid IPv6 one, but this socket has only IPv4, so no descriptor matches it
    // and the error is a bad parameter, not IPv6Unavailable.
    EXPECT_FALSE(s->joinMulticastGroupError("ff02::1", &err));
    EXPECT_EQ(err.code, LoopUdpSocketBadParameter);
    EXPECT_EQ(err.localizedDescription(), "Invalid group and/or address, not matching existing socket(s)");
    EXPECT_TRUE(s->enableBroadcastError(true, &err));
    EXPECT_TRUE(LoopUdpSocket::createIPv6()->enableBroadcastError(true));  // nothing to do
}

TEST_F(LoopUdpTest, AFirstSendBindsTheSocket) {
    RawUdp peer;
    auto s = LoopUdpSocket::create(rec);
    ASSERT_TRUE(s->sendDataToHostPortWithTimeoutTag(bytes("hi"), "127.0.0.1", peer.port, -1, 1));
    // The send has been accepted but not carried out: the implicit bind waits until the run loop
    // gets to it.
    EXPECT_EQ(s->flags() & LoopUdpSocket::kDidBind, 0);
    ASSERT_TRUE(runUntil([&] { return rec->has("sent 1"); }));
    EXPECT_NE(s->flags() & LoopUdpSocket::kDidBind, 0);
    Error err;
    // The implicit bind counts like an explicit one, so an explicit bind is now too late.
    EXPECT_FALSE(s->bindToPortError(0, &err));
    EXPECT_EQ(err.localizedDescription(), "Cannot bind a socket more than once.");
    EXPECT_EQ(peer.receive(), "hi");
}

TEST_F(LoopUdpTest, ADelegateAnsweringNoKeepsTheSameReceive) {
    auto s = LoopUdpSocket::create(rec);
    ASSERT_TRUE(s->bindToAddressPortError("127.0.0.1", 0));
    rec->refuseNext = 1;
    s->receiveWithTimeoutTag(-1, 7);
    s->receiveWithTimeoutTag(-1, 8);
    RawUdp peer;
    // All three datagrams wait in the kernel's buffer before the loop runs. "first" is offered to
    // receive 7 and refused, "second" completes 7, and "third" goes to 8, so two receives account
    // for three deliveries.
    peer.sendTo("127.0.0.1", s->localPort(), "first");
    peer.sendTo("127.0.0.1", s->localPort(), "second");
    peer.sendTo("127.0.0.1", s->localPort(), "third");
    ASSERT_TRUE(runUntil([&] { return rec->received.size() == 3; }));
    EXPECT_EQ(rec->received[0], std::make_tuple(7L, std::string("first"), std::string("127.0.0.1"), peer.port));
    EXPECT_EQ(std::get<0>(rec->received[1]), 7);
    EXPECT_EQ(std::get<1>(rec->received[1]), "second");
    EXPECT_EQ(std::get<0>(rec->received[2]), 8);
}

TEST_F(LoopUdpTest, AConnectedSocketOnlyHearsItsPeer) {
    RawUdp peer, stranger;
    auto s = LoopUdpSocket::create(rec);
    ASSERT_TRUE(s->bindToAddressPortError("127.0.0.1", 0));
    // Connect through an address record (16 bytes: IPv4).
    ASSERT_TRUE(s->connectToAddressError(addressOf("127.0.0.1", peer.port)));
    EXPECT_EQ(s->connectedHost(), "127.0.0.1");
    EXPECT_EQ(s->connectedPort(), peer.port);
    s->receiveWithTimeoutTag(-1, 1);
    // This goes to the right port but from a port other than the connected peer's, so it must not
    // use up the only queued receive.
    stranger.sendTo("127.0.0.1", s->localPort(), "not for you");
    // These passes give the stranger's datagram its chance before the peer sends; if it were
    // heard, it would be the first entry.
    spin(5);
    peer.sendTo("127.0.0.1", s->localPort(), "hello");
    ASSERT_TRUE(runUntil([&] { return !rec->received.empty(); }));
    spin();
    ASSERT_EQ(rec->received.size(), 1u);
    EXPECT_EQ(std::get<1>(rec->received[0]), "hello");
}

TEST_F(LoopUdpTest, TimeoutsMinusOneAndZero) {
    // With a virtual clock, advance moves time at once, so the hour below costs no real waiting.
    auto clock = platform::VirtualClock::installNew();
    auto s = LoopUdpSocket::create(rec);
    ASSERT_TRUE(s->bindToAddressPortError("127.0.0.1", 0));
    s->receiveWithTimeoutTag(-1, 1);
    // A timeout of -1 means no limit: an hour passes and the receive is still pending.
    RunLoop::current().advance(3600);
    EXPECT_TRUE(rec->events.empty());
    s->close();
    // The close is reported on a later pass. Draining here lets that report arrive before the list
    // is cleared, so it cannot mix with the second half.
    RunLoop::current().drain();
    rec->events.clear();

    auto t = LoopUdpSocket::create(rec);
    ASSERT_TRUE(t->bindToAddressPortError("127.0.0.1", 0));
    // Zero is a real limit that runs out on the next advance, unlike -1.
    t->receiveWithTimeoutTag(0, 2);
    t->receiveWithTimeoutTag(0.5, 3);
    RunLoop::current().advance(0.001);
    EXPECT_EQ(rec->events, std::vector<std::string>{"notReceived 2 5"});
    EXPECT_EQ(rec->lastError->localizedDescription(), "Receive operation timed out");
    // The clock now stands at 0.501 seconds, which covers the half second whether it counts from
    // the call or from the end of receive 2.
    RunLoop::current().advance(0.5);
    EXPECT_EQ(rec->events.back(), "notReceived 3 5");
    // Takes the virtual clock out again so that later tests run on real time.
    platform::Clock::install(nullptr);
}

TEST_F(LoopUdpTest, CloseAfterSendingClosesAfterTheLastSendThenReportsTheClose) {
    RawUdp peer;
    auto s = LoopUdpSocket::create(rec);
    ASSERT_TRUE(s->sendDataToHostPortWithTimeoutTag(bytes("a"), "127.0.0.1", peer.port, -1, 1));
    ASSERT_TRUE(s->sendDataToHostPortWithTimeoutTag(bytes("b"), "127.0.0.1", peer.port, -1, 2));
    s->closeAfterSending();
    // New sends are refused from the moment closeAfterSending is called, while the two already
    // accepted still go out.
    EXPECT_FALSE(s->sendDataToHostPortWithTimeoutTag(bytes("c"), "127.0.0.1", peer.port, -1, 3));
    ASSERT_TRUE(runUntil([&] { return rec->has("closed"); }));
    EXPECT_EQ(rec->events, (std::vector<std::string>{"sent 1", "sent 2", "closed"}));
    EXPECT_TRUE(s->isClosed());
    EXPECT_EQ(peer.receive(), "a");
    EXPECT_EQ(peer.receive(), "b");
}

TEST_F(LoopUdpTest, CloseIsReportedOnALaterPassAndNotAfterDestruction) {
    auto s = LoopUdpSocket::create(rec);
    s->close();
    EXPECT_TRUE(rec->events.empty());
    spin(1);
    EXPECT_EQ(rec->events, std::vector<std::string>{"closed"});
    rec->events.clear();
    auto t = LoopUdpSocket::create(rec);
    t->close();
    // The socket is destroyed before the pass that would report its close, and the pending report
    // must go with it.
    t.reset();
    spin(2);
    EXPECT_TRUE(rec->events.empty());
}

TEST_F(LoopUdpTest, RunLoopModes) {
    auto s = LoopUdpSocket::create(rec);
    // An empty list is refused and leaves the earlier modes in place, as the next check shows.
    EXPECT_FALSE(s->setRunLoopModes({}));
    EXPECT_EQ(s->runLoopModes(), platform::RunLoopModes{platform::kDefaultRunLoopMode});
    ASSERT_TRUE(s->setRunLoopModes({"Private"}));
    ASSERT_TRUE(s->bindToAddressPortError("127.0.0.1", 0));
    s->receiveWithTimeoutTag(-1, 1);
    RawUdp peer;
    peer.sendTo("127.0.0.1", s->localPort(), "x");
    // These passes run in the default mode, where a socket limited to "Private" is not served; the
    // datagram stays in the kernel's buffer.
    spin(5);
    EXPECT_TRUE(rec->received.empty());
    // The same datagram is picked up once the loop runs in the socket's own mode, for at most 5
    // seconds.
    RunLoop::current().runUntil([&] { return !rec->received.empty(); }, 5, "Private");
    EXPECT_EQ(rec->received.size(), 1u);
}

TEST_F(LoopUdpTest, ADatagramLongerThanTheBufferFailsTheReceiveInsteadOfArrivingCut) {
    auto s = LoopUdpSocket::create(rec);
    ASSERT_TRUE(s->bindToAddressPortError("127.0.0.1", 0));
    s->setMaxReceiveBufferSize(100);
    s->receiveWithTimeoutTag(-1, 1);
    s->receiveWithTimeoutTag(-1, 2);
    RawUdp peer;
    // At 200 bytes against a limit of 100, this fails receive 1 and is used up; its remainder does
    // not spill into receive 2.
    peer.sendTo("127.0.0.1", s->localPort(), std::string(200, 'L'));
    // Exactly 100 bytes still fits, so the limit is inclusive.
    peer.sendTo("127.0.0.1", s->localPort(), std::string(100, 'S'));
    ASSERT_TRUE(runUntil([&] { return rec->events.size() == 2; }));
    EXPECT_EQ(rec->events[0], "notReceived 1 " + std::to_string(EMSGSIZE));
    EXPECT_EQ(rec->lastError->domain, platform::kPOSIXErrorDomain);
    EXPECT_EQ(rec->events[1], "received 2");
    EXPECT_EQ(std::get<1>(rec->received.at(0)), std::string(100, 'S'));
}

TEST_F(LoopUdpTest, EchoThroughSocatOverBothFamilies) {
    for (const char* family : {"UDP4", "UDP6"}) {
        SCOPED_TRACE(family);
        bool v6 = std::string(family) == "UDP6";
        std::uint16_t port = freePort(SOCK_DGRAM);
        // With fork, socat answers each datagram in a child process and keeps listening, so
        // repeated pings work; the unnamed PIPE returns what is written to it, which makes the
        // echo.
        Process socat({"socat", std::string(family) + "-RECVFROM:" + std::to_string(port) +
                                    ",bind=" + (v6 ? "[::1]" : "127.0.0.1") + ",fork",
                       "PIPE"});
        // Each family gets a recorder of its own, so events of the first round cannot satisfy the
        // second.
        auto r = std::make_shared<UdpRecorder>();
        auto s = LoopUdpSocket::create(r);
        ASSERT_TRUE(s->connectToHostOnPortError(v6 ? "::1" : "127.0.0.1", port));
        EXPECT_EQ(s->isIPv6(), v6);
        EXPECT_EQ(s->isIPv4(), !v6);
        // socat may not listen yet: send until an echo comes back (a refused send fails the
        // receive with ECONNREFUSED; queue another).
        s->receiveWithTimeoutTag(-1, 1);
        // Up to 50 tries of a tenth of a second give socat about 5 seconds to start.
        for (int i = 0; i < 50 && r->received.empty(); ++i) {
            if (r->lastError) {
                EXPECT_EQ(r->lastError->code, ECONNREFUSED);
                r->lastError.reset();
                s->receiveWithTimeoutTag(-1, 1);
            }
            s->sendDataWithTimeoutTag(bytes("ping"), -1, 10 + i);
            runUntil([&] { return !r->received.empty(); }, 0.1);
        }
        ASSERT_FALSE(r->received.empty()) << ::testing::PrintToString(r->events);
        EXPECT_EQ(std::get<1>(r->received[0]), "ping");
        EXPECT_EQ(std::get<2>(r->received[0]), v6 ? "::1" : "127.0.0.1");
        EXPECT_EQ(std::get<3>(r->received[0]), port);
        EXPECT_GT(s->maximumTransmissionUnit(), 0u);
    }
}

TEST_F(LoopUdpTest, NoDescriptorLeakOverAThousandSockets) {
    // Lets work left from earlier finish, so that it does not change the count after the baseline
    // is taken.
    spin(1);
    const int before = openDescriptorCount();
    for (int i = 0; i < 1000; ++i) {
        auto s = LoopUdpSocket::create(rec);
        // Odd rounds drop a bound socket without closing it, which tests the destructor; even
        // rounds close one that was never bound.
        if (i % 2) ASSERT_TRUE(s->bindToAddressPortError("localhost", 0));
        else s->close();
    }
    spin(2);
    EXPECT_EQ(openDescriptorCount(), before);
}

// Multicast runs inside a network namespace that the test makes (unshare), where loopback can
// carry multicast without touching the machine's own interfaces. The outer test re-runs this
// binary inside the namespace with ZR_LOOP_UDP_IN_NETNS set.
TEST_F(LoopUdpTest, MulticastOnLoopbackInsideATestNamespace) {
    if (!std::getenv("ZR_LOOP_UDP_IN_NETNS")) {
        char self[4096];
        ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        ASSERT_GT(n, 0);
        // readlink writes no terminating zero, which is why one byte of the array was held back
        // for it.
        self[n] = 0;
        // Tries a harmless command first, so that a machine without the needed rights skips the
        // test instead of failing it.
        if (std::system("unshare -n true >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "network namespaces are not available (unshare -n failed)";
        // In a new namespace loopback starts down and has no route for the group. The steps are
        // joined by && so a failed one stops the rest, and exec replaces the shell, so the exit
        // status seen below is the inner test's.
        std::string cmd = std::string("unshare -n sh -c 'ip link set lo up && ip link set lo multicast on && "
                                      "ip route add 239.0.0.0/8 dev lo && "
                                      "ZR_LOOP_UDP_IN_NETNS=1 exec \"") +
                          self + "\" --gtest_filter=LoopUdpTest.MulticastOnLoopbackInsideATestNamespace' >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << "the multicast test failed inside the namespace";
        return;
    }
    auto receiver = LoopUdpSocket::createIPv4();
    receiver->setDelegate(rec);
    Error err;
    ASSERT_TRUE(receiver->bindToPortError(0, &err)) << err.localizedDescription();
    // The second argument picks the interface by its address, here loopback. The join must follow
    // the bind.
    ASSERT_TRUE(receiver->joinMulticastGroupWithAddressError("239.1.2.3", "127.0.0.1", &err)) << err.localizedDescription();
    receiver->receiveWithTimeoutTag(5, 1);
    // A separate recorder keeps the sender's own reports from ending the wait for the receiver.
    auto senderRec = std::make_shared<UdpRecorder>();
    auto sender = LoopUdpSocket::createIPv4();
    sender->setDelegate(senderRec);
    ASSERT_TRUE(sender->sendDataToHostPortWithTimeoutTag(bytes("to the group"), "239.1.2.3", receiver->localPort(), 5, 1));
    // The receive has a 5 second limit, so a lost datagram ends this wait with an error to print.
    ASSERT_TRUE(runUntil([&] { return !rec->received.empty() || rec->lastError; }));
    ASSERT_FALSE(rec->received.empty()) << rec->lastError->localizedDescription();
    EXPECT_EQ(std::get<1>(rec->received[0]), "to the group");
}

}  // namespace
}  // namespace zr
