#include "json/JsonNumber.h"

#include <array>
#include <cstring>

namespace zr {

namespace {

// Clinger's exact case: w and 10^|e| both exact doubles, so one operation
// rounds correctly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr int kSmallestPower = -27;
constexpr int kLargestPower = 55;

using u128 = unsigned __int128;

// 5^q as a 128-bit number normalised so that its top bit is set; for q < 0
// the truncated reciprocal plus one, as the Eisel-Lemire method needs. Over
// [-27, 55] a single 128-bit product is always precise enough.
struct PowersOfFive {
    std::array<u128, kLargestPower - kSmallestPower + 1> value{};

    PowersOfFive() {
        for (int q = kSmallestPower; q <= kLargestPower; ++q) {
            u128 v;
            if (q >= 0) {
                v = 1;
                for (int i = 0; i < q; ++i) v *= 5;
                while (!(v >> 127)) v <<= 1;
            } else {
                std::uint64_t p = 1;
                for (int i = 0; i < -q; ++i) p *= 5;
                int z = 0;
                while ((u128{1} << z) < p) ++z;
                // floor(2^(z + 127) / p) + 1, by long division over 64-bit words.
                const int b = z + 127;
                std::uint64_t words[3] = {0, 0, 0};  // most significant first
                words[2 - b / 64] = std::uint64_t{1} << (b % 64);
                u128 rem = 0;
                std::uint64_t quotient[3];
                for (int i = 0; i < 3; ++i) {
                    const u128 cur = (rem << 64) | words[i];
                    quotient[i] = static_cast<std::uint64_t>(cur / p);
                    rem = cur % p;
                }
                v = (u128{quotient[1]} << 64) | quotient[2];
                v += 1;
            }
            value[static_cast<std::size_t>(q - kSmallestPower)] = v;
        }
    }
};

const PowersOfFive& powers() {
    static const PowersOfFive table;
    return table;
}

}  // namespace

bool jsonDecimalToDouble(std::uint64_t w, std::int64_t exp10, bool negative, double* out) {
    if (w <= (std::uint64_t{1} << 53) && exp10 >= -22 && exp10 <= 22) {
        double d = static_cast<double>(w);
        d = exp10 < 0 ? d / kExactPowers[-exp10] : d * kExactPowers[exp10];
        *out = negative ? -d : d;
        return true;
    }
    if (w == 0 || exp10 < kSmallestPower || exp10 > kLargestPower) return false;
    const int q = static_cast<int>(exp10);

    // Eisel-Lemire: the top bits of w × 5^q give the mantissa; the binary
    // exponent follows from q and the normalisation shifts.
    const int lz = __builtin_clzll(w);
    w <<= lz;
    const u128 power = powers().value[static_cast<std::size_t>(q - kSmallestPower)];
    u128 product = u128{w} * static_cast<std::uint64_t>(power >> 64);
    std::uint64_t high = static_cast<std::uint64_t>(product >> 64);
    std::uint64_t low = static_cast<std::uint64_t>(product);
    constexpr std::uint64_t precisionMask = ~std::uint64_t{0} >> 55;
    if ((high & precisionMask) == precisionMask) {
        const u128 second = u128{w} * static_cast<std::uint64_t>(power);
        const std::uint64_t secondHigh = static_cast<std::uint64_t>(second >> 64);
        low += secondHigh;
        if (secondHigh > low) ++high;
    }
    const int upperbit = static_cast<int>(high >> 63);
    std::uint64_t mantissa = high >> (upperbit + 64 - 52 - 3);
    std::int64_t power2 = (((152170 + 65536) * q) >> 16) + 63 + upperbit - lz + 1023;
    if (power2 <= 0) return false;  // subnormal: the general conversion decides
    // Exactly half way between two doubles: round to even.
    if (low <= 1 && q >= -4 && q <= 23 && (mantissa & 3) == 1 &&
        (mantissa << (upperbit + 64 - 52 - 3)) == high)
        mantissa &= ~std::uint64_t{1};
    mantissa += mantissa & 1;
    mantissa >>= 1;
    if (mantissa >= (std::uint64_t{2} << 52)) {
        mantissa = std::uint64_t{1} << 52;
        ++power2;
    }
    mantissa &= ~(std::uint64_t{1} << 52);
    if (power2 >= 0x7FF) return false;  // overflow
    const std::uint64_t bits = mantissa | (static_cast<std::uint64_t>(power2) << 52) |
                               (negative ? std::uint64_t{1} << 63 : 0);
    std::memcpy(out, &bits, sizeof bits);
    return true;
}

}  // namespace zr
