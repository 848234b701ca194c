/*
 * Listens for and opens TCP connections, then tears them down, driven by run loop events instead
 * of blocking calls. A start call checks for a delegate and an idle state, binds the socket to the
 * current run loop and registers callbacks; descriptor and stream events carry it on from there.
 * Accepted sockets, host connects and address connects all end up in a LoopStreamPair, and
 * doStreamOpen announces the connection once both directions are open. Stream errors and the
 * connect timeout go through closeWithError, and teardown ends in closeInternal, which resets the
 * object so it can be started again.
 */
#include "sockets/LoopSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "sockets/LoopRunLoopSupport.h"
#include "sockets/LoopSocketAddress.h"

namespace zr {

using platform::Data;
using platform::Error;
using platform::RunLoop;
using platform::Timer;
using platform::Value;

namespace {

// Capacity in bytes that create() reserves for partialReadBuffer_. It is a reservation and not a
// limit.
constexpr std::uint64_t kReadChunkSize = 256;

// Codes without a case of their own, including LoopSocketCFSocketError, fall through to the
// general text, so the result is never null.
const char* errorText(long code) {
    switch (code) {
    case LoopSocketCanceledError: return "Connection canceled";
    case LoopSocketConnectTimeoutError: return "Attempt to connect to host timed out";
    case LoopSocketReadMaxedOutError: return "Read operation reached set maximum length";
    case LoopSocketReadTimeoutError: return "Read operation timed out";
    case LoopSocketWriteTimeoutError: return "Write operation timed out";
    default: return "General CFSocket error";
    }
}

// The table is indexed by the numeric value of LoopStreamStatus, so its order has to follow the
// enum, and the bound 8 has to follow the table. A value outside 0 to 7 reads as "not open".
const char* statusName(LoopStreamStatus s) {
    static const char* names[] = {"not open", "opening", "open", "reading", "writing", "at end", "closed", "has error"};
    int i = static_cast<int>(s);
    return i >= 0 && i < 8 ? names[i] : "not open";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation

std::shared_ptr<LoopSocket> LoopSocket::create(std::weak_ptr<LoopSocketDelegate> delegate, long userData) {
    // The object has to be owned by a shared_ptr, because callbacks are built from
    // weak_from_this() and event handlers call shared_from_this(). The delegate is held weakly, so
    // it must be kept alive elsewhere and locked before each use.
    std::shared_ptr<LoopSocket> s(new LoopSocket());
    s->delegate_ = std::move(delegate);
    s->userData_ = userData;
    s->partialReadBuffer_.reserve(kReadChunkSize);
    return s;
}

// By the time the destructor runs, weak_from_this() has expired. Passing false therefore also
// skips the cancel step in closeInternal that builds its target from it.
LoopSocket::~LoopSocket() {
    // Nobody can be told any more: close without delegate calls.
    closeInternal(false);
    if (runLoop_) runLoop_->cancelPreviousPerformRequestsWithTarget(platform::Target::unretained(this));
}

Data LoopSocket::CRLFData() { return {0x0D, 0x0A}; }
Data LoopSocket::CRData() { return {0x0D}; }
Data LoopSocket::LFData() { return {0x0A}; }
Data LoopSocket::ZeroData() { return {0x00}; }

// Looks at queued and current packets only, not at the connection: a connected but idle socket
// passes, while one queued write is enough to make it false.
bool LoopSocket::canSafelySetDelegate() const {
    return readQueue_.empty() && writeQueue_.empty() && !currentRead_ && !currentWrite_;
}

// Without a run loop the socket is not tied to a thread yet, so a call from any thread passes. A
// wrong thread is reported as a returned error, and it is up to the caller to act on it.
std::optional<Error> LoopSocket::checkForThreadSafety() const {
    if (runLoop_ && !runLoop_->isCurrent())
        return Error::withDescription(kLoopSocketException, 0,
                                      "Attempting to access LoopSocket instance from incorrect thread.");
    return std::nullopt;
}

Error LoopSocket::socketError(long code) const {
    return Error::withDescription(kLoopSocketErrorDomain, code, errorText(code));
}

// Callers may pass a null error pointer when they don't want the details; the error is then
// dropped.
void LoopSocket::fillError(Error* error, Error e) const {
    if (error) *error = std::move(e);
}

// The result is always false, so a caller can log, fill the error and leave with a single return
// statement.
bool LoopSocket::misuse(Error* error, const char* reason) const {
    loopSocketLog("LoopSocketException: %s", reason);
    fillError(error, Error::withDescription(kLoopSocketException, 0, reason));
    return false;
}

// Gate for the accept and connect calls. It runs before they change any state, so a refused call
// leaves a live connection and its queues as they were. The text in what is a verb that completes
// the message: "connect" gives "Attempting to connect without a delegate."
bool LoopSocket::startCheck(Error* error, const char* what) const {
    char reason[160];
    if (!delegate_.lock()) {
        std::snprintf(reason, sizeof reason, "Attempting to %s without a delegate. Set a delegate first.", what);
        return misuse(error, reason);
    }
    if (!isDisconnected()) {
        std::snprintf(reason, sizeof reason,
                      "Attempting to %s while connected or accepting connections. Disconnect first.", what);
        return misuse(error, reason);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Run loop

void LoopSocket::performLater(const char* selector, void (LoopSocket::*fn)(), const platform::RunLoopModes& modes) {
    loop_support::performLater(*this, runLoop_, selector, fn, modes);
}

std::shared_ptr<Timer> LoopSocket::makeTimer(double seconds, void (LoopSocket::*fn)()) {
    return loop_support::makeTimer(*this, runLoop_, modes_, seconds, fn);
}

// Each timer is paired with the handler it was made for. A new timer member needs a line here too,
// or it would stay behind on the old run loop when the socket moves.
void LoopSocket::rescheduleTimers() {
    loop_support::restartTimer(*this, connectTimer_, runLoop_, modes_, &LoopSocket::endConnectTimeout);
    loop_support::restartTimer(*this, readTimer_, runLoop_, modes_, &LoopSocket::doReadTimeout);
    loop_support::restartTimer(*this, writeTimer_, runLoop_, modes_, &LoopSocket::doWriteTimeout);
}

bool LoopSocket::onRunLoopThread(const char* name) const { return loop_support::onRunLoopThread(runLoop_, name); }

// Rebuilds what is registered on the run loop after runLoop_ or modes_ has changed: descriptor
// sources first, then timers, then the stream callbacks.
void LoopSocket::runLoopChanged() {
    // Sources: listening / connecting sockets are re-added with the new loop and modes.
    auto redo = [&](ListenSocket& ls, unsigned events) {
        if (ls.fd < 0 || !ls.source) return;
        // The old registration is dropped before the new one is added, so the descriptor is not
        // watched on two loops at once.
        ls.source.reset();
        std::weak_ptr<LoopSocket> w = weak_from_this();
        int fd = ls.fd;
        // Copied into the callback when the source is rebuilt. The copy stays valid because
        // doSocketOpen removes the source in the same step that ends the connecting phase.
        bool connecting = connectingByAddress_;
        int family = &ls == &socket4_ ? AF_INET : AF_INET6;
        ls.source = runLoop_->addFdSource(
            fd, events,
            [w, fd, connecting, family](int, unsigned) {
                auto s = w.lock();
                if (!s) return;
                if (connecting) s->doSocketOpen(fd, family);
                else s->doAcceptWithSocket(fd, -1);
            },
            modes_);
    };
    // A connecting socket becomes writable when the attempt finishes, whereas a listening socket
    // becomes readable when a client is waiting. Both kinds use socket4_ and socket6_, so
    // connectingByAddress_ decides which event to watch.
    unsigned ev = connectingByAddress_ ? platform::kFdWrite : platform::kFdRead;
    redo(socket4_, ev);
    redo(socket6_, ev);
    rescheduleTimers();
    if (streams_) {
        // The socket owns the streams and the streams hold this callback. A strong reference here
        // would form a cycle and the socket would not be freed.
        std::weak_ptr<LoopSocket> w = weak_from_this();
        streams_->schedule(runLoop_, modes_, [w](LoopStreamSide side, int event) {
            if (auto s = w.lock()) s->onStreamEvent(side, event);
        });
    }
}

// The deferred methods listed here are the same ones that setRunLoopModes lists by name. The two
// lists should be changed together.
bool LoopSocket::moveToRunLoop(std::shared_ptr<RunLoop> runLoop) {
    return loop_support::moveToRunLoop(*this, runLoop_, std::move(runLoop), modes_, flags_,
                                       kDequeueReadScheduled | kDequeueWriteScheduled, &LoopSocket::runLoopChanged,
                                       {&LoopSocket::maybeDequeueRead, &LoopSocket::maybeDequeueWrite,
                                        &LoopSocket::maybeScheduleDisconnect});
}

bool LoopSocket::setRunLoopModes(const platform::RunLoopModes& modes) {
    return loop_support::setRunLoopModes(*this, runLoop_, modes_, modes, flags_,
                                         kDequeueReadScheduled | kDequeueWriteScheduled, &LoopSocket::runLoopChanged,
                                         {{"maybeDequeueRead", &LoopSocket::maybeDequeueRead},
                                          {"maybeDequeueWrite", &LoopSocket::maybeDequeueWrite},
                                          {"maybeScheduleDisconnect", &LoopSocket::maybeScheduleDisconnect}});
}

// An existing mode counts as success and causes no rescheduling. For a new one the change is made
// on a copy, so modes_ still holds the old set when setRunLoopModes receives both.
bool LoopSocket::addRunLoopMode(const std::string& mode) {
    if (!onRunLoopThread("addRunLoopMode")) return false;
    if (mode.empty()) return false;
    if (std::find(modes_.begin(), modes_.end(), mode) != modes_.end()) return true;
    auto m = modes_;
    m.push_back(mode);
    return setRunLoopModes(m);
}

// Removing a mode that is not there succeeds, but the last mode is refused, since a socket without
// modes would have nothing to be scheduled in.
bool LoopSocket::removeRunLoopMode(const std::string& mode) {
    if (!onRunLoopThread("removeRunLoopMode")) return false;
    if (mode.empty()) return false;
    auto it = std::find(modes_.begin(), modes_.end(), mode);
    if (it == modes_.end()) return true;
    if (modes_.size() == 1) return false;
    auto m = modes_;
    // The iterator belongs to modes_ and can't be used on the copy, so it is turned into an offset
    // first. If it points at the third entry, the offset is 2 and m.begin() + 2 is erased.
    m.erase(m.begin() + (it - modes_.begin()));
    return setRunLoopModes(m);
}

// ---------------------------------------------------------------------------------------------
// Listening and accepting

bool LoopSocket::acceptOnPortError(std::uint16_t port, Error* error) {
    return acceptOnInterfacePortError({}, port, error);
}

// Resolves the bind addresses, creates up to one socket per IP family, registers them with the
// current run loop, then binds and listens. The sockets are non-blocking, so doAcceptWithSocket
// can return at once when there is nothing to accept.
bool LoopSocket::acceptOnInterfacePortError(const std::string& interface, std::uint16_t port, Error* error) {
    if (!startCheck(error, "accept")) return false;
    emptyQueues();

    std::optional<sockaddr_storage> a4, a6;
    if (auto rc = loopSocketBindAddresses(interface, port, SOCK_STREAM, a4, a6); rc != 0) {
        fillError(error, Error::withDescription(kStreamErrorDomainNetDB, rc, gai_strerror(rc)));
        return false;
    }
    if (!a4 && !a6) {
        fillError(error, socketError(LoopSocketCFSocketError));
        return false;
    }
    // Undoes a partly finished start: sources go before their descriptors are closed, and both the
    // descriptors and the run loop are cleared so that isDisconnected() holds and the caller may
    // try again.
    auto fail = [&] {
        for (ListenSocket* ls : {&socket4_, &socket6_}) {
            ls->source.reset();
            if (ls->fd >= 0) ::close(ls->fd);
            ls->fd = -1;
        }
        runLoop_.reset();
        fillError(error, socketError(LoopSocketCFSocketError));
        return false;
    };
    if (a4) {
        socket4_.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (socket4_.fd < 0) return fail();
    }
    if (a6) {
        // With an IPv4 socket in place, a failure here is not fatal. The descriptor stays negative
        // and the steps below skip it.
        socket6_.fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    }
    runLoop_ = RunLoop::currentPtr();
    std::weak_ptr<LoopSocket> w = weak_from_this();
    for (ListenSocket* ls : {&socket4_, &socket6_}) {
        if (ls->fd < 0) continue;
        int one = 1;
        // Has to be set before bind to have an effect. It lets a restarted listener take a port
        // that still has old connections in TIME_WAIT.
        setsockopt(ls->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        int fd = ls->fd;
        ls->source = runLoop_->addFdSource(
            fd, platform::kFdRead,
            [w, fd](int, unsigned) {
                if (auto s = w.lock()) s->doAcceptWithSocket(fd, -1);
            },
            modes_);
    }
    if (socket4_.fd >= 0) {
        if (::bind(socket4_.fd, reinterpret_cast<sockaddr*>(&*a4), sizeof(sockaddr_in)) != 0 ||
            ::listen(socket4_.fd, SOMAXCONN) != 0)
            return fail();
    }
    if (socket6_.fd >= 0) {
        // Without V6ONLY, Linux lets the IPv6 socket claim the IPv4 port as well and the bind fails.
        int one = 1;
        setsockopt(socket6_.fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        // With port 0 the kernel picks a free port for IPv4, and IPv6 is then asked to use the
        // same one. If IPv4 got 50123, portOf returns 50123 and htons puts it in network order for
        // sin6_port. This is why IPv4 must be bound first.
        if (port == 0 && socket4_.fd >= 0) {
            reinterpret_cast<sockaddr_in6*>(&*a6)->sin6_port = htons(portOf(socket4_.fd, false));
        }
        if (::bind(socket6_.fd, reinterpret_cast<sockaddr*>(&*a6), sizeof(sockaddr_in6)) != 0 ||
            ::listen(socket6_.fd, SOMAXCONN) != 0)
            return fail();
    }
    // Set last, so that a start that failed earlier reports through its return value and does not
    // cause a disconnect callback.
    flags_ |= kDidStartDelegate;
    return true;
}

// Takes one connection per event and wraps it in a new LoopSocket with the same delegate and
// modes. The delegate first receives the socket, then may choose a run loop for it, and only then
// are the streams attached and opened.
void LoopSocket::doAcceptWithSocket(int listenFd, int) {
    int newFd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (newFd < 0) return;
    // Keeps the listener alive if the delegate lets go of it during the callbacks below.
    auto self = shared_from_this();
    auto newSocket = create(delegate_, 0);
    newSocket->modes_ = modes_;
    newSocket->streams_ = LoopStreamPair::createWithSocket(newFd);
    // Hands the descriptor to the stream pair, which closes it. The copy stored in nativeSocket4_
    // or nativeSocket6_ serves only for queries and must not be closed separately.
    newSocket->streams_->setCloseNativeSocket(true);
    if (listenFd == socket4_.fd) newSocket->nativeSocket4_ = newFd;
    else newSocket->nativeSocket6_ = newFd;
    auto d = delegate_.lock();
    // The delegate has to keep its own reference to newSocket. The callbacks registered below hold
    // weak ones, so without it the new socket is destroyed when this method and its caller's
    // references end.
    if (d) d->onSocketDidAcceptNewSocket(*this, newSocket);
    newSocket->flags_ |= kDidStartDelegate;
    std::shared_ptr<RunLoop> loop = d ? d->onSocketWantsRunLoopForNewSocket(*this, *newSocket) : nullptr;
    // A null answer from the delegate means the new socket stays on the loop that is accepting.
    newSocket->runLoop_ = loop ? loop : RunLoop::currentPtr();
    if (newSocket->runLoop_->isCurrent()) {
        Error err;
        if (!newSocket->attachStreamsToRunLoop(&err) || !newSocket->configureStreamsAndReturnError(&err) ||
            !newSocket->openStreamsAndReturnError(&err))
            newSocket->close();
    } else {
        // The new socket belongs to another thread: it opens there.
        std::weak_ptr<LoopSocket> wn = newSocket;
        newSocket->runLoop_->performInModes(
            [wn] {
                auto s = wn.lock();
                if (!s) return;
                Error err;
                if (!s->attachStreamsToRunLoop(&err) || !s->configureStreamsAndReturnError(&err) ||
                    !s->openStreamsAndReturnError(&err))
                    s->close();
            },
            newSocket->modes_);
    }
}

// ---------------------------------------------------------------------------------------------
// Connecting

bool LoopSocket::connectToHostOnPortError(const std::string& host, std::uint16_t port, Error* error) {
    return connectToHostOnPortWithTimeoutError(host, port, -1, error);
}

// Connects by name through the stream pair. Success here means only that the attempt has begun;
// the outcome arrives later as a stream event or through the connect timer.
bool LoopSocket::connectToHostOnPortWithTimeoutError(const std::string& host, std::uint16_t port, double timeout,
                                                     Error* error) {
    if (!startCheck(error, "connect")) return false;
    emptyQueues();
    streams_ = LoopStreamPair::createToHost(host, port);
    streams_->setCloseNativeSocket(true);
    runLoop_ = RunLoop::currentPtr();
    // The order matters: callbacks are attached before opening so that the open events have a
    // receiver, and the delegate can still refuse in the middle step. On failure close() stays
    // silent, because kDidStartDelegate is not set yet.
    if (!attachStreamsToRunLoop(error) || !configureStreamsAndReturnError(error) ||
        !openStreamsAndReturnError(error)) {
        close();
        return false;
    }
    startConnectTimeout(timeout);
    flags_ |= kDidStartDelegate;
    return true;
}

bool LoopSocket::connectToAddressError(const Data& address, Error* error) {
    return connectToAddressViaInterfaceAddressWithTimeoutError(address, nullptr, -1, error);
}

bool LoopSocket::connectToAddressWithTimeoutError(const Data& address, double timeout, Error* error) {
    return connectToAddressViaInterfaceAddressWithTimeoutError(address, nullptr, timeout, error);
}

// Connects a raw socket to a binary address, optionally bound to a local address first. Streams
// are created only after the connect has finished, in doSocketOpen, unlike the connect by host
// name, which starts with them.
bool LoopSocket::connectToAddressViaInterfaceAddressWithTimeoutError(const Data& address, const Data* interfaceAddress,
                                                                      double timeout, Error* error) {
    if (!startCheck(error, "connect")) return false;
    emptyQueues();
    int family = loopSocketAddressFamily(address);
    if (family != AF_INET && family != AF_INET6) {
        fillError(error, Error::withDescription(kLoopSocketErrorDomain, LoopSocketCFSocketError,
                                                "Remote address is not IPv4 or IPv6"));
        return false;
    }
    ListenSocket& ls = family == AF_INET ? socket4_ : socket6_;
    ls.fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (ls.fd < 0) {
        fillError(error, socketError(LoopSocketCFSocketError));
        return false;
    }
    // Tells runLoopChanged that the descriptor in socket4_ or socket6_ is connecting and not
    // listening, should the socket be rescheduled before the attempt ends.
    connectingByAddress_ = true;
    // The error is stored before close() tears the socket down. close() also closes the
    // descriptor, as ls.fd still holds it.
    auto failed = [&](Error e) {
        fillError(error, std::move(e));
        close();
        return false;
    };
    if (interfaceAddress) {
        int ifam = loopSocketAddressFamily(*interfaceAddress);
        if (ifam != AF_INET && ifam != AF_INET6)
            return failed(Error::withDescription(kLoopSocketErrorDomain, LoopSocketCFSocketError,
                                                 "Interface address is not IPv4 or IPv6"));
        if (::bind(ls.fd, reinterpret_cast<const sockaddr*>(interfaceAddress->data()),
                   static_cast<socklen_t>(interfaceAddress->size())) != 0)
            return failed(platform::posixError(errno));
    }
    runLoop_ = RunLoop::currentPtr();
    std::weak_ptr<LoopSocket> w = weak_from_this();
    int fd = ls.fd;
    ls.source = runLoop_->addFdSource(
        fd, platform::kFdWrite,
        [w, fd, family](int, unsigned) {
            if (auto s = w.lock()) s->doSocketOpen(fd, family);
        },
        modes_);
    // The delegate is asked before any packet is sent. This is also why doSocketOpen does not call
    // configureStreamsAndReturnError, which would ask a second time.
    if (auto d = delegate_.lock(); d && !d->onSocketWillConnect(*this))
        return failed(socketError(LoopSocketCanceledError));
    // On a non-blocking socket EINPROGRESS is the usual answer and means the handshake is under
    // way. The write event registered above tells when it is over.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(address.data()), static_cast<socklen_t>(address.size())) != 0 &&
        errno != EINPROGRESS)
        return failed(socketError(LoopSocketCFSocketError));
    startConnectTimeout(timeout);
    flags_ |= kDidStartDelegate;
    return true;
}

// A writable descriptor says that the connect ended, not that it worked. SO_ERROR holds the
// result: 0 for success, or for example ECONNREFUSED when the port is closed.
void LoopSocket::doSocketOpen(int fd, int family) {
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) {
        closeWithError(socketError(LoopSocketCFSocketError));
        return;
    }
    ListenSocket& ls = family == AF_INET ? socket4_ : socket6_;
    // The write source has done its work. Left in place, it would call this method again for a
    // descriptor that now belongs to the streams.
    ls.source.reset();
    ls.fd = -1;  // the streams own it from here
    connectingByAddress_ = false;
    if (family == AF_INET) nativeSocket4_ = fd;
    else nativeSocket6_ = fd;
    Error e;
    if (!createStreamsFromNative(fd, &e) || !attachStreamsToRunLoop(&e) || !openStreamsAndReturnError(&e))
        closeWithError(e);
}

bool LoopSocket::createStreamsFromNative(int fd, Error* error) {
    streams_ = LoopStreamPair::createWithSocket(fd);
    if (!streams_) {
        fillError(error, socketError(LoopSocketCFSocketError));
        return false;
    }
    streams_->setCloseNativeSocket(true);
    return true;
}

bool LoopSocket::attachStreamsToRunLoop(Error*) {
    std::weak_ptr<LoopSocket> w = weak_from_this();
    streams_->schedule(runLoop_, modes_, [w](LoopStreamSide side, int event) {
        if (auto s = w.lock()) s->onStreamEvent(side, event);
    });
    return true;
}

// A missing delegate does not block the connection; only an explicit refusal does, and it is
// reported as a cancel.
bool LoopSocket::configureStreamsAndReturnError(Error* error) {
    if (auto d = delegate_.lock(); d && !d->onSocketWillConnect(*this)) {
        fillError(error, socketError(LoopSocketCanceledError));
        return false;
    }
    return true;
}

bool LoopSocket::openStreamsAndReturnError(Error* error) {
    if (!streams_->open()) {
        loopSocketLog("LoopSocket %p couldn't open read stream,", static_cast<void*>(this));
        // The stream's own error is preferred, as it says more. The general error fills in when
        // the stream gives none.
        auto e = streamError();
        fillError(error, e ? *e : socketError(LoopSocketCFSocketError));
        return false;
    }
    return true;
}

void LoopSocket::startConnectTimeout(double timeout) {
    // A negative timeout means no limit, which is what the overloads without a timeout pass as -1.
    // A timeout of 0 is not negative, so it does start a timer.
    if (timeout >= 0) connectTimer_ = makeTimer(timeout, &LoopSocket::endConnectTimeout);
}

// The connect timer fired.
void LoopSocket::endConnectTimeout() {
    if (connectTimer_) connectTimer_->invalidate();
    connectTimer_.reset();
    closeWithError(socketError(LoopSocketConnectTimeoutError));
}

// Called for each side that opens and goes on only when both flags are set. If the read side opens
// first, that call returns early and the write side's call finishes the work.
void LoopSocket::doStreamOpen() {
    if (!(flags_ & kDidCompleteOpenForRead) || !(flags_ & kDidCompleteOpenForWrite)) return;
    int fd = streams_->nativeSocket();
    if (fd < 0) {
        loopSocketLog("LoopSocket %p couldn't get socket from streams, %s. Disconnecting.", static_cast<void*>(this),
                      "no descriptor");
        closeWithError(socketError(LoopSocketCFSocketError));
        return;
    }
    // Accepted sockets and address connects have recorded their descriptor already. After a
    // connect by host name the IP family is not known until now, so it is read from the peer
    // address.
    if (nativeSocket4_ < 0 && nativeSocket6_ < 0) {
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
            loopSocketLog("LoopSocket couldn't determine IP version of socket");
            closeWithError(socketError(LoopSocketCFSocketError));
            return;
        }
        if (ss.ss_family == AF_INET) nativeSocket4_ = fd;
        else nativeSocket6_ = fd;
    }
    // The connect timer runs until this point, so it covers the opening of the streams and not
    // just the TCP handshake.
    if (connectTimer_) connectTimer_->invalidate();
    connectTimer_.reset();
    auto self = shared_from_this();
    // Called before the dequeue steps, so that reads and writes the delegate queues in this
    // callback are picked up right below.
    if (auto d = delegate_.lock()) d->onSocketDidConnectToHostPort(*this, connectedHost().value_or(""), connectedPort());
    maybeDequeueRead();
    maybeDequeueWrite();
}

void LoopSocket::onStreamEvent(LoopStreamSide side, int event) {
    auto self = shared_from_this();  // the delegate may drop the socket during the event
    // An event can still arrive after the socket was closed, when the streams are already gone.
    if (!streams_) return;
    bool read = side == LoopStreamSide::Read;
    switch (event) {
    case kLoopStreamEventOpenCompleted:
        flags_ |= read ? kDidCompleteOpenForRead : kDidCompleteOpenForWrite;
        doStreamOpen();
        break;
    case kLoopStreamEventHasBytesAvailable:
        // While TLS is starting, readiness events do not mean application data. They are used to
        // check whether the handshake is done, which needs both start flags and a secure stream.
        // The write case below mirrors this, so whichever event comes first completes it.
        if (flags_ & kStartingReadTLS) {
            if ((flags_ & kStartingWriteTLS) && streams_->isSecure()) onTLSHandshakeSuccessful();
        } else {
            flags_ |= kSocketHasBytesAvailable;
            doBytesAvailable();
        }
        break;
    case kLoopStreamEventCanAcceptBytes:
        if (flags_ & kStartingWriteTLS) {
            if ((flags_ & kStartingReadTLS) && streams_->isSecure()) onTLSHandshakeSuccessful();
        } else {
            flags_ |= kSocketCanAcceptBytes;
            doSendBytes();
        }
        break;
    case kLoopStreamEventErrorOccurred:
    case kLoopStreamEventEndEncountered:
        // A normal end of stream takes the same path as an error. The optional passed on may be
        // empty, so a delegate should not expect an error with each disconnect.
        closeWithError(streamError());
        break;
    default:
        loopSocketLog("LoopSocket %p received unexpected stream event %i", static_cast<void*>(this), event);
    }
}

std::optional<Error> LoopSocket::streamError() const {
    if (!streams_) return std::nullopt;
    return errorFromStreamError(streams_->error());
}

// ---------------------------------------------------------------------------------------------
// Closing

void LoopSocket::closeWithError(std::optional<Error> error) {
    auto self = shared_from_this();
    flags_ |= kClosingWithError;
    if (flags_ & kDidStartDelegate) {
        // Must come before close(), which clears partialReadBuffer_ and the queues.
        recoverUnreadData();
        if (auto d = delegate_.lock()) d->onSocketWillDisconnectWithError(*this, error);
    }
    close();
}

void LoopSocket::close() { closeInternal(true); }

// Common teardown for close() and the destructor. It can run twice without harm to the callbacks:
// the first pass clears kDidStartDelegate, so a delegate that closes the socket from its
// will-disconnect callback gets a single did-disconnect.
void LoopSocket::closeInternal(bool callDelegate) {
    emptyQueues();
    partialReadBuffer_.clear();
    if (runLoop_) {
        if (callDelegate) runLoop_->cancelPreviousPerformRequestsWithTarget(platform::Target(weak_from_this()), "disconnect");
    }
    if (connectTimer_) connectTimer_->invalidate();
    connectTimer_.reset();
    if (streams_) {
        // Unscheduled first, so that closing the streams does not lead to further events.
        streams_->unschedule();
        streams_->close();
        streams_.reset();
    }
    // These descriptors are listening or still connecting and belong to this object, so they are
    // closed here. Those in nativeSocket4_ and nativeSocket6_ were closed with the streams and are
    // just forgotten.
    for (ListenSocket* ls : {&socket4_, &socket6_}) {
        ls->source.reset();
        if (ls->fd >= 0) ::close(ls->fd);
        ls->fd = -1;
    }
    connectingByAddress_ = false;
    nativeSocket4_ = nativeSocket6_ = -1;
    runLoop_.reset();
    // Read before the next line erases it. Of all the flags only kPreBuffer outlives a close; TLS,
    // scheduling and disconnect-after flags start from zero on the next connection.
    bool started = flags_ & kDidStartDelegate;
    flags_ &= kPreBuffer;
    if (started && callDelegate) {
        // Comes last, when isDisconnected() is true again, so the delegate may start a new
        // connection from inside this callback.
        if (auto d = delegate_.lock()) d->onSocketDidDisconnect(*this);
    }
}

// ---------------------------------------------------------------------------------------------
// Queries

bool LoopSocket::isDisconnected() const {
    return nativeSocket4_ < 0 && nativeSocket6_ < 0 && socket4_.fd < 0 && socket6_.fd < 0 && !streams_;
}

bool LoopSocket::isConnected() const {
    if (!streams_) return false;
    auto r = streams_->status(LoopStreamSide::Read), w = streams_->status(LoopStreamSide::Write);
    // Both sides must be open or busy. An error state still counts as connected until the socket
    // is closed, whereas a side at its end does not.
    auto ok = [](LoopStreamStatus s, LoopStreamStatus busy) {
        return s == LoopStreamStatus::Open || s == busy || s == LoopStreamStatus::Error;
    };
    return ok(r, LoopStreamStatus::Reading) && ok(w, LoopStreamStatus::Writing);
}

bool LoopSocket::isIPv4() const { return nativeSocket4_ >= 0 || socket4_.fd >= 0; }
bool LoopSocket::isIPv6() const { return nativeSocket6_ >= 0 || socket6_.fd >= 0; }

std::optional<std::string> LoopSocket::hostOf(int fd, bool peer) const {
    auto a = addressOf(fd, peer);
    if (!a) return std::nullopt;
    return loopSocketHostFromAddress(*a);
}

// Returns 0 when there is no descriptor or no address, for example when asking for the peer of a
// listening socket.
std::uint16_t LoopSocket::portOf(int fd, bool peer) const {
    auto a = addressOf(fd, peer);
    return a ? loopSocketPortFromAddress(*a) : 0;
}

std::optional<Data> LoopSocket::addressOf(int fd, bool peer) const {
    if (fd < 0) return std::nullopt;
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len)
                  : getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    if (rc != 0) return std::nullopt;
    auto* p = reinterpret_cast<const std::uint8_t*>(&ss);
    // Cut to the length the kernel reported and not to the size of sockaddr_storage: 16 bytes for
    // IPv4 and 28 for IPv6 on Linux.
    return Data(p, p + len);
}

namespace {
// Picks the first valid descriptor in the given order. With {-1, -1, 7, -1} it returns 7, and -1
// if none is valid, which addressOf turns into an empty result.
int firstFd(std::initializer_list<int> fds) {
    for (int fd : fds)
        if (fd >= 0) return fd;
    return -1;
}
}  // namespace

// Listening or connecting descriptors are tried before those of the streams. During a connect by
// host name all four are -1 until doStreamOpen, so the result is empty until then.
std::optional<std::string> LoopSocket::connectedHost() const {
    return hostOf(firstFd({socket4_.fd, socket6_.fd, nativeSocket4_, nativeSocket6_}), true);
}
std::uint16_t LoopSocket::connectedPort() const {
    return portOf(firstFd({socket4_.fd, socket6_.fd, nativeSocket4_, nativeSocket6_}), true);
}
std::optional<std::string> LoopSocket::localHost() const {
    return hostOf(firstFd({socket4_.fd, socket6_.fd, nativeSocket4_, nativeSocket6_}), false);
}
std::uint16_t LoopSocket::localPort() const {
    return portOf(firstFd({socket4_.fd, socket6_.fd, nativeSocket4_, nativeSocket6_}), false);
}
std::optional<std::string> LoopSocket::connectedHost4() const { return hostOf(firstFd({socket4_.fd, nativeSocket4_}), true); }
std::optional<std::string> LoopSocket::connectedHost6() const { return hostOf(firstFd({socket6_.fd, nativeSocket6_}), true); }
std::uint16_t LoopSocket::connectedPort4() const { return portOf(firstFd({socket4_.fd, nativeSocket4_}), true); }
std::uint16_t LoopSocket::connectedPort6() const { return portOf(firstFd({socket6_.fd, nativeSocket6_}), true); }
std::optional<std::string> LoopSocket::localHost4() const { return hostOf(firstFd({socket4_.fd, nativeSocket4_}), false); }
std::optional<std::string> LoopSocket::localHost6() const { return hostOf(firstFd({socket6_.fd, nativeSocket6_}), false); }
std::uint16_t LoopSocket::localPort4() const { return portOf(firstFd({socket4_.fd, nativeSocket4_}), false); }
std::uint16_t LoopSocket::localPort6() const { return portOf(firstFd({socket6_.fd, nativeSocket6_}), false); }
std::optional<Data> LoopSocket::connectedAddress() const {
    return addressOf(firstFd({socket4_.fd, socket6_.fd, nativeSocket4_, nativeSocket6_}), true);
}
std::optional<Data> LoopSocket::localAddress() const {
    return addressOf(firstFd({socket4_.fd, socket6_.fd, nativeSocket4_, nativeSocket6_}), false);
}

std::string LoopSocket::description() const {
    char buf[256];
    std::string s;
    std::snprintf(buf, sizeof buf, "<LoopSocket %p", static_cast<const void*>(this));
    s += buf;
    // Both calls share buf, so the text is returned as a separate string. Returning buf itself
    // would let the second call overwrite the first.
    auto side = [&](bool peer) {
        auto host = [&](std::optional<std::string> h) { return h ? *h : std::string("(null)"); };
        unsigned port = peer ? connectedPort() : localPort();
        if (isIPv4() && isIPv6()) {
            std::snprintf(buf, sizeof buf, "%s/%s %u", host(peer ? connectedHost4() : localHost4()).c_str(),
                          host(peer ? connectedHost6() : localHost6()).c_str(), port);
        } else if (isIPv4() || isIPv6()) {
            auto h = isIPv4() ? (peer ? connectedHost4() : localHost4()) : (peer ? connectedHost6() : localHost6());
            std::snprintf(buf, sizeof buf, "%s %u", host(h).c_str(), port);
        } else {
            std::snprintf(buf, sizeof buf, "nowhere");
        }
        return std::string(buf);
    };
    s += " local " + side(false) + " remote " + side(true) + " ";
    std::snprintf(buf, sizeof buf, "has queued %u reads %u writes, ", static_cast<unsigned>(readQueue_.size()),
                  static_cast<unsigned>(writeQueue_.size()));
    s += buf;
    // The current item may be something other than a read packet. In that case it is shown as no
    // current read, and the write side below does the same.
    const AsyncReadPacket* r =
        currentRead_ && std::holds_alternative<std::shared_ptr<AsyncReadPacket>>(*currentRead_)
            ? std::get<std::shared_ptr<AsyncReadPacket>>(*currentRead_).get()
            : nullptr;
    if (!r) {
        s += "no current read, ";
    } else {
        // With a known length the percentage is exact: 50 of 200 bytes gives 25. Without one there
        // is nothing to divide by, so it shows 0 before the first byte and 100 after it.
        int percent = r->readLength > 0 ? static_cast<int>(r->bytesDone * 100 / r->readLength) : (r->bytesDone ? 100 : 0);
        std::snprintf(buf, sizeof buf, "currently read %u bytes (%d%% done), ", static_cast<unsigned>(r->buffer->size()),
                      percent);
        s += buf;
    }
    const AsyncWritePacket* w =
        currentWrite_ && std::holds_alternative<std::shared_ptr<AsyncWritePacket>>(*currentWrite_)
            ? std::get<std::shared_ptr<AsyncWritePacket>>(*currentWrite_).get()
            : nullptr;
    if (!w) {
        s += "no current write, ";
    } else {
        // The check for an empty buffer prevents a division by zero.
        int percent = w->buffer->empty() ? 0 : static_cast<int>(w->bytesDone * 100 / w->buffer->size());
        std::snprintf(buf, sizeof buf, "currently written %u (%d%%), ", static_cast<unsigned>(w->bytesDone), percent);
        s += buf;
    }
    // Stream pointers are written by us ("0x0" for none), not by %p, whose "(nil)" differs by libc.
    auto ptr = [&](const void* p) {
        std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
        return std::string(buf);
    };
    auto st = [&](LoopStreamSide sd) { return statusName(streams_ ? streams_->status(sd) : LoopStreamStatus::NotOpen); };
    s += "read stream " + ptr(streams_.get()) + " " + st(LoopStreamSide::Read) + ", ";
    // The pair is one object holding both directions, so the same pointer is printed for the read
    // and the write stream; only the status differs.
    s += "write stream " + ptr(streams_.get()) + " " +
         st(LoopStreamSide::Write);
    if ((flags_ & kDisconnectAfterReads) && (flags_ & kDisconnectAfterWrites)) s += ", will disconnect after reads & writes";
    else if (flags_ & kDisconnectAfterReads) s += ", will disconnect after reads";
    else if (flags_ & kDisconnectAfterWrites) s += ", will disconnect after writes";
    if (!isConnected()) s += ", not connected";
    s += ">";
    return s;
}

}  // namespace zr
