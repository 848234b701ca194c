// LoopSocket: listening, connecting, closing, queries, run-loop modes, descriptor hygiene.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <netdb.h>

#include <regex>
#include <thread>

#include "loop_test_util.h"
#include "common/RunawayBound.h"

namespace zr {
namespace {

using namespace loop_testing;
using platform::Error;
using platform::RunLoop;

// Unlike the fixture for reading and writing, this one builds no connection: the tests create
// their own sockets and share just the recorder, which is new for each test. Sockets that are
// locals of a test body are gone before TearDown clears the thread's loop.
class LoopSocketTest : public ::testing::Test {
protected:
    void TearDown() override { RunLoop::current().removeAllForTesting(); }
    std::shared_ptr<TcpRecorder> rec = std::make_shared<TcpRecorder>();
};

TEST_F(LoopSocketTest, FreshDescriptionNamesNothingAndTheStreamsNotOpen) {
    auto s = LoopSocket::create(rec);
    // The whole text is matched, so any added or reordered part fails. Just the object's address
    // varies; the streams print as 0x0 because none exist yet.
    std::regex expected(
        "<LoopSocket 0x[0-9a-f]+ local nowhere remote nowhere has queued 0 reads 0 writes, no current read, "
        "no current write, read stream 0x0 not open, write stream 0x0 not open, not connected>");
    EXPECT_TRUE(std::regex_match(s->description(), expected)) << s->description();
    // Pre-buffering is the sole flag set on a new socket. Later tests compare against the same
    // value to show that a closed or canceled socket is back in its starting state and can be used
    // again.
    EXPECT_EQ(s->flags(), LoopSocket::kPreBuffer);
    EXPECT_TRUE(s->isDisconnected());
    EXPECT_FALSE(s->isConnected());
    EXPECT_EQ(s->connectedHost(), std::nullopt);
    EXPECT_EQ(s->localPort(), 0);
}

// The system picks a port for one family, and the other has to be bound to that same number. Had
// each family been given port 0 on its own, the two could end up on different ports.
TEST_F(LoopSocketTest, PortZeroListensOnOnePortForBothFamilies) {
    auto server = LoopSocket::create(rec);
    Error err;
    ASSERT_TRUE(server->acceptOnPortError(0, &err)) << err.localizedDescription();
    ASSERT_TRUE(server->isIPv4() && server->isIPv6());
    std::uint16_t port = server->localPort4();
    ASSERT_NE(port, 0);
    EXPECT_EQ(server->localPort6(), port);
    EXPECT_EQ(server->localHost4(), "0.0.0.0");
    EXPECT_EQ(server->localHost6(), "::");
    EXPECT_NE(server->description().find("local 0.0.0.0/:: " + std::to_string(port)), std::string::npos)
        << server->description();

    RawPeer c4 = RawPeer::connectTo("127.0.0.1", port);
    RawPeer c6 = RawPeer::connectTo("::1", port);
    ASSERT_GE(c4.fd(), 0);
    ASSERT_GE(c6.fd(), 0);
    // Both peers are already connected as far as the kernel is concerned; the loop has to run for
    // the listener to accept them and report each one.
    ASSERT_TRUE(runUntil([&] { return rec->count("connect 127.0.0.1") == 1 && rec->count("connect ::1") == 1; }));
    ASSERT_EQ(rec->accepted.size(), 2u);
    int v4 = 0, v6 = 0;
    for (auto& a : rec->accepted) {
        // The order in which the two families are accepted is not fixed, so the sockets are
        // counted instead of looked up by position. Each condition adds 0 or 1, and a socket that
        // claims both families would be counted in neither sum.
        v4 += a->isIPv4() && !a->isIPv6();
        v6 += a->isIPv6() && !a->isIPv4();
    }
    EXPECT_EQ(v4, 1);
    EXPECT_EQ(v6, 1);
    EXPECT_EQ(rec->accepted[0]->localPort(), port);
    EXPECT_TRUE(rec->accepted[0]->isConnected());
    // accept, then willConnect of the new socket, for each.
    EXPECT_EQ(rec->count("accept"), 2u);
    EXPECT_EQ(rec->count("willConnect"), 2u);
}

TEST_F(LoopSocketTest, LocalhostListensOnTheLoopbackAddressesOnly) {
    auto server = LoopSocket::create(rec);
    // The name stands for one loopback address in each family, so two listeners are opened and
    // again share a port. The wildcard addresses of the previous test must not appear.
    ASSERT_TRUE(server->acceptOnInterfacePortError("localhost", 0));
    EXPECT_EQ(server->localHost4(), "127.0.0.1");
    EXPECT_EQ(server->localHost6(), "::1");
    EXPECT_EQ(server->localPort6(), server->localPort4());
}

TEST_F(LoopSocketTest, AnInterfaceThatResolvesToNothingFailsWithTheResolversError) {
    auto server = LoopSocket::create(rec);
    Error err;
    // Names under .invalid are reserved and do not resolve. For listening, the lookup is part of
    // the call, so its failure comes back directly as false with the error filled in. The exact
    // code is left open because it may differ between resolvers.
    EXPECT_FALSE(server->acceptOnInterfacePortError("nonexistent.invalid", 0, &err));
    EXPECT_EQ(err.domain, kStreamErrorDomainNetDB);
    EXPECT_NE(err.code, 0);
    EXPECT_FALSE(err.localizedDescription().empty());
    EXPECT_TRUE(server->isDisconnected());
}

TEST_F(LoopSocketTest, AnInterfaceWithOnlyAnIPv6AddressListensOnIPv6Only) {
    auto server = LoopSocket::create(rec);
    ASSERT_TRUE(server->acceptOnInterfacePortError("::1", 0));
    EXPECT_TRUE(server->isIPv6());
    EXPECT_FALSE(server->isIPv4());
}

TEST_F(LoopSocketTest, MisuseIsAnErrorNotAnException) {
    // Created without a delegate. Accepting and connecting both need one, and its absence is
    // reported through the return value and the error.
    auto orphan = LoopSocket::create();
    Error err;
    EXPECT_FALSE(orphan->acceptOnPortError(0, &err));
    EXPECT_EQ(err.domain, kLoopSocketException);
    EXPECT_EQ(err.localizedDescription(), "Attempting to accept without a delegate. Set a delegate first.");
    EXPECT_FALSE(orphan->connectToHostOnPortError("localhost", 1, &err));
    EXPECT_EQ(err.localizedDescription(), "Attempting to connect without a delegate. Set a delegate first.");

    auto server = LoopSocket::create(rec);
    ASSERT_TRUE(server->acceptOnPortError(0));
    // A second accept and a connect are both refused on a socket that is already listening, and
    // neither attempt may disturb the listener that is there.
    EXPECT_FALSE(server->acceptOnPortError(0, &err));
    EXPECT_EQ(err.localizedDescription(),
              "Attempting to accept while connected or accepting connections. Disconnect first.");
    EXPECT_FALSE(server->connectToHostOnPortError("localhost", 1, &err));
    EXPECT_EQ(err.localizedDescription(),
              "Attempting to connect while connected or accepting connections. Disconnect first.");
    EXPECT_TRUE(server->isIPv4());  // still listening
    EXPECT_EQ(server->checkForThreadSafety(), std::nullopt);
}

// Answering no makes the connect call itself return false, with the state already reset by then.
// The loop covers both ways of connecting because they have to behave alike.
TEST_F(LoopSocketTest, WillConnectAnsweringNoCancelsWithoutDisconnectCallbacks) {
    RawListener listener;
    rec->willConnectAnswer = false;
    for (bool byAddress : {false, true}) {
        SCOPED_TRACE(byAddress ? "by address" : "by host name");
        // Both rounds share the recorder, so the events of the first are dropped before the
        // second.
        rec->events.clear();
        auto s = LoopSocket::create(rec);
        Error err;
        bool ok;
        if (byAddress) {
            ok = s->connectToAddressError(addressData("127.0.0.1", listener.port()), &err);
        } else {
            ok = s->connectToHostOnPortError("127.0.0.1", listener.port(), &err);
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(err.domain, kLoopSocketErrorDomain);
        EXPECT_EQ(err.code, LoopSocketCanceledError);
        EXPECT_EQ(err.localizedDescription(), "Connection canceled");
        EXPECT_TRUE(s->isDisconnected());
        EXPECT_EQ(s->flags(), LoopSocket::kPreBuffer);
        // A disconnect callback could also arrive later through the loop, so the loop runs before
        // the list is checked. The delegate was asked once and hears nothing more, since the
        // caller has already been told by the return value.
        spin();
        EXPECT_EQ(rec->events, std::vector<std::string>{"willConnect"});
    }
}

TEST_F(LoopSocketTest, ConnectsByHostNameToSocatOverBothFamilies) {
    for (const char* family : {"TCP4", "TCP6"}) {
        SCOPED_TRACE(family);
        bool v6 = std::string(family) == "TCP6";
        std::uint16_t port = freePort();
        // An IPv6 address goes in brackets for socat, because its colons would otherwise be read
        // as separators.
        std::string bind = v6 ? "[::1]" : "127.0.0.1";
        // The PIPE address makes socat send back whatever it receives, which turns it into an echo
        // server. With fork it goes on listening after a first connection, so a probe for
        // readiness does not use it up.
        Process socat({"socat", std::string(family) + "-LISTEN:" + std::to_string(port) + ",bind=" + bind +
                                    ",reuseaddr,fork",
                       "PIPE"});
        ASSERT_TRUE(waitForTcpPort(v6 ? "::1" : "127.0.0.1", port));
        auto rec2 = std::make_shared<TcpRecorder>();
        auto s = LoopSocket::create(rec2);
        ASSERT_TRUE(s->connectToHostOnPortWithTimeoutError(v6 ? "::1" : "127.0.0.1", port, 5));
        // The write and both reads are queued before the connection exists and are carried out
        // once it is open. The echo may return both lines together; the reads still divide them at
        // the CRLF.
        s->writeDataWithTimeoutTag(bytes("hello\r\nworld\r\n"), 5, 1);
        s->readDataToDataWithTimeoutTag(LoopSocket::CRLFData(), 5, 10);
        s->readDataToDataWithTimeoutTag(LoopSocket::CRLFData(), 5, 11);
        ASSERT_TRUE(runUntil([&] { return rec2->reads.size() == 2; }));
        EXPECT_EQ(rec2->reads[0], (std::pair<long, std::string>{10, "hello\r\n"}));
        EXPECT_EQ(rec2->reads[1], (std::pair<long, std::string>{11, "world\r\n"}));
        EXPECT_EQ(rec2->events.front(), "willConnect");
        // The order is fixed: the delegate is asked before connecting and told the host
        // afterwards, ahead of any write or read result.
        EXPECT_EQ(rec2->events[1], std::string("connect ") + (v6 ? "::1" : "127.0.0.1"));
        EXPECT_EQ(s->isIPv6(), v6);
        EXPECT_EQ(s->connectedPort(), port);
        std::regex connected("<LoopSocket 0x[0-9a-f]+ local [0-9a-f.:]+ [0-9]+ remote [0-9a-f.:]+ " +
                             std::to_string(port) +
                             " has queued 0 reads 0 writes, no current read, no current write, "
                             "read stream 0x[0-9a-f]+ open, write stream 0x[0-9a-f]+ open>");
        EXPECT_TRUE(std::regex_match(s->description(), connected)) << s->description();
        s->disconnect();
        // The callback has already happened when disconnect returns, so no pass of the loop is
        // needed here.
        EXPECT_EQ(rec2->events.back(), "disconnect");
        EXPECT_EQ(rec2->count("disconnect"), 1u);
        EXPECT_EQ(s->flags(), LoopSocket::kPreBuffer);
    }
}

TEST_F(LoopSocketTest, ConnectingToAClosedPortClosesWithAnError) {
    std::uint16_t port = freePort();
    auto s = LoopSocket::create(rec);
    // The call returns true because the attempt has merely been started. The refusal comes later
    // through the loop and closes the socket with the system's own error code.
    ASSERT_TRUE(s->connectToHostOnPortError("127.0.0.1", port));
    ASSERT_TRUE(runUntil([&] { return rec->has("disconnect"); }));
    ASSERT_TRUE(rec->lastError);
    EXPECT_EQ(rec->lastError->domain, platform::kPOSIXErrorDomain);
    EXPECT_EQ(rec->lastError->code, ECONNREFUSED);
    EXPECT_EQ(rec->events.back(), "disconnect");
}

TEST_F(LoopSocketTest, AHostNameThatDoesNotResolveClosesWithTheResolversError) {
    // The lookup runs off the loop; its failure arrives as a stream error.
    auto s = LoopSocket::create(rec);
    // Connecting returns true even for a name that cannot be resolved, whereas listening on such a
    // name fails within the call.
    ASSERT_TRUE(s->connectToHostOnPortError("nonexistent.invalid", 80));
    ASSERT_TRUE(runUntil([&] { return rec->has("disconnect"); }));
    ASSERT_TRUE(rec->lastError);
    EXPECT_EQ(rec->lastError->domain, kStreamErrorDomainNetDB);
    EXPECT_FALSE(rec->lastError->localizedDescription().empty());
    // The delegate is asked before the lookup has given a result, so willConnect is recorded even
    // though no address was ever found.
    EXPECT_EQ(rec->events.front(), "willConnect");
    EXPECT_TRUE(s->isDisconnected());
}

// The domain number selects the name of the error domain, while the code is passed on unchanged. A
// number that is not listed still gives an error with a domain of its own, so a failure is not
// lost.
TEST(LoopStreamErrors, StreamErrorRecordsConvertByDomain) {
    struct Row {
        LoopStreamError in;
        const char* domain;
    } rows[] = {
        {{kLoopStreamErrorDomainPOSIX, ECONNRESET}, platform::kPOSIXErrorDomain},
        {{kLoopStreamErrorDomainMacOSStatus, -1}, "NSOSStatusErrorDomain"},
        {{kLoopStreamErrorDomainMach, 1}, "NSMachErrorDomain"},
        {{kLoopStreamErrorDomainNetDB, EAI_NONAME}, "kCFStreamErrorDomainNetDB"},
        {{kLoopStreamErrorDomainNetServices, 1}, "kCFStreamErrorDomainNetServices"},
        {{kLoopStreamErrorDomainSOCKS, 1}, "kCFStreamErrorDomainSOCKS"},
        {{kLoopStreamErrorDomainSystemConfiguration, 1}, "kCFStreamErrorDomainSystemConfiguration"},
        {{kLoopStreamErrorDomainSSL, 20}, "kCFStreamErrorDomainSSL"},
        {{99, 5}, "CFStreamError (unlisted domain)"},
    };
    for (const Row& row : rows) {
        auto e = errorFromStreamError(row.in);
        ASSERT_TRUE(e) << row.domain;
        EXPECT_EQ(e->domain, row.domain);
        EXPECT_EQ(e->code, row.in.code);
    }
    // Resolver codes get the text of gai_strerror, since they are not errno values and strerror
    // would describe something else.
    EXPECT_EQ(errorFromStreamError({kLoopStreamErrorDomainNetDB, EAI_NONAME})->localizedDescription(),
              gai_strerror(EAI_NONAME));
    // A record of zeros means that no error occurred, and the result is empty.
    EXPECT_FALSE(errorFromStreamError({0, 0}));
}

TEST_F(LoopSocketTest, ConnectTimeoutMinusOneStartsNoTimerAndZeroFiresOnTheNextPass) {
    // A listener whose backlog is full: connects to it stay pending.
    RawListener listener(false, 0);
    std::vector<RawPeer> fillers;
    for (int i = 0; i < 8; ++i) {
        // Non-blocking, because the attempts beyond the small backlog do not complete and a
        // blocking connect would hold up the test.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        socklen_t len;
        sockaddr_storage a = sockAddr("127.0.0.1", listener.port(), &len);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), len);
        // Wrapping the descriptors keeps them open until the end of the test, so the places they
        // take in the backlog stay taken.
        fillers.emplace_back(fd);
    }
    platform::Data addr = addressData("127.0.0.1", listener.port());

    // From here on the timeouts follow virtual time, so an hour can pass at once in the first
    // half.
    auto clock = platform::VirtualClock::installNew();
    auto never = LoopSocket::create(rec);
    // A timeout of -1 means that no timer exists. After 3600 virtual seconds the attempt must
    // still be pending, neither connected nor closed.
    ASSERT_TRUE(never->connectToAddressWithTimeoutError(addr, -1));
    RunLoop::current().advance(3600);
    EXPECT_FALSE(rec->has("disconnect"));
    EXPECT_FALSE(never->isDisconnected());
    // Closing the first socket records an event of its own, and both sockets share the recorder,
    // so the list is cleared before the second half.
    never->disconnect();
    rec->events.clear();

    auto zero = LoopSocket::create(rec);
    // Zero is a real timeout that is due at once, not a way of saying none. The call still returns
    // true, because the timer fires from the loop and not inside the call.
    ASSERT_TRUE(zero->connectToAddressWithTimeoutError(addr, 0));
    RunLoop::current().advance(0.001);
    EXPECT_TRUE(rec->has("willDisconnect LoopSocketErrorDomain 2"));
    ASSERT_TRUE(rec->lastError);
    EXPECT_EQ(rec->lastError->localizedDescription(), "Attempt to connect to host timed out");
    EXPECT_EQ(rec->events.back(), "disconnect");
    platform::Clock::install(nullptr);
}

TEST_F(LoopSocketTest, ConnectByAddressWithAnInterfaceAddressAndBadFamilies) {
    RawListener listener;
    platform::Data addr = addressData("127.0.0.1", listener.port());
    platform::Data localAddr = addressData("127.0.0.2", 0);

    auto s = LoopSocket::create(rec);
    ASSERT_TRUE(s->connectToAddressViaInterfaceAddressWithTimeoutError(addr, &localAddr, 5));
    RawPeer peer = listener.accept();
    ASSERT_TRUE(runUntil([&] { return rec->has("connect 127.0.0.1"); }));
    EXPECT_EQ(s->localHost(), "127.0.0.2");
    s->disconnect();

    Error err;
    // The block has the size of an IPv4 address, so it is the family and not the length that gets
    // it refused.
    platform::Data bogus(sizeof(sockaddr_in), 0);
    bogus[0] = AF_UNIX;
    EXPECT_FALSE(s->connectToAddressError(bogus, &err));
    EXPECT_EQ(err.code, LoopSocketCFSocketError);
    EXPECT_EQ(err.localizedDescription(), "Remote address is not IPv4 or IPv6");
    // The remote address is valid this time, and the error has to name the interface address as
    // the one at fault.
    EXPECT_FALSE(s->connectToAddressViaInterfaceAddressWithTimeoutError(addr, &bogus, -1, &err));
    EXPECT_EQ(err.localizedDescription(), "Interface address is not IPv4 or IPv6");
    EXPECT_TRUE(s->isDisconnected());
}

// A socket must keep at least one mode, as it would otherwise receive no events. Removing the last
// mode and setting an empty list are therefore refused and change nothing. Removing a mode that is
// not listed succeeds without effect, and adding one twice keeps a single entry.
TEST_F(LoopSocketTest, RunLoopModes) {
    auto s = LoopSocket::create(rec);
    const platform::RunLoopModes def{platform::kDefaultRunLoopMode};
    EXPECT_EQ(s->runLoopModes(), def);
    EXPECT_FALSE(s->removeRunLoopMode(platform::kDefaultRunLoopMode));
    EXPECT_EQ(s->runLoopModes(), def);
    EXPECT_FALSE(s->setRunLoopModes({}));
    EXPECT_EQ(s->runLoopModes(), def);
    EXPECT_TRUE(s->removeRunLoopMode("NotListed"));
    EXPECT_TRUE(s->addRunLoopMode("Other"));
    EXPECT_TRUE(s->addRunLoopMode("Other"));
    EXPECT_EQ(s->runLoopModes(), (platform::RunLoopModes{platform::kDefaultRunLoopMode, "Other"}));
    // The default mode has no special standing: it could not be removed while it was the only one,
    // but it can go now that "Other" is there.
    EXPECT_TRUE(s->removeRunLoopMode(platform::kDefaultRunLoopMode));
    EXPECT_EQ(s->runLoopModes(), platform::RunLoopModes{"Other"});
}

TEST_F(LoopSocketTest, EventsArriveOnlyInTheSocketsModes) {
    auto server = LoopSocket::create(rec);
    ASSERT_TRUE(server->acceptOnInterfacePortError("127.0.0.1", 0));
    // The modes are changed while the socket is already listening, so its existing event source
    // has to move along with them.
    ASSERT_TRUE(server->setRunLoopModes({"Private"}));
    RawPeer c = RawPeer::connectTo("127.0.0.1", server->localPort());
    spin(10);  // default mode: the listener is not watched there
    EXPECT_TRUE(rec->accepted.empty());
    RunLoop::current().runUntil([&] { return !rec->accepted.empty(); }, 5, "Private");
    ASSERT_EQ(rec->accepted.size(), 1u);
    // An accepted socket takes over the listener's modes. Its connect event therefore also needs a
    // loop running in "Private", as below.
    EXPECT_EQ(rec->accepted[0]->runLoopModes(), platform::RunLoopModes{"Private"});
    RunLoop::current().runUntil([&] { return rec->has("connect 127.0.0.1"); }, 5, "Private");
    EXPECT_TRUE(rec->has("connect 127.0.0.1"));
}

TEST_F(LoopSocketTest, AcceptedSocketCanMoveToAnotherThreadsRunLoop) {
    // The accepted socket is handed to a worker thread's loop; reads arrive there.
    WorkerLoop worker;
    struct Handoff : TcpRecorder {
        std::shared_ptr<RunLoop> target;
        // Written on the worker's thread and polled from the test's thread, so it has to be
        // atomic.
        std::atomic<bool> readOnWorker{false};
        // The answer decides which loop the accepted socket is attached to. From then on its
        // callbacks, including the connect callback that requests the read, run on the worker.
        std::shared_ptr<RunLoop> onSocketWantsRunLoopForNewSocket(LoopSocket&, LoopSocket&) override { return target; }
        void onSocketDidConnectToHostPort(LoopSocket& s, const std::string&, std::uint16_t) override {
            s.readDataToLengthWithTimeoutTag(3, -1, 7);
        }
        void onSocketDidReadDataWithTag(LoopSocket&, const LoopReadData& d, long) override {
            // True only if the right bytes arrived and the callback ran on the worker's loop, so a
            // single flag covers both conditions.
            readOnWorker = d.string() == "abc" && target->isCurrent();
        }
    };
    auto handoff = std::make_shared<Handoff>();
    // Set before the listener starts, since the delegate is asked for the loop as soon as a
    // connection is accepted.
    handoff->target = worker.loop();
    auto server = LoopSocket::create(handoff);
    ASSERT_TRUE(server->acceptOnInterfacePortError("127.0.0.1", 0));
    RawPeer c = RawPeer::connectTo("127.0.0.1", server->localPort());
    c.send("abc");
    runUntil([&] { return handoff->readOnWorker.load(); });
    EXPECT_TRUE(handoff->readOnWorker.load());
    // The accepted socket belongs to the worker: close it there.
    worker.run([&] { handoff->accepted.clear(); });
}

TEST_F(LoopSocketTest, AConnectedSocketMovesToAnotherRunLoop) {
    RawListener listener;
    struct Moving : TcpRecorder {
        std::shared_ptr<RunLoop> target;
        std::atomic<bool> readOnTarget{false};
        void onSocketDidReadDataWithTag(LoopSocket& s, const LoopReadData& d, long tag) override {
            // The base class stores the read first and the flag is set last. Once the test sees
            // the flag, the entry in reads is already there.
            TcpRecorder::onSocketDidReadDataWithTag(s, d, tag);
            readOnTarget = target->isCurrent();
        }
    };
    auto moving = std::make_shared<Moving>();
    auto s = LoopSocket::create(moving);
    ASSERT_TRUE(s->connectToHostOnPortError("127.0.0.1", listener.port()));
    RawPeer peer = listener.accept();
    ASSERT_TRUE(runUntil([&] { return s->isConnected(); }));
    // No data has been sent yet, so the read is still waiting when the socket moves. It has to
    // travel with the socket and be completed on the new loop.
    s->readDataToDataWithTimeoutTag(LoopSocket::LFData(), 30, 1);  // queued here, served there
    WorkerLoop worker;
    moving->target = worker.loop();
    ASSERT_TRUE(s->moveToRunLoop(worker.loop()));
    EXPECT_FALSE(s->moveToRunLoop(RunLoop::currentPtr()));  // only from the socket's own loop
    peer.send("moved\n");
    // The flag changes on the other thread, so this loop merely waits for it, for at most 500
    // passes.
    for (int i = 0; i < 500 && !moving->readOnTarget; ++i) spin(1);
    EXPECT_TRUE(moving->readOnTarget.load());
    // After the move the socket belongs to the worker, so the recorder is read and the socket
    // closed and released there. Releasing it here would let it be torn down away from its own
    // loop.
    worker.run([&] {
        EXPECT_EQ(moving->reads.at(0).second, "moved\n");
        s->disconnect();
        s.reset();
    });
}

// The count once it has held still for a while: a socket's descriptor is closed on its
// queue shortly after disconnect returns, so a count taken at once can include it.
int settledDescriptorCount() {
    int last = openDescriptorCount(), still = 0;
    // The count must be equal 25 times in a row; a single change sets the run back to zero. If it
    // does not settle within 1000 passes, the last value is returned anyway, which keeps the wait
    // bounded.
    for (int i = 0; i < 1000 && still < 25; ++i) {
        spin(1);
        const int now = openDescriptorCount();
        still = now == last ? still + 1 : 0;
        last = now;
    }
    return last;
}

TEST_F(LoopSocketTest, NoDescriptorLeakOverAThousandOpenCloseCycles) {
    RawListener listener;
    platform::Data addr = addressData("127.0.0.1", listener.port());
    auto s = LoopSocket::create(rec);
    // The first round of each kind may start process-wide helpers (an event
    // thread with its descriptors, the resolver); count from after it.
    int before = -1;
    // 1004 rounds are 251 of each of the four kinds. The baseline is taken at round 4, after one
    // of each, which leaves exactly 1000 measured cycles.
    for (int i = 0; i < 1004; ++i) {
        if (i == 4) before = settledDescriptorCount();
        switch (i % 4) {
        // The first three kinds are closed without running the loop in between, so the connects
        // are given up while still in progress. Just the fourth waits until the connection is
        // open.
        case 0: ASSERT_TRUE(s->acceptOnPortError(0)); break;
        case 1: ASSERT_TRUE(s->connectToAddressError(addr)); break;
        case 2: ASSERT_TRUE(s->connectToHostOnPortError("127.0.0.1", listener.port())); break;
        case 3:
            ASSERT_TRUE(s->connectToHostOnPortError("127.0.0.1", listener.port()));
            ASSERT_TRUE(runUntil([&] { return s->isConnected(); }));
            { RawPeer drop = listener.accept(); }
            break;
        }
        s->disconnect();
        // Takes out connections that the kernel completed even though the client side had already
        // given up. Left alone, they would fill the backlog and hold up later rounds.
        listener.drain();
    }
    // Closes finish on the sockets' queues, a little after disconnect returns.
    runUntil([&] { return openDescriptorCount() == before; }, testing::kRunawaySeconds);
    EXPECT_EQ(openDescriptorCount(), before);
    // Every round reports its close exactly once, whether the socket was listening, still
    // connecting or connected.
    EXPECT_EQ(rec->count("disconnect"), 1004u);
}

TEST_F(LoopSocketTest, DescriptorZeroIsAValidDescriptor) {
    // With stdin closed the next socket may get descriptor 0; it must count as a socket.
    int saved = ::dup(0);
    ::close(0);
    // POSIX hands out the lowest free descriptor, so with 0 closed the next one opened gets it. A
    // check that took 0 for no socket would then report this listener as disconnected.
    auto server = LoopSocket::create(rec);
    bool ok = server->acceptOnInterfacePortError("127.0.0.1", 0);
    // The answers are taken while the listener is open, because disconnect resets them. They are
    // compared after standard input has been put back.
    bool disconnected = server->isDisconnected();
    bool v4 = server->isIPv4();
    std::uint16_t port = server->localPort();
    server->disconnect();
    ::dup2(saved, 0);
    ::close(saved);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(disconnected);
    EXPECT_TRUE(v4);
    EXPECT_NE(port, 0);
}

}  // namespace
}  // namespace zr
