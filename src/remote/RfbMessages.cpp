#include "remote/RfbMessages.h"

namespace zr::rfb {
namespace {
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
}  // namespace

std::array<std::uint8_t, 10> framebufferUpdateRequest(std::uint16_t width, std::uint16_t height) {
    std::array<std::uint8_t, 10> m{kFramebufferUpdateRequest, 0, 0, 0, 0, 0};
    put16(&m[6], width);
    put16(&m[8], height);
    return m;
}

std::array<std::uint8_t, 8> keyEvent(bool down, std::uint32_t keysym) {
    std::array<std::uint8_t, 8> m{kKeyEvent, static_cast<std::uint8_t>(down ? 1 : 0), 0, 0, 0, 0};
    put16(&m[4], static_cast<std::uint16_t>(keysym >> 16));
    put16(&m[6], static_cast<std::uint16_t>(keysym));
    return m;
}

std::array<std::uint8_t, 6> pointerEvent(std::uint8_t type, std::uint8_t buttonMask, std::uint16_t x, std::uint16_t y) {
    std::array<std::uint8_t, 6> m{type, buttonMask};
    put16(&m[2], x);
    put16(&m[4], y);
    return m;
}

std::array<std::uint8_t, 8> setEncodingsDesktopSize() { return {2, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0x21}; }

}  // namespace zr::rfb
