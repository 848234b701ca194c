// The media-centre client's lenient Base64: the edge cases of the encoder's line layout, and a
// decoder that skips every byte outside the alphabet wherever it stands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pads/Base64Coding.h"

namespace zr {
namespace {

// Runs Base64EncodeToBuffer and Base64DecodeToBuffer over tables of rows, then joins both
// directions in a round trip through base64EncodedString and dataFromBase64String. The encoder's
// table fixes padding and the place of a line break; the decoder's table fixes what is skipped and
// what a short last group yields. Inputs whose length is the point come from counting, and textOf
// makes decoded bytes comparable with text.
std::string textOf(const platform::Data& d) { return std::string(d.begin(), d.end()); }

// Bytes 3, 10, 17 and so on, wrapping at 256: index 48 gives 339, stored as 83. The odd step keeps
// values distinct for up to 256 bytes, so a swapped byte shows.
platform::Data counting(std::size_t n) {
    platform::Data d(n);
    for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return d;
}

TEST(Base64Coding, EncoderGroupsAndLines) {
    struct Row {
        const char* name;
        platform::Data input;
        bool separateLines;
        std::string expected;
    };
    // 48 bytes are 16 groups of three, hence 64 characters. The encoder makes this text itself, so
    // rows built on it check the layout, while the literal rows check the alphabet.
    const std::string line64 = *Base64EncodeToBuffer(counting(48), false);
    const std::vector<Row> rows = {
        {"three bytes, four characters", platform::dataFromString("ABC"), false, "QUJD"},
        {"two bytes, one pad", platform::dataFromString("AB"), false, "QUI="},
        {"one byte, two pads", platform::dataFromString("A"), false, "QQ=="},
        {"no bytes, no text", {}, true, ""},
        {"48 bytes fill one line without a break", counting(48), true, line64},
        {"a 49th byte goes on a line of its own", counting(49), true,
         line64 + "\r\n" + Base64EncodeToBuffer(platform::Data{counting(49)[48]}, false).value()},
        {"without separation no break at all", counting(49), false, *Base64EncodeToBuffer(counting(49), false)},
        {"high bytes", platform::Data{0xFF, 0xFE, 0x80}, false, "//6A"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto text = Base64EncodeToBuffer(row.input, row.separateLines);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, row.expected);
    }
    EXPECT_EQ(line64.size(), 64u);
    const std::string two = *Base64EncodeToBuffer(counting(49), true);
    EXPECT_EQ(two.size(), 64u + 2 + 4);
    EXPECT_EQ(two.substr(two.size() - 2), "==");
    // The second line starts at 66: 64 characters and the two of the break.
    EXPECT_EQ(two.find("\r\n", 66), std::string::npos) << "no break after the last line";
    // 96 bytes: two full lines, one break between them, none after.
    EXPECT_EQ(Base64EncodeToBuffer(counting(96), true)->size(), 64u * 2 + 2);
}

TEST(Base64Coding, DecoderSkipsWhatIsNotAlphabet) {
    struct Row {
        const char* name;
        std::string text;
        std::string expected;
    };
    std::string high = "QU";
    for (int b = 0x80; b <= 0xFF; ++b) high += static_cast<char>(b);
    high += "JD";
    // A character carries 6 bits: two hold one byte (12 bits), three hold two (18), and a lone one
    // holds none.
    const std::vector<Row> rows = {
        {"one group", "QUJD", "ABC"},
        {"group and line break", "QUJD\r\n", "ABC"},
        {"blank inside the group", "QU JD", "ABC"},
        {"three characters with pad", "QUI=", "AB"},
        {"three characters without pad", "QUI", "AB"},
        {"two characters with pads", "QQ==", "A"},
        {"two characters without pads", "QQ", "A"},
        {"a lone character gives nothing", "Q", ""},
        {"bytes 0x80 to 0xFF are skipped", high, "ABC"},
        {"padding in the middle is skipped too", "QU==JD", "ABC"},
        {"no alphabet at all", "==\r\n\t *", ""},
        {"empty", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(textOf(Base64DecodeToBuffer(row.text)), row.expected);
    }
    EXPECT_EQ(textOf(Base64DecodeToBuffer("QUJD")), "ABC") << "NUL-terminated form measures the text";
    EXPECT_TRUE(Base64DecodeToBuffer(static_cast<const char*>(nullptr)).empty());
}

TEST(Base64Coding, RoundTripAndTheDataCategory) {
    // 0 to 3 cover the remainders of a group, 47 to 50 surround the 48-byte line, and 200 spans
    // several lines.
    for (std::size_t n : {0u, 1u, 2u, 3u, 47u, 48u, 49u, 50u, 200u}) {
        SCOPED_TRACE(n);
        const platform::Data input = counting(n);
        EXPECT_EQ(dataFromBase64String(base64EncodedString(input)), input);
    }
    EXPECT_EQ(textOf(dataFromBase64String("QUJD")), "ABC");
    // Stricter than Base64DecodeToBuffer, which skips such high bytes and would still give ABC.
    EXPECT_TRUE(dataFromBase64String("QUJD\xC3\xA9").empty()) << "a string that is not pure ASCII gives no bytes";
}

}  // namespace
}  // namespace zr
