// LoopSocket's read and write queues, the pre-buffer, timeouts, disconnect-after rules and
// the TLS marker.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "sockets/LoopSocket.h"
#include "sockets/LoopSocketReadRules.h"

namespace zr {

using platform::Data;
using platform::Error;
using platform::Value;

namespace {
constexpr std::uint64_t kQueueReadChunkSize = 256;
constexpr std::uint64_t kWriteChunkSize = 4096;

// Gives null both for an empty slot and for one holding the other kind of item, so a single test
// tells a data packet from a TLS marker or from nothing.
template <class T, class V>
std::shared_ptr<T> as(const std::optional<V>& item) {
    if (!item) return nullptr;
    if (auto p = std::get_if<std::shared_ptr<T>>(&*item)) return *p;
    return nullptr;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Queueing

void LoopSocket::queueRead(std::shared_ptr<AsyncReadPacket> p) {
    // The request only joins the queue here; maybeDequeueRead makes it current later, once the
    // read before it has ended.
    readQueue_.push_back(std::move(p));
    scheduleDequeueRead();
}

void LoopSocket::readDataWithTimeoutTag(double timeout, long tag) {
    readDataWithTimeoutBufferBufferOffsetMaxLengthTag(timeout, nullptr, 0, 0, tag);
}

void LoopSocket::readDataWithTimeoutBufferBufferOffsetTag(double timeout, MutableData buffer, std::uint64_t offset,
                                                          long tag) {
    readDataWithTimeoutBufferBufferOffsetMaxLengthTag(timeout, std::move(buffer), offset, 0, tag);
}

void LoopSocket::readDataWithTimeoutBufferBufferOffsetMaxLengthTag(double timeout, MutableData buffer,
                                                                   std::uint64_t offset, std::uint64_t maxLength,
                                                                   long tag) {
    // Rejected requests are dropped silently: no packet is queued, so no callback ever comes for
    // the tag.
    if (flags_ & kForbidReadsWrites) return;
    // Without a buffer only offset 0 passes. An offset equal to the buffer's size is allowed and
    // appends to it.
    if (offset > (buffer ? buffer->size() : 0)) return;
    queueRead(std::make_shared<AsyncReadPacket>(std::move(buffer), offset, maxLength, timeout, 0, std::nullopt, tag));
}

void LoopSocket::readDataToLengthWithTimeoutTag(std::uint64_t length, double timeout, long tag) {
    readDataToLengthWithTimeoutBufferBufferOffsetTag(length, timeout, nullptr, 0, tag);
}

void LoopSocket::readDataToLengthWithTimeoutBufferBufferOffsetTag(std::uint64_t length, double timeout,
                                                                  MutableData buffer, std::uint64_t offset, long tag) {
    // Length 0 must not reach the packet, where readLength 0 means that the read has no fixed
    // length.
    if (length == 0 || (flags_ & kForbidReadsWrites)) return;
    if (offset > (buffer ? buffer->size() : 0)) return;
    queueRead(std::make_shared<AsyncReadPacket>(std::move(buffer), offset, 0, timeout, length, std::nullopt, tag));
}

void LoopSocket::readDataToDataWithTimeoutTag(const Data& term, double timeout, long tag) {
    readDataToDataWithTimeoutBufferBufferOffsetMaxLengthTag(term, timeout, nullptr, 0, 0, tag);
}

void LoopSocket::readDataToDataWithTimeoutBufferBufferOffsetTag(const Data& term, double timeout, MutableData buffer,
                                                                std::uint64_t offset, long tag) {
    readDataToDataWithTimeoutBufferBufferOffsetMaxLengthTag(term, timeout, std::move(buffer), offset, 0, tag);
}

void LoopSocket::readDataToDataWithTimeoutMaxLengthTag(const Data& term, double timeout, std::uint64_t maxLength,
                                                       long tag) {
    readDataToDataWithTimeoutBufferBufferOffsetMaxLengthTag(term, timeout, nullptr, 0, maxLength, tag);
}

void LoopSocket::readDataToDataWithTimeoutBufferBufferOffsetMaxLengthTag(const Data& term, double timeout,
                                                                         MutableData buffer, std::uint64_t offset,
                                                                         std::uint64_t maxLength, long tag) {
    // A limit shorter than the terminator could never be met: with a two-byte terminator,
    // maxLength 1 is refused, while 0 means no limit.
    if (term.empty() || (maxLength > 0 && maxLength < term.size())) return;
    if (flags_ & kForbidReadsWrites) return;
    if (offset > (buffer ? buffer->size() : 0)) return;
    queueRead(std::make_shared<AsyncReadPacket>(std::move(buffer), offset, maxLength, timeout, 0, term, tag));
}

// Copies the bytes, so the caller may change or free its data at once; the overload below shares
// them, and they must then stay unchanged until the write ends.
void LoopSocket::writeDataWithTimeoutTag(const Data& data, double timeout, long tag) {
    writeDataWithTimeoutTag(std::make_shared<const Data>(data), timeout, tag);
}

void LoopSocket::writeDataWithTimeoutTag(std::shared_ptr<const Data> data, double timeout, long tag) {
    if (!data || data->empty() || (flags_ & kForbidReadsWrites)) return;
    writeQueue_.push_back(std::make_shared<AsyncWritePacket>(std::move(data), timeout, tag));
    scheduleDequeueWrite();
}

// Queues one marker object behind the requests already waiting in both directions, so those still
// run in clear text. maybeStartTLS acts when the marker has become current on both sides.
void LoopSocket::startTLS(Value settings) {
    if (settings.isNull()) settings = Value::dictionary();
    auto marker = std::make_shared<AsyncSpecialPacket>(std::move(settings));
    readQueue_.push_back(marker);
    scheduleDequeueRead();
    writeQueue_.push_back(marker);
    scheduleDequeueWrite();
}

// ---------------------------------------------------------------------------------------------
// Progress

float LoopSocket::progressOfReadReturningTagBytesDoneTotal(long* tag, std::uint64_t* done, std::uint64_t* total) const {
    auto r = as<AsyncReadPacket>(currentRead_);
    if (!r) {
        if (tag) *tag = 0;
        if (done) *done = 0;
        if (total) *total = 0;
        return std::numeric_limits<float>::quiet_NaN();
    }
    if (tag) *tag = r->tag;
    if (done) *done = r->bytesDone;
    if (total) *total = r->readLength;
    // Only a fixed-length read has a known total: 50 of 200 bytes gives 0.25, while other reads
    // report 1 with a total of 0.
    return r->readLength > 0 ? static_cast<float>(r->bytesDone) / static_cast<float>(r->readLength) : 1.0f;
}

float LoopSocket::progressOfWriteReturningTagBytesDoneTotal(long* tag, std::uint64_t* done,
                                                            std::uint64_t* total) const {
    auto w = as<AsyncWritePacket>(currentWrite_);
    if (!w) {
        if (tag) *tag = 0;
        if (done) *done = 0;
        if (total) *total = 0;
        return std::numeric_limits<float>::quiet_NaN();
    }
    if (tag) *tag = w->tag;
    if (done) *done = w->bytesDone;
    if (total) *total = w->buffer->size();
    return w->buffer->empty() ? 1.0f : static_cast<float>(w->bytesDone) / static_cast<float>(w->buffer->size());
}

// ---------------------------------------------------------------------------------------------
// Disconnect-after rules

void LoopSocket::disconnectAfterReading() {
    // New requests are refused from here on, so the queue can only drain. The check below covers a
    // queue that is idle already; otherwise maybeDequeueRead closes the socket once it finds
    // nothing left.
    flags_ |= kForbidReadsWrites | kDisconnectAfterReads;
    maybeScheduleDisconnect();
}

void LoopSocket::disconnectAfterWriting() {
    flags_ |= kForbidReadsWrites | kDisconnectAfterWrites;
    maybeScheduleDisconnect();
}

void LoopSocket::disconnectAfterReadingAndWriting() {
    flags_ |= kForbidReadsWrites | kDisconnectAfterReads | kDisconnectAfterWrites;
    maybeScheduleDisconnect();
}

// With both disconnect flags set, both directions must be idle; with one, only that direction
// counts. The close is posted through performLater instead of being run inside the caller's call.
void LoopSocket::maybeScheduleDisconnect() {
    bool readIdle = readQueue_.empty() && !currentRead_;
    bool writeIdle = writeQueue_.empty() && !currentWrite_;
    bool should = false;
    if (flags_ & kDisconnectAfterReads) should = readIdle && (!(flags_ & kDisconnectAfterWrites) || writeIdle);
    else if (flags_ & kDisconnectAfterWrites) should = writeIdle;
    if (should) performLater("disconnect", &LoopSocket::close, modes_);
}

// ---------------------------------------------------------------------------------------------
// Emptying, unread data

void LoopSocket::endCurrentRead() {
    // The timer must go together with its packet, or it could fire later and time out the read
    // that follows.
    if (readTimer_) readTimer_->invalidate();
    readTimer_.reset();
    currentRead_.reset();
}

void LoopSocket::endCurrentWrite() {
    if (writeTimer_) writeTimer_->invalidate();
    writeTimer_.reset();
    currentWrite_.reset();
}

// Drops both current items, everything queued and the pending dequeue calls. The selector names
// must match those passed to performLater, or the cancellation finds nothing.
void LoopSocket::emptyQueues() {
    endCurrentRead();
    endCurrentWrite();
    readQueue_.clear();
    writeQueue_.clear();
    if (runLoop_) {
        auto target = platform::Target(weak_from_this());
        // weak_from_this() is empty once the last shared_ptr is gone, as during destruction, so
        // the plain pointer then serves as the target.
        if (target.isNull()) target = platform::Target::unretained(this);
        runLoop_->cancelPreviousPerformRequestsWithTarget(target, "maybeDequeueRead");
        runLoop_->cancelPreviousPerformRequestsWithTarget(target, "maybeDequeueWrite");
    }
    // The cancelled calls can no longer clear these bits; left set, they would block every later
    // schedule.
    flags_ &= ~(kDequeueReadScheduled | kDequeueWriteScheduled);
}

// Puts the bytes of an unfinished read in front of the pre-buffer, because they arrived first:
// "abc" in the packet and "de" pre-buffered become "abcde". This must come before emptyQueues,
// which lets go of the packet.
void LoopSocket::recoverUnreadData() {
    if (auto r = as<AsyncReadPacket>(currentRead_); r && r->bytesDone > 0) {
        auto begin = r->buffer->begin() + static_cast<std::ptrdiff_t>(r->startOffset);
        partialReadBuffer_.insert(partialReadBuffer_.begin(), begin, begin + static_cast<std::ptrdiff_t>(r->bytesDone));
    }
    emptyQueues();
}

// Drains what the stream still holds into the pre-buffer and returns a copy of the whole. The
// bytes stay in the pre-buffer, so a second call returns them again.
std::optional<Data> LoopSocket::unreadData() {
    if (!(flags_ & kClosingWithError) || !streams_) return std::nullopt;
    std::size_t held = partialReadBuffer_.size();
    for (;;) {
        if (!streams_->hasBytesAvailable()) break;
        // `held` counts the valid bytes and the buffer may be longer than that. With 10 bytes held
        // it grows to 266, so the next read can take up to 256; the final resize cuts the unused
        // tail.
        if (partialReadBuffer_.size() < held + kQueueReadChunkSize) partialReadBuffer_.resize(held + kQueueReadChunkSize);
        long n = streams_->read(partialReadBuffer_.data() + held, partialReadBuffer_.size() - held);
        if (n <= 0) break;
        held += static_cast<std::size_t>(n);
    }
    partialReadBuffer_.resize(held);
    return partialReadBuffer_;
}

// ---------------------------------------------------------------------------------------------
// Reading

void LoopSocket::scheduleDequeueRead() {
    // The flag merges requests: several reads queued in a row lead to one dequeue pass, and each
    // finished read schedules the next.
    if (flags_ & kDequeueReadScheduled) return;
    flags_ |= kDequeueReadScheduled;
    performLater("maybeDequeueRead", &LoopSocket::maybeDequeueRead, modes_);
}

void LoopSocket::maybeDequeueRead() {
    // Cleared before any work, so that a request queued by the delegate during this pass can
    // schedule another one.
    flags_ &= ~kDequeueReadScheduled;
    if (currentRead_ || !streams_) return;
    if (!readQueue_.empty()) {
        currentRead_ = std::move(readQueue_.front());
        readQueue_.pop_front();
        // The marker stays current and so blocks the reads behind it until
        // onTLSHandshakeSuccessful removes it.
        if (as<AsyncSpecialPacket>(currentRead_)) {
            flags_ |= kStartingReadTLS;
            maybeStartTLS();
        } else {
            auto r = as<AsyncReadPacket>(currentRead_);
            // The timer is made before reading because doBytesAvailable may finish the read at
            // once, and endCurrentRead can only cancel a timer that exists. A timeout of 0 still
            // gets a timer; a negative one gets none.
            if (r->timeout >= 0) readTimer_ = makeTimer(r->timeout, &LoopSocket::doReadTimeout);
            // Tried at once, since the bytes may already lie in the pre-buffer and no further
            // stream event would announce them.
            doBytesAvailable();
        }
    } else if (flags_ & kDisconnectAfterReads) {
        // When both directions must drain, the one that finishes last closes the socket;
        // maybeDequeueWrite holds the mirror of this test.
        if (flags_ & kDisconnectAfterWrites) {
            if (writeQueue_.empty() && !currentWrite_) close();
        } else {
            close();
        }
    }
}

bool LoopSocket::hasBytesAvailable() {
    // The flag remembers a stream event, and the pre-buffer counts as available even when the
    // stream is silent.
    if ((flags_ & kSocketHasBytesAvailable) || !partialReadBuffer_.empty()) return true;
    return streams_ && streams_->hasBytesAvailable();
}

// The pre-buffer is served first, as its bytes are older than the stream's, and one call never
// mixes the two, so the result may be shorter than asked. The stream branch needs streams_ to be
// set, which doBytesAvailable checks.
long LoopSocket::readIntoBuffer(std::uint8_t* buf, std::uint64_t len) {
    if (!partialReadBuffer_.empty()) {
        std::uint64_t n = std::min<std::uint64_t>(len, partialReadBuffer_.size());
        std::memcpy(buf, partialReadBuffer_.data(), n);
        partialReadBuffer_.erase(partialReadBuffer_.begin(), partialReadBuffer_.begin() + static_cast<std::ptrdiff_t>(n));
        return static_cast<long>(n);
    }
    // One event vouches for one read; after it hasBytesAvailable has to ask the stream itself.
    flags_ &= ~kSocketHasBytesAvailable;
    return streams_->read(buf, len);
}

namespace loop_read_rules {

// The two lowerings shared by the non-terminator, partial-terminator and pre-buffering rules.
std::uint64_t lowered(const AsyncReadPacket& r, std::uint64_t count) {
    // Keeps the read within maxLength: with a limit of 300 and 256 bytes done, at most 44 more are
    // asked for.
    if (r.maxLength > 0) count = std::min(count, r.maxLength - std::min(r.maxLength, r.bytesDone));
    // A caller's buffer is filled before it is grown. At size 100, offset 20 and 50 bytes done,
    // the count drops to 30. With no room left, or once the buffer has grown, this cap no longer
    // applies.
    if (!r.bufferOwner && r.buffer->size() == r.originalBufferLength) {
        std::uint64_t used = r.startOffset + r.bytesDone;
        std::uint64_t room = r.buffer->size() > used ? r.buffer->size() - used : 0;
        if (room > 0) count = std::min(count, room);
    }
    return count;
}

std::uint64_t nonTerminatorLength(const AsyncReadPacket& r) {
    // Asks for exactly the rest, so a fixed-length read takes no byte of the next message: 400 of
    // 1000 done gives 600.
    if (r.readLength > 0) return r.readLength - r.bytesDone;
    return lowered(r, kQueueReadChunkSize);
}

// Without pre-buffering: never read past a terminator. When the bytes read so far end in a
// start of the terminator, read just the rest of it.
std::uint64_t partialTerminatorLength(const AsyncReadPacket& r) {
    const Data& term = *r.term;
    const std::uint64_t L = term.size();
    std::uint64_t count = L;
    if (r.bytesDone > 0 && L > 1) {
        // Only the last L-1 bytes can begin an unfinished terminator. For CR LF CR LF with 10
        // bytes done that end in CR LF, i=7 and j=3 fail, then i=8 and j=2 match, so 2 bytes are
        // asked for. Without a match the terminator can start no earlier than the next byte, so
        // reading L bytes cannot pass its end.
        std::uint64_t i = r.bytesDone >= L ? r.bytesDone - L + 1 : 0;
        std::uint64_t j = r.bytesDone >= L ? L - 1 : r.bytesDone;
        const std::uint8_t* buf = r.buffer->data() + r.startOffset;
        while (i < r.bytesDone) {
            if (std::memcmp(buf + i, term.data(), j) == 0) {
                count = L - j;
                break;
            }
            ++i;
            --j;
        }
    }
    return lowered(r, count);
}

// Reading from a non-empty pre-buffer: how much of it to take, and whether that completes the
// terminator.
std::uint64_t preBufferLength(const AsyncReadPacket& r, const Data& pre, bool& found) {
    found = false;
    const Data& term = *r.term;
    const std::uint64_t L = term.size();
    const std::uint64_t P = pre.size();
    // Too few bytes for a terminator even when joined, so take them all and wait for more.
    if (r.bytesDone + P < L) return P;
    std::uint64_t usable = P;
    if (r.maxLength > 0) usable = std::min(P, r.maxLength - std::min(r.maxLength, r.bytesDone));
    // Start with the longest tail of the read bytes that could begin a terminator. After "ab" CR
    // LF, with CR LF "X" pre-buffered and the terminator CR LF CR LF, b=3 fails and b=2 matches
    // both halves, so 2 bytes are taken and "X" stays behind.
    std::uint64_t b = std::min(r.bytesDone, L - 1);
    if (b + usable < L) return P;
    // Bounds the number of start positions so that neither comparison runs past the usable part of
    // the pre-buffer.
    std::uint64_t steps = b + usable - L + 1;
    const std::uint8_t* read = r.buffer->data() + r.startOffset + r.bytesDone;  // end of bytes read
    std::uint64_t p = 0;
    for (std::uint64_t s = 0; s < steps; ++s) {
        if (b > 0) {
            if (std::memcmp(read - b, term.data(), b) == 0 && std::memcmp(pre.data(), term.data() + b, L - b) == 0) {
                found = true;
                return L - b;
            }
            --b;
        } else {
            if (std::memcmp(pre.data() + p, term.data(), L) == 0) {
                found = true;
                return p + L;
            }
            ++p;
        }
    }
    // No match: the whole pre-buffer moves into the packet. This may reach maxLength, which
    // doBytesAvailable then reports as maxed out.
    return P;
}

// After a pre-buffering read of n bytes: the bytes past the terminator (>= 0) or -1.
long long searchTerminator(const AsyncReadPacket& r, std::uint64_t n) {
    const Data& term = *r.term;
    const std::uint64_t L = term.size();
    std::uint64_t before = r.bytesDone - n;
    // Starts L-1 bytes before the new data, because a terminator may straddle two reads. With L=2,
    // 10 bytes before and 6 new, the search begins at 9; a match at 12 leaves 16-14=2 bytes over.
    std::uint64_t i = before >= L ? before - L + 1 : 0;
    const std::uint8_t* buf = r.buffer->data() + r.startOffset;
    while (i + L <= r.bytesDone) {
        if (std::memcmp(buf + i, term.data(), L) == 0) return static_cast<long long>(r.bytesDone - (i + L));
        ++i;
    }
    return -1;
}

}  // namespace loop_read_rules

using namespace loop_read_rules;

// Moves bytes into the current read until it is complete, fails, hits its limit or nothing more is
// available. Called again for the same packet, it goes on from bytesDone.
void LoopSocket::doBytesAvailable() {
    auto r = as<AsyncReadPacket>(currentRead_);
    if (!r || !streams_) return;
    // Holds the socket through the delegate calls below, in which the delegate may drop its last
    // reference.
    auto self = shared_from_this();
    std::uint64_t totalRead = 0;
    bool done = false, error = false, maxedOut = false;
    while (!done && !error && !maxedOut && hasBytesAvailable()) {
        bool didPreBuffer = false, fromPreBuffer = false, found = false;
        std::uint64_t count;
        // Terminated reads have three ways to size a step: search the pre-buffer for the exact
        // end, read a chunk and give back the surplus, or, without pre-buffering, ask for no more
        // than the terminator may still need.
        if (r->term) {
            if (!partialReadBuffer_.empty()) {
                count = preBufferLength(*r, partialReadBuffer_, found);
                fromPreBuffer = true;
            } else if (flags_ & kPreBuffer) {
                count = lowered(*r, kQueueReadChunkSize);
                didPreBuffer = true;
            } else {
                count = partialTerminatorLength(*r);
            }
        } else {
            count = nonTerminatorLength(*r);
        }
        // Growing may move the storage, so the target address is computed only after the resize.
        std::uint64_t need = r->startOffset + r->bytesDone + count;
        if (need > r->buffer->size()) r->buffer->resize(need);
        long n = readIntoBuffer(r->buffer->data() + r->startOffset + r->bytesDone, count);
        if (n < 0) {
            error = true;
            break;
        }
        if (n == 0) break;  // nothing there after all (TLS records without application data)
        r->bytesDone += static_cast<std::uint64_t>(n);
        totalRead += static_cast<std::uint64_t>(n);
        if (r->readLength > 0) {
            // Equality is enough, since the count never exceeds what is left of the fixed length.
            done = r->bytesDone == r->readLength;
        } else if (r->term) {
            const Data& term = *r->term;
            if (didPreBuffer) {
                long long over = searchTerminator(*r, static_cast<std::uint64_t>(n));
                if (over >= 0) {
                    done = true;
                    if (over > 0) {
                        auto end = r->buffer->begin() + static_cast<std::ptrdiff_t>(r->startOffset + r->bytesDone);
                        // The surplus goes to the pre-buffer for the next read. That buffer is
                        // empty here, because a chunk is read from the stream only when it is, so
                        // byte order is kept.
                        partialReadBuffer_.insert(partialReadBuffer_.end(), end - over, end);
                        r->bytesDone -= static_cast<std::uint64_t>(over);
                        totalRead -= static_cast<std::uint64_t>(over);
                    }
                }
            } else if (fromPreBuffer) {
                done = found;
            } else {
                // Checking the tail is enough here, as no step without pre-buffering reads beyond
                // a terminator.
                done = r->bytesDone >= term.size() &&
                       std::memcmp(r->buffer->data() + r->startOffset + r->bytesDone - term.size(), term.data(),
                                   term.size()) == 0;
            }
            // Tested after the terminator, so one that ends exactly at maxLength still completes
            // the read instead of failing it.
            if (!done && r->maxLength > 0 && r->bytesDone >= r->maxLength) maxedOut = true;
        } else {
            // For a read without terminator the limit is a normal end, not an error.
            done = r->maxLength > 0 && r->bytesDone >= r->maxLength;
        }
    }
    // A plain read finishes with whatever arrived, even when a later step of the loop failed;
    // those bytes are delivered before the socket closes.
    if (!r->term && r->readLength == 0 && r->bytesDone > 0) done = true;
    if (done) {
        completeCurrentRead();
        if (!error) scheduleDequeueRead();
    } else if (totalRead > 0) {
        if (auto d = delegate_.lock()) d->onSocketDidReadPartialDataOfLengthTag(*this, totalRead, r->tag);
    }
    if (error) closeWithError(streamError());
    else if (maxedOut) closeWithError(socketError(LoopSocketReadMaxedOutError));
}

void LoopSocket::completeCurrentRead() {
    auto r = as<AsyncReadPacket>(currentRead_);
    if (!r) return;
    LoopReadData data;
    data.buffer = r->buffer;
    if (r->bufferOwner) {
        r->buffer->resize(r->bytesDone);
        data.offset = 0;
    } else {
        // A caller's buffer may have grown for a chunk that came back short. With original size
        // 100, offset 90 and 30 bytes done it is cut to 120; it never becomes smaller than it was
        // when queued.
        if (r->buffer->size() > r->originalBufferLength)
            r->buffer->resize(std::max(r->startOffset + r->bytesDone, r->originalBufferLength));
        data.offset = r->startOffset;
    }
    data.length = r->bytesDone;
    // The packet is still current during this call, so reads the delegate queues wait their turn.
    if (auto d = delegate_.lock()) d->onSocketDidReadDataWithTag(*this, data, r->tag);
    // The delegate may have disconnected and so emptied the slot; only the packet just delivered
    // is ended.
    if (as<AsyncReadPacket>(currentRead_) == r) endCurrentRead();
}

void LoopSocket::doReadTimeout() {
    auto r = as<AsyncReadPacket>(currentRead_);
    if (!r) return;
    auto self = shared_from_this();
    double more = 0;
    if (auto d = delegate_.lock()) more = d->onSocketShouldTimeoutReadWithTagElapsedBytesDone(*this, r->tag, r->timeout, r->bytesDone);
    if (more > 0) {
        // The sum is what the delegate sees as elapsed next time: a timeout of 5 extended by 3
        // reports 8, while the new timer runs only for the extra 3.
        r->timeout += more;
        readTimer_ = makeTimer(more, &LoopSocket::doReadTimeout);
    } else {
        closeWithError(socketError(LoopSocketReadTimeoutError));
    }
}

// ---------------------------------------------------------------------------------------------
// Writing

void LoopSocket::scheduleDequeueWrite() {
    if (flags_ & kDequeueWriteScheduled) return;
    flags_ |= kDequeueWriteScheduled;
    performLater("maybeDequeueWrite", &LoopSocket::maybeDequeueWrite, modes_);
}

void LoopSocket::maybeDequeueWrite() {
    flags_ &= ~kDequeueWriteScheduled;
    if (currentWrite_ || !streams_) return;
    if (!writeQueue_.empty()) {
        currentWrite_ = std::move(writeQueue_.front());
        writeQueue_.pop_front();
        // As on the read side, the marker blocks later writes until the handshake is over.
        if (as<AsyncSpecialPacket>(currentWrite_)) {
            flags_ |= kStartingWriteTLS;
            maybeStartTLS();
        } else {
            auto w = as<AsyncWritePacket>(currentWrite_);
            // The timer comes first here too, because doSendBytes may complete the write
            // immediately.
            if (w->timeout >= 0) writeTimer_ = makeTimer(w->timeout, &LoopSocket::doWriteTimeout);
            doSendBytes();
        }
    } else if (flags_ & kDisconnectAfterWrites) {
        if (flags_ & kDisconnectAfterReads) {
            if (readQueue_.empty() && !currentRead_) close();
        } else {
            close();
        }
    }
}

// Sends as much as the stream accepts, in pieces of at most 4096 bytes: 10000 bytes go as 4096,
// 4096 and 1808 if each piece is taken whole. A short write only advances bytesDone, and the rest
// goes out on a later call.
void LoopSocket::doSendBytes() {
    auto w = as<AsyncWritePacket>(currentWrite_);
    if (!w || !streams_) return;
    auto self = shared_from_this();
    std::uint64_t total = 0;
    bool done = false, error = false;
    while (!done && !error && ((flags_ & kSocketCanAcceptBytes) || streams_->canAcceptBytes())) {
        std::uint64_t left = w->buffer->size() - w->bytesDone;
        long n = streams_->write(w->buffer->data() + w->bytesDone, std::min(left, kWriteChunkSize));
        // The remembered event covers one write; from then on canAcceptBytes decides whether the
        // loop goes on.
        flags_ &= ~kSocketCanAcceptBytes;
        if (n < 0) {
            error = true;
        } else {
            w->bytesDone += static_cast<std::uint64_t>(n);
            total += static_cast<std::uint64_t>(n);
            done = w->bytesDone == w->buffer->size();
            // No progress ends the loop, which could otherwise spin while the stream keeps
            // claiming room.
            if (n == 0) break;
        }
    }
    if (done) {
        completeCurrentWrite();
        scheduleDequeueWrite();
    } else if (error) {
        closeWithError(streamError());
    } else if (total > 0) {
        if (auto d = delegate_.lock()) d->onSocketDidWritePartialDataOfLengthTag(*this, total, w->tag);
    }
}

void LoopSocket::completeCurrentWrite() {
    auto w = as<AsyncWritePacket>(currentWrite_);
    if (!w) return;
    if (auto d = delegate_.lock()) d->onSocketDidWriteDataWithTag(*this, w->tag);
    // Same guard as for reads: a disconnect inside the callback has already cleared the slot.
    if (as<AsyncWritePacket>(currentWrite_) == w) endCurrentWrite();
}

void LoopSocket::doWriteTimeout() {
    auto w = as<AsyncWritePacket>(currentWrite_);
    if (!w) return;
    auto self = shared_from_this();
    double more = 0;
    if (auto d = delegate_.lock()) more = d->onSocketShouldTimeoutWriteWithTagElapsedBytesDone(*this, w->tag, w->timeout, w->bytesDone);
    // Without a delegate `more` stays 0, so the write times out and the socket closes with an
    // error.
    if (more > 0) {
        w->timeout += more;
        writeTimer_ = makeTimer(more, &LoopSocket::doWriteTimeout);
    } else {
        closeWithError(socketError(LoopSocketWriteTimeoutError));
    }
}

// ---------------------------------------------------------------------------------------------
// TLS

void LoopSocket::maybeStartTLS() {
    // Each direction sets its own bit when it reaches the marker. The first to arrive stops here,
    // and the second starts the handshake, when no earlier request is still being read or written.
    if (!(flags_ & kStartingReadTLS) || !(flags_ & kStartingWriteTLS)) return;
    auto marker = as<AsyncSpecialPacket>(currentRead_);
    // Bytes pre-buffered past the last clear-text read belong to the peer's handshake.
    Data early;
    // The swap also empties the pre-buffer, so bytes from before the handshake cannot be delivered
    // as decrypted data afterwards.
    early.swap(partialReadBuffer_);
    if (!marker || !streams_ || !streams_->setTLSSettings(marker->tlsSettings, std::move(early)))
        closeWithError(socketError(LoopSocketCFSocketError));
}

// Called for the first has-bytes / can-accept event after the stream pair has finished the
// handshake (the pair delivers neither while it runs).
void LoopSocket::onTLSHandshakeSuccessful() {
    flags_ &= ~(kStartingReadTLS | kStartingWriteTLS);
    auto self = shared_from_this();
    // The markers are still current during this call, so requests the delegate queues here do not
    // start before both slots are released below.
    if (auto d = delegate_.lock()) d->onSocketDidSecure(*this);
    // Checked again because the delegate may have disconnected, leaving nothing to end.
    if (as<AsyncSpecialPacket>(currentRead_)) endCurrentRead();
    if (as<AsyncSpecialPacket>(currentWrite_)) endCurrentWrite();
    scheduleDequeueRead();
    scheduleDequeueWrite();
}

}  // namespace zr
