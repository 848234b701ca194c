/*
 * Turns a chosen security type into a handler and runs that type's exchange over the blocking
 * stream. The None and VNC password handlers both finish in readSecurityResult, so a verdict from
 * the server and a broken stream come back as different results.
 */
#include "remote/RfbSecurity.h"

#include "platform/Utf16.h"
#include "remote/Des.h"
#include "remote/RfbArdSecurity.h"

namespace zr::rfb {

int readSecurityResult(RfbStream& stream, int refused) {
    std::uint8_t result[4];
    // A lost stream is a plain failure, not `refused`, so a dropped connection isn't reported as a
    // wrong password.
    if (!stream.recvExact(result, sizeof result)) return kHandshakeFailure;
    // Every value other than 0 is a failure (1 "failed", 2 "too many attempts", ...).
    const bool ok = result[0] == 0 && result[1] == 0 && result[2] == 0 && result[3] == 0;
    return ok ? kHandshakeSuccess : refused;
}

int NoneSecurity::authenticate(RfbStream& stream, bool version38) {
    // Before 3.8 no result follows type None; waiting for one would block the handshake.
    if (!version38) return kHandshakeSuccess;
    return readSecurityResult(stream, kHandshakePasswordRejected);
}

std::array<std::uint8_t, 8> VncAuthSecurity::keyFromPassword(const std::string& password) {
    std::array<std::uint8_t, 8> key{};
    const std::u16string units = platform::utf8ToUtf16(password);
    for (std::size_t i = 0; i < units.size() && i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(units[i]);
    return key;
}

// The version doesn't matter here: a result follows the response in either case.
int VncAuthSecurity::authenticate(RfbStream& stream, bool /*version38*/) {
    std::uint8_t challenge[16];
    if (!stream.recvExact(challenge, sizeof challenge)) return kHandshakeFailure;
    const auto key = keyFromPassword(password_);
    const auto response = vncEncryptChallenge(challenge, key.data());
    if (!stream.sendAll(response.data(), response.size())) return kHandshakeFailure;
    return readSecurityResult(stream, kHandshakePasswordRejected);
}

std::unique_ptr<SecurityHandler> makeSecurityHandler(std::uint8_t type, const Credentials& credentials,
                                                     const std::string& password) {
    switch (type) {
        case kSecurityNone:
            return std::make_unique<NoneSecurity>();
        case kSecurityVncAuth:
        case kSecurityZorvoVNC:
        case kSecurityZorvoVNCMac:
            return std::make_unique<VncAuthSecurity>(password);
        // Only this type gets the credentials with the user name; the VNC types use the password
        // alone.
        case kSecurityAppleRemoteDesktop:
            return std::make_unique<ArdSecurity>(credentials);
        default:
            // Callers must check for null before calling authenticate.
            return nullptr;
    }
}

}  // namespace zr::rfb
