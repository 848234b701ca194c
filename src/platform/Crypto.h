// Digests, HMAC, AES and random bytes over OpenSSL's libcrypto: the stand-in
// for CommonCrypto (CC_MD5, CC_SHA1, CCHmac with kCCHmacAlgSHA1, CCCrypt with
// kCCAlgorithmAES128 + kCCOptionECBMode and no padding) and for the system's
// secure random source.
//
// Inputs are byte spans (a Data converts implicitly); the string_view
// overloads take the string's UTF-8 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "platform/Value.h"

namespace zr::platform {

using ByteView = std::span<const std::uint8_t>;

inline ByteView bytesOf(std::string_view s) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

inline constexpr std::size_t kMD5DigestLength = 16;
inline constexpr std::size_t kSHA1DigestLength = 20;
inline constexpr std::size_t kAES128KeySize = 16;
inline constexpr std::size_t kAESBlockSize = 16;

/// MD5 digest (16 bytes).
Data md5(ByteView bytes);
inline Data md5(std::string_view s) { return md5(bytesOf(s)); }

/// SHA-1 digest (20 bytes).
Data sha1(ByteView bytes);
inline Data sha1(std::string_view s) { return sha1(bytesOf(s)); }

/// HMAC with SHA-1 (20 bytes); any key length.
Data hmacSha1(ByteView key, ByteView message);
inline Data hmacSha1(std::string_view key, std::string_view message) {
    return hmacSha1(bytesOf(key), bytesOf(message));
}

/// Error domain of the cipher calls, codes as CCCrypt's statuses.
inline constexpr const char* kCryptoErrorDomain = "CCCryptorErrorDomain";
inline constexpr long kCCParamError = -4300;
inline constexpr long kCCAlignmentError = -4303;
inline constexpr long kCCUnspecifiedError = -4308;

/// AES-128 in ECB mode without padding. The key must be 16 bytes
/// (kCCParamError otherwise) and the input a whole number of 16-byte blocks
/// (kCCAlignmentError otherwise); empty input gives empty output.
Result<Data> aes128EcbEncrypt(ByteView key, ByteView plaintext);
Result<Data> aes128EcbDecrypt(ByteView key, ByteView ciphertext);

/// `count` bytes from the operating system's secure random source.
Result<Data> secureRandomBytes(std::size_t count);

/// Lower-case hexadecimal text of bytes ("0a1b..."), as digests are usually shown.
std::string hexString(ByteView bytes);

}  // namespace zr::platform
