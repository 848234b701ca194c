// The TLS session of one QueueSocket: OpenSSL on the connected descriptor, non-blocking,
// driven by the socket's read and write sources. Used only on the socket's queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/Error.h"
#include "platform/Value.h"

namespace zr {

struct QueueSocketTls {
    struct IoResult {
        std::size_t bytes = 0;
        bool eof = false;
        /// Nothing could move now: wait until the descriptor can be read (or written).
        bool wantRead = false;
        bool wantWrite = false;
        std::optional<platform::Error> error;
    };
    enum class Step { Done, WantRead, WantWrite, Failed };

    /// A session for `fd` with the startTLS settings; nullopt and `error` (its description)
    /// when the settings cannot be applied. `early`: bytes of the peer already taken from the
    /// descriptor (read ahead by the last plain read), which the session reads first.
    static std::unique_ptr<QueueSocketTls> make(int fd, const platform::Value& settings, std::string* error,
                                                platform::Data early = {});

    virtual ~QueueSocketTls() = default;
    /// One handshake step; on Failed, `error` is set.
    virtual Step handshake(std::optional<platform::Error>* error) = 0;
    /// Decrypted bytes that are buffered and can be read without the descriptor.
    virtual bool pendingBytes() const = 0;
    virtual IoResult read(std::uint8_t* buffer, std::size_t length) = 0;
    virtual IoResult write(const std::uint8_t* bytes, std::size_t length) = 0;
    /// Sends the closing alert when possible (never blocks).
    virtual void shutdown() = 0;
};

}  // namespace zr
