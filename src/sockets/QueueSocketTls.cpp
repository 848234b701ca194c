// QueueSocket: TLS over OpenSSL.
//
// The TLS-start request waits in both queues behind the requests queued before it; when
// both sides have reached it, an OpenSSL session is put on the descriptor and the handshake
// is driven by the socket's own read and write sources (a step whenever the descriptor is
// ready in the direction OpenSSL waits for). The socket becomes secure only when the
// handshake has really completed; any failure, or the peer closing, ends the connection
// with an error and never announces it as secure.
//
// Settings (a dictionary value; keys in QueueSocket.h):
//   kCFStreamSSLIsServer                  true: server role (default client)
//   kCFStreamSSLCertificates              server: required; an array of PEM data or file paths
//                                         (or one path) holding the certificate chain, leaf
//                                         first, and the private key; client: optional identity
//   kCFStreamSSLPeerName                  client: the name the server's certificate must carry
//                                         (also sent as server name indication)
//   kCFStreamSSLValidatesCertificateChain client: false turns verification off (default true;
//                                         trusted roots are the system's, or SSL_CERT_FILE)
//   kCFStreamSSLLevel                     "...NegotiatedSSL" (default): the library's safe
//                                         default protocols; "...TLSv1": TLS 1.0 and newer;
//                                         "...SSLv3"/"...SSLv2": refused (no longer offered)
#include "sockets/QueueSocketTls.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sockets/QueueSocket.h"
#include "sockets/QueueSocketFlags.h"

namespace zr {

using platform::Array;
using platform::Error;
using platform::Value;
namespace errs = queue_socket_errors;
using namespace queue_socket_flags;

namespace {

// The last OpenSSL error (or `fallback`) as an error of the TLS domain.
Error takeSslError(const char* fallback) {
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0) return Error::withDescription(kCFStreamErrorDomainSSL, -1, fallback);
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    return Error::withDescription(kCFStreamErrorDomainSSL, static_cast<long>(ERR_GET_REASON(e)), text);
}

bool loadPem(const Value& item, std::string* pem) {
    if (const Data* d = item.asData()) {
        pem->append(d->begin(), d->end());
        pem->push_back('\n');
        return true;
    }
    if (auto path = item.asString()) {
        BIO* f = BIO_new_file(std::string(*path).c_str(), "r");
        if (!f) return false;
        char buf[4096];
        int n;
        while ((n = BIO_read(f, buf, sizeof buf)) > 0) pem->append(buf, static_cast<std::size_t>(n));
        BIO_free(f);
        pem->push_back('\n');
        return true;
    }
    return false;
}

// Certificate chain and key from the kCFStreamSSLCertificates value.
bool useCertificates(SSL_CTX* ctx, const Value& value) {
    std::string pem;
    if (auto a = value.asArray()) {
        for (std::size_t i = 0; i < a->count(); ++i) {
            if (!loadPem(a->objectAtIndex(i), &pem)) return false;
        }
    } else if (!loadPem(value, &pem)) {
        return false;
    }
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* leaf = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    bool ok = leaf && SSL_CTX_use_certificate(ctx, leaf) == 1;
    X509_free(leaf);
    while (ok) {
        X509* extra = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        if (!extra) break;
        if (SSL_CTX_add_extra_chain_cert(ctx, extra) != 1) {  // takes ownership on success
            X509_free(extra);
            ok = false;
        }
    }
    BIO_free(bio);
    ERR_clear_error();
    if (!ok) return false;
    bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ok = key && SSL_CTX_use_PrivateKey(ctx, key) == 1 && SSL_CTX_check_private_key(ctx) == 1;
    EVP_PKEY_free(key);
    ERR_clear_error();
    return ok;
}

// --- DescriptorBio ---
// The session's transport: the connected descriptor, non-blocking, written with send() that
// raises no SIGPIPE (OpenSSL's socket BIO writes with write(): a peer gone away would end the
// whole process), and read after any bytes of the peer taken from it before the switch.
struct DescriptorBio {
    int fd;
    Data early;
    std::size_t at = 0;
};

int descriptorRead(BIO* b, char* out, int len) {
    auto* d = static_cast<DescriptorBio*>(BIO_get_data(b));
    BIO_clear_retry_flags(b);
    if (len <= 0) return 0;
    if (d->at < d->early.size()) {
        const std::size_t n = std::min(d->early.size() - d->at, static_cast<std::size_t>(len));
        std::memcpy(out, d->early.data() + d->at, n);
        d->at += n;
        return static_cast<int>(n);
    }
    const ssize_t r = ::read(d->fd, out, static_cast<std::size_t>(len));
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(b);
    return static_cast<int>(r);
}

int descriptorWrite(BIO* b, const char* in, int len) {
    auto* d = static_cast<DescriptorBio*>(BIO_get_data(b));
    BIO_clear_retry_flags(b);
    if (len <= 0) return 0;
    const ssize_t r = ::send(d->fd, in, static_cast<std::size_t>(len), MSG_NOSIGNAL);
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(b);
    return static_cast<int>(r);
}

long descriptorCtrl(BIO* b, int cmd, long, void* ptr) {
    auto* d = static_cast<DescriptorBio*>(BIO_get_data(b));
    switch (cmd) {
        case BIO_CTRL_FLUSH: return 1;
        case BIO_CTRL_PENDING: return d ? static_cast<long>(d->early.size() - d->at) : 0;
        case BIO_C_GET_FD:
            if (!d) return -1;
            if (ptr) *static_cast<int*>(ptr) = d->fd;
            return d->fd;
        default: return 0;
    }
}

int descriptorDestroy(BIO* b) {
    delete static_cast<DescriptorBio*>(BIO_get_data(b));
    BIO_set_data(b, nullptr);
    return 1;
}

BIO_METHOD* descriptorBioMethod() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "zr descriptor");
        BIO_meth_set_read(m, descriptorRead);
        BIO_meth_set_write(m, descriptorWrite);
        BIO_meth_set_ctrl(m, descriptorCtrl);
        BIO_meth_set_destroy(m, descriptorDestroy);
        return m;
    }();
    return method;
}

class OpenSslTls final : public QueueSocketTls {
public:
    ~OpenSslTls() override {
        if (ssl_) SSL_free(ssl_);
        if (ctx_) SSL_CTX_free(ctx_);
    }

    bool setUp(int fd, const Value& settings, std::string* error, Data early) {
        const Value isServer = settings[kCFStreamSSLIsServer];
        server_ = isServer.asBool() && *isServer.asBool();
        ctx_ = SSL_CTX_new(server_ ? TLS_server_method() : TLS_client_method());
        if (!ctx_) {
            *error = "Error in CFStreamCreatePairWithSocket";
            return false;
        }
        SSL_CTX_set_mode(ctx_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        const std::optional<std::string_view> level = settings[kCFStreamSSLLevel].asString();
        if (level && (*level == "kCFStreamSocketSecurityLevelSSLv3" || *level == "kCFStreamSocketSecurityLevelSSLv2")) {
            *error = "Error in CFStreamSetProperty";
            return false;
        }
        if (level && *level == kCFStreamSocketSecurityLevelTLSv1) SSL_CTX_set_min_proto_version(ctx_, TLS1_VERSION);
        const Value certificates = settings[kCFStreamSSLCertificates];
        if (!certificates.isNull() && !useCertificates(ctx_, certificates)) {
            *error = "Error in CFStreamSetProperty";
            return false;
        }
        if (server_ && certificates.isNull()) {
            *error = "Error in CFStreamSetProperty";
            return false;
        }
        ssl_ = SSL_new(ctx_);
        BIO* bio = ssl_ ? BIO_new(descriptorBioMethod()) : nullptr;
        if (!bio) {
            *error = "Error in CFStreamCreatePairWithSocket";
            return false;
        }
        transport_ = new DescriptorBio{fd, std::move(early)};
        BIO_set_data(bio, transport_);
        BIO_set_init(bio, 1);
        SSL_set_bio(ssl_, bio, bio);  // one reference, owned by the session from here
        if (server_) {
            SSL_set_accept_state(ssl_);
        } else {
            const Value validates = settings[kCFStreamSSLValidatesCertificateChain];
            const bool verify = !(validates.asBool() && !*validates.asBool());
            if (verify) {
                SSL_CTX_set_default_verify_paths(ctx_);
                SSL_set_verify(ssl_, SSL_VERIFY_PEER, nullptr);
            }
            if (const std::string name = settings[kCFStreamSSLPeerName].stringValue(); !name.empty()) {
                SSL_set_tlsext_host_name(ssl_, name.c_str());
                if (verify && SSL_set1_host(ssl_, name.c_str()) != 1) {
                    *error = "Error in CFStreamSetProperty";
                    return false;
                }
            }
            SSL_set_connect_state(ssl_);
        }
        ERR_clear_error();
        return true;
    }

    Step handshake(std::optional<Error>* error) override {
        ERR_clear_error();
        const int r = SSL_do_handshake(ssl_);
        if (r == 1) return Step::Done;
        const int e = SSL_get_error(ssl_, r);
        if (e == SSL_ERROR_WANT_READ) return Step::WantRead;
        if (e == SSL_ERROR_WANT_WRITE) return Step::WantWrite;
        const long verify = SSL_get_verify_result(ssl_);
        if (verify != X509_V_OK) {
            *error = Error::withDescription(kCFStreamErrorDomainSSL, verify, X509_verify_cert_error_string(verify));
        } else if (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)) {
            *error = errs::connectionClosedError();
        } else {
            *error = takeSslError("TLS handshake failed");
        }
        return Step::Failed;
    }

    bool pendingBytes() const override {
        return SSL_has_pending(ssl_) == 1 || (transport_ && transport_->at < transport_->early.size());
    }

    IoResult read(std::uint8_t* buffer, std::size_t length) override {
        IoResult out;
        ERR_clear_error();
        std::size_t got = 0;
        const int r = SSL_read_ex(ssl_, buffer, length, &got);
        if (r == 1) {
            out.bytes = got;
            return out;
        }
        return failure(r, &out);
    }

    IoResult write(const std::uint8_t* bytes, std::size_t length) override {
        IoResult out;
        ERR_clear_error();
        std::size_t put = 0;
        const int r = SSL_write_ex(ssl_, bytes, length, &put);
        if (r == 1) {
            out.bytes = put;
            return out;
        }
        return failure(r, &out);
    }

    void shutdown() override {
        if (SSL_is_init_finished(ssl_)) {
            ERR_clear_error();
            (void)SSL_shutdown(ssl_);
            ERR_clear_error();
        }
    }

private:
    IoResult failure(int r, IoResult* out) {
        switch (SSL_get_error(ssl_, r)) {
            case SSL_ERROR_WANT_READ: out->wantRead = true; break;
            case SSL_ERROR_WANT_WRITE: out->wantWrite = true; break;
            case SSL_ERROR_ZERO_RETURN: out->eof = true; break;
            case SSL_ERROR_SYSCALL:
                if (ERR_peek_error() == 0) {
                    // The peer went away without the closing alert.
                    if (errno != 0 && errno != EAGAIN)
                        out->error = errs::errnoError();
                    else
                        out->eof = true;
                    break;
                }
                [[fallthrough]];
            default: out->error = takeSslError("TLS failure");
        }
        return *out;
    }

    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    DescriptorBio* transport_ = nullptr;  // owned by the session's BIO
    bool server_ = false;
};

}  // namespace

std::unique_ptr<QueueSocketTls> QueueSocketTls::make(int fd, const Value& settings, std::string* error, Data early) {
    auto tls = std::make_unique<OpenSslTls>();
    if (!tls->setUp(fd, settings, error, std::move(early))) return nullptr;
    return tls;
}

// ---------------------------------------------------------------------------------------

void QueueSocket::startTLS(TlsSettings settings) {
    if (settings.isNull()) settings = Value::dictionary();
    auto packet = std::make_shared<QueueSpecialPacket>(std::move(settings));
    submitRequest([self = shared_from_this(), packet] {
        if ((self->flags_ & kFlagStarted) && !(self->flags_ & (kFlagTlsQueued | kFlagNoNewIO))) {
            self->readQueue_.push_back(packet);
            self->writeQueue_.push_back(packet);
            self->flags_ |= kFlagTlsQueued;
            self->maybeDequeueRead();
            self->maybeDequeueWrite();
        }
    });
}

void QueueSocket::maybeStartTLS() {
    if (!((flags_ & kFlagStartingReadTls) && (flags_ & kFlagStartingWriteTls))) return;
    // Bytes a terminator read took past its terminator are the peer's, sent before it could
    // know of the switch: the switch fails. Bytes a length read took ahead only to spare a
    // system call go to the secure session, as if they had stayed in the descriptor.
    if (!partialReadBuffer_.empty() && !partialIsReadAhead_) {
        closeWithError(errs::otherError("Invalid TLS transition. Handshake has already been read from socket."));
        return;
    }
    Data early;
    early.swap(partialReadBuffer_);
    suspendReadSource();
    suspendWriteSource();
    // The secure stream reads and writes the descriptor on its own: plain events again.
    if (readSource_) readSource_->setEdgeTriggered(false);
    if (writeSource_) writeSource_->setEdgeTriggered(false);
    socketFDBytesAvailable_ = 0;
    bytesSignalled_ = false;
    flags_ &= static_cast<std::uint16_t>(~(kFlagCanWrite | kFlagSecureBytesAvailable));
    auto special = std::dynamic_pointer_cast<QueueSpecialPacket>(currentRead_);
    if (!special || special != currentWrite_) {
        std::fprintf(stderr, "QueueSocket: Invalid read packet for startTLS\n");
        std::abort();
    }
    const int fd = connectedFD();
    std::string failure = "Error in CFStreamCreatePairWithSocket";
    if (fd != -1) tls_ = QueueSocketTls::make(fd, special->tlsSettings, &failure, std::move(early));
    if (!tls_) {
        closeWithError(errs::otherError(failure));
        return;
    }
    flags_ |= kFlagOnHandshakeThread;
    tlsDriveHandshake();
}

void QueueSocket::tlsDriveHandshake() {
    if (!tls_ || !((flags_ & kFlagStartingReadTls) && (flags_ & kFlagStartingWriteTls))) return;
    std::optional<Error> error;
    switch (tls_->handshake(&error)) {
        case QueueSocketTls::Step::Done:
            suspendWriteSource();
            finishSSLHandshake();
            break;
        case QueueSocketTls::Step::WantRead:
            suspendWriteSource();
            resumeReadSource();
            break;
        case QueueSocketTls::Step::WantWrite:
            suspendReadSource();
            resumeWriteSource();
            break;
        case QueueSocketTls::Step::Failed: abortSSLHandshake(std::move(error)); break;
    }
}

void QueueSocket::finishSSLHandshake() {
    if (!((flags_ & kFlagStartingReadTls) && (flags_ & kFlagStartingWriteTls))) return;
    flags_ &= static_cast<std::uint16_t>(~(kFlagStartingReadTls | kFlagStartingWriteTls));
    flags_ |= kFlagSecure | kFlagCanWrite;
    if (tls_->pendingBytes()) flags_ |= kFlagSecureBytesAvailable;
    notifyDelegate([](QueueSocketDelegate& d, const std::shared_ptr<QueueSocket>& s) { d.socketDidSecure(s); });
    endCurrentRead();
    endCurrentWrite();
    maybeDequeueRead();
    maybeDequeueWrite();
}

void QueueSocket::abortSSLHandshake(std::optional<Error> error) {
    if (!((flags_ & kFlagStartingReadTls) && (flags_ & kFlagStartingWriteTls))) return;
    flags_ &= static_cast<std::uint16_t>(~(kFlagStartingReadTls | kFlagStartingWriteTls));
    closeWithError(std::move(error));
}

void QueueSocket::tlsTeardown() {
    if (tls_ && (flags_ & kFlagSecure)) tls_->shutdown();
    tls_.reset();
}

}  // namespace zr
