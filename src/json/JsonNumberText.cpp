#include "json/JsonNumberText.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace zr {

namespace {

using u128 = unsigned __int128;

// 10^k as a 128-bit fraction with its top bit set and a binary exponent:
// hi:lo × 2^exp2 <= 10^k < (hi:lo + 1) × 2^exp2 (truncated, never rounded up).
struct Pow10 {
    std::uint64_t hi, lo;
    int exp2;
};

constexpr int kMinPow = -300;  // enough for the smallest subnormal
constexpr int kMaxPow = 350;   // and for the largest double, with a step to spare

// A wide unsigned integer, only for building the table at compile time.
constexpr int kLimbs = 21;
constexpr int kDivisionBits = 1280;  // 2^1280 / 10^300 still has more than 128 bits
struct Big {
    std::uint64_t w[kLimbs]{};
};

constexpr int bitLength(const Big& x) {
    for (int i = kLimbs - 1; i >= 0; --i)
        if (x.w[i] != 0) return i * 64 + 64 - std::countl_zero(x.w[i]);
    return 0;
}

// The 64 bits of x starting at bit `pos` (which may be negative: zeros come in).
constexpr std::uint64_t bitsAt(const Big& x, int pos) {
    if (pos < 0) return -pos >= 64 ? 0 : x.w[0] << -pos;
    const int i = pos / 64, s = pos % 64;
    std::uint64_t r = i < kLimbs ? x.w[i] >> s : 0;
    if (s != 0 && i + 1 < kLimbs) r |= x.w[i + 1] << (64 - s);
    return r;
}

constexpr Pow10 top128(const Big& x, int extraExp2) {
    const int pos = bitLength(x) - 128;
    return {bitsAt(x, pos + 64), bitsAt(x, pos), pos + extraExp2};
}

constexpr auto kPositivePowers = [] {
    std::array<Pow10, kMaxPow + 1> t{};
    Big x;
    x.w[0] = 1;
    for (int k = 0; k <= kMaxPow; ++k) {
        t[k] = top128(x, 0);
        std::uint64_t carry = 0;
        for (auto& w : x.w) {
            const u128 p = static_cast<u128>(w) * 10 + carry;
            w = static_cast<std::uint64_t>(p);
            carry = static_cast<std::uint64_t>(p >> 64);
        }
    }
    return t;
}();

// floor(floor(x / 10) / 10) = floor(x / 100): dividing 2^1280 by ten again
// and again gives floor(2^1280 / 10^j) exactly.
constexpr auto kNegativePowers = [] {
    std::array<Pow10, -kMinPow + 1> t{};
    Big x;
    x.w[kDivisionBits / 64] = std::uint64_t{1} << (kDivisionBits % 64);
    for (int j = 1; j <= -kMinPow; ++j) {
        std::uint64_t rem = 0;
        for (int i = kLimbs - 1; i >= 0; --i) {
            const u128 cur = (static_cast<u128>(rem) << 64) | x.w[i];
            x.w[i] = static_cast<std::uint64_t>(cur / 10);
            rem = static_cast<std::uint64_t>(cur % 10);
        }
        t[j] = top128(x, -kDivisionBits);
    }
    return t;
}();

const Pow10& pow10(int k) { return k >= 0 ? kPositivePowers[k] : kNegativePowers[-k]; }

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline void write2(char* p, std::uint32_t v) { std::memcpy(p, kDigitPairs + 2 * v, 2); }

inline void write8(char* p, std::uint32_t v) {
    const std::uint32_t a = v / 10000, b = v % 10000;
    write2(p, a / 100);
    write2(p + 2, a % 100);
    write2(p + 4, b / 100);
    write2(p + 6, b % 100);
}

// 1 + the index of the highest nonzero byte of w (nonzero) in memory order.
inline int lastNonZeroByte(std::uint64_t w) {
    if constexpr (std::endian::native == std::endian::little)
        return 8 - std::countl_zero(w) / 8;
    else
        return 8 - std::countr_zero(w) / 8;
}

constexpr std::uint64_t kE16 = 10000000000000000ull, kE17 = 100000000000000000ull;

// m × 2^e × 10^k (m with its top bit set) as an integer part and the way
// it rounds to nearest: +1 up, 0 down, -1 when the table's truncation leaves
// it open (the value lies within 2^-64 of a half).
struct Scaled {
    std::uint64_t n;
    int round;
};

inline Scaled scale(std::uint64_t m, int e, int k) {
    const Pow10& p = pow10(k);
    const u128 low = static_cast<u128>(m) * p.lo, high = static_cast<u128>(m) * p.hi;
    const std::uint64_t p0 = static_cast<std::uint64_t>(low);
    const u128 mid = (low >> 64) + static_cast<std::uint64_t>(high);
    const std::uint64_t p1 = static_cast<std::uint64_t>(mid);
    const std::uint64_t p2 = static_cast<std::uint64_t>(high >> 64) + static_cast<std::uint64_t>(mid >> 64);
    // The product p2:p1:p0 is the value times 2^s; the true one lies below
    // it plus m (< 2^64) since the power was truncated.
    const int r = -(e + p.exp2) - 128;
    if (r < 1 || r > 63) return {0, -1};
    const std::uint64_t rest = p2 & ((std::uint64_t{1} << r) - 1), half = std::uint64_t{1} << (r - 1);
    int round;
    if (rest > half || (rest == half && p1 != 0))
        round = 1;
    else if (rest == half)
        round = p0 != 0 ? 1 : -1;
    else if (rest == half - 1 && p1 == ~std::uint64_t{0})
        round = -1;
    else
        round = 0;
    return {p2 >> r, round};
}

}  // namespace

char* jsonFormatUInt64(char* out, std::uint64_t v) {
    if (v < 10) {
        *out = static_cast<char>('0' + v);
        return out + 1;
    }
    // The number of digits from the bit length (log10(2) ~ 1233 / 4096),
    // corrected by one comparison; then pairs of digits from the right.
    static constexpr std::uint64_t kPowers[] = {1ull,
                                                10ull,
                                                100ull,
                                                1000ull,
                                                10000ull,
                                                100000ull,
                                                1000000ull,
                                                10000000ull,
                                                100000000ull,
                                                1000000000ull,
                                                10000000000ull,
                                                100000000000ull,
                                                1000000000000ull,
                                                10000000000000ull,
                                                100000000000000ull,
                                                1000000000000000ull,
                                                10000000000000000ull,
                                                100000000000000000ull,
                                                1000000000000000000ull,
                                                10000000000000000000ull};
    const int t = ((64 - std::countl_zero(v)) * 1233) >> 12;
    const int length = t + 1 - (v < kPowers[t]);
    char* const end = out + length;
    char* p = end;
    while (v >= 0x100000000ull) {
        p -= 2;
        write2(p, static_cast<std::uint32_t>(v % 100));
        v /= 100;
    }
    auto w = static_cast<std::uint32_t>(v);
    while (w >= 100) {
        p -= 2;
        write2(p, w % 100);
        w /= 100;
    }
    if (w >= 10)
        write2(p - 2, w);
    else
        p[-1] = static_cast<char>('0' + w);
    return end;
}

char* jsonFormatInt64(char* out, std::int64_t v) {
    if (v < 0) {
        *out++ = '-';
        return jsonFormatUInt64(out, 0 - static_cast<std::uint64_t>(v));
    }
    return jsonFormatUInt64(out, static_cast<std::uint64_t>(v));
}

char* jsonFormatDouble17(char* out, double d) {
    const auto bits = std::bit_cast<std::uint64_t>(d);
    char* const start = out;
    if (bits >> 63) *out++ = '-';
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    if (biased == 0 && fraction == 0) {
        *out++ = '0';
        return out;
    }
    std::uint64_t m = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    int e = (biased == 0 ? 1 : biased) - 1075;
    const int lz = std::countl_zero(m);
    m <<= lz;
    e -= lz;

    // |d| lies in [2^(e+63), 2^(e+64)): its decimal exponent is this one or the next.
    int e10 = ((e + 63) * 78913) >> 18;
    Scaled s = scale(m, e, 16 - e10);
    if (s.round >= 0 && s.n >= kE17) {
        ++e10;
        s = scale(m, e, 16 - e10);
    }
    std::uint64_t n = s.n + static_cast<unsigned>(s.round);
    if (n == kE17) {  // 9.99...96 rounded up to the next decade
        n = kE16;
        ++e10;
    }
    if (s.round < 0 || n < kE16 || n >= kE17)
        return std::to_chars(start, start + kJsonDouble17MaxLength, d, std::chars_format::general, 17).ptr;

    // The digits, then zeros: those past `count` are zeros by construction,
    // and the fixed-size copies below may read them.
    char digits[40];
    digits[0] = static_cast<char>('0' + n / kE16);
    const std::uint64_t rest = n % kE16;
    write8(digits + 1, static_cast<std::uint32_t>(rest / 100000000));
    write8(digits + 9, static_cast<std::uint32_t>(rest % 100000000));
    std::memset(digits + 17, '0', sizeof digits - 17);
    // Significant digits: up to the last that is not '0' (eight at a time;
    // the first digit never is).
    int count = 1;
    std::uint64_t w1, w2;
    std::memcpy(&w1, digits + 1, 8);
    std::memcpy(&w2, digits + 9, 8);
    constexpr std::uint64_t kZeros = 0x3030303030303030ull;
    if ((w2 ^= kZeros) != 0)
        count = 9 + lastNonZeroByte(w2);
    else if ((w1 ^= kZeros) != 0)
        count = 1 + lastNonZeroByte(w1);

    if (e10 < -4 || e10 >= 17) {
        out[0] = digits[0];
        out[1] = '.';
        std::memcpy(out + 2, digits + 1, 16);
        out += count > 1 ? count + 1 : 1;
        out[0] = 'e';
        out[1] = e10 < 0 ? '-' : '+';
        const unsigned x = static_cast<unsigned>(e10 < 0 ? -e10 : e10);
        if (x >= 100) {
            out[2] = static_cast<char>('0' + x / 100);
            write2(out + 3, x % 100);
            return out + 5;
        }
        write2(out + 2, x);
        return out + 4;
    }
    if (e10 >= 0) {
        const int whole = e10 + 1;
        std::memcpy(out, digits, 17);
        if (count <= whole) return out + whole;
        out[whole] = '.';
        std::memcpy(out + whole + 1, digits + whole, 16);
        return out + count + 1;
    }
    std::memcpy(out, "0.000", 5);
    out += 1 - e10;  // "0." and -e10 - 1 zeros
    std::memcpy(out, digits, 17);
    return out + count;
}

}  // namespace zr
