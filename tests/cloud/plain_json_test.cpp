/*
 * Runs tables of texts and values through a JSON parser, a writer and a facade over both. A failed
 * call returns no value and leaves an error trace, innermost cause first and outermost last; a new
 * parse clears it. The object calls want an array or object at the top level, while the fragment
 * calls also take scalars. Several writer checks parse the output again or compare it with the
 * original text, so parser and writer must change together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "cloud/PlainJson.h"

using namespace zr;
using zr::platform::Value;

namespace {

// A failed parse is recorded with its trace and a null Value is returned so that the caller can go
// on. A caller expecting null therefore relies on the check in here to notice a failure.
Value parseFragment(std::string_view text) {
    PlainJsonParser p;
    auto v = p.fragmentWithString(text);
    EXPECT_TRUE(v.has_value()) << text << " -> " << describeErrorTrace(p.errorTrace());
    return v ? *v : Value();
}

}  // namespace

TEST(PlainJsonParser, AcceptedTexts) {
    struct Row { const char* text; Value expected; };
    // Vertical tab and form feed count as white space, beyond the four characters JSON allows. In
    // the surrogate row, 0xD83D and 0xDE00 combine as 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600,
    // one character of four UTF-8 bytes.
    const Row rows[] = {
        {"[1,2]", Value::array({1, 2})},
        {"[1 2]", Value::array({1, 2})},  // a missing comma is tolerated
        {" \t\r\n\v\f{\"a\":1} \n", Value::dictionary({{"a", 1}})},
        {"{\"a\":1,\"a\":2}", Value::dictionary({{"a", 2}})},  // repeated key keeps the last
        {"[]", Value::array()},
        {"{}", Value::dictionary()},
        {"[true,false,null]", Value::array({true, false, Value()})},
        {"[-0,0.5,-1.25e2,1E+2,3e-1]", Value::array({0, 0.5, -125.0, 100.0, 0.3})},
        {"[9223372036854775807,-9223372036854775808]",
         Value::array({Value(INT64_MAX), Value(std::numeric_limits<std::int64_t>::min())})},
        {"[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]", Value::array({"\"\\/\b\f\n\r\t"})},
        {"[\"\\u00e9\\u20AC\"]", Value::array({"\xC3\xA9\xE2\x82\xAC"})},
        {"[\"\\uD83D\\uDE00\"]", Value::array({"\xF0\x9F\x98\x80"})},
        {"[\"caf\xC3\xA9 \xF0\x9F\x98\x80\"]", Value::array({"caf\xC3\xA9 \xF0\x9F\x98\x80"})},
        {"{\"k\":{\"n\":[{}]}}", Value::dictionary({{"k", Value::dictionary({{"n", Value::array({Value::dictionary()})}})}})},
    };
    for (const auto& r : rows) {
        PlainJsonParser p;
        auto v = p.objectWithString(r.text);
        ASSERT_TRUE(v.has_value()) << r.text << " -> " << describeErrorTrace(p.errorTrace());
        EXPECT_EQ(*v, r.expected) << r.text;
        // Tolerated input, such as the missing comma, must not leave an error behind either.
        EXPECT_TRUE(p.errorTrace().empty()) << r.text;
    }
}

TEST(PlainJsonParser, NumbersKeepTheirExactValueThroughTheWriter) {
    // 2^64 - 1, a 21-digit integer and a fraction longer than a double holds.
    const std::string text = "[18446744073709551615,123456789012345678901,0.12345678901234567890123,-5e-400]";
    PlainJsonParser p;
    auto v = p.objectWithString(text);
    ASSERT_TRUE(v.has_value()) << describeErrorTrace(p.errorTrace());
    // This value is too large for a signed 64-bit integer but fits an unsigned one exactly.
    EXPECT_EQ((*v)[0].asUnsignedInteger(), std::optional<std::uint64_t>(18446744073709551615ull));
    EXPECT_EQ(*(*v)[1].decimalText(), "123456789012345678901");
    // Asking for a double rounds the result of that call; the stored decimal text keeps its 21
    // digits.
    EXPECT_DOUBLE_EQ((*v)[1].doubleValue(), 1.2345678901234568e20);
    EXPECT_DOUBLE_EQ((*v)[2].doubleValue(), 0.12345678901234568);
    PlainJsonWriter w;
    EXPECT_EQ(w.stringWithObject(*v), text);
}

TEST(PlainJsonWriter, AnObjectIsWrittenAsItsProxy) {
    struct Point : PlainJsonProxy {
        Value proxyForJson() const override { return Value::dictionary({{"x", 1}, {"y", 2}}); }
    };
    struct Scalar : PlainJsonProxy {
        Value proxyForJson() const override { return Value(7); }
    };
    PlainJsonWriter w;
    // Sorting fixes the key order, so the exact text can be compared.
    w.setSortKeys(true);
    EXPECT_EQ(w.stringWithObject(Point()), "{\"x\":1,\"y\":2}");
    EXPECT_EQ(w.stringWithObject(Scalar()), std::nullopt);  // a proxy that is no object or array
    ASSERT_FALSE(w.errorTrace().empty());
    EXPECT_EQ(w.errorTrace().back().code, kPlainJsonErrorFragment);
    // The fragment call lifts the top-level rule, so the same proxy is now written.
    EXPECT_EQ(w.stringWithFragment(Scalar()), "7");
}

TEST(PlainJsonParser, RefusedTextsWithCodeAndMessage) {
    // code: of the innermost cause, the first error of the trace; lastMessage: of the outermost.
    struct Row { std::string text; long code; const char* lastMessage; };
    // A bare "01" reports the number's own message, while in "[01]" that error is the inner cause
    // and the array's message comes last; both have code 2 at the front. The final row needs
    // std::string with an explicit length: as a plain C string it would end at the zero byte and
    // read as the valid "[1]".
    const Row rows[] = {
        {"[1,]", 9, "Trailing comma disallowed in array"},
        {"{\"a\":1,}", 9, "Trailing comma disallowed in object"},
        {"{\"a\":1} x", 10, "Garbage after JSON"},
        {"[01]", 2, "Expected value while parsing array"},
        {"01", 2, "Leading 0 disallowed in number"},
        {"-", 2, "No digits after initial minus"},
        {"1.5e", 2, "No digits after exponent"},
        {"1.", 2, "No digits after decimal point"},
        {"+1", 2, "Leading + disallowed in number"},
        {"1e999", 2, "Failed creating decimal instance"},
        {"true", 4, "Valid fragment, but not JSON"},
        {"\"\\uDC00\"", 6, "Broken unicode character"},
        {"\"\\uD83D\"", 6, "Broken unicode character"},
        {"\"\\uD83D\\u0041\"", 6, "Broken unicode character"},
        {"\"\\u12G4\"", 6, "Broken unicode character"},
        {"\"\\x\"", 8, "Illegal escape sequence '0x78'"},
        {"\"a\tb\"", 5, "Unescaped control character '0x9'"},
        {"\"abc", 5, "Unescaped control character '0x0'"},
        {"\"abc\\", 11, "Unexpected EOF while parsing string"},
        {"[1,2", 11, "End of input while parsing array"},
        {"{\"a\":1", 11, "End of input while parsing object"},
        {"", 11, "Unexpected end of string"},
        {"   ", 11, "Unexpected end of string"},
        {"tru", 3, "Expected 'true'"},
        {"nul", 3, "Expected 'null'"},
        {"fals", 3, "Expected 'false'"},
        {"x", 3, "Unrecognised leading character"},
        {"{1:2}", 3, "Object key string expected"},
        {"{\"a\" 1}", 3, "Expected ':' separating key and value"},
        {"{\"a\":}", 3, "Object value expected for key: a"},
        // Invalid UTF-8: a lone continuation byte, an overlong slash, an encoded surrogate, a truncated sequence.
        {"[\"\x80\"]", 3, "Expected value while parsing array"},
        {"[\"\xC0\xAF\"]", 3, "Expected value while parsing array"},
        {"[\"\xED\xA0\x80\"]", 3, "Expected value while parsing array"},
        {"[\"\xE2\x82\"]", 3, "Expected value while parsing array"},
        {std::string("[1]\0", 4), 10, "Garbage after JSON"},
    };
    for (const auto& r : rows) {
        PlainJsonParser p;
        auto v = p.objectWithString(r.text);
        EXPECT_FALSE(v.has_value()) << r.text;
        // This has to stop the test, because front() and back() on an empty trace are undefined.
        ASSERT_FALSE(p.errorTrace().empty()) << r.text;
        const auto& last = p.errorTrace().back();
        EXPECT_EQ(last.domain, kPlainJsonErrorDomain);
        EXPECT_EQ(last.localizedDescription(), r.lastMessage) << r.text;
        EXPECT_EQ(p.errorTrace().front().code, r.code) << r.text << " " << describeErrorTrace(p.errorTrace());
    }
}

TEST(PlainJsonParser, ErrorCausesChainAndInvalidUtf8IsCode3) {
    // One parser serves all three failures, so errors kept from an earlier call would show up in
    // the sizes checked below.
    PlainJsonParser p;
    EXPECT_FALSE(p.objectWithString("[1,]"));
    ASSERT_EQ(p.errorTrace().size(), 1u);
    EXPECT_EQ(p.errorTrace()[0].code, 9);

    // 0xC3 opens a two-byte sequence, but 0x28 is "(" and no continuation byte. The string's error
    // comes first; the array's error follows and carries it as its underlying error.
    EXPECT_FALSE(p.objectWithString("[\"\xC3\x28\"]"));
    ASSERT_EQ(p.errorTrace().size(), 2u);  // the trace was cleared by the new call
    EXPECT_EQ(p.errorTrace()[0].code, 3);
    EXPECT_EQ(p.errorTrace()[0].localizedDescription(), "Invalid UTF-8 in string");
    EXPECT_EQ(p.errorTrace()[1].userInfo[platform::kUnderlyingErrorKey].stringValue(), "Invalid UTF-8 in string");

    // No text at all is kept apart from empty text: it has code 12, where "" gives 11.
    EXPECT_FALSE(p.objectWithString(std::nullopt));
    ASSERT_EQ(p.errorTrace().size(), 1u);
    EXPECT_EQ(p.errorTrace()[0].code, 12);
    EXPECT_EQ(p.errorTrace()[0].localizedDescription(), "Input was 'nil'");
}

TEST(PlainJsonParser, FragmentsAndNumbers) {
    EXPECT_EQ(parseFragment("true"), Value(true));
    EXPECT_EQ(parseFragment(" null "), Value());
    EXPECT_EQ(parseFragment("\"x\""), Value("x"));
    // 64-bit sizes stay exact.
    EXPECT_EQ(parseFragment("9007199254740993").asInteger(), 9007199254740993LL);
    // Beyond 64 bits a number becomes the nearest double.
    EXPECT_DOUBLE_EQ(*parseFragment("12345678901234567890").asReal(), 12345678901234567890.0);
}

TEST(PlainJsonParser, DepthLimit) {
    // nested(2) gives "[[]]", so n is the exact depth of the text.
    const auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
    PlainJsonParser p;
    // The default limit is inclusive: 512 levels pass and 513 fail.
    EXPECT_TRUE(p.objectWithString(nested(512)));
    EXPECT_FALSE(p.objectWithString(nested(513)));
    // The depth error is the innermost cause, so it is read from the front, ahead of what
    // enclosing arrays may add.
    EXPECT_EQ(p.errorTrace().front().code, 7);
    EXPECT_EQ(p.errorTrace().front().localizedDescription(), "Nested too deep");
    // Zero switches off the configured limit, but kAbsoluteMaxDepth still holds and fails with the
    // same code 7.
    p.setMaxDepth(0);
    EXPECT_TRUE(p.objectWithString(nested(1500)));
    // Even without a configured limit, hostile nesting cannot exhaust the stack.
    EXPECT_FALSE(p.objectWithString(nested(PlainJsonBase::kAbsoluteMaxDepth + 1)));
    EXPECT_EQ(p.errorTrace().front().code, 7);
}

TEST(PlainJsonWriter, TextsOfValues) {
    struct Row { const char* name; Value value; bool sortKeys, human; const char* expected; };
    const Row rows[] = {
        {"compact", Value::dictionary({{"b", 1}, {"a", Value::array({true, Value(), 1.5, "x"})}}), true, false,
         "{\"a\":[true,null,1.5,\"x\"],\"b\":1}"},
        {"human", Value::dictionary({{"b", Value::array({1, 2})}, {"a", Value::dictionary()}}), true, true,
         "{\n  \"a\" : {},\n  \"b\" : [\n    1,\n    2\n  ]\n}"},
        {"escapes", Value::array({std::string("\t\x01\"\\/\n\r\b\f\xC3\xA9")}), false, false,
         "[\"\\t\\u0001\\\"\\\\/\\n\\r\\b\\f\xC3\xA9\"]"},
        {"integers", Value::array({Value(INT64_MAX), -3, 2.0}), false, false, "[9223372036854775807,-3,2]"},
        {"empty", Value::array(), false, true, "[]"},
    };
    for (const auto& r : rows) {
        PlainJsonWriter w;
        w.setSortKeys(r.sortKeys);
        w.setHumanReadable(r.human);
        auto s = w.stringWithObject(r.value);
        ASSERT_TRUE(s.has_value()) << r.name << describeErrorTrace(w.errorTrace());
        EXPECT_EQ(*s, r.expected) << r.name;
        // What the writer writes, the parser reads back.
        EXPECT_EQ(JSONValue(*s), r.value) << r.name;
    }
}

TEST(PlainJsonWriter, RefusesWhatJsonCannotHold) {
    struct Row { const char* name; Value value; long lastCode; };
    // The code checked here is the outermost one, at the back of the trace, unlike the parser
    // table, which looks at the front.
    const Row rows[] = {
        {"NaN", Value::array({std::nan("")}), 1},
        {"infinity", Value::dictionary({{"k", std::numeric_limits<double>::infinity()}}), 1},
        {"data", Value::array({Value(platform::Data{1, 2})}), 1},
        {"date", Value::array({Value(platform::Date{1})}), 1},
        {"invalid UTF-8", Value::array({"\xFF"}), 1},
        {"scalar top level", Value(1), 4},
    };
    for (const auto& r : rows) {
        PlainJsonWriter w;
        EXPECT_FALSE(w.stringWithObject(r.value)) << r.name;
        ASSERT_FALSE(w.errorTrace().empty()) << r.name;
        EXPECT_EQ(w.errorTrace().back().code, r.lastCode) << r.name;
    }
    PlainJsonWriter w;
    EXPECT_FALSE(w.stringWithObject(Value::dictionary({{"k", std::nan("")}})));
    // The message names the key, so the bad value can be found in a larger object.
    EXPECT_EQ(w.errorTrace().back().localizedDescription(), "Unsupported value for key k in object");
    // The writer that has just failed can be used again, and a scalar is accepted through the
    // fragment call.
    EXPECT_EQ(w.stringWithFragment(Value("a")), "\"a\"");
}

TEST(PlainJSON, FacadeCopiesTraceAndReportsLastError) {
    PlainJSON json;
    platform::Error err;
    // The error goes to the caller's variable and also stays readable through the facade's own
    // trace.
    EXPECT_FALSE(json.objectWithStringError("[1,]", &err));
    EXPECT_EQ(err.code, 9);
    EXPECT_EQ(json.errorTrace().size(), 1u);
    // The second argument permits a scalar at the top level, which objectWithString refuses.
    EXPECT_EQ(json.objectWithStringAllowScalarError("7", true, &err), Value(7));
    // The one limit set on the facade also governs writing: an array inside an array is two levels
    // deep and fails with code 7.
    json.setMaxDepth(1);
    EXPECT_EQ(json.maxDepth(), 1u);
    EXPECT_FALSE(json.stringWithObjectError(Value::array({Value::array()}), &err));
    EXPECT_EQ(err.code, 7);
    json.setSortKeys(true);
    // A flat dictionary is one level deep and so still fits the limit of 1 set above.
    EXPECT_EQ(json.stringWithObject(Value::dictionary({{"b", 1}, {"a", 2}})), "{\"a\":2,\"b\":1}");
}
