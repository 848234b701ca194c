// The server-to-client message stream of an RFB connection, parsed by message lengths (a
// message split over several receives or several messages in one are read the same way).
// The client never announces encodings to a plain server, so updates are raw (encoding 0)
// or DesktopSize (-223). A message it cannot frame (a type it does not know, an update in an
// encoding it did not ask for) is no reason to end the connection: the reader reports it as
// unframed, after which the caller drops whatever follows until the stream ends.
#pragma once

#include <cstdint>
#include <span>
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

class ServerMessageHandler {
public:
    virtual ~ServerMessageHandler() = default;
    virtual void framebufferUpdateReceived() {}
    virtual void desktopSizeChanged(std::uint16_t /*width*/, std::uint16_t /*height*/) {}
    virtual void bellReceived() {}
    /// A cut text's length (its bytes are skipped, not kept).
    virtual void cutTextReceived(std::uint32_t /*length*/) {}
    /// A ZorvoVNC extension frame with its payload.
    virtual void extensionFrameReceived(std::uint8_t /*subtype*/, std::span<const std::uint8_t> /*payload*/) {}
};

/// What one `readMessage` found.
enum class ReadResult {
    Message,   ///< one whole message, reported to the handler
    Unframed,  ///< a message that cannot be framed; where the next one starts is unknown
    Ended,     ///< the stream ended or failed
};

class ServerMessageReader {
public:
    /// `bitsPerPixel` of the server's pixel format (8, 16 or 32).
    ServerMessageReader(RfbStream& stream, std::uint8_t bitsPerPixel) : stream_(stream), bitsPerPixel_(bitsPerPixel) {}

    ReadResult readMessage(ServerMessageHandler& handler);
    /// After `Unframed`: receives and drops everything until the stream ends.
    void discardRest();
    /// What could not be framed (after `Unframed`).
    const std::string& error() const { return error_; }

private:
    ReadResult unframed(std::string message);
    ReadResult readFramebufferUpdate(ServerMessageHandler& handler);

    RfbStream& stream_;
    std::uint8_t bitsPerPixel_;
    std::string error_;
};

}  // namespace zr::rfb
