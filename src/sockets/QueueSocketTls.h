// The TLS session of one QueueSocket (OpenSSL on the connected descriptor). Used only on
// the socket's queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/Error.h"

namespace zr {

struct QueueSocketTls {
    struct IoResult {
        std::size_t bytes = 0;
        bool eof = false;
        std::optional<platform::Error> error;
    };

    virtual ~QueueSocketTls() = default;
    /// Decrypted bytes that are buffered and can be read without the descriptor.
    virtual bool pendingBytes() const = 0;
    virtual IoResult read(std::uint8_t* buffer, std::size_t length) = 0;
    virtual IoResult write(const std::uint8_t* bytes, std::size_t length) = 0;
};

}  // namespace zr
