// QueueSocket: construction, configuration, connecting, accepting, closing and the
// descriptor's dispatch sources. Reading and writing are in QueueSocketIO.cpp, queries and
// address conversions in QueueSocketAddress.cpp, TLS in QueueSocketTls.cpp.
#include "sockets/QueueSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Check.h"
#include "sockets/QueueSocketFlags.h"
#include "sockets/QueueSocketTls.h"

namespace zr {

using platform::DispatchQueue;
using platform::DispatchSource;
using platform::DispatchTime;
using platform::Error;
namespace errs = queue_socket_errors;
using namespace queue_socket_flags;

namespace {

/// Listening backlog.
constexpr int kListenBacklog = 1024;

// Counts failed accepts, not distinct connections: one that waits in the backlog through several
// retries adds one each time.
std::atomic<std::uint64_t> gAcceptsRefusedAtLimit{0};

// Callers that don't want the reason may pass a null `out`; the error is then dropped.
void setError(QueueSocket::ErrorOut out, Error e) {
    if (out) *out = std::move(e);
}

// The size is compared first, so a short buffer is rejected before its family field is read.
bool isIPv4Address(const Data& a) {
    return a.size() == sizeof(sockaddr_in) && reinterpret_cast<const sockaddr*>(a.data())->sa_family == AF_INET;
}
bool isIPv6Address(const Data& a) {
    return a.size() == sizeof(sockaddr_in6) && reinterpret_cast<const sockaddr*>(a.data())->sa_family == AF_INET6;
}

// `address` is in host byte order, as the INADDR_ constants are, and is swapped here:
// INADDR_LOOPBACK, 0x7F000001, is stored as the bytes 127, 0, 0, 1. The structure starts zeroed,
// so the copied bytes hold no stray stack contents.
Data loopbackOrAny4(std::uint16_t port, in_addr_t address) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    const auto* p = reinterpret_cast<const std::uint8_t*>(&sa);
    return Data(p, p + sizeof sa);
}

// Unlike its IPv4 counterpart, `address` is already in network order, as an in6_addr always is;
// just the port is swapped.
Data loopbackOrAny6(std::uint16_t port, const in6_addr& address) {
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(port);
    sa.sin6_addr = address;
    const auto* p = reinterpret_cast<const std::uint8_t*>(&sa);
    return Data(p, p + sizeof sa);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction and destruction

std::shared_ptr<QueueSocket> QueueSocket::create(DelegatePtr delegate, QueuePtr delegateQueue, QueuePtr socketQueue) {
    // The object must be owned by a shared_ptr from the start, because the methods call
    // shared_from_this() and weak_from_this() to keep it alive in queued blocks or to let handlers
    // notice that it has gone.
    return std::make_shared<QueueSocket>(Private{}, std::move(delegate), std::move(delegateQueue),
                                         std::move(socketQueue));
}

// Supplies a queue of its own when none is given. The fields have no lock and rely on blocks of
// this queue running one at a time, so a concurrent queue would let them race; it ends the process
// here rather than corrupting state later.
static QueueSocket::QueuePtr checkedSocketQueue(QueueSocket::QueuePtr q) {
    if (!q) return DispatchQueue::create("QueueSocket");
    if (q->isConcurrent()) {
        std::fprintf(stderr, "The given socketQueue parameter must not be a concurrent queue.\n");
        std::abort();
    }
    return q;
}

// The delegate and its queue may be missing at this point: accepting and connecting check for both
// and refuse to start without them.
QueueSocket::QueueSocket(Private, DelegatePtr delegate, QueuePtr delegateQueue, QueuePtr socketQueue)
    : delegate_(std::move(delegate)),
      delegateQueue_(std::move(delegateQueue)),
      socketQueue_(checkedSocketQueue(std::move(socketQueue))) {}

QueueSocket::~QueueSocket() {
    // The object is going away: close without telling the delegate. No block can be running
    // for it now (they all hold a strong reference or fail to lock a weak one), so the fields
    // may be touched here directly, whatever the thread; a synchronous dispatch onto the
    // socket queue could wait for itself when the last reference goes with one of its blocks.
    closeSteps(std::nullopt, false);
}

// Ends the process when called off the socket queue, in every build, since going on would mean
// touching unlocked fields from two threads.
void QueueSocket::assertOnSocketQueue(const char* message) const {
    if (!onSocketQueue()) {
        std::fprintf(stderr, "QueueSocket: %s\n", message);
        std::abort();
    }
}

// ---------------------------------------------------------------------------------------
// Configuration

template <class F>
void QueueSocket::setOnSocketQueue(F body, bool synchronously) {
    // The bodies passed in capture a raw `this`. Inline and synchronous runs finish while the
    // caller still holds the object; the asynchronous one may run much later, so it carries a
    // strong reference alongside the body.
    if (onSocketQueue())
        body();
    else if (synchronously)
        socketQueue_->sync(body);
    else
        socketQueue_->async([self = shared_from_this(), body]() mutable { body(); });
}

// The delegate is held weakly, so the result is null once its owner has dropped it, even if it was
// never reset here.
std::shared_ptr<QueueSocketDelegate> QueueSocket::delegate() const {
    return onQueue([this] { return delegate_.lock(); });
}

void QueueSocket::setDelegateSynchronously(DelegatePtr delegate, bool synchronously) {
    auto body = [this, delegate]() mutable { delegate_ = std::move(delegate); };
    setOnSocketQueue(std::move(body), synchronously);
}

QueueSocket::QueuePtr QueueSocket::delegateQueue() const {
    return onQueue([this] { return delegateQueue_; });
}

void QueueSocket::setDelegateQueueSynchronously(QueuePtr queue, bool synchronously) {
    auto body = [this, queue]() mutable { delegateQueue_ = std::move(queue); };
    setOnSocketQueue(std::move(body), synchronously);
}

// Both values are read in one pass on the socket queue, so a change made by
// setDelegateDelegateQueueSynchronously is seen whole and never as a new delegate with the old
// queue. Either pointer may be null if that value isn't wanted.
void QueueSocket::getDelegateDelegateQueue(std::shared_ptr<QueueSocketDelegate>* delegate, QueuePtr* queue) const {
    onQueue([&] {
        if (delegate) *delegate = delegate_.lock();
        if (queue) *queue = delegateQueue_;
    });
}

void QueueSocket::setDelegateDelegateQueueSynchronously(DelegatePtr delegate, QueuePtr queue, bool synchronously) {
    auto body = [this, delegate, queue]() mutable {
        delegate_ = std::move(delegate);
        delegateQueue_ = std::move(queue);
    };
    setOnSocketQueue(std::move(body), synchronously);
}

// Works asynchronously when called from another queue, so the bit may still be unchanged when this
// returns. A getter called next from the same thread also goes through the socket queue, behind
// this block, and sees the new value.
void QueueSocket::setConfigBit(std::uint16_t bit, bool set) {
    auto body = [this, bit, set] {
        if (set)
            config_ |= bit;
        else
            config_ &= static_cast<std::uint16_t>(~bit);
    };
    setOnSocketQueue(std::move(body), false);
}

// The configuration bits record departures from the default, so a zero `config_` means: close at
// the end of the read stream, both IP versions enabled, IPv4 preferred. That is why the getters
// test for a clear bit and the setters pass the negated flag.
bool QueueSocket::autoDisconnectOnClosedReadStream() const {
    return onQueue([this] { return (config_ & kConfigStayOpenOnReadEOF) == 0; });
}
void QueueSocket::setAutoDisconnectOnClosedReadStream(bool flag) { setConfigBit(kConfigStayOpenOnReadEOF, !flag); }
bool QueueSocket::isIPv4Enabled() const {
    return onQueue([this] { return (config_ & kConfigNoIPv4) == 0; });
}
void QueueSocket::setIPv4Enabled(bool flag) { setConfigBit(kConfigNoIPv4, !flag); }
bool QueueSocket::isIPv6Enabled() const {
    return onQueue([this] { return (config_ & kConfigNoIPv6) == 0; });
}
void QueueSocket::setIPv6Enabled(bool flag) { setConfigBit(kConfigNoIPv6, !flag); }
bool QueueSocket::isIPv4PreferredOverIPv6() const {
    return onQueue([this] { return (config_ & kConfigPreferIPv6) == 0; });
}
void QueueSocket::setPreferIPv4OverIPv6(bool flag) { setConfigBit(kConfigPreferIPv6, !flag); }

std::shared_ptr<void> QueueSocket::userData() const {
    return onQueue([this] { return userData_; });
}
void QueueSocket::setUserData(std::shared_ptr<void> data) {
    auto body = [this, data]() mutable {
        if (userData_ != data) userData_ = std::move(data);
    };
    setOnSocketQueue(std::move(body), false);
}

// ---------------------------------------------------------------------------------------
// Accepting

bool QueueSocket::acceptOnPort(std::uint16_t port, ErrorOut error) {
    return acceptOnInterfacePort(std::nullopt, port, error);
}

namespace {

// Makes one listening socket; -1 and the error on failure.
int makeListeningSocket(const Data& address, std::optional<Error>* error) {
    // The family comes from the address itself, so the address must hold at least a complete
    // sockaddr header.
    const int family = reinterpret_cast<const sockaddr*>(address.data())->sa_family;
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd == -1) {
        *error = errs::errnoErrorWithReason("Error in socket() function");
        return -1;
    }
    // The error is built before the descriptor is closed, because close() can overwrite the errno
    // that the error is made from.
    auto fail = [&](const char* reason) {
        *error = errs::errnoErrorWithReason(reason);
        ::close(fd);
        return -1;
    };
    // Accepting must not block the socket queue: a client may give up between the event and the
    // accept4() call, which would otherwise wait for the next one.
    if (::fcntl(fd, F_SETFL, O_NONBLOCK) == -1) return fail("Error enabling non-blocking IO on socket (fcntl)");
    int on = 1;
    // Must come before bind(). It lets a restarted server take its port again while old
    // connections on it are still in TIME_WAIT.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == -1) {
        return fail("Error enabling address reuse (setsockopt)");
    }
    // Linux lets an IPv6 socket take IPv4 connections too; the IPv4 socket owns those here,
    // so that both can listen on the same port.
    if (family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(address.data()), static_cast<socklen_t>(address.size())) == -1) {
        return fail("Error in bind() function");
    }
    if (::listen(fd, kListenBacklog) == -1) return fail("Error in listen() function");
    return fd;
}

}  // namespace

bool QueueSocket::acceptOnInterfacePort(const std::optional<std::string>& interface, std::uint16_t port,
                                        ErrorOut error) {
    // The block fills a local error, and the caller's is written after it returns, and then just
    // on failure; on success `*error` keeps whatever it held.
    std::optional<Error> err;
    const bool ok = onQueue([&]() -> bool {
        if (delegate_.expired()) {
            err = errs::badConfigError("Attempting to accept without a delegate. Set a delegate first.");
            return false;
        }
        if (!delegateQueue_) {
            err = errs::badConfigError("Attempting to accept without a delegate queue. Set a delegate queue first.");
            return false;
        }
        const bool noV4 = config_ & kConfigNoIPv4, noV6 = config_ & kConfigNoIPv6;
        if (noV4 && noV6) {
            err =
                errs::badConfigError("Both IPv4 and IPv6 have been disabled. Must enable at least one protocol first.");
            return false;
        }
        // One object either listens or holds one connection. The same flag guards connecting, so
        // neither can start until a close has cleared it.
        if (flags_ & kFlagStarted) {
            err = errs::badConfigError(
                "Attempting to accept while connected or accepting connections. Disconnect first.");
            return false;
        }
        // Drops reads and writes left from before this start, so they can't act on a later use of
        // the object.
        readQueue_.clear();
        writeQueue_.clear();
        std::optional<Data> a4, a6;
        getInterfaceAddress4Address6FromDescriptionPort(&a4, &a6, interface, port);
        if (!a4 && !a6) {
            err =
                errs::badParamError("Unknown interface. Specify valid interface by name (e.g. \"en1\") or IP address.");
            return false;
        }
        if (noV4 && !a6) {
            err = errs::badParamError("IPv4 has been disabled and specified interface doesn't support IPv6.");
            return false;
        }
        if (noV6 && !a4) {
            err = errs::badParamError("IPv6 has been disabled and specified interface doesn't support IPv4.");
            return false;
        }
        // At least one is true here: the checks above have refused both versions disabled, no
        // address at all, and a lone enabled version that has no address.
        const bool useV4 = !noV4 && a4, useV6 = !noV6 && a6;
        if (useV4) {
            socket4FD_ = makeListeningSocket(*a4, &err);
            if (socket4FD_ == -1) return false;
        }
        if (useV6) {
            // With port 0 the kernel picks a port when the IPv4 socket is bound, and the IPv6 one
            // must then ask for the same. If IPv4 was given 50123, the IPv6 address is changed
            // from port 0 to 50123 before its own bind, which fails if that port is taken there.
            if (useV4 && port == 0) {
                reinterpret_cast<sockaddr_in6*>(a6->data())->sin6_port = htons(localPortFromSocket4(socket4FD_));
            }
            socket6FD_ = makeListeningSocket(*a6, &err);
            if (socket6FD_ == -1) {
                // No dispatch source owns the IPv4 descriptor yet, so it has to be closed by hand;
                // with both fields back at -1 the object can be started again.
                if (socket4FD_ != -1) ::close(socket4FD_);
                socket4FD_ = -1;
                return false;
            }
        }
        // The handlers are stored in sources that this object owns. Strong references to the
        // object or to the source would form a cycle, and neither would ever be freed.
        std::weak_ptr<QueueSocket> weak = weak_from_this();
        auto makeAcceptSource = [&](int fd) {
            auto source = DispatchSource::makeReadSource(fd, socketQueue_);
            std::weak_ptr<DispatchSource> weakSource = source;
            source->setEventHandler([weak, weakSource, fd] {
                auto self = weak.lock();
                auto src = weakSource.lock();
                if (!self || !src) return;
                // Takes up to the number of connections reported, but tries at least once. With 3
                // pending, `accepted` reaches 1, 2, 3 and the loop stops at 3 < 3; with 0 pending
                // it stops after the first. A failed accept or a pause ends it early.
                const unsigned long pending = src->data();
                unsigned long accepted = 0;
                while (!self->acceptPaused_ && self->doAccept(fd) && ++accepted < pending) {}
            });
            // From here on the source owns the descriptor. Closing it in the cancel handler, not
            // where cancel() is called, keeps the number from being reused while the source still
            // watches it.
            source->setCancelHandler([fd] { ::close(fd); });
            source->resume();
            return source;
        };
        if (useV4) accept4Source_ = makeAcceptSource(socket4FD_);
        if (useV6) accept6Source_ = makeAcceptSource(socket6FD_);
        // Set last, so that no failed return above leaves the object marked as started.
        flags_ |= kFlagStarted;
        return true;
    });
    if (!ok && error && err) *error = std::move(err);
    return ok;
}

// Returns true when a connection was taken off the backlog, even one that was then refused or
// dropped, so the caller's loop goes on to the next. False means accept4() gave nothing and the
// loop should end.
bool QueueSocket::doAccept(int listeningFD) {
    const bool isV4 = listeningFD == socket4FD_;
    sockaddr_storage ss{};
    socklen_t len = isV4 ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    const int fd = ::accept4(listeningFD, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd == -1) {
        // The process or system is out of descriptors or memory. The connection stays in the
        // backlog and keeps the listener readable, so without a pause the source would fire over
        // and over and use up a core without getting anywhere.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            gAcceptsRefusedAtLimit.fetch_add(1, std::memory_order_relaxed);
            pauseAccepting();
        }
        return false;
    }
    const auto* p = reinterpret_cast<const std::uint8_t*>(&ss);
    // accept4() reports the full length of the address, which may exceed the buffer, so the length
    // is capped before copying.
    Data peer(p, p + std::min<socklen_t>(len, sizeof ss));
    if (!delegateQueue_) {
        // Nobody could ever own this connection: do not leak its descriptor.
        ::close(fd);
        return true;
    }
    if (auto d = delegate_.lock()) {
        // The delegate is asked directly on the socket queue, not on its own queue, so its answer
        // must be quick and must not wait for that queue. No value means accept; a value means
        // refuse, and an empty one closes without a word.
        if (const auto refusal = d->socketRefusalForConnectionFromAddress(peer, shared_from_this())) {
            // One attempt, without waiting: a slow peer may get part of the refusal or none.
            // MSG_NOSIGNAL keeps a peer that has already gone from raising SIGPIPE.
            if (!refusal->empty()) (void)::send(fd, refusal->data(), refusal->size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            ::close(fd);
            return true;
        }
    }
    auto self = shared_from_this();
    // The delegate and queue are copied now, so a change on the listener before this block runs
    // doesn't affect the connection. The descriptor travels as a plain number and belongs to this
    // block until the child's sources take it over.
    delegateQueue_->async([self, delegate = delegate_, dq = delegateQueue_, fd, isV4, peer] {
        auto d = delegate.lock();
        QueuePtr childQueue;
        if (d) childQueue = d->newSocketQueueForConnectionFromAddressOnSocket(peer, self);
        // A null `childQueue` makes the child create a queue of its own. Nothing here keeps the
        // child beyond these blocks: its sources refer to it weakly, so if the delegate has gone
        // or doesn't store it, the child is destroyed and its destructor closes the connection.
        auto child = QueueSocket::create(delegate, dq, childQueue);
        // Queued before the delegate hears of the child. The child's queue is serial, so a read or
        // write that the delegate queues there from its callback finds the descriptor and sources
        // in place.
        child->socketQueue_->async([child, fd, isV4] {
            if (isV4)
                child->socket4FD_ = fd;
            else
                child->socket6FD_ = fd;
            // An accepted connection skips the connect steps, so both flags are assigned at once
            // on a fresh object.
            child->flags_ = kFlagStarted | kFlagConnected;
            child->setupReadAndWriteSourcesForNewlyConnectedSocket(fd);
        });
        if (d) d->socketDidAcceptNewSocket(self, child);
    });
    return true;
}

namespace {

// Listening sockets paused at the descriptor limit, waiting for a descriptor to be released.
struct PausedListeners {
    // Guards `sockets`, which listeners on different socket queues and closing connections all
    // reach. The entries are weak, so a listener waiting here can still be destroyed.
    std::mutex mutex;
    std::vector<std::weak_ptr<QueueSocket>> sockets;
};

PausedListeners& pausedListeners() {
    static auto* listeners = new PausedListeners;  // outlives every socket closing at exit
    return *listeners;
}

}  // namespace

void QueueSocket::pauseAccepting() {
    assertOnSocketQueue();
    // Keeps suspend and resume in pairs: a second suspend before the resume would leave the
    // sources stopped after one resume.
    if (acceptPaused_) return;
    acceptPaused_ = true;
    // Both listeners stop even though one failed, because the shortage applies to the other as
    // well.
    if (accept4Source_) accept4Source_->suspend();
    if (accept6Source_) accept6Source_->suspend();
    {
        auto& paused = pausedListeners();
        std::lock_guard lock(paused.mutex);
        paused.sockets.push_back(weak_from_this());
    }
    // A descriptor may also come free outside any socket (a file closed): try again later.
    std::weak_ptr<QueueSocket> weak = weak_from_this();
    // Whichever comes first, this retry or a released descriptor, resumes the listener; the other
    // finds `acceptPaused_` clear and does nothing. A retry left from an earlier pause may end a
    // newer one early, and then the next failed accept simply pauses again.
    socketQueue_->after(kAcceptRetryAfterLimit, [weak] {
        if (auto self = weak.lock()) self->resumeAccepting();
    });
}

void QueueSocket::resumeAccepting() {
    // On the socket queue, or from the close a destructor runs.
    if (!acceptPaused_) return;
    // If the shortage is still there, the resumed source fires for the waiting backlog, accept4()
    // fails again and the pause starts anew.
    acceptPaused_ = false;
    if (accept4Source_) accept4Source_->resume();
    if (accept6Source_) accept6Source_->resume();
}

// Wakes all paused listeners after a connection has closed its descriptor. There may be fewer free
// descriptors than listeners; those that find none pause again and put themselves back on the
// list.
void QueueSocket::descriptorReleased() {
    std::vector<std::weak_ptr<QueueSocket>> sockets;
    {
        auto& paused = pausedListeners();
        std::lock_guard lock(paused.mutex);
        if (paused.sockets.empty()) return;
        // The list is taken whole and the lock released before any listener is touched, so no
        // queue work or last-reference destructor runs under the mutex.
        sockets.swap(paused.sockets);
    }
    for (const auto& weak : sockets) {
        // Each listener is resumed on its own socket queue, since this may be running on another
        // socket's. The block holds a strong reference until it has run.
        if (auto socket = weak.lock()) socket->socketQueue_->async([socket] { socket->resumeAccepting(); });
    }
}

// ---------------------------------------------------------------------------------------
// Connecting

bool QueueSocket::preConnectWithInterface(const std::optional<std::string>& interface, ErrorOut error) {
    // Checks shared by both ways of connecting. On failure nothing has been changed; on success
    // the local addresses are stored for the attempt, the queues are empty, and the caller still
    // has to set kFlagStarted.
    assertOnSocketQueue("Exectued on wrong dispatch queue");
    if (delegate_.expired()) {
        setError(error, errs::badConfigError("Attempting to connect without a delegate. Set a delegate first."));
        return false;
    }
    if (!delegateQueue_) {
        setError(error,
                 errs::badConfigError("Attempting to connect without a delegate queue. Set a delegate queue first."));
        return false;
    }
    if (flags_ & kFlagStarted) {
        setError(error, errs::badConfigError(
                            "Attempting to connect while connected or accepting connections. Disconnect first."));
        return false;
    }
    const bool noV4 = config_ & kConfigNoIPv4, noV6 = config_ & kConfigNoIPv6;
    if (noV4 && noV6) {
        setError(error, errs::badConfigError(
                            "Both IPv4 and IPv6 have been disabled. Must enable at least one protocol first."));
        return false;
    }
    std::optional<Data> i4, i6;
    // Without an interface both addresses stay empty, and the connecting step then skips bind()
    // and leaves the local address to the kernel.
    if (interface) {
        getInterfaceAddress4Address6FromDescriptionPort(&i4, &i6, interface, 0);
        if (!i4 && !i6) {
            setError(error, errs::badParamError(
                                "Unknown interface. Specify valid interface by name (e.g. \"en1\") or IP address."));
            return false;
        }
        if (noV4 && !i6) {
            setError(error,
                     errs::badParamError("IPv4 has been disabled and specified interface doesn't support IPv6."));
            return false;
        }
        if (noV6 && !i4) {
            setError(error,
                     errs::badParamError("IPv6 has been disabled and specified interface doesn't support IPv4."));
            return false;
        }
    }
    // Kept in fields because a host lookup may lie between this call and the bind.
    // endConnectTimeout clears them, so they last no longer than the attempt.
    connectInterface4_ = std::move(i4);
    connectInterface6_ = std::move(i6);
    readQueue_.clear();
    writeQueue_.clear();
    return true;
}

namespace {

// Holds either an error or at least one address, never neither: lookupHost sets an error when a
// lookup succeeds without a usable address.
struct LookupResult {
    std::optional<Data> address4, address6;
    std::optional<Error> error;
};

// getaddrinfo() may block for many seconds, so this runs on a global queue and touches no socket
// state; the result is handed back to the socket queue.
LookupResult lookupHost(const std::string& host, std::uint16_t port) {
    LookupResult r;
    // Answered without the resolver, so it works with no network or hosts file, and both families
    // are offered. The comparison is exact: "Localhost" goes through getaddrinfo().
    if (host == "localhost" || host == "loopback") {
        r.address4 = loopbackOrAny4(port, INADDR_LOOPBACK);
        r.address6 = loopbackOrAny6(port, in6addr_loopback);
        return r;
    }
    char portText[8];
    // The longest port, 65535, needs five digits and a terminator, which fits the eight bytes.
    std::snprintf(portText, sizeof portText, "%hu", port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    const int gai = ::getaddrinfo(host.c_str(), portText, &hints, &list);
    if (gai != 0) {
        r.error = errs::gaiError(gai);
        return r;
    }
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(ai->ai_addr);
        // The first address of each family is kept and the rest are ignored. For a list of IPv6 A,
        // IPv4 B, IPv4 C the result is B and A; C is never tried, even if B refuses.
        if (ai->ai_family == AF_INET && !r.address4)
            r.address4 = Data(p, p + ai->ai_addrlen);
        else if (ai->ai_family == AF_INET6 && !r.address6)
            r.address6 = Data(p, p + ai->ai_addrlen);
    }
    ::freeaddrinfo(list);
    // The resolver reported success but returned neither family, so a general failure is made up
    // to keep the rule that an empty result carries an error.
    if (!r.address4 && !r.address6) r.error = errs::gaiError(EAI_FAIL);
    return r;
}

}  // namespace

bool QueueSocket::connectToHostOnPortViaInterfaceWithTimeout(const std::string& host, std::uint16_t port,
                                                             const std::optional<std::string>& interface,
                                                             double timeout, ErrorOut error) {
    std::optional<Error> err;
    const bool ok = onQueue([&]() -> bool {
        if (!preConnectWithInterface(interface, &err)) return false;
        // Set before the lookup begins, so a second connect or an accept is refused while this one
        // is still resolving.
        flags_ |= kFlagStarted;
        // Stamps the attempt. If it starts at index 7 and times out, the index moves to 8, and a
        // lookup that returns later with 7 is recognised as stale and dropped.
        const int aConnectIndex = connectIndex_;
        // A lookup can't be cancelled, so the block holds the object until it ends, even when the
        // attempt is long over.
        DispatchQueue::global()->async([self = shared_from_this(), aConnectIndex, host, port] {
            LookupResult r = lookupHost(host, port);
            self->socketQueue_->async([self, aConnectIndex, r = std::move(r)]() mutable {
                if (r.error)
                    self->lookupDidFail(aConnectIndex, std::move(*r.error));
                else
                    self->lookupDidSucceedWithAddress4Address6(aConnectIndex, std::move(r.address4),
                                                               std::move(r.address6));
            });
        });
        // One timer covers both the lookup and the connect after it; it isn't restarted between
        // them. Started in the same block as the lookup, it is in place before the result can run
        // on this queue.
        startConnectTimeout(timeout);
        return true;
    });
    if (!ok && error && err) *error = std::move(err);
    return ok;
}

void QueueSocket::lookupDidSucceedWithAddress4Address6(int aConnectIndex, std::optional<Data> address4,
                                                       std::optional<Data> address6) {
    assertOnSocketQueue("Exectued on wrong dispatch queue");
    if (aConnectIndex != connectIndex_) return;  // the attempt has ended (timeout or close)
    const bool noV4 = config_ & kConfigNoIPv4, noV6 = config_ & kConfigNoIPv6;
    // The version settings are applied to what the lookup really found. The connect call has
    // already returned true, so failures from here on reach the delegate through the close.
    if (noV4 && !address6) {
        closeWithError(errs::otherError("IPv4 has been disabled and DNS lookup found no IPv6 address."));
        return;
    }
    if (noV6 && !address4) {
        closeWithError(errs::otherError("IPv6 has been disabled and DNS lookup found no IPv4 address."));
        return;
    }
    std::optional<Error> err;
    // A descriptor opened before the failure is still held in `pendingConnectFD_`, and the close
    // releases it.
    if (!connectWithAddress4Address6(address4, address6, &err)) closeWithError(std::move(err));
}

// A stale index is ignored, so a lookup that fails after a timeout or close doesn't end an attempt
// started since.
void QueueSocket::lookupDidFail(int aConnectIndex, Error error) {
    assertOnSocketQueue("Exectued on wrong dispatch queue");
    if (aConnectIndex != connectIndex_) return;
    endConnectTimeout();
    closeWithError(std::move(error));
}

// Opens one socket for one address and starts connecting; there is no fallback to the other
// family. False means the attempt couldn't be set up, and the caller must then release the
// descriptor. A refusal by the peer returns true and is reported later.
bool QueueSocket::connectWithAddress4Address6(const std::optional<Data>& address4, const std::optional<Data>& address6,
                                              ErrorOut error) {
    assertOnSocketQueue("Exectued on wrong dispatch queue");
    const bool has4 = address4 && !(config_ & kConfigNoIPv4);
    const bool has6 = address6 && !(config_ & kConfigNoIPv6);
    // IPv6 is taken when preferred and usable, or when no usable IPv4 address exists. With both
    // usable and the preference bit clear this picks IPv4. In the second case `address6` is used
    // without a check, so callers must pass at least one usable address.
    const bool useV6 = ((config_ & kConfigPreferIPv6) && has6) || !has4;
    const Data& address = useV6 ? *address6 : *address4;
    const int fd = ::socket(useV6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd == -1) {
        setError(error, errs::errnoErrorWithReason("Error in socket() function"));
        return false;
    }
    (useV6 ? socket6FD_ : socket4FD_) = fd;
    // Until a source takes it over, this field marks the descriptor as one that endConnectAttempt
    // must close.
    pendingConnectFD_ = fd;
    const std::optional<Data>& interface = useV6 ? connectInterface6_ : connectInterface4_;
    if (interface) {
        // Reuse is asked for just when the caller fixed the local port, which may still be in
        // TIME_WAIT from an earlier connection; with port 0 the kernel picks a free one.
        if (portFromAddress(*interface) > 0) {
            int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        }
        if (::bind(fd, reinterpret_cast<const sockaddr*>(interface->data()),
                   static_cast<socklen_t>(interface->size())) == -1) {
            setError(error, errs::errnoErrorWithReason("Error in bind() function"));
            return false;  // the close that follows closes the descriptor
        }
    }
    // Non-blocking connect: the attempt can then be ended by the timer or a close at any
    // moment (a blocking connect on a pool thread could not be cancelled).
    if (::fcntl(fd, F_SETFL, O_NONBLOCK) == -1) {
        setError(error, errs::otherError("Error enabling non-blocking IO on socket (fcntl)"));
        return false;
    }
    const int aConnectIndex = connectIndex_;
    std::weak_ptr<QueueSocket> weak = weak_from_this();
    const int rc =
        ::connect(fd, reinterpret_cast<const sockaddr*>(address.data()), static_cast<socklen_t>(address.size()));
    if (rc == 0) {
        // Queued, not called directly: connectToAddressViaInterfaceWithTimeout sets kFlagStarted
        // and starts the timer after this returns, and didConnect has to come after both.
        socketQueue_->async([self = shared_from_this(), aConnectIndex] { self->didConnect(aConnectIndex); });
        return true;
    }
    if (errno != EINPROGRESS) {
        // Refused (or unreachable) at once: reported like a late failure, never silently.
        Error e = errs::errnoErrorWithReason("Error in connect() function");
        // Queued for the same reason as an immediate success. Run inline it could close before
        // kFlagStarted is set, and a close of an unstarted socket tells the delegate nothing.
        socketQueue_->async([self = shared_from_this(), aConnectIndex, e = std::move(e)]() mutable {
            self->didNotConnect(aConnectIndex, std::move(e));
        });
        return true;
    }
    // A socket becomes writable when its connect ends, whether it worked or not, so a write source
    // is what reports the outcome.
    connectSource_ = DispatchSource::makeWriteSource(fd, socketQueue_);
    // Shared with the cancel handler, which may run after this object has moved on. Writing -1
    // here before cancelling tells the handler to leave the descriptor open.
    connectSourceFD_ = std::make_shared<int>(fd);
    pendingConnectFD_ = -1;  // the source's cancel handler owns it now
    std::weak_ptr<DispatchSource> weakSource = connectSource_;
    connectSource_->setEventHandler([weak, weakSource, aConnectIndex, fd] {
        auto self = weak.lock();
        if (!self) return;
        // An event already queued when the attempt ended, or one from an earlier attempt, belongs
        // to a source that is no longer the current one and is ignored.
        if (auto src = weakSource.lock(); !src || src != self->connectSource_) return;
        int soError = 0;
        socklen_t len = sizeof soError;
        // Being writable doesn't mean being connected; SO_ERROR holds the result, with 0 for
        // success. If even that query fails, its own errno stands as the reason.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == -1) soError = errno;
        if (soError == 0) {
            self->didConnect(aConnectIndex);
        } else {
            // The error is built from errno, but the connect result came back through
            // getsockopt(), so it is copied there first.
            errno = soError;
            self->didNotConnect(aConnectIndex, errs::errnoErrorWithReason("Error in connect() function"));
        }
    });
    connectSource_->setCancelHandler([owned = connectSourceFD_] {
        if (*owned >= 0) ::close(*owned);
    });
    connectSource_->resume();
    return true;
}

// Ends the connecting phase. With `keepDescriptor` the connected descriptor passes on to the read
// and write sources; otherwise it is closed, by the source's cancel handler if a source exists or
// directly if not. Calling it with no attempt in progress does nothing.
void QueueSocket::endConnectAttempt(bool keepDescriptor) {
    if (connectSource_) {
        if (keepDescriptor) *connectSourceFD_ = -1;
        connectSource_->cancel();
        connectSource_.reset();
        connectSourceFD_.reset();
    } else if (!keepDescriptor && pendingConnectFD_ >= 0) {
        ::close(pendingConnectFD_);
    }
    pendingConnectFD_ = -1;
}

// Reached from the connect source or from an immediate success. Ending the timeout moves the index
// on, so a second report for the same attempt is ignored.
void QueueSocket::didConnect(int aConnectIndex) {
    assertOnSocketQueue();
    if (aConnectIndex != connectIndex_) return;
    flags_ |= kFlagConnected;
    endConnectTimeout();
    // Must come before the read and write sources are set up: it withdraws the connect source's
    // claim on the descriptor, which would otherwise be closed under them.
    endConnectAttempt(true);
    const int fd = connectedFD();
    const std::string host =
        (socket4FD_ != -1 ? connectedHostFromSocket4(fd) : connectedHostFromSocket6(fd)).value_or("");
    const std::uint16_t port = socket4FD_ != -1 ? connectedPortFromSocket4(fd) : connectedPortFromSocket6(fd);
    notifyDelegate([host, port](QueueSocketDelegate& d, const std::shared_ptr<QueueSocket>& s) {
        d.socketDidConnectToHostPort(s, host, port);
    });
    setupReadAndWriteSourcesForNewlyConnectedSocket(fd);
    // Reads and writes may have been queued while the connection was being made; they can begin
    // now that the sources exist.
    maybeDequeueRead();
    maybeDequeueWrite();
}

// Covers both an immediate and a late refusal. The close notifies the delegate, since kFlagStarted
// has been set by the time this runs.
void QueueSocket::didNotConnect(int aConnectIndex, Error error) {
    assertOnSocketQueue();
    if (aConnectIndex != connectIndex_) return;
    endConnectTimeout();
    closeWithError(std::move(error));
}

bool QueueSocket::connectToAddressViaInterfaceWithTimeout(const Data& rawAddress,
                                                          const std::optional<std::string>& interface, double timeout,
                                                          ErrorOut error) {
    std::optional<Error> err;
    const bool ok = onQueue([&]() -> bool {
        std::optional<Data> address4, address6;
        // Bytes that can't be normalised, or whose size and family don't match, leave both
        // addresses empty and are refused just below.
        if (auto a = normalizedAddress(rawAddress)) {
            if (isIPv4Address(*a))
                address4 = std::move(a);
            else if (isIPv6Address(*a))
                address6 = std::move(a);
        }
        if (!address4 && !address6) {
            err = errs::badParamError("A valid IPv4 or IPv6 address was not given");
            return false;
        }
        if ((config_ & kConfigNoIPv4) && address4) {
            err = errs::badParamError("IPv4 has been disabled and an IPv4 address was passed.");
            return false;
        }
        if ((config_ & kConfigNoIPv6) && address6) {
            err = errs::badParamError("IPv6 has been disabled and an IPv6 address was passed.");
            return false;
        }
        if (!preConnectWithInterface(interface, &err)) return false;
        // Unlike the host variant, a setup failure here is known before the call returns. It is
        // reported through `error` and the false result, and the delegate hears nothing because
        // kFlagStarted isn't set yet.
        if (!connectWithAddress4Address6(address4, address6, &err)) {
            // Refused before starting: leave nothing behind.
            endConnectAttempt(false);
            socket4FD_ = socket6FD_ = -1;
            connectInterface4_.reset();
            connectInterface6_.reset();
            return false;
        }
        flags_ |= kFlagStarted;
        startConnectTimeout(timeout);
        return true;
    });
    if (!ok && error && err) *error = std::move(err);
    return ok;
}

void QueueSocket::startConnectTimeout(double timeout) {
    ZR_DCHECK_ON_QUEUE(socketQueue_);
    // The timer is given its own field as well as the method to run, so that doConnectTimeout can
    // tell from the field whether it was cancelled.
    connectTimer_ = makeOneShotTimer(timeout, &QueueSocket::connectTimer_, &QueueSocket::doConnectTimeout);
}

void QueueSocket::endConnectTimeout() {
    cancelTimer(connectTimer_);
    // Makes every block still carrying the old index stale. A close after a failed attempt runs
    // this twice, which does no harm: the index is compared just for equality, so it only has to
    // differ.
    ++connectIndex_;
    connectInterface4_.reset();
    connectInterface6_.reset();
}

void QueueSocket::doConnectTimeout() {
    ZR_DCHECK_ON_QUEUE(socketQueue_);
    // The timer may have fired, with its block waiting on the queue, just as the connect succeeded
    // or a close cancelled it.
    if (!connectTimer_) return;  // ended meanwhile
    endConnectTimeout();
    closeWithError(errs::connectTimeoutError());
}

// ---------------------------------------------------------------------------------------
// Closing

void QueueSocket::closeWithError(std::optional<Error> error) {
    assertOnSocketQueue();
    closeSteps(std::move(error), true);
}

// The whole teardown, shared by closeWithError and the destructor. It doesn't check the queue, as
// a destructor may run on any thread, and with `notify` false it skips the delegate call, which
// takes a shared pointer the dying object can't give. It also works on a socket that was never
// started.
void QueueSocket::closeSteps(std::optional<Error> error, bool notify) {
    endConnectTimeout();
    endLinger();
    // Operations in progress are ended first, while the sources and descriptor they may refer to
    // still exist; the queued ones are then dropped without having begun.
    if (currentRead_) endCurrentRead();
    if (currentWrite_) endCurrentWrite();
    dropOperationTimer(readTimer_);
    dropOperationTimer(writeTimer_);
    readQueue_.clear();
    writeQueue_.clear();
    partialReadBuffer_.clear();
    bytesSignalled_ = false;
    if (tls_) tlsTeardown();
    resumeAccepting();  // a suspended source would never finish cancelling (nor close its descriptor)
    // Cancelling is what closes a listening descriptor, through its cancel handler, so there is no
    // close() here.
    if (accept4Source_) {
        accept4Source_->cancel();
        accept4Source_.reset();
    }
    if (accept6Source_) {
        accept6Source_->cancel();
        accept6Source_.reset();
    }
    if (readSource_) {
        // Cancel comes before resume. A suspended source has to be resumed for its cancel handler
        // to run and the descriptor to be closed; resumed first, it could deliver one more event
        // to a socket being taken apart.
        readSource_->cancel();
        resumeReadSource();
        readSource_.reset();
    }
    if (writeSource_) {
        writeSource_->cancel();
        resumeWriteSource();
        writeSource_.reset();
    }
    // A descriptor of an unfinished connect attempt belongs to no read or write source.
    endConnectAttempt(false);
    // Just forgotten, not closed: the cancel handlers hold their own copies of the numbers and
    // close them when they run.
    socket4FD_ = -1;
    socket6FD_ = -1;
    // Read before the flags are cleared. A second close finds kFlagStarted gone and stays silent,
    // so the delegate gets one disconnect per start.
    const bool wasStarted = flags_ & kFlagStarted;
    socketFDBytesAvailable_ = 0;
    readFilledRequest_ = false;
    flags_ = 0;
    // Sent last, when the object is back in its unstarted state, so a delegate that connects again
    // in response isn't refused as already started.
    if (wasStarted && notify) {
        notifyDelegate([error](QueueSocketDelegate& d, const std::shared_ptr<QueueSocket>& s) {
            d.socketDidDisconnectWithError(s, error);
        });
    }
}

void QueueSocket::disconnect() {
    onQueue([this] {
        // A socket that isn't started has nothing to close, and the delegate isn't told of a
        // disconnect that never took place.
        if (flags_ & kFlagStarted) closeWithError(std::nullopt);
    });
    // The descriptors close in their sources' cancel handlers, which the close queued on the
    // socket queue. A caller off that queue waits for them too, so that a listening port is
    // free when this returns: a server stopped and started again on its port must not find
    // the port still in use, nor a check that it stopped find it still listening.
    if (!onSocketQueue()) socketQueue_->sync([] {});
}

void QueueSocket::disconnectAfterReading() {
    submitRequest([self = shared_from_this()] {
        if (!(self->flags_ & kFlagStarted)) return;
        // New reads and writes are barred first, so the queue can only shrink. maybeClose then
        // closes at once if no reads remain; otherwise the close waits for the last of them.
        self->flags_ |= kFlagNoNewIO | kFlagCloseAfterReads;
        self->maybeClose();
    });
}

void QueueSocket::disconnectAfterWriting() {
    submitRequest([self = shared_from_this()] {
        if (!(self->flags_ & kFlagStarted)) return;
        self->flags_ |= kFlagNoNewIO | kFlagCloseAfterWrites;
        self->maybeClose();
    });
}

void QueueSocket::disconnectAfterReadingAndWriting() {
    submitRequest([self = shared_from_this()] {
        if (!(self->flags_ & kFlagStarted)) return;
        // With both close flags set, maybeClose waits until reads and writes are all finished, in
        // whichever order that happens.
        self->flags_ |= kFlagNoNewIO | kFlagCloseAfterReads | kFlagCloseAfterWrites;
        self->maybeClose();
    });
}

namespace {
// Shared by all sockets of the process, which run on different queues, and held under
// kMaxLingering by closeAsRequested.
std::atomic<int> gLingering{0};
}  // namespace

int QueueSocket::lingeringCount() { return gLingering.load(std::memory_order_relaxed); }

std::uint64_t QueueSocket::acceptsRefusedAtDescriptorLimit() {
    return gAcceptsRefusedAtLimit.load(std::memory_order_relaxed);
}

void QueueSocket::disconnectAfterWritingLingering() {
    submitRequest([self = shared_from_this()] {
        if (!(self->flags_ & kFlagStarted)) return;
        self->flags_ |= kFlagNoNewIO | kFlagCloseAfterWrites;
        // Must be set before maybeClose, which may go straight on to closeAsRequested, where it
        // decides between lingering and closing at once.
        self->lingerAfterWrites_ = true;
        self->maybeClose();
    });
}

void QueueSocket::stopLingering() {
    submitRequest([self = shared_from_this()] {
        // Withdraws the wish for a close still to come, which will then be immediate, and ends a
        // linger already under way.
        self->lingerAfterWrites_ = false;
        if (self->lingering_) self->closeWithError(std::nullopt);
    });
}

// Carries out a requested close, either at once or by lingering: sending the end of the stream,
// then reading and discarding until the peer closes or a limit is reached. Closing with unread
// bytes in the descriptor can make TCP send a reset, which may destroy a reply the peer hasn't
// read yet.
void QueueSocket::closeAsRequested() {
    assertOnSocketQueue();
    // maybeClose can be reached again during a linger, with the close flags still set; a second
    // pass would count the socket twice.
    if (lingering_) return;
    const int fd = connectedFD();
    const bool canLinger = lingerAfterWrites_ && fd != -1 && readSource_ && !usingSecureStream();
    // fetch_add returns the count before the addition. With the bound at N and N already lingering
    // it returns N, so this socket is refused and takes its 1 back. When lingering is ruled out,
    // the short circuit skips the addition and nothing must be undone.
    if (!canLinger || gLingering.fetch_add(1, std::memory_order_relaxed) >= kMaxLingering) {
        if (canLinger) gLingering.fetch_sub(1, std::memory_order_relaxed);  // over the bound: at once
        closeWithError(std::nullopt);
        return;
    }
    lingering_ = true;
    lingerBytes_ = 0;
    // The reads still queued are given up; the peer learns the reply is whole from the end of
    // the stream, and nothing it sends now is handed to anyone.
    if (currentRead_) endCurrentRead();
    readQueue_.clear();
    partialReadBuffer_.clear();
    ::shutdown(fd, SHUT_WR);
    // One of three limits on a linger, with the byte count and the peer's own close; it ends the
    // wait for a peer that sends nothing and never closes.
    lingerTimer_ = makeOneShotTimer(kLingerSeconds, &QueueSocket::lingerTimer_, &QueueSocket::endLingerByTime);
    bytesSignalled_ = false;
    // The source may be resting because no read wanted its bytes. It has to run again, or the
    // peer's end of stream would go unnoticed.
    resumeReadSource();
    // Bytes that arrived earlier may already have had their event, and an edge-triggered source
    // doesn't repeat it, so the first block is read right away.
    drainLinger(*readSource_);
}

void QueueSocket::endLingerByTime() { closeWithError(std::nullopt); }

// Reads one block per call, so a peer that keeps sending can't hold the socket queue.
// closeWithError lets go of the read source, so `source` isn't used after it.
void QueueSocket::drainLinger(DispatchSource& source) {
    std::uint8_t sink[64 * 1024];
    // Taken before the recv(), so that readiness arriving after the read isn't mistaken for the
    // one that was just used up.
    const std::uint64_t epoch = source.readinessEpoch();
    const ssize_t r = ::recv(connectedFD(), sink, sizeof sink, MSG_DONTWAIT);
    if (r > 0) {
        lingerBytes_ += static_cast<std::uint64_t>(r);
        // Bounds the total, so a peer that goes on sending can't keep the socket open until the
        // timer ends it.
        if (lingerBytes_ >= kLingerBytes) closeWithError(std::nullopt);
        return;  // the source fires again until a read finds the descriptor empty
    }
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        // EAGAIN shows the descriptor is empty and may be recorded as such; an interrupted call
        // shows nothing about it.
        if (errno != EINTR) source.markDrained(epoch);
        return;
    }
    closeWithError(std::nullopt);  // the peer closed (or failed): nothing more to wait for
}

void QueueSocket::endLinger() {
    cancelTimer(lingerTimer_);
    // Runs in every close, lingering or not, so the count goes down just for a socket that really
    // added to it.
    if (lingering_) gLingering.fetch_sub(1, std::memory_order_relaxed);
    lingering_ = false;
    lingerAfterWrites_ = false;
}

// Does nothing unless a delayed close was asked for. With both flags, two queued writes and no
// reads, it holds off until the second write is done; with just the read flag, the same socket
// closes now and the writes are dropped.
void QueueSocket::maybeClose() {
    assertOnSocketQueue();
    const bool readsDone = readQueue_.empty() && !currentRead_;
    const bool writesDone = writeQueue_.empty() && !currentWrite_;
    bool shouldClose = false;
    if (flags_ & kFlagCloseAfterReads) {
        shouldClose = readsDone && (!(flags_ & kFlagCloseAfterWrites) || writesDone);
    } else if (flags_ & kFlagCloseAfterWrites) {
        shouldClose = writesDone;
    }
    if (shouldClose) closeAsRequested();
}

// ---------------------------------------------------------------------------------------
// Sources of a connected descriptor

void QueueSocket::setupReadAndWriteSourcesForNewlyConnectedSocket(int fd) {
    assertOnSocketQueue();
    readSource_ = DispatchSource::makeReadSource(fd, socketQueue_);
    writeSource_ = DispatchSource::makeWriteSource(fd, socketQueue_);
    std::weak_ptr<QueueSocket> weak = weak_from_this();
    std::weak_ptr<DispatchSource> weakRead = readSource_;
    readSource_->setEventHandler([weak, weakRead] {
        auto self = weak.lock();
        auto src = weakRead.lock();
        // An event raised before a close can still be waiting on the queue. Comparing sources also
        // catches the case where the object has since connected again with new ones.
        if (!self || !src || src != self->readSource_) return;
        if (self->lingering_) {
            self->drainLinger(*src);
            return;
        }
        const std::uint16_t starting = kFlagStartingReadTls | kFlagStartingWriteTls;
        // Both starting flags together mean that the reads and writes ahead of the TLS start are
        // done and the handshake owns the descriptor, so its bytes mustn't go to an ordinary read.
        if ((self->flags_ & starting) == starting && self->tls_) {
            self->tlsDriveHandshake();
            return;
        }
        const bool secure = self->usingSecureStream();
        if (!secure && !(self->flags_ & kFlagReadsPaused)) {
            // A plain length read asks the descriptor for its whole remainder, and that read
            // itself tells the end of the stream (0) or a failure: no count is needed.
            // A terminator read takes a bounded block (what follows its terminator is kept
            // for the next read): no count is needed either.
            auto* packet = self->currentRead_ ? self->currentRead_->as<QueueReadPacket>() : nullptr;
            if (packet && (packet->isFixedLengthRead() || packet->isTermRead())) {
                self->doReadData(true);
                return;
            }
            // No read queued: an event without the peer's end of the stream means bytes wait.
            // The source rests until a read wants them (and reads them without a count).
            if (!self->currentRead_ && !src->peerMayHaveClosed()) {
                // Noted for the next read, since the edge-triggered source may not announce these
                // bytes again. An event that may carry the peer's close isn't put to rest here; it
                // goes on to the checks below so the end is seen.
                self->bytesSignalled_ = true;
                self->suspendReadSource();
                return;
            }
        }
        // Bytes already inside the TLS layer come first: the descriptor may be empty while they
        // wait, and the count below would then miss them.
        if (secure && self->tls_->pendingBytes()) {
            self->flags_ |= kFlagSecureBytesAvailable;
            self->doReadData();
            return;
        }
        const unsigned long reported = src->data();
        if (reported > 0) {
            if (secure)
                self->flags_ |= kFlagSecureBytesAvailable;
            else
                self->socketFDBytesAvailable_ = reported;
            self->doReadData();
            return;
        }
        // The count was taken when the event was raised; reads made on this queue since may
        // have emptied the descriptor, so 0 alone does not prove the end of the stream. Ask
        // the descriptor itself: end of stream, bytes after all, nothing yet, or a failure
        // such as a reset (which is not a clean end).
        std::uint8_t probe;
        const std::uint64_t epoch = src->readinessEpoch();
        // MSG_PEEK leaves the byte in place for the real read, so asking loses no data.
        const ssize_t r = ::recv(self->connectedFD(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (r > 0) {
            // The peek proved that at least one byte waits, so if FIONREAD fails or reports 0, the
            // count is taken as 1 and never as an end of stream.
            int n = 0;
            if (secure)
                self->flags_ |= kFlagSecureBytesAvailable;
            else
                self->socketFDBytesAvailable_ = ::ioctl(self->connectedFD(), FIONREAD, &n) == 0 && n > 0 ? n : 1;
            self->doReadData();
            return;
        }
        if (r < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {  // stale event
                if (errno != EINTR) src->markDrained(epoch);
                return;
            }
            // Closes with the error, so the delegate can tell a reset from the orderly end that
            // doReadEOF handles.
            self->closeWithError(errs::errnoErrorWithReason("Error in read() function"));
            return;
        }
        self->doReadEOF();
    });
    std::weak_ptr<DispatchSource> weakWrite = writeSource_;
    writeSource_->setEventHandler([weak, weakWrite] {
        auto self = weak.lock();
        auto src = weakWrite.lock();
        if (!self || !src || src != self->writeSource_) return;
        // Recorded even if no write is waiting, so a later one can start without another event.
        self->flags_ |= kFlagCanWrite;
        const std::uint16_t starting = kFlagStartingReadTls | kFlagStartingWriteTls;
        // A handshake may need to send as well as receive, so a writable descriptor drives it on
        // too.
        if ((self->flags_ & starting) == starting && self->tls_)
            self->tlsDriveHandshake();
        else
            self->doWriteData();
    });
    // Both cancel handlers share one count: the second to run closes the descriptor.
    auto remaining = std::make_shared<int>(2);
    // The count goes 2, 1, 0, whichever handler comes first. Closing at the first would leave the
    // other source watching a number that the system may already have given to a new descriptor.
    auto cancel = [remaining, fd] {
        if (--*remaining == 0) {
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
            // Called after close(), so that a listener paused at the limit finds this descriptor
            // free when it tries again.
            descriptorReleased();
        }
    };
    readSource_->setCancelHandler(cancel);
    writeSource_->setCancelHandler(cancel);
    // This socket reads a plain descriptor until it is empty and writes it until it is full
    // and says so (see readDescriptor, doWriteData): the sources need not re-arm per event.
    readSource_->setEdgeTriggered(true);
    // Edge triggering puts a duty on the write path: it has to write until the descriptor is full
    // before it waits, or no further event may come.
    writeSource_->setEdgeTriggered(true);
    socketFDBytesAvailable_ = 0;
    // The read source runs from the start, to notice data and the peer's close. The flag is
    // cleared to match, or the first suspend would be skipped.
    flags_ &= static_cast<std::uint16_t>(~kFlagReadSourceSuspended);
    readSource_->resume();
    // The write source is left unresumed and marked as suspended, since a new connection is nearly
    // always writable and would fire for nothing. Writing is assumed possible, so the first write
    // is tried directly; a close resumes the source so that its cancel handler can run.
    flags_ |= kFlagCanWrite | kFlagWriteSourceSuspended;
}

namespace {
// Suspends or resumes `source` unless it already is, keeping the state in `flag` of `flags`.
void setSourceSuspended(platform::DispatchSource* source, std::uint16_t& flags, std::uint16_t flag, bool suspend) {
    // Makes repeated calls harmless: suspending twice still needs just one resume. With no source
    // the flag is left alone too, so it never claims a state that no source has.
    if (((flags & flag) != 0) == suspend || !source) return;
    if (suspend) {
        source->suspend();
        flags |= flag;
    } else {
        source->resume();
        flags &= static_cast<std::uint16_t>(~flag);
    }
}
}  // namespace

void QueueSocket::suspendReadSource() { setSourceSuspended(readSource_.get(), flags_, kFlagReadSourceSuspended, true); }
void QueueSocket::resumeReadSource() { setSourceSuspended(readSource_.get(), flags_, kFlagReadSourceSuspended, false); }
void QueueSocket::suspendWriteSource() {
    setSourceSuspended(writeSource_.get(), flags_, kFlagWriteSourceSuspended, true);
}
void QueueSocket::resumeWriteSource() {
    setSourceSuspended(writeSource_.get(), flags_, kFlagWriteSourceSuspended, false);
}

// ---------------------------------------------------------------------------------------
// Access for code on the socket queue

void QueueSocket::performBlock(const platform::DispatchBlock& block) {
    // Inline when already on the socket queue (a synchronous dispatch onto it would wait for itself).
    socketQueue_->sync(block);
}

// Off the socket queue the answer is -1, even when connected: the descriptor could be closed and
// its number reused before the caller got to use it.
int QueueSocket::socketFD() const { return onSocketQueue() ? connectedFD() : -1; }

// Reads `currentRead_` without a queue check, so call it on the socket queue. It gives 0 both when
// no read is in progress and when the current entry isn't a QueueReadPacket.
std::size_t QueueSocket::currentReadBytesDone() const {
    const auto* packet = currentRead_ ? currentRead_->as<QueueReadPacket>() : nullptr;
    return packet ? packet->bytesDone : 0;
}
// As with socketFD, -1 means either no such descriptor or a call from outside the socket queue.
int QueueSocket::socket4FD() const { return onSocketQueue() ? socket4FD_ : -1; }
int QueueSocket::socket6FD() const { return onSocketQueue() ? socket6FD_ : -1; }

}  // namespace zr
