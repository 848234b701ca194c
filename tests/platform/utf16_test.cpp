/*
 * Pins down the conversions between UTF-8 text and positions counted in UTF-16 units. Strings go
 * in and come out as UTF-8, but ranges, indexes and caps count units, so an emoji takes four
 * bytes, two units and one code point. The tests move from plain lengths to malformed input, range
 * edits, composed characters and finally suffixes and single code points.
 */
#include "platform/Utf16.h"

#include <gtest/gtest.h>

using namespace zr::platform;

namespace {

TEST(Utf16, LengthsAndRoundTrip) {
    struct Case {
        const char* name;
        std::string utf8;
        std::size_t units;
        std::size_t codePoints;
    } cases[] = {
        {"ascii", "abc", 3, 3},
        {"two-byte", "\xC3\xA9", 1, 1},
        {"emoji is a surrogate pair", "a\xF0\x9F\x98\x80" "b", 4, 3},
        {"empty", "", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16Length(c.utf8), c.units) << c.name;
        EXPECT_EQ(codePointCount(c.utf8), c.codePoints) << c.name;
        EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(c.utf8)), c.utf8) << c.name;
    }
}

TEST(Utf16, MalformedInputBecomesReplacementCharacters) {
    // Truncated sequence, stray continuation byte, overlong slash, encoded surrogate.
    for (std::string bad : {std::string("\xF0\x9F\x98"), std::string("\x80"), std::string("\xC0\xAF"),
                            std::string("\xED\xA0\x80")}) {
        auto u = utf8ToUtf16(bad);
        ASSERT_FALSE(u.empty());
        // The number of replacement characters is left open; only their presence, and the absence
        // of anything else, is required.
        for (char16_t c : u) EXPECT_EQ(c, 0xFFFD);
    }
    // A lone surrogate does not survive into UTF-8.
    EXPECT_EQ(utf16ToUtf8(u"\xD83D" "x"), "\xEF\xBF\xBDx");
}

TEST(Utf16, ReplaceAndSubstringUseUtf16Ranges) {
    // The literal is split before "b" because b is a hex digit and would otherwise be read as part
    // of the \x80 escape.
    const std::string s = "a\xF0\x9F\x98\x80" "b";  // a, emoji (2 units), b
    EXPECT_EQ(replaceCharactersInRangeWithString(s, {1, 2}, "X"), "aXb");
    // A range is a location and a length. Location 4 equals the length of the text, so an empty
    // range there is valid and appends.
    EXPECT_EQ(replaceCharactersInRangeWithString(s, {4, 0}, "!"), s + "!");
    EXPECT_EQ(substringWithRange(s, {1, 2}), "\xF0\x9F\x98\x80");
    // 3 + 2 = 5 runs past the 4 units. An empty range at 5 is refused as well, because its
    // location is already outside.
    EXPECT_EQ(replaceCharactersInRangeWithString(s, {3, 2}, ""), std::nullopt);
    EXPECT_EQ(replaceCharactersInRangeWithString(s, {5, 0}, ""), std::nullopt);
    // Location plus length wraps round to 1 here, so a bare check of the sum against 4 would let
    // the range through.
    EXPECT_EQ(substringWithRange(s, {static_cast<std::size_t>(-1), 2}), std::nullopt);
}

TEST(Utf16, ComposedCharacterSequences) {
    // Index and expected range count UTF-16 units. In the flag row the three indicators start at
    // 0, 2 and 4; they pair from the front, so index 2 belongs to {0, 4} and the third is left
    // out. The family is 2 + 1 + 2 = 5 units. An index past the end gives an empty range at the
    // end.
    struct Case {
        const char* name;
        std::string text;
        std::size_t index;
        Range expected;
    } cases[] = {
        {"plain letter", "abc", 1, {1, 1}},
        {"surrogate pair from its low half", "a\xF0\x9F\x98\x80", 2, {1, 2}},
        {"e + combining acute", "e\xCC\x81x", 1, {0, 2}},
        {"thumbs up + skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 3, {0, 4}},
        {"flag is two regional indicators", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xAB", 2, {0, 4}},
        {"ZWJ family", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", 4, {0, 5}},
        {"CR LF", "a\r\nb", 2, {1, 2}},
        {"past the end", "ab", 7, {2, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rangeOfComposedCharacterSequenceAtIndex(utf8ToUtf16(c.text), c.index), c.expected) << c.name;
    }
    auto u = utf8ToUtf16("a\xF0\x9F\x98\x80" "b");
    // The emoji fills units 1 and 2, so stepping back from 3 lands on 1 and stepping forward from
    // 1 lands on 3. Positions outside the text stop at its ends.
    EXPECT_EQ(previousComposedCharacterBoundary(u, 3), 1u);
    EXPECT_EQ(previousComposedCharacterBoundary(u, 0), 0u);
    EXPECT_EQ(nextComposedCharacterBoundary(u, 1), 3u);
    EXPECT_EQ(nextComposedCharacterBoundary(u, 9), 4u);
}

TEST(Utf16, SuffixesStartAtCodePoints) {
    // Suffixes come longest first, and maxUnits limits the length of the longest. With a cap of 2,
    // the last two units of "a", pair, "b" are the low half and "b"; no suffix may start at the
    // low half, which leaves "b".
    struct Case {
        const char* name;
        std::u16string text;
        std::size_t maxUnits;
        std::vector<std::string> expected;
    } cases[] = {
        {"ascii, all", u"abc", 10, {"abc", "bc", "c"}},
        {"ascii, capped", u"abcd", 2, {"cd", "d"}},
        {"pair is never split", u"a\U0001F600b", 10, {"a\xF0\x9F\x98\x80" "b", "\xF0\x9F\x98\x80" "b", "b"}},
        {"cap inside a pair skips it", u"a\U0001F600b", 2, {"b"}},
        {"two-byte and three-byte", u"\u00e9\u20acx", 10, {"\xC3\xA9\xE2\x82\xAC" "x", "\xE2\x82\xAC" "x", "x"}},
        {"lone high surrogate", std::u16string{u'a', char16_t(0xD800), u'b'}, 10, {"a\xEF\xBF\xBD" "b", "\xEF\xBF\xBD" "b", "b"}},
        {"empty", u"", 10, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8SuffixesOfUtf16(c.text, c.maxUnits), c.expected) << c.name;
}

TEST(Utf16, CodePointsWhole) {
    using V = std::vector<std::string>;
    EXPECT_EQ(splitCodePoints("a\xC3\xA9\xF0\x9F\x98\x80"), (V{"a", "\xC3\xA9", "\xF0\x9F\x98\x80"}));
    EXPECT_EQ(splitCodePoints("x\xFFy"), (V{"x", "\xEF\xBF\xBD", "y"})) << "an invalid byte is U+FFFD";
    EXPECT_EQ(splitCodePoints(""), V{});
    EXPECT_EQ(soleCodePoint("\xF0\x9F\x98\x80"), std::optional<char32_t>(0x1F600));
    EXPECT_EQ(soleCodePoint("ab"), std::nullopt);
    // Unlike splitCodePoints, which turns the invalid byte into U+FFFD, this gives no code point
    // at all.
    EXPECT_EQ(soleCodePoint("\xFF"), std::nullopt);
    EXPECT_EQ(soleCodePoint(""), std::nullopt);
}

}  // namespace
