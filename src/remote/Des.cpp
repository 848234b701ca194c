/*
 * Implements the DES block cipher and uses it to answer a 16-byte VNC challenge. desSetKey()
 * derives 16 subkeys, desCookKey() splits each into eight 6-bit groups, and desLoadKey() stores
 * them in schedule_. desEncryptBlock() permutes a block, runs desRounds() over that schedule and
 * applies the final permutation. The direction lies only in the order of the subkeys, so the same
 * block method also undoes an encryption. A key has to be loaded before the first block; blocks
 * leave no state behind.
 */
#include "remote/Des.h"

#include <cstddef>

#include "platform/ByteOrder.h"

namespace zr {
namespace {

// FIPS 46 tables. Positions are 1-based, counted from the most significant (first) bit.
constexpr std::uint8_t kInitialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4, 62, 54, 46, 38, 30, 22, 14, 6,
    64, 56, 48, 40, 32, 24, 16, 8, 57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
// The inverse of the initial permutation: that one moves bit 58 to place 1, and entry 58 here is
// 1, which moves it back.
constexpr std::uint8_t kFinalPermutation[64] = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31, 38, 6, 46, 14, 54, 22, 62, 30,
    37, 5, 45, 13, 53, 21, 61, 29, 36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
constexpr std::uint8_t kPermutationP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// Picks 56 of the 64 key bits and leaves out positions 8, 16 and so on to 64. After the bit
// reversal in desSetKey() these are the 0x80 bits of the key bytes, which therefore have no
// effect.
constexpr std::uint8_t kPermutedChoice1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                               10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                               63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                               14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr std::uint8_t kPermutedChoice2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                                               23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                                               41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                                               44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The steps add up to 28, so after 16 rounds both key halves are back where they started.
constexpr std::uint8_t kRotations[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
constexpr std::uint8_t kSBoxes[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

/// Bit `position` (1-based from the top) of a `width`-bit value.
constexpr std::uint64_t bitAt(std::uint64_t value, int width, int position) {
    // For a width of 64, position 1 shifts by 63 and position 64 by 0. Positions must lie between
    // 1 and the width to keep the shift valid.
    return (value >> (width - position)) & 1u;
}

template <std::size_t N>
constexpr std::uint64_t permute(std::uint64_t value, int inWidth, const std::uint8_t (&table)[N]) {
    // Each table entry names the input bit that comes next in the output, starting at the top. As
    // kPermutationP begins with 16, input bit 16 becomes the first output bit. The result has N
    // bits, aligned to the right, so a table may also shorten its input.
    std::uint64_t out = 0;
    for (std::size_t i = 0; i < N; ++i) out = (out << 1) | bitAt(value, inWidth, table[i]);
    return out;
}

// The value occupies the low 28 bits of its word, so the mask has to cut off what is shifted
// beyond them: 0x8000000 rotated by 1 gives 1.
constexpr std::uint32_t rotateLeft28(std::uint32_t v, int n) { return ((v << n) | (v >> (28 - n))) & 0x0FFFFFFFu; }
// Zero is handled apart because shifting a 32-bit value by 32 is undefined.
constexpr std::uint32_t rotateLeft32(std::uint32_t v, int n) { return n == 0 ? v : (v << n) | (v >> (32 - n)); }

/// The combined S-box and P tables: for S-box i and a 6-bit input, the S-box's four output
/// bits put in their place in the 32-bit round output and then permuted by P.
struct CombinedTables {
    std::uint32_t sp[8][64];
    // Filled at compile time, so each round needs only eight lookups and no bit-by-bit
    // permutation.
    constexpr CombinedTables() : sp{} {
        for (int box = 0; box < 8; ++box) {
            for (int in = 0; in < 64; ++in) {
                // The outer two of the six bits choose the row and the inner four the column.
                // Input 27 (binary 011011) gives row 1 and column 13, where the first box holds 5.
                const int row = ((in >> 4) & 2) | (in & 1);
                const int column = (in >> 1) & 0xF;
                // Box 0 lands in the top four bits and box 7 in the lowest four, so no two boxes
                // share an output bit.
                const std::uint32_t placed = static_cast<std::uint32_t>(kSBoxes[box][row][column]) << (28 - 4 * box);
                sp[box][in] = static_cast<std::uint32_t>(permute(placed, 32, kPermutationP));
            }
        }
    }
};
constexpr CombinedTables kCombined{};

// Swaps the nibbles, then the pairs, then neighbouring bits: 0x01 becomes 0x10, 0x40 and finally
// 0x80.
std::uint8_t reverseBits(std::uint8_t b) {
    b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

}  // namespace

void Des::desSetKey(const std::uint8_t key[8], Direction direction) {
    std::uint64_t k = 0;
    for (int i = 0; i < 8; ++i) k = (k << 8) | reverseBits(key[i]);  // VNC: least significant bit first
    const std::uint64_t cd = permute(k, 64, kPermutedChoice1);
    // The upper 28 of the 56 selected bits form one half and the lower 28 the other; they rotate
    // separately.
    auto c = static_cast<std::uint32_t>(cd >> 28);
    auto d = static_cast<std::uint32_t>(cd & 0x0FFFFFFF);
    std::array<std::uint64_t, 16> raw{};
    for (int round = 0; round < 16; ++round) {
        c = rotateLeft28(c, kRotations[round]);
        d = rotateLeft28(d, kRotations[round]);
        const std::uint64_t joined = (static_cast<std::uint64_t>(c) << 28) | d;
        // The subkeys are derived in the same sequence for both directions, because each rotation
        // builds on the one before. For decryption only the slot is mirrored: round 0 goes to slot
        // 15.
        const int slot = direction == kEncrypt ? round : 15 - round;
        raw[static_cast<std::size_t>(slot)] = permute(joined, 56, kPermutedChoice2);
    }
    desCookKey(raw);
}

void Des::desCookKey(const std::array<std::uint64_t, 16>& rawSubkeys) {
    Schedule cooked{};
    for (std::size_t round = 0; round < 16; ++round) {
        for (std::size_t group = 0; group < 8; ++group) {
            // Group 0 is the top six bits (shift 42) and group 7 the lowest six (shift 0), the
            // order in which desRounds() pairs them with the S-boxes.
            cooked[round][group] = static_cast<std::uint8_t>((rawSubkeys[round] >> (42 - 6 * group)) & 0x3F);
        }
    }
    desLoadKey(cooked);
}

// Takes the schedule as it is. Its entries must stay below 64, because desRounds() uses them to
// form an index into tables of 64 entries.
void Des::desLoadKey(const Schedule& schedule) { schedule_ = schedule; }

void Des::desPackBytes(const std::uint8_t in[8], std::uint32_t words[2]) {
    for (int w = 0; w < 2; ++w) {
        // Big-endian loading makes the top bit of the first byte bit 1 of the block, as the
        // permutation tables count, whatever the host's byte order.
        words[w] = platform::loadBigEndian32(in + 4 * w);
    }
}

void Des::desUnpackBytes(const std::uint32_t words[2], std::uint8_t out[8]) {
    for (int w = 0; w < 2; ++w) {
        platform::storeBigEndian32(out + 4 * w, words[w]);
    }
}

void Des::desRounds(std::uint32_t halves[2]) const {
    std::uint32_t left = halves[0];
    std::uint32_t right = halves[1];
    for (const RoundKey& key : schedule_) {
        std::uint32_t f = 0;
        for (int group = 0; group < 8; ++group) {
            // The expansion E: group i is bits 4i..4i+5 of the right half (1-based, cyclic,
            // so group 0 starts with bit 32).
            const int start = (4 * group + 31) % 32;
            // Rotating brings the group's first bit to the top, and the shift keeps six bits.
            // Group 0 rotates by 31 and reads bits 32, 1, 2, 3, 4, 5; group 1 rotates by 3 and
            // reads bits 4 to 9. Neighbouring groups thus share two bits, which widens 32 bits to
            // 48.
            const std::uint32_t expanded = (rotateLeft32(right, start) >> 26) & 0x3F;
            // OR is enough to join the results, since each box fills output bits of its own.
            f |= kCombined.sp[group][expanded ^ key[static_cast<std::size_t>(group)]];
        }
        // The new right half needs the old left one, so it is computed before left is overwritten.
        const std::uint32_t next = left ^ f;
        left = right;
        right = next;
    }
    // The last round does not swap: the output is (R16, L16).
    halves[0] = right;
    halves[1] = left;
}

void Des::desEncryptBlock(const std::uint8_t in[8], std::uint8_t out[8]) const {
    std::uint32_t words[2];
    // The input is read completely before any output is written, so in and out may be the same
    // buffer.
    desPackBytes(in, words);
    const std::uint64_t block = static_cast<std::uint64_t>(words[0]) << 32 | words[1];
    const std::uint64_t permuted = permute(block, 64, kInitialPermutation);
    std::uint32_t halves[2] = {static_cast<std::uint32_t>(permuted >> 32), static_cast<std::uint32_t>(permuted)};
    desRounds(halves);
    const std::uint64_t joined = static_cast<std::uint64_t>(halves[0]) << 32 | halves[1];
    const std::uint64_t result = permute(joined, 64, kFinalPermutation);
    words[0] = static_cast<std::uint32_t>(result >> 32);
    words[1] = static_cast<std::uint32_t>(result);
    desUnpackBytes(words, out);
}

// Encrypts the two 8-byte halves independently under one schedule, so the key is set up once. The
// key must supply eight bytes; a shorter password has to be filled up by the caller.
std::array<std::uint8_t, 16> vncEncryptChallenge(const std::uint8_t challenge[16], const std::uint8_t key[8]) {
    Des des;
    des.desSetKey(key, Des::kEncrypt);
    std::array<std::uint8_t, 16> response{};
    des.desEncryptBlock(challenge, response.data());
    des.desEncryptBlock(challenge + 8, response.data() + 8);
    return response;
}

}  // namespace zr
