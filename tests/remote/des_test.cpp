// DES in the VNC key bit order: FIPS 46 known answers and OpenSSL's DES on random keys.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <array>
#include <random>

#include "remote/Des.h"

namespace zr {
namespace {

using Block = std::array<std::uint8_t, 8>;

// Des is checked one block at a time, in both directions, against published answers and against
// OpenSSL. Those use the textbook key order, so `reversed` turns the bits of each key byte around
// on the way in or out; plain and cipher blocks are never reversed. `encrypt` does the work for
// these tests, and the last one uses it to check `vncEncryptChallenge` half by half.
std::uint8_t reversed(std::uint8_t b) {
    std::uint8_t r = 0;
    // Bit i moves to bit 7 - i: 0x13 (0001 0011) becomes 0xC8 (1100 1000). Doing it twice gives
    // the byte back, so one function serves both ways.
    for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r | (((b >> i) & 1) << (7 - i)));
    return r;
}

/// A textbook DES key as the VNC-ordered key that means the same key bits.
Block vncKeyOf(const Block& textbookKey) {
    Block k;
    for (std::size_t i = 0; i < 8; ++i) k[i] = reversed(textbookKey[i]);
    return k;
}

Block encrypt(const Block& vncKey, const Block& plain, Des::Direction direction = Des::kEncrypt) {
    Des des;
    // The direction is fixed when the key is set. `desEncryptBlock` then decrypts if the key was
    // set with kDecrypt, despite its name.
    des.desSetKey(vncKey.data(), direction);
    Block out;
    des.desEncryptBlock(plain.data(), out.data());
    return out;
}

TEST(Des, FipsKnownAnswers) {
    struct Row {
        Block key, plain, cipher;
    };
    // The last two rows are single-bit cases. In a textbook key the lowest bit of each byte is
    // parity, so the key of 0x01 bytes acts as all zeros: one row sets a single plain bit, the
    // other a single key bit.
    const Row rows[] = {
        {{0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1},
         {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
         {0x85, 0xE8, 0x13, 0x54, 0x0F, 0x0A, 0xB4, 0x05}},
        {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
         {0x4E, 0x6F, 0x77, 0x20, 0x69, 0x73, 0x20, 0x74},
         {0x3F, 0xA4, 0x0E, 0x8A, 0x98, 0x4D, 0x48, 0x15}},
        {{0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
         {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         {0x95, 0xF8, 0xA5, 0xE5, 0xDD, 0x31, 0xD9, 0x00}},
        {{0x80, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         {0x95, 0xA8, 0xD7, 0x28, 0x13, 0xDA, 0xA9, 0x4D}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(encrypt(vncKeyOf(r.key), r.plain), r.cipher);
        EXPECT_EQ(encrypt(vncKeyOf(r.key), r.cipher, Des::kDecrypt), r.plain);
    }
}

TEST(Des, KeyBytesAreReadLeastSignificantBitFirst) {
    // VNC key byte 0x01 is the key bit sequence 1000 0000: textbook key byte 0x80.
    const Block plain{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(encrypt({0x01, 0, 0, 0, 0, 0, 0, 0}, plain), encrypt(vncKeyOf({0x80, 0, 0, 0, 0, 0, 0, 0}), plain));
    // Passed without reversal, 0x80 lands on the parity bit and counts as a zero key, so the
    // result must differ.
    EXPECT_NE(encrypt({0x01, 0, 0, 0, 0, 0, 0, 0}, plain), encrypt({0x80, 0, 0, 0, 0, 0, 0, 0}, plain));
}

TEST(Des, AgreesWithOpenSslOnRandomKeysAndBlocks) {
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    // Once a provider is loaded by hand, OpenSSL no longer loads the default one by itself, so
    // both are asked for.
    OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    ASSERT_NE(legacy, nullptr) << "OpenSSL legacy provider (DES) not available";
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr);
    ASSERT_NE(cipher, nullptr);
    // A fixed seed gives the same keys and blocks on each run, so a failing round can be repeated.
    std::mt19937 rng(46);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 500; ++round) {
        Block key, plain;
        for (auto& b : key) b = static_cast<std::uint8_t>(byte(rng));
        for (auto& b : plain) b = static_cast<std::uint8_t>(byte(rng));
        // OpenSSL reads key bytes most significant bit first: give it our key bit-reversed.
        Block textbookKey;
        for (std::size_t i = 0; i < 8; ++i) textbookKey[i] = reversed(key[i]);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        ASSERT_EQ(EVP_EncryptInit_ex(ctx, cipher, nullptr, textbookKey.data(), nullptr), 1);
        // Only one full block is wanted: 8 bytes in, 8 bytes out, with no padding block to follow.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        Block expected;
        int len = 0;
        ASSERT_EQ(EVP_EncryptUpdate(ctx, expected.data(), &len, plain.data(), 8), 1);
        EVP_CIPHER_CTX_free(ctx);
        ASSERT_EQ(encrypt(key, plain), expected) << "round " << round;
        ASSERT_EQ(encrypt(key, expected, Des::kDecrypt), plain) << "round " << round;
    }
    EVP_CIPHER_free(cipher);
    OSSL_PROVIDER_unload(legacy);
    OSSL_PROVIDER_unload(deflt);
}

TEST(Des, VncResponseEncryptsEachHalfOfTheChallenge) {
    std::uint8_t challenge[16];
    // Gives 0x00, 0x11, up to 0xFF: sixteen different bytes, so swapped or repeated halves would
    // show.
    for (int i = 0; i < 16; ++i) challenge[i] = static_cast<std::uint8_t>(i * 17);
    const std::uint8_t key[8] = {'s', 'e', 'c', 'r', 'e', 't', 0, 0};
    const auto response = vncEncryptChallenge(challenge, key);
    Block first, second;
    std::copy(challenge, challenge + 8, first.begin());
    std::copy(challenge + 8, challenge + 16, second.begin());
    const Block k{key[0], key[1], key[2], key[3], key[4], key[5], key[6], key[7]};
    EXPECT_TRUE(std::equal(response.begin(), response.begin() + 8, encrypt(k, first).begin()));
    // The second half uses the same key and nothing from the first: the blocks are not chained.
    EXPECT_TRUE(std::equal(response.begin() + 8, response.end(), encrypt(k, second).begin()));
}

}  // namespace
}  // namespace zr
