/*
 * Covers checking, repairing, encoding and quoting UTF-8. The validity table feeds each row to
 * both the checker and the repairer, so the two must agree on what counts as valid. Encoding is
 * tested by appending to one growing string, and quoting by cutting text at a number of
 * characters.
 */
#include <gtest/gtest.h>

#include "platform/Utf8.h"

using namespace zr::platform;

TEST(Utf8, ValidityTable) {
    // The bytes are a std::string so that the embedded NUL row can give its length; a plain C
    // string would end at the NUL.
    struct Row { const char* name; std::string bytes; bool valid; };
    const Row rows[] = {
        {"ascii", "abc", true},
        {"empty", "", true},
        {"two-byte", "\xC3\xA9", true},
        {"three-byte", "\xE2\x82\xAC", true},
        {"four-byte", "\xF0\x9F\x98\x80", true},
        {"largest code point", "\xF4\x8F\xBF\xBF", true},
        {"embedded NUL", std::string("a\0b", 3), true},
        {"lone continuation", "\x80", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three-byte", "\xE0\x80\xAF", false},
        {"encoded surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"truncated", "\xE2\x82", false},
        {"bad continuation", "\xC3\x28", false},
        {"0xFF", "\xFF", false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(isValidUtf8(r.bytes), r.valid) << r.name;
        // Made valid, text that was keeps its bytes; text that was not gets U+FFFD per stray byte.
        const std::string made = validUtf8(r.bytes);
        EXPECT_TRUE(isValidUtf8(made)) << r.name;
        if (r.valid) EXPECT_EQ(made, r.bytes) << r.name;
        else EXPECT_NE(made.find("\uFFFD"), std::string::npos) << r.name;
    }
    // Past the eight ASCII bytes looked at together, and between them.
    EXPECT_EQ(validUtf8("0123456789abcde\xE9xyz\xC3\xA9"), "0123456789abcde\uFFFDxyz\u00E9");
    // Eight ASCII bytes fill one whole group, so the bad byte is the first one after it.
    EXPECT_FALSE(isValidUtf8("01234567\xFF"));
}

TEST(Utf8, AppendEncodesAndRefusesSurrogates) {
    std::string s;
    EXPECT_TRUE(appendUtf8(s, U'A'));
    EXPECT_TRUE(appendUtf8(s, 0xE9));
    EXPECT_TRUE(appendUtf8(s, 0x20AC));
    EXPECT_TRUE(appendUtf8(s, 0x1F600));
    EXPECT_EQ(s, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_FALSE(appendUtf8(s, 0xD800));
    EXPECT_FALSE(appendUtf8(s, 0x110000));
    // 1 + 2 + 3 + 4 bytes: the two refused appends added nothing.
    EXPECT_EQ(s.size(), 10u);
}

TEST(Utf8, QuotedExcerptCutsBetweenWholeCharactersOnOneLine) {
    const std::string e = "\xC3\xA9";  // é, two bytes
    // The bound counts characters, not bytes, and the ellipsis comes on top of it. "ab" and two é
    // cut at 3 keep "ab" and one whole é, where a cut at 3 bytes would split that é. A bad byte
    // uses up one character of the bound, as its replacement does.
    struct Case {
        const char* name;
        std::string text;
        std::size_t max;
        std::string quoted;
    } cases[] = {
        {"short text whole", "8080", 40, "8080"},
        {"exactly the bound whole", "abcd", 4, "abcd"},
        {"long text cut with an ellipsis", std::string(1200, '9'), 5, "99999\u2026"},
        {"a two-byte character is not split", "ab" + e + e, 3, "ab" + e + "\u2026"},
        {"line breaks become blanks", "a\nb\tc", 40, "a b c"},
        {"a bad byte is one replacement character",
         "a\xFF"
         "bc",
         2, "a\uFFFD\u2026"},
    };
    for (const auto& c : cases) {
        const std::string got = quotedExcerpt(c.text, c.max);
        EXPECT_EQ(got, c.quoted) << c.name;
        EXPECT_TRUE(isValidUtf8(got)) << c.name;
    }
}
