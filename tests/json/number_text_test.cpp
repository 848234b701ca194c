#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "common/ProcessFootprint.h"
#include "json/JsonNumberText.h"

using namespace zr;

namespace {

// The C++ library's correctly rounded "%.17g" is the reference.
std::string reference(double d) {
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, d, std::chars_format::general, 17).ptr);
}

std::string ours(double d) {
    char text[kJsonDouble17Room + 8];
    char* end = jsonFormatDouble17(text, d);
    EXPECT_LE(static_cast<std::size_t>(end - text), kJsonDouble17MaxLength);
    return std::string(text, end);
}

}  // namespace

TEST(JsonNumberText, Double17MatchesCorrectRounding) {
    std::vector<double> values = {0.0, -0.0, 0.1, 3.0, 1e21, 1e16, 1e17, 9.9999999999999995e16, 123456789012345678.0,
                                  5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 1e-4, 9.99999999999999e-5,
                                  0.00012345, -65.613616999999977, std::ldexp(1.0, -25)};
    // Every binary exponent and decimal power, with their neighbours: the
    // decimal exponent estimate and the carry into the next decade.
    for (int e = -1074; e <= 1023; ++e) {
        const double p = std::ldexp(1.0, e);
        values.insert(values.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, INFINITY)});
    }
    for (int e = -323; e <= 308; ++e) {
        const double p = std::strtod(("1e" + std::to_string(e)).c_str(), nullptr);
        values.insert(values.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, INFINITY), 5 * p});
    }
    // Random values for the rounding: the normal tree takes a million. The address tree looks
    // for writes past the buffer, which every length and exponent above already reaches; a
    // tenth keeps its time inside the test's on a loaded machine.
    const int randomValues = zr::testing::kAddressSanitized ? 100000 : 1000000;
    std::mt19937_64 rng(2024);
    for (int i = 0; i < randomValues; ++i) {
        const std::uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d)) values.push_back(d);
        values.push_back(static_cast<double>(static_cast<std::int64_t>(rng() % 2000000000) - 1000000000) / 1e6);
    }
    int failures = 0;
    for (double d : values) {
        if (!std::isfinite(d)) continue;
        const std::string want = reference(d), got = ours(d);
        if (want != got && ++failures <= 10) ADD_FAILURE() << want << " written as " << got;
    }
    EXPECT_EQ(failures, 0);
}

TEST(JsonNumberText, IntegersMatchTheLibrary) {
    std::vector<std::uint64_t> values = {0, 1, 9, 10, 99, 100, UINT32_MAX, std::uint64_t{UINT32_MAX} + 1, UINT64_MAX,
                                         static_cast<std::uint64_t>(INT64_MAX), static_cast<std::uint64_t>(INT64_MIN)};
    for (std::uint64_t p = 1; p <= UINT64_MAX / 10; p *= 10) values.insert(values.end(), {p - 1, p, p + 1, 10 * p - 1});
    std::mt19937_64 rng(7);
    for (int i = 0; i < 100000; ++i) values.insert(values.end(), {rng(), rng() >> (rng() % 64)});
    for (std::uint64_t v : values) {
        char want[32], got[32];
        EXPECT_EQ(std::string(got, jsonFormatUInt64(got, v)), std::string(want, std::to_chars(want, want + 32, v).ptr));
        const auto s = static_cast<std::int64_t>(v);
        EXPECT_EQ(std::string(got, jsonFormatInt64(got, s)), std::string(want, std::to_chars(want, want + 32, s).ptr));
    }
}
