/*
 * Answers an early web-socket handshake on a socket taken over from an HTTP connection, then
 * trades text frames over it. After start, a version 75 request is answered at once, while version
 * 76 first waits for the 8-byte body that its answer digests; both then reach didOpen. From there
 * the reads drive themselves: one prefix byte, the text up to its terminator, the next prefix,
 * with the tag of each finished read telling what comes next. A stop, a bad frame and a lost
 * connection all end in closeOnce, on websocketQueue_, which keeps the state flags free of races.
 */
#include "webserver/WebSocket.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/ByteOrder.h"
#include "platform/NotificationCenter.h"
#include "platform/Utf8.h"
#include "webserver/HTTPLogging.h"
#include "webserver/HTTPServer.h"
#include "webserver/HTTPUtilities.h"

namespace zr {

namespace {

constexpr double kSocketNoTimeout = -1;
constexpr std::size_t kRequestBodyLength = 8;

bool headerEquals(const HTTPMessage& request, std::string_view name, std::string_view expected) {
    const auto value = request.headerField(name);
    return value && equalsIgnoringCase(*value, expected);
}

// The view borrows the bytes of data: it must not outlive them, and length must not exceed their
// count.
std::string_view textOf(const Data& data, std::size_t length) {
    return {reinterpret_cast<const char*>(data.data()), length};
}

}  // namespace

bool WebSocket::isWebSocketRequest(const HTTPMessage& request) {
    return headerEquals(request, "Upgrade", "WebSocket") && headerEquals(request, "Connection", "Upgrade");
}

bool WebSocket::isVersion76Request(const HTTPMessage& request) {
    return request.headerField("Sec-WebSocket-Key1") && request.headerField("Sec-WebSocket-Key2");
}

// The version is read from request_, as the parameter has been moved from by then; this relies on
// request_ being declared before isVersion76_. The socket's delegate cannot be set here, because
// weak_from_this is empty until a shared_ptr owns the object.
WebSocket::WebSocket(HTTPMessage request, std::shared_ptr<QueueSocket> socket)
    : websocketQueue_(platform::DispatchQueue::create("WebSocket")),
      request_(std::move(request)),
      socket_(std::move(socket)),
      isVersion76_(isVersion76Request(request_)) {}

// The delegate comes off before the disconnect, so no report is aimed at an object being
// destroyed. The hooks are not told here: didClose needs shared_from_this, which throws once the
// last owner is gone.
WebSocket::~WebSocket() {
    if (socket_) {
        socket_->setDelegateDelegateQueue({}, nullptr);
        socket_->disconnect();
    }
}

// The socket gets a weak reference, since the web socket owns the socket and a strong one back
// would keep both alive.
void WebSocket::takeOverSocket() {
    socket_->synchronouslySetDelegateDelegateQueue(weak_from_this(), websocketQueue_);
}

// The lock covers only the promotion to a strong reference, so a hook runs unlocked and may itself
// call setDelegate.
std::shared_ptr<WebSocketDelegate> WebSocket::delegate() const {
    std::lock_guard lock(delegateLock_);
    return delegate_.lock();
}

void WebSocket::setDelegate(std::weak_ptr<WebSocketDelegate> delegate) {
    std::lock_guard lock(delegateLock_);
    delegate_ = std::move(delegate);
}

void WebSocket::start() {
    auto self = shared_from_this();
    websocketQueue_->async([self] {
        // Tested on the queue, so starts from several threads still give one handshake.
        if (self->isStarted_) return;
        self->isStarted_ = true;
        if (!self->isVersion76_) {
            self->sendResponseHeaders();
            self->didOpen();
            return;
        }
        self->readRequestBody();
    });
}

// Closes here rather than on the socket's report: the server drops its reference when it
// stops, and the web socket may be gone before that report would arrive.
void WebSocket::stop() {
    auto self = shared_from_this();
    websocketQueue_->async([self] {
        self->socket_->disconnect();
        self->closeOnce();
    });
}

void WebSocket::readRequestBody() {
    socket_->readDataToLengthWithTimeoutTag(kRequestBodyLength, kSocketNoTimeout, TAG_HTTP_REQUEST_BODY);
}

std::string WebSocket::originResponseHeaderValue() const {
    if (auto origin = request_.headerField("Origin")) return *origin;
    return "http://localhost:" + std::to_string(socket_->localPort());
}

std::string WebSocket::locationResponseHeaderValue() const {
    const std::string scheme = socket_->isSecure() ? "wss" : "ws";
    if (auto host = request_.headerField("Host")) return scheme + "://" + *host + request_.url();
    return scheme + "://localhost:" + std::to_string(socket_->localPort()) + request_.url();
}

void WebSocket::sendResponseHeaders() {
    auto response = HTTPMessage::initResponseWithStatusCodeDescriptionVersion(101, "Web Socket Protocol Handshake",
                                                                              kHTTPVersion1_1);
    response.setHeaderFieldValue("Upgrade", "WebSocket");
    response.setHeaderFieldValue("Connection", "Upgrade");
    response.setHeaderFieldValue(isVersion76_ ? "Sec-WebSocket-Origin" : "WebSocket-Origin",
                                 originResponseHeaderValue());
    response.setHeaderFieldValue(isVersion76_ ? "Sec-WebSocket-Location" : "WebSocket-Location",
                                 locationResponseHeaderValue());
    socket_->writeDataWithTimeoutTag(response.messageData(), kSocketNoTimeout, TAG_HTTP_RESPONSE_HEADERS);
}

std::array<std::uint8_t, 4> WebSocket::processKey(std::string_view key) {
    // Digits read as a signed 64-bit number (saturating, never overflowing), divided by
    // the count of spaces; no space gives 0 rather than a division by zero.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t number = 0;
    std::int64_t spaces = 0;
    for (const char c : key) {
        if (c >= '0' && c <= '9') {
            const std::int64_t digit = c - '0';
            // The limit is tested before multiplying, so the product never overflows. At
            // 922337203685477580 a digit 7 still fits, giving exactly kMax, while an 8 saturates;
            // once at kMax, each further digit leaves it there.
            number = number > (kMax - digit) / 10 ? kMax : number * 10 + digit;
        } else if (c == ' ') {
            ++spaces;
        }
    }
    std::array<std::uint8_t, 4> bytes;
    // A key "3 1 2" has the digits 312 and two spaces, so 156, stored as 00 00 00 9C.
    platform::storeBigEndian32(bytes.data(), static_cast<std::uint32_t>(spaces == 0 ? 0 : number / spaces));
    return bytes;
}

bool WebSocket::sendResponseBody(const Data& requestBody) {
    if (!isVersion76_ || requestBody.size() != kRequestBodyLength) return false;
    const auto key1 = processKey(request_.headerField("Sec-WebSocket-Key1").value_or(""));
    const auto key2 = processKey(request_.headerField("Sec-WebSocket-Key2").value_or(""));
    // key1 value, key2 value, then the 8-byte body.
    Data challenge(key1.size() + key2.size() + kRequestBodyLength);
    auto out = std::copy(key1.begin(), key1.end(), challenge.begin());
    out = std::copy(key2.begin(), key2.end(), out);
    std::copy(requestBody.begin(), requestBody.end(), out);
    socket_->writeDataWithTimeoutTag(md5Digest(challenge), kSocketNoTimeout, TAG_HTTP_RESPONSE_BODY);
    return true;
}

void WebSocket::readFramePrefix() { socket_->readDataToLengthWithTimeoutTag(1, kSocketNoTimeout, TAG_PAYLOAD_PREFIX); }

bool WebSocket::sendMessage(const std::string& msg) {
    // Valid UTF-8 never holds 0xFF, so the text cannot end its frame early.
    if (!platform::isValidUtf8(msg)) {
        HTTP_LOG_WARN("WebSocket[%p]: Refusing to send a message that is not UTF-8", static_cast<void*>(this));
        return false;
    }
    // The text "hi" becomes 00 68 69 FF. A result of true means handed to the socket, not received
    // by the peer.
    Data frame;
    frame.reserve(msg.size() + 2);
    frame.push_back(0x00);
    frame.insert(frame.end(), msg.begin(), msg.end());
    frame.push_back(0xFF);
    socket_->writeDataWithTimeoutTag(std::move(frame), kSocketNoTimeout, TAG_MESSAGE);
    return true;
}

// An override has to call this, or no frame is ever read: the first prefix read is queued here,
// before the delegate hears of the opening.
void WebSocket::didOpen() {
    isOpen_ = true;
    readFramePrefix();
    if (auto d = delegate()) d->webSocketDidOpen(*this);
}

void WebSocket::didReceiveMessage(const std::string& msg) {
    if (auto d = delegate()) d->webSocketDidReceiveMessage(*this, msg);
}

void WebSocket::didClose() {
    if (auto d = delegate()) d->webSocketDidClose(*this);
    platform::NotificationCenter::defaultCenter().postNotificationName(WebSocketDidDieNotification,
                                                                      platform::Object(shared_from_this()));
}

// The peer's close byte, a refused frame and the socket's end all close; the hooks hear it
// once. Messages already sent still go out (an echo just before the close byte is not lost).
void WebSocket::closeOnce() {
    socket_->disconnectAfterWriting();
    if (isClosed_) return;
    // Set before the hook runs, so a close that comes from within the hook does not tell it a
    // second time.
    isClosed_ = true;
    isOpen_ = false;
    didClose();
}

void WebSocket::socketDidReadDataWithTag(const SocketPtr&, const Data& data, std::int32_t tag) {
    // Holds the object through the hooks, which may drop its last outside owner.
    auto self = shared_from_this();
    if (isClosed_) return;
    switch (tag) {
        case TAG_HTTP_REQUEST_BODY:
            // The headers are written before the body is checked, since the digest must follow
            // them on the wire; a refused body therefore closes after a 101.
            sendResponseHeaders();
            if (!sendResponseBody(data)) {
                closeOnce();
                return;
            }
            didOpen();
            return;
        case TAG_PAYLOAD_PREFIX:
            if (data.empty() || data[0] > 0x7F) {
                closeOnce();
                return;
            }
            // The cap counts the terminator; a longer frame ends the read with an error,
            // which disconnects the socket.
            socket_->readDataToDataWithTimeoutMaxLengthTag(Data{0xFF}, kSocketNoTimeout, kMaxFrameLength + 1,
                                                           TAG_MSG_PLUS_SUFFIX);
            return;
        case TAG_MSG_PLUS_SUFFIX: {
            const std::string_view text = textOf(data, data.empty() ? 0 : data.size() - 1);
            if (!platform::isValidUtf8(text)) {
                HTTP_LOG_WARN("WebSocket[%p]: Frame is not UTF-8, closing", static_cast<void*>(this));
                closeOnce();
                return;
            }
            didReceiveMessage(std::string(text));
            // Asked for only after the hook returns, so messages reach it one at a time and in
            // order.
            if (!isClosed_) readFramePrefix();
            return;
        }
        default:
            return;
    }
}

void WebSocket::socketDidDisconnectWithError(const SocketPtr&, const std::optional<platform::Error>&) {
    auto self = shared_from_this();
    closeOnce();
}

}  // namespace zr
