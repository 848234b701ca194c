#include "webserver/HTTPConnection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <utility>

#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/URL.h"
#include "platform/Uuid.h"
#include "webserver/HTTPAuthenticationRequest.h"
#include "webserver/HTTPLogging.h"
#include "webserver/HTTPServer.h"
#include "webserver/HTTPUtilities.h"
#include "webserver/WebSocket.h"

namespace zr {

namespace {

constexpr double kNoTimeout = -1;

Data crlf() { return QueueSocket::CRLFData(); }

// "Content-Length": one or more decimal digits and nothing else.
std::optional<std::uint64_t> parseContentLength(const std::string& text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    if (!parseStringIntoUInt64(text, &value)) return std::nullopt;
    return value;
}

}  // namespace

HTTPConnection::HTTPConnection(std::shared_ptr<QueueSocket> socket, std::shared_ptr<HTTPConfig> config)
    : connectionQueue_(config && config->queue() ? config->queue() : platform::DispatchQueue::create("HTTPConnection")),
      socket_(std::move(socket)),
      config_(std::move(config)),
      request_(HTTPMessage::initEmptyRequest()),
      exchangeStart_(platform::Clock::current().now()) {}

HTTPConnection::~HTTPConnection() {
    if (headTimer_) headTimer_->cancel();
    if (socket_) {
        socket_->setDelegateDelegateQueue({}, nullptr);
        socket_->disconnect();
    }
    if (httpResponse_) httpResponse_->connectionDidClose();
}

void HTTPConnection::start() {
    auto self = shared_from_this();
    // Called on the server's queue, where nothing may wait for the connection queue: work on
    // that queue waits for the server's (the published name on the upload page), so a
    // synchronous hop from here deadlocked when a browser opened a connection while another
    // one's page was being made. The delegate is set without waiting, and the rest runs on the
    // connection queue, after it: the socket's queue runs blocks in order.
    // Once the connection is the socket's delegate, socket_ belongs to the connection queue
    // (a disconnect report there resets it): use a copy taken before.
    auto sock = socket_;
    if (sock) sock->setDelegateDelegateQueue(weak_from_this(), connectionQueue_);
    connectionQueue_->async([self, sock] {
        if (self->started_) return;
        self->started_ = true;
        // A peer that left before the connection became the socket's delegate (an accepted
        // connection already closed, as a crowd leaves while the server waits for descriptors)
        // was reported to the server, not here: without this the connection would never die.
        if (sock && sock->isDisconnected()) {
            self->socketDidDisconnectWithError(sock, std::nullopt);
            return;
        }
        if (sock) {
            // Heads and bodies go out as separate writes: without this, a small reply waits for
            // the peer's delayed acknowledgement of its head.
            sock->performBlock([sock] {
                const int one = 1;
                if (const int fd = sock->socketFD(); fd >= 0)
                    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            });
        }
        self->startConnection();
    });
}

void HTTPConnection::stop() {
    auto self = shared_from_this();
    connectionQueue_->async([self] {
        if (self->socket_) self->socket_->disconnect();
    });
}

void HTTPConnection::startConnection() {
    ZR_DCHECK_ON_QUEUE(connectionQueue_);
    if (isSecureServer()) {
        auto certificates = sslIdentityAndCertificates();
        if (certificates.isArray() && certificates.count() > 0) {
            socket_->startTLS(platform::Value::dictionary({
                {kCFStreamSSLIsServer, platform::Value(true)},
                {kCFStreamSSLCertificates, certificates},
                {kCFStreamSSLLevel, platform::Value(kCFStreamSocketSecurityLevelNegotiatedSSL)},
            }));
        }
    }
    startReadingRequest();
}

void HTTPConnection::startReadingRequest() {
    if (!socket_) return;
    beginExchange();
    startHeadDeadline();
    socket_->readDataToDataWithTimeoutMaxLengthTag(crlf(), kNoTimeout, kMaxHeaderLineLength, HTTP_REQUEST_HEADER);
}

void HTTPConnection::beginExchange() {
    exchangeStart_ = platform::Clock::current().now();
    sentBeforeExchange_ = socket_ ? socket_->bytesSent() : 0;
    receivedBeforeExchange_ = socket_ ? socket_->bytesReceived() : 0;
    bodyArriving_ = false;
    headBytes_ = 0;
    credentialsChecked_ = false;
    if (socket_) socket_->markReceiving();
}

double HTTPConnection::currentHeadSeconds() const {
    // From the first byte the socket read of it to the last: how long the peer took to send
    // what has come. Bytes still waiting to be read, and a hand-over a busy queue has not made
    // yet, are this server's delay, not the peer's.
    if (!socket_ || socket_->bytesReceived() <= receivedBeforeExchange_) return 0;
    const platform::MonoNanos first =
        socket_->firstReceivedAt() != 0 ? std::max(socket_->firstReceivedAt(), exchangeStart_) : exchangeStart_;
    return std::max(0.0, platform::secondsFromNanos(socket_->lastReceivedAt() - first));
}

double HTTPConnection::currentArrival(platform::MonoNanos now, platform::MonoNanos unreadFor, bool buffered) const {
    if (headDeadline_ == 0 || !socket_) return 0;
    // A new connection's request is on its way from the start; a kept-alive one's next request
    // from its first byte (the wait for it before is idleness, not arrival).
    const bool received = socket_->bytesReceived() > receivedBeforeExchange_;
    platform::MonoNanos begin = exchangeStart_;
    if (replies_ > 0) {
        if (!received && unreadFor < 0) return 0;
        begin = received && socket_->firstReceivedAt() != 0 ? std::max(socket_->firstReceivedAt(), exchangeStart_)
                                                            : now - std::max<platform::MonoNanos>(unreadFor, 0);
    }
    // To the last byte that came when all of it is here (bytes waiting to be read are this
    // server's delay); while the peer may still be sending, to now.
    platform::MonoNanos end = now;
    if (unreadFor >= 0)
        end = now - unreadFor;
    else if (buffered)
        end = std::max(socket_->lastReceivedAt(), begin);
    return std::max(0.0, platform::secondsFromNanos(end - begin));
}

void HTTPConnection::endArrival(bool whole) {
    if (headDeadline_ != 0 && socket_) {
        // A whole head ended with its last byte, which has been read; one cut short, with what
        // came of it.
        const auto now = platform::Clock::current().now();
        const std::uint64_t held = handed_ + socket_->currentReadBytesDone();
        arrivalBefore_ += whole ? currentArrival(now, -1, true)
                                : currentArrival(now, socket_->unreadFor(), socket_->bytesReceived() > held);
    }
    headDeadline_ = 0;
}

HTTPConnection::Activity HTTPConnection::activity(platform::MonoNanos now) const {
    ZR_DCHECK_ON_QUEUE(connectionQueue_);
    // Kept up to date as the socket reads and writes: no system call here, so that weighing every
    // connection for each newcomer costs what the places hold, whatever a crowd sends. What the
    // socket has read counts whether or not the connection has been handed it yet, and bytes
    // waiting in the descriptor (as its readiness tells) make a request that has just arrived no
    // idle one. What the connection sends counts as the socket takes it, so that a reply read
    // slowly shows its pace before a whole write of it is done.
    std::uint64_t bytes = 0;
    std::uint64_t sent = 0;
    std::uint64_t buffered = 0;
    platform::MonoNanos unreadFor = -1;
    double recent = 0;
    bool roomToWrite = false;
    if (socket_) {
        sent = socket_->bytesSent() - std::min(socket_->bytesSent(), sentBeforeExchange_);
        bytes = sent + socket_->bytesReceived() - std::min(socket_->bytesReceived(), receivedBeforeExchange_);
        // Read by the socket but neither handed to this connection (its hand-over queued behind
        // this, on a busy connection queue) nor held by the read it asked for (that one waits for
        // more): a whole head there is no head that stopped.
        const std::uint64_t held = handed_ + socket_->currentReadBytesDone();
        buffered = socket_->bytesReceived() - std::min(socket_->bytesReceived(), held);
        unreadFor = socket_->unreadFor();
        roomToWrite = socket_->mayHaveRoomToWrite();
        recent = socket_->pace().bytesPerSecond(now, exchangeStart_, kActivityLeastSeconds);
    }
    const bool unread = buffered > 0 || unreadFor >= 0;
    const double seconds = std::max(0.0, platform::secondsFromNanos(now - exchangeStart_));
    const bool replying = sent > 0 || !writeSizes_.empty();
    const bool answered = replies_ > 0 || replying;
    const bool silent = !answered && !unread && (!socket_ || socket_->bytesReceived() == 0);
    const std::uint64_t received = bytes - sent;  // of this exchange, read by the socket
    const platform::MonoNanos lastByte =
        socket_ && received > 0 ? std::max(socket_->lastReceivedAt(), exchangeStart_) : exchangeStart_;
    // A transfer under way: a body arriving, or a reply not yet all taken by the socket. Bytes
    // of the body waiting here, or room in the socket for a reply's next bytes, mean the peer
    // keeps up and this server is behind (a busy machine): that is no fault of the peer's.
    const bool transferring = bodyArriving_ || !writeSizes_.empty() || (httpResponse_ && sentResponseHeaders_);
    const bool peerKeepsUp = (bodyArriving_ && unread) || (!writeSizes_.empty() && roomToWrite);
    const bool working = !endingForRoom_ && transferring && (recent >= kSlowBytesPerSecond || peerKeepsUp);
    Activity a;
    a.seconds = seconds;
    a.bytesPerSecond = static_cast<double>(bytes) / std::max(seconds, kActivityLeastSeconds);
    a.recentBytesPerSecond = recent;
    a.answered = answered;
    a.silent = silent;
    a.readingHead = headDeadline_ != 0;
    a.unread = unread;
    a.waitedSeconds = unreadFor >= 0 ? platform::secondsFromNanos(unreadFor) : -1;
    a.received = received;
    a.waiting = buffered;
    if (a.readingHead && received > 0) a.headSeconds = headSecondsBefore_ + currentHeadSeconds();
    a.arrivalSeconds = arrivalBefore_ + currentArrival(now, unreadFor, buffered > 0);
    a.stalled = a.readingHead && received > 0 && !unread;
    // Quiet since the last byte came; bytes waiting in the descriptor came when it became ready.
    const platform::MonoNanos heardAt = unreadFor >= 0 ? std::max(lastByte, now - unreadFor) : lastByte;
    a.quietSeconds = buffered > 0 ? 0.0 : std::max(0.0, platform::secondsFromNanos(now - heardAt));
    a.replying = replying;
    a.keptAliveIdle = replies_ > 0 && !replying && bytes == 0 && !unread && !transferring && !httpResponse_;
    a.working = working;
    return a;
}

void HTTPConnection::endToMakeRoom(std::size_t places, RoomReason reason) {
    ZR_DCHECK_ON_QUEUE(connectionQueue_);
    if (!socket_ || dead_ || endingForRoom_) return;
    endingForRoom_ = true;
    const Activity now = activity(platform::Clock::current().now());
    const bool replying = !writeSizes_.empty() || sentResponseHeaders_ || httpResponse_;
    // A kept-alive connection is closed without an answer also when its next request has begun to
    // arrive: its client sends that request again on a new connection, as it does whenever a
    // kept-alive connection turns out closed, where a 503 would be the end of it. It sees the
    // end of the stream first and what it sends meanwhile is dropped: closed over bytes unread
    // (a request arriving just as it was chosen), the socket would answer with a reset, and a
    // client whose upload is cut by a reset mid-body gives the upload up instead of sending it
    // again.
    const bool keptAlive = replies_ > 0;
    // The server's log says which was chosen and why (HTTPServer::makeRoomFor).
    if (replying) {
        socket_->disconnect();
        return;
    }
    endArrival();
    if (keptAlive) {
        socket_->disconnectAfterWritingLingering();
        return;
    }
    // The answer says why. Only a peer still sending needs the socket to linger after it: one
    // that has sent nothing loses nothing when it closes at once, and so a crowd of connections
    // that send nothing holds no place once it is displaced.
    std::string why = "Busy: this server serves " + std::to_string(places) + " connections at once, ";
    switch (reason) {
        case RoomReason::LeastDone:
            why += std::string("all were taken, and this one ") +
                   (now.silent ? "had sent no request" : "had done least for its request") +
                   ", so it gave its place to a newer one. Try again.\n";
            break;
        case RoomReason::TransfersUnderWay:
            why +=
                "and all of them are taken by transfers under way, which are not cut for a newcomer. "
                "Try again when one has ended.\n";
            break;
        case RoomReason::AddressPastShare:
            why +=
                "all were taken, and the address this one came from holds more than its share of them while "
                "other addresses want theirs. Try again when one of them has ended.\n";
            break;
        case RoomReason::GaveWayToAnotherAddress:
            why +=
                "all were taken, and the address this one came from held more than its share of them, so this "
                "one gave its place to another address. Try again when one of them has ended.\n";
            break;
        case RoomReason::RequestsJustBegun:
            why +=
                "and all of them are taken by transfers under way, which are not cut for a newcomer, and by "
                "requests that have only just begun. Try again in a moment.\n";
            break;
        case RoomReason::OnePlaceEachAddress:
            why +=
                "and each of them is taken by another address, one apiece, so no address holds more than its "
                "share to give one up. Try again when one has ended.\n";
            break;
    }
    // A request only begun shows what it is within a moment: that is when to try again.
    const int retryAfter =
        reason == RoomReason::RequestsJustBegun ? static_cast<int>(std::ceil(kSilentGraceSeconds)) : kRetryAfterSeconds;
    writeFinalReplyWithBody(503, Data(why.begin(), why.end()), "text/plain; charset=utf-8", !now.silent, retryAfter);
}

void HTTPConnection::stopLingering() {
    ZR_DCHECK_ON_QUEUE(connectionQueue_);
    lingerOnClose_ = false;
    if (socket_) socket_->stopLingering();
}

double HTTPConnection::idleTimeout() const { return config_ ? config_->limits().idleTimeout : kHeaderTimeout; }

std::optional<double> HTTPConnection::socketShouldTimeoutReadWithTagElapsedBytesDone(const SocketPtr&, std::int32_t,
                                                                                     double, std::size_t bytesDone) {
    ZR_DCHECK_ON_QUEUE(connectionQueue_);
    // A body that still arrives, however slowly, gets another period; one that stopped does not.
    if (bytesDone <= readProgress_) return 0.0;
    readProgress_ = bytesDone;
    return idleTimeout();
}

std::optional<double> HTTPConnection::socketShouldTimeoutWriteWithTagElapsedBytesDone(const SocketPtr&, std::int32_t,
                                                                                      double, std::size_t bytesDone) {
    ZR_DCHECK_ON_QUEUE(connectionQueue_);
    if (bytesDone <= writeProgress_) {
        HTTP_LOG_WARN("HTTPConnection[%p]: Reply not read in time", static_cast<void*>(this));
        return 0.0;
    }
    writeProgress_ = bytesDone;
    return idleTimeout();
}

void HTTPConnection::startHeadDeadline() {
    headDeadline_ = platform::Clock::current().now() + platform::nanosFromSeconds(idleTimeout());
    if (!headTimerArmed_) armHeadTimer();
}

void HTTPConnection::armHeadTimer() {
    if (dead_) return;
    if (!headTimer_) {
        headTimer_ = platform::DispatchSource::makeTimerSource(connectionQueue_);
        headTimer_->setEventHandler([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->headTimerFired();
        });
        headTimer_->setTimer(platform::DispatchTime{headDeadline_});
        headTimer_->resume();
    } else {
        headTimer_->setTimer(platform::DispatchTime{headDeadline_});
    }
    headTimerArmed_ = true;
}

void HTTPConnection::headTimerFired() {
    ZR_DCHECK_ON_QUEUE(connectionQueue_);
    headTimerArmed_ = false;
    if (headDeadline_ == 0 || !socket_) return;  // no head being read now
    if (platform::Clock::current().now() < headDeadline_) {
        armHeadTimer();  // a later head than the one the timer was set for
        return;
    }
    HTTP_LOG_WARN("HTTPConnection[%p]: Request head not received in time", static_cast<void*>(this));
    endArrival();
    socket_->disconnect();
}

// ---- Reading requests

void HTTPConnection::socketDidReadDataWithTag(const SocketPtr&, const Data& data, std::int32_t tag) {
    ZR_DCHECK_ON_QUEUE(connectionQueue_);
    auto self = shared_from_this();
    handed_ += data.size();
    readProgress_ = 0;  // the next read is timed afresh
    if (!socket_ || endingForRoom_) return;
    if (tag == HTTP_REQUEST_HEADER)
        onRequestLine(data);
    else
        onBodyData(data, tag);
}

void HTTPConnection::onRequestLine(const Data& data) {
    if (!request_) request_ = HTTPMessage::initEmptyRequest();
    headBytes_ += data.size();
    if (!request_->appendData(data)) {
        HTTP_LOG_WARN("HTTPConnection[%p]: Malformed request", static_cast<void*>(this));
        handleInvalidRequest(&data);
        return;
    }
    if (!request_->isHeaderComplete()) {
        if (++numHeaderLines_ > kMaxHeaderLines) {
            socket_->disconnect();
        } else {
            socket_->readDataToDataWithTimeoutMaxLengthTag(crlf(), kNoTimeout, kMaxHeaderLineLength,
                                                           HTTP_REQUEST_HEADER);
        }
        return;
    }
    endArrival(true);
    headSecondsBefore_ += currentHeadSeconds();
    const std::string method = request_->method();
    const std::string uri = request_->url();
    const auto transferEncoding = request_->headerField("Transfer-Encoding");
    const auto contentLength = request_->headerField("Content-Length");
    const bool expectsBody = expectsRequestBodyFromMethodAtPath(method, uri);
    if (expectsBody) {
        if (transferEncoding && equalsIgnoringCase(*transferEncoding, "chunked")) {
            requestContentLength_ = kChunkedBody;
        } else if (!contentLength) {
            HTTP_LOG_WARN("HTTPConnection[%p]: Method expects request body, but had no specified Content-Length",
                          static_cast<void*>(this));
            handleInvalidRequest(nullptr);
            return;
        } else if (auto length = parseContentLength(*contentLength)) {
            requestContentLength_ = *length;
        } else {
            HTTP_LOG_WARN("HTTPConnection[%p]: Unable to parse Content-Length header into a valid number",
                          static_cast<void*>(this));
            handleInvalidRequest(nullptr);
            return;
        }
    } else {
        if (contentLength) {
            const auto length = parseContentLength(*contentLength);
            if (!length) {
                HTTP_LOG_WARN("HTTPConnection[%p]: Unable to parse Content-Length header into a valid number",
                              static_cast<void*>(this));
                handleInvalidRequest(nullptr);
                return;
            }
            if (*length != 0) {
                HTTP_LOG_WARN("HTTPConnection[%p]: Method not expecting request body had non-zero Content-Length",
                              static_cast<void*>(this));
                handleInvalidRequest(nullptr);
                return;
            }
        }
        requestContentLength_ = 0;
        requestContentLengthReceived_ = 0;
    }
    if (!supportsMethodAtPath(method, uri)) {
        handleUnknownMethod(method);
        return;
    }
    const Expectation expect = expectation();
    if (expect == Expectation::Unknown) {
        // An expectation this server does not know cannot be met; whatever body follows is
        // read and dropped while the socket lingers.
        HTTP_LOG_WARN("HTTP Server: Error 417 - Expectation Failed: %s (%s)",
                      request_->headerField("Expect").value_or("").c_str(), uri.c_str());
        writeErrorReply(417, true, "close");
        return;
    }
    if (!expectsBody) {
        replyToHTTPRequest();
        return;
    }
    if (requestContentLength_ != kChunkedBody && requestContentLength_ > maximumRequestBodyLength()) {
        handleRequestBodyTooLarge();
        return;
    }
    // A client that waits for the go-ahead is told now when its request will be refused
    // whatever its body, instead of after sending it all for nothing.
    const bool waitsForContinue = expect == Expectation::Continue && requestContentLength_ > 0;
    if (waitsForContinue) {
        refusingBeforeBody_ = true;
        if (refuseBeforeBody()) return;
        refusingBeforeBody_ = false;
    }
    releaseBodyRoom();  // whatever a body cut short before held
    const std::uint64_t room = roomForRequestBody();
    bodyRoomBounded_ = room != UINT64_MAX;
    if (requestContentLength_ != kChunkedBody && requestContentLength_ > room) {
        refuseForStorage();
        return;
    }
    // The first window is held from now on, so that a body arriving at the same time does not
    // count on this room; the rest is asked for as the body arrives.
    if (bodyRoomBounded_ && requestContentLength_ != kChunkedBody)
        holdBodyRoom(std::min(requestContentLength_, HTTPStorageLedger::kBodyWindow));
    requestContentLengthReceived_ = 0;
    bodyArriving_ = requestContentLength_ > 0;
    if (waitsForContinue) writeContinue();
    prepareForBodyWithSize(requestContentLength_);
    if (requestContentLength_ == 0) {
        endBody();
        replyToHTTPRequest();
    } else if (requestContentLength_ == kChunkedBody) {
        socket_->readDataToDataWithTimeoutMaxLengthTag(crlf(), idleTimeout(), kMaxChunkSizeLineLength,
                                                       HTTP_REQUEST_CHUNK_SIZE);
    } else {
        readBody(HTTP_REQUEST_BODY, requestContentLength_);
    }
}

HTTPConnection::Expectation HTTPConnection::expectation() const {
    // An HTTP/1.0 client cannot have meant it: its expectation is ignored.
    if (!request_ || request_->version() != kHTTPVersion1_1) return Expectation::None;
    const auto field = request_->headerField("Expect");
    if (!field) return Expectation::None;
    const auto first = field->find_first_not_of(" \t");
    if (first == std::string::npos) return Expectation::None;
    const std::string value = field->substr(first, field->find_last_not_of(" \t") - first + 1);
    return equalsIgnoringCase(value, "100-continue") ? Expectation::Continue : Expectation::Unknown;
}

bool HTTPConnection::refuseBeforeBody() {
    // Checked once per request: a Digest answer's count may not be taken twice.
    if (isPasswordProtected(requestURI().value_or(""))) {
        if (!isAuthenticated()) {
            handleAuthenticationFailed();
            return true;
        }
        credentialsChecked_ = true;
    }
    return false;
}

void HTTPConnection::writeContinue() {
    // A client that has begun to send its body (it stopped waiting, or never meant to) needs
    // no go-ahead: bytes beyond the head have come in, or wait to be read.
    const std::uint64_t received =
        socket_->bytesReceived() - std::min(socket_->bytesReceived(), receivedBeforeExchange_);
    int waiting = 0;
    if (const int fd = socket_->socketFD(); fd >= 0 && ::ioctl(fd, FIONREAD, &waiting) != 0) waiting = 0;
    if (received > headBytes_ || waiting > 0) return;
    static const std::string kContinue = std::string(kHTTPVersion1_1) + " 100 Continue\r\n\r\n";
    // An interim answer is not the reply: the exchange does not count as answered for it (its
    // bytes are taken out of what the exchange has sent).
    sentBeforeExchange_ += kContinue.size();
    socket_->writeDataWithTimeoutTag(Data(kContinue.begin(), kContinue.end()), idleTimeout(), HTTP_CONTINUE_RESPONSE);
}

void HTTPConnection::readBody(std::int32_t tag, std::uint64_t remaining) {
    socket_->readDataToLengthWithTimeoutTag(static_cast<std::size_t>(std::min(remaining, kPostChunkSize)),
                                            idleTimeout(), tag);
}

void HTTPConnection::onBodyData(const Data& data, std::int32_t tag) {
    switch (tag) {
        case HTTP_REQUEST_BODY:
            requestContentLengthReceived_ += data.size();
            if (!takeBodyRoom(data.size())) {
                refuseForStorage();
                return;
            }
            processBodyData(data);
            if (!socket_) return;
            if (requestContentLengthReceived_ < requestContentLength_) {
                readBody(HTTP_REQUEST_BODY, requestContentLength_ - requestContentLengthReceived_);
            } else {
                endBody();
                replyToHTTPRequest();
            }
            return;
        case HTTP_REQUEST_CHUNK_SIZE: {
            const auto parsed = parseChunkSizeLine(std::span<const std::uint8_t>(data.data(), data.size()));
            if (!parsed) {
                HTTP_LOG_WARN("HTTPConnection[%p]: Method expects chunk size, but received something else",
                              static_cast<void*>(this));
                handleInvalidRequest(nullptr);
                return;
            }
            const std::uint64_t size = *parsed;
            requestChunkSize_ = size;
            requestChunkSizeReceived_ = 0;
            if (size > 0) {
                readBody(HTTP_REQUEST_CHUNK_DATA, size);
            } else {
                socket_->readDataToDataWithTimeoutMaxLengthTag(crlf(), idleTimeout(), kMaxHeaderLineLength,
                                                               HTTP_REQUEST_CHUNK_FOOTER);
            }
            return;
        }
        case HTTP_REQUEST_CHUNK_DATA:
            requestContentLengthReceived_ += data.size();
            requestChunkSizeReceived_ += data.size();
            if (requestContentLengthReceived_ > maximumRequestBodyLength()) {
                handleRequestBodyTooLarge();
                return;
            }
            if (!takeBodyRoom(data.size())) {
                refuseForStorage();
                return;
            }
            processBodyData(data);
            if (!socket_) return;
            if (requestChunkSizeReceived_ < requestChunkSize_) {
                readBody(HTTP_REQUEST_CHUNK_DATA, requestChunkSize_ - requestChunkSizeReceived_);
            } else {
                socket_->readDataToLengthWithTimeoutTag(2, idleTimeout(), HTTP_REQUEST_CHUNK_TRAILER);
            }
            return;
        case HTTP_REQUEST_CHUNK_TRAILER:
            if (data != crlf()) {
                HTTP_LOG_WARN("HTTPConnection[%p]: Method expects chunk trailer, but is missing",
                              static_cast<void*>(this));
                handleInvalidRequest(nullptr);
                return;
            }
            socket_->readDataToDataWithTimeoutMaxLengthTag(crlf(), idleTimeout(), kMaxChunkSizeLineLength,
                                                           HTTP_REQUEST_CHUNK_SIZE);
            return;
        case HTTP_REQUEST_CHUNK_FOOTER:
            if (++numHeaderLines_ > kMaxHeaderLines) {
                socket_->disconnect();
                return;
            }
            if (data.size() >= 3) {
                socket_->readDataToDataWithTimeoutMaxLengthTag(crlf(), idleTimeout(), kMaxHeaderLineLength,
                                                               HTTP_REQUEST_CHUNK_FOOTER);
            } else {
                endBody();
                replyToHTTPRequest();
            }
            return;
        default: return;
    }
}

void HTTPConnection::holdBodyRoom(std::uint64_t bytes) {
    if (!config_) return;
    config_->storage().hold(bytes);
    bodyRoomHeld_ += bytes;
}

bool HTTPConnection::takeBodyRoom(std::uint64_t bytes) {
    if (!config_ || !bodyRoomBounded_) return true;
    const std::uint64_t arrived = bodyRoomArrived_ + bytes;
    if (arrived > bodyRoomHeld_) {
        // The room is asked again: bodies that began since hold some of it, and the disk may
        // have filled.
        const std::uint64_t room = roomForRequestBody();
        if (arrived - bodyRoomHeld_ > room) return false;
        const std::uint64_t end =
            requestContentLength_ == kChunkedBody ? maximumRequestBodyLength() : requestContentLength_;
        const std::uint64_t window = std::max(arrived, std::min(end, arrived + HTTPStorageLedger::kBodyWindow));
        holdBodyRoom(std::min(room, window - bodyRoomHeld_));
    }
    config_->storage().arrive(bytes);
    bodyRoomArrived_ = arrived;
    return true;
}

void HTTPConnection::refuseForStorage() {
    releaseBodyRoom();
    handleInsufficientStorage();
}

void HTTPConnection::releaseBodyRoom() {
    if (!config_ || !bodyRoomBounded_) return;
    config_->storage().release(bodyRoomHeld_, bodyRoomArrived_);
    bodyRoomHeld_ = 0;
    bodyRoomArrived_ = 0;
    bodyRoomBounded_ = false;
}

void HTTPConnection::endBody() {
    bodyArriving_ = false;
    finishBody();
    releaseBodyRoom();
}

// ---- Choosing the reply

void HTTPConnection::replyToHTTPRequest() {
    ZR_DCHECK_ON_QUEUE(connectionQueue_);
    if (!request_ || !socket_) return;
    const std::string version = request_->version();
    if (version != kHTTPVersion1_1 && version != kHTTPVersion1_0) {
        handleVersionNotSupported(version);
        return;
    }
    const std::string uri = requestURI().value_or("");
    // Password protection applies to every path, the upgrade path included.
    if (isPasswordProtected(uri) && !credentialsChecked_ && !isAuthenticated()) {
        handleAuthenticationFailed();
        return;
    }
    if (isWebSocketRequest()) {
        auto webSocket = webSocketForURI(uri);
        if (!webSocket) {
            handleResourceNotFound();
            return;
        }
        startWebSocket(webSocket);
        return;
    }
    httpResponse_ = httpResponseForMethodURI(request_->method(), uri);
    if (httpResponse_)
        sendResponseHeadersAndBody();
    else
        handleResourceNotFound();
}

bool HTTPConnection::isWebSocketRequest() { return request_ && WebSocket::isWebSocketRequest(*request_); }

void HTTPConnection::startWebSocket(const std::shared_ptr<WebSocket>& webSocket) {
    webSocket->start();
    if (auto server = config_ ? config_->server() : nullptr) server->addWebSocket(webSocket);
    if (socket_->delegate().get() != static_cast<QueueSocketDelegate*>(this)) {
        socket_.reset();
        die();
    } else {
        HTTP_LOG_ERROR("HTTPConnection[%p]: WebSocket forgot to set itself as socket delegate",
                       static_cast<void*>(this));
        socket_->disconnect();
    }
}

bool HTTPConnection::supportsMethodAtPath(const std::string& method, const std::string&) {
    return method == "GET" || method == "HEAD";
}

bool HTTPConnection::expectsRequestBodyFromMethodAtPath(const std::string& method, const std::string&) {
    return method == "POST" || method == "PUT";
}

// ---- Authentication

namespace {

constexpr double kNonceLifetime = 300;

// Nonces issued by any connection, with the monotonic time each was issued. Connections of
// different servers run on different queues, so the list has its own lock.
struct RecentNonces {
    std::mutex mutex;
    std::map<std::string, platform::MonoNanos> issued;
};
RecentNonces& recentNonces() {
    static RecentNonces list;
    return list;
}

void pruneRecentNonces(RecentNonces& list, platform::MonoNanos now) {
    for (auto it = list.issued.begin(); it != list.issued.end();)
        it = now - it->second >= platform::nanosFromSeconds(kNonceLifetime) ? list.issued.erase(it) : std::next(it);
}

bool isRecentNonce(const std::string& nonce) {
    auto& list = recentNonces();
    std::lock_guard lock(list.mutex);
    pruneRecentNonces(list, platform::Clock::current().now());
    return list.issued.count(nonce) != 0;
}

}  // namespace

std::string HTTPConnection::generateNonce() {
    std::string nonce = platform::newUUIDString();
    auto& list = recentNonces();
    std::lock_guard lock(list.mutex);
    const auto now = platform::Clock::current().now();
    pruneRecentNonces(list, now);
    list.issued[nonce] = now;
    return nonce;
}

bool HTTPConnection::isAuthenticated() {
    if (!request_) return false;
    const HTTPAuthenticationRequest auth(*request_);
    if (useDigestAccessAuthentication()) {
        if (!auth.isDigest() || !auth.username() || !auth.nonce() || !auth.uri() || !auth.response()) return false;
        // The answer must be for our realm: a response computed for another realm
        // (or another server's challenge) is not accepted.
        if (auth.realm() != realm()) return false;
        const auto password = passwordForUser(*auth.username());
        if (!password) return false;
        if (request_->url() != *auth.uri()) return false;
        if (*auth.nonce() != nonce_) {
            if (!isRecentNonce(*auth.nonce())) return false;
            nonce_ = *auth.nonce();
            lastNC_ = 0;
        }
        std::int32_t nc = 0;
        if (auth.nc()) {
            char* end = nullptr;
            const unsigned long long v = std::strtoull(auth.nc()->c_str(), &end, 16);
            nc = v > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(v);
        }
        if (nc <= lastNC_) return false;  // replayed count
        lastNC_ = nc;
        const auto hex = [](const std::string& s) { return hexStringValue(md5Digest(Data(s.begin(), s.end()))); };
        const std::string ha1 = hex(*auth.username() + ":" + *auth.realm() + ":" + *password);
        const std::string ha2 = hex(request_->method() + ":" + *auth.uri());
        const std::string expected = hex(ha1 + ":" + *auth.nonce() + ":" + auth.nc().value_or("") + ":" +
                                         auth.cnonce().value_or("") + ":" + auth.qop().value_or("") + ":" + ha2);
        return expected == *auth.response();
    }
    if (!auth.isBasic() || !auth.base64Credentials()) return false;
    const Data decoded = base64Decoded(*auth.base64Credentials());
    const std::string text(decoded.begin(), decoded.end());
    const auto colon = text.find(':');
    if (colon == std::string::npos) return false;
    const auto expected = passwordForUser(text.substr(0, colon));
    return expected && *expected == text.substr(colon + 1);
}

void HTTPConnection::addDigestAuthChallenge(HTTPMessage& response) {
    response.setHeaderFieldValue("WWW-Authenticate",
                                 "Digest realm=\"" + realm() + "\", qop=\"auth\", nonce=\"" + generateNonce() + "\"");
}

void HTTPConnection::addBasicAuthChallenge(HTTPMessage& response) {
    response.setHeaderFieldValue("WWW-Authenticate", "Basic realm=\"" + realm() + "\"");
}

std::optional<std::string> HTTPConnection::requestURI() {
    if (!request_) return std::nullopt;
    return request_->url();
}

HTTPConnection::Params HTTPConnection::parseParams(const std::string& query) {
    Params result;
    std::size_t start = 0;
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string_view piece = std::string_view(query).substr(start, end - start);
        start = end + 1;
        const auto eq = piece.find('=');
        if (piece.empty() || eq == std::string_view::npos || eq == 0) continue;
        const auto key = platform::percentUnescape(piece.substr(0, eq));
        if (!key) continue;
        result[*key] = platform::percentUnescape(piece.substr(eq + 1));
    }
    return result;
}

std::optional<HTTPConnection::Params> HTTPConnection::parseGetParams() {
    if (!request_ || !request_->isHeaderComplete()) return std::nullopt;
    const std::string& url = request_->url();
    const auto q = url.find('?');
    if (q == std::string::npos) return std::nullopt;
    auto end = url.find('#', q);
    return parseParams(url.substr(q + 1, end == std::string::npos ? std::string::npos : end - q - 1));
}

std::vector<std::string> HTTPConnection::directoryIndexFileNames() { return {"index.html", "index.htm"}; }

std::optional<std::string> HTTPConnection::filePathForURI(const std::string& path) {
    return filePathForURIAllowDirectory(path, false);
}

std::optional<std::string> HTTPConnection::filePathForURIAllowDirectory(const std::string& path, bool allowDirectory) {
    const auto& configured = config_ ? config_->documentRoot() : std::nullopt;
    if (!configured || configured->empty()) {
        HTTP_LOG_WARN("HTTPConnection[%p]: No configured document root", static_cast<void*>(this));
        return std::nullopt;
    }
    const std::string root = standardizePath(*configured);
    // Serving the whole file system is never what is meant.
    if (root.empty() || root == "/" || root.front() != '/') {
        HTTP_LOG_WARN("HTTPConnection[%p]: Document root is invalid file path", static_cast<void*>(this));
        return std::nullopt;
    }
    // The path part of the target (an absolute-form target loses its scheme and host).
    std::string_view target(path);
    if (const auto scheme = target.find("://"); scheme != std::string_view::npos && target.front() != '/') {
        const auto slash = target.find('/', scheme + 3);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    target = target.substr(0, target.find_first_of("?#"));
    // Decode first, then resolve dot segments, then check the prefix: an encoded ".." or
    // "/" can never climb out of the root.
    const auto decoded = platform::percentUnescape(target);
    if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
    const std::string full = standardizePath(root + "/" + *decoded);
    if (full != root && full.compare(0, root.size() + 1, root + "/") != 0) {
        HTTP_LOG_WARN("HTTPConnection[%p]: Request for file outside document root", static_cast<void*>(this));
        return std::nullopt;
    }
    if (allowDirectory) return full;
    // The entry itself (a link is not followed here), whether it exists and what it is.
    auto look = [this](const std::string& candidate) -> std::optional<PathLook> {
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) != 0) return std::nullopt;
        PathLook l{candidate, S_ISDIR(st.st_mode), S_ISLNK(st.st_mode), st};
        pathLook_ = l;
        return l;
    };
    if (const auto entry = look(full); entry && entry->isDirectory) {
        for (const auto& name : directoryIndexFileNames()) {
            const std::string candidate = full + "/" + name;
            if (const auto index = look(candidate); index && !index->isDirectory) return candidate;
        }
        return std::nullopt;
    }
    return full;
}

std::shared_ptr<HTTPResponse> HTTPConnection::httpResponseForMethodURI(const std::string&, const std::string& path) {
    pathLook_.reset();
    const auto filePath = filePathForURIAllowDirectory(path, false);
    std::optional<PathLook> look;
    look.swap(pathLook_);
    if (!filePath) return nullptr;
    // What the path names (through a link, so a link to a folder is a folder): whether it is
    // there, whether it is a folder, and its length. The mapping's own look serves when it
    // was of this path and not of a link.
    if (look && look->path == *filePath && !look->isLink) {
        if (look->isDirectory) return nullptr;
        return std::make_shared<HTTPFileResponse>(*filePath, look->attributes, weak_from_this());
    }
    struct stat st {};
    if (::stat(filePath->c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return nullptr;
    return std::make_shared<HTTPFileResponse>(*filePath, st, weak_from_this());
}

// ---- Error replies

void HTTPConnection::writeErrorReply(int status, bool close, const char* connectionHeader) {
    bodyArriving_ = false;  // whatever still comes of a body is no longer taken in
    if (refusingBeforeBody_) {
        // The body this request announced may still come: it is not taken for a next request.
        close = true;
        connectionHeader = "close";
    }
    auto response = HTTPMessage::initResponseWithStatusCodeDescriptionVersion(status, std::nullopt, kHTTPVersion1_1);
    response.setHeaderFieldValue("Content-Length", "0");
    if (connectionHeader) response.setHeaderFieldValue("Connection", connectionHeader);
    if (status == 503) response.setHeaderFieldValue("Retry-After", std::to_string(kRetryAfterSeconds));
    if (status == 401) {
        if (useDigestAccessAuthentication())
            addDigestAuthChallenge(response);
        else
            addBasicAuthChallenge(response);
    }
    if (close) lingerOnClose_ = true;
    writeData(preprocessErrorResponse(response), idleTimeout(), close ? HTTP_FINAL_RESPONSE : HTTP_RESPONSE);
}

void HTTPConnection::handleRequestBodyTooLarge() {
    HTTP_LOG_WARN("HTTP Server: Error 413 - Payload Too Large (%s)", requestURI().value_or("").c_str());
    writeErrorReply(413, true, "close");
}

void HTTPConnection::handleInsufficientStorage() {
    HTTP_LOG_WARN("HTTP Server: Error 507 - Insufficient Storage (%s)", requestURI().value_or("").c_str());
    writeErrorReply(507, true, "close");
}

void HTTPConnection::writeFinalReplyWithBody(int status, const Data& body, const std::string& contentType,
                                             bool linger, int retryAfter) {
    bodyArriving_ = false;  // whatever still comes of a body is no longer taken in
    auto response = HTTPMessage::initResponseWithStatusCodeDescriptionVersion(status, std::nullopt, kHTTPVersion1_1);
    response.setHeaderFieldValue("Content-Length", std::to_string(body.size()));
    response.setHeaderFieldValue("Content-Type", contentType);
    response.setHeaderFieldValue("Connection", "close");
    if (status == 503) response.setHeaderFieldValue("Retry-After", std::to_string(retryAfter));
    response.setBody(body);
    lingerOnClose_ = linger;
    writeData(preprocessErrorResponse(response), idleTimeout(), HTTP_FINAL_RESPONSE);
}

void HTTPConnection::handleVersionNotSupported(const std::string& version) {
    HTTP_LOG_WARN("HTTP Server: Error 505 - Version Not Supported: %s (%s)", version.c_str(),
                  requestURI().value_or("").c_str());
    writeErrorReply(505, false);
}

void HTTPConnection::handleAuthenticationFailed() { writeErrorReply(401, false); }

void HTTPConnection::handleInvalidRequest(const Data*) {
    HTTP_LOG_WARN("HTTP Server: Error 400 - Bad Request (%s)", requestURI().value_or("").c_str());
    writeErrorReply(400, true, "close");
}

void HTTPConnection::handleUnknownMethod(const std::string& method) {
    HTTP_LOG_WARN("HTTP Server: Error 405 - Method Not Allowed: %s (%s)", method.c_str(),
                  requestURI().value_or("").c_str());
    writeErrorReply(405, true, "close");
}

void HTTPConnection::handleResourceNotFound() { writeErrorReply(404, false); }

std::string HTTPConnection::dateAsString(platform::Date date) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = static_cast<std::time_t>(date.unixTime());
    // Every reply carries the date: format each second once per thread.
    thread_local std::optional<std::time_t> cachedSecond;
    thread_local std::string cachedText;
    if (cachedSecond == t) return cachedText;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday, months[tm.tm_mon],
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    cachedSecond = t;
    cachedText = buf;
    return cachedText;
}

Data HTTPConnection::preprocessResponse(HTTPMessage& response) {
    response.setHeaderFieldValue("Date", dateAsString(platform::Clock::current().wallNow()));
    response.setHeaderFieldValue("Accept-Ranges", "bytes");
    if (httpResponse_)
        for (const auto& [k, v] : httpResponse_->httpHeaders()) response.setHeaderFieldValue(k, v);
    return response.messageData();
}

Data HTTPConnection::preprocessErrorResponse(HTTPMessage& response) { return preprocessResponse(response); }

// ---- After writes, and the end of a connection

void HTTPConnection::socketDidWriteDataWithTag(const SocketPtr&, std::int32_t tag) {
    ZR_DCHECK_ON_QUEUE(connectionQueue_);
    auto self = shared_from_this();
    writeProgress_ = 0;                         // the next write is timed afresh
    if (tag == HTTP_CONTINUE_RESPONSE) return;  // never counted among the reply's writes
    if (!writeSizes_.empty()) writeSizes_.pop_front();
    switch (tag) {
        case HTTP_PARTIAL_RESPONSE_BODY:
        case HTTP_CHUNKED_RESPONSE_BODY:
        case HTTP_PARTIAL_RANGE_RESPONSE_BODY:
        case HTTP_PARTIAL_RANGES_RESPONSE_BODY:
            if (!responseDataSizes_.empty()) responseDataSizes_.pop_front();
            break;
        default: break;
    }
    switch (tag) {
        case HTTP_PARTIAL_RESPONSE_BODY:
        case HTTP_CHUNKED_RESPONSE_FOOTER:
            if (httpResponse_) continueSendingStandardResponseBody();
            return;
        case HTTP_PARTIAL_RANGE_RESPONSE_BODY:
            if (httpResponse_) continueSendingSingleRangeResponseBody();
            return;
        case HTTP_PARTIAL_RANGES_RESPONSE_BODY:
            if (httpResponse_) continueSendingMultiRangeResponseBody();
            return;
        case HTTP_RESPONSE:
        case HTTP_FINAL_RESPONSE: {
            if (!responseDataSizes_.empty()) responseDataSizes_.pop_front();
            ++replies_;
            const bool close = tag == HTTP_FINAL_RESPONSE || shouldDie() || endingForRoom_ || refusingBeforeBody_;
            if (httpResponse_) httpResponse_->connectionDidClose();
            finishResponse();
            if (close) {
                if (socket_ && lingerOnClose_)
                    socket_->disconnectAfterWritingLingering();
                else if (socket_)
                    socket_->disconnect();
            } else {
                request_ = HTTPMessage::initEmptyRequest();
                numHeaderLines_ = 0;
                sentResponseHeaders_ = false;
                startReadingRequest();
            }
            return;
        }
        default: return;
    }
}

void HTTPConnection::socketDidDisconnectWithError(const SocketPtr&, const std::optional<platform::Error>&) {
    ZR_DCHECK_ON_QUEUE(connectionQueue_);
    auto self = shared_from_this();
    endArrival();
    if (socket_) socket_->setDelegateDelegateQueue({}, nullptr);
    socket_.reset();
    die();
}

bool HTTPConnection::shouldDie() {
    if (!request_) return false;
    const auto connection = request_->headerField("Connection");
    const std::string& version = request_->version();
    if (version == kHTTPVersion1_1) return connection && equalsIgnoringCase(*connection, "close");
    if (version == kHTTPVersion1_0) return !connection || !equalsIgnoringCase(*connection, "Keep-Alive");
    return false;
}

void HTTPConnection::finishResponse() {
    request_.reset();
    httpResponse_.reset();
    ranges_.reset();
    ranges_headers_.clear();
    ranges_boundry_.clear();
}

void HTTPConnection::die() {
    ZR_DCHECK_ON_QUEUE(connectionQueue_);
    if (dead_) return;
    dead_ = true;
    releaseBodyRoom();
    endArrival();
    if (headTimer_) headTimer_->cancel();
    if (httpResponse_) {
        httpResponse_->connectionDidClose();
        httpResponse_.reset();
    }
    platform::NotificationCenter::defaultCenter().postNotificationName(HTTPConnectionDidDieNotification,
                                                                       platform::Object(shared_from_this()));
}

}  // namespace zr
