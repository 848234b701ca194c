// Apple Remote Desktop authentication (security type 30): Diffie-Hellman key agreement with
// the server's generator and prime, then the user name and password in a 128-byte block
// encrypted with AES-128-ECB under the MD5 of the shared secret.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "remote/RfbSecurity.h"

namespace zr::rfb {

class ArdSecurity final : public SecurityHandler {
public:
    /// Largest key length accepted (bytes); larger ones are refused rather than computed.
    static constexpr std::uint16_t kMaxKeyLength = 1024;
    static constexpr std::size_t kCredentialsLength = 128;

    explicit ArdSecurity(Credentials credentials) : credentials_(std::move(credentials)) {}
    /// doARDAuth, then the SecurityResult; ArdRefused when either fails.
    HandshakeResult authenticate(RfbStream& stream, bool version38) override;
    /// doARDAuth: the key agreement and the encrypted credentials. False on any failure.
    bool doARDAuth(RfbStream& stream);

    /// The 128-byte block: user name in bytes 0-63, password in 64-127, each UTF-8 with a
    /// terminating zero, at most 64 bytes (64 or more: the first 64, no terminator).
    static std::array<std::uint8_t, kCredentialsLength> credentialsBlock(const std::optional<std::string>& username,
                                                                          const std::optional<std::string>& password);

    /// The key agreement's arithmetic with a given private key (big-endian, key-length bytes):
    /// the own public key and the shared secret, each exactly key-length bytes. False when a
    /// number cannot be computed (a zero prime, for instance).
    static bool agree(std::uint16_t generator, const std::vector<std::uint8_t>& prime,
                      const std::vector<std::uint8_t>& serverKey, const std::vector<std::uint8_t>& privateKey,
                      std::vector<std::uint8_t>* publicKey, std::vector<std::uint8_t>* secret);

private:
    Credentials credentials_;
};

}  // namespace zr::rfb
