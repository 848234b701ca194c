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

    std::shared_ptr<HTTPConfig> config() const;

    void publishBonjour();
    void unpublishBonjour();
    void republishBonjour();

    // QueueSocketDelegate (listening socket)
    /// The connection queue: an accepted socket and its connection share one queue, so the
    /// socket's reports and the connection's next request need no hand-over between threads.
    std::shared_ptr<platform::DispatchQueue> newSocketQueueForConnectionFromAddressOnSocket(
        const Data& address, const SocketPtr& listeningSocket) override;
    void socketDidAcceptNewSocket(const SocketPtr& sock, const SocketPtr& newSocket) override;
    void socketDidDisconnectWithError(const SocketPtr& sock, const std::optional<platform::Error>& error) override;

    static constexpr const char* kErrorDomain = "HTTPServerErrorDomain";

private:
    HTTPServer(std::shared_ptr<platform::ServicePublisher> publisher);
    void connectionDidDie(const platform::Object& object);
    /// How long a choice of room has waited behind the reading of heads on the connection queue:
    /// the turns in all, those since the heads were last read further, and the bytes of them read.
    /// Only as identities: a connection ended meanwhile is simply no longer among the live ones.
    struct RoomWait {
        std::uint32_t turns = 0;
        int stillTurns = 0;
        std::uint64_t read = 0;
        /// The connections whose heads waited to be read when the choice was first made.
        std::vector<const HTTPConnection*> heads;
    };
    /// On the connection queue, once `newcomer` has been started: when more than `places`
    /// connections are served, one ends or the newcomer is refused, as chooseRoom (HTTPRoom.h)
    /// rules. While a request's head that waited at its first turn waits to be read, the choice
    /// waits behind its reading on the queue, for as long as those heads are read further,
    /// kRoomDeferrals turns more, and HTTPConnection::kMaxHeaderLines turns at most. When more than `places` are
    /// ending, the one ending longest stops lingering.
    void makeRoomFor(const std::shared_ptr<HTTPConnection>& newcomer, std::size_t places, RoomWait wait);
    /// How many turns of the queue the choice of room waits behind heads not read further.
    static constexpr int kRoomDeferrals = 4;
    /// Under connectionsLock_.
    bool isEnding(const HTTPConnection* connection) const;
    /// Under connectionsLock_: a connection from `host` was ended with part of a head in that
    /// had stopped or was slow (headCameToNothing, HTTPRoom.h).
    void rememberHeadCameToNothing(const std::string& host, platform::MonoNanos now, std::size_t places);
    /// How long an address whose head came to nothing is remembered: its heads are slow, not
    /// only just begun, for that long after. A crowd opens its connections again within a
    /// moment; a person's client sends its heads whole, so the memory does not touch it.
    static constexpr double kHeadMemorySeconds = 60;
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
    std::vector<std::shared_ptr<HTTPConnection>> connections_;
    // Those of connections_ told to end to make room, in that order, until their death notice:
    // they hold no place, and are not chosen again. `cut`: told to stop lingering since.
    struct Ending {
        const HTTPConnection* connection;
        bool cut;
    };
    std::vector<Ending> endingForRoom_;
    // The addresses whose heads came to nothing lately, and when (rememberHeadCameToNothing).
    std::map<std::string, platform::MonoNanos> headsCameToNothing_;
    mutable std::mutex webSocketsLock_;
    struct WebSocketEntry {
        std::shared_ptr<void> webSocket;
        std::function<void()> stop;
    };
    std::vector<WebSocketEntry> webSockets_;
    std::vector<std::uint64_t> observers_;
};

}  // namespace zr
