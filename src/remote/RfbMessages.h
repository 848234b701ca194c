// Client-to-server RFB messages, built byte for byte (all numbers big-endian).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace zr::rfb {

/// RFB message types and the pointer-message type of the ZorvoVNC server.
inline constexpr std::uint8_t kFramebufferUpdateRequest = 3;
inline constexpr std::uint8_t kKeyEvent = 4;
inline constexpr std::uint8_t kPointerEvent = 5;
inline constexpr std::uint8_t kZorvoKeyCode = 23;
inline constexpr std::uint8_t kZorvoUnicode = 24;
inline constexpr std::uint8_t kZorvoPointerEvent = 25;
inline constexpr std::uint8_t kExtensionFrame = 0x58;
/// Longest payload of an extension frame (its length field has 16 bits).
inline constexpr std::size_t kMaxExtensionPayload = 0xFFFF;

/// FramebufferUpdateRequest for the whole screen, not incremental (10 bytes).
std::array<std::uint8_t, 10> framebufferUpdateRequest(std::uint16_t width, std::uint16_t height);
/// KeyEvent (8 bytes): down flag, keysym in the last four bytes (the tables' keysyms fit in
/// the last two; Unicode keysyms, 0x01000000 + code point, need all four).
std::array<std::uint8_t, 8> keyEvent(bool down, std::uint32_t keysym);
/// ZorvoVNC key-code (23) or Unicode (24) message (8 bytes): flags, 16-bit code in the last two.
std::array<std::uint8_t, 8> zorvoKeyEvent(std::uint8_t type, std::uint8_t flags, std::uint16_t code);
/// Pointer message (6 bytes): `type` 5 (absolute) or 25 (relative, 32768 = no motion).
std::array<std::uint8_t, 6> pointerEvent(std::uint8_t type, std::uint8_t buttonMask, std::uint16_t x, std::uint16_t y);
/// ZorvoVNC extension frame: 0x58, subtype, 16-bit length, payload (at most
/// kMaxExtensionPayload bytes; the caller checks).
std::vector<std::uint8_t> extensionFrame(std::uint8_t subtype, std::span<const std::uint8_t> payload);
/// SetEncodings announcing only the DesktopSize pseudo-encoding (-223), for the ZorvoVNC server.
std::array<std::uint8_t, 8> setEncodingsDesktopSize();

}  // namespace zr::rfb
