// The length and terminator rules of the read request.
#include <gtest/gtest.h>

#include "sockets/QueuePackets.h"
#include "sockets/QueueSocket.h"

namespace zr {
namespace {

// The packet tests check the arithmetic of a read request without opening a socket: how many bytes
// the next step may take and where a terminator ends. Each puts a QueueReadPacket into the middle
// of a read by setting its buffer and bytesDone by hand, then asks for a length, which counts
// bytes still to take and not the total. The last tests cover copying a request and the codes and
// texts of the socket errors.
Data bytes(const std::string& s) { return Data(s.begin(), s.end()); }

// A terminator read whose buffer already holds `received` as bytesDone.
QueueReadPacket queueTermRead(const std::string& term, const std::string& received, std::size_t maxLength = 0) {
    // With a null buffer the packet makes its own. The read length of 0 leaves the end to the
    // terminator, and a maximum of 0 means no limit.
    QueueReadPacket p(nullptr, 0, maxLength, -1, 0, bytes(term), 1);
    p.buffer->assign(received.begin(), received.end());
    // Must match the bytes just assigned, since this count, and not the buffer's size, says how
    // much has been received.
    p.bytesDone = received.size();
    return p;
}

TEST(QueueReadPacket, TermWithPreBuffer) {
    struct Row {
        const char* name;
        std::string term, received, pre;
        std::size_t maxLength;
        std::size_t expected;
        bool found;
    };
    const Row rows[] = {
        {"CR received, LF at pre-buffer start", "\r\n", "abc\r", "\nxyz", 0, 1, true},
        {"nothing received, pre-buffer shorter than term", "abc", "", "ab", 0, 2, false},
        {"double terminator ends at the first", "\n", "", "a\nb\n", 0, 2, true},
        {"max length limits the window", "\r\n", "12345678", "abcde", 10, 5, false},
        {"terminator wholly in pre-buffer after a tail", "XY", "ab", "cXYd", 0, 3, true},
        {"three-byte terminator spanning both", "\r\n\r", "x\r\n", "\rzz", 0, 1, true},
        {"no terminator", "\n", "ab", "cdef", 0, 4, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QueueReadPacket p = queueTermRead(r.term, r.received, r.maxLength);
        // Starts as the opposite of the expected answer, so a call that leaves the flag untouched
        // fails.
        bool found = !r.found;
        // The result counts pre-buffer bytes only. With "abc\r" received and "\nxyz" waiting, one
        // byte completes the terminator, so it is 1; "ab" then "cXYd" needs 3. Without a
        // terminator the whole pre-buffer is taken.
        EXPECT_EQ(p.readLengthForTermWithPreBufferFound(bytes(r.pre), &found), r.expected);
        EXPECT_EQ(found, r.found);
    }
}

TEST(QueueReadPacket, SearchForTermAfterPreBuffering) {
    struct Row {
        const char* name;
        std::string term, before, added;
        long expected;
    };
    const Row rows[] = {
        {"term begins in earlier bytes", "\r\n", "abc\r", "\nxyz", 3},
        {"new bytes end with the term", "\r\n", "ab", "c\r\n", 0},
        {"no term", "\r\n", "ab", "cd\r", -1},
        {"first of two", "\n", "", "a\nb\n", 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QueueReadPacket p = queueTermRead(r.term, r.before);
        // The new bytes go in while bytesDone still holds the earlier count, which is the state
        // the search expects.
        p.buffer->insert(p.buffer->end(), r.added.begin(), r.added.end());
        // The result is the number of bytes behind the first terminator, or -1 without one. In
        // "abc\r\nxyz" the terminator ends at byte 5 of 8, which leaves 3; 0 means it ends the
        // data exactly.
        EXPECT_EQ(p.searchForTermAfterPreBuffering(static_cast<long>(r.added.size())), r.expected);
    }
}

TEST(QueueReadPacket, LengthRules) {
    {
        QueueReadPacket fixed(nullptr, 0, 0, -1, 100, std::nullopt, 0);
        fixed.bytesDone = 40;
        bool pre = true;
        // Of 100 bytes 40 are done, so 60 remain, well below the default of 32768. A known length
        // needs no pre-buffer, and the flag starts true to show that it is written.
        EXPECT_EQ(fixed.optimalReadLengthWithDefaultShouldPreBuffer(32768, &pre), 60u);
        EXPECT_FALSE(pre);
        EXPECT_EQ(fixed.readLengthForNonTermWithHint(1000), 60u);
        // The buffer has room for the whole read of 100, not just for the 60 remaining.
        EXPECT_EQ(fixed.buffer->size(), 100u);
    }
    {
        QueueReadPacket avail(nullptr, 0, 5, -1, 0, std::nullopt, 0);
        avail.bytesDone = 3;
        // The maximum is 5 and 3 are done, so only 2 of the 100 available bytes may be taken.
        // Asking does not grow the buffer.
        EXPECT_EQ(avail.readLengthForNonTermWithHint(100), 2u);
        EXPECT_TRUE(avail.buffer->empty());
    }
    {
        QueueReadPacket term(nullptr, 0, 0, -1, 0, bytes("\n"), 0);
        bool pre = false;
        EXPECT_EQ(term.readLengthForTermWithHintShouldPreBuffer(50, &pre), 50u);
        EXPECT_TRUE(pre) << "an empty own buffer has no room: through the pre-buffer";
        auto big = std::make_shared<Data>(100, 0);
        // Reading starts at offset 10 of 100 bytes, which leaves room for 90, so the 50 can go
        // straight into the caller's buffer.
        QueueReadPacket withRoom(big, 10, 0, -1, 0, bytes("\n"), 0);
        EXPECT_EQ(withRoom.readLengthForTermWithHintShouldPreBuffer(50, &pre), 50u);
        EXPECT_FALSE(pre);
        // 10 + 90 fits exactly and must not resize; 10 + 95 below needs 105. The growth is seen
        // through the caller's own pointer.
        withRoom.ensureCapacityForAdditionalDataOfLength(90);
        EXPECT_EQ(big->size(), 100u);
        withRoom.ensureCapacityForAdditionalDataOfLength(95);
        EXPECT_EQ(big->size(), 105u);
    }
}

// A copy of a request that owns its buffer has a buffer of its own (the original's points
// into the original); a copy of one reading into a caller's buffer shares that buffer.
TEST(QueueReadPacket, CopyOwnsACopyOfAnOwnBufferAndSharesACallersBuffer) {
    auto original = std::make_unique<QueueReadPacket>(nullptr, 0, 0, -1, 4, std::nullopt, 7);
    original->buffer->assign({1, 2, 3, 4});
    QueueReadPacket copy(*original);
    EXPECT_NE(copy.buffer.get(), original->buffer.get());
    original.reset();  // the copy must not point into it
    EXPECT_EQ(*copy.buffer, (Data{1, 2, 3, 4}));
    copy.ensureCapacityForAdditionalDataOfLength(10);
    // Nothing is marked as done, so the four bytes present do not count and 10 more need a size of
    // 10, not 14.
    EXPECT_EQ(copy.buffer->size(), 10u);

    auto callers = std::make_shared<Data>(8, 0);
    QueueReadPacket intoCallers(callers, 2, 0, -1, 4, std::nullopt, 7);
    QueueReadPacket sharing(intoCallers);
    EXPECT_EQ(sharing.buffer.get(), callers.get());
    EXPECT_FALSE(sharing.bufferOwner);
}

TEST(QueueSocketError, CodesAndTexts) {
    namespace e = queue_socket_errors;
    // The codes are written as plain numbers, so renumbering the enumeration would fail here even
    // if the names stayed.
    struct Row {
        platform::Error error;
        long code;
        const char* text;
    };
    const Row rows[] = {
        {e::connectTimeoutError(), 3, "Attempt to connect to host timed out"},
        {e::readTimeoutError(), 4, "Read operation timed out"},
        {e::writeTimeoutError(), 5, "Write operation timed out"},
        {e::readMaxedOutError(), 6, "Read operation reached set maximum length"},
        {e::connectionClosedError(), 7, "Socket closed by remote peer"},
        {e::badConfigError("x"), 1, "x"},
        {e::badParamError("y"), 2, "y"},
        {e::otherError("z"), 8, "z"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.error.domain, QueueSocketErrorDomain);
        EXPECT_EQ(r.error.code, r.code);
        EXPECT_EQ(r.error.localizedDescription(), r.text);
    }
    EXPECT_EQ(QueueSocket::CRLFData(), (Data{0x0D, 0x0A}));
    EXPECT_EQ(QueueSocket::LFData(), (Data{0x0A}));
}

}  // namespace
}  // namespace zr
