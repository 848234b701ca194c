#include <gtest/gtest.h>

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
        EXPECT_EQ(r.a == r.b, r.equal) << r.name;
        EXPECT_EQ(r.b == r.a, r.equal) << r.name << " (reversed)";
    }
}

TEST(Value, TypedGettersNeverFailOnWrongType) {
    Value s("42abc");
    EXPECT_FALSE(s.asInteger());
    EXPECT_EQ(s.intValue(), 42);
    EXPECT_EQ(s["key"], Value());
    EXPECT_EQ(s[3], Value());
    EXPECT_EQ(s.asArray(), nullptr);
    Value d = Value::dictionary({{"port", "5900"}, {"list", Value::array({1})}});
    EXPECT_EQ(d["port"].intValue(), 5900);
    EXPECT_EQ(d["list"][0].intValue(), 1);
    EXPECT_TRUE(d["list"][7].isNull());
    EXPECT_TRUE(d["missing"]["deeper"].isNull());
    EXPECT_EQ(Value(3.9).intValue(), 3);
    EXPECT_EQ(Value(1e30).intValue(), INT64_MAX);
    EXPECT_EQ(Value("-99999999999999999999").intValue(), INT64_MIN);
}

TEST(Value, StringBoolValueAsPlatform) {
    struct Row { const char* text; bool expected; };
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
    Value copy = d.deepMutableCopy();
    copy.asMutableDictionary()->removeObjectForKey("a");
    EXPECT_TRUE(d.asDictionary()->contains("a"));
    EXPECT_EQ(copy.count(), 2u);
}

TEST(Value, MutableArrayBounds) {
    VectorArray a({1, 2});
    EXPECT_TRUE(a.insertObjectAtIndex(3, 2));   // at count appends
    EXPECT_FALSE(a.insertObjectAtIndex(9, 9));  // beyond count refused
    EXPECT_FALSE(a.removeObjectAtIndex(3));
    EXPECT_TRUE(a.objectAtIndex(3).isNull());
    EXPECT_EQ(a.count(), 3u);
}

TEST(Error, LocalizedDescription) {
    EXPECT_EQ(Error::withDescription("D", 3, "Broken").localizedDescription(), "Broken");
    EXPECT_NE(Error("D", 3).localizedDescription().find("D error 3"), std::string::npos);
    Result<int> r = Error("D", 1);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, 1);
}

// A pointer other than a C string does not quietly turn into a boolean.
static_assert(!std::is_constructible_v<Value, const Value*>);
static_assert(!std::is_constructible_v<Value, int*>);
static_assert(std::is_constructible_v<Value, char*>);
static_assert(std::is_constructible_v<Value, std::nullptr_t>);
