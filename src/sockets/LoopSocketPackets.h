// The request records of LoopSocket's read and write queues and its TLS marker.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/Value.h"

namespace zr {

/// A mutable byte buffer shared between the caller and a read request (NSMutableData).
using MutableData = std::shared_ptr<platform::Data>;

/// Bytes delivered by a completed read: the request's own buffer, or a view of the caller's
/// buffer (`length` bytes at `offset`). The view keeps the buffer alive.
struct LoopReadData {
    MutableData buffer;
    std::size_t offset = 0;
    std::size_t length = 0;
    const std::uint8_t* bytes() const { return buffer ? buffer->data() + offset : nullptr; }
    std::size_t size() const { return length; }
    platform::Data copy() const { return buffer ? platform::Data(bytes(), bytes() + length) : platform::Data(); }
    std::string string() const { return std::string(reinterpret_cast<const char*>(bytes()), length); }
};

/// One read request. Sizes are 64-bit here (the platform's are 32-bit).
struct AsyncReadPacket {
    MutableData buffer;
    std::uint64_t startOffset = 0;
    std::uint64_t bytesDone = 0;
    std::uint64_t maxLength = 0;  ///< 0: none
    double timeout = -1;          ///< negative: none; grows with every granted extension
    std::uint64_t readLength = 0; ///< 0: not a fixed-length read
    std::optional<platform::Data> term;
    bool bufferOwner = false;
    std::uint64_t originalBufferLength = 0;
    long tag = 0;

    /// initWithData:startOffset:maxLength:timeout:readLength:terminator:tag:
    AsyncReadPacket(MutableData d, std::uint64_t startOffset, std::uint64_t maxLength, double timeout,
                    std::uint64_t readLength, std::optional<platform::Data> term, long tag)
        : startOffset(startOffset), maxLength(maxLength), timeout(timeout), readLength(readLength),
          term(std::move(term)), tag(tag) {
        if (d) {
            buffer = std::move(d);
            bufferOwner = false;
            originalBufferLength = buffer->size();
        } else {
            buffer = std::make_shared<platform::Data>(readLength, 0);
            this->startOffset = 0;
            bufferOwner = true;
            originalBufferLength = 0;
        }
    }
};

/// One write request (the data is shared, not copied).
struct AsyncWritePacket {
    std::shared_ptr<const platform::Data> buffer;
    std::uint64_t bytesDone = 0;
    long tag = 0;
    double timeout = -1;
    AsyncWritePacket(std::shared_ptr<const platform::Data> d, double timeout, long tag)
        : buffer(std::move(d)), tag(tag), timeout(timeout) {}
};

/// The TLS marker: the same object stands in both queues.
struct AsyncSpecialPacket {
    platform::Value tlsSettings;
    explicit AsyncSpecialPacket(platform::Value settings) : tlsSettings(std::move(settings)) {}
};

}  // namespace zr
