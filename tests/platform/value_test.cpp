/*
 * Fixes the behaviour of Value, the variant type holding null, booleans, numbers, strings, data,
 * dates, arrays and dictionaries, and of Error and Result. The strict getters return nothing on a
 * mismatch, while the converting ones always give some answer, clamped where the number is too
 * large. Containers are shared when a Value is copied, so an independent one needs a deep copy.
 * The static assertions at the end check at compile time which pointers can construct a Value.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/Error.h"
#include "platform/Value.h"

using namespace zr::platform;

TEST(Value, EqualityFollowsNumberSemantics) {
    struct Row { const char* name; Value a, b; bool equal; };
    const Row rows[] = {
        {"int == real", Value(1), Value(1.0), true},
        {"int != fractional real", Value(1), Value(1.5), false},
        {"bool distinct from int", Value(true), Value(1), false},
        {"bool == bool", Value(false), Value(false), true},
        {"string vs data", Value("ab"), Value(dataFromString("ab")), false},
        {"null == null", Value(), Value(nullptr), true},
        {"date", Value(Date{5}), Value(Date{5}), true},
        {"nested dict int/real", Value::dictionary({{"k", Value::array({1, "x"})}}),
         Value::dictionary({{"k", Value::array({1.0, "x"})}}), true},
        {"dict differs in key", Value::dictionary({{"a", 1}}), Value::dictionary({{"b", 1}}), false},
        {"array order matters", Value::array({1, 2}), Value::array({2, 1}), false},
        {"huge real vs int64 max", Value(9.3e18), Value(INT64_MAX), false},
    };
    for (const auto& r : rows) {
        // Compared in both orders, as the mixed rows pair different types and neither side may
        // decide the result. The last row's 9.3e18 lies above INT64_MAX, about 9.22e18, so it
        // cannot be compared by casting it to a signed integer.
        EXPECT_EQ(r.a == r.b, r.equal) << r.name;
        EXPECT_EQ(r.b == r.a, r.equal) << r.name << " (reversed)";
    }
}

TEST(Value, UnsignedIntegersAndDecimalNumbersKeepTheirExactValue) {
    const Value big(18446744073709551615ull);
    EXPECT_TRUE(big.isInteger());
    EXPECT_TRUE(big.isUnsignedInteger());
    EXPECT_EQ(big.asInteger(), std::nullopt);
    EXPECT_EQ(big.asUnsignedInteger(), std::optional<std::uint64_t>(18446744073709551615ull));
    EXPECT_EQ(big.description(), "18446744073709551615");
    // The converting getter clamps to the signed maximum where asInteger, just above, reports that
    // the value does not fit.
    EXPECT_EQ(big.intValue(), INT64_MAX);
    EXPECT_EQ(big, Value(18446744073709551615ull));
    // Both numbers round to the same double, 2 to the power 64, so comparing them as reals would
    // wrongly make them equal.
    EXPECT_NE(big, Value(18446744073709551614ull));
    EXPECT_NE(big, Value(-1));
    // 2 to the power 63 is exact as a double, so the integer and the real are equal although it is
    // one more than INT64_MAX.
    EXPECT_EQ(Value(9223372036854775808ull), Value(9223372036854775808.0));
    EXPECT_FALSE(Value(5ull).isUnsignedInteger());  // the signed range stays signed
    EXPECT_EQ(Value(5ull), Value(5));

    // Whole numbers stay integers up to the unsigned 64-bit maximum; one more makes the type Real.
    // Exponents beyond the range of a double give infinity or zero instead of a failure.
    struct Row { const char* text; Value::Type type; double value; };
    const Row rows[] = {
        {"-9223372036854775808", Value::Type::Integer, -9223372036854775808.0},
        {"18446744073709551615", Value::Type::Integer, 18446744073709551615.0},
        {"18446744073709551616", Value::Type::Real, 18446744073709551616.0},
        {"0.1", Value::Type::Real, 0.1},
        {"1e400", Value::Type::Real, HUGE_VAL},
        {"-1e400", Value::Type::Real, -HUGE_VAL},
        {"1e-400", Value::Type::Real, 0.0},
        {"0.00000000000000000000000000001e-300", Value::Type::Real, 0.0},
        {"100000000000000000000e-400", Value::Type::Real, 0.0},
    };
    for (const auto& r : rows) {
        auto v = Value::decimal(r.text);
        ASSERT_TRUE(v) << r.text;
        EXPECT_EQ(v->type(), r.type) << r.text;
        EXPECT_EQ(v->doubleValue(), r.value) << r.text;
        // The text is kept as written, so even "1e400", whose double is infinity, prints back
        // unchanged.
        EXPECT_EQ(v->description(), r.text);
    }
    // The accepted form is that of a JSON number: no leading zero or plus sign, digits on both
    // sides of the point, and nothing after the number.
    for (const char* bad : {"", "-", "01", "1.", ".5", "1e", "+1", "1 ", "0x10", "NaN"})
        EXPECT_FALSE(Value::decimal(bad)) << bad;
}

TEST(Value, TypedGettersNeverFailOnWrongType) {
    Value s("42abc");
    // asInteger wants a number, while intValue reads the leading digits of the string and stops at
    // "a".
    EXPECT_FALSE(s.asInteger());
    EXPECT_EQ(s.intValue(), 42);
    EXPECT_EQ(s["key"], Value());
    EXPECT_EQ(s[3], Value());
    EXPECT_EQ(s.asArray(), nullptr);
    Value d = Value::dictionary({{"port", "5900"}, {"list", Value::array({1})}});
    EXPECT_EQ(d["port"].intValue(), 5900);
    EXPECT_EQ(d["list"][0].intValue(), 1);
    EXPECT_TRUE(d["list"][7].isNull());
    // A failed lookup gives null, and looking into null gives null again, so chains need no checks
    // between steps.
    EXPECT_TRUE(d["missing"]["deeper"].isNull());
    EXPECT_EQ(Value(3.9).intValue(), 3);
    // Numbers outside the signed range clamp to its nearest end; 3.9 above is cut towards zero,
    // not rounded.
    EXPECT_EQ(Value(1e30).intValue(), INT64_MAX);
    EXPECT_EQ(Value("-99999999999999999999").intValue(), INT64_MIN);
}

TEST(Value, StringBoolValueAsPlatform) {
    struct Row { const char* text; bool expected; };
    // Leading blanks, a sign and zeros do not decide the answer: "007" is true through its 7,
    // "000" has no other digit, and "x1" fails at its first letter.
    const Row rows[] = {{"YES", true}, {"yes", true}, {"true", true}, {"  T", true}, {"1", true},
                        {"007", true}, {"-1", true}, {"NO", false}, {"0", false}, {"", false},
                        {"false", false}, {"000", false}, {"x1", false}};
    for (const auto& r : rows) EXPECT_EQ(Value(r.text).boolValue(), r.expected) << r.text;
}

TEST(Value, DefaultDictionaryKeepsKeysSortedAndSharesOnCopy) {
    Value d = Value::dictionary({{"b", 2}, {"a", 1}, {"c", 3}});
    EXPECT_EQ(d.asDictionary()->keys(), (std::vector<std::string>{"a", "b", "c"}));
    Value alias = d;
    alias.asMutableDictionary()->setObjectForKey("x", "a");
    EXPECT_EQ(d["a"], Value("x"));  // reference semantics, like an NSMutableDictionary
    // Taken after the change through alias, so the copy starts with three keys; removing "a"
    // leaves it two and d untouched.
    Value copy = d.deepMutableCopy();
    copy.asMutableDictionary()->removeObjectForKey("a");
    EXPECT_TRUE(d.asDictionary()->contains("a"));
    EXPECT_EQ(copy.count(), 2u);
}

TEST(Value, MutableArrayBounds) {
    VectorArray a({1, 2});
    EXPECT_TRUE(a.insertObjectAtIndex(3, 2));   // at count appends
    EXPECT_FALSE(a.insertObjectAtIndex(9, 9));  // beyond count refused
    // Valid indexes are 0 to 2 now that the insertion has made three elements. Index 3 is good for
    // inserting, but not for removing or reading.
    EXPECT_FALSE(a.removeObjectAtIndex(3));
    EXPECT_TRUE(a.objectAtIndex(3).isNull());
    EXPECT_EQ(a.count(), 3u);
}

TEST(Error, LocalizedDescription) {
    EXPECT_EQ(Error::withDescription("D", 3, "Broken").localizedDescription(), "Broken");
    // Without a description of its own, an error builds one from its domain and code.
    EXPECT_NE(Error("D", 3).localizedDescription().find("D error 3"), std::string::npos);
    Result<int> r = Error("D", 1);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, 1);
}

// A pointer other than a C string does not quietly turn into a boolean.
static_assert(!std::is_constructible_v<Value, const Value*>);
// Any pointer converts to bool in C++, so a boolean constructor could accept this one and store
// true.
static_assert(!std::is_constructible_v<Value, int*>);
static_assert(std::is_constructible_v<Value, char*>);
static_assert(std::is_constructible_v<Value, std::nullptr_t>);
