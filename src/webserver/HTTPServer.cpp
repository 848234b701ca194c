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
    std::vector<Held> connections;
    {
        std::lock_guard lock(connectionsLock_);
        for (auto& held : connections_) setState(held, Held::State::Placed);  // out of the counts
        connections.swap(connections_);
    }
    for (auto& c : connections) c.connection->stop();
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
        acceptPlaces_.store(limits_.maximumConnections);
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
    std::vector<Held> connections;
    {
        std::lock_guard lock(connectionsLock_);
        // Out of the counts of those waiting: connections accepted meanwhile, counted as they
        // came, are counted still.
        for (auto& held : connections_) setState(held, Held::State::Placed);
        connections.swap(connections_);
    }
    for (auto& c : connections) c.connection->stop();  // returns at once; the death notice comes later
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
        for (const auto& held : connections_)
            if (held.state == Held::State::Placed) connections.push_back(held.connection);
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

std::optional<Data> HTTPServer::socketRefusalForConnectionFromAddress(const Data& address, const SocketPtr&) {
    const std::string host = QueueSocket::peerHostFromAddress(address).value_or("");
    const std::size_t places = acceptPlaces_.load();
    {
        std::lock_guard lock(connectionsLock_);
        if (!refusesAtAccept(host, places)) {
            // Counted as waiting for its place from now on, so that a burst accepted before any of
            // it reaches the server's queue is counted as it comes.
            ++notPlacedByHost_[host];
            ++notPlaced_;
            return std::nullopt;
        }
    }
    refusedAtAccept_.fetch_add(1, std::memory_order_relaxed);
    HTTP_LOG_WARN("HTTPServer: Refused a connection from %s as it came: as many as the places wait or end",
                  host.c_str());
    return refusalAtAccept(places);
}

std::shared_ptr<platform::DispatchQueue> HTTPServer::newSocketQueueForConnectionFromAddressOnSocket(
    const Data& address, const SocketPtr&) {
    // On the server's queue, with the accepted socket's report (socketDidAcceptNewSocket) next,
    // in the same block.
    acceptedHost_ = QueueSocket::peerHostFromAddress(address).value_or("");
    return connectionQueue_;
}

bool HTTPServer::refusesAtAccept(const std::string& host, std::size_t places) const {
    if (notPlaced_ < places) return false;
    if (notPlaced_ >= 3 * places) return true;
    const auto mine = notPlacedByHost_.find(host);
    const std::size_t held = mine == notPlacedByHost_.end() ? 0 : mine->second;
    std::size_t others = 0;
    for (const auto& [other, count] : notPlacedByHost_)
        if (other != host) others = std::max(others, count);
    return held >= std::max<std::size_t>(others, 1);
}

Data HTTPServer::refusalAtAccept(std::size_t places) {
    const std::string why = "Busy: this server serves " + std::to_string(places) +
                            " connections at once, as many again are waiting for a place or ending, and the "
                            "address this one came from holds more than its share of those. Try again in a moment.\n";
    const std::string reply = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: " + std::to_string(why.size()) +
                              "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nRetry-After: " +
                              std::to_string(HTTPConnection::kRetryAfterSeconds) + "\r\n\r\n" + why;
    return Data(reply.begin(), reply.end());
}

void HTTPServer::socketDidAcceptNewSocket(const SocketPtr&, const SocketPtr& newSocket) {
    // Every newcomer is served: when the places are taken, one of those holding them makes
    // room (place), and what the ending ones hold stays bounded there too. Refusing newcomers
    // instead would refuse the browser as readily as a crowd (only a storm is refused as it
    // comes, socketRefusalForConnectionFromAddress).
    auto connection = connectionClass_(newSocket, config());
    {
        std::lock_guard lock(connectionsLock_);
        if (!connection) {
            Held gone{nullptr, acceptedHost_};
            setState(gone, Held::State::Placed);  // out of the count of those waiting
            return;
        }
        connections_.push_back({connection, acceptedHost_});
    }
    connection->start();
    // Placed on the connection queue, after the newcomer's start there: what each connection
    // has read, and what waits to be read, is known there.
    connectionQueue_->async([weak = weak_from_this(), connection, places = limits_.maximumConnections] {
        if (auto self = weak.lock()) self->place(connection, places);
    });
}

void HTTPServer::setState(Held& held, Held::State state) {
    const bool wasPlaced = held.state == Held::State::Placed, placed = state == Held::State::Placed;
    if (wasPlaced && !placed) {
        ++notPlacedByHost_[held.host];
        ++notPlaced_;
    } else if (!wasPlaced && placed) {
        if (auto it = notPlacedByHost_.find(held.host); it != notPlacedByHost_.end() && --it->second == 0)
            notPlacedByHost_.erase(it);
        if (notPlaced_ > 0) --notPlaced_;
    }
    held.state = state;
    if (state == Held::State::Ending) held.endingSince = ++endings_;
}

void HTTPServer::place(const std::shared_ptr<HTTPConnection>& newcomer, std::size_t places) {
    // Every place taken, one connection ends, or the newcomer is refused: chooseRoom
    // (HTTPRoom.cpp) holds the rules, in order, each with its reason.
    std::shared_ptr<HTTPConnection> chosen;
    std::shared_ptr<HTTPConnection> cut;
    std::string chosenHost;
    RoomChoice choice;
    std::string described;
    std::string newcomerHost;
    {
        std::lock_guard lock(connectionsLock_);
        const auto self = std::find_if(connections_.begin(), connections_.end(),
                                       [&](const Held& h) { return h.connection == newcomer; });
        // A newcomer whose peer left before its start has died already: it wants no place.
        if (self == connections_.end() || self->state != Held::State::Waiting) return;
        setState(*self, Held::State::Placed);
        newcomerHost = self->host;
        const auto placed = static_cast<std::size_t>(std::count_if(
            connections_.begin(), connections_.end(), [](const Held& h) { return h.state == Held::State::Placed; }));
        if (placed > places) {
            const auto now = platform::Clock::current().now();
            std::vector<RoomPlace> live;
            std::vector<Held*> owners;
            live.reserve(places + 1);
            owners.reserve(places + 1);
            // How long each address's requests held here have spent arriving, for its moment.
            std::map<std::string_view, double> arriving;
            for (auto& held : connections_) {
                if (held.state != Held::State::Placed) continue;
                live.push_back({held.connection->activity(now), held.host, held.connection == newcomer});
                owners.push_back(&held);
                arriving[held.host] += live.back().activity.arrivalSeconds;
            }
            for (auto& p : live) {
                p.hadItsMoment = roomMemory_.hadItsMoment(p.host, arriving[p.host], now);
                if (p.isNewcomer) p.waitedItsMoment = roomMemory_.waitedItsMoment(p.host, now);
            }
            choice = chooseRoom(live, places);
            Held& goes = *owners[choice.goes];
            chosen = goes.connection;
            chosenHost = goes.host;
            described = describeActivity(live[choice.goes].activity, choice.cost);
            if (choice.spared) {
                const auto& kept = live[*choice.spared];
                described += "; kept " + std::string(kept.host) + "'s " +
                             describeActivity(kept.activity, roomCost(kept.activity, kept.hadItsMoment));
            }
            if (chosen == newcomer && choice.rule == RoomRule::AMoment) roomMemory_.noteToldToWait(newcomerHost, now);
            setState(goes, Held::State::Ending);
        }
        // As many again as are served may be ending at once (most end once their answer is
        // written; one that refused a request still arriving lingers a while so that its peer
        // gets the answer). Past that the one ending longest stops lingering, rather than a
        // newcomer being refused.
        std::size_t lingering = 0;
        Held* oldest = nullptr;
        for (auto& held : connections_) {
            if (held.state != Held::State::Ending || held.cut) continue;
            ++lingering;
            if (!oldest || held.endingSince < oldest->endingSince) oldest = &held;
        }
        if (lingering > places && oldest) {
            oldest->cut = true;
            cut = oldest->connection;
        }
    }
    if (chosen) {
        if (chosen == newcomer)
            HTTP_LOG_WARN("HTTPServer: Made room for a newcomer from %s: refused it (%s; %s)", newcomerHost.c_str(),
                          roomRuleName(choice.rule), described.c_str());
        else
            HTTP_LOG_WARN("HTTPServer: Made room for a newcomer from %s: ended a connection from %s (%s; %s)",
                          newcomerHost.c_str(), chosenHost.c_str(), roomRuleName(choice.rule), described.c_str());
        chosen->endToMakeRoom(places, choice.reason);
    }
    if (cut) cut->stopLingering();
}

void HTTPServer::socketDidDisconnectWithError(const SocketPtr&, const std::optional<platform::Error>&) {
    // The listening socket's own end needs nothing.
}

void HTTPServer::connectionDidDie(const platform::Object& object) {
    // Posted by the connection as it dies, on the connection queue.
    std::shared_ptr<HTTPConnection> dropped;  // released outside the lock (see stop)
    std::lock_guard lock(connectionsLock_);
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [&](const Held& h) { return h.connection.get() == object.identity(); });
    if (it == connections_.end()) return;
    dropped = std::move(it->connection);
    // What its requests spent arriving stays with its address for a while.
    roomMemory_.noteArrival(it->host, dropped->arrivalSeconds(), platform::Clock::current().now());
    setState(*it, Held::State::Placed);  // out of the counts of those not placed
    connections_.erase(it);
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
