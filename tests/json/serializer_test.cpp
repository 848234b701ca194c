/*
 * Pins down the exact text that the serializer writes for each kind of value, and the exact error
 * when it refuses one. Most checks pass a hand-built value through one of two helpers, one
 * returning the text of a single value and the other the error message. Where the result depends
 * on how a key came into being, the value is parsed first and then serialized. Dictionary members
 * come out in slot order, so tests with several keys work out the expected order at run time
 * instead of fixing it.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "json/DecimalCommaLocale.h"
#include "json/JSONDecoder.h"
#include "json/JsonCollections.h"
#include "json/JsonSerializer.h"

using namespace zr;
using platform::Value;

namespace {

// The value is wrapped in an array because a bare number or null is refused as a root; "[1.5]"
// then loses its first and last character and gives "1.5". Pretty output has line breaks inside
// the brackets, which would stay in the result. A failure comes back as text, so that the
// comparison in the test shows the message.
std::string compact(const Value& v, JsonSerializeOptionFlags options = 0) {
    std::optional<platform::Error> error;
    auto s = JSONStringWithOptionsError(Value::array({v}), options, &error);
    if (!s) return "ERROR: " + error->localizedDescription();
    return s->substr(1, s->size() - 2);  // without the brackets
}

// Passes the value as the root without wrapping it, so root errors can be tested too. A missing
// error gives an empty string, which matches no expected message. The checks are EXPECT because
// ASSERT needs a function that returns void.
std::string errorOf(const Value& v, JsonSerializeOptionFlags options = 0) {
    std::optional<platform::Error> error;
    auto s = JSONStringWithOptionsError(v, options, &error);
    EXPECT_FALSE(s.has_value());
    if (!error) return "";
    EXPECT_EQ(error->domain, "JsonErrorDomain");
    EXPECT_EQ(error->code, -1);
    return error->localizedDescription();
}

}  // namespace

TEST(JsonSerializer, Atoms) {
    struct Row { Value value; std::string text; };
    const Row rows[] = {
        {Value(0.1), "0.10000000000000001"},
        {Value(0.1f), "0.10000000149011612"},
        {Value(1e21), "1e+21"},
        {Value(-0.0), "-0"},
        {Value(3.0), "3"},
        {Value(-5), "-5"},
        {Value(INT64_MIN), "-9223372036854775808"},
        {Value(0), "0"},
        {Value(true), "true"},
        {Value(false), "false"},
        {Value(), "null"},
        {Value("\t\v/\x7f"), "\"\\t\\u000b/\x7f\""},
        {Value("q\"b\\\b\f\n\r\x1f"), "\"q\\\"b\\\\\\b\\f\\n\\r\\u001f\""},
        // A NUL inside a string is written, escaped, and nothing after it is lost.
        {Value(std::string("a\0b", 3)), "\"a\\u0000b\""},
        {Value("\xC3\xA9\xF0\x9F\x98\x80"), "\"\xC3\xA9\xF0\x9F\x98\x80\""},
    };
    for (const auto& r : rows) EXPECT_EQ(compact(r.value), r.text) << r.text;
}

TEST(JsonSerializer, AsciiOnlyEscapesEveryNonAsciiCharacter) {
    EXPECT_EQ(compact(Value("\xC3\xA9"), JsonSerializeOptionAsciiOnly), "\"\\u00e9\"");
    // A code point above U+FFFF needs a surrogate pair: 0x1F600 - 0x10000 is 0xF600, its upper ten
    // bits 0x3D give d83d and its lower ten bits 0x200 give de00.
    EXPECT_EQ(compact(Value("\xF0\x9F\x98\x80"), JsonSerializeOptionAsciiOnly), "\"\\ud83d\\ude00\"");
    // These bytes are U+FFFE, a non-character, which fails the whole call instead of being
    // replaced.
    EXPECT_EQ(compact(Value("x\xEF\xBF\xBE"), JsonSerializeOptionAsciiOnly), "ERROR: Error converting UTF8.");
}

TEST(JsonSerializer, Collections) {
    EXPECT_EQ(JSONString(Value::dictionary()), "{}");
    EXPECT_EQ(JSONString(Value::array()), "[]");
    EXPECT_EQ(JSONData(Value::dictionary()), platform::dataFromString("{}"));
    // Pretty output opens an indented line even when there is nothing to put on it.
    EXPECT_EQ(JSONStringWithOptionsError(Value::array(), JsonSerializeOptionPretty), "[\n  \n]");
    EXPECT_EQ(JSONStringWithOptionsError(Value::dictionary({{"a", Value::array({1, 2})}}), JsonSerializeOptionPretty),
              "{\n  \"a\": [\n    1,\n    2\n  ]\n}");
    EXPECT_EQ(JSONString(Value::dictionary({{"a", Value::array({1, Value::dictionary({{"b", nullptr}})})}})),
              "{\"a\":[1,{\"b\":null}]}");
    // Members come in the dictionary's own order (slot order for ours).
    std::string_view keys[] = {"x", "y", "z"};
    // The three arrays run in parallel: each hash must belong to the key at the same index.
    std::uint32_t hashes[] = {jsonStringHash("x"), jsonStringHash("y"), jsonStringHash("z")};
    Value objects[] = {1, 2, 3};
    auto d = JsonDictionaryCreate(keys, hashes, objects, 3, false);
    std::string expected = "{";
    // Builds the expected text from the dictionary's own iteration. A length above 1 means that a
    // member already follows the brace, so a comma is due.
    d->forEach([&](const std::string& k, const Value& v) {
        expected += (expected.size() > 1 ? ",\"" : "\"") + k + "\":" + std::to_string(*v.asInteger());
    });
    EXPECT_EQ(JSONString(Value(d)), expected + "}");
}

TEST(JsonSerializer, ParsedKeysComeOutAsTheyWentIn) {
    // Keys the parser found plain are copied as they stand; the others (an
    // escape, a byte above ASCII) still go through the checks. One key per
    // object keeps the order fixed.
    const std::string text = "{\"plain\":{\"a\\\"b\":{\"\\u00e9\":{\"\xC3\xA9\":{\"t\\tx\":[1],\"n\":2}}}}}";
    struct Row { JsonSerializeOptionFlags options; std::string expected; };
    const Row rows[] = {
        {0, "{\"plain\":{\"a\\\"b\":{\"\xC3\xA9\":{\"\xC3\xA9\":{\"t\\tx\":[1],\"n\":2}}}}}"},
        {JsonSerializeOptionAsciiOnly, "{\"plain\":{\"a\\\"b\":{\"\\u00e9\":{\"\\u00e9\":{\"t\\tx\":[1],\"n\":2}}}}}"},
        {JsonSerializeOptionPretty,
         "{\n  \"plain\": {\n    \"a\\\"b\": {\n      \"\xC3\xA9\": {\n        \"\xC3\xA9\": {\n          \"t\\tx\": [\n"
         "            1\n          ],\n          \"n\": 2\n        }\n      }\n    }\n  }\n}"},
    };
    for (bool mutableCollections : {false, true}) {
        const Value v = mutableCollections ? mutableObjectFromJSONString(text) : objectFromJSONString(text);
        const Value inner = v["plain"]["a\"b"]["\xC3\xA9"]["\xC3\xA9"];
        // The innermost object's members come in slot order.
        const bool swapped = JSONString(inner)->starts_with("{\"n\"");
        for (const Row& r : rows) {
            std::string expected = r.expected;
            if (swapped) {
                const bool pretty = r.options & JsonSerializeOptionPretty;
                const std::string a = pretty ? "\"t\\tx\": [\n            1\n          ]" : "\"t\\tx\":[1]";
                const std::string b = pretty ? "\"n\": 2" : "\"n\":2";
                const std::string sep = pretty ? ",\n          " : ",";
                // The rows list t\tx before n. When the slots are the other way round, the stretch
                // holding both members and their separator is replaced by the same pieces in
                // reverse. The strings a and sep must repeat the indentation of the pretty row
                // exactly, or find would not locate them.
                expected.replace(expected.find(a), a.size() + sep.size() + b.size(), b + sep + a);
            }
            EXPECT_EQ(JSONStringWithOptionsError(v, r.options), expected) << r.options;
        }
    }
    // A key added to a parsed mutable object is checked like any other.
    const Value m = mutableObjectFromJSONString("{\"plain\":1}");
    m.asMutableDictionary()->setObjectForKey(Value(2), "q\"");
    const std::string out = *JSONString(m);
    // Searches for the member instead of comparing the whole text, because the order of the two
    // keys is not fixed here.
    EXPECT_NE(out.find("\"q\\\"\":2"), std::string::npos) << out;
    EXPECT_EQ(objectFromJSONString(out), m);
}

TEST(JsonSerializer, StringsAsReceivers) {
    // JSONString accepts a string as the root, unlike JSONStringWithOptionsError, which refuses
    // one.
    EXPECT_EQ(JSONString(Value("a\"b")), "\"a\\\"b\"");
    // Leaving out the quotes does not turn off the escaping inside the text.
    EXPECT_EQ(JSONStringWithOptionsIncludeQuotesError(Value("a\"b"), 0, false), "a\\\"b");
    EXPECT_EQ(JSONDataWithOptionsIncludeQuotesError(Value("x"), 0, true), platform::dataFromString("\"x\""));
    std::optional<platform::Error> error;
    EXPECT_FALSE(JSONDataWithOptionsIncludeQuotesError(Value(5), 0, true, &error));
    EXPECT_EQ(error->localizedDescription(), "Unable to serialize object class integer, expected a NSString.");
}

TEST(JsonSerializer, Failures) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(errorOf(Value::array({nan})), "Floating point values must be finite.  JSON does not support NaN or Infinity.");
    // The bad number comes second, after an item that could be written, and the call must still
    // fail as a whole.
    EXPECT_EQ(errorOf(Value::array({1, inf})), "Floating point values must be finite.  JSON does not support NaN or Infinity.");
    EXPECT_EQ(errorOf(Value::array({Value(platform::Date{1})})), "Unable to serialize object class date.");
    EXPECT_EQ(errorOf(Value::dictionary({{"d", Value(platform::Data{1})}})), "Unable to serialize object class data.");
    EXPECT_EQ(errorOf(Value(5)), "Unable to serialize object class integer, expected a NSArray or NSDictionary.");
    EXPECT_EQ(errorOf(Value("s")), "Unable to serialize object class string, expected a NSArray or NSDictionary.");
    // A string that is not UTF-8 cannot become JSON text.
    EXPECT_EQ(errorOf(Value::array({"ok\xFF"})), "An error occurred converting the contents of a NSString to UTF8.");
    // ED A0 80 would encode the surrogate U+D800, which UTF-8 forbids. The next case ends after
    // two bytes of a three-byte character.
    EXPECT_EQ(errorOf(Value::array({"\xED\xA0\x80"})), "An error occurred converting the contents of a NSString to UTF8.");
    EXPECT_EQ(errorOf(Value::array({"cut\xE2\x82"})), "An error occurred converting the contents of a NSString to UTF8.");
    // No partial text is returned, and an old error is cleared by a good call.
    std::optional<platform::Error> error = platform::Error("old", 1);
    EXPECT_TRUE(JSONStringWithOptionsError(Value::array({1}), 0, &error));
    EXPECT_FALSE(error.has_value());
}

TEST(JsonSerializer, NestingLimitInsteadOfStackOverflow) {
    // A mutable array that holds itself would recurse for ever.
    auto a = std::dynamic_pointer_cast<platform::MutableArray>(JsonArrayCreate({}, true));
    // The array now holds a reference to itself, so it would never be freed without the removal
    // below.
    a->addObject(Value(a));
    EXPECT_NE(errorOf(Value(a)).find("Nesting too deep"), std::string::npos);
    a->removeAllObjects();  // break the cycle

    Value deep = Value::array({1});
    // Starts at one level and adds 511, which makes 512, the deepest nesting accepted. One more
    // array around it must be refused.
    for (int i = 1; i < 512; ++i) deep = Value::array({deep});
    EXPECT_TRUE(JSONString(deep));
    EXPECT_FALSE(JSONString(Value::array({deep})));
}

TEST(JsonSerializer, LongOutputIsWhole) {
    std::vector<Value> items;
    for (int i = 0; i < 5000; ++i) items.push_back("item number " + std::to_string(i));
    auto s = JSONString(Value::array(items));
    ASSERT_TRUE(s);
    // Each item takes at least 16 characters with quotes and comma, so the text is over 80000
    // long. Checking both ends shows that neither was lost while the output grew.
    EXPECT_GT(s->size(), 4096u);
    EXPECT_EQ(s->substr(s->size() - 19), "\"item number 4999\"]");
    EXPECT_EQ(s->substr(0, 17), "[\"item number 0\",");
}

TEST(JsonSerializer, NumbersIgnoreTheProcessLocale) {
    DecimalCommaLocale comma;
    ASSERT_TRUE(comma.active()) << "could not build a decimal-comma locale (localedef, package locales)";
    // In a decimal-comma locale printf would write 1,5, which JSON reads as two array elements.
    EXPECT_EQ(compact(Value(1.5)), "1.5");
    EXPECT_EQ(compact(Value(-2.25e-5)), "-2.2500000000000001e-05");
}
