// QueueSocket: queued reads and writes, their engines and their timeouts.
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Check.h"
#include "sockets/QueueSocket.h"

#include "platform/Clock.h"
#include "sockets/QueueSocketFlags.h"
#include "sockets/QueueSocketTls.h"

namespace zr {

using platform::DispatchSource;
using platform::DispatchTime;
using platform::Error;
namespace errs = queue_socket_errors;
using namespace queue_socket_flags;

namespace {
constexpr std::size_t kSecureReadLength = 32768;
// A descriptor read at least this long that got all it asked for suggests a stream in flight.
constexpr std::size_t kStreamReadLength = 16384;
// What a terminator read asks the descriptor for when no count is known.
constexpr std::size_t kTermReadBlock = 4096;
// What a small length read also offers the descriptor past its end: a read that comes back
// short of both has emptied it, which saves asking for the count after every small read.
// Kept small: the reads after it take their bytes from the front of the read-ahead buffer,
// moving the rest each time.
constexpr std::size_t kReadAheadLength = 4096;
// How many queued writes one send also offers the socket, and up to how many bytes.
constexpr std::size_t kMaxGatheredWrites = 15;
constexpr std::size_t kMaxGatheredBytes = 1 << 20;

// A broken engine invariant (never caller input): stop with the message.
[[noreturn]] void ioConsistencyFailure(const char* message) {
    std::fprintf(stderr, "QueueSocket: %s\n", message);
    std::abort();
}
}  // namespace

// ---------------------------------------------------------------------------------------
// Timers

QueueSocket::SourcePtr QueueSocket::makeOneShotTimer(double timeout, SourcePtr QueueSocket::*field,
                                                     void (QueueSocket::*handler)()) {
    if (!(timeout >= 0)) return nullptr;  // negative or not a number: no timer
    auto timer = DispatchSource::makeTimerSource(socketQueue_);
    std::weak_ptr<QueueSocket> weak = weak_from_this();
    std::weak_ptr<DispatchSource> weakTimer = timer;
    timer->setEventHandler([weak, weakTimer, field, handler] {
        auto self = weak.lock();
        if (!self || weakTimer.lock() != (*self).*field) return;  // a timer since replaced
        ((*self).*handler)();
    });
    timer->setTimer(DispatchTime::afterSeconds(timeout));
    timer->resume();
    return timer;
}

void QueueSocket::cancelTimer(SourcePtr& timer) {
    if (timer) {
        timer->cancel();
        timer.reset();
    }
}

void QueueSocket::startOperationTimer(OperationTimer QueueSocket::*field, double timeout,
                                      void (QueueSocket::*handler)()) {
    OperationTimer& timer = this->*field;
    if (!(timeout >= 0)) {  // negative or not a number: no time limit
        timer.deadline = 0;
        return;
    }
    if (!timer.source) {
        timer.source = DispatchSource::makeTimerSource(socketQueue_);
        std::weak_ptr<QueueSocket> weak = weak_from_this();
        timer.source->setEventHandler([weak, field, handler] {
            if (auto self = weak.lock()) self->onOperationTimer(field, handler);
        });
        timer.source->resume();
    }
    extendOperationTimer(timer, timeout);
}

void QueueSocket::extendOperationTimer(OperationTimer& timer, double seconds) {
    timer.deadline = std::max<platform::MonoNanos>(DispatchTime::afterSeconds(seconds).nanos, 1);
    if (timer.source && (timer.setFor == 0 || timer.setFor > timer.deadline)) {
        timer.source->setTimer(DispatchTime{timer.deadline});
        timer.setFor = timer.deadline;
    }
}

void QueueSocket::onOperationTimer(OperationTimer QueueSocket::*field, void (QueueSocket::*handler)()) {
    ZR_DCHECK_ON_QUEUE(socketQueue_);
    OperationTimer& timer = this->*field;
    timer.setFor = 0;
    if (timer.deadline == 0) return;  // the operation it was set for has ended, none is timed
    if (DispatchTime::now().nanos < timer.deadline) {
        // Set for an earlier operation; the current one has time left.
        timer.source->setTimer(DispatchTime{timer.deadline});
        timer.setFor = timer.deadline;
        return;
    }
    timer.deadline = 0;
    (this->*handler)();
}

void QueueSocket::dropOperationTimer(OperationTimer& timer) {
    if (timer.source) timer.source->cancel();
    timer = {};
}

void QueueSocket::askDelegateForExtension(TimeoutQuestion question, std::int32_t tag, double elapsed,
                                          std::size_t bytesDone, void (QueueSocket::*answer)(double)) {
    if (!delegateQueue_ || delegate_.expired()) {
        ((*this).*answer)(0.0);
        return;
    }
    auto self = shared_from_this();
    delegateQueue_->async([self, delegate = delegate_, question, tag, elapsed, bytesDone, answer] {
        std::optional<double> extension;
        if (auto d = delegate.lock()) extension = ((*d).*question)(self, tag, elapsed, bytesDone);
        self->socketQueue_->async([self, answer, x = extension.value_or(0.0)] { ((*self).*answer)(x); });
    });
}

// ---------------------------------------------------------------------------------------
// Read operations

void QueueSocket::readDataWithTimeoutBufferBufferOffsetMaxLengthTag(double timeout, std::shared_ptr<Data> buffer,
                                                                    std::size_t offset, std::size_t maxLength,
                                                                    std::int32_t tag) {
    if (offset > (buffer ? buffer->size() : 0)) return;
    queueRead(std::make_shared<QueueReadPacket>(std::move(buffer), offset, maxLength, timeout, 0, std::nullopt, tag));
}

void QueueSocket::readDataToLengthWithTimeoutBufferBufferOffsetTag(std::size_t length, double timeout,
                                                                   std::shared_ptr<Data> buffer, std::size_t offset,
                                                                   std::int32_t tag) {
    if (length == 0) return;
    if (offset > (buffer ? buffer->size() : 0)) return;
    Data storage = buffer ? Data() : takeSpareReadBuffer(length);
    queueRead(std::make_shared<QueueReadPacket>(std::move(buffer), offset, 0, timeout, length, std::nullopt, tag,
                                                std::move(storage)));
}

void QueueSocket::readDataToDataWithTimeoutBufferBufferOffsetMaxLengthTag(const Data& terminator, double timeout,
                                                                          std::shared_ptr<Data> buffer,
                                                                          std::size_t offset, std::size_t maxLength,
                                                                          std::int32_t tag) {
    if (terminator.empty()) return;
    if (offset > (buffer ? buffer->size() : 0)) return;
    if (maxLength > 0 && maxLength < terminator.size()) return;
    queueRead(std::make_shared<QueueReadPacket>(std::move(buffer), offset, maxLength, timeout, 0, terminator, tag));
}

void QueueSocket::queueRead(std::shared_ptr<QueueReadPacket> packet) {
    submitRequest([self = shared_from_this(), packet = std::move(packet)]() mutable {
        if ((self->flags_ & kFlagStarted) && !(self->flags_ & kFlagNoNewIO)) {
            self->readQueue_.push_back(std::move(packet));
            self->maybeDequeueRead();
        }
    });
}

// ---------------------------------------------------------------------------------------
// Read engine

void QueueSocket::maybeDequeueRead(bool bytesLikely) {
    assertOnSocketQueue();
    if (currentRead_ || !(flags_ & kFlagConnected)) return;
    if (!readQueue_.empty()) {
        currentRead_ = std::move(readQueue_.front());
        readQueue_.pop_front();
        if (currentRead_->kind() == QueuePacket::Kind::Special) {
            flags_ |= kFlagStartingReadTls;
            maybeStartTLS();
        } else {
            setupReadTimerWithTimeout(std::static_pointer_cast<QueueReadPacket>(currentRead_)->timeout);
            doReadData(bytesLikely);
        }
    } else if (flags_ & kFlagCloseAfterReads) {
        if (flags_ & kFlagCloseAfterWrites) {
            if (writeQueue_.empty() && !currentWrite_) closeAsRequested();
        } else {
            closeAsRequested();
        }
    }
}

/// What one read step has done so far.
struct QueueSocket::ReadProgress {
    bool done = false;     // the current read is complete
    bool waiting = false;  // the descriptor (or the secure stream) has nothing more now
    bool eof = false;
    std::size_t filled = 0;  // the length of a descriptor read that got all it asked for
    std::size_t taken = 0;   // bytes added to the current read
    std::optional<Error> error;
};

void QueueSocket::doReadData(bool bytesLikely) {
    ZR_DCHECK_ON_QUEUE(socketQueue_);
    const bool secure = usingSecureStream();
    // While secure the read source still tells when the descriptor has (encrypted) bytes.
    if (!currentRead_ || (flags_ & kFlagReadsPaused)) {
        if (secure ? (flags_ & kFlagSecureBytesAvailable) != 0 : socketFDBytesAvailable_ > 0) suspendReadSource();
        return;
    }
    std::size_t estimate = 0;
    bool hasBytes;
    if (secure) {
        hasBytes = (flags_ & kFlagSecureBytesAvailable) || tls_->pendingBytes();
    } else {
        estimate = descriptorReadEstimate(bytesLikely);
        hasBytes = estimate > 0;
    }
    if (!hasBytes && partialReadBuffer_.empty()) {
        resumeReadSource();
        return;
    }
    if (flags_ & kFlagStartingReadTls) {
        if (flags_ & kFlagStartingWriteTls) return;
        if (!secure) suspendReadSource();
        return;
    }
    auto packet = std::static_pointer_cast<QueueReadPacket>(currentRead_);
    ReadProgress progress;
    // Bytes read ahead earlier come first, then one read from the descriptor (or the secure stream).
    if (!partialReadBuffer_.empty()) takeFromPartialReadBuffer(*packet, progress);
    if (!progress.done && !progress.error) {
        if (hasBytes)
            readFromStream(*packet, secure, estimate, progress);
        else
            progress.waiting = true;  // what was read ahead was not enough: the source tells of more
    }
    if (!progress.done && packet->isAvailableBytesRead() && progress.taken > 0) progress.done = true;
    finishReadStep(*packet, secure, progress);
}

std::size_t QueueSocket::descriptorReadEstimate(bool bytesLikely) {
    std::size_t estimate = socketFDBytesAvailable_;
    // A fixed-length read asks the descriptor for its whole remainder (it can never take
    // bytes of the next request) when bytes are likely there: the caller says so (an event,
    // or this read was queued behind one that got all it asked for), or the previous read
    // got all it asked for and was large (a stream in flight); the reported count may be
    // old. Otherwise the read source tells when bytes come: a read call now would nearly
    // always find nothing (a request's reply is still on its way).
    const bool streamLikely = readFilledRequest_;
    readFilledRequest_ = false;
    // Bytes came while no read was queued: this read looks without waiting for another event.
    bytesLikely = bytesLikely || bytesSignalled_;
    bytesSignalled_ = false;
    auto* packet = currentRead_ ? currentRead_->as<QueueReadPacket>() : nullptr;
    if (!packet) return estimate;
    if (packet->isFixedLengthRead() && (estimate > 0 || bytesLikely || streamLikely)) {
        estimate = packet->readLength - packet->bytesDone;
    } else if (packet->isTermRead() && estimate == 0 && bytesLikely) {
        // An event with no count taken: one block, which a line or a head nearly always fits.
        estimate = kTermReadBlock;
    }
    return estimate;
}

void QueueSocket::takeFromPartialReadBuffer(QueueReadPacket& packet, ReadProgress& progress) {
    std::size_t n;
    if (packet.isTermRead()) {
        bool found = false;
        n = packet.readLengthForTermWithPreBufferFound(partialReadBuffer_, &found);
        progress.done = found;
    } else {
        n = packet.readLengthForNonTermWithHint(partialReadBuffer_.size());
    }
    packet.ensureCapacityForAdditionalDataOfLength(n);
    std::memcpy(packet.buffer->data() + packet.startOffset + packet.bytesDone, partialReadBuffer_.data(), n);
    partialReadBuffer_.erase(partialReadBuffer_.begin(), partialReadBuffer_.begin() + static_cast<long>(n));
    packet.bytesDone += n;
    progress.taken += n;
    if (packet.isFixedLengthRead()) {
        progress.done = packet.bytesDone == packet.readLength;
    } else if (packet.isTermRead()) {
        if (!progress.done && packet.maxLength > 0 && packet.bytesDone >= packet.maxLength) {
            progress.error = errs::readMaxedOutError();
        }
    } else {
        progress.done = packet.maxLength > 0 && packet.bytesDone == packet.maxLength;
    }
}

void QueueSocket::readFromStream(QueueReadPacket& packet, bool secure, std::size_t estimate, ReadProgress& progress) {
    bool intoPreBuffer = false;
    std::size_t n;
    if (secure)
        n = packet.optimalReadLengthWithDefaultShouldPreBuffer(kSecureReadLength, &intoPreBuffer);
    else if (packet.isTermRead())
        n = packet.readLengthForTermWithHintShouldPreBuffer(estimate, &intoPreBuffer);
    else
        n = packet.readLengthForNonTermWithHint(estimate);

    std::uint8_t* target;
    if (intoPreBuffer) {
        partialReadBuffer_.resize(n);
        partialIsReadAhead_ = false;
        target = partialReadBuffer_.data();
    } else {
        packet.ensureCapacityForAdditionalDataOfLength(n);
        target = packet.buffer->data() + packet.startOffset + packet.bytesDone;
    }
    // A small length read (what was read ahead before has been taken: the buffer is empty)
    // also reads what follows it.
    const bool readAhead =
        !secure && packet.isFixedLengthRead() && !intoPreBuffer && n < kStreamReadLength && partialReadBuffer_.empty();
    const std::size_t got =
        secure ? readSecureStream(target, n, progress) : readDescriptor(target, n, progress, readAhead);
    if (got == 0) {
        if (intoPreBuffer) partialReadBuffer_.clear();
        return;
    }
    acceptReadBytes(packet, target, got, intoPreBuffer, progress);
}

std::size_t QueueSocket::readSecureStream(std::uint8_t* target, std::size_t n, ReadProgress& progress) {
    QueueSocketTls::IoResult r = tls_->read(target, n);
    flags_ &= static_cast<std::uint16_t>(~kFlagSecureBytesAvailable);
    if (r.error) {
        progress.error = std::move(r.error);
        return 0;
    }
    if (r.eof) {
        progress.eof = true;
        return 0;
    }
    progress.waiting = true;
    noteMoved(r.bytes, false);
    return r.bytes;
}

void QueueSocket::noteMoved(std::uint64_t bytes, bool sent, platform::MonoNanos waited) {
    const auto now = platform::Clock::current().now();
    (sent ? bytesSent_ : bytesReceived_) += bytes;
    if (!sent && bytes > 0) {
        // Stamped when they came, not when this queue got round to reading them: how long a
        // peer took to send a message is its own, and a busy queue's delay is not.
        const platform::MonoNanos came = std::max(lastReceivedAt_, waited > 0 ? now - waited : now);
        lastReceivedAt_ = came;
        if (firstReceivedAt_ == 0) firstReceivedAt_ = came;
    }
    pace_.add(now, bytes);
}

platform::MonoNanos QueueSocket::unreadFor() const {
    return readSource_ && !usingSecureStream() ? readSource_->readyFor() : -1;
}

bool QueueSocket::mayHaveRoomToWrite() const {
    return writeSource_ && !usingSecureStream() && writeSource_->readyFor() >= 0;
}

std::size_t QueueSocket::readDescriptor(std::uint8_t* target, std::size_t n, ReadProgress& progress, bool readAhead) {
    const std::uint64_t epoch = readSource_ ? readSource_->readinessEpoch() : 0;
    const platform::MonoNanos waited = readSource_ ? readSource_->readyFor() : -1;
    std::size_t asked = n;
    ssize_t r;
    if (readAhead) {
        if (!readAheadSpace_) readAheadSpace_ = std::make_unique<std::uint8_t[]>(kReadAheadLength);
        iovec parts[2] = {{target, n}, {readAheadSpace_.get(), kReadAheadLength}};
        asked += kReadAheadLength;
        r = ::readv(connectedFD(), parts, 2);
        if (r > 0 && static_cast<std::size_t>(r) > n) {
            // Bytes of what follows: kept for the next read (or the secure session).
            partialReadBuffer_.assign(readAheadSpace_.get(), readAheadSpace_.get() + (r - static_cast<ssize_t>(n)));
            partialIsReadAhead_ = true;
        }
    } else {
        r = ::read(connectedFD(), target, n);
    }
    // A short read of a stream socket emptied its receive queue, as does one that finds
    // nothing (the end of the stream is no drain: it stays readable).
    const bool drained =
        (r > 0 && static_cast<std::size_t>(r) < asked) || (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    if (readSource_ && drained) readSource_->markDrained(epoch);
    if (r < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            progress.waiting = true;
        else
            progress.error = errs::errnoErrorWithReason("Error in read() function");
        socketFDBytesAvailable_ = 0;
        return 0;
    }
    if (r == 0) {
        progress.eof = true;
        socketFDBytesAvailable_ = 0;
        return 0;
    }
    noteMoved(static_cast<std::uint64_t>(r), false, waited);
    if (readAhead) {
        // All that was asked for came: whether more waits is not known, and the source (still
        // ready) carries on; a short read emptied the descriptor and nothing more is known.
        const auto got = std::min(static_cast<std::size_t>(r), n);
        socketFDBytesAvailable_ = 0;
        progress.filled = drained ? 0 : n;
        progress.waiting = drained;
        return got;
    }
    const auto got = static_cast<std::size_t>(r);
    if (got == n) progress.filled = n;
    // The count is the one reported with the source's event, which may be older than reads
    // made since; a short read shows the descriptor is empty now.
    if (got < n || socketFDBytesAvailable_ <= got)
        socketFDBytesAvailable_ = 0;
    else
        socketFDBytesAvailable_ -= got;
    if (socketFDBytesAvailable_ == 0) progress.waiting = true;
    // A small read that got all it asked for cannot tell whether more is there: one count
    // answers it, cheaper than an event and a read that finds nothing (a large one is taken
    // as a stream in flight and left to the source).
    if (readSource_ && got == n && n < kStreamReadLength) {
        int more = 0;
        if (::ioctl(connectedFD(), FIONREAD, &more) == 0) {
            if (more > 0) {
                socketFDBytesAvailable_ = static_cast<unsigned long>(more);
                progress.waiting = false;
            } else {
                readSource_->markDrained(epoch);
                progress.filled = 0;
            }
        }
    }
    return got;
}

void QueueSocket::acceptReadBytes(QueueReadPacket& packet, const std::uint8_t* target, std::size_t got,
                                  bool intoPreBuffer, ReadProgress& progress) {
    if (packet.isFixedLengthRead()) {
        packet.bytesDone += got;
        progress.taken += got;
        progress.done = packet.bytesDone == packet.readLength;
    } else if (packet.isTermRead()) {
        if (intoPreBuffer) {
            partialReadBuffer_.resize(got);
            bool found = false;
            const std::size_t m = packet.readLengthForTermWithPreBufferFound(partialReadBuffer_, &found);
            progress.done = found;
            packet.ensureCapacityForAdditionalDataOfLength(m);
            std::memcpy(packet.buffer->data() + packet.startOffset + packet.bytesDone, partialReadBuffer_.data(), m);
            partialReadBuffer_.erase(partialReadBuffer_.begin(), partialReadBuffer_.begin() + static_cast<long>(m));
            packet.bytesDone += m;
            progress.taken += m;
        } else {
            const long overflow = packet.searchForTermAfterPreBuffering(static_cast<long>(got));
            if (overflow == 0) {
                packet.bytesDone += got;
                progress.taken += got;
                progress.done = true;
            } else if (overflow > 0) {
                const std::size_t underflow = got - static_cast<std::size_t>(overflow);
                partialReadBuffer_.insert(partialReadBuffer_.end(), target + underflow, target + got);
                partialIsReadAhead_ = false;
                packet.bytesDone += underflow;
                progress.taken += underflow;
                progress.done = true;
            } else {
                packet.bytesDone += got;
                progress.taken += got;
            }
        }
        if (!progress.done && packet.maxLength > 0 && packet.bytesDone >= packet.maxLength) {
            progress.error = errs::readMaxedOutError();
        }
    } else {
        if (intoPreBuffer) {
            packet.ensureCapacityForAdditionalDataOfLength(got);
            std::memcpy(packet.buffer->data() + packet.startOffset + packet.bytesDone, partialReadBuffer_.data(), got);
            partialReadBuffer_.clear();
        }
        packet.bytesDone += got;
        progress.taken += got;
        progress.done = true;
    }
}

void QueueSocket::finishReadStep(const QueueReadPacket& packet, bool secure, ReadProgress& progress) {
    if (progress.done) {
        completeCurrentRead();
        if (!progress.eof && !progress.error) {
            // A read already queued goes on at once; one the delegate asks for later does only
            // after a large read (a bulk transfer, where a read that finds nothing costs little
            // against the bytes moved; after a short reply it nearly always would).
            readFilledRequest_ = progress.filled >= kStreamReadLength;
            maybeDequeueRead(progress.filled > 0);
        }
    } else if (progress.taken > 0) {
        const std::int32_t tag = packet.tag;
        notifyDelegate(QueueSocketDelegate::kReadPartialData,
                       [taken = progress.taken, tag](QueueSocketDelegate& d, const std::shared_ptr<QueueSocket>& s) {
                           d.socketDidReadPartialDataOfLengthTag(s, taken, tag);
                       });
    }

    if (progress.error) {
        closeWithError(std::move(progress.error));
    } else if (progress.eof) {
        doReadEOF();
    } else if (progress.waiting || !progress.done) {
        // Also a read that still wants bytes the descriptor has (a bounded block left some):
        // the source, ready until a read finds the descriptor empty, carries it on.
        resumeReadSource();
        // Decrypted bytes already inside the TLS session raise no event of the descriptor.
        if (secure && currentRead_ && tls_ && tls_->pendingBytes()) {
            flags_ |= kFlagSecureBytesAvailable;
            socketQueue_->async([weak = weak_from_this()] {
                if (auto self = weak.lock(); self && self->usingSecureStream()) self->doReadData();
            });
        }
    }
}

void QueueSocket::doReadEOF() {
    assertOnSocketQueue();
    bool shouldClose = true;
    if (!(flags_ & (kFlagStartingReadTls | kFlagStartingWriteTls)) && (config_ & kConfigStayOpenOnReadEOF)) {
        pollfd p{connectedFD(), POLLOUT, 0};
        const bool writable = ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLHUP));
        shouldClose = !writable;
    }
    if (shouldClose) {
        closeWithError(errs::connectionClosedError());
        return;
    }
    notifyDelegate(
        [](QueueSocketDelegate& d, const std::shared_ptr<QueueSocket>& s) { d.socketDidCloseReadStream(s); });
    suspendReadSource();
}

void QueueSocket::completeCurrentRead() {
    ZR_DCHECK_ON_QUEUE(socketQueue_);
    auto* packet = currentRead_ ? currentRead_->as<QueueReadPacket>() : nullptr;
    if (!packet) ioConsistencyFailure("Trying to complete current read when there is no current read.");
    // The delegate gets data of its own: the request's buffer itself (trimmed, no copy) or a
    // copy of the bytes read into the caller's buffer (which the caller may reuse at once).
    // The message carries the bytes itself (moved along, never shared): no allocation of its own.
    Data data;
    if (packet->bufferOwner) {
        packet->buffer->resize(packet->bytesDone);
        data = std::move(*packet->buffer);
    } else {
        if (packet->buffer->size() > packet->originalBufferLength) {
            packet->buffer->resize(std::max(packet->startOffset + packet->bytesDone, packet->originalBufferLength));
        }
        const auto* begin = packet->buffer->data() + packet->startOffset;
        data.assign(begin, begin + packet->bytesDone);
    }
    const std::int32_t tag = packet->tag;
    const bool recycle = packet->bufferOwner;
    notifyDelegate(
        [data = std::move(data), tag, recycle](QueueSocketDelegate& d, const std::shared_ptr<QueueSocket>& s) mutable {
            d.socketDidReadDataWithTag(s, data, tag);
            // The delegate had it by const reference: what it kept is its own copy.
            if (recycle) s->recycleReadBuffer(std::move(data));
        });
    endCurrentRead();
}

namespace {
constexpr std::size_t kMaxSpareReadBuffers = 4;
constexpr std::size_t kMaxSpareReadBufferBytes = 1 << 20;
}  // namespace

void QueueSocket::recycleReadBuffer(Data&& buffer) {
    if (buffer.capacity() == 0 || buffer.capacity() > kMaxSpareReadBufferBytes) return;
    // At its full capacity, so that a request of up to that length takes it without a fill.
    buffer.resize(buffer.capacity());
    std::lock_guard g(spareMutex_);
    if (spareReadBuffers_.size() < kMaxSpareReadBuffers) spareReadBuffers_.push_back(std::move(buffer));
}

Data QueueSocket::takeSpareReadBuffer(std::size_t length) {
    std::lock_guard g(spareMutex_);
    if (spareReadBuffers_.empty() || spareReadBuffers_.back().capacity() < length) return {};
    Data spare = std::move(spareReadBuffers_.back());
    spareReadBuffers_.pop_back();
    return spare;
}

void QueueSocket::endCurrentRead() {
    stopOperationTimer(readTimer_);
    currentRead_.reset();
}

void QueueSocket::setupReadTimerWithTimeout(double timeout) {
    startOperationTimer(&QueueSocket::readTimer_, timeout, &QueueSocket::doReadTimeout);
}

void QueueSocket::doReadTimeout() {
    ZR_DCHECK_ON_QUEUE(socketQueue_);
    flags_ |= kFlagReadsPaused;
    auto packet = std::static_pointer_cast<QueueReadPacket>(currentRead_);
    askDelegateForExtension(&QueueSocketDelegate::socketShouldTimeoutReadWithTagElapsedBytesDone, packet->tag,
                            packet->timeout, packet->bytesDone, &QueueSocket::doReadTimeoutWithExtension);
}

void QueueSocket::doReadTimeoutWithExtension(double extension) {
    if (!currentRead_) return;
    if (extension > 0) {
        std::static_pointer_cast<QueueReadPacket>(currentRead_)->timeout += extension;
        extendOperationTimer(readTimer_, extension);
        flags_ &= static_cast<std::uint16_t>(~kFlagReadsPaused);
        doReadData();
    } else {
        closeWithError(errs::readTimeoutError());
    }
}

// ---------------------------------------------------------------------------------------
// Write operations and engine

void QueueSocket::writeDataWithTimeoutTag(std::shared_ptr<const Data> data, double timeout, std::int32_t tag) {
    if (!data || data->empty()) return;
    auto packet = std::make_shared<QueueWritePacket>(std::move(data), timeout, tag);
    if (onSocketQueue() && (flags_ & kFlagStarted)) {
        takeWrite(std::move(packet));
        maybeDequeueWrite();
        return;
    }
    // Writes from other threads while the socket queue is busy gather in one inbox that one
    // block empties: a caller that queues many writes (a bulk transfer) costs the queue one
    // block for all of them instead of one each, and the engine finds them queued together
    // (doWriteData then hands several to one system call).
    std::shared_ptr<WriteInbox> inbox;
    {
        std::lock_guard g(inboxMutex_);
        if (openInbox_) {
            openInbox_->packets.push_back(std::move(packet));
            return;
        }
        inbox = openInbox_ = std::make_shared<WriteInbox>();
        inbox->packets.push_back(std::move(packet));
        inboxOpen_.store(true, std::memory_order_release);
    }
    socketQueue_->runInlineOrAsync([self = shared_from_this(), inbox = std::move(inbox)] {
        std::vector<std::shared_ptr<QueueWritePacket>> packets;
        {
            std::lock_guard g(self->inboxMutex_);
            packets.swap(inbox->packets);
            if (self->openInbox_ == inbox) {
                self->openInbox_ = nullptr;
                self->inboxOpen_.store(false, std::memory_order_release);
            }
        }
        for (auto& p : packets) self->takeWrite(std::move(p));
        self->maybeDequeueWrite();
    });
}

void QueueSocket::takeWrite(std::shared_ptr<QueueWritePacket> packet) {
    if ((flags_ & kFlagStarted) && !(flags_ & kFlagNoNewIO)) writeQueue_.push_back(std::move(packet));
}

void QueueSocket::sealWriteInbox() {
    // Another request follows the writes in the open inbox: a write after it must wait for
    // it (a TLS start, a disconnect after writing), so it starts an inbox of its own, whose
    // block is queued behind this request.
    if (!inboxOpen_.load(std::memory_order_acquire)) return;
    std::lock_guard g(inboxMutex_);
    openInbox_ = nullptr;
    inboxOpen_.store(false, std::memory_order_release);
}

void QueueSocket::maybeDequeueWrite() {
    assertOnSocketQueue();
    // A write that completes at once asks for the next one from inside doWriteData: the loop
    // further up this stack takes it, so that a long queue of writes the socket takes without
    // waiting (a bulk transfer) is written in a loop, not in a recursion as deep as the queue.
    if (dequeuingWrites_) return;
    dequeuingWrites_ = true;
    while (!currentWrite_ && (flags_ & kFlagConnected)) {
        if (writeQueue_.empty()) {
            if (flags_ & kFlagCloseAfterWrites) {
                if (flags_ & kFlagCloseAfterReads) {
                    if (readQueue_.empty() && !currentRead_) closeAsRequested();
                } else {
                    closeAsRequested();
                }
            }
            break;
        }
        currentWrite_ = std::move(writeQueue_.front());
        writeQueue_.pop_front();
        if (currentWrite_->kind() == QueuePacket::Kind::Special) {
            // Current until the handshake ends; one that ends at once lets the loop go on.
            flags_ |= kFlagStartingWriteTls;
            maybeStartTLS();
        } else {
            setupWriteTimerWithTimeout(std::static_pointer_cast<QueueWritePacket>(currentWrite_)->timeout);
            doWriteData();
        }
    }
    dequeuingWrites_ = false;
}

void QueueSocket::doWriteData() {
    ZR_DCHECK_ON_QUEUE(socketQueue_);
    const bool secure = usingSecureStream();
    if (!currentWrite_ || (flags_ & kFlagWritesPaused)) {
        if (flags_ & kFlagCanWrite) suspendWriteSource();
        return;
    }
    if (auto* sent = currentWrite_->as<QueueWritePacket>(); sent && sent->bytesDone == sent->buffer->size()) {
        // Written whole by the send of the write before it (below), also when that send
        // filled the socket.
        completeCurrentWrite();
        maybeDequeueWrite();
        return;
    }
    if (!(flags_ & kFlagCanWrite)) {
        resumeWriteSource();
        return;
    }
    if (flags_ & kFlagStartingWriteTls) {
        if (flags_ & kFlagStartingReadTls) return;
        if (!secure) suspendWriteSource();
        return;
    }
    auto packet = std::static_pointer_cast<QueueWritePacket>(currentWrite_);
    bool waiting = false;
    std::optional<Error> error;
    std::size_t written = 0;
    const std::uint8_t* bytes = packet->buffer->data() + packet->bytesDone;
    const std::size_t count = packet->buffer->size() - packet->bytesDone;
    if (secure) {
        QueueSocketTls::IoResult r = tls_->write(bytes, count);
        if (r.error)
            error = std::move(r.error);
        else if (r.eof)
            error = errs::connectionClosedError();
        else if (r.wantRead || r.wantWrite)
            waiting = true;
        else
            written = r.bytes;
        if (written > 0) noteMoved(written, true);
    } else {
        const std::uint64_t epoch = writeSource_ ? writeSource_->readinessEpoch() : 0;
        // Writes queued behind this one go out in the same call, as far as the socket takes
        // them: one system call (and one wake-up of a reader waiting at the other end) for
        // several writes of a bulk transfer. The bytes each write gets in are counted to it
        // here and reported when it becomes current.
        iovec parts[kMaxGatheredWrites + 1];
        parts[0] = {const_cast<std::uint8_t*>(bytes), count};
        std::size_t partCount = 1, offered = count;
        for (const auto& queued : writeQueue_) {
            if (partCount > kMaxGatheredWrites || offered >= kMaxGatheredBytes) break;
            auto* next = queued->as<QueueWritePacket>();
            if (!next) break;  // a TLS start: what follows it goes through the secure session
            parts[partCount++] = {const_cast<std::uint8_t*>(next->buffer->data()), next->buffer->size()};
            offered += next->buffer->size();
        }
        ssize_t r;
        if (partCount == 1) {
            r = ::send(connectedFD(), bytes, count, MSG_NOSIGNAL);
        } else {
            msghdr message{};
            message.msg_iov = parts;
            message.msg_iovlen = partCount;
            r = ::sendmsg(connectedFD(), &message, MSG_NOSIGNAL);
        }
        // No room left: a send that took less than offered, or none.
        if (writeSource_ &&
            ((r >= 0 && static_cast<std::size_t>(r) < offered) || (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))))
            writeSource_->markDrained(epoch);
        if (r >= 0) {
            noteMoved(static_cast<std::uint64_t>(r), true);
            written = std::min(static_cast<std::size_t>(r), count);
            std::size_t rest = static_cast<std::size_t>(r) - written;
            for (const auto& queued : writeQueue_) {
                if (rest == 0) break;
                auto* next = queued->as<QueueWritePacket>();
                next->bytesDone = std::min(rest, next->buffer->size());
                next->bytesSent = next->bytesDone;
                rest -= next->bytesDone;
            }
            // This write went out whole but the socket is full: the next one waits for room
            // instead of a send that would find none.
            if (static_cast<std::size_t>(r) < offered && static_cast<std::size_t>(r) >= count)
                flags_ &= static_cast<std::uint16_t>(~kFlagCanWrite);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            waiting = true;
        } else {
            error = errs::errnoErrorWithReason("Error in write() function");
        }
    }
    if (waiting) {
        flags_ &= static_cast<std::uint16_t>(~kFlagCanWrite);
        resumeWriteSource();
    }
    bool done = false;
    if (written > 0) {
        packet->bytesDone += written;
        done = packet->bytesDone == packet->buffer->size();
    }
    if (packet->bytesSent > 0) {
        // Bytes of this write that went out with the one before it: reported now, as a
        // partial write when the rest is still to go.
        written += packet->bytesSent;
        packet->bytesSent = 0;
    }
    if (done) {
        completeCurrentWrite();
        if (!error) maybeDequeueWrite();
    } else {
        if (!waiting && !error) {
            flags_ &= static_cast<std::uint16_t>(~kFlagCanWrite);
            resumeWriteSource();
        }
        if (written > 0) {
            const std::int32_t tag = packet->tag;
            notifyDelegate(QueueSocketDelegate::kWritePartialData,
                           [written, tag](QueueSocketDelegate& d, const std::shared_ptr<QueueSocket>& s) {
                               d.socketDidWritePartialDataOfLengthTag(s, written, tag);
                           });
        }
    }
    if (error) closeWithError(std::move(error));
}

void QueueSocket::completeCurrentWrite() {
    ZR_DCHECK_ON_QUEUE(socketQueue_);
    auto* packet = currentWrite_ ? currentWrite_->as<QueueWritePacket>() : nullptr;
    if (!packet) ioConsistencyFailure("Trying to complete current write when there is no current write.");
    const std::int32_t tag = packet->tag;
    notifyDelegate(
        QueueSocketDelegate::kWriteData,
        [tag](QueueSocketDelegate& d, const std::shared_ptr<QueueSocket>& s) { d.socketDidWriteDataWithTag(s, tag); });
    endCurrentWrite();
}

void QueueSocket::endCurrentWrite() {
    stopOperationTimer(writeTimer_);
    currentWrite_.reset();
}

void QueueSocket::setupWriteTimerWithTimeout(double timeout) {
    startOperationTimer(&QueueSocket::writeTimer_, timeout, &QueueSocket::doWriteTimeout);
}

void QueueSocket::doWriteTimeout() {
    ZR_DCHECK_ON_QUEUE(socketQueue_);
    flags_ |= kFlagWritesPaused;
    auto packet = std::static_pointer_cast<QueueWritePacket>(currentWrite_);
    askDelegateForExtension(&QueueSocketDelegate::socketShouldTimeoutWriteWithTagElapsedBytesDone, packet->tag,
                            packet->timeout, packet->bytesDone, &QueueSocket::doWriteTimeoutWithExtension);
}

void QueueSocket::doWriteTimeoutWithExtension(double extension) {
    if (!currentWrite_) return;
    if (extension > 0) {
        std::static_pointer_cast<QueueWritePacket>(currentWrite_)->timeout += extension;
        extendOperationTimer(writeTimer_, extension);
        flags_ &= static_cast<std::uint16_t>(~kFlagWritesPaused);
        doWriteData();
    } else {
        // The peer stopped reading: what the kernel still holds for it would stay there, and
        // keep its memory, long after the descriptor closed. The connection is reset instead.
        const linger reset{1, 0};
        for (const int fd : {socket4FD_, socket6FD_})
            if (fd != -1) ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        closeWithError(errs::writeTimeoutError());
    }
}

}  // namespace zr
