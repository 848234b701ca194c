// QueueSocket's own bookkeeping, kept out of its public header: the state flags and
// configuration bits (read and written only on the socket queue) and the inline members that
// read them. Included only by the socket's .cpp files.
#pragma once

#include <cstdint>
#include <utility>

#include "sockets/QueueSocket.h"

namespace zr::queue_socket_flags {

// Configuration bits (QueueSocket::config_).
inline constexpr std::uint16_t kConfigNoIPv4 = 0x1;
inline constexpr std::uint16_t kConfigNoIPv6 = 0x2;
inline constexpr std::uint16_t kConfigPreferIPv6 = 0x4;
inline constexpr std::uint16_t kConfigStayOpenOnReadEOF = 0x8;

// State flags (QueueSocket::flags_).
inline constexpr std::uint16_t kFlagStarted = 0x0001;
inline constexpr std::uint16_t kFlagConnected = 0x0002;
inline constexpr std::uint16_t kFlagNoNewIO = 0x0004;
inline constexpr std::uint16_t kFlagReadsPaused = 0x0008;
inline constexpr std::uint16_t kFlagWritesPaused = 0x0010;
inline constexpr std::uint16_t kFlagCloseAfterReads = 0x0020;
inline constexpr std::uint16_t kFlagCloseAfterWrites = 0x0040;
inline constexpr std::uint16_t kFlagCanWrite = 0x0080;
inline constexpr std::uint16_t kFlagReadSourceSuspended = 0x0100;
inline constexpr std::uint16_t kFlagWriteSourceSuspended = 0x0200;
inline constexpr std::uint16_t kFlagTlsQueued = 0x0400;
inline constexpr std::uint16_t kFlagStartingReadTls = 0x0800;
inline constexpr std::uint16_t kFlagStartingWriteTls = 0x1000;
inline constexpr std::uint16_t kFlagSecure = 0x2000;
inline constexpr std::uint16_t kFlagOnHandshakeThread = 0x4000;
inline constexpr std::uint16_t kFlagSecureBytesAvailable = 0x8000;

}  // namespace zr::queue_socket_flags

namespace zr {

template <class F>
void QueueSocket::submitRequest(F&& f) {
    sealWriteInbox();
    if (onSocketQueue() && (flags_ & queue_socket_flags::kFlagStarted))
        f();
    else
        socketQueue_->runInlineOrAsync(std::forward<F>(f));
}

template <class F>
void QueueSocket::notifyDelegate(QueueSocketDelegate::Report report, F&& call) {
    if (auto d = delegate_.lock(); d && d->lacksReport(report)) return;
    notifyDelegate(std::forward<F>(call));
}

template <class F>
void QueueSocket::notifyDelegate(F&& call) {
    if (!delegateQueue_ || delegate_.expired()) return;
    auto self = weak_from_this().lock();
    if (!self) return;  // being destroyed: nobody to tell about this object
    delegateQueue_->async([self = std::move(self), delegate = delegate_, call = std::forward<F>(call)]() mutable {
        if (auto d = delegate.lock()) call(*d, self);
    });
}

inline bool QueueSocket::usingSecureStream() const { return (flags_ & queue_socket_flags::kFlagSecure) != 0; }

}  // namespace zr
