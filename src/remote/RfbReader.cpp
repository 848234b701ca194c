#include "remote/RfbReader.h"

#include <algorithm>

namespace zr::rfb {
namespace {
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
constexpr std::int32_t kEncodingRaw = 0;
constexpr std::int32_t kEncodingDesktopSize = -223;
}  // namespace

bool ServerMessageReader::fail(std::string message) {
    error_ = std::move(message);
    return false;
}

bool ServerMessageReader::skip(std::uint64_t count) {
    static thread_local std::uint8_t chunk[64 * 1024];
    while (count > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof chunk));
        if (!stream_.recvExact(chunk, n)) return fail("");
        count -= n;
    }
    return true;
}

bool ServerMessageReader::readFramebufferUpdate(ServerMessageHandler& handler) {
    std::uint8_t head[3];
    if (!stream_.recvExact(head, sizeof head)) return fail("");
    const std::uint16_t rects = be16(head + 1);
    const std::uint64_t bytesPerPixel = bitsPerPixel_ / 8;
    for (std::uint16_t i = 0; i < rects; ++i) {
        std::uint8_t r[12];
        if (!stream_.recvExact(r, sizeof r)) return fail("");
        const std::uint16_t w = be16(r + 4);
        const std::uint16_t h = be16(r + 6);
        const auto encoding = static_cast<std::int32_t>(be32(r + 8));
        if (encoding == kEncodingRaw) {
            if (bytesPerPixel == 0) return fail("raw update with an unusable pixel format");
            if (!skip(static_cast<std::uint64_t>(w) * h * bytesPerPixel)) return false;
        } else if (encoding == kEncodingDesktopSize) {
            handler.desktopSizeChanged(w, h);
        } else {
            return fail("update in encoding " + std::to_string(encoding) + ", which was not asked for");
        }
    }
    handler.framebufferUpdateReceived();
    return true;
}

bool ServerMessageReader::readMessage(ServerMessageHandler& handler) {
    std::uint8_t type = 0;
    if (!stream_.recvExact(&type, 1)) return fail("");
    switch (type) {
        case kServerFramebufferUpdate:
            return readFramebufferUpdate(handler);
        case kServerSetColourMapEntries: {
            std::uint8_t head[5];
            if (!stream_.recvExact(head, sizeof head)) return fail("");
            return skip(static_cast<std::uint64_t>(be16(head + 3)) * 6);
        }
        case kServerBell:
            handler.bellReceived();
            return true;
        case kServerCutText: {
            std::uint8_t head[7];
            if (!stream_.recvExact(head, sizeof head)) return fail("");
            const std::uint32_t length = be32(head + 3);
            if (length > kMaxCutTextLength) return fail("cut text of " + std::to_string(length) + " bytes");
            return skip(length);
        }
        case kServerExtension: {
            std::uint8_t head[3];
            if (!stream_.recvExact(head, sizeof head)) return fail("");
            std::vector<std::uint8_t> payload(be16(head + 1));
            if (!payload.empty() && !stream_.recvExact(payload.data(), payload.size())) return fail("");
            handler.extensionFrameReceived(head[0], payload);
            return true;
        }
        default:
            return fail("unknown server message type " + std::to_string(type));
    }
}

}  // namespace zr::rfb
