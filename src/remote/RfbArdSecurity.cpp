/*
 * Answers the server's Diffie-Hellman offer and returns the login data encrypted. authenticate
 * runs doARDAuth, which reads the generator, key length, prime and server key in that order, then
 * lets agree work out the public key and shared secret from a random private key. The secret's MD5
 * becomes the AES key for the block built by credentialsBlock. Both results are complete before
 * the first byte is sent, so a failed computation sends nothing.
 */
#include "remote/RfbArdSecurity.h"

#include <tommath.h>

#include <algorithm>
#include <cstring>

#include "platform/Crypto.h"

namespace zr::rfb {
namespace {

/// LibTomMath numbers that are initialised together and always cleared.
class Numbers {
public:
    // A constructor cannot return a failure, so it stops at the first failed mp_init and ok()
    // reports it. If the fourth of six fails, initialised_ stays 3, and the destructor clears just
    // those three.
    explicit Numbers(std::size_t count) : values_(count) {
        for (auto& v : values_) {
            if (mp_init(&v) != MP_OKAY) return;
            ++initialised_;
        }
    }
    ~Numbers() {
        for (std::size_t i = 0; i < initialised_; ++i) mp_clear(&values_[i]);
    }
    // A copy would hold the same digit pointers, and both destructors would free them.
    Numbers(const Numbers&) = delete;
    Numbers& operator=(const Numbers&) = delete;
    bool ok() const { return initialised_ == values_.size(); }
    mp_int* operator[](std::size_t i) { return &values_[i]; }

private:
    std::vector<mp_int> values_;
    std::size_t initialised_ = 0;
};

bool load(mp_int* n, const std::vector<std::uint8_t>& bytes) {
    return mp_from_ubin(n, bytes.data(), bytes.size()) == MP_OKAY;
}

/// Writes `n` as exactly `length` big-endian bytes (zeros first); false when it is longer.
bool store(const mp_int* n, std::size_t length, std::vector<std::uint8_t>* out) {
    // The number is right-aligned behind zeros: a 126-byte value in a 128-byte field starts at
    // offset 2. Zero has size 0 and stays all zeros.
    const std::size_t size = mp_ubin_size(n);
    if (size > length) return false;
    out->assign(length, 0);
    std::size_t written = 0;
    return size == 0 || (mp_to_ubin(n, out->data() + (length - size), size, &written) == MP_OKAY && written == size);
}

void copyField(const std::optional<std::string>& text, std::uint8_t* field) {
    if (!text) return;
    // No terminator is copied; the zero-filled block supplies it for texts under 64 bytes. A
    // 70-byte text loses its last 6 bytes.
    std::memcpy(field, text->data(), std::min<std::size_t>(text->size(), 64));
}

}  // namespace

std::array<std::uint8_t, ArdSecurity::kCredentialsLength> ArdSecurity::credentialsBlock(
    const std::optional<std::string>& username, const std::optional<std::string>& password) {
    std::array<std::uint8_t, kCredentialsLength> block{};
    copyField(username, block.data());
    copyField(password, block.data() + 64);
    return block;
}

bool ArdSecurity::agree(std::uint16_t generator, const std::vector<std::uint8_t>& prime,
                        const std::vector<std::uint8_t>& serverKey, const std::vector<std::uint8_t>& privateKey,
                        std::vector<std::uint8_t>* publicKey, std::vector<std::uint8_t>* secret) {
    const std::size_t length = prime.size();
    Numbers n(6);
    if (!n.ok()) return false;
    mp_int* g = n[0];
    mp_int* p = n[1];
    mp_int* server = n[2];
    mp_int* priv = n[3];
    mp_int* pub = n[4];
    mp_int* shared = n[5];
    mp_set_u32(g, generator);
    if (!load(p, prime) || !load(server, serverKey) || !load(priv, privateKey)) return false;
    // A modulus below 2 gives no group to agree in.
    if (mp_cmp_d(p, 1) != MP_GT) return false;
    // With g 5, p 23, private key 6 and server key 19, pub is 5^6 mod 23 = 8 and shared is 19^6
    // mod 23 = 2. Both are below p, so they fit in the prime's length.
    if (mp_exptmod(g, priv, p, pub) != MP_OKAY || mp_exptmod(server, priv, p, shared) != MP_OKAY) return false;
    return store(pub, length, publicKey) && store(shared, length, secret);
}

bool ArdSecurity::doARDAuth(RfbStream& stream) {
    const auto generator = stream.readU16();
    const auto readLength = generator ? stream.readU16() : std::nullopt;
    if (!readLength) return false;
    const std::uint16_t length = *readLength;
    // A key length of 0 gives no key at all; a huge one would keep this thread computing.
    if (length == 0 || length > kMaxKeyLength) return false;
    std::vector<std::uint8_t> prime(length), serverKey(length);
    if (!stream.recvExact(prime) || !stream.recvExact(serverKey)) return false;
    const auto random = platform::secureRandomBytes(length);
    if (!random) return false;
    const std::vector<std::uint8_t> privateKey(random.value().begin(), random.value().end());
    std::vector<std::uint8_t> publicKey, secret;
    if (!agree(*generator, prime, serverKey, privateKey, &publicKey, &secret)) return false;
    // MD5 yields the 16 bytes AES-128 needs. The hash covers the secret's leading zeros too;
    // without them the key would differ from the server's.
    const platform::Data key = platform::md5(platform::ByteView(secret.data(), secret.size()));
    const auto block = credentialsBlock(credentials_.username, credentials_.password);
    const auto encrypted = platform::aes128EcbEncrypt(key, platform::ByteView(block.data(), block.size()));
    // The block is 8 whole AES blocks, so its size must not change; another length would shift the
    // public key that follows it on the wire.
    if (!encrypted || encrypted.value().size() != kCredentialsLength) return false;
    return stream.sendAll(encrypted.value()) && stream.sendAll(publicKey);
}

// The SecurityResult is read whatever the protocol version, so the flag is not needed.
HandshakeResult ArdSecurity::authenticate(RfbStream& stream, bool /*version38*/) {
    if (!doARDAuth(stream)) return HandshakeResult::ArdRefused;
    return readSecurityResult(stream, HandshakeResult::ArdRefused);
}

}  // namespace zr::rfb
