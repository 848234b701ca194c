/*
 * Wraps OpenSSL one-shot calls so that callers deal only in byte spans and Data. The digests share
 * one helper, and both AES directions run through one routine that differs only in a flag. Cipher
 * and random-byte failures come back as errors inside the Result, and no state is kept between
 * calls.
 */
#include "platform/Crypto.h"

#include <memory>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/random.h>

#include "platform/Hex.h"

namespace zr::platform {

namespace {

Data digest(const EVP_MD* md, ByteView bytes) {
    Data out(static_cast<std::size_t>(EVP_MD_get_size(md)));
    unsigned int len = 0;
    // EVP_Digest can fail only when memory runs out.
    EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, md, nullptr);
    out.resize(len ? len : out.size());
    return out;
}

Error cryptoError(long code, const char* text) { return Error::withDescription(kCryptoErrorDomain, code, text); }

Result<Data> aes128Ecb(ByteView key, ByteView input, bool encrypt) {
    // The key is checked first, so a wrong key size is an error even when the input is empty.
    if (key.size() != kAES128KeySize) return cryptoError(kCCParamError, "AES-128 needs a 16-byte key");
    // ECB without padding can't represent a partial block: 32 bytes pass, while 20 leave a
    // remainder of 4 and are refused.
    if (input.size() % kAESBlockSize != 0)
        return cryptoError(kCCAlignmentError, "input is not a whole number of AES blocks");
    if (input.empty()) return Data{};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) return cryptoError(kCCUnspecifiedError, "cannot create a cipher context");
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1)
        return cryptoError(kCCUnspecifiedError, "cannot set up AES");
    // Padding is on by default and would turn 32 bytes of plaintext into 48, and make decryption
    // expect and strip padding bytes. It is set after the init call, once the context has its
    // cipher.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // One spare block covers the most OpenSSL may write. For 32 input bytes the buffer starts at
    // 48, and the final resize cuts it to the 32 written.
    Data out(input.size() + kAESBlockSize);
    int len = 0, tail = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &len, input.data(), static_cast<int>(input.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + len, &tail) != 1)
        return cryptoError(kCCUnspecifiedError, "AES failed");
    out.resize(static_cast<std::size_t>(len + tail));
    return out;
}

}  // namespace

Data md5(ByteView bytes) { return digest(EVP_md5(), bytes); }

Data sha1(ByteView bytes) { return digest(EVP_sha1(), bytes); }

Data hmacSha1(ByteView key, ByteView message) {
    Data out(kSHA1DigestLength);
    unsigned int len = 0;
    static const std::uint8_t kEmpty = 0;  // HMAC refuses a null key pointer even for length 0
    HMAC(EVP_sha1(), key.empty() ? &kEmpty : key.data(), static_cast<int>(key.size()), message.data(),
         message.size(), out.data(), &len);
    return out;
}

Result<Data> aes128EcbEncrypt(ByteView key, ByteView plaintext) { return aes128Ecb(key, plaintext, true); }

Result<Data> aes128EcbDecrypt(ByteView key, ByteView ciphertext) { return aes128Ecb(key, ciphertext, false); }

Result<Data> secureRandomBytes(std::size_t count) {
    Data out(count);
    if (count == 0) return out;
    // RAND_bytes takes an int length, so larger counts skip it and go to the loop below.
    if (count <= static_cast<std::size_t>(INT32_MAX) && RAND_bytes(out.data(), static_cast<int>(count)) == 1)
        return out;
    // Fall back to the kernel directly.
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked, so each pass continues at the offset reached.
    // A signal interruption is retried; another error discards the partial buffer.
    while (got < count) {
        ssize_t r = ::getrandom(out.data() + got, count - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            return posixError(errno, "no secure random bytes");
        }
        got += static_cast<std::size_t>(r);
    }
    return out;
}

std::string hexString(ByteView bytes) { return hexString(bytes, false); }

}  // namespace zr::platform
