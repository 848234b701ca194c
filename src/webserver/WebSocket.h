// One web-socket connection of the early handshake drafts ("75" without a key, "76" with two
// keys and an MD5 challenge), over a socket taken over from an HTTP connection.
//
// Frames are text only: 0x00, the message's UTF-8 bytes, 0xFF. A first byte with its high bit
// set ends the web socket. Incoming frames are bounded (kMaxFrameLength); a longer one, or one
// whose text is not UTF-8, closes the socket. A version 76 key is answered whatever it holds:
// no space gives the value 0 and digits beyond 64 bits saturate, so a strange key earns a wrong
// challenge answer (which the client refuses) rather than a crash.
//
// A subclass overrides didOpen / didReceiveMessage / didClose, or a delegate is set. Creation
// goes through WebSocket::create<W>(request, socket), which makes the new object the socket's
// delegate on its own queue.
//
// Threading: the socket's callbacks and all state of the web socket run on websocketQueue;
// start, stop, sendMessage and the delegate may be used from any thread. The hooks and the
// delegate are called on websocketQueue.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Dispatch.h"
#include "sockets/QueueSocket.h"
#include "webserver/HTTPMessage.h"

namespace zr {

class WebSocket;

class WebSocketDelegate {
public:
    virtual ~WebSocketDelegate() = default;
    virtual void webSocketDidOpen(WebSocket& /*ws*/) {}
    virtual void webSocketDidReceiveMessage(WebSocket& /*ws*/, const std::string& /*msg*/) {}
    virtual void webSocketDidClose(WebSocket& /*ws*/) {}
};

class WebSocket : public QueueSocketDelegate, public std::enable_shared_from_this<WebSocket> {
public:
    // Read tags.
    static constexpr std::int32_t TAG_HTTP_REQUEST_BODY = 100;
    static constexpr std::int32_t TAG_PAYLOAD_PREFIX = 300;
    static constexpr std::int32_t TAG_MSG_PLUS_SUFFIX = 301;
    // Write tags.
    static constexpr std::int32_t TAG_HTTP_RESPONSE_HEADERS = 200;
    static constexpr std::int32_t TAG_HTTP_RESPONSE_BODY = 201;
    static constexpr std::int32_t TAG_MESSAGE = 0;

    /// The longest incoming frame text accepted, in bytes (the terminator not counted).
    static constexpr std::size_t kMaxFrameLength = 1 << 20;

    /// "Upgrade" is "WebSocket" and "Connection" is "Upgrade", both ignoring case.
    static bool isWebSocketRequest(const HTTPMessage& request);
    /// Both "Sec-WebSocket-Key1" and "Sec-WebSocket-Key2" are present.
    static bool isVersion76Request(const HTTPMessage& request);

    /// A web socket of class W (constructed from request and socket) that has taken the
    /// socket over: it is the socket's delegate on websocketQueue. Null without a socket.
    template <class W = WebSocket, class... Args>
    static std::shared_ptr<W> create(HTTPMessage request, std::shared_ptr<QueueSocket> socket, Args&&... args) {
        if (!socket) return nullptr;
        auto webSocket = std::make_shared<W>(std::move(request), std::move(socket), std::forward<Args>(args)...);
        webSocket->takeOverSocket();
        return webSocket;
    }

    WebSocket(HTTPMessage request, std::shared_ptr<QueueSocket> socket);
    ~WebSocket() override;
    WebSocket(const WebSocket&) = delete;
    WebSocket& operator=(const WebSocket&) = delete;

    std::shared_ptr<WebSocketDelegate> delegate() const;
    void setDelegate(std::weak_ptr<WebSocketDelegate> delegate);
    const std::shared_ptr<platform::DispatchQueue>& websocketQueue() const { return websocketQueue_; }
    bool isVersion76() const { return isVersion76_; }

    /// Once: version 76 reads the 8-byte request body first; version 75 answers and opens.
    void start();
    /// Disconnects the socket, which closes the web socket.
    void stop();
    /// Sends one text frame; a text that is not UTF-8 is refused (false) and nothing is sent.
    bool sendMessage(const std::string& msg);

    /// The 4 big-endian bytes of a version 76 key: its digits read as a number, divided by its
    /// count of spaces (the quotient; 0 without a space), low 32 bits.
    static std::array<std::uint8_t, 4> processKey(std::string_view key);

    // QueueSocketDelegate
    void socketDidReadDataWithTag(const SocketPtr& sock, const Data& data, std::int32_t tag) override;
    void socketDidDisconnectWithError(const SocketPtr& sock, const std::optional<platform::Error>& error) override;

protected:
    // Hooks; the defaults tell the delegate. didClose also posts WebSocketDidDieNotification
    // (object: the web socket as std::shared_ptr<WebSocket>), so an override calls it.
    virtual void didOpen();
    virtual void didReceiveMessage(const std::string& msg);
    virtual void didClose();

    const HTTPMessage& request() const { return request_; }
    std::string originResponseHeaderValue() const;
    std::string locationResponseHeaderValue() const;

private:
    void takeOverSocket();
    void readRequestBody();
    void sendResponseHeaders();
    bool sendResponseBody(const Data& requestBody);
    void readFramePrefix();
    void closeOnce();

    std::shared_ptr<platform::DispatchQueue> websocketQueue_;
    const HTTPMessage request_;
    const std::shared_ptr<QueueSocket> socket_;
    const bool isVersion76_;
    mutable std::mutex delegateLock_;
    std::weak_ptr<WebSocketDelegate> delegate_;  // delegateLock_
    // websocketQueue_:
    bool isStarted_ = false;
    bool isOpen_ = false;
    bool isClosed_ = false;
};

}  // namespace zr
