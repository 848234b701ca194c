#include "webserver/HTTPServer.h"

#include <algorithm>
#include <iterator>
#include <tuple>

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "webserver/HTTPLogging.h"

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
            if (auto self = weak.lock()) self->makeRoomFor(connection, places);
        });
    }
}

namespace {

// Whether a connection has done nothing that closing it would lose: it has sent nothing, or
// begun a request's head and stopped, for longer than a request takes to come.
bool doneNothing(const HTTPConnection::Activity& a) {
    return (a.silent || a.stalled) && a.quietSeconds >= HTTPConnection::kSilentGraceSeconds;
}

// The order in which connections give their place up (HTTPServer::makeRoomFor): those that
// have done nothing for longer than a request takes to arrive (nothing is lost when they
// close), then kept-alive ones idle between requests for as long (a client sends its next
// request again on a new connection), then slow ones, then those too new to have shown what
// they do, then the rest. Too new is an exchange in its first moments: a request may be on its
// way, or only part of it in, on a new connection as on a kept-alive one; a browser asking for
// a page's parts one after another is between two requests for a moment only. Slow and fast
// are judged by the last few seconds, not by the whole exchange: a transfer that went flat
// out and then slowed to a trickle is a trickle.
int placeRank(const HTTPConnection::Activity& a) {
    if (doneNothing(a)) return 0;
    if (a.silent) return 3;
    const bool idle = a.bytesPerSecond == 0;
    if (!a.replying &&
        a.seconds < (a.answered && idle ? HTTPConnection::kSilentGraceSeconds : HTTPConnection::kActivityLeastSeconds))
        return 3;
    if (idle) return 1;
    return a.recentBytesPerSecond < HTTPConnection::kSlowBytesPerSecond ? 2 : 4;
}

// Within a rank the slowest lately goes first, then the slowest over its exchange, and of
// equals the one waiting longest; those that did nothing by how long, new ones by age alone,
// the oldest first.
std::tuple<int, double, double, double> placeKey(const HTTPConnection::Activity& a) {
    const int rank = placeRank(a);
    if (rank == 0) return {rank, 0.0, 0.0, -a.quietSeconds};
    if (rank == 3) return {rank, 0.0, 0.0, -a.seconds};
    return {rank, a.recentBytesPerSecond, a.bytesPerSecond, -a.seconds};
}

}  // namespace

void HTTPServer::makeRoomFor(const std::shared_ptr<HTTPConnection>& newcomer, std::size_t places, int deferrals) {
    // Every place taken, room is made in this order:
    // 1. An idle place: a connection that has done nothing for longer than a request takes to
    //    come (sent nothing, or a head begun and stopped; of an address holding its share or
    //    more), then one kept alive after its reply with no next request begun (whoever holds
    //    it), the one idle longest first. Closing either loses its client nothing.
    // 2. A fair share, where more than one address holds or wants a place: the places are
    //    divided among those addresses (the newcomer's included; the shares add up to the
    //    places, none rounded up past them), so the address holding the most, the newcomer
    //    counted, is past its share and gives way. Where that is another address than the
    //    newcomer's, its own connections go, those that have done least first, then the
    //    slowest, a transfer under way included; but no transfer under way is ended while a
    //    place is held by one that has done nothing for that long (of an address holding its
    //    share, whichever: it goes instead), or by a request only begun (nothing, or part of a
    //    head) of another address holding its share: that goes where its address holds as many
    //    as the one giving way; where it holds no more than the newcomer's would, it goes first
    //    once it proves idle, and the newcomer, no older, is refused meanwhile. A head that
    //    waits to be read is read before the choice (it waits behind that on the queue). So a
    //    crowd, from one host or from as many as leave each address a place, cannot lock a
    //    person on another out however it behaves. Where the newcomer's address holds as many
    //    as any, the one that has done least of those addresses' goes, else the newcomer is
    //    refused: no transfer is cut to give one address a place another held (so where as many
    //    addresses as places each hold one, a newcomer is refused).
    // 3. One address alone: the connection that has done least for its exchange goes
    //    (placeKey), the newcomer last. A transfer under way at the slow floor or above
    //    (Activity::working) is never ended here: when only such transfers hold places, the
    //    newcomer is refused, told why.
    std::shared_ptr<HTTPConnection> chosen;
    std::shared_ptr<HTTPConnection> cut;
    HTTPConnection::RoomReason reason = HTTPConnection::RoomReason::LeastDone;
    bool defer = false;
    {
        std::lock_guard lock(connectionsLock_);
        if (connections_.size() - endingForRoom_.size() > places) {
            const auto now = platform::Clock::current().now();
            struct Place {
                const std::shared_ptr<HTTPConnection>* connection;
                HTTPConnection::Activity activity;
                const std::string* host;
                bool isNewcomer;
            };
            std::vector<Place> live;
            std::map<std::string, std::size_t> held;
            for (const auto& c : connections_) {
                // One accepted after the newcomer may be listed already while its start still
                // waits behind this on the connection queue: nothing of it is known yet (not
                // even its address), and its socket takes no answer yet. It counts among the
                // places taken, and its own turn here comes after its start.
                if (isEnding(c.get()) || !c->hasStarted()) continue;
                live.push_back({&c, c->activity(now), &c->peerHost(), c == newcomer});
                ++held[c->peerHost()];
            }
            const auto pick = [&](auto&& eligible, auto&& key) {
                const Place* best = nullptr;
                for (const auto& p : live)
                    if (eligible(p) && (!best || key(p) < key(*best))) best = &p;
                return best;
            };
            const auto leastDone = [](const Place& p) { return !p.activity.working && placeRank(p.activity) <= 2; };
            // A request whose head waits to be read cannot be told from one that stopped, nor from
            // a transfer about to begin, until this server has read it: a busy server reads it
            // later. The choice waits behind those reads on the queue (a few times at most), so
            // that it is made on what the peers sent, not on how far behind the server is.
            defer = deferrals < kRoomDeferrals && std::any_of(live.begin(), live.end(), [](const Place& p) {
                        return !p.isNewcomer && p.activity.readingHead && p.activity.unread;
                    });

            // The places divided among the addresses that hold or want one: the shares add up to
            // the places, so with every place taken some address is past its share. An address
            // holds its share when it holds the whole places of it (one at least).
            if (!defer) {
                const std::size_t share = std::max<std::size_t>(places / std::max<std::size_t>(held.size(), 1), 1);
                const auto atShare = [&](const Place& p) { return held.at(*p.host) >= share; };
                // One that has done nothing counts as idle here only for an address holding its share
                // or more: within its share, a busy machine (the client's or this one) may merely
                // have kept its request back, and a person's new connection is not ended for a
                // crowd's newcomer for that.
                const Place* place = pick(
                    [&](const Place& p) {
                        return !p.isNewcomer && (p.activity.keptAliveIdle || (doneNothing(p.activity) && atShare(p)));
                    },
                    [](const Place& p) {
                        return std::pair{doneNothing(p.activity) ? 0 : 1, -p.activity.quietSeconds};
                    });

                if (!place && held.size() >= 2) {
                    const std::string& mine = newcomer->peerHost();
                    const auto found = held.find(mine);
                    const std::size_t mineHeld = found == held.end() ? 0 : found->second;
                    // The address holding the most; of equals, the newcomer's own.
                    const std::string* over = nullptr;
                    std::size_t most = mineHeld;
                    for (const auto& [host, count] : held)
                        if (count > most) {
                            over = &host;
                            most = count;
                        }
                    if (over) {
                        place = pick([&](const Place& p) { return *p.host == *over; },
                                     [&](const Place& p) {
                                         using Key =
                                             std::tuple<int, std::tuple<int, double, double, double>, double, double>;
                                         if (!p.activity.working)
                                             return Key{leastDone(p) ? 0 : 1, placeKey(p.activity), 0.0, 0.0};
                                         return Key{2, {}, p.activity.recentBytesPerSecond, p.activity.seconds};
                                     });
                        reason = HTTPConnection::RoomReason::GaveWayToAnotherAddress;
                        if (place->activity.working) {
                            // No transfer under way ends while a place may go that loses less, of an
                            // address holding its share: one that has done nothing for that long (the
                            // newcomer's own address's too), then a slow one of another address.
                            // While another address holding its share has a request only begun (its
                            // head not whole), that goes where its address holds as many as the one
                            // giving way; where its address holds no more than the newcomer's would,
                            // the newcomer, no older, is refused. Within its share, one that has
                            // done nothing may be a person's request that a busy machine held back.
                            const auto byKey = [](const Place& p) { return placeKey(p.activity); };
                            const auto elsewhere = [&](const Place& p) {
                                return !p.isNewcomer && !p.activity.working && *p.host != mine && atShare(p);
                            };
                            if (const Place* idle = pick(
                                    [&](const Place& p) {
                                        return !p.isNewcomer && !p.activity.working && atShare(p) &&
                                               (doneNothing(p.activity) || (elsewhere(p) && leastDone(p)));
                                    },
                                    byKey)) {
                                place = idle;
                                reason = HTTPConnection::RoomReason::LeastDone;
                            } else if (const Place* begun =
                                           pick([&](const Place& p) { return elsewhere(p) && p.activity.readingHead; },
                                                [&](const Place& p) {
                                                    const std::size_t count = held.at(*p.host);
                                                    return std::pair{count >= most       ? 0
                                                                     : count <= mineHeld ? 1
                                                                                         : 2,
                                                                     placeKey(p.activity)};
                                                })) {
                                // One of an address holding as many as the address giving way goes
                                // instead of its transfer; one of an address holding no more than the
                                // newcomer's would keeps its place, and the newcomer waits.
                                const std::size_t count = held.at(*begun->host);
                                if (count >= most) {
                                    place = begun;
                                    reason = HTTPConnection::RoomReason::LeastDone;
                                } else if (count <= mineHeld) {
                                    place = nullptr;
                                    reason = HTTPConnection::RoomReason::RequestsJustBegun;
                                }
                            }
                        }
                    } else {
                        place = pick(
                            [&](const Place& p) {
                                return held.at(*p.host) == mineHeld && (p.isNewcomer || leastDone(p));
                            },
                            [](const Place& p) {
                                return std::pair{p.isNewcomer, placeKey(p.activity)};
                            });
                        if (!place || place->isNewcomer)
                            reason = mineHeld <= 1 ? HTTPConnection::RoomReason::OnePlaceEachAddress
                                                   : HTTPConnection::RoomReason::AddressPastShare;
                    }
                } else if (!place) {
                    place = pick([](const Place& p) { return !p.activity.working; },
                                 [](const Place& p) {
                                     return std::pair{p.isNewcomer, placeKey(p.activity)};
                                 });
                    if (!place || place->isNewcomer) reason = HTTPConnection::RoomReason::TransfersUnderWay;
                }
                chosen = place ? *place->connection : newcomer;
                endingForRoom_.push_back({chosen.get(), false});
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
    if (chosen) chosen->endToMakeRoom(places, reason);
    if (cut) cut->stopLingering();
    if (defer) {
        connectionQueue_->async([weak = weak_from_this(), newcomer, places, deferrals] {
            if (auto self = weak.lock()) self->makeRoomFor(newcomer, places, deferrals + 1);
        });
    }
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
