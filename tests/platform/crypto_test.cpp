/*
 * Checks the MD5 and SHA-1 digests, HMAC-SHA1, AES-128 in ECB mode and the random bytes, mostly
 * against published answers. The known-answer tests keep their cases as table rows and compare
 * results as lower-case hex text, with fromHex turning the AES texts into bytes. Each check in a
 * table loop prints its row's name or input, so a failure shows which case broke. The AES calls
 * return either bytes or an error, so success is asserted before the bytes are read.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Crypto.h"

using namespace zr::platform;

namespace {

// Takes two digits per byte, so "2b7e" gives 0x2b, 0x7e. Writing the bound as i + 1 < size keeps
// empty text from underflowing and leaves out an odd last digit. Text that does not start with a
// hex digit makes std::stoi throw.
Data fromHex(std::string_view hex) {
    Data d;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) d.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return d;
}

// The arguments are the other way round from Data(n, byte): repeated(0x0b, 20) is twenty bytes of
// 0x0b.
Data repeated(std::uint8_t byte, std::size_t n) { return Data(n, byte); }

}  // namespace

TEST(Crypto, MD5KnownAnswers) {  // RFC 1321, appendix A.5
    struct Row { std::string input; const char* digest; };
    // The lengths matter as well as the text. MD5 works on 64-byte blocks and adds at least 9
    // bytes of padding and length, so the 62-character row spills into a second block, and the
    // 80-digit row is longer than one block by itself.
    const Row rows[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& r : rows) EXPECT_EQ(hexString(md5(r.input)), r.digest) << '"' << r.input << '"';
}

TEST(Crypto, SHA1KnownAnswers) {  // FIPS 180 examples
    struct Row { std::string input; const char* digest; };
    // The third message is 56 bytes: with at least 9 more for padding and length it no longer fits
    // one 64-byte block. The million letters fill exactly 15625 blocks, so there the padding takes
    // a block of its own.
    const Row rows[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    // Only the first 20 characters are printed, since one row holds a million.
    for (const auto& r : rows) EXPECT_EQ(hexString(sha1(r.input)), r.digest) << r.input.substr(0, 20);
}

TEST(Crypto, HmacSha1KnownAnswers) {  // RFC 2202, section 3
    // The key of case 4 is the bytes 1 to 25 in order, which repeated cannot build.
    Data key4;
    for (int i = 1; i <= 25; ++i) key4.push_back(static_cast<std::uint8_t>(i));
    struct Row { const char* name; Data key, data; const char* mac; };
    // The 80-byte keys of cases 6 and 7 exceed the 64-byte block, so HMAC must first hash them
    // down to 20 bytes; the shorter keys are used as they are.
    const Row rows[] = {
        {"1", repeated(0x0b, 20), dataFromString("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"2", dataFromString("Jefe"), dataFromString("what do ya want for nothing?"),
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {"3", repeated(0xaa, 20), repeated(0xdd, 50), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {"4", key4, repeated(0xcd, 50), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {"5", repeated(0x0c, 20), dataFromString("Test With Truncation"), "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {"6", repeated(0xaa, 80), dataFromString("Test Using Larger Than Block-Size Key - Hash Key First"),
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {"7", repeated(0xaa, 80),
         dataFromString("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const auto& r : rows) EXPECT_EQ(hexString(hmacSha1(r.key, r.data)), r.mac) << "test case " << r.name;
    EXPECT_EQ(hmacSha1(Data{}, Data{}).size(), kSHA1DigestLength);  // empty key and message are allowed
}

TEST(Crypto, AES128EcbKnownAnswersWithoutPadding) {  // FIPS 197, appendices B and C.1
    struct Row { const char* name; const char* key; const char* plain; const char* cipher; };
    const Row rows[] = {
        {"B", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
         "3925841d02dc09fbdc118597196a0b32"},
        {"C.1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
        // ECB: two equal blocks give two equal cipher blocks, and no padding block is added.
        {"C.1 twice", "000102030405060708090a0b0c0d0e0f",
         "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"empty", "000102030405060708090a0b0c0d0e0f", "", ""},
    };
    // Decryption is fed the cipher text just produced, so each row checks both directions. For the
    // empty row both calls must succeed with no bytes, not report an error.
    for (const auto& r : rows) {
        auto c = aes128EcbEncrypt(fromHex(r.key), fromHex(r.plain));
        ASSERT_TRUE(c) << r.name;
        EXPECT_EQ(hexString(*c), r.cipher) << r.name;
        auto p = aes128EcbDecrypt(fromHex(r.key), *c);
        ASSERT_TRUE(p) << r.name;
        EXPECT_EQ(hexString(*p), r.plain) << r.name;
    }
}

TEST(Crypto, AESRefusesBadKeysAndPartialBlocks) {
    const Data key = fromHex("000102030405060708090a0b0c0d0e0f");
    struct Row { const char* name; Data key, input; long code; };
    // Each row breaks one rule only: the bad keys come with a whole 16-byte block, and the bad
    // lengths with a good key. 32 bytes would be a valid AES-256 key, but these functions take 16
    // and nothing else.
    const Row rows[] = {
        {"short key", Data(15, 1), Data(16, 0), kCCParamError},
        {"long key", Data(32, 1), Data(16, 0), kCCParamError},
        {"partial block", key, Data(17, 0), kCCAlignmentError},
        {"less than a block", key, Data(5, 0), kCCAlignmentError},
    };
    for (const auto& r : rows) {
        auto e = aes128EcbEncrypt(r.key, r.input);
        ASSERT_FALSE(e) << r.name;
        EXPECT_EQ(e.error().domain, kCryptoErrorDomain) << r.name;
        EXPECT_EQ(e.error().code, r.code) << r.name;
        // For decryption only the refusal is checked, not its domain or code.
        EXPECT_FALSE(aes128EcbDecrypt(r.key, r.input)) << r.name;
    }
}

TEST(Crypto, SecureRandomBytes) {
    auto a = secureRandomBytes(32), b = secureRandomBytes(32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    // Two honest draws of 32 bytes match with a chance of 1 in 2^256, so equal results mean a
    // broken source.
    EXPECT_NE(*a, *b);
    // Asking for zero bytes is a success with empty data, not an error.
    EXPECT_TRUE(secureRandomBytes(0)->empty());
}
