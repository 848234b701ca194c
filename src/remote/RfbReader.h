// The server-to-client message stream of an RFB connection, parsed by message lengths (a
// message split over several receives or several messages in one are read the same way).
// The client never announces encodings to a plain server, so updates are raw (encoding 0)
// or DesktopSize (-223); anything it cannot frame ends the stream as a protocol error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "remote/RfbStream.h"

namespace zr::rfb {

/// Server message types.
inline constexpr std::uint8_t kServerFramebufferUpdate = 0;
inline constexpr std::uint8_t kServerSetColourMapEntries = 1;
inline constexpr std::uint8_t kServerBell = 2;
inline constexpr std::uint8_t kServerCutText = 3;
inline constexpr std::uint8_t kServerExtension = 0x58;  // the ZorvoVNC extension frame ('X')

/// Longest cut text read (longer ones end the stream); its bytes are skipped, not kept.
inline constexpr std::uint32_t kMaxCutTextLength = 16u << 20;

class ServerMessageHandler {
public:
    virtual ~ServerMessageHandler() = default;
    virtual void framebufferUpdateReceived() {}
    virtual void desktopSizeChanged(std::uint16_t /*width*/, std::uint16_t /*height*/) {}
    virtual void bellReceived() {}
    /// A ZorvoVNC extension frame with its payload.
    virtual void extensionFrameReceived(std::uint8_t /*subtype*/, const std::vector<std::uint8_t>& /*payload*/) {}
};

class ServerMessageReader {
public:
    /// `bitsPerPixel` of the server's pixel format (8, 16 or 32).
    ServerMessageReader(RfbStream& stream, std::uint8_t bitsPerPixel) : stream_(stream), bitsPerPixel_(bitsPerPixel) {}

    /// Reads one whole message and reports it. False when the stream ended or failed, or the
    /// message cannot be framed; `error()` then says which ("" for the end of the stream).
    bool readMessage(ServerMessageHandler& handler);
    const std::string& error() const { return error_; }

private:
    bool skip(std::uint64_t count);
    bool fail(std::string message);
    bool readFramebufferUpdate(ServerMessageHandler& handler);

    RfbStream& stream_;
    std::uint8_t bitsPerPixel_;
    std::string error_;
};

}  // namespace zr::rfb
