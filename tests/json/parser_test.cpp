/*
 * Drives the JSON decoder with texts whose outcome is known and compares the resulting tree, or
 * the message, byte index and line of the failure. The table tests go through parse(), which turns
 * one call into an Outcome and checks what holds for success and failure alike. Tests of what a
 * decoder carries from one document to the next keep one decoder across several parses. The tests
 * of shared memory let the tree and its decoder go, or read from several threads, before they
 * check the parts they kept. Expected values come from literals, from formulas over the loop
 * counters, or from a second parse by another route.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <vector>

#include "json/DecimalCommaLocale.h"
#include "json/JSONDecoder.h"
#include "json/JsonCollections.h"

using namespace zr;
using platform::Value;

namespace {

// The message for a byte that starts no token where the parser looks for one: a bad word, a byte
// order mark, a comment while comments are off. Text that is nothing but white space ends in it
// too. It is compared in full, so a changed word in the parser fails many rows at once.
constexpr const char* kUnexpected =
    "Unexpected token, wanted '{', '}', '[', ']', ',', ':', 'true', 'false', 'null', '\"STRING\"', 'NUMBER'.";

// One parse, flattened for comparison. An empty message means success, and index and line then
// stay at -1, a place that no row expects, so a parse that wrongly succeeds fails on its index as
// well as on its message.
struct Outcome {
    Value value;
    std::string message;
    std::int64_t index = -1;
    std::int64_t line = -1;
};

// Null can stand for failure because a lone scalar is refused as a document: a good parse yields
// an array or a dictionary. The helper holds the parser to that both ways, null with an error and
// not null without one. It uses EXPECT and not ASSERT, since a fatal assertion returns without a
// value and works only in a void function.
Outcome parse(std::string_view text, JsonParseOptionFlags options = 0) {
    std::optional<platform::Error> error;
    Outcome o;
    o.value = objectFromJSONStringWithParseOptionsError(text, options, &error);
    if (error) {
        EXPECT_TRUE(o.value.isNull()) << text;
        EXPECT_EQ(error->domain, "JsonErrorDomain");
        EXPECT_EQ(error->code, -1);
        o.message = error->localizedDescription();
        o.index = error->userInfo[JsonAtIndexKey].intValue(-1);
        o.line = error->userInfo[JsonLineNumberKey].intValue(-1);
    } else {
        EXPECT_FALSE(o.value.isNull()) << text;
    }
    return o;
}

}  // namespace

TEST(JsonParser, ErrorTable) {
    // In the inputs a doubled backslash is an escape that the parser itself must decode, while
    // \xNN in the literal puts that raw byte into the text. The two forms take different checks,
    // and so different messages for the same character.
    struct Row { std::string input; JsonParseOptionFlags options; std::string message; std::int64_t index; };
    // The index follows the kind of fault. A token refused by its place is reported one past its
    // end: in "[1,]" the ']' is at offset 3 and the index is 4. A number out of range is reported
    // the same way, so "[1e400]" gives 6. A fault inside a string gives the opening quote, 1 in
    // these rows, however far in it lies. A byte that starts no token gives its own offset, as
    // does the byte that breaks off a number: "[1.]" gives 3.
    const Row rows[] = {
        {"", 0, "Reached the end of the buffer.", 0},
        {" \t\r\n", 0, kUnexpected, 4},
        {"1 ", 0, "Expected either '[' or '{'.", 1},
        {"\"s\" ", 0, "Expected either '[' or '{'.", 3},
        {"true ", 0, "Expected either '[' or '{'.", 4},
        {"[1]x", 0, "A valid JSON object was parsed but there were additional non-white-space characters remaining.", 3},
        {"[1,]", 0, "Unexpected ']'.", 4},
        {"[,1]", 0, "Unexpected ','.", 2},
        {"[1 2]", 0, "Unexpected value.", 4},
        {"{\"a\":1,}", 0, "Unexpected '}'.", 8},
        {"{\"a\" 1}", 0, "Expected ':'.", 6},
        {"{1:2}", 0, "Expected a \"STRING\" or a '}', not '1'", 2},
        {"[:]", 0, "Expected a value or a ']', not ':'", 2},
        {"[1:]", 0, "Expected a comma or a ']', not ':'", 3},
        {"[1,:]", 0, "Expected a value, not ':'", 4},
        {"{\"a\":}", 0, "Expected a value or a '}', not '}'", 6},
        {"{\"a\":1 \"b\"}", 0, "Unexpected string.", 10},
        {"[1", 0, "Invalid number.", 2},
        {"[\"abc", 0, "Invalid string.", 1},
        {"[", 0, "Reached the end of the buffer.", 1},
        {"[01]", 0, "Unexpected value.", 3},
        {"[-]", 0, "Invalid number.", 2},
        {"[1.]", 0, "Invalid number.", 3},
        {"[1e+]", 0, "Invalid number.", 4},
        {"[.5]", 0, kUnexpected, 1},
        {"[tru]", 0, kUnexpected, 1},
        {"[true", 0, kUnexpected, 1},
        {"[18446744073709551616]", 0,
         "The value '18446744073709551616' exceeded the maximum value that could be represented: 18446744073709551615.", 21},
        {"[-9223372036854775809]", 0,
         "The value '-9223372036854775809' exceeded the minimum value that could be represented: -9223372036854775808.", 21},
        {"[1e400]", 0, "The value '1e400' could not be represented as a 'double' due to overflow.", 6},
        {"[-1e-400]", 0, "The value '-1e-400' could not be represented as a 'double' due to underflow.", 8},
        {"[\"\\u0000\"]", 0, "Illegal \\u Unicode escape sequence.", 1},
        {"[\"\\uDE00\"]", 0, "Illegal \\u Unicode escape sequence.", 1},
        {"[\"\\uD83D\\u0041\"]", 0, "Illegal \\u Unicode escape sequence.", 1},
        {"[\"\\uDBFF\\uDFFF\"]", 0, "Illegal \\u Unicode escape sequence.", 1},  // U+10FFFF, a non-character
        {"[\"\\uFFFE\"]", 0, "Illegal \\u Unicode escape sequence.", 1},
        {"[\"\\uD83Dx\"]", 0,
         "Required a second \\u Unicode escape sequence following a surrogate \\u Unicode escape sequence.", 1},
        {"[\"\\u12G4\"]", 0,
         "Unexpected character found in \\u Unicode escape sequence.  Found 'G', expected [0-9a-fA-F].", 1},
        {"[\"\\u12", 0, "Invalid string.", 1},
        {"[\"\\q\"]", 0, "Invalid escape sequence found in \"\" string.", 1},
        {"[\"a\tb\"]", 0, "Invalid character < 0x20 found in string: 0x09.", 1},
        {"[\"\\n\na\"]", 0, "Invalid character < 0x20 found in string: 0x0a.", 1},
        {"[\"\xFF\"]", 0, "Illegal UTF8 sequence found in \"\" string.", 1},
        {"[\"\xED\xA0\x80\"]", 0, "Illegal UTF8 sequence found in \"\" string.", 1},  // a surrogate in UTF-8
        {"[\"\xEF\xBF\xBF\"]", 0, "Illegal UTF8 sequence found in \"\" string.", 1},  // U+FFFF
        {"[\"\xE2\x82", 0, "End of buffer reached while parsing UTF8 in \"\" string.", 1},
        {"[\"\xE2\x82", JsonParseOptionReplaceBadUnicode, "End of buffer reached while parsing UTF8 in \"\" string.", 1},
        {"\xEF\xBB\xBF[1]", 0, kUnexpected, 0},
        {"[1, /* x */ 2]", 0, kUnexpected, 4},
        {"[1 /*/ 2]", JsonParseOptionAllowComments, "Unexpected value.", 8},
        {"[1 /", JsonParseOptionAllowComments, kUnexpected, 3},
        {"[\xE2\x80\xA8 1]", 0, kUnexpected, 1},
        {"[1\f]", 0, kUnexpected, 2},
    };
    // Each row is checked to the end even after a failure, so one run shows every row that a
    // change in the parser has moved.
    for (const auto& r : rows) {
        const Outcome o = parse(r.input, r.options);
        EXPECT_EQ(o.message, r.message) << "input: " << r.input;
        EXPECT_EQ(o.index, r.index) << "input: " << r.input;
    }
}

// Text in Chinese, Japanese or Korean is checked many characters at a time: a fault anywhere
// in a long run of 3-byte sequences, at any offset, is still found, and a clean run is kept whole.
TEST(JsonParser, LongRunsOfThreeByteCharacters) {
    // Fifteen bytes with the lead bytes E6, EA, EE and E1; twelve copies make 180. As 15 is no
    // multiple of a power of two, the characters shift against any block of such a width from one
    // copy to the next.
    const std::string run = "\xE6\x97\xA5\xE6\x9C\xAC\xEA\xB0\x80\xEE\x80\x80\xE1\x80\x80";  // 5 characters
    std::string clean;
    for (int i = 0; i < 12; ++i) clean += run;
    // What follows the run is nothing, then a sequence of one, two, three and four bytes, so the
    // hand-over from the long run to the rest of the string is met with each length.
    for (const std::string tail : {"", "a", "\xC3\xA9", "\xEF\xBC\x81", "\xF0\x9F\x98\x80"}) {
        const std::string text = clean + tail;
        const Outcome o = parse("[\"" + text + "\"]");
        EXPECT_EQ(o.message, "");
        EXPECT_EQ(o.value[0], Value(text));
        // The same text as a key: it must be accepted there and be found again by an equal string.
        EXPECT_EQ(parse("{\"" + text + "\":1}").value[text], Value(1));
    }
    struct Fault { const char* bytes; const char* message; };
    // The truncated sequence is illegal UTF-8 here and not the end of the buffer: even when it is
    // placed last, the closing quote follows it. The end-of-buffer message needs text that stops
    // inside the sequence, as in two rows of ErrorTable.
    const Fault faults[] = {
        {"\xED\xA0\x80", "Illegal UTF8 sequence found in \"\" string."},  // a surrogate
        {"\xEF\xB7\x90", "Illegal UTF8 sequence found in \"\" string."},  // U+FDD0, a non-character
        {"\xEF\xBF\xBE", "Illegal UTF8 sequence found in \"\" string."},  // U+FFFE
        {"\xE0\x80\x80", "Illegal UTF8 sequence found in \"\" string."},  // overlong
        {"\xE6\x97", "Illegal UTF8 sequence found in \"\" string."},       // cut short
        {"\xE6\x97\xA5\xA5", "Illegal UTF8 sequence found in \"\" string."},  // a stray continuation
        {"\x80", "Illegal UTF8 sequence found in \"\" string."},
        {"\x01", "Invalid character < 0x20 found in string: 0x01."},
    };
    // Steps of 3 keep the cut between characters, so the inserted bytes are the one fault in the
    // text. 180 bytes give 61 places with the end included; with 8 faults and 2 shifts that is 976
    // parses.
    for (const Fault& f : faults)
        for (std::size_t at = 0; at <= clean.size(); at += 3)
            for (std::size_t shift : {0, 1}) {
                // At a character's start, or (shift) with a byte of ASCII before the run.
                const std::string text = std::string(shift, 'a') + clean.substr(0, at) + f.bytes + clean.substr(at);
                const Outcome o = parse("[\"" + text + "\"]");
                EXPECT_EQ(o.message, f.message) << "fault " << f.bytes << " at " << at << " shift " << shift;
                // The opening quote's offset, wherever in the run the fault lies.
                EXPECT_EQ(o.index, 1);
            }
}

TEST(JsonParser, LineNumbers) {
    EXPECT_EQ(parse("[\r\n1,\n\r x]").line, 4);
    EXPECT_EQ(parse("[\r\n1,\n\r x]").message, kUnexpected);
    EXPECT_EQ(parse("[1,\r\r2 x]").line, 3);
    EXPECT_EQ(parse("[1, // c\n /* a\n b */ x]", JsonParseOptionAllowComments).line, 3);
    // U+2028 here, and U+0085 and U+2029 in the next text, are line ends under this option.
    // Without it the same bytes are an error, as ErrorTable shows for U+2028.
    EXPECT_EQ(parse("[\xE2\x80\xA8 x]", JsonParseOptionUnicodeLineEnds).line, 2);
    EXPECT_EQ(parse("[\xC2\x85\xE2\x80\xA9 x]", JsonParseOptionUnicodeLineEnds).line, 3);
}

TEST(JsonParser, IndentedDocumentsWhateverTheIndentation) {
    // One decoder reads them all, so what it learned of one document's
    // indentation meets a document indented otherwise. In the template a
    // digit after a line break is the depth that line is indented to.
    const std::string layout =
        "{\n1\"a\": 1,\n1\"b\": {\n2\"c\": [\n31,\n3{\n4\"d\": \"e\"\n3},\n3[]\n2],\n2\"f\": null\n1},\n1\"g\": X\n0}";
    // The same tree for every style, since indentation and comments must leave no trace in the
    // value. "h" is what the good documents have in place of the X.
    const Value expected = Value::dictionary(
        {{"a", 1},
         {"b", Value::dictionary({{"c", Value::array({1, Value::dictionary({{"d", "e"}}), Value::array()})},
                                  {"f", nullptr}})},
         {"g", "h"}});
    // A unit is repeated once per level of depth; lineStart goes between the line break and the
    // indentation, so it can add an empty line or a comment to each line.
    struct Style { const char* unit; const char* lineStart; JsonParseOptionFlags options; };
    // The order is part of the test: the shared decoder goes from four blanks to two, to none, to
    // tabs and on, and comes back to four at the end. Sorting or merging rows would remove some of
    // those changes.
    const Style styles[] = {
        {"    ", "", 0},  {"  ", "", 0},   {"", "", 0},  {"\t", "", 0},  {" \t", "", 0},
        {"         ", "", 0},  // 36 blanks at depth 4: past one look
        {"    ", "\n", 0},     // a blank line first
        {"    ", "/* c */", JsonParseOptionAllowComments},
        {"    ", "// c\n", JsonParseOptionAllowComments},
        {"    ", "", 0},
    };
    auto write = [&](const Style& style, const char* g) {
        std::string text;
        for (std::size_t i = 0; i < layout.size(); ++i) {
            // Just the digit straight after a break is a depth; other digits are JSON. With four
            // blanks, "\n31," becomes a line break, twelve blanks and "1,".
            if (layout[i] == '\n' && i + 1 < layout.size() && std::isdigit(static_cast<unsigned char>(layout[i + 1]))) {
                text += '\n';
                text += style.lineStart;
                for (int d = layout[++i] - '0'; d > 0; --d) text += style.unit;
            } else if (layout[i] == 'X') {
                text += g;
            } else {
                text += layout[i];
            }
        }
        return text;
    };
    auto decoder = JSONDecoder::decoder();
    for (const Style& style : styles) {
        auto d = JSONDecoder::decoderWithParseOptions(style.options);
        // Each style is read by the shared decoder, which has seen the styles before it, and by a
        // new one, which has seen nothing. If only the first fails, the fault lies in what was
        // carried over.
        for (JSONDecoder* parser : {decoder.get(), d.get()}) {
            // The shared decoder was made without options and would refuse the comments, so those
            // styles go to the new decoder alone.
            if (parser == decoder.get() && style.options) continue;
            const std::string good = write(style, "\"h\"");
            std::optional<platform::Error> error;
            EXPECT_EQ(parser->objectWithUTF8StringLengthError(good.data(), good.size(), &error), expected) << good;
            EXPECT_FALSE(error) << good;
            // An error's place counts every line and blank before it.
            const std::string bad = write(style, "x");
            // The bad text comes straight after the good one of the same layout, so the place of
            // the error is also tested on a decoder that has just read this indentation.
            const Value v = parser->objectWithUTF8StringLengthError(bad.data(), bad.size(), &error);
            EXPECT_TRUE(v.isNull()) << bad;
            ASSERT_TRUE(error) << bad;
            const std::size_t at = bad.find(": x") + 2;
            EXPECT_EQ(error->userInfo[JsonAtIndexKey].intValue(-1), static_cast<std::int64_t>(at)) << bad;
            EXPECT_EQ(error->userInfo[JsonLineNumberKey].intValue(-1),
                      1 + std::count(bad.begin(), bad.begin() + static_cast<std::ptrdiff_t>(at), '\n'))
                << bad;
        }
    }
}

TEST(JsonParser, ValueTable) {
    struct Row { std::string input; JsonParseOptionFlags options; Value expected; };
    const Row rows[] = {
        {"[1e2]", 0, Value::array({100.0})},
        {"[-5, 0, 7]", 0, Value::array({-5, 0, 7})},
        {"[9223372036854775807,-9223372036854775808]", 0, Value::array({INT64_MAX, INT64_MIN})},
        {"[9223372036854775808,18446744073709551615]", 0,
         Value::array({Value(9223372036854775808ull), Value(18446744073709551615ull)})},
        {"[1.5E-3,2e+2,4.9406564584124654e-324]", 0, Value::array({1.5e-3, 200.0, 4.9406564584124654e-324})},
        {"[true,false,null]", 0, Value::array({true, false, nullptr})},
        {"[\"\", \"a\"]", 0, Value::array({"", "a"})},
        {"[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]", 0, Value::array({"\"\\/\b\f\n\r\t"})},
        {"[\"\\ud83d\\ude00 \\u00e9\xC3\xA9\"]", 0, Value::array({"\xF0\x9F\x98\x80 \xC3\xA9\xC3\xA9"})},
        {"[\"\\u0000\"]", JsonParseOptionReplaceBadUnicode, Value::array({"\xEF\xBF\xBD"})},
        {"[\"a\xFF" "b\"]", JsonParseOptionReplaceBadUnicode, Value::array({"a\xEF\xBF\xBD" "b"})},
        {"[\"\\uD83Dx\"]", JsonParseOptionReplaceBadUnicode, Value::array({"\xEF\xBF\xBDx"})},
        {"[\"\\uD83D\\n\"]", JsonParseOptionReplaceBadUnicode, Value::array({"\xEF\xBF\xBD\n"})},
        {"[\"\\uD83D\\u0041\"]", JsonParseOptionReplaceBadUnicode, Value::array({"\xEF\xBF\xBD"})},
        {"[\"\\uDE00\"]", JsonParseOptionReplaceBadUnicode, Value::array({"\xEF\xBF\xBD"})},
        {"[1, /* x */ 2]", JsonParseOptionAllowComments, Value::array({1, 2})},
        {"// first\n[1 /* \n */, 2] // last", JsonParseOptionAllowComments, Value::array({1, 2})},
        {"[1]x", JsonParseOptionAllowTrailingText, Value::array({1})},
        {"[1] \r\n \t", 0, Value::array({1})},
        {"[\xE2\x80\xA8 1]", JsonParseOptionUnicodeLineEnds, Value::array({1})},
        {"{\"a\":1,\"b\":{\"c\":[]}}", 0, Value::dictionary({{"a", 1}, {"b", Value::dictionary({{"c", Value::array()}})}})},
    };
    for (const auto& r : rows) {
        const Outcome o = parse(r.input, r.options);
        EXPECT_EQ(o.message, "") << r.input;
        EXPECT_EQ(o.value, r.expected) << r.input << " gave " << o.value.description();
    }
    // Kinds: -0 is a double (with its sign), 1e2 a double, -5 an integer.
    const Value v = parse("[-0, 1e2, -5, 0]").value;
    // Fatal, since the next line dereferences what asReal() returns.
    ASSERT_TRUE(v[0].isReal());
    // The sign bit is read because -0.0 == 0.0: a comparison would pass with the sign lost.
    EXPECT_TRUE(std::signbit(*v[0].asReal()));
    EXPECT_TRUE(v[1].isReal());
    EXPECT_TRUE(v[2].isInteger());
    EXPECT_TRUE(v[3].isInteger());
}

TEST(JsonParser, ObjectTablesSizedFromTheCapacityList) {
    const Value empty = parse("{}").value;
    // The cast also shows that the parser built its own dictionary type, the one whose capacity
    // can be asked for.
    auto table = std::dynamic_pointer_cast<const JsonDictionary>(empty.asDictionary());
    ASSERT_TRUE(table);
    EXPECT_EQ(table->capacity(), 0u);
    // A lookup must end when there is no slot to look at, and below when three keys fill three
    // slots and no free slot stops the search.
    EXPECT_EQ(table->find("a"), nullptr);
    const Value three = parse("{\"a\":1,\"b\":2,\"c\":3}").value;
    table = std::dynamic_pointer_cast<const JsonDictionary>(three.asDictionary());
    EXPECT_EQ(table->capacity(), 3u);  // full
    EXPECT_EQ(table->find("d"), nullptr);
    EXPECT_EQ(three["c"], Value(3));
}

// A decoder remembers where the keys of an object went, by the object's key sequence, and
// lays out later objects of the same keys the same way without probing: every object of a
// large document must come out as it does parsed alone (no such memory), in its keys' order
// and its values, in order, reversed and with repeated keys, of every size.
TEST(JsonParser, ObjectsOfOneShapeComeOutAsEachAlone) {
    std::vector<std::string> objects;
    std::string document = "[";
    for (int i = 0; i < 600; ++i) {
        // Sizes run from 1 to 70 and the key order changes with i % 3. As 3 and 70 share no
        // factor, 600 objects bring each size together with each order.
        const int n = 1 + i % 70;
        std::string object = "{";
        for (int k = 0; k < n; ++k) {
            // Rising, falling, or repeating after five keys. For i = 8 there are nine pairs with
            // the keys 0 1 2 3 4 0 1 2 3, so key0 must end as 805, its second value. The i * 100
            // in the values keeps them apart between objects, so a value laid out from another
            // object's data cannot pass.
            const int key = i % 3 == 0 ? k : i % 3 == 1 ? n - 1 - k : k % 5;
            object += "\"key" + std::to_string(key) + "\":" + std::to_string(i * 100 + k) + ",";
        }
        // Overwrites the last comma; n is at least 1, so there is one.
        object.back() = '}';
        objects.push_back(object);
        document += object + ",";
    }
    document.back() = ']';
    ASSERT_GT(document.size(), 64u * 1024);
    JSONDecoder decoder;
    // The first round starts with an empty memory, the second meets shapes the decoder has already
    // seen, and the third builds mutable objects with the same decoder.
    for (int round = 0; round < 3; ++round) {
        const Value all = round == 2 ? decoder.mutableObjectWithUTF8StringLength(document.data(), document.size())
                                     : decoder.objectWithUTF8StringLength(document.data(), document.size());
        ASSERT_EQ(all.count(), objects.size());
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const Value alone = objectFromJSONString(objects[i]);
            // Keys are compared on their own so that their order is tested, not just which keys
            // and values are there.
            ASSERT_EQ(all[i].asDictionary()->keys(), alone.asDictionary()->keys()) << round << " " << objects[i];
            ASSERT_EQ(all[i], alone) << round << " " << objects[i];
        }
    }
}

TEST(JsonParser, DuplicateKeysKeepTheLaterValue) {
    const Value v = parse("{\"a\":1,\"b\":0,\"a\":2}").value;
    // The repeated key counts once, so three pairs give two entries.
    EXPECT_EQ(v.count(), 2u);
    EXPECT_EQ(v["a"], Value(2));
    EXPECT_TRUE(std::dynamic_pointer_cast<const JsonDictionary>(v.asDictionary()));
    // An immutable object sets its slots when first read, a mutable one as it is made: both
    // keep each key once, in the same slots, with its last value (strings and collections too).
    const char* const cases[] = {
        R"({"a":"x","a":"a string longer than the short-string buffer"})",
        R"({"a":1,"b":[1,2],"c":{"d":0},"b":"y","a":{"e":"f"},"c":3,"g":null})",
        R"({"k1":1,"k2":2,"k3":3,"k4":4,"k1":5,"k5":6,"k2":7,"k6":8,"k7":9,"k8":10,"k9":11,"k1":12})",
        R"({"":1,"x":2,"":3})",
    };
    // The third text has 12 pairs but 9 keys: k1 comes three times and must end as 12, k2 twice
    // and must end as 7. The last one repeats the empty key, which must work like any other.
    for (const char* text : cases) {
        // Nothing reads a key of this tree before keys() below, so its slots are set by that call,
        // while the mutable one arrives with its slots in place.
        const Value immutable = parse(text).value;
        const Value changeable = mutableObjectFromJSONString(text);
        ASSERT_TRUE(immutable.isDictionary()) << text;
        EXPECT_EQ(immutable.asDictionary()->keys(), changeable.asDictionary()->keys()) << text;
        EXPECT_EQ(immutable, changeable) << text;
        EXPECT_EQ(immutable.count(), changeable.count()) << text;
    }
}

// The objects of an immutable tree set their slots when first read: threads that read the
// same objects at once, each by another way first, must all see them whole.
TEST(JsonParser, ObjectsFirstReadOnManyThreadsAtOnce) {
    std::string text = "[";
    for (int i = 0; i < 400; ++i) {
        text += "{";
        // k * 7 % 23 gives 23 different keys and then repeats, so objects with more than 23 of
        // these pairs also have duplicates to settle during the first read.
        for (int k = 0; k < 1 + i % 30; ++k)
            text += "\"key" + std::to_string(k * 7 % 23) + "\":" + std::to_string(k) + ",";
        text += "\"name\":\"object " + std::to_string(i) + "\"},";
    }
    text.back() = ']';
    // Built as a mutable tree, whose objects have their slots from the start, so the reference
    // itself changes nothing while the threads read it.
    const Value expected = mutableObjectFromJSONString(text);
    for (int round = 0; round < 5; ++round) {
        // A new tree for each round, because an object is read for the first time only once.
        const Value tree = objectFromJSONString(text);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (std::size_t n = 0; n < 400; ++n) {
                    // 7 shares no factor with 400, so each thread visits all 400 objects, in a
                    // scattered order and from its own starting point. Adding t in the switch
                    // below makes threads 0, 1 and 2 enter the same object by three different
                    // calls.
                    const std::size_t i = (n * 7 + static_cast<std::size_t>(t) * 100) % 400;
                    const auto object = tree[i].asDictionary();
                    const auto& want = *expected[i].asDictionary();
                    switch ((i + static_cast<std::size_t>(t)) % 3) {
                        case 0: EXPECT_EQ(object->count(), want.count()); break;
                        case 1: EXPECT_EQ(object->objectForKey("name"), want.objectForKey("name")); break;
                        default: EXPECT_EQ(object->keys(), want.keys()); break;
                    }
                    EXPECT_EQ(tree[i], expected[i]);
                }
            });
        // Joined within the round: the threads hold references to the tree, which ends with it.
        for (auto& thread : threads) thread.join();
    }
}

TEST(JsonParser, LargeContainersAndLongEscapedStrings) {
    std::string many = "[";
    for (int i = 0; i < 3000; ++i) many += std::to_string(i) + ",";
    // The comma after 2999 is wanted here, as the object follows it: 3000 numbers and one object
    // make 3001 elements.
    many += "{\"k\":\"v\"}]";
    const Value a = parse(many).value;
    ASSERT_EQ(a.count(), 3001u);
    EXPECT_EQ(a[2999], Value(2999));
    EXPECT_EQ(a[3000]["k"], Value("v"));

    std::string object = "{";
    for (int i = 0; i < 3000; ++i) object += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    object.back() = '}';
    const Value d = parse(object).value;
    ASSERT_EQ(d.count(), 3000u);
    for (int i = 0; i < 3000; i += 97) EXPECT_EQ(d["k" + std::to_string(i)], Value(i));

    // Keys with escapes, many of them (their decoded bytes fill several of the blocks they are
    // kept in until their object is made), in nested objects.
    const std::string pad = "0123456789abcdefghij";
    // Each outer key decodes to 24 to 27 bytes, about 80 kB for all of them, and all must be kept
    // until the outer object closes. The inner objects, with escaped keys of their own, are
    // finished in between and must not disturb them.
    std::string keyed = "{";
    for (int i = 0; i < 3000; ++i)
        keyed += "\"k\\u00e9" + pad + std::to_string(i) + "\":{\"\\n" + std::to_string(i) + "\":" + std::to_string(i) + "},";
    keyed.back() = '}';
    const Value k = parse(keyed).value;
    ASSERT_EQ(k.count(), 3000u);
    for (int i = 0; i < 3000; i += 37)
        EXPECT_EQ(k["k\xC3\xA9" + pad + std::to_string(i)]["\n" + std::to_string(i)], Value(i)) << i;

    std::string escaped = "[\"";
    for (int i = 0; i < 3000; ++i) escaped += "\\n\\u00e9";
    escaped += "\"]";
    const Value s = parse(escaped).value;
    ASSERT_TRUE(s[0].isString());
    // Each round is 8 bytes of source and 3 decoded: one for the line feed and two for U+00E9. The
    // size counts bytes, so 3000 rounds give 9000.
    EXPECT_EQ(s[0].asString()->size(), 9000u);
}

// Parsed collections share large memory blocks; any part of a tree must stay
// valid after the rest of it, and its decoder, are gone, wherever it is freed.
TEST(JsonParser, PartsOfATreeOutliveTheRestOnAnyThread) {
    std::string text = "[";
    for (int i = 0; i < 20000; ++i)
        text += "{\"id\":" + std::to_string(i) + ",\"name\":\"item number " + std::to_string(i) +
                " with a long name\",\"esc\":\"a\\n" + std::to_string(i) + "\",\"tags\":[\"t\",\"u\\tv\"]},";
    text += "[";
    for (int i = 0; i < 5000; ++i) text += std::to_string(i) + ",";
    text += "0]]";
    std::vector<Value> kept;
    {
        // The decoder and the root end with this block, and from then on kept alone holds what the
        // thread reads.
        auto decoder = std::make_shared<JSONDecoder>();
        const Value root = decoder->objectWithUTF8StringLength(text.data(), text.size());
        ASSERT_EQ(root.count(), 20001u);
        for (int i : {0, 777, 12345, 19999}) kept.push_back(root[i]);
        kept.push_back(root[20000]);  // large enough for a block of its own
    }
    // Reading and releasing both happen on a thread that did not parse. The clear() inside it
    // matters: without it the parts would be freed on the main thread at the end of the test.
    std::thread([&] {
        for (int n = 0; n < 4; ++n) {
            const int i = n == 0 ? 0 : n == 1 ? 777 : n == 2 ? 12345 : 19999;
            EXPECT_EQ(kept[n]["id"], Value(i));
            EXPECT_EQ(kept[n]["name"], Value("item number " + std::to_string(i) + " with a long name"));
            EXPECT_EQ(kept[n]["esc"], Value("a\n" + std::to_string(i)));
            EXPECT_EQ(kept[n]["tags"], Value::array({"t", "u\tv"}));
        }
        EXPECT_EQ(kept[4].count(), 5001u);
        EXPECT_EQ(kept[4][4999], Value(4999));
        kept.clear();
    }).join();
}

// The collections inside a parsed tree refer to each other by handles that own nothing; every
// way a handle leaves the tree must own what it refers to.
TEST(JsonParser, EveryWayOutOfATreeKeepsWhatItReaches) {
    const std::string text =
        R"({"a": {"b": ["a string longer than the short-string buffer", 2, {"c": [[]], "d": {}}]}, "e": [{}],)"
        R"( "f": "an escaped\tstring, longer than the buffer", "g": ["short"]})";
    std::shared_ptr<const platform::Dictionary> dictionary;
    std::shared_ptr<const platform::Array> array;
    Value assigned, fromVector, empty, string, escaped, shortString;
    std::shared_ptr<platform::MutableArray> mutableCopy;
    {
        JSONDecoder decoder;
        const Value root = decoder.objectWithUTF8StringLength(text.data(), text.size());
        // The ways out differ on purpose: a shared pointer to a dictionary or an array, assignment
        // over an existing value, an element of a temporary vector, a mutable copy, and strings
        // with and without an escape. One that handed on a non-owning handle would dangle after
        // this block.
        dictionary = root["a"].asDictionary();
        array = root["a"]["b"].asArray();
        assigned = Value(1);
        assigned = root["a"]["b"][2];
        fromVector = root["e"].asArray()->toVector().at(0);
        mutableCopy = root["a"]["b"].asArray()->mutableCopy();
        empty = root["a"]["b"][2]["c"][0];
        // Strings live in the tree's memory too: a copy holds its own bytes.
        string = root["a"]["b"][0];
        escaped = Value(1);
        escaped = root["f"];
        shortString = root["g"].asArray()->toVector().at(0);
    }
    {
        // Another document of the size takes the memory the first one gave back.
        std::string other = text;
        // (\t stays an escape)
        std::replace_if(other.begin(), other.end(), [](char c) { return c >= 'a' && c <= 'z' && c != 't'; }, 'x');
        // Letters other than t have become x, so the text keeps its length and structure. A kept
        // value that still pointed into the old memory could then show x where its own text should
        // be.
        JSONDecoder decoder;
        const Value overwrite = decoder.objectWithUTF8StringLength(other.data(), other.size());
        EXPECT_TRUE(overwrite.isDictionary());
    }
    // Owning handles (a handle that owns nothing counts no uses).
    EXPECT_GT(dictionary.use_count(), 0);
    EXPECT_GT(array.use_count(), 0);
    // More than one, as the pointer returned here is one owner and assigned is another.
    EXPECT_GT(assigned.asDictionary().use_count(), 1);
    std::thread([&] {
        EXPECT_EQ(*(*dictionary)["b"][0].asString(), "a string longer than the short-string buffer");
        EXPECT_EQ((*array)[1], Value(2));
        EXPECT_EQ(assigned["c"].count(), 1u);
        EXPECT_TRUE(assigned["d"].isDictionary());
        EXPECT_TRUE(fromVector.isDictionary() && fromVector.count() == 0);
        EXPECT_EQ(mutableCopy->count(), 3u);
        EXPECT_TRUE(empty.isArray() && empty.count() == 0);
        EXPECT_EQ(string, Value("a string longer than the short-string buffer"));
        EXPECT_EQ(escaped.stringValue(), "an escaped\tstring, longer than the buffer");
        EXPECT_EQ(shortString, Value("short"));
        // Two owners are released on this thread while the array and the mutable copy live on. The
        // array still reaches the object that assigned referred to, and the last checks read both
        // after the join.
        dictionary.reset();
        assigned = Value();
    }).join();
    EXPECT_EQ(*(*mutableCopy)[0].asString(), "a string longer than the short-string buffer");
    EXPECT_EQ((*array)[2]["c"][0].count(), 0u);
}

// The limit is 512 open levels. The 513th bracket is at offset 512 and the index is one past it,
// 513; exactly 512 levels still parse. The mixed text opens two levels a round, so objects and
// arrays must count together.
TEST(JsonParser, DepthLimitInsteadOfStackOverflow) {
    const std::string deep(100000, '[');
    const Outcome o = parse(deep);
    EXPECT_EQ(o.message, "Nesting too deep: the limit is 512 levels of arrays and objects.");
    EXPECT_EQ(o.index, 513);

    std::string ok(512, '[');
    ok += std::string(512, ']');
    EXPECT_EQ(parse(ok).message, "");
    std::string mixed;
    for (int i = 0; i < 600; ++i) mixed += "{\"a\":[";
    EXPECT_NE(parse(mixed).message.find("Nesting too deep"), std::string::npos);

    // An empty array as a key's value counts as a level like any other array.
    auto inside = [](int levels, const std::string& value) {
        // The depth is levels + 2: the arrays, the object, and the array given as its value. 510
        // makes 512 and passes, 511 makes 513 and fails. "[]" and "[ ]" must fail at the same
        // index, so the limit cannot depend on what follows the bracket.
        return std::string(levels, '[') + "{\"a\":" + value + "}" + std::string(levels, ']');
    };
    EXPECT_EQ(parse(inside(510, "[]")).message, "");
    const Outcome tight = parse(inside(511, "[]")), spaced = parse(inside(511, "[ ]"));
    EXPECT_EQ(tight.message, "Nesting too deep: the limit is 512 levels of arrays and objects.");
    EXPECT_EQ(tight.message, spaced.message);
    EXPECT_EQ(tight.index, spaced.index);
}

TEST(JsonParser, NumbersIgnoreTheProcessLocale) {
    DecimalCommaLocale comma;
    // Without this the numbers would parse under a decimal point as usual and the test would pass
    // having shown nothing. Under a decimal comma, a conversion that follows the locale stops at
    // the point and reads 1.5 as 1.
    ASSERT_TRUE(comma.active()) << "could not build a decimal-comma locale (localedef, package locales)";
    EXPECT_EQ(parse("[1.5, 2.5e-3, -0.25]").value, Value::array({1.5, 2.5e-3, -0.25}));
}

TEST(JsonParser, InputAboveTheIndexWidthIsRefused) {
    // Address space only: the parser must refuse before reading a byte.
    const std::size_t size = (std::size_t{1} << 32) + 16;
    void* area = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (area == MAP_FAILED) GTEST_SKIP() << "cannot reserve 4 GiB of address space";
    JSONDecoder decoder;
    std::optional<platform::Error> error;
    EXPECT_TRUE(decoder.objectWithUTF8StringLengthError(static_cast<const char*>(area), size, &error).isNull());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), "The JSON text is too large: at most 4294967295 bytes can be parsed.");
    munmap(area, size);
}

TEST(JSONDecoder, OptionsAndMisuse) {
    // 15 sets the four lowest bits, and 16 is the next bit by itself, so the check rejects unknown
    // flags and not just large sums of known ones.
    EXPECT_NO_THROW(JSONDecoder::decoderWithParseOptions(15));
    try {
        JSONDecoder::decoderWithParseOptions(16);
        ADD_FAILURE() << "16 accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid parse options.");
    }
    auto decoder = JSONDecoder::decoder();
    try {
        // Misuse by the caller, such as a null pointer, throws, while text that is not JSON gives
        // a null value and an error.
        decoder->objectWithData(nullptr);
        ADD_FAILURE() << "null data accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "The jsonData argument is NULL.");
    }
    EXPECT_THROW(decoder->objectWithUTF8StringLength(nullptr, 3), std::invalid_argument);
    std::optional<platform::Error> error;
    // The length decides, not the terminator: with 0 the "[1]" is not looked at and the text
    // counts as empty.
    EXPECT_TRUE(decoder->objectWithUTF8StringLengthError("[1]", 0, &error).isNull());
    EXPECT_EQ(error->localizedDescription(), "Reached the end of the buffer.");
    const platform::Data empty;
    EXPECT_TRUE(decoder->objectWithData(&empty).isNull());

    // One decoder serves many parses, failed ones between them.
    for (int i = 0; i < 3; ++i) {
        // The literal is exactly 21 bytes. The failing text after it stops inside a string just
        // past an escape, so the next round starts on a decoder that was left with a half-decoded
        // string.
        EXPECT_EQ(decoder->objectWithUTF8StringLength("{\"value\":\"x\",\"n\":1.5}", 21),
                  Value::dictionary({{"value", "x"}, {"n", 1.5}}));
        EXPECT_TRUE(decoder->objectWithUTF8StringLength("[\"\\n", 4).isNull());
    }
    EXPECT_EQ(decoder->parseJSONData(&empty), Value());
    decoder->releaseDecoderState();
    try {
        decoder->parseUTF8StringLength("[]", 2);
        ADD_FAILURE() << "parsed without state";
    } catch (const std::logic_error& e) {
        // std::invalid_argument is a std::logic_error too, so the text is what shows that the
        // released state was refused and not an argument.
        EXPECT_STREQ(e.what(), "parseState is NULL.");
    }
}

TEST(JSONDecoder, EntryPoints) {
    // What the companion connection does with each line.
    const Value reply = objectFromJSONData(platform::dataFromString("{\"value\":\"x\"}"));
    EXPECT_TRUE(std::dynamic_pointer_cast<const JsonDictionary>(reply.asDictionary()));
    EXPECT_EQ(reply["value"], Value("x"));
    // These calls take no error argument, so null is the one sign of failure. A scalar and an
    // unfinished object end the same way as plain text.
    for (const char* line : {"not json", "\"x\"", "12", "{\"a\":", ""})
        EXPECT_TRUE(objectFromJSONData(platform::dataFromString(line)).isNull()) << line;

    // Immutable unless asked; mutable at every level when asked.
    const std::string text = "{\"a\":[{\"b\":[1]}]}";
    const Value plain = objectFromJSONString(text);
    EXPECT_FALSE(plain.asMutableDictionary());
    EXPECT_FALSE(plain["a"].asMutableArray());
    // Three entry points for the same text, each checked at all four levels, because a mutable
    // root could still hold immutable children.
    for (const Value& m : {mutableObjectFromJSONString(text), mutableObjectFromJSONData(platform::dataFromString(text)),
                           mutableObjectFromJSONStringWithParseOptions(text, JsonParseOptionAllowComments)}) {
        ASSERT_TRUE(m.asMutableDictionary());
        ASSERT_TRUE(m["a"].asMutableArray());
        ASSERT_TRUE(m["a"][0].asMutableDictionary());
        ASSERT_TRUE(m["a"][0]["b"].asMutableArray());
        // m is a const reference, yet the change goes through: what changes is the collection it
        // refers to.
        m["a"][0]["b"].asMutableArray()->addObject(2);
        m.asMutableDictionary()->removeObjectForKey("a");
        EXPECT_EQ(m.count(), 0u);
    }
    // Empty collections too: each mutable one is its own.
    const Value empties = mutableObjectFromJSONString("[[],[],{},{}]");
    // One of each pair is changed and the other must stay empty. A single empty collection shared
    // by the mutable trees would show the change in both.
    empties[0].asMutableArray()->addObject(1);
    empties[2].asMutableDictionary()->setObjectForKey(1, "k");
    EXPECT_EQ(empties, Value::array({Value::array({1}), Value::array(), Value::dictionary({{"k", 1}}), Value::dictionary()}));
    EXPECT_EQ(objectFromJSONString("[[],{}]"), Value::array({Value::array(), Value::dictionary()}));

    std::optional<platform::Error> error;
    EXPECT_TRUE(mutableObjectFromJSONDataWithParseOptionsError(platform::dataFromString("[1,]"), 0, &error).isNull());
    // The mutable route must report the same message for this text as ErrorTable expects of the
    // immutable one.
    EXPECT_EQ(error->localizedDescription(), "Unexpected ']'.");
}
