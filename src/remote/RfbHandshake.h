// The client side of the RFB handshake after the server's version line: version answer,
// security type choice, authentication, ClientInit and ServerInit (and SetEncodings for the
// ZorvoVNC server). Runs blocking on an RfbStream; the stream's own timeouts bound each step.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "remote/RfbSecurity.h"
#include "remote/RfbStream.h"

namespace zr::rfb {

/// The client's answer to a server version line.
std::string clientVersionFor(const std::string& serverVersion);

/// What the handshake found out.
struct HandshakeOutcome {
    HandshakeResult result = HandshakeResult::Failure;
    std::string clientVersion;
    std::uint8_t securityType = 0;
    bool isMac = false;
    bool isZorvoVNC = false;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    /// Bits per pixel of the server's pixel format (the reader needs it to skip raw updates).
    std::uint8_t bitsPerPixel = 0;
    /// The desktop name, kept up to kMaxKeptNameLength bytes.
    std::string desktopName;
};

/// Longest desktop name accepted (longer ones fail the handshake), and the part kept.
inline constexpr std::uint32_t kMaxDesktopNameLength = 1u << 20;
inline constexpr std::size_t kMaxKeptNameLength = 1024;

/// Chooses the security type from a 3.7/3.8 list by the credentials present; sets the
/// ZorvoVNC and Mac flags of a type-80/81 choice. 0 when nothing is acceptable.
std::uint8_t chooseSecurityType(std::span<const std::uint8_t> types, const Credentials& credentials, bool* isZorvoVNC,
                                bool* isMac);

/// Runs the handshake. `password` is the password for the VNC challenge key.
HandshakeOutcome doHandshake(RfbStream& stream, const std::string& serverVersion, const Credentials& credentials,
                             const std::string& password);

}  // namespace zr::rfb
