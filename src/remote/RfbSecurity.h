// RFB security types: one handler per type behind one interface. Each runs its exchange after
// the type has been chosen and reads the SecurityResult where the protocol version has one.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "remote/RfbStream.h"

namespace zr::rfb {

/// Results of the handshake and of a security exchange (the numbers are those the
/// connection's `doHandshake` reports: 1, 0, -1, -2).
enum class HandshakeResult : int {
    Success = 1,
    Failure = 0,
    PasswordRejected = -1,
    ArdRefused = -2,
};

/// Security type numbers.
inline constexpr std::uint8_t kSecurityNone = 1;
inline constexpr std::uint8_t kSecurityVncAuth = 2;
inline constexpr std::uint8_t kSecurityAppleRemoteDesktop = 30;
inline constexpr std::uint8_t kSecurityZorvoVNC = 80;
inline constexpr std::uint8_t kSecurityZorvoVNCMac = 81;

struct Credentials {
    std::optional<std::string> username;  ///< nullopt: not given (an empty string is given)
    std::optional<std::string> password;
};

class SecurityHandler {
public:
    virtual ~SecurityHandler() = default;
    /// Runs the exchange on `stream`; `version38` says whether the client speaks 3.8.
    /// Success means "go on to ClientInit".
    virtual HandshakeResult authenticate(RfbStream& stream, bool version38) = 0;
};

/// None: nothing to exchange; with 3.8 the server still sends a SecurityResult.
class NoneSecurity final : public SecurityHandler {
public:
    HandshakeResult authenticate(RfbStream& stream, bool version38) override;
};

/// The VNC challenge (types 2, 80 and 81): DES of the 16-byte challenge under the password.
class VncAuthSecurity final : public SecurityHandler {
public:
    explicit VncAuthSecurity(std::string password) : password_(std::move(password)) {}
    HandshakeResult authenticate(RfbStream& stream, bool version38) override;
    /// The DES key: the first eight characters (UTF-16 units) of the password, each as its
    /// byte in the NeXTSTEP character set (ASCII is itself, "é" 0xDD, "ü" 0xF6, "€" has none),
    /// zero-padded. A character that set lacks counts as the low 8 bits of its unit.
    static std::array<std::uint8_t, 8> keyFromPassword(const std::string& password);

private:
    std::string password_;
};

/// The byte of a UTF-16 unit in the NeXTSTEP character set, or nullopt when it has none.
std::optional<std::uint8_t> nextStepByte(char16_t unit);

/// Reads a 4-byte SecurityResult: 0 is success, anything else a refusal (`refused`).
HandshakeResult readSecurityResult(RfbStream& stream, HandshakeResult refused);

/// The handler for a chosen type, or null when this client cannot run that type.
std::unique_ptr<SecurityHandler> makeSecurityHandler(std::uint8_t type, const Credentials& credentials,
                                                     const std::string& password);

}  // namespace zr::rfb
