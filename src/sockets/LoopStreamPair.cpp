/*
 * Turns one non-blocking socket into a read side and a write side that report events to a client
 * on a run loop. The socket is either handed over or made by resolving a host and trying its
 * addresses in turn. Readiness enters through onReady, which drives the connect, the TLS handshake
 * or the data events; post queues these for a later loop pass. Interest is one-shot: an event
 * switches it off and the next transfer in that direction switches it on again. A pair to a host
 * must be scheduled before it is opened, because the lookup answer returns through the loop.
 */
#include "sockets/LoopStreamPair.h"

#include "platform/Dispatch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zr {

using platform::Error;
using platform::Value;

// Adds the newline itself, so formats are passed without one.
void loopSocketLog(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fputc('\n', stderr);
}

// The domain decides how the code is read: a POSIX code is an errno value, while a NetDB code must
// be a getaddrinfo result because gai_strerror supplies its text. An unlisted domain still gives
// an error with the code kept.
std::optional<Error> errorFromStreamError(const LoopStreamError& e) {
    if (!e.isError()) return std::nullopt;
    switch (e.domain) {
    case kLoopStreamErrorDomainPOSIX:
        return platform::posixError(static_cast<int>(e.code));
    case kLoopStreamErrorDomainMacOSStatus:
        return Error("NSOSStatusErrorDomain", e.code);
    case kLoopStreamErrorDomainMach:
        return Error("NSMachErrorDomain", e.code);
    case kLoopStreamErrorDomainNetDB:
        return Error::withDescription(kStreamErrorDomainNetDB, e.code, gai_strerror(static_cast<int>(e.code)));
    case kLoopStreamErrorDomainNetServices:
        return Error("kCFStreamErrorDomainNetServices", e.code);
    case kLoopStreamErrorDomainSOCKS:
        return Error("kCFStreamErrorDomainSOCKS", e.code);
    case kLoopStreamErrorDomainSystemConfiguration:
        return Error("kCFStreamErrorDomainSystemConfiguration", e.code);
    case kLoopStreamErrorDomainSSL:
        return Error(kStreamErrorDomainSSL, e.code);
    default:
        return Error("CFStreamError (unlisted domain)", e.code);
    }
}

namespace {

// Keeps the other status flags. On false, errno still holds the fcntl failure, which open()
// reports.
bool setNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Zero timeout, so it never waits. POLLERR and POLLHUP count as ready even though they were not
// asked for: the next real call on the descriptor then shows what happened.
bool pollFd(int fd, short events) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (events | POLLERR | POLLHUP));
}

// An SSL-domain error code: the certificate verification result when that failed, else
// OpenSSL's reason code of the first queued error, else 1.
long sslErrorCode(SSL* ssl) {
    // Both values are taken before the queue is emptied. Entries left behind would make a later
    // SSL_get_error report a failure that belongs to this one.
    long verify = ssl ? SSL_get_verify_result(ssl) : X509_V_OK;
    unsigned long e = ERR_peek_error();
    ERR_clear_error();
    if (verify != X509_V_OK) return verify;
    if (e != 0) return static_cast<long>(ERR_GET_REASON(e));
    return 1;
}

// A BIO over the descriptor that first hands out bytes read from it before TLS started (a
// pre-buffering read may already hold the start of the peer's handshake).
struct PrefixBio {
    platform::Data prefix;
    // Bytes of prefix already handed out; from pos == prefix.size() on, reads go to the socket.
    std::size_t pos = 0;
    // Borrowed: prefixDestroy does not close it, LoopStreamPair::close() decides about that.
    int fd = -1;
};

// One call serves either the prefix or the socket, not both. With 5 prefix bytes left and len 16
// it returns 5, and the next call reaches recv.
int prefixRead(BIO* b, char* out, int len) {
    auto* p = static_cast<PrefixBio*>(BIO_get_data(b));
    BIO_clear_retry_flags(b);
    if (len <= 0) return 0;
    if (p->pos < p->prefix.size()) {
        std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(len), p->prefix.size() - p->pos);
        std::memcpy(out, p->prefix.data() + p->pos, n);
        p->pos += n;
        return static_cast<int>(n);
    }
    ssize_t n = ::recv(p->fd, out, static_cast<std::size_t>(len), MSG_DONTWAIT);
    // The retry flag is what lets SSL_get_error answer WANT_READ; without it an empty socket would
    // look like a broken connection. A recv result of 0 sets no flag and so counts as the end.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(b);
    return static_cast<int>(n);
}

int prefixWrite(BIO* b, const char* in, int len) {
    auto* p = static_cast<PrefixBio*>(BIO_get_data(b));
    BIO_clear_retry_flags(b);
    // MSG_NOSIGNAL turns a write to a connection closed by the peer into EPIPE instead of a
    // SIGPIPE that could end the process.
    ssize_t n = ::send(p->fd, in, static_cast<std::size_t>(len), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(b);
    return static_cast<int>(n);
}

// OpenSSL flushes its BIO during the handshake and treats a result of 0 as failure. Nothing is
// buffered here, so a flush succeeds without work.
long prefixCtrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

// Called when the last reference to the BIO goes, which happens through SSL_free in close().
int prefixDestroy(BIO* b) {
    delete static_cast<PrefixBio*>(BIO_get_data(b));
    BIO_set_data(b, nullptr);
    return 1;
}

const BIO_METHOD* prefixMethod() {
    // Built on the first call and then shared by the BIOs, which point to it for as long as they
    // live; therefore it is not freed.
    static BIO_METHOD* m = [] {
        BIO_METHOD* meth = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "loop stream");
        BIO_meth_set_read(meth, prefixRead);
        BIO_meth_set_write(meth, prefixWrite);
        BIO_meth_set_ctrl(meth, prefixCtrl);
        BIO_meth_set_destroy(meth, prefixDestroy);
        return meth;
    }();
    return m;
}

}  // namespace

// Does not set closeNative_, unlike startConnectNext, which sets it for the sockets it creates. A
// negative descriptor gives null.
std::unique_ptr<LoopStreamPair> LoopStreamPair::createWithSocket(int fd) {
    if (fd < 0) return nullptr;
    std::unique_ptr<LoopStreamPair> p(new LoopStreamPair());
    p->fd_ = fd;
    return p;
}

// Only stores the target; lookup and connect wait for open().
std::unique_ptr<LoopStreamPair> LoopStreamPair::createToHost(std::string host, std::uint16_t port) {
    std::unique_ptr<LoopStreamPair> p(new LoopStreamPair());
    p->host_ = std::move(host);
    p->port_ = port;
    return p;
}

// Loop callbacks hold alive_ weakly, so those still queued when the member is gone return without
// touching the pair.
LoopStreamPair::~LoopStreamPair() {
    *alive_ = false;
    close();
    if (sslCtx_) SSL_CTX_free(sslCtx_);
}

// Needed whenever the loop, the client or the descriptor changes, since a source is bound to one
// descriptor on one loop. It is added with no events, and updateWatch then picks them from the
// current state.
void LoopStreamPair::resetSource() {
    source_.reset();
    if (!loop_ || !client_ || fd_ < 0 || closed_) return;
    std::weak_ptr<bool> alive = alive_;
    source_ = loop_->addFdSource(
        fd_, 0,
        [this, alive](int, unsigned events) {
            if (alive.lock()) onReady(events);
        },
        modes_);
    updateWatch();
}

void LoopStreamPair::schedule(std::shared_ptr<platform::RunLoop> loop, const platform::RunLoopModes& modes,
                              Client client) {
    // A delivery already posted to the former loop carries the old number and drops out when it
    // runs. That is why deliveryPosted_ is cleared below and events still in pending_ are posted
    // afresh.
    ++generation_;
    loop_ = std::move(loop);
    modes_ = modes;
    client_ = std::move(client);
    resetSource();
    deliveryPosted_ = false;
    if (!pending_.empty()) postDelivery();
}

// Leaves pending_ alone, so events queued before this call go out after the next schedule().
// Events that arise while there is no loop are dropped by post().
void LoopStreamPair::unschedule() {
    ++generation_;
    deliveryPosted_ = false;
    client_ = nullptr;
    source_.reset();
    loop_.reset();
}

// Does not call the client directly, so callers can finish their state changes first. One posted
// delivery carries several events: didOpen queues two but causes a single loop callback.
void LoopStreamPair::post(LoopStreamSide side, int event) {
    if (!loop_) return;
    pending_.emplace_back(side, event);
    if (!deliveryPosted_) postDelivery();
}

void LoopStreamPair::postDelivery() {
    deliveryPosted_ = true;
    std::weak_ptr<bool> alive = alive_;
    const std::uint64_t generation = generation_;
    loop_->performInModes(
        [this, alive, generation] {
            if (!alive.lock() || generation != generation_) return;
            deliveryPosted_ = false;
            // Only the events queued so far; those the client causes go out on the next pass.
            auto events = std::move(pending_);
            // A moved-from container has no guaranteed content, so it is emptied explicitly.
            pending_.clear();
            while (!events.empty()) {
                // Checked before each event because the previous one may have closed the pair or
                // removed the client, which ends the batch.
                if (closed_ || !client_) return;
                if (generation != generation_) {
                    // The client moved us: the rest belongs to the new loop, ahead of its own.
                    pending_.insert(pending_.begin(), events.begin(), events.end());
                    // schedule() ran inside the callback, before these events were put back, and
                    // may have found pending_ empty and posted nothing.
                    if (loop_ && !deliveryPosted_) postDelivery();
                    return;
                }
                const auto [side, event] = events.front();
                events.pop_front();
                // Called through a copy because the callback may replace or clear client_, which
                // would destroy the function while it runs.
                Client c = client_;
                c(side, event);
            }
        },
        modes_);
}

// Works once per pair. For a given descriptor the pair is open on return, though the events follow
// later; for a host, true only means that the lookup has begun.
bool LoopStreamPair::open() {
    if (opened_ || closed_) return false;
    opened_ = true;
    readStatus_ = writeStatus_ = LoopStreamStatus::Opening;
    if (fd_ >= 0) {
        if (!setNonBlocking(fd_)) {
            fail({kLoopStreamErrorDomainPOSIX, errno});
            return false;
        }
        didOpen();
        return true;
    }
    // Name lookup blocks: it runs on the global dispatch pool and the connect continues on
    // this loop when the answer is back.
    if (!loop_) {
        // Without a loop no event can be queued either, so the caller learns of this failure from
        // the result and the status.
        fail({kLoopStreamErrorDomainPOSIX, EINVAL});
        return false;
    }
    connecting_ = true;
    std::weak_ptr<bool> alive = alive_;
    std::shared_ptr<platform::RunLoop> loop = loop_;
    platform::RunLoopModes modes = modes_;
    std::string host = host_;
    std::uint16_t port = port_;
    platform::DispatchQueue::global()->async([this, alive, loop, modes, host, port] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo* res = nullptr;
        // Room for the longest port, "65535", and its terminating zero.
        char service[8];
        std::snprintf(service, sizeof service, "%hu", port);
        int rc = getaddrinfo(host.c_str(), service, &hints, &res);
        // The addresses are copied because freeaddrinfo releases the list before the loop callback
        // runs.
        auto found = std::make_shared<std::vector<std::pair<sockaddr_storage, socklen_t>>>();
        // The list is walked only on success, since res has no defined content after a failed
        // lookup.
        for (addrinfo* a = rc == 0 ? res : nullptr; a; a = a->ai_next) {
            sockaddr_storage ss{};
            std::memcpy(&ss, a->ai_addr, std::min<std::size_t>(a->ai_addrlen, sizeof ss));
            found->emplace_back(ss, a->ai_addrlen);
        }
        if (res) freeaddrinfo(res);
        // Only the loop thread touches the pair, and only while it exists.
        loop->performInModes(
            [this, alive, rc, found] {
                if (alive.lock() && !closed_) didResolve(rc, *found);
            },
            modes);
    });
    return true;
}

void LoopStreamPair::didResolve(int rc, const std::vector<std::pair<sockaddr_storage, socklen_t>>& found) {
    connecting_ = false;
    if (rc != 0) {
        fail({kLoopStreamErrorDomainNetDB, rc});
        return;
    }
    // Keeps the resolver's order, which is the order in which startConnectNext tries them.
    for (const auto& [ss, len] : found) {
        addrs_.push_back(ss);
        addrLens_.push_back(len);
    }
    startConnectNext();
}

// nextAddr_ moves on before each attempt, so a later call resumes behind it. With three addresses,
// where the first fails at once and the second is in progress, it returns with nextAddr_ at 2; if
// the second fails too, connectFinished comes back for the third. ECONNREFUSED is reported only
// when there was no address to try.
void LoopStreamPair::startConnectNext() {
    int lastErr = ECONNREFUSED;
    while (nextAddr_ < addrs_.size()) {
        const auto& ss = addrs_[nextAddr_];
        socklen_t len = addrLens_[nextAddr_];
        ++nextAddr_;
        int fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0) {
            lastErr = errno;
            continue;
        }
        // An immediate success takes the same path as EINPROGRESS: the socket becomes writable and
        // connectFinished settles both.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&ss), len) == 0 || errno == EINPROGRESS) {
            fd_ = fd;
            closeNative_ = true;
            connecting_ = true;
            // connecting_ must already be true here, so that the new source watches for
            // writability only.
            resetSource();
            return;
        }
        lastErr = errno;
        ::close(fd);
    }
    connecting_ = false;
    fail({kLoopStreamErrorDomainPOSIX, lastErr});
}

void LoopStreamPair::connectFinished() {
    int err = 0;
    socklen_t len = sizeof err;
    // Writability only says that the attempt is over; SO_ERROR tells how it ended, with 0 for
    // connected.
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err == 0) {
        connecting_ = false;
        didOpen();
        return;
    }
    // The source goes before the descriptor is closed, because the next socket may get the same
    // number.
    source_.reset();
    ::close(fd_);
    fd_ = -1;
    if (nextAddr_ < addrs_.size()) {
        startConnectNext();
        return;
    }
    connecting_ = false;
    fail({kLoopStreamErrorDomainPOSIX, err});
}

// connecting_ must be false by now, or updateWatch would keep watching for the connect. TLS
// settings that arrived early start their handshake here.
void LoopStreamPair::didOpen() {
    readStatus_ = writeStatus_ = LoopStreamStatus::Open;
    post(LoopStreamSide::Read, kLoopStreamEventOpenCompleted);
    post(LoopStreamSide::Write, kLoopStreamEventOpenCompleted);
    wantRead_ = wantWrite_ = true;
    updateWatch();
    if (ssl_ && tlsWaiting_) startHandshake();
}

// Puts both sides in error but posts a single event, on the read side. Once both have failed,
// further calls are ignored and the first error stays.
void LoopStreamPair::fail(LoopStreamError e) {
    if (readStatus_ == LoopStreamStatus::Error && writeStatus_ == LoopStreamStatus::Error) return;
    error_ = e;
    readStatus_ = writeStatus_ = LoopStreamStatus::Error;
    wantRead_ = wantWrite_ = false;
    updateWatch();
    post(LoopStreamSide::Read, kLoopStreamEventErrorOccurred);
}

// Derives the watched events from the state, in this precedence: connect, handshake, then the want
// flags. To be called after any change to these.
void LoopStreamPair::updateWatch() {
    if (!source_) return;
    unsigned ev = 0;
    if (connecting_) {
        ev = platform::kFdWrite;
    } else if (ssl_ && !tlsDone_) {
        // The handshake asks for what it needs (see driveHandshake).
        ev = source_->enabledEvents();
    } else {
        if (wantRead_) ev |= platform::kFdRead;
        if (wantWrite_) ev |= platform::kFdWrite;
    }
    source_->setEnabled(platform::kFdRead | platform::kFdWrite, false);
    if (ev) source_->setEnabled(ev, true);
}

void LoopStreamPair::onReady(unsigned events) {
    if (closed_ || fd_ < 0) return;
    if (connecting_) {
        if (events & platform::kFdWrite) connectFinished();
        return;
    }
    if (ssl_ && !tlsDone_) {
        if (!tlsWaiting_) driveHandshake();
        return;
    }
    // Peeks at one byte without consuming it, to tell data, end and failure apart. Afterwards n is
    // positive for data, 0 for the end, -1 for an errno kept in err, and -2 for a TLS error.
    if ((events & platform::kFdRead) && wantRead_) {
        std::uint8_t b;
        long n;
        int err = 0;
        if (ssl_) {
            int r = SSL_peek(ssl_, &b, 1);
            n = r;
            if (r <= 0) {
                int se = SSL_get_error(ssl_, r);
                if (se == SSL_ERROR_WANT_READ || se == SSL_ERROR_WANT_WRITE) return;  // no application data yet
                if (se == SSL_ERROR_ZERO_RETURN) {
                    n = 0;
                } else if (se == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
                    // No queued error and no errno means the peer closed the connection without a
                    // TLS close message; this is reported as an ordinary end.
                    n = errno ? -1 : 0;
                    err = errno;
                } else {
                    n = -2;
                }
            }
        } else {
            n = ::recv(fd_, &b, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n < 0) {
                err = errno;
                if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) return;
            }
        }
        // Off until the client reads; unread data would otherwise keep the descriptor ready and
        // repeat the event.
        wantRead_ = false;
        if (n > 0) {
            post(LoopStreamSide::Read, kLoopStreamEventHasBytesAvailable);
        } else if (n == 0) {
            readStatus_ = LoopStreamStatus::AtEnd;
            post(LoopStreamSide::Read, kLoopStreamEventEndEncountered);
        } else if (n == -2) {
            fail({kLoopStreamErrorDomainSSL, sslErrorCode(ssl_)});
        } else {
            fail({kLoopStreamErrorDomainPOSIX, err});
        }
    }
    if ((events & platform::kFdWrite) && wantWrite_) {
        wantWrite_ = false;
        post(LoopStreamSide::Write, kLoopStreamEventCanAcceptBytes);
    }
    updateWatch();
}

// Repeated calls do nothing. With client_ cleared, queued events are no longer delivered.
void LoopStreamPair::close() {
    if (closed_) return;
    closed_ = true;
    source_.reset();
    client_ = nullptr;
    if (ssl_) {
        // Must precede closing the descriptor, as the close message is sent through it. It is sent
        // only after a finished handshake, and the peer's answer is not awaited.
        if (tlsDone_) SSL_shutdown(ssl_);
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (fd_ >= 0 && closeNative_) ::close(fd_);
    fd_ = -1;
    // A side that was never opened keeps NotOpen.
    if (readStatus_ != LoopStreamStatus::NotOpen) readStatus_ = LoopStreamStatus::Closed;
    if (writeStatus_ != LoopStreamStatus::NotOpen) writeStatus_ = LoopStreamStatus::Closed;
}

LoopStreamStatus LoopStreamPair::status(LoopStreamSide side) const {
    return side == LoopStreamSide::Read ? readStatus_ : writeStatus_;
}

long LoopStreamPair::read(std::uint8_t* buf, std::size_t len) { return transfer(LoopStreamSide::Read, buf, nullptr, len); }

long LoopStreamPair::write(const std::uint8_t* buf, std::size_t len) {
    return transfer(LoopStreamSide::Write, nullptr, buf, len);
}

// Returns the bytes moved, -1 on failure, or 0 when nothing can move now. A read also returns 0 at
// the end of the stream, and then the status is AtEnd. Failures here set error_ and this side's
// status without posting an event.
long LoopStreamPair::transfer(LoopStreamSide side, std::uint8_t* in, const std::uint8_t* out, std::size_t len) {
    const bool reading = side == LoopStreamSide::Read;
    LoopStreamStatus& status = reading ? readStatus_ : writeStatus_;
    if (fd_ < 0 || status == LoopStreamStatus::Error || status == LoopStreamStatus::Closed) return -1;
    // Returns before the interest is switched on again, so an empty transfer does not bring a new
    // event.
    if (len == 0) return 0;
    (reading ? wantRead_ : wantWrite_) = true;
    long n;
    if (ssl_) {
        if (!tlsDone_) return 0;
        // OpenSSL takes an int length, so a larger request is cut and ends in a short count.
        const int chunk = static_cast<int>(std::min<std::size_t>(len, INT32_MAX));
        const int r = reading ? SSL_read(ssl_, in, chunk) : SSL_write(ssl_, out, chunk);
        const int se = r > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_, r);
        if (r > 0) {
            n = r;
        } else if (se == SSL_ERROR_WANT_READ || se == SSL_ERROR_WANT_WRITE) {
            n = 0;
        } else if (reading && se == SSL_ERROR_ZERO_RETURN) {
            status = LoopStreamStatus::AtEnd;
            n = 0;
        } else {
            error_ = {kLoopStreamErrorDomainSSL, sslErrorCode(ssl_)};
            status = LoopStreamStatus::Error;
            n = -1;
        }
    } else {
        n = reading ? ::recv(fd_, in, len, MSG_DONTWAIT) : ::send(fd_, out, len, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                n = 0;
            } else {
                error_ = {kLoopStreamErrorDomainPOSIX, errno};
                status = LoopStreamStatus::Error;
                n = -1;
            }
        } else if (n == 0 && reading) {
            status = LoopStreamStatus::AtEnd;
        }
    }
    updateWatch();
    return n;
}

// For TLS, decrypted bytes answer at once. Otherwise it peeks only if OpenSSL holds unprocessed
// data or the socket is readable, and a record without application data still gives false.
bool LoopStreamPair::hasBytesAvailable() {
    if (fd_ < 0 || readStatus_ != LoopStreamStatus::Open || (ssl_ && !tlsDone_)) return false;
    if (ssl_) {
        if (SSL_pending(ssl_) > 0) return true;
        if (!SSL_has_pending(ssl_) && !pollFd(fd_, POLLIN)) return false;
        std::uint8_t b;
        int r = SSL_peek(ssl_, &b, 1);
        ERR_clear_error();
        return r > 0;
    }
    std::uint8_t b;
    return ::recv(fd_, &b, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

bool LoopStreamPair::canAcceptBytes() {
    if (fd_ < 0 || writeStatus_ != LoopStreamStatus::Open || (ssl_ && !tlsDone_)) return false;
    return pollFd(fd_, POLLOUT);
}

// Stores nothing in the pair until each check has passed, so false leaves it as it was. True means
// the settings were accepted; the handshake's outcome comes later.
bool LoopStreamPair::setTLSSettings(const Value& settings, platform::Data alreadyRead) {
    if (ssl_ || closed_ || (fd_ < 0 && host_.empty())) return false;
    auto dict = settings.asDictionary();
    if (!settings.isNull() && !dict) return false;
    auto get = [&](const char* key) -> const Value* { return dict ? dict->find(key) : nullptr; };

    const bool isServer = get("kCFStreamSSLIsServer") && get("kCFStreamSSLIsServer")->boolValue();
    SSL_CTX* ctx = SSL_CTX_new(isServer ? TLS_server_method() : TLS_client_method());
    if (!ctx) return false;
    auto bad = [&] {
        SSL_CTX_free(ctx);
        ERR_clear_error();
        return false;
    };
    // TLS 1.2 is the floor. The 1.3 level raises it, the two other accepted names keep it, and an
    // unknown name is refused.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (const Value* level = get("kCFStreamSSLLevel")) {
        std::string l = level->stringValue();
        if (l == "kCFStreamSocketSecurityLevelTLSv1_3") SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
        else if (l != "kCFStreamSocketSecurityLevelTLSv1_2" && l != "kCFStreamSocketSecurityLevelNegotiatedSSL")
            return bad();
    }
    // Exactly two strings: the path of the certificate chain file, then that of its PEM private
    // key. The key must match the certificate. A server cannot do without them.
    if (const Value* certs = get("kCFStreamSSLCertificates")) {
        auto arr = certs->asArray();
        if (!arr || arr->count() != 2 || !arr->objectAtIndex(0).isString() || !arr->objectAtIndex(1).isString())
            return bad();
        if (SSL_CTX_use_certificate_chain_file(ctx, std::string(*arr->objectAtIndex(0).asString()).c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, std::string(*arr->objectAtIndex(1).asString()).c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_check_private_key(ctx) != 1)
            return bad();
    } else if (isServer) {
        return bad();
    }
    // Clients validate by default and servers do not; the settings key overrides either. A given
    // certificates file is loaded in place of the system's default paths.
    bool validate = !isServer;
    if (const Value* v = get("kCFStreamSSLValidatesCertificateChain")) validate = v->boolValue(validate);
    if (const Value* ca = get("kCFStreamSSLTrustedCertificatesFile")) {
        if (!ca->isString() || SSL_CTX_load_verify_locations(ctx, std::string(*ca->asString()).c_str(), nullptr) != 1)
            return bad();
    } else if (validate) {
        SSL_CTX_set_default_verify_paths(ctx);
    }
    SSL_CTX_set_verify(ctx, validate ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);

    SSL* ssl = SSL_new(ctx);
    if (!ssl) return bad();
    // Partial writes let SSL_write return a short count. The moving buffer mode lets a write that
    // got 0 be repeated from another address, as callers need not keep their buffer in place.
    SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (isServer) {
        SSL_set_accept_state(ssl);
    } else {
        std::string peer = host_;
        const Value* pn = get("kCFStreamSSLPeerName");
        if (pn) peer = pn->isString() ? std::string(*pn->asString()) : std::string();
        if (!peer.empty()) {
            in6_addr a6;
            in_addr a4;
            // The server name extension carries host names only, so a numeric address is left out
            // of it and is matched against the certificate's IP entries instead.
            bool numeric = inet_pton(AF_INET, peer.c_str(), &a4) == 1 || inet_pton(AF_INET6, peer.c_str(), &a6) == 1;
            if (!numeric) SSL_set_tlsext_host_name(ssl, peer.c_str());
            X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
            if (numeric) X509_VERIFY_PARAM_set1_ip_asc(param, peer.c_str());
            else X509_VERIFY_PARAM_set1_host(param, peer.c_str(), 0);
        }
        SSL_set_connect_state(ssl);
    }
    if (sslCtx_) SSL_CTX_free(sslCtx_);
    sslCtx_ = ctx;
    ssl_ = ssl;
    // Kept until startHandshake moves it into the BIO, which may be well after this call if the
    // connection is not up.
    tlsEarly_ = std::move(alreadyRead);
    tlsWaiting_ = true;
    // Settings given before the connection is up (a pair to a host still resolving or
    // connecting) wait for it.
    if (fd_ >= 0 && !connecting_ && readStatus_ == LoopStreamStatus::Open) startHandshake();
    return true;
}

// Needs an open descriptor, which the BIO copies. Clearing tlsWaiting_ lets onReady drive the
// handshake from here on.
void LoopStreamPair::startHandshake() {
    BIO* bio = BIO_new(prefixMethod());
    if (!bio) {
        fail({kLoopStreamErrorDomainSSL, sslErrorCode(ssl_)});
        return;
    }
    BIO_set_data(bio, new PrefixBio{std::move(tlsEarly_), 0, fd_});
    BIO_set_init(bio, 1);
    // Passing the same BIO for both directions hands over a single reference, so SSL_free releases
    // it once.
    SSL_set_bio(ssl_, bio, bio);
    tlsWaiting_ = false;
    wantRead_ = wantWrite_ = false;
    if (source_) source_->setEnabled(platform::kFdRead | platform::kFdWrite, true);
    // Start at once: the first flight goes out now; the rest is driven by readiness.
    if (loop_) {
        // Bytes in the prefix do not make the descriptor readable, so waiting for readiness alone
        // could stall. The callback checks tlsDone_ because readiness may have completed the
        // handshake first.
        std::weak_ptr<bool> alive = alive_;
        loop_->performInModes(
            [this, alive] {
                if (alive.lock() && !closed_ && ssl_ && !tlsDone_) driveHandshake();
            },
            modes_);
    }
}

void LoopStreamPair::driveHandshake() {
    // SSL_get_error also looks at the error queue, so old entries must not be there.
    ERR_clear_error();
    int r = SSL_do_handshake(ssl_);
    if (r == 1) {
        tlsDone_ = true;
        // Writability is announced directly below, so the descriptor need not be watched for it
        // until the next write.
        wantWrite_ = false;
        // Application data that came with the handshake's last flight waits inside OpenSSL,
        // where the descriptor's readiness cannot show it.
        wantRead_ = !SSL_has_pending(ssl_);
        updateWatch();
        post(LoopStreamSide::Write, kLoopStreamEventCanAcceptBytes);
        if (!wantRead_) post(LoopStreamSide::Read, kLoopStreamEventHasBytesAvailable);
        return;
    }
    int se = SSL_get_error(ssl_, r);
    if (se == SSL_ERROR_WANT_READ || se == SSL_ERROR_WANT_WRITE) {
        if (source_) {
            // Watches just the direction OpenSSL waits for; a socket that is nearly always
            // writable would otherwise keep waking the loop.
            source_->setEnabled(platform::kFdRead | platform::kFdWrite, false);
            source_->setEnabled(se == SSL_ERROR_WANT_READ ? platform::kFdRead : platform::kFdWrite, true);
        }
        return;
    }
    if (se == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
        // With errno at 0 the peer ended the connection in mid-handshake, which is reported as
        // ECONNRESET so that the error has a code.
        fail({kLoopStreamErrorDomainPOSIX, errno ? errno : ECONNRESET});
        return;
    }
    fail({kLoopStreamErrorDomainSSL, sslErrorCode(ssl_)});
}

}  // namespace zr
