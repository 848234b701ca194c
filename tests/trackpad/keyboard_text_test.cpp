/*
 * Checks the string helpers behind the keyboard field, with no screen or connection. Offsets count
 * UTF-16 units while edits count whole characters, so the emoji cases show that a surrogate pair
 * is never split.
 */
#include <gtest/gtest.h>

#include "trackpad/KeyboardText.h"

namespace zr {
namespace {

const std::string kGrin = "\xF0\x9F\x98\x80";   // U+1F600, two UTF-16 units
const std::string kGrin2 = "\xF0\x9F\x98\x81";  // U+1F601: same high surrogate

// A script keeps the common beginning, erases the rest and types the new tail. From " teh cat" to
// " the cat" the shared part is " t", so six characters are erased and six sent.
TEST(KeyboardTextTest, ResyncScriptsByWholeCodePoints) {
    struct Row {
        const char* name;
        std::string from, to;
        std::size_t backspaces;
        std::vector<std::string> tail;
    } rows[] = {
        {"nothing changed", " abc", " abc", 0, {}},
        {"typed at the end", " ab", " abc", 0, {"c"}},
        {"insert in the middle", " abc", " aXbc", 2, {"X", "b", "c"}},
        {"autocorrection", " teh cat", " the cat", 6, {"h", "e", " ", "c", "a", "t"}},
        {"emoji deleted costs one backspace", " a" + kGrin, " a", 1, {}},
        {"emoji typed goes whole", " a", " a" + kGrin, 0, {kGrin}},
        {"emoji changed in its low half is resent whole", " " + kGrin, " " + kGrin2, 1, {kGrin2}},
        {"tab and newline are units of the tail", " ", " a\tb\n", 0, {"a", "\t", "b", "\n"}},
    };
    for (const auto& r : rows) {
        const auto s = resyncScript(r.from, r.to);
        EXPECT_EQ(s.backspaces, r.backspaces) << r.name;
        EXPECT_EQ(s.tail, r.tail) << r.name;
    }
}

TEST(KeyboardTextTest, WholeCharacterEditsAndPrefixes) {
    EXPECT_EQ(dropLastCodePoints(" a" + kGrin, 1), " a");
    EXPECT_EQ(dropLastCodePoints("a", 3), "");
    EXPECT_EQ(dropFirstCodePoints(" hello", 1), "hello");
    EXPECT_EQ(suffixFromUtf16Index("hello", 2), "llo");
    // Index 2 falls on the low half of the emoji, which fills units 1 and 2, so the result starts
    // at the whole character.
    EXPECT_EQ(suffixFromUtf16Index("a" + kGrin + "b", 2), kGrin + "b") << "never half a pair";
    EXPECT_EQ(suffixFromUtf16Index("he", 5), "");
    EXPECT_TRUE(hasPrefixIgnoringCase("Help me", "HE"));
    EXPECT_TRUE(hasPrefixIgnoringCase("hello", "HE"));
    EXPECT_FALSE(hasPrefixIgnoringCase("shell", "HE"));
    EXPECT_FALSE(hasPrefixIgnoringCase("hello", "hello world")) << "a shorter entry does not match";
}

}  // namespace
}  // namespace zr
