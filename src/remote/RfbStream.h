// The byte stream the RFB handshake and the server-message reader run on: blocking, exact
// receives and complete sends, with typed big-endian reads on top. `FdStream` is the real one,
// over a connected TCP descriptor; tests drive the handshake and the reader through their own
// streams.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace zr {

class RfbStream {
public:
    virtual ~RfbStream() = default;
    /// Fills all of `buffer`; false on an error, a timeout or the end of the stream.
    virtual bool recvExact(std::span<std::uint8_t> buffer) = 0;
    /// Receives what is there, at least one byte, at most `buffer.size()`; 0 at the end of
    /// the stream or on an error.
    virtual std::size_t recvSome(std::span<std::uint8_t> buffer) = 0;
    /// Sends all of `bytes`; false when that was not possible.
    virtual bool sendAll(std::span<const std::uint8_t> bytes) = 0;

    // --- typed reads (all numbers big-endian); nullopt when the stream failed or ended ---
    std::optional<std::uint8_t> readU8();
    std::optional<std::uint16_t> readU16();
    std::optional<std::uint32_t> readU32();
    std::optional<std::int32_t> readS32();
    /// Reads and drops `count` bytes; false when the stream failed or ended first.
    bool skip(std::uint64_t count);
};

/// A stream over a blocking descriptor that it does not own.
class FdStream final : public RfbStream {
public:
    explicit FdStream(int fd) : fd_(fd) {}
    bool recvExact(std::span<std::uint8_t> buffer) override;
    std::size_t recvSome(std::span<std::uint8_t> buffer) override;
    bool sendAll(std::span<const std::uint8_t> bytes) override;
    /// Bounds every receive and send by `seconds` of real time (0: no bound).
    void setTimeouts(double receiveSeconds, double sendSeconds);
    /// Ends every receive and send at `deadline` at the latest, however the peer paces its
    /// bytes (each call's own bound still holds); nullopt: no overall bound. Not for a stream
    /// that several threads use at once.
    void setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline);

private:
    /// Before a system call: false when the deadline has passed, else the call's bound is cut
    /// to what is left of it.
    bool applyDeadline();
    int fd_;
    double receiveSeconds_ = 0;
    double sendSeconds_ = 0;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};

}  // namespace zr
