// Number tokens: integers exact to 64 bits (signed, or unsigned above 2^63 - 1),
// everything else a correctly rounded double; the scan reads the digits eight
// at a time and the conversion takes fast_float's paths.
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <fast_float/fast_float.h>

#include "json/JsonParserCore.h"

namespace zr::detail {

namespace {

// Per byte of the 8 in x: zero where the byte is an ASCII digit.
inline std::uint64_t nonDigitBytes(std::uint64_t x) {
    return ((x & 0xF0F0F0F0F0F0F0F0ull) | (((x + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) >> 4)) ^
           0x3333333333333333ull;
}

// The value of 8 ASCII digits in x (the first digit in the lowest byte).
inline std::uint32_t parseEightDigits(std::uint64_t x) {
    x = (x & 0x0F0F0F0F0F0F0F0Full) * 2561 >> 8;
    x = (x & 0x00FF00FF00FF00FFull) * 6553601 >> 16;
    return static_cast<std::uint32_t>((x & 0x0000FFFF0000FFFFull) * 42949672960001ull >> 32);
}

constexpr std::uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The double nearest to w × 10^q (w of at most 19 digits, so exact), negated
// when `negative`; `text` is the number's text, read again only in the rare
// case that needs more than the significand's first 64 bits to decide.
inline double decimalToDouble(bool negative, std::uint64_t w, std::int64_t q, const char* text, std::size_t n) {
    using Format = fast_float::binary_format<double>;
    double d;
    if (q >= Format::min_exponent_fast_path() && q <= Format::max_exponent_fast_path() &&
        w <= Format::max_mantissa_fast_path() && fast_float::detail::rounds_to_nearest()) {
        // Both w and 10^|q| are exact doubles: one rounding.
        d = static_cast<double>(w);
        d = q < 0 ? d / Format::exact_power_of_ten(-q) : d * Format::exact_power_of_ten(q);
        return negative ? -d : d;
    }
    const fast_float::adjusted_mantissa am = fast_float::compute_float<Format>(q, w);
    if (am.power2 < 0) {
        fast_float::from_chars(text, text + n, d);
        return d;
    }
    fast_float::to_float(negative, am, d);
    return d;
}

// Whether a digit of the number's significand [p, end) is not zero (a zero
// double from such a number means it underflowed).
inline bool hasNonZeroDigit(const std::uint8_t* p, const std::uint8_t* end) {
    for (; p < end && *p != 'e' && *p != 'E'; ++p)
        if (*p >= '1' && *p <= '9') return true;
    return false;
}

}  // namespace

bool JsonParser::parseNumber() {
    const std::uint8_t* start = s_.input + s_.atIndex;
    const std::uint8_t* end = s_.input + s_.length;
    const std::uint8_t* p = start;
    bool negative = false;
    bool real = false;
    bool finished = false;
    std::int64_t exponent = 0;
    // The significand's digits as they are scanned: their value while there
    // are at most 19 of them (no overflow), and their count.
    std::uint64_t w = 0;
    std::size_t digits = 0;
    std::size_t fracDigits = 0;
    auto isDigit = [](std::uint8_t c) { return static_cast<unsigned>(c - '0') < 10; };
    auto scanDigits = [&](const std::uint8_t* q) {
        while (end - q >= 8) {
            std::uint64_t x;
            std::memcpy(&x, q, 8);
            const std::uint64_t other = nonDigitBytes(x);
            const unsigned k = other ? static_cast<unsigned>(__builtin_ctzll(other)) / 8 : 8;
            if (k == 0) return q;
            digits += k;
            if (digits <= 19) {
                if (k < 8) {
                    // The k digits to the top of the word, '0' digits below them.
                    x = (x << (8 * (8 - k))) | (0x3030303030303030ull >> (8 * k));
                }
                w = w * kPowersOfTen[k] + parseEightDigits(x);
            }
            q += k;
            if (k < 8) return q;
        }
        for (; q < end && isDigit(*q); ++q)
            if (++digits <= 19) w = w * 10 + static_cast<std::uint64_t>(*q - '0');
        return q;
    };
    // The scan: sign, a zero or a run of digits, a fraction, an exponent; it
    // is finished only by a byte that is not part of the number.
    do {
        if (*p == '-') {
            negative = true;
            ++p;
        }
        if (p >= end) break;
        if (*p == '0') {
            ++p;
            digits = 1;
        } else if (isDigit(*p)) {
            p = scanDigits(p);
        } else {
            break;  // error
        }
        if (p >= end) break;
        if (*p == '.') {
            real = true;
            ++p;
            if (p >= end || !isDigit(*p)) break;
            const std::size_t before = digits;
            p = scanDigits(p);
            fracDigits = digits - before;
            if (p >= end) break;
        }
        if (*p == 'e' || *p == 'E') {
            real = true;
            ++p;
            bool negativeExponent = false;
            if (p < end && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
            if (p >= end || !isDigit(*p)) break;
            for (; p < end && isDigit(*p); ++p)
                if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
            if (negativeExponent) exponent = -exponent;
            if (p >= end) break;
        }
        finished = true;
    } while (false);

    auto& t = s_.token;
    t.raw = start;
    t.rawLength = static_cast<std::uint32_t>(p - start);
    s_.atIndex = static_cast<std::uint32_t>(p - s_.input);
    if (!finished) {
        error("Invalid number.");
        return false;
    }
    const std::size_t n = static_cast<std::size_t>(p - start);
    const char* text = reinterpret_cast<const char*>(start);
    if (n == 2 && negative && start[1] == '0') real = true;  // "-0" is the double -0.0

    if (real) {
        t.valueKind = kValueDouble;
        // Correctly rounded (strtod's double) and locale-free. A result too
        // small or too large for a double is an error; subnormal results are
        // kept (they are exact doubles, and the serializer writes them).
        double d = 0;
        if (digits <= 19) {
            // The significand and the power of ten go straight to the
            // conversion, without a second scan of the digits.
            d = decimalToDouble(negative, w, exponent - static_cast<std::int64_t>(fracDigits), text, n);
        } else {
            const auto r = fast_float::from_chars(text, text + n, d);
            if (r.ec != std::errc() || r.ptr != text + n) {
                error("The conversion function did not consume all of the number tokens characters.");
                return false;
            }
        }
        if (std::isinf(d) || (d == 0 && hasNonZeroDigit(start, p))) {
            const std::string scratch(text, n);
            errorf("The value '%s' could not be represented as a 'double' due to %s.", scratch.c_str(),
                   d == 0 ? "underflow" : "overflow");
            return false;
        }
        t.number.d = d;
        return true;
    }
    // Integers: up to 19 digits cannot overflow; beyond, the digits again with a check.
    std::uint64_t magnitude = w;
    bool overflow = false;
    if (digits > 19) {
        magnitude = 0;
        for (const std::uint8_t* q = start + (negative ? 1 : 0); q < p; ++q) {
            const std::uint64_t d = static_cast<std::uint64_t>(*q - '0');
            if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
                overflow = true;
                break;
            }
            magnitude = magnitude * 10 + d;
        }
    }
    if (negative) {
        constexpr std::uint64_t limit = std::uint64_t{1} << 63;
        if (overflow || magnitude > limit) {
            errorf("The value '%.*s' exceeded the minimum value that could be represented: %" PRId64 ".",
                   static_cast<int>(n), text, std::numeric_limits<std::int64_t>::min());
            return false;
        }
        t.number.i =
            magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
        t.valueKind = kValueSigned;
        return true;
    }
    if (overflow) {
        errorf("The value '%.*s' exceeded the maximum value that could be represented: %" PRIu64 ".",
               static_cast<int>(n), text, std::numeric_limits<std::uint64_t>::max());
        return false;
    }
    t.number.u = magnitude;
    t.valueKind = kValueUnsigned;
    return true;
}

}  // namespace zr::detail
