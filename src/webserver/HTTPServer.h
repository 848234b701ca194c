// The embedded web server's listener: one listening socket, one connection object per
// accepted socket, the lists of live connections and web sockets, and publication of the
// server as a network service.
//
// Threading: the fields and start/stop run on serverQueue; property readers, start and stop
// wait on it, writers do not (so a setter followed by start from the same thread is in force
// for that start). None may be called from serverQueue itself, and the server must not be
// destroyed there. Connections and their sockets run on the one shared connection queue;
// the two lists have their own locks because death notices arrive on that queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/Error.h"
#include "platform/Object.h"
#include "platform/ServicePublishing.h"
#include "sockets/QueueSocket.h"
#include "webserver/HTTPConfig.h"
#include "webserver/HTTPConnection.h"
#include "webserver/HTTPRoom.h"

namespace zr {

inline constexpr const char* WebSocketDidDieNotification = "WebSocketDidDie";

class HTTPServer : public QueueSocketDelegate, public std::enable_shared_from_this<HTTPServer> {
public:
    /// Makes the connection object for an accepted socket (the connection class).
    using ConnectionClass =
        std::function<std::shared_ptr<HTTPConnection>(std::shared_ptr<QueueSocket>, std::shared_ptr<HTTPConfig>)>;

    /// A server publishing through `publisher` (the process-wide one when null).
    static std::shared_ptr<HTTPServer> create(std::shared_ptr<platform::ServicePublisher> publisher = nullptr);
    ~HTTPServer() override;

    std::optional<std::string> documentRoot() const;
    ConnectionClass connectionClass() const;
    std::optional<std::string> interface() const;
    std::uint16_t port() const;
    std::string domain() const;
    std::string name() const;
    std::optional<std::string> type() const;
    std::map<std::string, std::string> TXTRecordDictionary() const;

    void setDocumentRoot(std::optional<std::string> root);
    void setConnectionClass(ConnectionClass connectionClass);
    template <class T>
    void setConnectionClass() {
        setConnectionClass(
            [](std::shared_ptr<QueueSocket> s, std::shared_ptr<HTTPConfig> c) -> std::shared_ptr<HTTPConnection> {
                return std::make_shared<T>(std::move(s), std::move(c));
            });
    }
    void setInterface(std::optional<std::string> interface);
    void setPort(std::uint16_t port);
    void setDomain(std::string domain);
    void setName(std::string name);
    void setType(std::optional<std::string> type);
    void setTXTRecordDictionary(std::map<std::string, std::string> txt);
    /// The bounds on what peers may cost (HTTPConfig.h); connections accepted after the call
    /// take them.
    HTTPLimits limits() const;
    void setLimits(HTTPLimits limits);

    /// The bound port while running (the one the system chose for port 0), else 0.
    std::uint16_t listeningPort() const;
    /// The name the service was published under; null when not published.
    std::optional<std::string> publishedName() const;

    bool start(std::optional<platform::Error>* error = nullptr);
    void stop() { stop(false); }
    void stop(bool keepExistingConnections);
    bool isRunning() const;

    /// Registers a web socket that took a connection's socket over; `stop` ends it.
    template <class W>
    void addWebSocket(const std::shared_ptr<W>& webSocket) {
        addWebSocketStopping(webSocket, [webSocket] { webSocket->stop(); });
    }
    void addWebSocketStopping(std::shared_ptr<void> webSocket, std::function<void()> stop);
    std::size_t numberOfHTTPConnections() const;
    std::size_t numberOfWebSocketConnections() const;
    /// The connections holding a transfer under way (HTTPConnection::Activity::working): those
    /// a full server does not end for a newcomer. Not on the connection queue.
    std::size_t numberOfTransfersUnderWay() const;
    /// The connections refused at accept so far (refusesAtAccept).
    std::size_t numberRefusedAtAccept() const { return refusedAtAccept_.load(); }

    std::shared_ptr<HTTPConfig> config() const;

    void publishBonjour();
    void unpublishBonjour();
    void republishBonjour();

    // QueueSocketDelegate (listening socket)
    /// The connection queue: an accepted socket and its connection share one queue, so the
    /// socket's reports and the connection's next request need no hand-over between threads.
    std::shared_ptr<platform::DispatchQueue> newSocketQueueForConnectionFromAddressOnSocket(
        const Data& address, const SocketPtr& listeningSocket) override;
    /// On the listening socket's queue: a storm of connects is refused here (refusesAtAccept).
    std::optional<Data> socketRefusalForConnectionFromAddress(const Data& address,
                                                              const SocketPtr& listeningSocket) override;
    void socketDidAcceptNewSocket(const SocketPtr& sock, const SocketPtr& newSocket) override;
    void socketDidDisconnectWithError(const SocketPtr& sock, const std::optional<platform::Error>& error) override;

    static constexpr const char* kErrorDomain = "HTTPServerErrorDomain";

private:
    HTTPServer(std::shared_ptr<platform::ServicePublisher> publisher);
    void connectionDidDie(const platform::Object& object);
    /// On the connection queue, once `newcomer` has been started there: it takes its place, and
    /// when more than `places` hold one, one of them ends or the newcomer is refused, as
    /// chooseRoom (HTTPRoom.h) rules, from what each connection has done so far: the choice is
    /// made at once, in work bounded by the places. When more than `places` are ending, the one
    /// ending longest stops lingering.
    void place(const std::shared_ptr<HTTPConnection>& newcomer, std::size_t places);
    /// As a connection is accepted from `host`: whether it is refused at once (answered and
    /// closed without a connection of its own) because the server has as many waiting for
    /// their place or ending as it has places, and `host` has as many of them as any other
    /// address (or far more are waiting than that: then anyone). A storm of connects so stays
    /// bounded in descriptors and in the connection queue's work, and a newcomer from another
    /// address still gets its turn. Under connectionsLock_.
    bool refusesAtAccept(const std::string& host, std::size_t places) const;
    /// The reply to a connection refused at accept.
    static Data refusalAtAccept(std::size_t places);
    void webSocketDidDie(const platform::Object& object);

    std::shared_ptr<platform::DispatchQueue> serverQueue_;
    std::shared_ptr<platform::DispatchQueue> connectionQueue_;
    std::shared_ptr<platform::ServicePublisher> publisher_;
    // serverQueue_:
    std::shared_ptr<QueueSocket> socket_;
    std::optional<std::string> documentRoot_;
    ConnectionClass connectionClass_;
    std::optional<std::string> interface_;
    std::uint16_t port_ = 0;
    std::string domain_ = "local.";
    std::optional<std::string> type_;
    std::string name_;
    std::map<std::string, std::string> txtRecordDictionary_;
    std::shared_ptr<platform::PublishedService> netService_;
    bool isRunning_ = false;
    HTTPLimits limits_;
    // What the connections hold and know of the stored bytes; used on connectionQueue_ only.
    std::shared_ptr<HTTPStorageLedger> storage_ = std::make_shared<HTTPStorageLedger>();
    // connectionsLock_ / webSocketsLock_:
    mutable std::mutex connectionsLock_;
    // Every connection accepted and not yet dead, in the order accepted, with the address it
    // came from and where it stands: waiting for its place (started, and placed, on the
    // connection queue), holding one, or told to end to make room (until its death notice: it
    // holds no place, and is not chosen again; `cut`: told to stop lingering since).
    struct Held {
        std::shared_ptr<HTTPConnection> connection;
        std::string host;
        enum class State { Waiting, Placed, Ending } state = State::Waiting;
        bool cut = false;
        std::uint64_t endingSince = 0;  // the order in which they were told to end
    };
    std::vector<Held> connections_;
    // Of connections_, those not holding a place (waiting for it, or ending), by address.
    std::map<std::string, std::size_t, std::less<>> notPlacedByHost_;
    std::size_t notPlaced_ = 0;
    std::uint64_t endings_ = 0;
    void setState(Held& held, Held::State state);
    // What the choices of room remember of the addresses (connection queue, under the lock).
    RoomMemory roomMemory_;
    // The address of the connection being accepted (server queue), and the places as the
    // listening socket's queue reads them (set at start).
    std::string acceptedHost_;
    std::atomic<std::size_t> acceptPlaces_{0};
    mutable std::mutex webSocketsLock_;
    struct WebSocketEntry {
        std::shared_ptr<void> webSocket;
        std::function<void()> stop;
    };
    std::vector<WebSocketEntry> webSockets_;
    std::vector<std::uint64_t> observers_;
    std::atomic<std::size_t> refusedAtAccept_{0};
};

}  // namespace zr
