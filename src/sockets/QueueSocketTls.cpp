// QueueSocket: TLS.
#include "sockets/QueueSocketTls.h"

#include "sockets/QueueSocket.h"

namespace zr {

namespace errs = queue_socket_errors;

void QueueSocket::startTLS(TlsSettings settings) {
    auto packet = std::make_shared<QueueSpecialPacket>(std::move(settings));
    socketQueue_->async([self = shared_from_this(), packet] {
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
    closeWithError(errs::otherError("Error in CFStreamCreatePairWithSocket"));
}

void QueueSocket::finishSSLHandshake() {}
void QueueSocket::abortSSLHandshake(std::optional<platform::Error> error) { closeWithError(std::move(error)); }
void QueueSocket::tlsDriveHandshake() {}
void QueueSocket::tlsTeardown() { tls_.reset(); }

}  // namespace zr
