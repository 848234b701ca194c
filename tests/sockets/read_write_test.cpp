// Queued reads and writes of QueueSocket against a raw loopback peer.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/Clock.h"
#include "socket_test_util.h"
#include "common/RunawayBound.h"

namespace zr::testing {
namespace {

using platform::DispatchQueue;

// A QueueSocket connected to a raw peer descriptor.
struct Connected : ::testing::Test {
    std::shared_ptr<TestDelegate> delegate = std::make_shared<TestDelegate>();
    std::shared_ptr<DispatchQueue> delegateQueue = DispatchQueue::create("test.delegate");
    RawListener listener;
    std::shared_ptr<QueueSocket> sock;
    int peer = -1;
    std::size_t connects = 0;

    void SetUp() override { connect(); }
    void connect() {
        sock = QueueSocket::create(delegate, delegateQueue);
        ASSERT_TRUE(sock->connectToHostOnPort("127.0.0.1", listener.port()));
        peer = listener.accept();
        ASSERT_GE(peer, 0);
        delegate->waitFor("connect", ++connects);
    }
    void TearDown() override {
        if (sock) sock->disconnect();
        if (peer >= 0) ::close(peer);
    }
    /// Waits until the socket queue and the delegate queue are idle (the delegate's answers
    /// go back to the socket queue, hence the second drain).
    void settle() {
        drain(sock->socketQueue());
        drain(delegateQueue);
        drain(sock->socketQueue());
    }
};

using ReadTest = Connected;

TEST_F(ReadTest, TerminatorReadsKeepTheRestForTheNextRead) {
    const Data lf = QueueSocket::LFData();
    sock->readDataToDataWithTimeoutTag(lf, -1, 1);
    sendAll(peer, "abc\nxyz");
    EXPECT_EQ(text(delegate->waitFor("read", 1).data), "abc\n");
    sock->readDataToDataWithTimeoutTag(lf, -1, 2);
    sendAll(peer, "de\n");
    Event second = delegate->waitFor("read", 2);
    EXPECT_EQ(text(second.data), "xyzde\n");
    EXPECT_EQ(second.tag, 2);

    // Two lines in one piece complete two queued reads.
    sock->readDataToDataWithTimeoutTag(lf, -1, 3);
    sock->readDataToDataWithTimeoutTag(lf, -1, 4);
    settle();
    sendAll(peer, "l1\nl2\n");
    EXPECT_EQ(text(delegate->waitFor("read", 4).data), "l2\n");
    EXPECT_EQ(text(delegate->eventsOf("read")[2].data), "l1\n");

    // CR LF split between two pieces.
    sock->readDataToDataWithTimeoutTag(QueueSocket::CRLFData(), -1, 5);
    sendAll(peer, "hello\r");
    delegate->waitFor("partialRead");
    sendAll(peer, "\nrest");
    EXPECT_EQ(text(delegate->waitFor("read", 5).data), "hello\r\n");
}

TEST_F(ReadTest, TerminatorSplitOverManySegments) {
    const Data term = bytes("\r\n\r\n");
    sock->readDataToDataWithTimeoutTag(term, -1, 9);
    const std::string message = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    // One byte per segment, each waited for, so that every split point is exercised.
    for (std::size_t i = 0; i + 1 < message.size(); ++i) {
        sendAll(peer, message.substr(i, 1));
        delegate->waitFor("partialRead", i + 1);
    }
    sendAll(peer, message.substr(message.size() - 1) + "tail");
    EXPECT_EQ(text(delegate->waitFor("read").data), message);
    sock->readDataToLengthWithTimeoutTag(4, -1, 10);
    EXPECT_EQ(text(delegate->waitFor("read", 2).data), "tail");
}

TEST_F(ReadTest, ByLengthIntoBuffersAndAvailableBytes) {
    sock->readDataToLengthWithTimeoutTag(10, -1, 1);
    settle();
    sendAll(peer, "0123");
    Event partial = delegate->waitFor("partialRead");
    EXPECT_EQ(partial.length, 4u);
    EXPECT_EQ(partial.tag, 1);
    sendAll(peer, "456789");
    EXPECT_EQ(text(delegate->waitFor("read").data), "0123456789");

    // Into a caller's buffer at offset 3 with room to spare.
    auto buffer = std::make_shared<Data>(bytes("XYZ......."));
    sock->readDataToLengthWithTimeoutBufferBufferOffsetTag(4, -1, buffer, 3, 2);
    sendAll(peer, "abcd");
    EXPECT_EQ(text(delegate->waitFor("read", 2).data), "abcd");
    EXPECT_EQ(text(*buffer), "XYZabcd...");

    // Available bytes with a maximum, served from bytes a terminator read left behind: at
    // most 5, and the rest stays, in order, for the following reads.
    sock->readDataToDataWithTimeoutTag(QueueSocket::LFData(), -1, 3);
    sendAll(peer, "!\n0123456789");
    EXPECT_EQ(text(delegate->waitFor("read", 3).data), "!\n");
    sock->readDataWithTimeoutBufferBufferOffsetMaxLengthTag(-1, nullptr, 0, 5, 4);
    const std::string first = text(delegate->waitFor("read", 4).data);
    EXPECT_FALSE(first.empty());
    EXPECT_LE(first.size(), 5u);
    std::string all = first;
    for (std::size_t n = 5; all.size() < 10 && n < 16; ++n) {
        sock->readDataWithTimeoutTag(-1, 5);
        all += text(delegate->waitFor("read", n).data);
    }
    EXPECT_EQ(all, "0123456789");
}

// The delegate asks for the next read as each completes while the peer keeps sending: the
// count the read source reported may be older than the reads made since, and a short read
// must not leave the read waiting with the source suspended.
class ChainedReader : public TestDelegate {
public:
    std::atomic<std::size_t> total{0};
    void socketDidReadDataWithTag(const SocketPtr& s, const Data& data, std::int32_t tag) override {
        total += data.size();
        s->readDataToLengthWithTimeoutTag(64 * 1024, -1, tag);
    }
};

TEST(ReadChain, LengthReadsIssuedFromTheDelegateNeverStall) {
    auto delegate = std::make_shared<ChainedReader>();
    RawListener listener;
    auto sock = QueueSocket::create(delegate, DispatchQueue::create("chain"));
    ASSERT_TRUE(sock->connectToHostOnPort("127.0.0.1", listener.port()));
    const int peer = listener.accept();
    sock->readDataToLengthWithTimeoutTag(64 * 1024, -1, 1);
    const std::size_t total = 64u << 20;
    std::thread writer([&] { sendAll(peer, std::string(total, 'z')); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kRunawaySeconds);
    while (delegate->total < total && std::chrono::steady_clock::now() < deadline) ::usleep(1000);
    ::shutdown(peer, SHUT_RDWR);  // unblocks the writer if the reader stalled
    writer.join();
    EXPECT_EQ(delegate->total.load(), total);
    sock->disconnect();
    ::close(peer);
}

TEST_F(ReadTest, InvalidArgumentsAreIgnored) {
    sock->readDataToDataWithTimeoutMaxLengthTag(bytes("\r\n"), -1, 1, 1);
    sock->readDataToLengthWithTimeoutTag(0, -1, 2);
    sock->readDataToDataWithTimeoutTag(Data{}, -1, 3);
    sock->readDataToLengthWithTimeoutBufferBufferOffsetTag(2, -1, std::make_shared<Data>(2), 3, 4);
    sock->writeDataWithTimeoutTag(Data{}, -1, 5);
    sock->readDataToLengthWithTimeoutTag(2, -1, 6);
    sendAll(peer, "ok");
    Event e = delegate->waitFor("read");
    EXPECT_EQ(e.tag, 6) << "the ignored requests never became current";
    settle();
    EXPECT_EQ(delegate->count("write"), 0u);
}

TEST_F(ReadTest, MaximumLengthClosesWithCode6) {
    sock->readDataToDataWithTimeoutMaxLengthTag(QueueSocket::CRLFData(), -1, 100, 1);
    sendAll(peer, std::string(100, 'x'));
    Event e = delegate->waitFor("disconnect");
    ASSERT_TRUE(e.error);
    EXPECT_EQ(e.error->code, QueueSocketReadMaxedOutError);
    EXPECT_EQ(e.error->localizedDescription(), "Read operation reached set maximum length");
    EXPECT_EQ(delegate->count("read"), 0u);
}

TEST_F(ReadTest, EndOfStreamClosesWithCode7) {
    sock->readDataToDataWithTimeoutTag(QueueSocket::LFData(), -1, 1);
    sendAll(peer, "last\npartial");
    ::shutdown(peer, SHUT_WR);
    EXPECT_EQ(text(delegate->waitFor("read").data), "last\n");
    Event e = delegate->waitFor("disconnect");
    ASSERT_TRUE(e.error);
    EXPECT_EQ(e.error->code, QueueSocketClosedError);
    EXPECT_EQ(e.error->localizedDescription(), "Socket closed by remote peer");
}

// Bytes that came while no read was queued wait in the descriptor (an event alone must not
// lose them), also when the peer ends its stream behind them and the line is longer than one
// read of the descriptor; the end is reported once they are read.
TEST_F(ReadTest, BytesBeforeAnyReadSurviveTheEndOfStream) {
    std::string longLine(6000, 'y');
    longLine.push_back('\n');
    sendAll(peer, longLine);
    settle();
    ::shutdown(peer, SHUT_WR);
    settle();
    EXPECT_EQ(delegate->count("disconnect"), 0u);
    sock->readDataToDataWithTimeoutTag(QueueSocket::LFData(), -1, 1);
    EXPECT_EQ(text(delegate->waitFor("read").data), longLine);
    Event e = delegate->waitFor("disconnect");
    ASSERT_TRUE(e.error);
    EXPECT_EQ(e.error->code, QueueSocketClosedError);
}

TEST_F(ReadTest, StayOpenOnReadEOFKeepsWriting) {
    sock->setAutoDisconnectOnClosedReadStream(false);
    EXPECT_FALSE(sock->autoDisconnectOnClosedReadStream());
    sock->readDataWithTimeoutTag(-1, 1);
    ::shutdown(peer, SHUT_WR);
    delegate->waitFor("closeRead");
    EXPECT_TRUE(sock->isConnected());
    sock->writeDataWithTimeoutTag(bytes("still here"), -1, 2);
    EXPECT_EQ(recvExactly(peer, 10), "still here");
    delegate->waitFor("write");
    EXPECT_EQ(delegate->count("disconnect"), 0u);
}

TEST_F(ReadTest, TimeoutWithAndWithoutExtension) {
    platform::ScopedVirtualClock clock;
    int asked = 0;
    delegate->readTimeoutAnswer = [&](const Event&) { return ++asked == 1 ? 5.0 : 0.0; };
    sock->readDataToLengthWithTimeoutTag(10, 5.0, 7);
    settle();
    sendAll(peer, "abc");
    delegate->waitFor("partialRead");
    clock->advance(5.0);
    Event first = delegate->waitFor("readTimeout");
    EXPECT_EQ(first.tag, 7);
    EXPECT_DOUBLE_EQ(first.elapsed, 5.0);
    EXPECT_EQ(first.length, 3u);
    settle();
    clock->advance(4.9);
    settle();
    EXPECT_EQ(delegate->count("readTimeout"), 1u);
    clock->advance(0.1);
    Event second = delegate->waitFor("readTimeout", 2);
    EXPECT_DOUBLE_EQ(second.elapsed, 10.0);
    Event e = delegate->waitFor("disconnect");
    ASSERT_TRUE(e.error);
    EXPECT_EQ(e.error->code, QueueSocketReadTimeoutError);
    EXPECT_EQ(e.error->localizedDescription(), "Read operation timed out");

    // A read with no timeout never times out.
    ::close(peer);
    peer = -1;
    connect();
    sock->readDataWithTimeoutTag(-1, 8);
    settle();
    clock->advance(3600);
    settle();
    EXPECT_EQ(delegate->count("readTimeout"), 2u);
    EXPECT_TRUE(sock->isConnected());
}

// Each read's time limit counts from that read: one before it that finished in time
// neither lengthens it (same limit, the earlier deadline passes with the read still
// running) nor delays it (a long limit, then a short one).
TEST_F(ReadTest, EachReadsTimeoutCountsFromItsOwnStart) {
    platform::ScopedVirtualClock clock;
    delegate->readTimeoutAnswer = [](const Event&) { return 0.0; };
    sock->readDataToLengthWithTimeoutTag(1, 10.0, 1);
    settle();
    clock->advance(4.0);
    sendAll(peer, "a");
    delegate->waitFor("read");
    sock->readDataToLengthWithTimeoutTag(1, 10.0, 2);
    settle();
    clock->advance(6.0);  // the first read's deadline
    settle();
    EXPECT_EQ(delegate->count("readTimeout"), 0u);
    EXPECT_TRUE(sock->isConnected());
    clock->advance(4.0);
    EXPECT_EQ(delegate->waitFor("readTimeout").tag, 2);
    delegate->waitFor("disconnect");

    ::close(peer);
    peer = -1;
    connect();
    sock->readDataToLengthWithTimeoutTag(1, 30.0, 3);
    settle();
    sendAll(peer, "b");
    delegate->waitFor("read", 2);
    sock->readDataToLengthWithTimeoutTag(1, 2.0, 4);
    settle();
    clock->advance(2.0);
    EXPECT_EQ(delegate->waitFor("readTimeout", 2).tag, 4);
}

using WriteTest = Connected;

TEST_F(WriteTest, LargeWritePartialCallbacksThenOneCompletion) {
    const std::size_t size = 8u << 20;
    auto data = std::make_shared<const Data>(size, 0x5A);
    sock->writeDataWithTimeoutTag(data, -1, 42);
    sock->writeDataWithTimeoutTag(bytes("A"), -1, 43);
    sock->writeDataWithTimeoutTag(bytes("B"), -1, 44);
    delegate->waitFor("partialWrite");
    EXPECT_EQ(delegate->count("write"), 0u) << "the peer has not read yet";
    EXPECT_EQ(recvExactly(peer, size + 2).size(), size + 2);
    delegate->waitFor("write", 3);
    auto writes = delegate->eventsOf("write");
    EXPECT_EQ(writes[0].tag, 42);
    EXPECT_EQ(writes[1].tag, 43);
    EXPECT_EQ(writes[2].tag, 44);
    std::size_t partial = 0;
    for (auto& e : delegate->eventsOf("partialWrite")) {
        EXPECT_EQ(e.tag, 42);
        partial += e.length;
    }
    EXPECT_LT(partial, size);
}

TEST_F(WriteTest, TimeoutAskedWithElapsedAndBytesDone) {
    platform::ScopedVirtualClock clock;
    sock->writeDataWithTimeoutTag(std::make_shared<const Data>(16u << 20, 1), 10.0, 5);
    delegate->waitFor("partialWrite");
    settle();
    clock->advance(10.0);
    Event q = delegate->waitFor("writeTimeout");
    EXPECT_EQ(q.tag, 5);
    EXPECT_DOUBLE_EQ(q.elapsed, 10.0);
    EXPECT_GT(q.length, 0u);
    Event e = delegate->waitFor("disconnect");
    ASSERT_TRUE(e.error);
    EXPECT_EQ(e.error->code, QueueSocketWriteTimeoutError);
    EXPECT_EQ(e.error->localizedDescription(), "Write operation timed out");
}

TEST_F(WriteTest, PeerResetGivesPosixErrorWithoutSignal) {
    sock->writeDataWithTimeoutTag(std::make_shared<const Data>(16u << 20, 1), -1, 5);
    delegate->waitFor("partialWrite");
    linger l{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(peer);  // reset
    peer = -1;
    Event e = delegate->waitFor("disconnect");
    ASSERT_TRUE(e.error);
    EXPECT_EQ(e.error->domain, platform::kPOSIXErrorDomain);
    EXPECT_TRUE(e.error->code == ECONNRESET || e.error->code == EPIPE) << e.error->code;
    const std::string reason(*e.error->userInfo[kLocalizedFailureReasonErrorKey].asString());
    EXPECT_TRUE(reason == "Error in write() function" || reason == "Error in read() function") << reason;
}

TEST_F(WriteTest, DisconnectAfterWritingAndAfterBoth) {
    sock->writeDataWithTimeoutTag(bytes("one"), -1, 1);
    sock->writeDataWithTimeoutTag(bytes("two"), -1, 2);
    sock->disconnectAfterWriting();
    sock->writeDataWithTimeoutTag(bytes("ignored"), -1, 3);
    Event e = delegate->waitFor("disconnect");
    EXPECT_FALSE(e.error);
    EXPECT_EQ(delegate->count("write"), 2u);
    EXPECT_EQ(recvExactly(peer, 100, 1.0), "onetwo");

    // After reading and writing: waits for the pending read.
    ::close(peer);
    connect();
    sock->readDataToLengthWithTimeoutTag(3, -1, 4);
    sock->disconnectAfterReadingAndWriting();
    settle();
    EXPECT_TRUE(sock->isConnected());
    sendAll(peer, "end");
    EXPECT_EQ(text(delegate->waitFor("read").data), "end");
    EXPECT_FALSE(delegate->waitFor("disconnect", 2).error);

    // After reading on a socket that is not started changes nothing.
    sock->disconnectAfterReading();
    ::close(peer);
    connect();
    sock->writeDataWithTimeoutTag(bytes("fine"), -1, 5);
    EXPECT_EQ(recvExactly(peer, 4), "fine");
}

TEST_F(WriteTest, WritesQueuedWhileTheSocketQueueIsBusyKeepTheirPlaceAmongOtherRequests) {
    // Writes from another thread while the socket queue is busy gather until the queue takes
    // them; a request between them still divides them: what comes after it waits for it.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    sock->socketQueue()->async([&] {
        std::unique_lock lk(m);
        cv.wait(lk, [&] { return release; });
    });
    sock->writeDataWithTimeoutTag(bytes("one"), -1, 1);
    sock->writeDataWithTimeoutTag(bytes("two"), -1, 2);
    sock->disconnectAfterWriting();
    sock->writeDataWithTimeoutTag(bytes("ignored"), -1, 3);
    {
        std::lock_guard g(m);
        release = true;
    }
    cv.notify_all();
    EXPECT_FALSE(delegate->waitFor("disconnect").error);
    EXPECT_EQ(recvExactly(peer, 100, 1.0), "onetwo");
    ASSERT_EQ(delegate->count("write"), 2u);
    EXPECT_EQ(delegate->eventsOf("write")[1].tag, 2);
}

TEST_F(WriteTest, DisconnectDropsQueuedRequestsSilently) {
    sock->readDataToLengthWithTimeoutTag(5, -1, 1);
    sock->readDataToLengthWithTimeoutTag(5, -1, 2);
    sock->disconnect();
    sock->readDataToLengthWithTimeoutTag(5, -1, 3);
    sock->writeDataWithTimeoutTag(bytes("late"), -1, 4);
    settle();
    EXPECT_EQ(delegate->count("disconnect"), 1u);
    EXPECT_EQ(delegate->count("read"), 0u);
    EXPECT_EQ(delegate->count("write"), 0u);
}

// A delegate that takes reads and the connection, and nothing of the per-packet progress.
class ReadsOnlyDelegate : public QueueSocketDelegate {
public:
    std::atomic<int> connects{0};
    std::atomic<int> reads{0};
    void socketDidConnectToHostPort(const SocketPtr&, const std::string&, std::uint16_t) override { ++connects; }
    void socketDidReadDataWithTag(const SocketPtr&, const Data&, std::int32_t) override { ++reads; }
};

// Waits (real time, bounded) until `done` holds.
bool eventually(const std::function<bool()>& done, double seconds = kRunawaySeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(DelegateReports, ProgressReportsADelegateLacksCostNoBlockOnItsQueue) {
    auto delegate = std::make_shared<ReadsOnlyDelegate>();
    auto queue = DispatchQueue::create("test.delegate");
    RawListener listener;
    auto sock = QueueSocket::create(delegate, queue);
    ASSERT_TRUE(sock->connectToHostOnPort("127.0.0.1", listener.port()));
    const int peer = listener.accept();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(eventually([&] { return delegate->connects == 1; }));

    // The first of each report still goes to the delegate queue, where its default runs.
    sock->writeDataWithTimeoutTag(bytes("a"), -1, 1);
    sock->readDataToLengthWithTimeoutTag(4, -1, 2);
    sendAll(peer, "xy");  // half of the read: a partial read report
    EXPECT_EQ(recvExactly(peer, 1), "a");
    ASSERT_TRUE(eventually([&] {
        return delegate->lacksReport(QueueSocketDelegate::kWriteData) &&
               delegate->lacksReport(QueueSocketDelegate::kReadPartialData);
    }));
    EXPECT_FALSE(delegate->lacksReport(QueueSocketDelegate::kWritePartialData));

    // From then on only what the delegate has reaches its (held) queue: the read's completion.
    queue->suspend();
    for (int i = 0; i < 10; ++i) sock->writeDataWithTimeoutTag(bytes("b"), -1, 3);
    EXPECT_EQ(recvExactly(peer, 10), std::string(10, 'b'));
    sendAll(peer, "z");  // a partial read report again
    drain(sock->socketQueue());
    EXPECT_EQ(queue->pendingCount(), 0u);
    sendAll(peer, "w");
    EXPECT_TRUE(eventually([&] { return queue->pendingCount() == 1; }));
    queue->resume();
    EXPECT_TRUE(eventually([&] { return delegate->reads == 1; }));

    sock->disconnect();
    ::close(peer);
}

// Counts completed writes and checks that they come in the order they were queued.
class WriteOrderDelegate : public QueueSocketDelegate {
public:
    std::atomic<int> connects{0};
    std::atomic<int> writes{0};
    std::atomic<bool> inOrder{true};
    void socketDidConnectToHostPort(const SocketPtr&, const std::string&, std::uint16_t) override { ++connects; }
    void socketDidWriteDataWithTag(const SocketPtr&, std::int32_t tag) override {
        if (tag != writes.load()) inOrder = false;
        ++writes;
    }
};

TEST(WriteQueue, ManyWritesQueuedBehindAStalledOneCompleteAndArriveInOrder) {
    // Every write queued behind one the peer does not take yet completes when it does, and
    // their bytes go out in order: the socket writes them in a loop, several per send (a
    // recursion per write would need a stack as deep as the queue, far more than a thread has).
    constexpr int kQueued = 200000;
    auto delegate = std::make_shared<WriteOrderDelegate>();
    RawListener listener;
    auto sock = QueueSocket::create(delegate, DispatchQueue::create("test.delegate"));
    ASSERT_TRUE(sock->connectToHostOnPort("127.0.0.1", listener.port()));
    const int peer = listener.accept();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(eventually([&] { return delegate->connects == 1; }));

    const std::size_t stalled = 16u << 20;  // more than both sides' buffers hold
    sock->writeDataWithTimeoutTag(std::make_shared<const Data>(stalled, 1), -1, 0);
    std::string expected(stalled, '\1');
    for (int i = 1; i <= kQueued; ++i) {
        // Writes of 1 to 3 bytes, each its own pattern, so that a byte out of order shows.
        const auto value = static_cast<std::uint8_t>(i % 251);
        const std::size_t size = 1 + static_cast<std::size_t>(i % 3);
        sock->writeDataWithTimeoutTag(std::make_shared<const Data>(size, value), -1, i);
        expected.append(size, static_cast<char>(value));
    }
    const std::string got = recvExactly(peer, expected.size(), kRunawaySeconds);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the bytes of the queued writes came out of order";
    EXPECT_TRUE(eventually([&] { return delegate->writes == kQueued + 1; }, kRunawaySeconds));
    EXPECT_TRUE(delegate->inOrder);

    sock->disconnect();
    ::close(peer);
}

}  // namespace
}  // namespace zr::testing
