/*
 * Checks the rules that turn keystrokes in an address field into well-formed, comma-separated MAC
 * addresses, and the splitting of such a field into a list. One test gives the filter single edits
 * and looks at its raw verdict. Another feeds whole key sequences through `type` and `edit`, so
 * each verdict's result becomes the next edit's input. The last covers the splitter alone.
 */
#include <gtest/gtest.h>

#include "screens/ConnectionRecord.h"

namespace zr {
namespace {

// Applies one edit at the end of the field as the editor would: the filter's verdict, or
// its replacement text.
std::string edit(const std::string& text, const std::string& replacement) {
    // A refusal without replacement text leaves the field as it was, so a stray key simply
    // vanishes.
    const MacFieldEdit e = filterMacFieldEdit(text, replacement);
    if (e.accept) return replacement.empty() ? text.substr(0, text.size() - 1) : text + replacement;
    return e.newText.value_or(text);
}

// A backspace in `keys` becomes an empty replacement, which the filter takes as a delete.
std::string type(std::string text, const std::string& keys) {
    for (char c : keys) text = edit(text, c == '\b' ? "" : std::string(1, c));
    return text;
}

// The `m` in the notes matches the text's length modulo 18, an address plus its comma: 19
// characters give m = 1.
TEST(MacFieldFilter, SingleEdits) {
    struct Case {
        const char* text;
        const char* replacement;
        bool accept;
        const char* newText;  // nullptr: unchanged
    } cases[] = {
        {"", "a", true, nullptr},
        {"a", "A", true, nullptr},
        {"aa", "b", false, "aa:b"},  // m = 2: the separator comes first
        {"aa:bb:cc:dd:ee", "f", false, "aa:bb:cc:dd:ee:f"},
        {"aa:bb:cc:dd:ee:ff", "1", false, "aa:bb:cc:dd:ee:ff,1"},  // m = 17: the next address
        {"aa:bb:cc:dd:ee:ff", ",", true, nullptr},
        {"aa:bb:cc:dd:ee:ff", "g", false, nullptr},  // not hex, not ","
        {"aa:bb:cc:dd:ee:ff", ";", false, nullptr},
        {"aa", ",", false, nullptr},  // "," only after a whole address
        {"", "x", false, nullptr},
        {"aa:b", "", false, "aa"},                                // m = 4: digit and separator go together
        {"aa:", "", false, "a"},                                  // m = 3
        {"aa", "", true, nullptr},                                // m = 2: a plain delete
        {"a", "", true, nullptr},                                 // m = 1, short: plain
        {"aa:bb:cc:dd:ee:ff,1", "", false, "aa:bb:cc:dd:ee:ff"},  // m = 1, L >= 18
        {"aa:bb:cc:dd:ee:ff", "", true, nullptr},                 // m = 17
    };
    for (const auto& c : cases) {
        const MacFieldEdit e = filterMacFieldEdit(c.text, c.replacement);
        EXPECT_EQ(e.accept, c.accept) << "'" << c.text << "' + '" << c.replacement << "'";
        // Comparing optionals keeps "no new text" apart from an empty new text.
        EXPECT_EQ(e.newText, c.newText ? std::optional<std::string>(c.newText) : std::nullopt)
            << "'" << c.text << "' + '" << c.replacement << "'";
    }
}

TEST(MacFieldFilter, TypingSequences) {
    EXPECT_EQ(type("", "aab"), "aa:b");
    EXPECT_EQ(type("", "aab\b"), "aa");
    EXPECT_EQ(type("", "0123456789ab"), "01:23:45:67:89:ab");
    EXPECT_EQ(type("", "0123456789ab1"), "01:23:45:67:89:ab,1");
    EXPECT_EQ(type("", "0123456789ab0123456789ab"), "01:23:45:67:89:ab,01:23:45:67:89:ab");
    // A typed comma and the one inserted before a thirteenth digit end in the same text.
    EXPECT_EQ(type("", "0123456789ab,1"), "01:23:45:67:89:ab,1");
    EXPECT_EQ(type("", "0123456789abz"), "01:23:45:67:89:ab");
}

TEST(MacAddresses, SplitKeepsOrderAndDropsBlanks) {
    EXPECT_EQ(splitMacAddresses("aa:bb:cc:dd:ee:ff"), std::vector<std::string>{"aa:bb:cc:dd:ee:ff"});
    EXPECT_EQ(splitMacAddresses("aa:bb:cc:dd:ee:ff,11:22:33:44:55:66"),
              (std::vector<std::string>{"aa:bb:cc:dd:ee:ff", "11:22:33:44:55:66"}));
    // The space after the comma is trimmed, and the blank piece after the last comma yields no
    // entry.
    EXPECT_EQ(splitMacAddresses("aa:bb:cc:dd:ee:ff, 11:22:33:44:55:66 ,"),
              (std::vector<std::string>{"aa:bb:cc:dd:ee:ff", "11:22:33:44:55:66"}));
    EXPECT_TRUE(splitMacAddresses("").empty());
}

}  // namespace
}  // namespace zr
