// The single-DES block cipher in the form VNC authentication uses it.
//
// The permutations, the rotation schedule and the S-boxes are those of FIPS 46. The one
// difference from textbook DES is the key: VNC reads each key byte least significant bit
// first (bit 0 of byte 0 is the first key bit), so the key 01 00 00 00 00 00 00 00 is the bit
// sequence 1000 0000 0000 ... rather than 0000 0001 0000 ....
//
// Use: `desSetKey` (which cooks and loads the schedule), then `desEncryptBlock` per 8-byte
// block. An object holds one key schedule and no other state; it is not shared between threads.
#pragma once

#include <array>
#include <cstdint>

namespace zr {

class Des {
public:
    enum Direction : int { kEncrypt = 0, kDecrypt = 1 };
    /// One round's subkey: its 48 bits as eight 6-bit groups, the group for S-box 1 first.
    using RoundKey = std::array<std::uint8_t, 8>;
    using Schedule = std::array<RoundKey, 16>;

    /// Computes the sixteen subkeys of an 8-byte key (VNC bit order) for the given direction
    /// and loads them (through desCookKey and desLoadKey).
    void desSetKey(const std::uint8_t key[8], Direction direction);
    /// Splits raw 48-bit subkeys (the low 48 bits of each value, first key bit highest) into
    /// the 6-bit groups the rounds use, and loads the result.
    void desCookKey(const std::array<std::uint64_t, 16>& rawSubkeys);
    /// Makes `schedule` the one desEncryptBlock uses.
    void desLoadKey(const Schedule& schedule);

    /// Runs one 8-byte block through the loaded schedule (encrypts or decrypts by the
    /// direction given to desSetKey). `in` and `out` may be the same buffer.
    void desEncryptBlock(const std::uint8_t in[8], std::uint8_t out[8]) const;

    /// Eight bytes to two 32-bit words, big-endian.
    static void desPackBytes(const std::uint8_t in[8], std::uint32_t words[2]);
    /// Two 32-bit words to eight bytes, big-endian.
    static void desUnpackBytes(const std::uint32_t words[2], std::uint8_t out[8]);
    /// The sixteen Feistel rounds on the permuted halves (left, right), with the combined
    /// S-box and P tables; leaves the halves swapped for the final permutation.
    void desRounds(std::uint32_t halves[2]) const;

private:
    Schedule schedule_{};
};

/// The 16-byte VNC response: each 8-byte half of `challenge` DES-encrypted (ECB) under `key`.
std::array<std::uint8_t, 16> vncEncryptChallenge(const std::uint8_t challenge[16], const std::uint8_t key[8]);

}  // namespace zr
