/*
 * Sends and receives UDP datagrams on a run loop through up to two non-blocking sockets, one for
 * IPv4 and one for IPv6. Public calls only queue packets; the maybeDequeue methods take one send
 * and one receive at a time on a later pass, and doSend and doReceive try the system call, then
 * wait for a run loop event when the socket is not ready. The bits in flags_ tie it together:
 * bind, connect and close state, readiness per socket, and passes already scheduled. Binding must
 * come before connecting, and results reach a weakly held delegate.
 */
#include "sockets/LoopUdpSocket.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sockets/LoopRunLoopSupport.h"
#include "sockets/LoopSocketAddress.h"
#include "sockets/LoopStreamPair.h"

namespace zr {

using platform::Data;
using platform::Error;
using platform::RunLoop;
using platform::Timer;

namespace {

// Codes without a case of their own, LoopUdpSocketCFSocketError among them, keep the general text,
// so a new code needs a case here to get a specific message.
Error udpError(long code) {
    const char* text = "General CFSocket error";
    switch (code) {
    case LoopUdpSocketBadParameter: text = "remoteAddr parameter is not a valid address"; break;
    case LoopUdpSocketIPv4Unavailable: text = "IPv4 is unavailable due to binding/connecting using IPv6 only"; break;
    case LoopUdpSocketIPv6Unavailable:
        text = "IPv6 is unavailable due to binding/connecting using IPv4 only or is not supported on this platform";
        break;
    case LoopUdpSocketSendTimeoutError: text = "Send operation timed out"; break;
    case LoopUdpSocketReceiveTimeoutError: text = "Receive operation timed out"; break;
    default: break;
    }
    return Error::withDescription(kLoopUdpSocketErrorDomain, code, text);
}

// rc is a getaddrinfo result, not an errno, so its text comes from gai_strerror and the code is
// reported in the NetDB domain.
Error netdbError(int rc, const std::string& prefix = {}) {
    return Error::withDescription(kStreamErrorDomainNetDB, rc, prefix + gai_strerror(rc));
}

// Polls with a zero timeout, so it never blocks the run loop. Only the requested bits count: a
// poll that returns with nothing but POLLERR set gives false.
bool ready(int fd, short events) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & events);
}

// Tries for one system-chosen port that is free on both families.
constexpr int kSharedPortAttempts = 16;

}  // namespace

// A family whose socket cannot be made keeps a negative descriptor and is then treated as if it
// had not been enabled; the object is returned all the same. Later calls report the family as
// unavailable where they need it.
std::shared_ptr<LoopUdpSocket> LoopUdpSocket::create(std::weak_ptr<LoopUdpSocketDelegate> delegate, long userData,
                                                     bool enableIPv4, bool enableIPv6) {
    // The shared pointer must own the object before addSource runs, because addSource takes
    // weak_from_this().
    std::shared_ptr<LoopUdpSocket> s(new LoopUdpSocket());
    s->delegate_ = std::move(delegate);
    s->userData_ = userData;
    if (enableIPv4) s->socket4_.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if (enableIPv6) {
        s->socket6_.fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
        // Both families may bind the same port (Linux would otherwise give the IPv6 socket the
        // IPv4 port too).
        int one = 1;
        if (s->socket6_.fd >= 0) setsockopt(s->socket6_.fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    }
    // The socket belongs to the run loop of the creating thread until moveToRunLoop changes it.
    s->runLoop_ = RunLoop::currentPtr();
    if (s->socket4_.fd >= 0) s->addSource(s->socket4_, true);
    if (s->socket6_.fd >= 0) s->addSource(s->socket6_, false);
    return s;
}

// Drops queued packets without telling the delegate. The target is unretained because
// weak_from_this() can no longer be locked once destruction has begun.
LoopUdpSocket::~LoopUdpSocket() {
    if (runLoop_) runLoop_->cancelPreviousPerformRequestsWithTarget(platform::Target::unretained(this));
    if (sendTimer_) sendTimer_->invalidate();
    if (receiveTimer_) receiveTimer_->invalidate();
    closeSocket(socket4_);
    closeSocket(socket6_);
}

// Reports a call made in the wrong state. The reason is logged even when the caller passes no
// error pointer, and the constant false lets callers write "return misuse(...)".
bool LoopUdpSocket::misuse(Error* error, const char* reason) const {
    loopSocketLog("LoopUdpSocketException: %s", reason);
    if (error) *error = Error::withDescription(kLoopUdpSocketException, 0, reason);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Run loop

// Like a CFSocket with both callbacks that are not re-enabled automatically: a kind that fired
// is switched off until the socket finds the system not ready and switches both on again.
void LoopUdpSocket::addSource(Sock& s, bool is4) {
    // Dropping the old source first means a call without a loop or descriptor leaves the socket
    // unwatched rather than tied to a former loop.
    s.source.reset();
    if (!runLoop_ || s.fd < 0) return;
    // The callback holds only a weak reference, so a registered source does not keep the socket
    // alive. The locked reference then keeps it alive for the whole event, even if the delegate
    // lets go of it meanwhile.
    std::weak_ptr<LoopUdpSocket> w = weak_from_this();
    s.source = runLoop_->addFdSource(
        s.fd, platform::kFdRead | platform::kFdWrite,
        [w, is4](int, unsigned events) {
            if (auto self = w.lock()) self->onSocketEvent(is4, events);
        },
        modes_);
}

// The source goes before the descriptor is closed, since the system may hand the same descriptor
// number to another file at once. Setting fd to -1 marks the family as absent everywhere else and
// makes a second call harmless.
void LoopUdpSocket::closeSocket(Sock& s) {
    s.source.reset();
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
}

// The selector string identifies the queued call. It has to match the names used in emptyQueues
// and setRunLoopModes, or a cancel by name will not find it.
void LoopUdpSocket::performLater(const char* selector, void (LoopUdpSocket::*fn)()) {
    loop_support::performLater(*this, runLoop_, selector, fn, modes_);
}

std::shared_ptr<Timer> LoopUdpSocket::makeTimer(double seconds, void (LoopUdpSocket::*fn)()) {
    return loop_support::makeTimer(*this, runLoop_, modes_, seconds, fn);
}

// Sources and timers are registered with a particular loop and set of modes, so both kinds are
// rebuilt from the current runLoop_ and modes_ after either changes.
void LoopUdpSocket::readdSourcesAndTimers() {
    loop_support::restartTimer(*this, sendTimer_, runLoop_, modes_, &LoopUdpSocket::doSendTimeout);
    loop_support::restartTimer(*this, receiveTimer_, runLoop_, modes_, &LoopUdpSocket::doReceiveTimeout);
    addSource(socket4_, true);
    addSource(socket6_, false);
}

// The three methods handed over restart whatever was waiting. Each is harmless when there is
// nothing to do: the dequeue methods return while a packet is current, and maybeScheduleClose does
// nothing unless a close was asked for.
bool LoopUdpSocket::moveToRunLoop(std::shared_ptr<RunLoop> runLoop) {
    return loop_support::moveToRunLoop(*this, runLoop_, std::move(runLoop), modes_, flags_,
                                       kDequeueSendScheduled | kDequeueReceiveScheduled,
                                       &LoopUdpSocket::readdSourcesAndTimers,
                                       {&LoopUdpSocket::maybeDequeueSend, &LoopUdpSocket::maybeDequeueReceive,
                                        &LoopUdpSocket::maybeScheduleClose});
}

bool LoopUdpSocket::setRunLoopModes(const platform::RunLoopModes& modes) {
    return loop_support::setRunLoopModes(*this, runLoop_, modes_, modes, flags_,
                                         kDequeueSendScheduled | kDequeueReceiveScheduled,
                                         &LoopUdpSocket::readdSourcesAndTimers,
                                         {{"maybeDequeueSend", &LoopUdpSocket::maybeDequeueSend},
                                          {"maybeDequeueReceive", &LoopUdpSocket::maybeDequeueReceive},
                                          {"maybeScheduleClose", &LoopUdpSocket::maybeScheduleClose}});
}

// ---------------------------------------------------------------------------------------------
// Setup

bool LoopUdpSocket::bindToPortError(std::uint16_t port, Error* error) { return bindToAddressPortError({}, port, error); }

// An address that yields only one family closes the other family's socket, so the object becomes
// single-family from then on. When both families result but only one socket exists, that socket
// alone is bound and the call still succeeds.
bool LoopUdpSocket::bindToAddressPortError(const std::string& address, std::uint16_t port, Error* error) {
    if (flags_ & kDidClose) return misuse(error, "The socket is closed.");
    if (flags_ & kDidBind) return misuse(error, "Cannot bind a socket more than once.");
    if (flags_ & kDidConnect) return misuse(error, "Cannot bind after connecting. If needed, bind first, then connect.");
    std::optional<sockaddr_storage> a4, a6;
    if (int rc = loopSocketBindAddresses(address, port, SOCK_DGRAM, a4, a6); rc != 0) {
        if (error) *error = netdbError(rc);
        return false;
    }
    // SO_REUSEADDR takes effect only if it is set before bind.
    int one = 1;
    for (Sock* s : {&socket4_, &socket6_})
        if (s->fd >= 0) setsockopt(s->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (a4) {
        if (socket4_.fd >= 0) {
            if (::bind(socket4_.fd, reinterpret_cast<sockaddr*>(&*a4), sizeof(sockaddr_in)) != 0) {
                if (error) *error = udpError(LoopUdpSocketCFSocketError);
                return false;
            }
            // With no IPv6 address to bind, an open IPv6 socket would stay unbound yet still be
            // considered for sends and receives.
            if (!a6) closeSocket(socket6_);
        } else if (!a6) {
            if (error) *error = udpError(LoopUdpSocketIPv4Unavailable);
            return false;
        }
    }
    if (a6) {
        if (socket6_.fd >= 0) {
            // A port chosen by the system for IPv4 is used for IPv6 too. Another socket may hold
            // that port on IPv6 already: then IPv4 takes a new port and both try again.
            const bool sharedSystemPort = port == 0 && socket4_.fd >= 0 && a4;
            // Example with port 0: IPv4 is given 50000 and IPv6 tries 50000. If that is in use,
            // the IPv4 socket is replaced, binds again with port 0, gets perhaps 50123, and IPv6
            // tries that. With kSharedPortAttempts at 16 there are at most 17 IPv6 binds and 16
            // replacements.
            for (int attempt = 0;; ++attempt) {
                if (sharedSystemPort) {
                    sockaddr_storage ss{};
                    socklen_t len = sizeof ss;
                    // The chosen port goes into a6 only. a4 keeps port 0, which is what makes the
                    // next IPv4 bind pick a new port. Both fields are in network byte order, so no
                    // conversion is needed.
                    if (getsockname(socket4_.fd, reinterpret_cast<sockaddr*>(&ss), &len) == 0)
                        reinterpret_cast<sockaddr_in6*>(&*a6)->sin6_port =
                            reinterpret_cast<sockaddr_in*>(&ss)->sin_port;
                }
                if (::bind(socket6_.fd, reinterpret_cast<sockaddr*>(&*a6), sizeof(sockaddr_in6)) == 0) break;
                // Retrying makes sense only for a port the system chose; a port named by the
                // caller must fail instead of silently changing.
                if (!sharedSystemPort || errno != EADDRINUSE || attempt >= kSharedPortAttempts) {
                    if (error) *error = udpError(LoopUdpSocketCFSocketError);
                    return false;
                }
                // A bound socket cannot be bound to another port, so a fresh descriptor is needed,
                // with its options set again.
                closeSocket(socket4_);
                socket4_.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
                if (socket4_.fd < 0 ||
                    (setsockopt(socket4_.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one),
                     ::bind(socket4_.fd, reinterpret_cast<sockaddr*>(&*a4), sizeof(sockaddr_in)) != 0)) {
                    if (error) *error = udpError(LoopUdpSocketCFSocketError);
                    return false;
                }
                // closeSocket dropped the source along with the old descriptor, so the new one has
                // to be registered.
                addSource(socket4_, true);
            }
            if (!a4) closeSocket(socket4_);
        } else if (!a4) {
            if (error) *error = udpError(LoopUdpSocketIPv6Unavailable);
            return false;
        }
    }
    // Set only after every requested bind has succeeded; it blocks a second bind, permits
    // multicast joins and allows the local address to be cached.
    flags_ |= kDidBind;
    return true;
}

// IPv4 wins when both an address and a socket exist for it; IPv6 is used if there is no IPv4
// address, or if there is one but no IPv4 socket. A failing IPv4 connect is returned as an error
// without trying IPv6.
bool LoopUdpSocket::connectWith(const std::optional<sockaddr_storage>& a4, const std::optional<sockaddr_storage>& a6,
                                Error* error) {
    if (a4 && socket4_.fd >= 0) {
        if (::connect(socket4_.fd, reinterpret_cast<const sockaddr*>(&*a4), sizeof(sockaddr_in)) != 0) {
            if (error) *error = udpError(LoopUdpSocketCFSocketError);
            return false;
        }
        // A connected socket uses one family. Packets queued by sendDataWithTimeoutTag carry no
        // address, and with both sockets open the choice in maybeDequeueSend would take a missing
        // address for IPv6.
        closeSocket(socket6_);
        flags_ |= kDidConnect;
        return true;
    }
    if (a4 && !a6) {
        if (error) *error = udpError(LoopUdpSocketIPv4Unavailable);
        return false;
    }
    if (a6) {
        if (socket6_.fd < 0) {
            if (error) *error = udpError(LoopUdpSocketIPv6Unavailable);
            return false;
        }
        if (::connect(socket6_.fd, reinterpret_cast<const sockaddr*>(&*a6), sizeof(sockaddr_in6)) != 0) {
            if (error) *error = udpError(LoopUdpSocketCFSocketError);
            return false;
        }
        closeSocket(socket4_);
        flags_ |= kDidConnect;
        return true;
    }
    // Nothing to connect to (an empty host).
    if (error) *error = udpError(LoopUdpSocketBadParameter);
    return false;
}

// The name is resolved within this call, so the result is known on return and no connect event
// follows.
bool LoopUdpSocket::connectToHostOnPortError(const std::string& host, std::uint16_t port, Error* error) {
    if (flags_ & kDidClose) return misuse(error, "The socket is closed.");
    if (flags_ & kDidConnect) return misuse(error, "Cannot connect a socket more than once.");
    std::optional<sockaddr_storage> a4, a6;
    if (int rc = loopSocketResolve(host, port, SOCK_DGRAM, false, a4, a6); rc != 0) {
        if (error) *error = netdbError(rc);
        return false;
    }
    return connectWith(a4, a6, error);
}

bool LoopUdpSocket::connectToAddressError(const Data& address, Error* error) {
    if (flags_ & kDidClose) return misuse(error, "The socket is closed.");
    if (flags_ & kDidConnect) return misuse(error, "Cannot connect a socket more than once.");
    std::optional<sockaddr_storage> a4, a6;
    sockaddr_storage ss{};
    int fam = loopSocketAddressFamily(address);
    // Length and family must agree before the bytes are copied: 16 bytes with AF_INET or 28 with
    // AF_INET6 on Linux. This also keeps the copy within sockaddr_storage.
    if (address.size() == sizeof(sockaddr_in) && fam == AF_INET) {
        std::memcpy(&ss, address.data(), address.size());
        a4 = ss;
    } else if (address.size() == sizeof(sockaddr_in6) && fam == AF_INET6) {
        std::memcpy(&ss, address.data(), address.size());
        a6 = ss;
    } else {
        if (error) *error = udpError(LoopUdpSocketBadParameter);
        return false;
    }
    return connectWith(a4, a6, error);
}

bool LoopUdpSocket::joinMulticastGroupError(const std::string& group, Error* error) {
    return joinMulticastGroupWithAddressError(group, {}, error);
}

// The group and the interface address must share a family for which a socket is open. IPv4 is
// tried first, and a successful join closes the other family's socket, so after joining an IPv4
// group a later IPv6 group ends in the bad-parameter error.
bool LoopUdpSocket::joinMulticastGroupWithAddressError(const std::string& group, const std::string& address,
                                                       Error* error) {
    if (flags_ & kDidClose) return misuse(error, "The socket is closed.");
    if (!(flags_ & kDidBind)) return misuse(error, "Must bind a socket before joining a multicast group.");
    if (flags_ & kDidConnect) return misuse(error, "Cannot join a multicast group if connected.");
    std::optional<sockaddr_storage> if4, if6, g4, g6;
    if (int rc = loopSocketBindAddresses(address, 0, SOCK_DGRAM, if4, if6); rc != 0) {
        if (error) *error = netdbError(rc, "Invalid parameter 'address': ");
        return false;
    }
    // The bind helper only serves to turn text into addresses here; port 0 is passed because a
    // membership has no port.
    if (int rc = loopSocketBindAddresses(group, 0, SOCK_DGRAM, g4, g6); rc != 0) {
        if (error) *error = netdbError(rc, "Invalid parameter 'group': ");
        return false;
    }
    if (socket4_.fd >= 0 && g4 && if4) {
        ip_mreq m{};
        m.imr_multiaddr = reinterpret_cast<sockaddr_in*>(&*g4)->sin_addr;
        m.imr_interface = reinterpret_cast<sockaddr_in*>(&*if4)->sin_addr;
        if (setsockopt(socket4_.fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0) {
            if (error) *error = Error::withDescription(kStreamErrorDomainPOSIX, -1, "Unable to join IPv4 multicast group");
            return false;
        }
        closeSocket(socket6_);
        return true;
    }
    if (socket6_.fd >= 0 && g6 && if6) {
        ipv6_mreq m{};
        m.ipv6mr_multiaddr = reinterpret_cast<sockaddr_in6*>(&*g6)->sin6_addr;
        m.ipv6mr_interface = 0;
        if (setsockopt(socket6_.fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &m, sizeof m) != 0) {
            if (error) *error = Error::withDescription(kStreamErrorDomainPOSIX, -1, "Unable to join IPv6 multicast group");
            return false;
        }
        closeSocket(socket4_);
        return true;
    }
    if (error)
        *error = Error::withDescription(kLoopUdpSocketErrorDomain, LoopUdpSocketBadParameter,
                                        "Invalid group and/or address, not matching existing socket(s)");
    return false;
}

bool LoopUdpSocket::enableBroadcastError(bool enable, Error* error) {
    // IPv6 has no broadcast, so without an IPv4 socket there is nothing to set and the call counts
    // as successful.
    if (socket4_.fd < 0) return true;
    int v = enable ? 1 : 0;
    if (setsockopt(socket4_.fd, SOL_SOCKET, SO_BROADCAST, &v, sizeof v) != 0) {
        if (error) *error = Error::withDescription(kStreamErrorDomainPOSIX, -1, "Unable to enable broadcast message sending");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Sending

bool LoopUdpSocket::queueSend(std::shared_ptr<AsyncSendPacket> p) {
    sendQueue_.push_back(std::move(p));
    scheduleDequeueSend();
    return true;
}

bool LoopUdpSocket::sendDataWithTimeoutTag(const Data& data, double timeout, long tag) {
    // Empty data, a closing or closed socket and a socket without a peer are all refused with
    // false and no callback.
    if (data.empty() || (flags_ & (kForbidSendReceive | kDidClose)) || !(flags_ & kDidConnect)) return false;
    return queueSend(std::make_shared<AsyncSendPacket>(
        AsyncSendPacket{std::make_shared<const Data>(data), std::nullopt, timeout, tag}));
}

bool LoopUdpSocket::sendDataToHostPortWithTimeoutTag(const Data& data, const std::string& host, std::uint16_t port,
                                                     double timeout, long tag) {
    // A connected socket already has its destination, so sending to a named one is refused. The
    // lookup runs before the packet is queued and is not covered by its timeout.
    if (data.empty() || (flags_ & (kForbidSendReceive | kDidClose)) || (flags_ & kDidConnect)) return false;
    std::optional<sockaddr_storage> a4, a6;
    if (loopSocketResolve(host, port, SOCK_DGRAM, false, a4, a6) != 0) return false;
    std::optional<Data> addr;
    // Picks the first family that has both an address and an open socket, IPv4 before IPv6.
    if (a4 && socket4_.fd >= 0) addr = loopSocketAddressData(*a4);
    else if (a6 && socket6_.fd >= 0) addr = loopSocketAddressData(*a6);
    else return false;
    return queueSend(std::make_shared<AsyncSendPacket>(
        AsyncSendPacket{std::make_shared<const Data>(data), std::move(addr), timeout, tag}));
}

bool LoopUdpSocket::sendDataToAddressWithTimeoutTag(const Data& data, const Data& address, double timeout, long tag) {
    if (data.empty() || (flags_ & (kForbidSendReceive | kDidClose)) || (flags_ & kDidConnect)) return false;
    int fam = loopSocketAddressFamily(address);
    if (address.size() == sizeof(sockaddr_in) && fam == AF_INET) {
        if (socket4_.fd < 0) return false;
    } else if (address.size() == sizeof(sockaddr_in6) && fam == AF_INET6) {
        if (socket6_.fd < 0) return false;
    } else {
        return false;
    }
    return queueSend(
        std::make_shared<AsyncSendPacket>(AsyncSendPacket{std::make_shared<const Data>(data), address, timeout, tag}));
}

// The flag keeps at most one pass queued however many packets are added; maybeDequeueSend clears
// it on entry so that later work can schedule again.
void LoopUdpSocket::scheduleDequeueSend() {
    if (flags_ & kDequeueSendScheduled) return;
    flags_ |= kDequeueSendScheduled;
    performLater("maybeDequeueSend", &LoopUdpSocket::maybeDequeueSend);
}

void LoopUdpSocket::scheduleDequeueReceive() {
    if (flags_ & kDequeueReceiveScheduled) return;
    flags_ |= kDequeueReceiveScheduled;
    performLater("maybeDequeueReceive", &LoopUdpSocket::maybeDequeueReceive);
}

void LoopUdpSocket::maybeDequeueSend() {
    flags_ &= ~kDequeueSendScheduled;
    // One packet is in progress at a time. Whatever ends it schedules another pass, so returning
    // here loses nothing.
    if (currentSend_) return;
    if (!sendQueue_.empty()) {
        currentSend_ = sendQueue_.front();
        sendQueue_.pop_front();
        // A negative timeout means no limit. The timer is made before doSend so that a send
        // finishing at once can cancel it in endCurrentSend.
        if (currentSend_->timeout >= 0) sendTimer_ = makeTimer(currentSend_->timeout, &LoopUdpSocket::doSendTimeout);
        // The socket for the packet: with both, a 16-byte address means IPv4.
        bool is4 = socket4_.fd >= 0 && socket6_.fd >= 0
                       ? (currentSend_->address && currentSend_->address->size() == sizeof(sockaddr_in))
                       : socket4_.fd >= 0;
        doSend(is4);
    } else if (flags_ & kCloseAfterSends) {
        // When both close flags are set, the side that runs dry last closes. With one receive
        // still current, this does nothing and maybeDequeueReceive closes after that receive has
        // ended.
        if (!(flags_ & kCloseAfterReceives) || (receiveQueue_.empty() && !currentReceive_)) close();
    }
}

// Reached from maybeDequeueSend for a new packet and from onSocketEvent when a socket becomes
// writable. It may be called with no packet waiting or for the wrong socket, and then does
// nothing.
void LoopUdpSocket::doSend(bool is4) {
    if (!currentSend_) return;
    Sock& s = is4 ? socket4_ : socket6_;
    if (s.fd < 0) return;
    bool packetIs4 = socket4_.fd >= 0 && socket6_.fd >= 0
                         ? (currentSend_->address && currentSend_->address->size() == sizeof(sockaddr_in))
                         : socket4_.fd >= 0;
    // With both sockets open, a write event on the IPv6 socket must not send a packet whose
    // 16-byte address is for IPv4.
    if (packetIs4 != is4) return;
    // The delegate may release the last outside reference during a callback, and members are still
    // used afterwards.
    auto self = shared_from_this();
    std::uint16_t canFlag = is4 ? kSock4CanAcceptBytes : kSock6CanAcceptBytes;
    // The flag remembers a write event; without it the socket is polled. When neither says ready,
    // the source is switched on and the packet stays current until onSocketEvent calls back or its
    // timer fires.
    if (!(flags_ & canFlag) && !ready(s.fd, POLLOUT)) {
        if (s.source) s.source->setEnabled(platform::kFdRead | platform::kFdWrite, true);
        return;
    }
    const Data& d = *currentSend_->buffer;
    ssize_t n;
    if (flags_ & kDidConnect) {
        n = ::send(s.fd, d.data(), d.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    } else {
        // The address is present here: packets without one are accepted only once kDidConnect is
        // set, and a connected socket takes the other branch.
        const Data& a = *currentSend_->address;
        n = ::sendto(s.fd, d.data(), d.size(), MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(a.data()),
                     static_cast<socklen_t>(a.size()));
    }
    // errno is saved before any other call can overwrite it.
    int err = errno;
    // Readiness is good for one attempt; the next send polls or waits again.
    flags_ &= ~canFlag;
    if (n < 0) {
        failCurrentSend(platform::posixError(err));
    } else {
        // Sending from an unbound UDP socket makes the system assign a local port, so from here
        // the socket counts as bound: a later bind is refused and the local address may be cached.
        flags_ |= kDidBind;
        completeCurrentSend();
    }
    scheduleDequeueSend();
}

// The delegate is told while the packet is still current. It may close the socket in the callback,
// which clears currentSend_, so the packet is ended only if it is still the same one.
void LoopUdpSocket::completeCurrentSend() {
    auto p = currentSend_;
    if (auto d = delegate_.lock()) d->onUdpSocketDidSendDataWithTag(*this, p->tag);
    if (currentSend_ == p) endCurrentSend();
}

void LoopUdpSocket::failCurrentSend(const Error& e) {
    auto p = currentSend_;
    if (auto d = delegate_.lock()) d->onUdpSocketDidNotSendDataWithTagDueToError(*this, p->tag, e);
    if (currentSend_ == p) endCurrentSend();
}

// Timer and packet go together; a timer left running would otherwise expire the next packet.
void LoopUdpSocket::endCurrentSend() {
    if (sendTimer_) sendTimer_->invalidate();
    sendTimer_.reset();
    currentSend_.reset();
}

// Ends only the current packet; those queued behind it go on, each with its own timeout starting
// when it is dequeued.
void LoopUdpSocket::doSendTimeout() {
    if (!currentSend_) return;
    auto self = shared_from_this();
    failCurrentSend(udpError(LoopUdpSocketSendTimeoutError));
    scheduleDequeueSend();
}

// ---------------------------------------------------------------------------------------------
// Receiving

void LoopUdpSocket::receiveWithTimeoutTag(double timeout, long tag) {
    if (flags_ & (kForbidSendReceive | kDidClose)) return;
    auto p = std::make_shared<AsyncReceivePacket>();
    p->timeout = timeout;
    p->tag = tag;
    receiveQueue_.push_back(std::move(p));
    scheduleDequeueReceive();
}

void LoopUdpSocket::maybeDequeueReceive() {
    flags_ &= ~kDequeueReceiveScheduled;
    if (currentReceive_) return;
    if (!receiveQueue_.empty()) {
        currentReceive_ = receiveQueue_.front();
        receiveQueue_.pop_front();
        if (currentReceive_->timeout >= 0)
            receiveTimer_ = makeTimer(currentReceive_->timeout, &LoopUdpSocket::doReceiveTimeout);
        auto self = shared_from_this();
        // The socket asked first alternates between passes, so a busy family cannot starve the
        // other. If the first call satisfies the request, currentReceive_ is empty and the second
        // returns at once; otherwise both sockets are left waiting.
        if (flags_ & kFlipFlop) {
            doReceive(true);
            doReceive(false);
        } else {
            doReceive(false);
            doReceive(true);
        }
        flags_ ^= kFlipFlop;
    } else if (flags_ & kCloseAfterReceives) {
        if (!(flags_ & kCloseAfterSends) || (sendQueue_.empty() && !currentSend_)) close();
    }
}

// Loops until the request is finished or the socket has nothing more to read. A datagram from the
// wrong sender or one refused by the delegate does not end the request, and its timer keeps
// running meanwhile.
void LoopUdpSocket::doReceive(bool is4) {
    auto self = shared_from_this();
    for (;;) {
        // Checked on every turn because a delegate callback in the previous one may have closed
        // the socket and cleared the request.
        if (!currentReceive_) return;
        Sock& s = is4 ? socket4_ : socket6_;
        if (s.fd < 0) return;
        std::uint16_t hasFlag = is4 ? kSock4HasBytesAvailable : kSock6HasBytesAvailable;
        if (!(flags_ & hasFlag) && !ready(s.fd, POLLIN)) {
            if (s.source) s.source->setEnabled(platform::kFdRead | platform::kFdWrite, true);
            return;
        }
        Data buf(maxReceiveBufferSize_);
        sockaddr_storage from{};
        iovec iov{buf.data(), buf.size()};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        ssize_t n = ::recvmsg(s.fd, &msg, MSG_DONTWAIT);
        int err = errno;
        flags_ &= ~hasFlag;
        if (n < 0) {
            // A readiness report can be out of date, for instance when the kernel discards a
            // datagram with a bad checksum. That is not a failure, so the request goes on waiting.
            if (err == EAGAIN || err == EWOULDBLOCK) {
                if (s.source) s.source->setEnabled(platform::kFdRead | platform::kFdWrite, true);
                return;
            }
            failCurrentReceive(platform::posixError(err));
            scheduleDequeueReceive();
            return;
        }
        // With a 1000-byte buffer, a 1500-byte datagram fills the buffer and the system discards
        // the other 500 bytes. The datagram is consumed, so the request fails and the next one
        // starts with the following datagram.
        if (msg.msg_flags & MSG_TRUNC) {
            // Never hand over a cut datagram as if it were whole.
            failCurrentReceive(Error::withDescription(platform::kPOSIXErrorDomain, EMSGSIZE,
                                                      "Received datagram is larger than the receive buffer (" +
                                                          std::to_string(maxReceiveBufferSize_) + " bytes)"));
            scheduleDequeueReceive();
            return;
        }
        Data fromData = loopSocketAddressData(from);
        std::string host = loopSocketHostFromAddress(fromData).value_or("");
        std::uint16_t port = loopSocketPortFromAddress(fromData);
        // Datagrams that were queued before the connect can still come from other senders, so the
        // sender is compared with the peer.
        if ((flags_ & kDidConnect) && !isConnectedToHostPort(host, port)) continue;  // dropped
        // Cuts the buffer to the bytes received. Zero is a valid length for UDP, and an empty
        // datagram is delivered like any other.
        buf.resize(static_cast<std::size_t>(n));
        currentReceive_->buffer = std::move(buf);
        currentReceive_->host = host;
        currentReceive_->port = port;
        bool accepted = true;
        auto p = currentReceive_;
        // Without a delegate the datagram counts as accepted. Returning false from the callback
        // keeps the request open for another datagram.
        if (auto d = delegate_.lock()) accepted = d->onUdpSocketDidReceiveDataWithTagFromHostPort(*this, *p->buffer, p->tag, host, port);
        if (accepted) {
            // The callback may have closed the socket, so the request is ended only if it is still
            // the current one.
            if (currentReceive_ == p) endCurrentReceive();
            scheduleDequeueReceive();
            return;
        }
        p->buffer.reset();
        p->host.reset();
        p->port = 0;
    }
}

void LoopUdpSocket::completeCurrentReceive() { endCurrentReceive(); }

void LoopUdpSocket::failCurrentReceive(const Error& e) {
    auto p = currentReceive_;
    if (auto d = delegate_.lock()) d->onUdpSocketDidNotReceiveDataWithTagDueToError(*this, p->tag, e);
    if (currentReceive_ == p) endCurrentReceive();
}

void LoopUdpSocket::endCurrentReceive() {
    if (receiveTimer_) receiveTimer_->invalidate();
    receiveTimer_.reset();
    currentReceive_.reset();
}

void LoopUdpSocket::doReceiveTimeout() {
    if (!currentReceive_) return;
    auto self = shared_from_this();
    failCurrentReceive(udpError(LoopUdpSocketReceiveTimeoutError));
    scheduleDequeueReceive();
}

// A fired kind is switched off first, because a UDP socket is writable nearly all the time and
// would wake the loop continuously. The flag keeps the readiness for doSend or doReceive, even if
// no packet wants it yet.
void LoopUdpSocket::onSocketEvent(bool is4, unsigned events) {
    Sock& s = is4 ? socket4_ : socket6_;
    if (events & platform::kFdWrite) {
        if (s.source) s.source->setEnabled(platform::kFdWrite, false);
        flags_ |= is4 ? kSock4CanAcceptBytes : kSock6CanAcceptBytes;
        doSend(is4);
    }
    if (events & platform::kFdRead) {
        // The source is tested again because the delegate may have closed the socket during doSend
        // above.
        if (s.source) s.source->setEnabled(platform::kFdRead, false);
        flags_ |= is4 ? kSock4HasBytesAvailable : kSock6HasBytesAvailable;
        doReceive(is4);
    }
}

// ---------------------------------------------------------------------------------------------
// Closing

void LoopUdpSocket::emptyQueues() {
    endCurrentSend();
    endCurrentReceive();
    sendQueue_.clear();
    receiveQueue_.clear();
    if (runLoop_) {
        auto t = platform::Target(weak_from_this());
        runLoop_->cancelPreviousPerformRequestsWithTarget(t, "maybeDequeueSend");
        runLoop_->cancelPreviousPerformRequestsWithTarget(t, "maybeDequeueReceive");
    }
    flags_ &= ~(kDequeueSendScheduled | kDequeueReceiveScheduled);
}

// Pending packets are discarded at once, but the delegate hears of the close on a later pass,
// never from inside this call.
void LoopUdpSocket::close() {
    emptyQueues();
    closeSocket(socket4_);
    closeSocket(socket6_);
    if (runLoop_) {
        // The notice must be posted before runLoop_ is released below. It holds the socket weakly,
        // so it is skipped if the socket is gone by then.
        std::weak_ptr<LoopUdpSocket> w = weak_from_this();
        runLoop_->performAfterDelay(platform::Target(w), "onUdpSocketDidClose", nullptr, 0,
                                    [w] {
                                        auto s = w.lock();
                                        if (!s) return;
                                        if (auto d = s->delegate_.lock()) d->onUdpSocketDidClose(*s);
                                    },
                                    modes_);
    }
    runLoop_.reset();
    flags_ |= kDidClose;
}

// Closes only if the requested queues are already empty. Otherwise nothing is scheduled here, and
// the dequeue pass that finds the last queue empty does the closing.
void LoopUdpSocket::maybeScheduleClose() {
    bool should = false;
    if (flags_ & kCloseAfterSends) {
        should = sendQueue_.empty() && !currentSend_;
        if (flags_ & kCloseAfterReceives) should = should && receiveQueue_.empty() && !currentReceive_;
    } else if (flags_ & kCloseAfterReceives) {
        should = receiveQueue_.empty() && !currentReceive_;
    }
    if (should) performLater("close", &LoopUdpSocket::close);
}

// New receives are refused as well as new sends. Receives already queued do not delay the close;
// they are dropped when the last send has finished.
void LoopUdpSocket::closeAfterSending() {
    if (flags_ & kDidClose) return;
    flags_ |= kForbidSendReceive | kCloseAfterSends;
    maybeScheduleClose();
}

void LoopUdpSocket::closeAfterReceiving() {
    if (flags_ & kDidClose) return;
    flags_ |= kForbidSendReceive | kCloseAfterReceives;
    maybeScheduleClose();
}

// Both flags together mean that both queues must run dry, in either order, before the socket
// closes.
void LoopUdpSocket::closeAfterSendingAndReceiving() {
    if (flags_ & kDidClose) return;
    flags_ |= kForbidSendReceive | kCloseAfterSends | kCloseAfterReceives;
    maybeScheduleClose();
}

// ---------------------------------------------------------------------------------------------
// Queries

namespace {
// An unconnected socket has no peer, so getpeername fails and the result is nullopt, the same as
// for a closed descriptor.
std::optional<Data> nameOf(int fd, bool peer) {
    if (fd < 0) return std::nullopt;
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len)
                  : getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    if (rc != 0) return std::nullopt;
    return loopSocketAddressData(ss);
}
}  // namespace

// With two sockets open the IPv4 one answers. The value is cached only once the socket is bound,
// since an unbound address can still change; a cached value remains available after close.
std::optional<std::string> LoopUdpSocket::localHost() {
    if (cachedLocalHost_) return cachedLocalHost_;
    auto a = nameOf(socket4_.fd >= 0 ? socket4_.fd : socket6_.fd, false);
    if (!a) return std::nullopt;
    auto h = loopSocketHostFromAddress(*a);
    if (flags_ & kDidBind) cachedLocalHost_ = h;
    return h;
}

std::uint16_t LoopUdpSocket::localPort() {
    // Zero doubles as "not cached", so a port of 0 is asked for again each time.
    if (cachedLocalPort_) return cachedLocalPort_;
    auto a = nameOf(socket4_.fd >= 0 ? socket4_.fd : socket6_.fd, false);
    if (!a) return 0;
    std::uint16_t p = loopSocketPortFromAddress(*a);
    if (flags_ & kDidBind) cachedLocalPort_ = p;
    return p;
}

std::optional<std::string> LoopUdpSocket::connectedHost() {
    if (cachedConnectedHost_) return cachedConnectedHost_;
    auto a = nameOf(socket4_.fd >= 0 ? socket4_.fd : socket6_.fd, true);
    if (!a) return std::nullopt;
    auto h = loopSocketHostFromAddress(*a);
    // Cached only for a connected socket. This also spares doReceive a system call per datagram
    // when it checks the sender.
    if (flags_ & kDidConnect) cachedConnectedHost_ = h;
    return h;
}

std::uint16_t LoopUdpSocket::connectedPort() {
    if (cachedConnectedPort_) return cachedConnectedPort_;
    auto a = nameOf(socket4_.fd >= 0 ? socket4_.fd : socket6_.fd, true);
    if (!a) return 0;
    std::uint16_t p = loopSocketPortFromAddress(*a);
    if (flags_ & kDidConnect) cachedConnectedPort_ = p;
    return p;
}

bool LoopUdpSocket::isConnected() const { return (flags_ & kDidConnect) && !(flags_ & kDidClose); }
bool LoopUdpSocket::isClosed() const { return flags_ & kDidClose; }

// Compares hosts as text, so the host must be in the form loopSocketHostFromAddress produces; a
// name that merely resolves to the peer does not match.
bool LoopUdpSocket::isConnectedToHostPort(const std::string& host, std::uint16_t port) {
    auto h = connectedHost();
    return h && *h == host && connectedPort() == port;
}

// The MTU of the interface that holds the socket's local address (loopback for a socket bound
// to a loopback address); 0 when no interface holds it.
std::uint32_t LoopUdpSocket::maximumTransmissionUnit() {
    int fd = socket4_.fd >= 0 ? socket4_.fd : socket6_.fd;
    auto local = nameOf(fd, false);
    if (!local) return 0;
    auto host = loopSocketHostFromAddress(*local);
    ifaddrs* list = nullptr;
    if (!host || getifaddrs(&list) != 0) return 0;
    std::string name;
    for (ifaddrs* i = list; i && name.empty(); i = i->ifa_next) {
        // An interface may be listed without an address, and entries of other families, such as
        // link-layer ones, cannot match an IP address.
        if (!i->ifa_addr || (i->ifa_addr->sa_family != AF_INET && i->ifa_addr->sa_family != AF_INET6)) continue;
        sockaddr_storage ss{};
        // Only the length belonging to the family is copied, because the list entry need not be as
        // large as sockaddr_storage.
        std::memcpy(&ss, i->ifa_addr, i->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
        if (loopSocketHostFromAddress(loopSocketAddressData(ss)) == host) name = i->ifa_name;
    }
    freeifaddrs(list);
    if (name.empty()) return 0;
    ifreq req{};
    // req starts zeroed and at most IFNAMSIZ - 1 characters are copied, which keeps the name
    // terminated.
    std::strncpy(req.ifr_name, name.c_str(), IFNAMSIZ - 1);
    if (ioctl(fd, SIOCGIFMTU, &req) != 0) return 0;
    return static_cast<std::uint32_t>(req.ifr_mtu);
}

}  // namespace zr
