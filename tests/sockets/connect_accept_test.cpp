// Connecting, accepting, closing and the queries of QueueSocket on loopback.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/Clock.h"
#include "socket_test_util.h"

namespace zr::testing {
namespace {

using platform::DispatchQueue;

// Callbacks arrive on delegateQueue and not on the test's thread, so tests use waitFor(name, n),
// which waits for the nth event of that name. Sockets from makeSocket share one delegate, so
// within a test the event counts run on from one socket to the next.
struct Fixture : ::testing::Test {
    std::shared_ptr<TestDelegate> delegate = std::make_shared<TestDelegate>();
    std::shared_ptr<DispatchQueue> delegateQueue = DispatchQueue::create("test.delegate");
    std::shared_ptr<QueueSocket> makeSocket() { return QueueSocket::create(delegate, delegateQueue); }
};

using ConnectTest = Fixture;

TEST_F(ConnectTest, ByNameAndAddressReportsPeer) {
    RawListener listener;
    struct Row {
        const char* name;
        std::function<bool(QueueSocket&, std::optional<Error>*)> connect;
    };
    const std::uint16_t port = listener.port();
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // An address travels as the raw bytes of its sockaddr, here the 16 bytes of a sockaddr_in.
    Data linux4(reinterpret_cast<std::uint8_t*>(&sa), reinterpret_cast<std::uint8_t*>(&sa) + sizeof sa);
    Data bsd4 = linux4;  // as stored by the phone: length byte, family byte
    // Linux keeps a 16-bit family in the first two bytes, where BSD keeps the length (16) and then
    // the family (2). Port and address sit at the same offsets in both, so changing these two
    // bytes is enough to get the BSD form.
    bsd4[0] = 16;
    bsd4[1] = 2;
    const Row rows[] = {
        {"numeric host", [&](QueueSocket& s, auto* e) { return s.connectToHostOnPort("127.0.0.1", port, e); }},
        {"localhost", [&](QueueSocket& s, auto* e) { return s.connectToHostOnPortWithTimeout("localhost", port, 5, e); }},
        {"Linux address", [&](QueueSocket& s, auto* e) { return s.connectToAddress(linux4, e); }},
        {"BSD address", [&](QueueSocket& s, auto* e) { return s.connectToAddressWithTimeout(bsd4, 5, e); }},
        {"via interface lo", [&](QueueSocket& s, auto* e) {
             return s.connectToHostOnPortViaInterfaceWithTimeout("127.0.0.1", port, std::string("lo"), 5, e);
         }},
    };
    // Counts connects over all rows, since the delegate is shared: the third row must wait for the
    // third "connect", or it would be handed the first row's event.
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto sock = makeSocket();
        std::optional<Error> err;
        ASSERT_TRUE(r.connect(*sock, &err)) << (err ? err->localizedDescription() : "");
        const int peer = listener.accept();
        ASSERT_GE(peer, 0);
        Event e = delegate->waitFor("connect", ++n);
        EXPECT_EQ(e.host, "127.0.0.1");
        EXPECT_EQ(e.port, port);
        EXPECT_TRUE(sock->isConnected());
        EXPECT_TRUE(sock->isIPv4());
        EXPECT_EQ(sock->connectedPort(), port);
        EXPECT_EQ(sock->connectedHost(), "127.0.0.1");
        EXPECT_EQ(sock->localHost(), "127.0.0.1");
        // Whatever form the target was given in, a name, Linux bytes or BSD bytes, the connected
        // address comes back in the Linux layout.
        EXPECT_EQ(sock->connectedAddress().value_or(Data{}), linux4);
        sock->disconnect();
        Event d = delegate->waitFor("disconnect", static_cast<std::size_t>(n));
        // A disconnect that the caller asked for is still reported to the delegate, but without an
        // error.
        EXPECT_FALSE(d.error.has_value());
        EXPECT_FALSE(sock->isConnected());
        EXPECT_TRUE(sock->isDisconnected());
        EXPECT_FALSE(sock->connectedHost().has_value());
        ::close(peer);
    }
}

TEST_F(ConnectTest, LocalhostPrefersIPv4UnlessToldOtherwise) {
    auto server = makeSocket();
    ASSERT_TRUE(server->acceptOnInterfacePort(std::string("localhost"), 0));
    const std::uint16_t port = server->localPort();
    for (bool preferV4 : {true, false}) {
        auto sock = makeSocket();
        sock->setPreferIPv4OverIPv6(preferV4);
        ASSERT_TRUE(sock->connectToHostOnPort("localhost", port));
        // The second round waits for the second "connect", because the first round's event is
        // still recorded.
        Event e = delegate->waitFor("connect", preferV4 ? 1 : 2);
        EXPECT_EQ(e.host, preferV4 ? "127.0.0.1" : "::1");
        EXPECT_EQ(sock->isIPv6(), !preferV4);
        sock->disconnect();
    }
    server->disconnect();
}

TEST_F(ConnectTest, RefusalsBeforeStarting) {
    // The refusals in this test come back at once as false with err filled in. There is no event
    // to wait for, which is why a socket without a delegate can be used here.
    auto bare = QueueSocket::create();
    std::optional<Error> err;
    EXPECT_FALSE(bare->connectToHostOnPort("127.0.0.1", 1, &err));
    EXPECT_EQ(err->code, QueueSocketBadConfigError);
    EXPECT_EQ(err->localizedDescription(), "Attempting to connect without a delegate. Set a delegate first.");

    // The family says IPv6 but 16 bytes are too few for a sockaddr_in6, which takes 28. Believing
    // the family alone would mean reading past the end of the data.
    Data shortV6(16, 0);
    const sa_family_t f6 = AF_INET6;
    std::memcpy(shortV6.data(), &f6, sizeof f6);
    // The other two cases are 20 zero bytes, long enough for IPv4 but with family 0, and 3 bytes,
    // too short for an address of either family.
    for (const Data& bad : {shortV6, Data(20, 0), Data(3, 0)}) {
        err.reset();
        EXPECT_FALSE(bare->connectToAddress(bad, &err));
        // This socket still has no delegate, yet the error is about the address: the bytes are
        // checked before the delegate is.
        EXPECT_EQ(err->code, QueueSocketBadParamError);
        EXPECT_EQ(err->localizedDescription(), "A valid IPv4 or IPv6 address was not given");
    }

    RawListener listener;
    auto sock = makeSocket();
    ASSERT_TRUE(sock->connectToHostOnPort("127.0.0.1", listener.port()));
    err.reset();
    // The first connect has not been waited for, so the refusal must hold while an attempt is
    // still under way as well as after it succeeds.
    EXPECT_FALSE(sock->connectToHostOnPort("127.0.0.1", listener.port(), &err));
    EXPECT_EQ(err->localizedDescription(),
              "Attempting to connect while connected or accepting connections. Disconnect first.");

    auto noFamilies = makeSocket();
    noFamilies->setIPv4Enabled(false);
    noFamilies->setIPv6Enabled(false);
    EXPECT_FALSE(noFamilies->isIPv4Enabled());
    err.reset();
    EXPECT_FALSE(noFamilies->connectToHostOnPort("127.0.0.1", 1, &err));
    EXPECT_EQ(err->localizedDescription(),
              "Both IPv4 and IPv6 have been disabled. Must enable at least one protocol first.");

    auto unknown = makeSocket();
    err.reset();
    EXPECT_FALSE(unknown->connectToHostOnPortViaInterfaceWithTimeout("127.0.0.1", 1, std::string("nosuchif0"), -1, &err));
    EXPECT_EQ(err->code, QueueSocketBadParamError);
    // A refused call must leave no half-started state behind: the socket still counts as
    // disconnected.
    EXPECT_TRUE(unknown->isDisconnected());
    sock->disconnect();
}

TEST_F(ConnectTest, RefusedAndFamilyFailuresReachTheDelegate) {
    std::uint16_t closedPort;
    {
        RawListener gone;
        // The listener closes at the end of this block. Its port was free for the system to hand
        // out a moment ago, so a connect to it should now be refused.
        closedPort = gone.port();
    }
    auto sock = makeSocket();
    // The call returns true because the attempt could start. The refusal is found out later and
    // reaches the delegate as a "disconnect" carrying the error.
    ASSERT_TRUE(sock->connectToHostOnPort("127.0.0.1", closedPort));
    Event e = delegate->waitFor("disconnect");
    ASSERT_TRUE(e.error);
    EXPECT_EQ(e.error->domain, platform::kPOSIXErrorDomain);
    EXPECT_EQ(e.error->code, ECONNREFUSED);
    // The failure reason names the system call that failed, while domain and code carry its errno.
    EXPECT_EQ(*e.error->userInfo[kLocalizedFailureReasonErrorKey].asString(), "Error in connect() function");

    // Unreachable: Linux refuses a TCP connect to a multicast group at once (no packet is sent).
    auto unreachable = makeSocket();
    ASSERT_TRUE(unreachable->connectToHostOnPort("224.0.0.1", 9));
    e = delegate->waitFor("disconnect", 2);
    ASSERT_TRUE(e.error);
    EXPECT_EQ(e.error->domain, platform::kPOSIXErrorDomain);
    EXPECT_EQ(e.error->code, ENETUNREACH);
    EXPECT_EQ(*e.error->userInfo[kLocalizedFailureReasonErrorKey].asString(), "Error in connect() function");

    // localhost has both families; with IPv6 disabled the IPv4 address is used, and with
    // IPv4 disabled an IPv4-only name fails with the lookup text.
    auto v4only = makeSocket();
    // A numeric IPv4 host resolves to an IPv4 address alone, so with IPv4 disabled no candidate is
    // left. The attempt ends at the lookup, and the closed port plays no part.
    v4only->setIPv4Enabled(false);
    ASSERT_TRUE(v4only->connectToHostOnPort("127.0.0.1", closedPort));
    e = delegate->waitFor("disconnect", 3);
    EXPECT_EQ(e.error->code, QueueSocketOtherError);
    EXPECT_EQ(e.error->localizedDescription(), "IPv4 has been disabled and DNS lookup found no IPv6 address.");
    // The delegate is shared by all three sockets, so this covers the three failed attempts
    // together.
    EXPECT_EQ(delegate->count("connect"), 0u);
}

TEST_F(ConnectTest, TimeoutEndsTheAttemptOnceAndIgnoresLateResults) {
    // Time for the timeouts moves only when the test advances this clock, so six seconds pass
    // without waiting. It is declared first, to be in place before the socket sets its timer.
    platform::ScopedVirtualClock clock;
    // A listener whose accept queue is full: the kernel drops further handshakes, so a
    // connect to it stays in progress.
    RawListener listener(false, 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // The fillers are non-blocking because a blocking connect to a full queue would hang the
        // test right here.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(listener.port());
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        fillers.push_back(fd);
    }
    // Taken after the fillers are open, so that they are part of the baseline and only the socket
    // under test can raise the count.
    const int before = openDescriptorCount();
    auto sock = makeSocket();
    ASSERT_TRUE(sock->connectToHostOnPortWithTimeout("127.0.0.1", listener.port(), 6.0));
    // Lets the connect work run on the socket queue, so that the timer exists before the clock
    // moves. Advancing earlier could start the six seconds after the jump, and the timeout would
    // never come.
    drain(sock->socketQueue());
    clock->advance(6.0);
    Event e = delegate->waitFor("disconnect");
    ASSERT_TRUE(e.error);
    EXPECT_EQ(e.error->domain, QueueSocketErrorDomain);
    EXPECT_EQ(e.error->code, QueueSocketConnectTimeoutError);
    EXPECT_EQ(e.error->localizedDescription(), "Attempt to connect to host timed out");
    // Let the listener take the connections: nothing late may reach the delegate.
    while (true) {
        pollfd p{listener.fd(), POLLIN, 0};
        // Polls in real time and stops once 50 ms pass with no new connection. Emptying the queue
        // gives the kernel room to finish handshakes it had dropped, which is how a late result
        // could arise.
        if (::poll(&p, 1, 50) != 1) break;
        ::close(::accept(listener.fd(), nullptr, nullptr));
    }
    clock->advance(60.0);
    // The order matters: work on the socket queue may post to the delegate queue, so the socket
    // queue is emptied first. Only then does an unchanged event count prove anything.
    drain(sock->socketQueue());
    drain(delegateQueue);
    EXPECT_EQ(delegate->count("disconnect"), 1u);
    EXPECT_EQ(delegate->count("connect"), 0u);
    EXPECT_LE(waitForDescriptorCount(before), before) << "the timed-out attempt's descriptor is closed";
    for (int fd : fillers) ::close(fd);
}

TEST_F(ConnectTest, QueuedReadsAndWritesAroundConnect) {
    RawListener listener;
    auto sock = makeSocket();
    sock->readDataToLengthWithTimeoutTag(3, -1, 1);  // before the connect: dropped
    ASSERT_TRUE(sock->connectToHostOnPort("127.0.0.1", listener.port()));
    sock->readDataToLengthWithTimeoutTag(3, -1, 2);  // after it: served once connected
    // Reads and writes may be requested before the connection is up. They wait in the socket and
    // start once it is connected.
    sock->writeDataWithTimeoutTag(bytes("hi"), -1, 3);
    const int peer = listener.accept();
    EXPECT_EQ(recvExactly(peer, 2), "hi");
    sendAll(peer, "abc");
    Event r = delegate->waitFor("read");
    // Tag 2 on the first "read" event proves that the early request is gone. Had tag 1 been kept,
    // it would have stood first in line and taken "abc".
    EXPECT_EQ(r.tag, 2);
    EXPECT_EQ(text(r.data), "abc");
    EXPECT_EQ(delegate->waitFor("write").tag, 3);
    sock->disconnect();
    ::close(peer);
}

TEST_F(ConnectTest, NoDelegateMessageAfterClearingTheDelegate) {
    RawListener listener;
    auto sock = makeSocket();
    ASSERT_TRUE(sock->connectToHostOnPort("127.0.0.1", listener.port()));
    delegate->waitFor("connect");
    // Clearing the delegate comes before the disconnect, so the close finds nobody to tell.
    sock->setDelegateDelegateQueue({}, nullptr);
    sock->disconnect();
    drain(sock->socketQueue());
    drain(delegateQueue);
    EXPECT_EQ(delegate->count("disconnect"), 0u);
    std::shared_ptr<QueueSocketDelegate> d;
    // q starts out set, so the later check shows that the getter really writes null into it.
    // Either output pointer may be null when the caller does not want that value.
    std::shared_ptr<DispatchQueue> q = delegateQueue;
    sock->getDelegateDelegateQueue(&d, nullptr);
    EXPECT_FALSE(d);
    sock->getDelegateDelegateQueue(nullptr, &q);
    EXPECT_FALSE(q);
}

TEST_F(ConnectTest, ReleasingAConnectedSocketClosesItSilently) {
    RawListener listener;
    auto sock = makeSocket();
    ASSERT_TRUE(sock->connectToHostOnPort("127.0.0.1", listener.port()));
    const int peer = listener.accept();
    delegate->waitFor("connect");
    // Callbacks are handed a pointer to the socket. Letting pending ones finish first means that
    // the reset below can drop the last reference.
    drain(delegateQueue);
    sock.reset();
    // The peer sees the end of the stream.
    EXPECT_EQ(recvExactly(peer, 1, 5.0), "");
    drain(delegateQueue);
    EXPECT_EQ(delegate->count("disconnect"), 0u);
    ::close(peer);
}

// A cycle costs ten to twenty times as much under the sanitizers: there a quarter of the
// cycles still takes every path (connect, refused, closed mid-attempt) hundreds of times,
// and one descriptor lost on any of them fails the count.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kLeakCycles = 250;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
// Clang reports sanitizers through __has_feature. The test for it is nested because a compiler
// without __has_feature could not parse the call if it stood in the same condition as defined().
constexpr int kLeakCycles = 250;
#else
constexpr int kLeakCycles = 1000;
#endif
#else
constexpr int kLeakCycles = 1000;
#endif

TEST_F(ConnectTest, NoDescriptorLeaksOverManyCycles) {
    auto serverDelegate = std::make_shared<TestDelegate>();
    // Accepted sockets are not kept, so the server's side of each connection closes too. Both ends
    // live in this process, and both would show up in the descriptor count.
    serverDelegate->keepAccepted = false;
    auto server = QueueSocket::create(serverDelegate, delegateQueue);
    ASSERT_TRUE(server->acceptOnInterfacePort(std::string("127.0.0.1"), 0));
    const std::uint16_t port = server->localPort();
    std::uint16_t closedPort;
    {
        RawListener gone;
        closedPort = gone.port();
    }
    // Taken with the server already listening, so its own descriptors belong to the baseline.
    const int before = openDescriptorCount();
    auto client = makeSocket();
    std::size_t connects = 0, disconnects = 0;
    for (int i = 0; i < kLeakCycles; ++i) {
        ASSERT_TRUE(client->connectToHostOnPort("127.0.0.1", port));
        delegate->waitFor("connect", ++connects);
        client->disconnect();
        // An explicit disconnect produces an event as well. Leaving it out of the count would make
        // the next wait return on this event and not on the refusal.
        ++disconnects;
        // The same socket object is used again right after its disconnect, so leftovers of one
        // attempt would show in the next.
        ASSERT_TRUE(client->connectToHostOnPort("127.0.0.1", closedPort));
        delegate->waitFor("disconnect", ++disconnects);
        // A close while the attempt is under way.
        ASSERT_TRUE(client->connectToHostOnPort("localhost", port));
        client->disconnect();
        ++disconnects;
        // The attempt that was cut short may or may not have reported a connect before it was
        // closed. Taking over the actual count keeps the next round from mistaking that event for
        // its own.
        if (delegate->count("connect") > connects) connects = delegate->count("connect");
    }
    drain(client->socketQueue());
    drain(delegateQueue);
    // Descriptors may be closed a little after the queues are drained, so the helper waits for the
    // count to come down before it is compared.
    EXPECT_LE(waitForDescriptorCount(before), before);
    server->disconnect();
}

using AcceptTest = Fixture;

TEST_F(AcceptTest, DualStackOnOnePortAndChildrenOutliveTheListener) {
    auto server = makeSocket();
    std::optional<Error> err;
    // Port 0 asks the system for a free port. Both families must then share the number it picked,
    // which the two raw clients below confirm by using the same port.
    ASSERT_TRUE(server->acceptOnPort(0, &err));
    const std::uint16_t port = server->localPort();
    EXPECT_NE(port, 0);
    EXPECT_TRUE(server->isIPv4());
    EXPECT_TRUE(server->isIPv6());
    // Listening is a state of its own: the socket has addresses in both families but no peer, so
    // it is not connected and has no connected host.
    EXPECT_FALSE(server->isConnected());
    EXPECT_FALSE(server->connectedHost());

    const int c4 = rawConnect(port, false);
    const int c6 = rawConnect(port, true);
    ASSERT_GE(c4, 0);
    ASSERT_GE(c6, 0);
    // Both connections must be accepted before the listener is closed, or one could be lost while
    // still waiting in the kernel.
    delegate->waitFor("accept", 2);

    err.reset();
    EXPECT_FALSE(server->acceptOnPort(0, &err));
    EXPECT_EQ(err->localizedDescription(),
              "Attempting to accept while connected or accepting connections. Disconnect first.");

    server->disconnect();
    delegate->waitFor("disconnect");
    auto children = delegate->accepted();
    // The children come from the delegate, which holds them. Each has its own descriptor, so
    // closing the listener does not touch them.
    ASSERT_EQ(children.size(), 2u);
    for (auto& child : children) {
        EXPECT_TRUE(child->isConnected());
        child->writeDataWithTimeoutTag(bytes("ping\n"), -1, 7);
    }
    EXPECT_EQ(recvExactly(c4, 5), "ping\n");
    EXPECT_EQ(recvExactly(c6, 5), "ping\n");
    EXPECT_EQ(delegate->waitFor("write", 2).tag, 7);
    for (auto& child : children) child->disconnect();
    ::close(c4);
    ::close(c6);
}

// Accepted sockets that run on their delegate's queue: requests made in didAccept (before the
// new socket's set-up block has run on that queue) and from didRead are served, in order.
class EchoOnDelegateQueue : public TestDelegate {
public:
    // Serves twice: the server is created with it as the delegate queue, and the override below
    // hands it out as the accepted sockets' own queue. Socket work and callbacks therefore take
    // turns on one queue, where a callback that waited for socket work would block itself.
    std::shared_ptr<DispatchQueue> queue;
    std::shared_ptr<DispatchQueue> newSocketQueueForConnectionFromAddressOnSocket(const Data&,
                                                                                  const SocketPtr&) override {
        return queue;
    }
    void socketDidAcceptNewSocket(const SocketPtr& s, const SocketPtr& n) override {
        // The base class goes first: it records the new socket, and the test later fetches it from
        // accepted() to disconnect it.
        TestDelegate::socketDidAcceptNewSocket(s, n);
        n->writeDataWithTimeoutTag(bytes("hello\n"), -1, 1);
        n->readDataToLengthWithTimeoutTag(4, -1, 2);
    }
    void socketDidReadDataWithTag(const SocketPtr& s, const Data& data, std::int32_t tag) override {
        TestDelegate::socketDidReadDataWithTag(s, data, tag);
        // The echo is queued before the next read is asked for, so one four-byte request is
        // answered in full and then another is waiting.
        s->writeDataWithTimeoutTag(data, -1, 3);
        s->readDataToLengthWithTimeoutTag(4, -1, 2);
    }
};

TEST(AcceptOnDelegateQueue, RequestsFromTheDelegateAreServedInOrder) {
    auto delegate = std::make_shared<EchoOnDelegateQueue>();
    delegate->queue = DispatchQueue::create("test.shared");
    auto server = QueueSocket::create(delegate, delegate->queue);
    ASSERT_TRUE(server->acceptOnInterfacePort(std::string("127.0.0.1"), 0));
    const int c = rawConnect(server->localPort());
    ASSERT_GE(c, 0);
    EXPECT_EQ(recvExactly(c, 6), "hello\n");
    // The words run from "w100" to "w299", all four characters long, which matches the read length
    // of 4. A shorter word would leave the read waiting for more.
    for (int i = 0; i < 200; ++i) {
        const std::string word = "w" + std::to_string(100 + i);
        sendAll(c, word);
        // Waiting for the echo before sending the next word makes every round depend on a request
        // made inside the previous didRead.
        ASSERT_EQ(recvExactly(c, 4), word) << "round " << i;
    }
    server->disconnect();
    for (auto& child : delegate->accepted()) child->disconnect();
    ::close(c);
}

TEST_F(AcceptTest, RefusalsAndAddressInUse) {
    auto first = makeSocket();
    ASSERT_TRUE(first->acceptOnInterfacePort(std::string("127.0.0.1"), 0));
    EXPECT_FALSE(first->isIPv6()) << "a dotted IPv4 interface gives IPv4 only";
    auto second = makeSocket();
    std::optional<Error> err;
    // The first socket still holds this port on the same address, so the failure comes from bind
    // and carries the system's own error code.
    EXPECT_FALSE(second->acceptOnInterfacePort(std::string("127.0.0.1"), first->localPort(), &err));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->domain, platform::kPOSIXErrorDomain);
    EXPECT_EQ(err->code, EADDRINUSE);
    EXPECT_EQ(*err->userInfo[kLocalizedFailureReasonErrorKey].asString(), "Error in bind() function");
    // After the failed accept the socket is back to idle. The next step relies on that by using it
    // again for another attempt.
    EXPECT_TRUE(second->isDisconnected());

    err.reset();
    EXPECT_FALSE(second->acceptOnInterfacePort(std::string("nosuchif0"), 0, &err));
    EXPECT_EQ(err->code, QueueSocketBadParamError);
    EXPECT_EQ(err->localizedDescription(),
              "Unknown interface. Specify valid interface by name (e.g. \"en1\") or IP address.");

    auto v4only = makeSocket();
    // Without an interface the socket would listen in both families, so switching one off leaves
    // exactly the other.
    v4only->setIPv6Enabled(false);
    ASSERT_TRUE(v4only->acceptOnPort(0));
    EXPECT_TRUE(v4only->isIPv4());
    EXPECT_FALSE(v4only->isIPv6());

    auto bare = QueueSocket::create();
    err.reset();
    EXPECT_FALSE(bare->acceptOnPort(0, &err));
    EXPECT_EQ(err->localizedDescription(), "Attempting to accept without a delegate. Set a delegate first.");
    first->disconnect();
    v4only->disconnect();
}

// A server stopped and started again on its own port: the listening descriptor is closed by
// the time disconnect returns, so the port is free for the next socket at once.
TEST_F(AcceptTest, ThePortIsFreeWhenDisconnectReturns) {
    auto server = makeSocket();
    ASSERT_TRUE(server->acceptOnInterfacePort(std::string("127.0.0.1"), 0));
    const std::uint16_t port = server->localPort();
    // No client connects during these rounds, so the port is held by the listening descriptor
    // alone. A close that was merely queued would sooner or later make the next bind fail with an
    // address in use.
    for (int round = 0; round < 100; ++round) {
        server->disconnect();
        server = makeSocket();
        std::optional<Error> err;
        ASSERT_TRUE(server->acceptOnInterfacePort(std::string("127.0.0.1"), port, &err))
            << "round " << round << ": " << (err ? err->localizedDescription() : "");
    }
    // A real connection shows that the last socket is truly listening and did not just get past
    // bind.
    const int c = rawConnect(port);
    ASSERT_GE(c, 0);
    delegate->waitFor("accept");
    server->disconnect();
    for (auto& child : delegate->accepted()) child->disconnect();
    ::close(c);
}

TEST_F(AcceptTest, ManyPendingConnectionsAreAllAccepted) {
    auto server = makeSocket();
    ASSERT_TRUE(server->acceptOnInterfacePort(std::string("loopback"), 0));
    const std::uint16_t port = server->localPort();
    std::vector<int> clients;
    // Queue them up while the socket queue is busy, so that one event finds them all.
    server->socketQueue()->async([] { ::usleep(100000); });
    // The kernel completes these handshakes by itself, so the clients connect although nobody is
    // accepting yet. If the socket took one connection per event, the rest could stay waiting and
    // the count would not reach 64.
    for (int i = 0; i < 64; ++i) clients.push_back(rawConnect(port));
    delegate->waitFor("accept", 64);
    EXPECT_EQ(delegate->accepted().size(), 64u);
    for (int fd : clients) ::close(fd);
    for (auto& c : delegate->accepted()) c->disconnect();
    server->disconnect();
}

TEST_F(AcceptTest, UnkeptChildIsClosedAtOnce) {
    // With nobody holding the accepted socket after the callback, its last reference goes and its
    // descriptor is closed.
    delegate->keepAccepted = false;
    auto server = makeSocket();
    ASSERT_TRUE(server->acceptOnInterfacePort(std::string("127.0.0.1"), 0));
    const int c = rawConnect(server->localPort());
    delegate->waitFor("accept");
    // recvExactly gives back what arrived before the stream ended, so an empty string means a
    // close with no data sent.
    EXPECT_EQ(recvExactly(c, 1, 5.0), "") << "end of stream";
    ::close(c);
    server->disconnect();
}

TEST(QueueSocketQueries, NeverConnectedAndQueueAccess) {
    auto sock = QueueSocket::create();
    EXPECT_TRUE(sock->isDisconnected());
    EXPECT_FALSE(sock->isConnected());
    EXPECT_FALSE(sock->connectedHost());
    EXPECT_EQ(sock->connectedPort(), 0);
    EXPECT_FALSE(sock->connectedAddress());
    EXPECT_FALSE(sock->isIPv4());
    EXPECT_FALSE(sock->isIPv6());
    EXPECT_FALSE(sock->isSecure());
    EXPECT_EQ(sock->socketQueue()->label(), "QueueSocket");
    sock->disconnect();  // nothing to do

    // socketFD: -1 off the queue, the descriptor inside performBlock; performBlock nests.
    auto delegate = std::make_shared<TestDelegate>();
    auto dq = platform::DispatchQueue::create("d");
    // The delegate and its queue can be supplied after creation, as long as this happens before
    // the connect.
    sock->setDelegateDelegateQueue(delegate, dq);
    RawListener listener;
    ASSERT_TRUE(sock->connectToHostOnPort("127.0.0.1", listener.port()));
    delegate->waitFor("connect");
    EXPECT_EQ(sock->socketFD(), -1);
    int inside = -1, nested = -1;
    // performBlock returns after the block has run, so capturing the local variables by reference
    // works and they can be checked straight afterwards.
    sock->performBlock([&] {
        inside = sock->socketFD();
        // This call is already on the socket's queue. Waiting for that same queue would deadlock,
        // so the nested block has to run in place.
        sock->performBlock([&] { nested = sock->socket4FD(); });
    });
    EXPECT_GE(inside, 0);
    // The connection is IPv4, so the descriptor for that family and the general one are the same.
    EXPECT_EQ(nested, inside);
    sock->disconnect();
}

TEST(QueueSocketQueries, AddressConversions) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(8080);
    inet_pton(AF_INET, "10.1.2.3", &sa.sin_addr);
    Data v4(reinterpret_cast<std::uint8_t*>(&sa), reinterpret_cast<std::uint8_t*>(&sa) + sizeof sa);
    std::uint16_t port = 0;
    // A null output is allowed for a part the caller does not want. The port is given in host byte
    // order, 8080 and not the swapped value.
    EXPECT_TRUE(QueueSocket::getHostPortFromAddress(nullptr, &port, v4));
    EXPECT_EQ(port, 8080);
    EXPECT_EQ(QueueSocket::hostFromAddress(v4), "10.1.2.3");
    Data bsd = v4;
    bsd[0] = 16;
    bsd[1] = 2;
    EXPECT_EQ(QueueSocket::hostFromAddress(bsd), "10.1.2.3");
    EXPECT_EQ(QueueSocket::portFromAddress(bsd), 8080);

    sockaddr_in6 s6{};
    s6.sin6_family = AF_INET6;
    s6.sin6_port = htons(22);
    s6.sin6_addr = in6addr_loopback;
    Data v6(reinterpret_cast<std::uint8_t*>(&s6), reinterpret_cast<std::uint8_t*>(&s6) + sizeof s6);
    EXPECT_EQ(QueueSocket::hostFromAddress(v6), "::1");
    Data bsd6 = v6;
    // 28 is the size of a sockaddr_in6, and 30 is the IPv6 family on the phone's system where
    // Linux uses 10. The family therefore needs translating as well as moving to its other place.
    bsd6[0] = 28;
    bsd6[1] = 30;
    EXPECT_EQ(QueueSocket::portFromAddress(bsd6), 22);

    Data shortV6(v6.begin(), v6.begin() + 16);
    // Three ways to be unusable: 15 bytes where IPv4 needs 16, an IPv6 family with 16 bytes where
    // 28 are needed, and the right length for IPv4 but family 0.
    for (const Data& bad : {Data(v4.begin(), v4.begin() + 15), shortV6, Data(16, 0)}) {
        // The preset text shows that a failed conversion leaves the caller's variable as it was.
        std::string host = "untouched";
        EXPECT_FALSE(QueueSocket::getHostPortFromAddress(&host, nullptr, bad));
        EXPECT_EQ(host, "untouched");
    }
}

TEST(QueueSocketQueries, InterfaceDescriptions) {
    // port is the separate argument, while the description may bring one of its own after a colon.
    // A host of nullopt means that no address of that family may come back.
    struct Row {
        const char* name;
        std::optional<std::string> description;
        std::uint16_t port;
        std::optional<std::string> host4, host6;
        std::uint16_t expectedPort;
    };
    // A port argument other than 0 beats the one in the text: "lo:8080" with 80 gives 80. A number
    // above 65535 is ignored and not cut down, so "localhost:70000" still gives both addresses,
    // with port 0. Names are compared with their case, which makes "LOCALHOST" an unknown
    // interface.
    const Row rows[] = {
        {"nothing", std::nullopt, 0, "0.0.0.0", "::", 0},
        {"empty", std::string(""), 0, "0.0.0.0", "::", 0},
        {"only a port", std::string(":8080"), 0, "0.0.0.0", "::", 8080},
        {"localhost:0", std::string("localhost:0"), 0, "127.0.0.1", "::1", 0},
        {"port above range", std::string("localhost:70000"), 0, "127.0.0.1", "::1", 0},
        {"loopback:22", std::string("loopback:22"), 0, "127.0.0.1", "::1", 22},
        {"dotted IPv4", std::string("127.0.0.1"), 0, "127.0.0.1", std::nullopt, 0},
        {"interface name with port", std::string("lo:8080"), 0, "127.0.0.1", "::1", 8080},
        {"port argument wins", std::string("lo:8080"), 80, "127.0.0.1", "::1", 80},
        {"unknown name", std::string("nosuchif0"), 0, std::nullopt, std::nullopt, 0},
        {"capitals are a name", std::string("LOCALHOST"), 0, std::nullopt, std::nullopt, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::optional<Data> a4, a6;
        QueueSocket::getInterfaceAddress4Address6FromDescriptionPort(&a4, &a6, r.description, r.port);
        EXPECT_EQ(a4.has_value(), r.host4.has_value());
        EXPECT_EQ(a6.has_value(), r.host6.has_value());
        // Presence was compared above without stopping the test, so this guard avoids reading an
        // empty optional after a mismatch.
        if (a4 && r.host4) {
            EXPECT_EQ(QueueSocket::hostFromAddress(*a4), *r.host4);
            EXPECT_EQ(QueueSocket::portFromAddress(*a4), r.expectedPort);
        }
        if (a6 && r.host6) {
            EXPECT_EQ(QueueSocket::hostFromAddress(*a6), *r.host6);
            EXPECT_EQ(QueueSocket::portFromAddress(*a6), r.expectedPort);
        }
    }
}

// The peer of an accepted descriptor read by each family's reader, over IPv4, over IPv6, and
// from an IPv4 client on a dual-stack IPv6 listener: a reader of the other family answers
// nothing (an IPv6 peer read as IPv4 once showed "0.0.0.0"), and the host a count of hosts
// uses is the peer's own address, an IPv4-mapped one as its IPv4 address, whether read from the
// descriptor or from the address the accept gave.
TEST(AddressReaders, EachFamilyReadsOnlyItsOwnAndAMappedPeerIsItsIPv4Address) {
    // host4 and host6 are what the two single-family readers must answer for the accepted
    // descriptor. peerHost is the form used for counting hosts, so it matches host6 except for a
    // mapped IPv4 peer.
    struct Row {
        const char* name;
        int listenFamily;
        bool dualStack;
        int clientFamily;
        std::optional<std::string> host4, host6;
        std::string peerHost;
    };
    const Row rows[] = {
        {"IPv4", AF_INET, false, AF_INET, "127.0.0.1", std::nullopt, "127.0.0.1"},
        {"IPv6", AF_INET6, false, AF_INET6, std::nullopt, "::1", "::1"},
        {"IPv4 on a dual-stack listener", AF_INET6, true, AF_INET, std::nullopt, "::ffff:127.0.0.1", "127.0.0.1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int listener = ::socket(row.listenFamily, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener, 0);
        // Large enough for either family, and zeroed, so the port is 0 and the system assigns one
        // at bind.
        sockaddr_storage bound{};
        socklen_t length = 0;
        if (row.listenFamily == AF_INET) {
            auto* a = reinterpret_cast<sockaddr_in*>(&bound);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof *a;
        } else {
            // The option has to be set before bind. With 0, the IPv6 listener also takes IPv4
            // clients and shows them as mapped addresses, whatever the system default is.
            const int v6only = row.dualStack ? 0 : 1;
            ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
            auto* a = reinterpret_cast<sockaddr_in6*>(&bound);
            a->sin6_family = AF_INET6;
            a->sin6_addr = row.dualStack ? in6addr_any : in6addr_loopback;
            length = sizeof *a;
        }
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&bound), length), 0) << std::strerror(errno);
        ASSERT_EQ(::listen(listener, 1), 0);
        // Overwrites bound with the address really in use, which is where the assigned port
        // becomes known.
        ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length), 0);
        const std::uint16_t port = ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);  // same offset in both

        const int client = ::socket(row.clientFamily, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage to{};
        if (row.clientFamily == AF_INET) {
            auto* a = reinterpret_cast<sockaddr_in*>(&to);
            a->sin_family = AF_INET;
            a->sin_port = htons(port);
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in6*>(&to);
            a->sin6_family = AF_INET6;
            a->sin6_port = htons(port);
            a->sin6_addr = in6addr_loopback;
            length = sizeof *a;
        }
        // A blocking connect before the accept works on one thread because the kernel finishes the
        // handshake and parks the connection in the listen queue.
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), length), 0) << std::strerror(errno);
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const int accepted = ::accept4(listener, reinterpret_cast<sockaddr*>(&from), &fromLength, SOCK_CLOEXEC);
        ASSERT_GE(accepted, 0);
        // The address the accept gave tells the same host, before any call on the descriptor.
        const auto* fromBytes = reinterpret_cast<const std::uint8_t*>(&from);
        EXPECT_EQ(QueueSocket::peerHostFromAddress(Data(fromBytes, fromBytes + fromLength)), row.peerHost);

        EXPECT_EQ(QueueSocket::connectedHostFromSocket4(accepted), row.host4);
        EXPECT_EQ(QueueSocket::connectedHostFromSocket6(accepted), row.host6);
        EXPECT_EQ(QueueSocket::peerHostFromSocket(accepted), row.peerHost);
        // Port readers answer 0 when the descriptor belongs to the other family, so a nonzero port
        // must go together with a host.
        EXPECT_EQ(QueueSocket::connectedPortFromSocket4(accepted) != 0, row.host4.has_value());
        EXPECT_EQ(QueueSocket::connectedPortFromSocket6(accepted) != 0, row.host6.has_value());
        // The local side likewise: the listener's family, never the other's cut short.
        const bool local6 = row.listenFamily == AF_INET6;
        // The listener's family decides, not the client's: in the dual-stack row the client is
        // IPv4, but the accepted descriptor is an IPv6 one.
        EXPECT_EQ(QueueSocket::localHostFromSocket4(accepted).has_value(), !local6);
        EXPECT_EQ(QueueSocket::localHostFromSocket6(accepted).has_value(), local6);
        EXPECT_EQ(QueueSocket::localPortFromSocket4(accepted), local6 ? 0 : port);
        EXPECT_EQ(QueueSocket::localPortFromSocket6(accepted), local6 ? port : 0);
        ::close(accepted);
        ::close(client);
        ::close(listener);
    }
    // A descriptor with no peer answers nothing.
    const int alone = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The socket was never connected, so the system has no peer name to give and the reader
    // returns no value.
    EXPECT_EQ(QueueSocket::peerHostFromSocket(alone), std::nullopt);
    ::close(alone);
}

}  // namespace
}  // namespace zr::testing
