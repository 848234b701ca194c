// The byte stream the RFB handshake and the server-message reader run on: blocking, exact
// receives and complete sends. `FdStream` is the real one, over a connected TCP descriptor;
// tests drive the handshake and the reader through their own streams.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zr {

class RfbStream {
public:
    virtual ~RfbStream() = default;
    /// Receives exactly `count` bytes; false on an error, a timeout or the end of the stream.
    virtual bool recvExact(std::uint8_t* buffer, std::size_t count) = 0;
    /// Sends all `count` bytes; false when that was not possible.
    virtual bool sendAll(const std::uint8_t* buffer, std::size_t count) = 0;
};

/// A stream over a blocking descriptor that it does not own.
class FdStream final : public RfbStream {
public:
    explicit FdStream(int fd) : fd_(fd) {}
    bool recvExact(std::uint8_t* buffer, std::size_t count) override;
    bool sendAll(const std::uint8_t* buffer, std::size_t count) override;
    /// Bounds every receive and send by `seconds` of real time (0: no bound).
    void setTimeouts(double receiveSeconds, double sendSeconds);

private:
    int fd_;
};

}  // namespace zr
