/*
 * Takes server messages off the stream one at a time and reports them to a handler. readMessage
 * picks the branch by the type byte and leaves screen updates to readFramebufferUpdate. Messages
 * have no common length field, so even unwanted content must be skipped to the exact byte, or the
 * next type byte would be read from the middle of data. Ended means the stream gave out; Unframed
 * means the end of the current message cannot be determined.
 */
#include "remote/RfbReader.h"

#include <array>

namespace zr::rfb {
namespace {
constexpr std::int32_t kEncodingRaw = 0;
constexpr std::int32_t kEncodingDesktopSize = -223;
}  // namespace

ReadResult ServerMessageReader::unframed(std::string message) {
    error_ = std::move(message);
    return ReadResult::Unframed;
}

// Reads and drops bytes until recvSome returns zero or less; each read overwrites the last.
void ServerMessageReader::discardRest() {
    std::array<std::uint8_t, 4096> chunk;
    while (stream_.recvSome(chunk) > 0) {
    }
}

ReadResult ServerMessageReader::readFramebufferUpdate(ServerMessageHandler& handler) {
    const auto padding = stream_.readU8();
    // After a failed read the following ones are not tried, so one check of the last value covers
    // them all.
    const auto rects = padding ? stream_.readU16() : std::nullopt;
    if (!rects) return ReadResult::Ended;
    // 32 bits give 4 bytes. A value below 8 gives 0, which leaves the length of raw data unknown.
    const std::uint64_t bytesPerPixel = bitsPerPixel_ / 8;
    for (std::uint16_t i = 0; i < *rects; ++i) {
        std::array<std::uint8_t, 4> position;
        if (!stream_.recvExact(position)) return ReadResult::Ended;
        const auto w = stream_.readU16();
        const auto h = w ? stream_.readU16() : std::nullopt;
        const auto encoding = h ? stream_.readS32() : std::nullopt;
        if (!encoding) return ReadResult::Ended;
        if (*encoding == kEncodingRaw) {
            if (bytesPerPixel == 0) return unframed("raw update with an unusable pixel format");
            // The cast makes the whole product 64-bit: 65535 by 65535 pixels of 4 bytes is about
            // 17 billion, too much for 32 bits.
            if (!stream_.skip(static_cast<std::uint64_t>(*w) * *h * bytesPerPixel)) return ReadResult::Ended;
        } else if (*encoding == kEncodingDesktopSize) {
            // This rectangle has no pixel data; its width and height are the new screen size. The
            // handler hears of it at once, even if a later rectangle fails.
            handler.desktopSizeChanged(*w, *h);
        } else {
            return unframed("update in encoding " + std::to_string(*encoding) + ", which was not asked for");
        }
    }
    // Called once per update, after its last rectangle, and not when the update broke off.
    handler.framebufferUpdateReceived();
    return ReadResult::Message;
}

ReadResult ServerMessageReader::readMessage(ServerMessageHandler& handler) {
    const auto type = stream_.readU8();
    if (!type) return ReadResult::Ended;
    switch (*type) {
        case kServerFramebufferUpdate:
            return readFramebufferUpdate(handler);
        case kServerSetColourMapEntries: {
            std::array<std::uint8_t, 3> head;  // padding, first colour
            const auto colours = stream_.recvExact(head) ? stream_.readU16() : std::nullopt;
            // Each entry is three 16-bit colour values, so 256 colours skip 1536 bytes.
            if (!colours || !stream_.skip(static_cast<std::uint64_t>(*colours) * 6)) return ReadResult::Ended;
            return ReadResult::Message;
        }
        case kServerBell:
            handler.bellReceived();
            return ReadResult::Message;
        case kServerCutText: {
            std::array<std::uint8_t, 3> padding;
            const auto length = stream_.recvExact(padding) ? stream_.readU32() : std::nullopt;
            if (!length || !stream_.skip(*length)) return ReadResult::Ended;
            // The handler gets only the length, since the text itself has been skipped.
            handler.cutTextReceived(*length);
            return ReadResult::Message;
        }
        case kServerExtension: {
            const auto subtype = stream_.readU8();
            const auto length = subtype ? stream_.readU16() : std::nullopt;
            if (!length) return ReadResult::Ended;
            // The 16-bit length limits this allocation to 65535 bytes.
            std::vector<std::uint8_t> payload(*length);
            if (!stream_.recvExact(payload)) return ReadResult::Ended;
            handler.extensionFrameReceived(*subtype, payload);
            return ReadResult::Message;
        }
        default:
            return unframed("unknown server message type " + std::to_string(*type));
    }
}

}  // namespace zr::rfb
