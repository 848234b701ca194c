/*
 * Lays out outgoing messages as byte arrays for the caller to send; nothing is sent or remembered
 * here. The fixed-size builders name only the leading bytes and store the numbers at their
 * offsets, and the language zeroes the rest, which serves as padding.
 */
#include "remote/RfbMessages.h"

#include <algorithm>

#include "platform/ByteOrder.h"

namespace zr::rfb {

using platform::storeBigEndian16;

std::array<std::uint8_t, 10> framebufferUpdateRequest(std::uint16_t width, std::uint16_t height) {
    // Byte 1 is the incremental flag, and bytes 2-5 are the x and y of the top left corner.
    std::array<std::uint8_t, 10> m{kFramebufferUpdateRequest, 0, 0, 0, 0, 0};
    storeBigEndian16(&m[6], width);
    storeBigEndian16(&m[8], height);
    return m;
}

std::array<std::uint8_t, 8> keyEvent(bool down, std::uint32_t keysym) {
    std::array<std::uint8_t, 8> m{kKeyEvent, static_cast<std::uint8_t>(down ? 1 : 0), 0, 0, 0, 0};
    // The keysym is stored in two halves: 0x010020AC, the euro sign, becomes 01 00 and then 20 AC.
    storeBigEndian16(&m[4], static_cast<std::uint16_t>(keysym >> 16));
    storeBigEndian16(&m[6], static_cast<std::uint16_t>(keysym));
    return m;
}

std::array<std::uint8_t, 8> zorvoKeyEvent(std::uint8_t type, std::uint8_t flags, std::uint16_t code) {
    std::array<std::uint8_t, 8> m{type, flags};
    storeBigEndian16(&m[6], code);
    return m;
}

std::array<std::uint8_t, 6> pointerEvent(std::uint8_t type, std::uint8_t buttonMask, std::uint16_t x, std::uint16_t y) {
    std::array<std::uint8_t, 6> m{type, buttonMask};
    storeBigEndian16(&m[2], x);
    storeBigEndian16(&m[4], y);
    return m;
}

std::vector<std::uint8_t> extensionFrame(std::uint8_t subtype, std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> frame(4 + payload.size());
    frame[0] = kExtensionFrame;
    frame[1] = subtype;
    // The cast keeps 16 bits, so a payload of 65536 bytes would be announced as 0 long.
    storeBigEndian16(&frame[2], static_cast<std::uint16_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), frame.begin() + 4);
    return frame;
}

// Message type 2, a padding byte, a count of 1, then -223 as a 32-bit two's complement number,
// 0xFFFFFF21.
std::array<std::uint8_t, 8> setEncodingsDesktopSize() { return {2, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0x21}; }

}  // namespace zr::rfb
