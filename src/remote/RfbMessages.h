// Client-to-server RFB messages, built byte for byte (all numbers big-endian).
#pragma once

#include <array>
#include <cstdint>

namespace zr::rfb {

/// RFB message types and the pointer-message type of the ZorvoVNC server.
inline constexpr std::uint8_t kFramebufferUpdateRequest = 3;
inline constexpr std::uint8_t kKeyEvent = 4;
inline constexpr std::uint8_t kPointerEvent = 5;
inline constexpr std::uint8_t kZorvoPointerEvent = 25;

/// FramebufferUpdateRequest for the whole screen, not incremental (10 bytes).
std::array<std::uint8_t, 10> framebufferUpdateRequest(std::uint16_t width, std::uint16_t height);
/// KeyEvent (8 bytes): down flag, keysym in the last four bytes (the table's keysyms fit in
/// the last two; Unicode keysyms 0x01000000 + code point need all four).
std::array<std::uint8_t, 8> keyEvent(bool down, std::uint32_t keysym);
/// Pointer message (6 bytes): `type` 5 (absolute) or 25 (relative, 32768 = no motion).
std::array<std::uint8_t, 6> pointerEvent(std::uint8_t type, std::uint8_t buttonMask, std::uint16_t x, std::uint16_t y);
/// SetEncodings announcing only the DesktopSize pseudo-encoding (-223), for the ZorvoVNC server.
std::array<std::uint8_t, 8> setEncodingsDesktopSize();

}  // namespace zr::rfb
