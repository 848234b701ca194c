// The tag check in front of every XML parser of ours: it reads characters, whatever the
// document's encoding, so a UTF-16 character whose low byte is '>' (U+4E3E) does not end a tag.
#include <gtest/gtest.h>

#include <string>

#include "platform/PropertyList.h"
#include "platform/XmlMarkup.h"

using namespace zr::platform;

namespace {

std::string utf16(std::u16string_view text, bool bigEndian, bool mark) {
    std::string out;
    if (mark) out += bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
        const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
        out += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return out;
}

/// An element of `n` attributes, each named by U+4E3E and a number.
std::u16string manyAttributes(int n, std::u16string_view element = u"plist") {
    std::u16string s = u"<" + std::u16string(element);
    for (int i = 0; i < n; ++i) {
        s += u" \u4E3E";
        for (char c : std::to_string(i)) s += static_cast<char16_t>(c);
        s += u"=\"\"";
    }
    return s + u"><true/></" + std::u16string(element) + u">";
}

}  // namespace

TEST(XmlMarkup, TheCheckReadsCharactersInEveryEncodingItLetsThrough) {
    const std::u16string sound = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist version=\"1.0\"><dict>"
                                 u"<key>appname</key><string>\u4E3E\u4E3E &gt; \u00E9</string></dict></plist>";
    const std::u16string hostile = manyAttributes(200000);
    struct Row {
        const char* name;
        std::string document;
        bool passes;
    };
    const Row rows[] = {
        {"UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist a=\"1\"><true/></plist>", true},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF<plist><true/></plist>", true},
        {"no declaration", "<plist><true/></plist>", true},
        {"ISO 8859-1 and Windows 1252 named", "<?xml version='1.0' encoding='iso-8859-1'?><a>\xE9</a>", true},
        {"Windows 1252 named", "<?xml version='1.0' encoding='windows-1252'?><a>\x80</a>", true},
        {"UTF-16 little-endian with its mark", utf16(sound, false, true), true},
        {"UTF-16 big-endian with its mark", utf16(sound, true, true), true},
        {"UTF-16 big-endian without a mark", utf16(sound, true, false), true},
        {"UTF-16, U+4E3E in the names of eight attributes", utf16(manyAttributes(8), false, true), true},
        {"UTF-16, 200 000 attributes named by U+4E3E", utf16(hostile, false, true), false},
        {"UTF-16 big-endian, 200 000 attributes", utf16(hostile, true, true), false},
        {"UTF-8, 200 000 attributes named by U+4E3E",
         "<plist" + [] {
             std::string s;
             for (int i = 0; i < 200000; ++i) s += " \xE4\xB8\xBE" + std::to_string(i) + "=''";
             return s;
         }() + "><true/></plist>",
         false},
        {"UTF-16 of an odd length", utf16(sound, false, true) + "<", false},
        {"UTF-16 with a lone surrogate", utf16(u"<a>\xD800</a>", false, true), false},
        {"UTF-32", std::string("\0\0\0<\0\0\0a\0\0\0>", 12), false},
        {"EBCDIC", "\x4C\x6F\xA7\x94", false},
        {"UTF-8 whose declaration switches to UTF-16", "<?xml version='1.0' encoding='UTF-16LE'?>" +
                                                            utf16(u"<a>\u4E3E</a>", false, false),
         false},
        {"an encoding whose bytes may stand for markup", "<?xml version='1.0' encoding='ISO-2022-JP'?><a/>", false},
        {"UTF-16 declaring a single-byte encoding", utf16(u"<?xml version='1.0' encoding='ISO-8859-1'?><a/>", false, true),
         false},
    };
    for (const auto& r : rows) {
        const auto problem = xmlDocumentProblem(r.document, {.maximumAttributes = 32, .namespaceDeclarations = true});
        EXPECT_EQ(!problem, r.passes) << r.name << (problem ? ": " + *problem : "");
    }

    // The property-list reader sees the same characters: the sound UTF-16 lists read, in both
    // orders of bytes, and so they do when their declaration names a single-byte set (the
    // byte-order mark, or the zero bytes, say what they are); the hostile one is refused by the check.
    std::u16string misdeclared = sound;
    misdeclared.replace(misdeclared.find(u"UTF-16"), 6, u"windows-1252");
    for (const auto& text : {sound, misdeclared})
        for (bool bigEndian : {false, true}) {
            auto v = propertyListFromData(dataFromString(utf16(text, bigEndian, !bigEndian)));
            ASSERT_TRUE(v) << v.error().localizedDescription();
            EXPECT_EQ((*v)["appname"].stringValue(), "\u4E3E\u4E3E > \u00E9");
        }
    auto refused = propertyListFromData(dataFromString(utf16(hostile, false, true)));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().localizedDescription().find("too many attributes"), std::string::npos);
}
