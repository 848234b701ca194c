// The request records of QueueSocket: one queued read, one queued write, one TLS start.
// They are plain records whose fields the socket's engines read and change on the socket
// queue; the read request also carries the length and terminator rules that decide how
// many bytes one read step may take and where a terminator ends a read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/Value.h"

namespace zr {

using platform::Data;

/// Common base, so that a queue can hold reads (or writes) and TLS-start markers in order.
class QueuePacket {
public:
    enum class Kind : std::uint8_t { Read, Write, Special };
    virtual ~QueuePacket() = default;
    Kind kind() const { return kind_; }
    /// This packet as a T when it is one, null otherwise: a tag test where every read step
    /// would otherwise pay for a dynamic_cast.
    template <class T>
    T* as() {
        return kind_ == T::kKind ? static_cast<T*>(this) : nullptr;
    }

protected:
    explicit QueuePacket(Kind kind) : kind_(kind) {}

private:
    const Kind kind_;
};

class QueueReadPacket final : public QueuePacket {
public:
    static constexpr Kind kKind = Kind::Read;
    /// initWithData:startOffset:maxLength:timeout:readLength:terminator:tag:. With a caller's
    /// buffer that very buffer is shared (the caller leaves it alone until the read completes);
    /// without one the request makes a buffer of `readLength` bytes (in `storage`, whose memory
    /// and bytes it reuses when given: only the bytes received are ever delivered).
    /// A terminator read must have maxLength 0 or at least the terminator's length, and never
    /// a readLength (the read operations refuse such arguments before building a request).
    QueueReadPacket(std::shared_ptr<Data> buffer, std::size_t startOffset, std::size_t maxLength, double timeout,
                    std::size_t readLength, std::optional<Data> term, std::int32_t tag, Data storage = {});
    /// A copy's buffer is its own copy when the request owns its buffer, else the caller's one.
    QueueReadPacket(const QueueReadPacket& other);
    QueueReadPacket& operator=(const QueueReadPacket&) = delete;

    /// The caller's buffer, or (bufferOwner) the request's own: then a pointer to a member of
    /// this request, which owns nothing, so that a read costs no separate allocation for it.
    /// It is valid only as long as the request.
    std::shared_ptr<Data> buffer;
    std::size_t startOffset = 0;
    std::size_t bytesDone = 0;
    std::size_t maxLength = 0;
    double timeout = -1;
    std::size_t readLength = 0;
    std::optional<Data> term;
    bool bufferOwner = true;
    std::size_t originalBufferLength = 0;
    std::int32_t tag = 0;

    bool isTermRead() const { return term.has_value(); }
    bool isFixedLengthRead() const { return readLength > 0; }
    bool isAvailableBytesRead() const { return readLength == 0 && !term; }

    /// Grows `buffer` so that `length` more bytes fit behind the bytes received.
    void ensureCapacityForAdditionalDataOfLength(std::size_t length);
    /// Bytes to ask of a stream that cannot tell how many it holds, and whether to read them
    /// into the pre-buffer.
    std::size_t optimalReadLengthWithDefaultShouldPreBuffer(std::size_t defaultValue, bool* shouldPreBuffer) const;
    /// Bytes to take for an available-bytes or fixed-length read (straight into the buffer).
    std::size_t readLengthForNonTermWithHint(std::size_t bytesAvailable) const;
    /// Bytes to take for a terminator read, and whether they go through the pre-buffer.
    std::size_t readLengthForTermWithHintShouldPreBuffer(std::size_t bytesAvailable, bool* shouldPreBuffer) const;
    /// Bytes to move from the front of `preBuffer`, and whether they complete the terminator
    /// (which may start in the last bytes received and end in the pre-buffer).
    std::size_t readLengthForTermWithPreBufferFound(const Data& preBuffer, bool* found) const;
    /// After `numBytes` were placed at startOffset + bytesDone (not yet counted): how many of
    /// them lie after the terminator, 0 when it ends exactly at the last, -1 when not complete.
    long searchForTermAfterPreBuffering(long numBytes) const;

private:
    std::size_t space() const;
    std::shared_ptr<Data> ownedBuffer();

    Data owned_;  // the buffer when bufferOwner
};

class QueueWritePacket final : public QueuePacket {
public:
    static constexpr Kind kKind = Kind::Write;
    /// initWithData:timeout:tag:. The data is shared, not copied; it is immutable.
    QueueWritePacket(std::shared_ptr<const Data> data, double timeout, std::int32_t tag)
        : QueuePacket(kKind), buffer(std::move(data)), tag(tag), timeout(timeout) {}

    std::shared_ptr<const Data> buffer;
    std::size_t bytesDone = 0;
    /// Of bytesDone, those the send of the write before this one took while this one was
    /// queued, not yet reported (the socket queue's write engine).
    std::size_t bytesSent = 0;
    std::int32_t tag = 0;
    double timeout = -1;
};

/// TLS settings for startTLS: (the keys are in QueueSocket.h).
using TlsSettings = platform::Value;

class QueueSpecialPacket final : public QueuePacket {
public:
    static constexpr Kind kKind = Kind::Special;
    /// initWithTLSSettings:
    explicit QueueSpecialPacket(TlsSettings settings) : QueuePacket(kKind), tlsSettings(std::move(settings)) {}
    TlsSettings tlsSettings;
};

}  // namespace zr
