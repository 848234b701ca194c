#include "webserver/HTTPServer.h"

#include <algorithm>
#include <iterator>

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "webserver/HTTPLogging.h"
#include "webserver/HTTPRoom.h"

namespace zr {

std::shared_ptr<HTTPServer> HTTPServer::create(std::shared_ptr<platform::ServicePublisher> publisher) {
    std::shared_ptr<HTTPServer> server(new HTTPServer(std::move(publisher)));
    server->socket_ = QueueSocket::create(server, server->serverQueue_);
    std::weak_ptr<HTTPServer> weak = server;
    auto& center = platform::NotificationCenter::defaultCenter();
    server->observers_.push_back(
        center.addObserver(server, HTTPConnectionDidDieNotification, {}, [weak](const platform::Notification& n) {
            if (auto s = weak.lock()) s->connectionDidDie(n.object);
        }));
    server->observers_.push_back(
        center.addObserver(server, WebSocketDidDieNotification, {}, [weak](const platform::Notification& n) {
            if (auto s = weak.lock()) s->webSocketDidDie(n.object);
        }));
    return server;
}

HTTPServer::HTTPServer(std::shared_ptr<platform::ServicePublisher> publisher)
    : serverQueue_(platform::DispatchQueue::create("HTTPServer")),
      connectionQueue_(platform::DispatchQueue::create("HTTPConnection")),
      publisher_(publisher ? std::move(publisher) : platform::ServicePublisher::shared()) {
    connectionClass_ = [](std::shared_ptr<QueueSocket> s, std::shared_ptr<HTTPConfig> c) {
        return std::make_shared<HTTPConnection>(std::move(s), std::move(c));
    };
}

HTTPServer::~HTTPServer() {
    auto& center = platform::NotificationCenter::defaultCenter();
    for (auto id : observers_) center.removeObserverId(id);
    // Stop without waiting on the queue through shared_from_this (gone by now).
    if (netService_) netService_->stop();
    socket_->setDelegateDelegateQueue({}, nullptr);
    socket_->disconnect();
    std::vector<std::shared_ptr<HTTPConnection>> connections;
    {
        std::lock_guard lock(connectionsLock_);
        connections.swap(connections_);
        endingForRoom_.clear();
    }
    for (auto& c : connections) c->stop();
    std::vector<WebSocketEntry> webSockets;
    {
        std::lock_guard lock(webSocketsLock_);
        webSockets.swap(webSockets_);
    }
    for (auto& w : webSockets) w.stop();
}

#define HTTP_SERVER_READ(field) return serverQueue_->syncResult([&] { return field; })

std::optional<std::string> HTTPServer::documentRoot() const { HTTP_SERVER_READ(documentRoot_); }
HTTPServer::ConnectionClass HTTPServer::connectionClass() const { HTTP_SERVER_READ(connectionClass_); }
std::optional<std::string> HTTPServer::interface() const { HTTP_SERVER_READ(interface_); }
std::uint16_t HTTPServer::port() const { HTTP_SERVER_READ(port_); }
std::string HTTPServer::domain() const { HTTP_SERVER_READ(domain_); }
std::string HTTPServer::name() const { HTTP_SERVER_READ(name_); }
std::optional<std::string> HTTPServer::type() const { HTTP_SERVER_READ(type_); }
std::map<std::string, std::string> HTTPServer::TXTRecordDictionary() const { HTTP_SERVER_READ(txtRecordDictionary_); }
bool HTTPServer::isRunning() const { HTTP_SERVER_READ(isRunning_); }
HTTPLimits HTTPServer::limits() const { HTTP_SERVER_READ(limits_); }

#undef HTTP_SERVER_READ

#define HTTP_SERVER_WRITE(field, value) \
    auto self = shared_from_this();     \
    serverQueue_->async([self, v = std::move(value)]() mutable { self->field = std::move(v); })

void HTTPServer::setDocumentRoot(std::optional<std::string> root) { HTTP_SERVER_WRITE(documentRoot_, root); }
void HTTPServer::setConnectionClass(ConnectionClass connectionClass) {
    HTTP_SERVER_WRITE(connectionClass_, connectionClass);
}
void HTTPServer::setInterface(std::optional<std::string> interface) { HTTP_SERVER_WRITE(interface_, interface); }
void HTTPServer::setPort(std::uint16_t port) { HTTP_SERVER_WRITE(port_, port); }
void HTTPServer::setDomain(std::string domain) { HTTP_SERVER_WRITE(domain_, domain); }
void HTTPServer::setName(std::string name) { HTTP_SERVER_WRITE(name_, name); }
void HTTPServer::setType(std::optional<std::string> type) { HTTP_SERVER_WRITE(type_, type); }
void HTTPServer::setLimits(HTTPLimits limits) { HTTP_SERVER_WRITE(limits_, limits); }

#undef HTTP_SERVER_WRITE

void HTTPServer::setTXTRecordDictionary(std::map<std::string, std::string> txt) {
    auto self = shared_from_this();
    serverQueue_->async([self, txt = std::move(txt)] {
        self->txtRecordDictionary_ = txt;
        if (self->netService_) self->netService_->setTXTRecord(txt);
    });
}

std::uint16_t HTTPServer::listeningPort() const {
    return serverQueue_->syncResult([&]() -> std::uint16_t { return isRunning_ ? socket_->localPort() : 0; });
}

std::optional<std::string> HTTPServer::publishedName() const {
    return serverQueue_->syncResult([&]() -> std::optional<std::string> {
        if (!netService_) return std::nullopt;
        return netService_->name();
    });
}

bool HTTPServer::start(std::optional<platform::Error>* errorOut) {
    std::optional<platform::Error> error;
    const bool ok = serverQueue_->syncResult([&] {
        if (isRunning_) return true;
        // A document root of "/" would hand the whole file system to the network.
        if (documentRoot_ && standardizePath(*documentRoot_) == "/") {
            error = platform::Error::withDescription(kErrorDomain, 1, "The document root \"/\" is refused");
        } else if (socket_->acceptOnInterfacePort(interface_, port_, &error)) {
            HTTP_LOG_INFO("HTTPServer: Started HTTP server on port %hu", socket_->localPort());
            isRunning_ = true;
            publishBonjour();
            return true;
        }
        HTTP_LOG_ERROR("HTTPServer: Failed to start HTTP Server: %s",
                       error ? error->localizedDescription().c_str() : "");
        return false;
    });
    if (errorOut) *errorOut = error;
    return ok;
}

void HTTPServer::stop(bool keepExistingConnections) {
    serverQueue_->sync([&] {
        unpublishBonjour();
        socket_->disconnect();
        isRunning_ = false;
    });
    if (keepExistingConnections) return;
    // The lists are taken out under their locks, and the connections stopped and released
    // outside them: releasing may destroy a connection, whose socket then closes on the
    // connection queue (a synchronous call), while a block on that queue reporting another
    // connection's death waits for the same lock (connectionDidDie).
    std::vector<std::shared_ptr<HTTPConnection>> connections;
    {
        std::lock_guard lock(connectionsLock_);
        connections.swap(connections_);
        endingForRoom_.clear();
    }
    for (auto& c : connections) c->stop();  // returns at once; the death notice comes later
    connections.clear();
    std::vector<WebSocketEntry> webSockets;
    {
        std::lock_guard lock(webSocketsLock_);
        webSockets.swap(webSockets_);
    }
    for (auto& w : webSockets) w.stop();
    webSockets.clear();
}

void HTTPServer::addWebSocketStopping(std::shared_ptr<void> webSocket, std::function<void()> stop) {
    std::lock_guard lock(webSocketsLock_);
    webSockets_.push_back({std::move(webSocket), std::move(stop)});
}

std::size_t HTTPServer::numberOfHTTPConnections() const {
    std::lock_guard lock(connectionsLock_);
    return connections_.size();
}

std::size_t HTTPServer::numberOfWebSocketConnections() const {
    std::lock_guard lock(webSocketsLock_);
    return webSockets_.size();
}

std::size_t HTTPServer::numberOfTransfersUnderWay() const {
    std::vector<std::shared_ptr<HTTPConnection>> connections;
    {
        std::lock_guard lock(connectionsLock_);
        connections = connections_;
    }
    return connectionQueue_->syncResult([&] {
        const auto now = platform::Clock::current().now();
        return static_cast<std::size_t>(std::count_if(connections.begin(), connections.end(),
                                                      [&](const auto& c) { return c->activity(now).working; }));
    });
}

std::shared_ptr<HTTPConfig> HTTPServer::config() const {
    // Called on serverQueue_ (accept) or from outside.
    return std::make_shared<HTTPConfig>(std::const_pointer_cast<HTTPServer>(shared_from_this()), documentRoot_,
                                        connectionQueue_, limits_, storage_);
}

std::shared_ptr<platform::DispatchQueue> HTTPServer::newSocketQueueForConnectionFromAddressOnSocket(const Data&,
                                                                                                    const SocketPtr&) {
    return connectionQueue_;
}

void HTTPServer::socketDidAcceptNewSocket(const SocketPtr&, const SocketPtr& newSocket) {
    bool full = false;
    {
        std::lock_guard lock(connectionsLock_);
        full = connections_.size() - endingForRoom_.size() >= limits_.maximumConnections;
    }
    // Every newcomer is served: when the places are taken, one of those holding them makes
    // room (makeRoomFor), and what the ending ones hold stays bounded there too. Refusing
    // newcomers instead would refuse the browser as readily as a crowd.
    auto connection = connectionClass_(newSocket, config());
    if (!connection) return;
    {
        std::lock_guard lock(connectionsLock_);
        connections_.push_back(connection);
    }
    connection->start();
    // Chosen on the connection queue, after the newcomer's start there: what each connection
    // has read, and what waits to be read, is known there.
    if (full) {
        connectionQueue_->async([weak = weak_from_this(), connection, places = limits_.maximumConnections] {
            if (auto self = weak.lock()) self->makeRoomFor(connection, places, RoomWait{});
        });
    }
}

void HTTPServer::makeRoomFor(const std::shared_ptr<HTTPConnection>& newcomer, std::size_t places, RoomWait wait) {
    // Every place taken, one connection ends, or the newcomer is refused: chooseRoom
    // (HTTPRoom.cpp) holds the rules, in order, each with its reason.
    std::shared_ptr<HTTPConnection> chosen;
    std::shared_ptr<HTTPConnection> cut;
    RoomChoice choice;
    std::string described;
    bool defer = false;
    {
        std::lock_guard lock(connectionsLock_);
        const auto now = platform::Clock::current().now();
        std::vector<RoomPlace> live;
        std::vector<const std::shared_ptr<HTTPConnection>*> owners;
        for (const auto& c : connections_) {
            // One accepted after the newcomer may be listed already while its start still waits
            // behind this on the connection queue: nothing of it is known yet (not even its
            // address), and its socket takes no answer yet. It came when the places were taken,
            // so its own turn here comes after its start; until then the newcomer's turn counts
            // the places of those known.
            if (isEnding(c.get()) || !c->hasStarted()) continue;
            const auto remembered = headsCameToNothing_.find(c->peerHost());
            live.push_back({c->activity(now), c->peerHost(), c == newcomer,
                            remembered != headsCameToNothing_.end() &&
                                now - remembered->second < platform::nanosFromSeconds(kHeadMemorySeconds)});
            owners.push_back(&c);
        }
        // A newcomer ended meanwhile (another's choice, or its peer gone) wants no place.
        const bool wanting = std::any_of(live.begin(), live.end(), [](const RoomPlace& p) { return p.isNewcomer; });
        if (wanting && live.size() > places) {
            // The choice is made on what the peers sent, not on how far behind this server is: a
            // request whose head waits to be read cannot be told from one that stopped, nor from a
            // transfer about to begin, until it is read. Reads are done on the connection queue
            // ahead of a choice queued behind them, so the choice waits there for the heads that
            // waited when it was first made: a head is read a line a turn of the queue, so for as
            // long as those are read further, and a few turns more once they are not. Heads that
            // arrive meanwhile do not make it wait longer (under a storm of connects they always
            // do arrive).
            bool waiting = false;
            std::uint64_t read = 0;
            for (std::size_t i = 0; i < live.size(); ++i) {
                const auto& a = live[i].activity;
                if (live[i].isNewcomer || !a.readingHead || !a.unread) continue;
                const HTTPConnection* c = owners[i]->get();
                if (wait.turns == 0)
                    wait.heads.push_back(c);
                else if (std::find(wait.heads.begin(), wait.heads.end(), c) == wait.heads.end())
                    continue;
                waiting = true;
                read += a.received - std::min(a.received, a.waiting);
            }
            defer = waiting && wait.turns < HTTPConnection::kMaxHeaderLines &&
                    (read != wait.read || wait.stillTurns < kRoomDeferrals);
            if (defer) {
                wait.stillTurns = read != wait.read ? 0 : wait.stillTurns + 1;
                wait.read = read;
                ++wait.turns;
            }
            if (!defer) {
                choice = chooseRoom(live, places);
                chosen = *owners[choice.goes];
                const auto& activity = live[choice.goes].activity;
                described = describeActivity(activity, choice.cost);
                if (choice.spared) {
                    const auto& kept = live[*choice.spared];
                    described += "; kept " + std::string(kept.host) + "'s " +
                                 describeActivity(kept.activity, roomCost(kept.activity, kept.headsCameToNothing));
                }
                endingForRoom_.push_back({chosen.get(), false});
                if (headCameToNothing(activity)) rememberHeadCameToNothing(chosen->peerHost(), now, places);
            }
        }
        // As many again as are served may be ending at once (most end once their answer is
        // written; one that refused a request still arriving lingers a while so that its peer
        // gets the answer). Past that the one ending longest stops lingering, rather than a
        // newcomer being refused.
        const auto lingering = [](const Ending& e) { return !e.cut; };
        if (static_cast<std::size_t>(std::count_if(endingForRoom_.begin(), endingForRoom_.end(), lingering)) > places) {
            auto oldest = std::find_if(endingForRoom_.begin(), endingForRoom_.end(), lingering);
            oldest->cut = true;
            for (const auto& c : connections_)
                if (c.get() == oldest->connection) cut = c;
        }
    }
    if (chosen) {
        if (chosen == newcomer)
            HTTP_LOG_WARN("HTTPServer: Made room for a newcomer from %s: refused it (%s; %s)",
                          newcomer->peerHost().c_str(), roomRuleName(choice.rule), described.c_str());
        else
            HTTP_LOG_WARN("HTTPServer: Made room for a newcomer from %s: ended a connection from %s (%s; %s)",
                          newcomer->peerHost().c_str(), chosen->peerHost().c_str(), roomRuleName(choice.rule),
                          described.c_str());
        chosen->endToMakeRoom(places, choice.reason);
    }
    if (cut) cut->stopLingering();
    if (defer) {
        connectionQueue_->async([weak = weak_from_this(), newcomer, places, wait] {
            if (auto self = weak.lock()) self->makeRoomFor(newcomer, places, wait);
        });
    }
}

void HTTPServer::rememberHeadCameToNothing(const std::string& host, platform::MonoNanos now, std::size_t places) {
    // Bounded by the places: those forgotten first are the ones remembered longest ago.
    std::erase_if(headsCameToNothing_, [&](const auto& entry) {
        return now - entry.second >= platform::nanosFromSeconds(kHeadMemorySeconds);
    });
    headsCameToNothing_[host] = now;
    while (headsCameToNothing_.size() > 2 * places)
        headsCameToNothing_.erase(std::min_element(headsCameToNothing_.begin(), headsCameToNothing_.end(),
                                                   [](const auto& a, const auto& b) { return a.second < b.second; }));
}

bool HTTPServer::isEnding(const HTTPConnection* connection) const {
    return std::any_of(endingForRoom_.begin(), endingForRoom_.end(),
                       [&](const Ending& e) { return e.connection == connection; });
}

void HTTPServer::socketDidDisconnectWithError(const SocketPtr&, const std::optional<platform::Error>&) {
    // The listening socket's own end needs nothing.
}

void HTTPServer::connectionDidDie(const platform::Object& object) {
    std::shared_ptr<HTTPConnection> dropped;  // released outside the lock (see stop)
    std::lock_guard lock(connectionsLock_);
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [&](const auto& c) { return c.get() == object.identity(); });
    if (it == connections_.end()) return;
    dropped = std::move(*it);
    connections_.erase(it);
    std::erase_if(endingForRoom_, [&](const Ending& e) { return e.connection == dropped.get(); });
}

void HTTPServer::webSocketDidDie(const platform::Object& object) {
    std::vector<WebSocketEntry> dropped;  // released outside the lock (see stop)
    std::lock_guard lock(webSocketsLock_);
    const auto dead = std::stable_partition(webSockets_.begin(), webSockets_.end(), [&](const WebSocketEntry& w) {
        return w.webSocket.get() != object.identity();
    });
    std::move(dead, webSockets_.end(), std::back_inserter(dropped));
    webSockets_.erase(dead, webSockets_.end());
}

void HTTPServer::publishBonjour() {
    if (!type_ || !publisher_) return;
    platform::ServiceDescription d;
    d.domain = domain_;
    d.type = *type_;
    d.name = name_;
    d.port = socket_->localPort();
    d.txt = txtRecordDictionary_;
    netService_ = publisher_->publish(
        d, [d](const std::optional<std::string>& name, const std::optional<platform::Error>& error) {
            if (name) {
                HTTP_LOG_INFO("Bonjour Service Published: domain(%s) type(%s) name(%s)", d.domain.c_str(),
                              d.type.c_str(), name->c_str());
            } else {
                HTTP_LOG_WARN("Failed to Publish Service: domain(%s) type(%s) name(%s) - %s", d.domain.c_str(),
                              d.type.c_str(), d.name.c_str(), error ? error->localizedDescription().c_str() : "");
            }
        });
}

void HTTPServer::unpublishBonjour() {
    if (netService_) netService_->stop();
    netService_.reset();
}

void HTTPServer::republishBonjour() {
    auto self = shared_from_this();
    serverQueue_->async([self] {
        self->unpublishBonjour();
        self->publishBonjour();
    });
}

}  // namespace zr
