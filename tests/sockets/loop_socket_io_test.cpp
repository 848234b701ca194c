// LoopSocket's read and write queues against a raw loopback peer that the test drives piece by
// piece, and the read-length rules case by case.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "loop_test_util.h"
#include "sockets/LoopSocketReadRules.h"
#include "common/RunawayBound.h"

namespace zr {
namespace {

using namespace loop_testing;
using platform::Data;
using platform::RunLoop;

// ---------------------------------------------------------------------------------------------
// Read-length rules

AsyncReadPacket termRead(const std::string& term, const std::string& alreadyRead, std::uint64_t maxLength = 0) {
    // The null buffer makes the packet bring its own Data, which the next line fills. The
    // arguments are the caller's buffer, the offset into it, the maximum length, the timeout, the
    // fixed length, the terminator and the tag. Zero lengths and a timeout of -1 mean that no such
    // limit applies.
    AsyncReadPacket r(nullptr, 0, maxLength, -1, 0, bytes(term), 0);
    *r.buffer = bytes(alreadyRead);
    // Nothing was really received, so the count is set by hand to agree with the buffer. The rules
    // subtract it: with "abc" done and a maxLength of 4, one byte is left.
    r.bytesDone = alreadyRead.size();
    return r;
}

// Without a pre-buffer there is nowhere to keep surplus bytes, so the answer is the largest count
// that cannot run past a terminator. If the bytes read so far end in a beginning of the
// terminator, just its remainder may be asked for: "xxAB" against "ABCD" gives 2, and "xABC" gives
// 1.
TEST(LoopReadRules, WithoutPreBufferingATerminatorReadNeverTakesAByteBeyondIt) {
    struct Row {
        const char* term;
        const char* read;
        std::uint64_t maxLength;
        std::uint64_t count;
    } rows[] = {
        {"\r\n", "", 0, 2},         // nothing read yet: the terminator's length
        {"\r\n", "abc", 0, 2},      // no start of the terminator at the end
        {"\r\n", "abc\r", 0, 1},    // after a CR exactly one more byte
        {"\n", "abc", 0, 1},        // length 1
        {"ABCD", "xxAB", 0, 2},     // "AB" begins the terminator: two more
        {"ABCD", "xABC", 0, 1},     // "ABC": one more
        {"ABCD", "A", 0, 3},        // fewer bytes than the terminator
        {"\r\n", "abc", 4, 1},      // lowered to what is left below maxLength
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.term) + " after \"" + row.read + "\"");
        auto r = termRead(row.term, row.read, row.maxLength);
        EXPECT_EQ(loop_read_rules::partialTerminatorLength(r), row.count);
    }
}

// The bytes already read and those in the pre-buffer are searched as one run, but the count covers
// just what is to be taken from the pre-buffer. For "xxA" followed by "BCDyy" the terminator ends
// at D, so 3 bytes are taken and "yy" stays behind.
TEST(LoopReadRules, PreBufferServesUpToTheTerminatorIncludingOneSplitAcrossReads) {
    struct Row {
        const char* term;
        const char* read;
        const char* pre;
        std::uint64_t maxLength;
        std::uint64_t count;
        bool found;
    } rows[] = {
        {"\r\n", "", "abc\r\nrest", 0, 5, true},
        {"\r\n", "abc\r", "\nrest", 0, 1, true},     // split: CR read, LF in the pre-buffer
        {"ABCD", "xxAB", "CDyy", 0, 2, true},
        {"ABCD", "xxA", "BCDyy", 0, 3, true},
        {"\r\n", "", "abc", 0, 3, false},            // no terminator: all of it
        {"ABCD", "", "AB", 0, 2, false},             // too short to hold it
        {"\r\n", "", "abcdef\r\n", 4, 8, false},     // beyond maxLength it is not looked for
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.read) + "|" + row.pre);
        auto r = termRead(row.term, row.read, row.maxLength);
        // Set again for each row, so that a true from the row before cannot pass as this row's
        // answer.
        bool found = false;
        // The count may exceed maxLength: for the last row it is 8 although the maximum is 4, and
        // found stays false. The count alone therefore does not keep a read within its maximum.
        EXPECT_EQ(loop_read_rules::preBufferLength(r, bytes(row.pre), found), row.count);
        EXPECT_EQ(found, row.found);
    }
}

// Here the new bytes are already in the packet, and the call is told how many of them are new. The
// search has to reach back before the chunk: "ab\r" plus "\ncd" makes 6 bytes, the terminator ends
// after the fourth, and 2 are left over.
TEST(LoopReadRules, SearchAfterAPreBufferingReadCountsTheBytesPastTheTerminator) {
    struct Row {
        const char* before;
        const char* chunk;
        long long over;
    } rows[] = {
        {"", "abc\r\n0123456789", 10},
        {"", "abc\r\n", 0},
        {"ab\r", "\ncd", 2},  // terminator split across two stream reads
        {"", "abc", -1},
        {"abc\r", "x\r", -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.before) + "|" + row.chunk);
        auto r = termRead("\r\n", std::string(row.before) + row.chunk);
        // Zero and -1 must stay distinct. Zero says that the terminator ends exactly at the last
        // byte, so the read is complete with no surplus; -1 says that it has not been found.
        EXPECT_EQ(loop_read_rules::searchTerminator(r, std::strlen(row.chunk)), row.over);
    }
}

TEST(LoopReadRules, NonTerminatorReadsAreLoweredByMaxLengthAndTheCallersRoom) {
    // A fixed length of 1000 with 400 bytes done leaves 600.
    AsyncReadPacket fixed(nullptr, 0, 0, -1, 1000, std::nullopt, 0);
    fixed.bytesDone = 400;
    EXPECT_EQ(loop_read_rules::nonTerminatorLength(fixed), 600u);
    // With no fixed length, the maximum is the limit: 100 less the 30 bytes done is 70.
    AsyncReadPacket avail(nullptr, 0, 100, -1, 0, std::nullopt, 0);
    avail.bytesDone = 30;
    EXPECT_EQ(loop_read_rules::nonTerminatorLength(avail), 70u);
    // A 40-byte buffer used from offset 10 has room for 30 bytes, and the request is held to that
    // although the packet itself names no length.
    AsyncReadPacket callers(std::make_shared<Data>(40), 10, 0, -1, 0, std::nullopt, 0);
    EXPECT_EQ(loop_read_rules::nonTerminatorLength(callers), 30u);
    // Offset 10 in a 10-byte buffer leaves room for 0 bytes. Using that as the limit would ask for
    // nothing and the read could not advance, so the unlowered amount of 256 comes back.
    AsyncReadPacket full(std::make_shared<Data>(10), 10, 0, -1, 0, std::nullopt, 0);
    EXPECT_EQ(loop_read_rules::nonTerminatorLength(full), 256u);  // no room left: not lowered
}

// ---------------------------------------------------------------------------------------------
// A connected pair: an accepted LoopSocket and a raw peer.

class LoopSocketIoTest : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, which is then read back for the peer. The kernel
    // completes the peer's connection from the listen backlog, so connectTo can come before the
    // loop has run; accepting it on the LoopSocket side needs the runUntil that follows.
    void SetUp() override {
        server = LoopSocket::create(listenRec);
        ASSERT_TRUE(server->acceptOnInterfacePortError("127.0.0.1", 0));
        peer = RawPeer::connectTo("127.0.0.1", server->localPort());
        ASSERT_TRUE(runUntil([&] { return listenRec->has("connect 127.0.0.1"); })) << ::testing::PrintToString(listenRec->events) << server->description();
        sock = listenRec->accepted.at(0);
        // Until here the accepted socket reports to listenRec. Changing the delegate after the
        // connect event leaves rec empty at the start of the test body, which lets tests compare
        // its whole event list.
        sock->setDelegate(rec);
    }
    // This also runs when an assertion in SetUp has failed, and then sock may still be null. The
    // loop belongs to the thread and not to the fixture, so what is left on it is removed before
    // the next test.
    void TearDown() override {
        if (sock) sock->disconnect();
        RunLoop::current().removeAllForTesting();
    }
    std::shared_ptr<TcpRecorder> listenRec = std::make_shared<TcpRecorder>();
    std::shared_ptr<TcpRecorder> rec = std::make_shared<TcpRecorder>();
    // Held for the whole test, although after SetUp the tests work with the accepted socket.
    std::shared_ptr<LoopSocket> server;
    std::shared_ptr<LoopSocket> sock;
    RawPeer peer;
};

// Matching the words on both sides of the number keeps 1 from matching inside 11. A read that has
// become current is no longer counted as queued, so callers check this before the loop gets to
// run.
bool queued(LoopSocket& s, int reads) {
    return s.description().find("has queued " + std::to_string(reads) + " reads") != std::string::npos;
}

TEST_F(LoopSocketIoTest, RequestsWithBadArgumentsAreNotQueued) {
    // A maximum of 1 could not hold even the two-byte terminator, so the request is dropped. The
    // next request shows the boundary: a maximum equal to the terminator's length is accepted.
    sock->readDataToDataWithTimeoutMaxLengthTag(LoopSocket::CRLFData(), -1, 1, 1);
    EXPECT_TRUE(queued(*sock, 0));
    sock->readDataToDataWithTimeoutMaxLengthTag(LoopSocket::CRLFData(), -1, 2, 1);
    EXPECT_TRUE(queued(*sock, 1));
    // Neither a length of zero nor an empty terminator gives the read a point at which it ends.
    // The queue count checked below must stay at the one valid request.
    sock->readDataToLengthWithTimeoutTag(0, -1, 2);
    sock->readDataToDataWithTimeoutTag({}, -1, 3);
    sock->readDataWithTimeoutBufferBufferOffsetTag(-1, std::make_shared<Data>(2), 3, 4);  // offset beyond the buffer
    // Without a buffer there are no bytes to skip, so an offset other than zero is refused.
    sock->readDataWithTimeoutBufferBufferOffsetTag(-1, nullptr, 1, 5);
    EXPECT_TRUE(queued(*sock, 1));
    sock->writeDataWithTimeoutTag(Data{}, -1, 6);
    EXPECT_NE(sock->description().find("0 writes"), std::string::npos);
}

TEST_F(LoopSocketIoTest, PreBufferingKeepsTheBytesPastTheTerminatorForTheNextRequest) {
    // The second read is requested from inside the callback of the first, when its ten bytes have
    // already been taken off the stream. It can be completed just from what the first read left in
    // the pre-buffer.
    rec->onRead = [](LoopSocket& s, const LoopReadData&, long tag) {
        if (tag == 1) s.readDataToLengthWithTimeoutTag(10, -1, 2);
    };
    sock->readDataToDataWithTimeoutTag(LoopSocket::CRLFData(), -1, 1);
    peer.send("abc\r\n0123456789");
    ASSERT_TRUE(runUntil([&] { return rec->reads.size() == 2; }));
    EXPECT_EQ(rec->reads[0].second, "abc\r\n");
    EXPECT_EQ(rec->reads[1].second, "0123456789");
    // Both reads finish without an intermediate report: the first finds its terminator in the
    // first pass, the second is served in full from the ten kept bytes.
    EXPECT_TRUE(rec->partialReads.empty());
}

TEST_F(LoopSocketIoTest, ATerminatorSplitAcrossStreamReadsIsFound) {
    sock->readDataToDataWithTimeoutTag(LoopSocket::CRLFData(), -1, 1);
    sock->readDataToDataWithTimeoutTag(LoopSocket::CRLFData(), -1, 2);
    peer.send("ab\r");
    ASSERT_TRUE(runUntil([&] { return !rec->partialReads.empty(); }));
    EXPECT_EQ(rec->partialReads, std::vector<std::uint64_t>{3});
    // The variables start with values other than the expected ones, so the checks fail if the call
    // leaves them untouched.
    long tag = -1;
    std::uint64_t done = 9, total = 9;
    // A terminator read has no length known beforehand. Its total is reported as 0 and its
    // progress as 1.0, even though the read is still waiting for the LF.
    EXPECT_EQ(sock->progressOfReadReturningTagBytesDoneTotal(&tag, &done, &total), 1.0f);
    EXPECT_EQ(tag, 1);
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(total, 0u);
    // The LF ends the first read, and "cd" is kept for the second one, which is already queued.
    peer.send("\ncd");
    ASSERT_TRUE(runUntil([&] { return rec->reads.size() == 1; }));
    EXPECT_EQ(rec->reads[0].second, "ab\r\n");
    peer.send("\r");
    // Running the loop between the two sends lets the CR be taken in by itself. Sent back to back,
    // the two bytes could arrive in one stream read and the split would not be exercised.
    spin();
    peer.send("\n");
    ASSERT_TRUE(runUntil([&] { return rec->reads.size() == 2; }));
    EXPECT_EQ(rec->reads[1].second, "cd\r\n");
}

TEST_F(LoopSocketIoTest, AvailableDataReadsTakeOnePassLimitedByMaxLength) {
    peer.send("0123456789");
    spin();
    // The offset of 2 equals the buffer's size, which is still allowed: the data is appended and
    // the buffer grows from 2 to 6 bytes.
    auto buf = std::make_shared<Data>(bytes("XY"));
    sock->readDataWithTimeoutBufferBufferOffsetMaxLengthTag(-1, buf, 2, 4, 1);
    // The first read stops at its maximum of 4 out of 10 bytes, so this one gets the remaining 6
    // in a single pass.
    sock->readDataWithTimeoutTag(-1, 2);
    ASSERT_TRUE(runUntil([&] { return rec->reads.size() == 2; }));
    EXPECT_EQ(rec->reads[0].second, "0123");
    EXPECT_EQ(text(*buf), "XY0123");  // written in place after the offset
    EXPECT_EQ(rec->reads[1].second, "456789");
    // With nothing there the read stays current.
    sock->readDataWithTimeoutTag(-1, 3);
    spin();
    EXPECT_EQ(rec->reads.size(), 2u);
    EXPECT_NE(sock->description().find("currently read 0 bytes (0% done)"), std::string::npos) << sock->description();
}

// Three bytes written at offset 2 of a ten-byte buffer replace "234" and leave both ends as they
// were. The callback receives the caller's own buffer with an offset, so comparing the pointers
// shows that no copy was handed over.
TEST_F(LoopSocketIoTest, ACallersBufferIsNotShrunkAndTheDataIsAViewOfIt) {
    auto buf = std::make_shared<Data>(bytes("0123456789"));
    LoopReadData seen;
    rec->onRead = [&](LoopSocket&, const LoopReadData& d, long) { seen = d; };
    sock->readDataToLengthWithTimeoutBufferBufferOffsetTag(3, -1, buf, 2, 1);
    peer.send("abc");
    ASSERT_TRUE(runUntil([&] { return rec->reads.size() == 1; }));
    EXPECT_EQ(text(*buf), "01abc56789");
    EXPECT_EQ(seen.buffer, buf);
    EXPECT_EQ(seen.offset, 2u);
    EXPECT_EQ(seen.string(), "abc");
    // Growing past the caller's length keeps what was read and no more.
    auto small = std::make_shared<Data>(bytes("Q"));
    sock->readDataToLengthWithTimeoutBufferBufferOffsetTag(5, -1, small, 1, 2);
    peer.send("hello");
    ASSERT_TRUE(runUntil([&] { return rec->reads.size() == 2; }));
    EXPECT_EQ(text(*small), "Qhello");
}

TEST_F(LoopSocketIoTest, ReadProgressOfAFixedLengthReadAndWithNothingCurrent) {
    long tag = 5;
    std::uint64_t done = 5, total = 5;
    // NaN marks that no read is current, which keeps it apart from a progress of 0. It compares
    // unequal even to itself, hence isnan. The out values are set to zero as well, and the write
    // variant accepts null for each of them.
    EXPECT_TRUE(std::isnan(sock->progressOfReadReturningTagBytesDoneTotal(&tag, &done, &total)));
    EXPECT_EQ(tag, 0);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(total, 0u);
    EXPECT_TRUE(std::isnan(sock->progressOfWriteReturningTagBytesDoneTotal(nullptr, nullptr, nullptr)));
    sock->readDataToLengthWithTimeoutTag(10, -1, 7);
    peer.send("abcd");
    ASSERT_TRUE(runUntil([&] { return !rec->partialReads.empty(); }));
    EXPECT_FLOAT_EQ(sock->progressOfReadReturningTagBytesDoneTotal(&tag, &done, &total), 0.4f);
    EXPECT_EQ(tag, 7);
    EXPECT_EQ(total, 10u);
    // The number in the description is the length asked for, not the bytes that have arrived: 4 of
    // 10 gives "10 bytes (40% done)".
    EXPECT_NE(sock->description().find("currently read 10 bytes (40% done)"), std::string::npos) << sock->description();
}

// Six bytes arrive for a read limited to 4. The limit is noticed after they have been taken in, so
// the unread data holds all six, including the two beyond the maximum.
TEST_F(LoopSocketIoTest, ReachingMaxLengthWithoutTheTerminatorClosesWithCode3AndKeepsTheBytes) {
    sock->readDataToDataWithTimeoutMaxLengthTag(LoopSocket::CRLFData(), -1, 4, 1);
    peer.send("abcdef");
    ASSERT_TRUE(runUntil([&] { return rec->has("disconnect"); }));
    EXPECT_TRUE(rec->has("willDisconnect LoopSocketErrorDomain 3"));
    EXPECT_EQ(rec->lastError->localizedDescription(), "Read operation reached set maximum length");
    ASSERT_TRUE(rec->unreadAtClose);
    EXPECT_EQ(text(*rec->unreadAtClose), "abcdef");
    EXPECT_TRUE(peer.closedByPeer());
    EXPECT_FALSE(sock->unreadData());  // only while closing
}

TEST_F(LoopSocketIoTest, EndOfStreamClosesWithoutAnErrorAndTheUnreadBytesAreKept) {
    sock->readDataToDataWithTimeoutTag(LoopSocket::CRLFData(), -1, 1);
    peer.send("tail");
    // Assigning an empty RawPeer gives up the old connection, which the socket sees as the end of
    // the stream.
    peer = RawPeer();
    ASSERT_TRUE(runUntil([&] { return rec->has("disconnect"); }));
    // An end of stream reports willDisconnect without an error before disconnect. A close asked
    // for locally, as in the tests further down, gives "disconnect" alone.
    EXPECT_EQ(rec->events, (std::vector<std::string>{"willDisconnect none", "disconnect"}));
    ASSERT_TRUE(rec->unreadAtClose);
    EXPECT_EQ(text(*rec->unreadAtClose), "tail");
}

TEST_F(LoopSocketIoTest, ReadTimeoutExtensionsThenTheTimeoutWithItsUnreadBytes) {
    // Installed before the read is queued, so that the read's timer runs on the virtual clock. The
    // data still arrives through the real loop while virtual time stands still until advance is
    // called.
    auto clock = platform::VirtualClock::installNew();
    sock->readDataToDataWithTimeoutTag(LoopSocket::CRLFData(), 1, 1);
    peer.send("par");
    ASSERT_TRUE(runUntil([&] { return !rec->partialReads.empty(); }));
    // At 1.0 s the delegate is asked and grants 2 more seconds, which moves the deadline to 3.0.
    // Advancing by 1.9 reaches 2.9 and nothing happens; the last 0.1 reaches it, the delegate is
    // asked again with the total elapsed time, and this time the read fails.
    rec->readExtension = 2;
    RunLoop::current().advance(1.0);
    EXPECT_EQ(rec->readElapsed, std::vector<double>{1.0});
    EXPECT_FALSE(rec->has("disconnect"));
    RunLoop::current().advance(1.9);
    EXPECT_FALSE(rec->has("disconnect"));
    RunLoop::current().advance(0.1);
    EXPECT_EQ(rec->readElapsed, (std::vector<double>{1.0, 3.0}));
    EXPECT_TRUE(rec->has("willDisconnect LoopSocketErrorDomain 4"));
    EXPECT_EQ(rec->lastError->localizedDescription(), "Read operation timed out");
    ASSERT_TRUE(rec->unreadAtClose);
    EXPECT_EQ(text(*rec->unreadAtClose), "par");
    // Takes the virtual clock out again, since it is installed for the process and later tests
    // rely on real time.
    platform::Clock::install(nullptr);
}

TEST_F(LoopSocketIoTest, WriteTimeoutClosesWithCode5) {
    auto clock = platform::VirtualClock::installNew();
    // The peer reads nothing: a large write cannot finish.
    sock->writeDataWithTimeoutTag(Data(16 << 20, 'x'), 2, 1);
    RunLoop::current().advance(2.0);
    EXPECT_TRUE(rec->has("willDisconnect LoopSocketErrorDomain 5"));
    EXPECT_EQ(rec->lastError->localizedDescription(), "Write operation timed out");
    platform::Clock::install(nullptr);
}

TEST_F(LoopSocketIoTest, ALargeWriteGoesOutInPiecesWithOneCompletion) {
    const std::size_t size = 8 << 20;
    Data big(size);
    // Multiplying by 7 runs through all 256 byte values before repeating, so pieces that are
    // swapped or shifted by a few bytes show up in the final comparison.
    for (std::size_t i = 0; i < size; ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    sock->writeDataWithTimeoutTag(big, -1, 9);
    // The peer does not read yet: the first pass fills the socket buffers.
    spin(5);
    ASSERT_FALSE(rec->partialWrites.empty());
    std::uint64_t done = 0, total = 0;
    float progress = sock->progressOfWriteReturningTagBytesDoneTotal(nullptr, &done, &total);
    EXPECT_EQ(total, size);
    EXPECT_GT(done, 0u);
    EXPECT_LT(done, size);
    EXPECT_FLOAT_EQ(progress, static_cast<float>(done) / size);
    std::string got;
    // The peer has to read on a thread of its own, because this thread must keep running the loop
    // that sends the remaining pieces.
    std::thread reader([&] { got = peer.receive(size); });
    runUntil([&] { return rec->has("wrote 9"); }, testing::kRunawaySeconds);
    reader.join();
    EXPECT_EQ(rec->count("wrote 9"), 1u);
    std::uint64_t sum = 0;
    for (auto n : rec->partialWrites) sum += n;
    EXPECT_LT(sum, size);  // the last pass is reported by the completion alone
    ASSERT_EQ(got.size(), size);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), big.begin(), [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
}

TEST_F(LoopSocketIoTest, DisconnectAfterWritingSendsEverythingThenCloses) {
    sock->writeDataWithTimeoutTag(bytes("one"), -1, 1);
    sock->writeDataWithTimeoutTag(bytes("two"), -1, 2);
    // The two queued writes still go out, while requests made after this call are dropped. The
    // exact event list below proves it: there is no "wrote 3", and the close comes after the
    // second write.
    sock->disconnectAfterWriting();
    sock->writeDataWithTimeoutTag(bytes("three"), -1, 3);  // no longer accepted
    sock->readDataWithTimeoutTag(-1, 4);                   // neither are reads
    EXPECT_NE(sock->description().find(", will disconnect after writes"), std::string::npos);
    ASSERT_TRUE(runUntil([&] { return rec->has("disconnect"); }));
    EXPECT_EQ(rec->events, (std::vector<std::string>{"wrote 1", "wrote 2", "disconnect"}));
    // The bytes were handed to the kernel before the close, so the peer can still read them
    // afterwards.
    EXPECT_EQ(peer.receive(6), "onetwo");
    EXPECT_TRUE(peer.closedByPeer());
}

TEST_F(LoopSocketIoTest, DisconnectAfterWritingWithNothingQueuedClosesOnTheNextPass) {
    // Even with nothing to wait for, the close is left to the loop, so the delegate is not called
    // back from inside this call.
    sock->disconnectAfterWriting();
    EXPECT_FALSE(rec->has("disconnect"));
    EXPECT_FALSE(sock->isDisconnected());
    spin(1);
    EXPECT_TRUE(rec->has("disconnect"));
    EXPECT_TRUE(sock->isDisconnected());
}

TEST_F(LoopSocketIoTest, DisconnectAfterReadingWaitsForTheQueuedReads) {
    sock->readDataToLengthWithTimeoutTag(2, -1, 1);
    sock->disconnectAfterReading();
    // Gives the socket a chance to close too early: the queued read has no data yet and must hold
    // the close back.
    spin();
    EXPECT_FALSE(rec->has("disconnect"));
    peer.send("ok");
    ASSERT_TRUE(runUntil([&] { return rec->has("disconnect"); }));
    EXPECT_EQ(rec->events, (std::vector<std::string>{"read 1", "disconnect"}));
}

TEST_F(LoopSocketIoTest, TheDelegateMayCloseTheSocketInsideACallback) {
    rec->onRead = [](LoopSocket& s, const LoopReadData&, long) { s.disconnect(); };
    sock->readDataToLengthWithTimeoutTag(1, -1, 1);
    // Both bytes are sent together, so this read could be served straight away once the first is
    // done. The close made inside the first callback must stop the queue before that.
    sock->readDataToLengthWithTimeoutTag(1, -1, 2);
    peer.send("ab");
    ASSERT_TRUE(runUntil([&] { return rec->has("disconnect"); }));
    // Runs the loop a little longer, so that a late callback would still show up in the list.
    spin();
    EXPECT_EQ(rec->events, (std::vector<std::string>{"read 1", "disconnect"}));
}

TEST_F(LoopSocketIoTest, PiecesFromAPythonPeerWithPauses) {
    // A scripted peer connects on its own and sends a line in three pieces with pauses.
    auto listenRec2 = std::make_shared<TcpRecorder>();
    auto srv = LoopSocket::create(listenRec2);
    ASSERT_TRUE(srv->acceptOnInterfacePortError("localhost", 0));
    // The CRLF after "/x" is divided between the second and third piece, and the third also
    // carries the next two lines. After sending, the script waits in recv, so it cannot end
    // normally before a reply or a close reaches it.
    std::string script =
        "import socket,sys,time\n"
        "s=socket.create_connection(('::1'," + std::to_string(srv->localPort()) + "))\n"
        "for p in [b'GET', b' /x\\r', b'\\nHost: h\\r\\n\\r\\n']:\n"
        "    s.sendall(p); time.sleep(0.05)\n"
        "print(s.recv(100).decode(), end='')\n";
    // Each completed line requests the next with the tag raised by one, and just the first line is
    // answered. The chain is started from the test body once the connection has been reported.
    listenRec2->onRead = [](LoopSocket& s, const LoopReadData& d, long tag) {
        if (tag == 1) s.writeDataWithTimeoutTag(bytes("got " + d.string()), -1, 5);
        s.readDataToDataWithTimeoutTag(LoopSocket::CRLFData(), 5, tag + 1);
    };
    struct Starter : TcpRecorder {};
    Process py({"/usr/bin/python3", "-c", script});
    ASSERT_TRUE(runUntil([&] { return listenRec2->has("connect ::1"); }));
    listenRec2->accepted[0]->readDataToDataWithTimeoutTag(LoopSocket::CRLFData(), 5, 1);
    ASSERT_TRUE(runUntil([&] { return listenRec2->reads.size() == 3; }));
    EXPECT_EQ(listenRec2->reads[0].second, "GET /x\r\n");
    EXPECT_EQ(listenRec2->reads[1].second, "Host: h\r\n");
    EXPECT_EQ(listenRec2->reads[2].second, "\r\n");
    // An exit status of 0 shows that the script came through its connect, sends and receive
    // without an exception.
    EXPECT_EQ(py.wait(), 0);
}

}  // namespace
}  // namespace zr
