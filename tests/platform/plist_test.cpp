#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include <malloc.h>

#include <plist/plist.h>

#include "common/ProcessFootprint.h"
#include "TempDir.h"
#include "platform/PropertyList.h"
#include "platform/Utf8.h"

using namespace zr::platform;
using zr::testing::TempDir;

namespace {

Data plistDataOf(std::string_view s) { return dataFromString(s); }

Data allBytes() {
    Data d;
    for (int i = 0; i < 256; ++i) d.push_back(static_cast<std::uint8_t>(i));
    return d;
}

// Equal and of the same type all the way down (operator== lets 2 equal 2.0).
bool sameTypes(const Value& a, const Value& b) {
    if (a.type() != b.type()) return false;
    if (auto x = a.asArray()) {
        auto y = b.asArray();
        for (std::size_t i = 0; i < x->count(); ++i)
            if (!sameTypes(x->objectAtIndex(i), y->objectAtIndex(i))) return false;
    }
    if (auto x = a.asDictionary()) {
        bool same = true;
        x->forEach([&](const std::string& k, const Value& v) { same = same && sameTypes(v, b[k]); });
        return same;
    }
    return true;
}

}  // namespace

TEST(PropertyList, RoundTripOfEveryType) {
    struct Row { const char* name; Value value; bool wholeSecondsInXml; };
    const Row rows[] = {
        {"true", Value(true), true},
        {"false", Value(false), true},
        {"zero", Value(0), true},
        {"negative", Value(-5), true},
        {"int64 max", Value(INT64_MAX), true},
        {"int64 min", Value(INT64_MIN), true},
        {"real", Value(0.1), true},
        {"integral real stays real", Value(2.0), true},
        {"huge real", Value(-2.5e300), true},
        {"infinity", Value(HUGE_VAL), true},
        {"minus infinity", Value(-HUGE_VAL), true},
        {"empty string", Value(""), true},
        {"markup and unicode", Value("a<&>\"' é ✓ 😀\n\ttab"), true},
        {"empty data", Value(Data{}), true},
        {"all byte values", Value(allBytes()), true},
        {"date", Value(Date{400'000'000}), true},
        {"date before 2001", Value(Date{-86'400 * 365}), true},
        {"fractional date", Value(Date{12.25}), false},
        {"empty array", Value::array(), true},
        {"empty dictionary", Value::dictionary(), true},
        {"nested", Value::dictionary({{"list", Value::array({1, "two", 3.5, Value::array({false})})},
                                      {"z", Value::dictionary({{"inner", Value(Date{1})}})},
                                      {"", "empty key"}}),
         true},
    };
    for (const auto& r : rows) {
        for (auto format : {PropertyListFormat::XML, PropertyListFormat::Binary}) {
            const char* fname = format == PropertyListFormat::XML ? "xml" : "binary";
            auto bytes = dataFromPropertyList(r.value, format);
            ASSERT_TRUE(bytes) << r.name << " " << fname << ": " << bytes.error().localizedDescription();
            auto back = propertyListFromData(*bytes);
            ASSERT_TRUE(back) << r.name << " " << fname << ": " << back.error().localizedDescription();
            if (format == PropertyListFormat::XML && !r.wholeSecondsInXml) {
                // XML dates carry whole seconds, as the platform writes them.
                EXPECT_EQ(back->asDate()->secondsSinceReferenceDate,
                          std::floor(r.value.asDate()->secondsSinceReferenceDate))
                    << r.name;
                continue;
            }
            EXPECT_EQ(*back, r.value) << r.name << " " << fname << ": " << back->description();
            EXPECT_TRUE(sameTypes(*back, r.value)) << r.name << " " << fname;
        }
    }
}

TEST(PropertyList, ReadsWhatThePlatformToolsWrite) {
    // As the platform's own tools write an XML property list: tabs, a DOCTYPE,
    // base64 data broken over lines, a date in ISO 8601 with "Z".
    const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>LastConnection</key>
	<dict>
		<key>address</key>
		<data>
		EAIWDMCoAQIAAAAAAAAAAA==
		</data>
		<key>hostname</key>
		<string>imac.local</string>
	</dict>
	<key>TerminateTime</key>
	<date>2011-03-14T15:09:26Z</date>
	<key>isMac</key>
	<true/>
	<key>port</key>
	<integer>5900</integer>
	<key>sensitivity</key>
	<real>1.5</real>
	<key>tabs</key>
	<array>
		<string>Keyboard</string>
		<false/>
	</array>
</dict>
</plist>
)";
    auto v = propertyListFromData(plistDataOf(xml));
    ASSERT_TRUE(v) << v.error().localizedDescription();
    const Data address = {0x10, 0x02, 0x16, 0x0c, 0xc0, 0xa8, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(*(*v)["LastConnection"]["address"].asData(), address);
    EXPECT_EQ((*v)["LastConnection"]["hostname"].stringValue(), "imac.local");
    // 2011-03-14T15:09:26Z is Unix time 1300115366.
    EXPECT_EQ((*v)["TerminateTime"].asDate()->unixTime(), 1300115366.0);
    EXPECT_EQ((*v)["isMac"].asBool(), true);
    EXPECT_EQ((*v)["port"].asInteger(), 5900);
    EXPECT_EQ((*v)["sensitivity"].asReal(), 1.5);
    EXPECT_EQ((*v)["tabs"].count(), 2u);
    EXPECT_EQ((*v)["tabs"][1].asBool(), false);
    EXPECT_TRUE(v->asMutableDictionary()) << "read collections are mutable";
}

TEST(PropertyList, ReadsABinaryPlistBuiltByHand) {
    // bplist00 laid out byte by byte as the format defines it (not by our
    // writer): {a = 1; d = <010203>; t = date 300000000.5 s after 2001}.
    const Data bin = {
        0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30,              // "bplist00"
        0xd3, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,                    // dict of 3: keys 1-3, values 4-6
        0x51, 0x61, 0x51, 0x64, 0x51, 0x74,                          // "a", "d", "t"
        0x10, 0x01,                                                  // integer 1
        0x43, 0x01, 0x02, 0x03,                                      // data, 3 bytes
        0x33, 0x41, 0xb1, 0xe1, 0xa3, 0x00, 0x80, 0x00, 0x00,        // date (big-endian double)
        0x08, 0x0f, 0x11, 0x13, 0x15, 0x17, 0x1b,                    // offset table
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01,              // trailer: sizes of offsets, refs
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07,              // 7 objects
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              // top object 0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x24,              // offset table at 36
    };
    auto v = propertyListFromData(bin);
    ASSERT_TRUE(v) << v.error().localizedDescription();
    EXPECT_EQ(*v, Value::dictionary({{"a", 1}, {"d", Value(Data{1, 2, 3})}, {"t", Value(Date{300000000.5})}}));
}

// Another writer may order keys as it likes and repeat one: read as if set one after another.
TEST(PropertyList, KeysComeInAnyOrderAndTheLastOfEqualKeysWins) {
    auto v = propertyListFromData(plistDataOf(
        "<plist><dict><key>c</key><integer>1</integer><key>a</key><integer>2</integer><key>c</key>"
        "<integer>3</integer><key>b</key><dict/><key>a</key><integer>4</integer></dict></plist>"));
    ASSERT_TRUE(v) << v.error().localizedDescription();
    EXPECT_EQ(*v, Value::dictionary({{"a", 4}, {"b", Value::dictionary()}, {"c", 3}}));
    EXPECT_EQ(v->asDictionary()->keys(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(PropertyList, CorruptInputGivesAnError) {
    const Value sample = Value::dictionary(
        {{"a", Value::array({1, 2.5, "three", Value(Date{7}), Value(plistDataOf("data"))})}, {"b", true}});
    const Data xml = *dataFromPropertyList(sample, PropertyListFormat::XML);
    const Data bin = *dataFromPropertyList(sample, PropertyListFormat::Binary);

    std::string deep = "<plist>";
    for (int i = 0; i < 10000; ++i) deep += "<array>";
    for (int i = 0; i < 10000; ++i) deep += "</array>";
    deep += "</plist>";

    // {"a\0" = 1} by hand, its key a UTF-16 and an ASCII string holding a NUL: the parser
    // underneath aborts the process on such a key, so it must never see one.
    auto nulKey = [](std::uint8_t marker, Data key) {
        Data b = plistDataOf("bplist00");
        b.insert(b.end(), {0xd1, 0x01, 0x02, marker});
        b.insert(b.end(), key.begin(), key.end());
        std::uint8_t value = static_cast<std::uint8_t>(b.size());
        b.insert(b.end(), {0x10, 0x01});
        std::uint8_t table = static_cast<std::uint8_t>(b.size());
        b.insert(b.end(), {0x08, 0x0b, value, 0, 0, 0, 0, 0, 0, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 3,
                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, table});
        return b;
    };

    struct Row { const char* name; Data bytes; };
    const Row rows[] = {
        {"binary UTF-16 key with NUL", nulKey(0x62, {0x00, 0x61, 0x00, 0x00})},
        {"binary ASCII key with NUL", nulKey(0x52, {0x61, 0x00})},
        {"empty", {}},
        {"text", plistDataOf("hello, world")},
        {"binary magic only", plistDataOf("bplist00")},
        {"binary cut in half", Data(bin.begin(), bin.begin() + static_cast<long>(bin.size() / 2))},
        {"binary without trailer", Data(bin.begin(), bin.end() - 8)},
        {"xml cut in half", Data(xml.begin(), xml.begin() + static_cast<long>(xml.size() / 2))},
        {"mismatched tags", plistDataOf("<plist><array><dict></array></dict></plist>")},
        {"nested too deeply", plistDataOf(deep)},
    };
    for (const auto& r : rows) {
        auto v = propertyListFromData(r.bytes);
        ASSERT_FALSE(v) << r.name << " parsed as " << v->description();
        EXPECT_EQ(v.error().domain, kCocoaErrorDomain) << r.name;
        EXPECT_EQ(v.error().code, kPropertyListReadCorruptError) << r.name;
    }

    // Every truncation and random damage of a binary plist either parses or is
    // refused; nothing crashes.
    for (std::size_t n = 0; n < bin.size(); ++n) (void)propertyListFromData(Data(bin.begin(), bin.begin() + n));
    std::mt19937 rng(42);
    for (int i = 0; i < 3000; ++i) {
        Data damaged = (i % 2) ? bin : xml;
        for (int k = 0; k < 3; ++k) damaged[rng() % damaged.size()] = static_cast<std::uint8_t>(rng());
        (void)propertyListFromData(damaged);
    }
}

TEST(PropertyList, ValuesWithoutPlistFormAreRefused) {
    struct Row { const char* name; Value value; };
    using namespace std::string_literals;
    const Row rows[] = {
        {"null", Value()},
        {"null in array", Value::array({1, Value()})},
        {"string with NUL", Value("a\0b"s)},
        {"date far in the future", Value(Date{1e12})},
    };
    for (const auto& r : rows) {
        auto d = dataFromPropertyList(r.value);
        ASSERT_FALSE(d) << r.name;
        EXPECT_EQ(d.error().code, kPropertyListWriteInvalidError) << r.name;
    }
}

TEST(PropertyList, FilesAreWrittenSortedAndOnlyWhenChanged) {
    TempDir tmp;
    auto f = tmp / "settings.plist";
    Value v = Value::dictionary({{"zeta", 1}, {"alpha", "x"}, {"mid", Value::array({true})}});
    auto w = writePropertyListFile(v, f);
    ASSERT_TRUE(w);
    EXPECT_EQ(*w, WriteOutcome::Written);
    auto again = writePropertyListFile(v.deepMutableCopy(), f);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, WriteOutcome::Unchanged);

    auto text = stringFromData(*readFile(f));
    EXPECT_LT(text.find("alpha"), text.find("mid"));
    EXPECT_LT(text.find("mid"), text.find("zeta"));

    auto back = readPropertyListFile(f);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);

    ASSERT_TRUE(writeFileAtomically(f, std::string_view("<plist><dict>")));
    auto bad = readPropertyListFile(f);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, kPropertyListReadCorruptError);
    EXPECT_NE(bad.error().localizedDescription().find("settings.plist"), std::string::npos);
    EXPECT_EQ(readPropertyListFile(tmp / "missing.plist").error().code, ENOENT);
}

namespace {

std::string nestedXml(std::size_t depth, const std::string& between = "") {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    for (std::size_t i = 0; i < depth; ++i) s += "<array>" + between;
    for (std::size_t i = 0; i < depth; ++i) s += "</array>";
    return s + "</plist>\n";
}

/// A binary list of `count` arrays laid out by hand; array i refers to `refsOf(i)` (objects
/// past the last are not referred to), the last array is empty. Offsets and references are
/// four bytes wide; with `wideCounts` every count follows its marker as a 16-byte integer.
Data binaryArrays(std::uint32_t count, const std::function<std::vector<std::uint32_t>(std::uint32_t)>& refsOf,
                  bool wideCounts = false) {
    Data b = plistDataOf("bplist00");
    std::vector<std::uint32_t> offsets;
    auto put32 = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        offsets.push_back(static_cast<std::uint32_t>(b.size()));
        const auto refs = i + 1 < count ? refsOf(i) : std::vector<std::uint32_t>{};
        if (wideCounts) {
            b.insert(b.end(), {0xAF, 0x14});
            b.insert(b.end(), 15, 0);
            b.push_back(static_cast<std::uint8_t>(refs.size()));
        } else {
            b.push_back(static_cast<std::uint8_t>(0xA0 | refs.size()));
        }
        for (auto r : refs) put32(r);
    }
    const auto table = static_cast<std::uint32_t>(b.size());
    for (auto o : offsets) put32(o);
    b.insert(b.end(), {0, 0, 0, 0, 0, 0, 4, 4, 0, 0, 0, 0});
    put32(count);
    b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    put32(table);
    return b;
}

/// A binary array referring `times` times to one ASCII string of `size` bytes.
Data sharedString(std::uint32_t size, std::uint8_t times) {
    Data b = plistDataOf("bplist00");
    b.insert(b.end(), {0xAF, 0x10, times});
    for (int i = 0; i < times; ++i) b.insert(b.end(), {0, 0, 0, 1});
    const auto string = static_cast<std::uint32_t>(b.size());
    b.insert(b.end(), {0x5F, 0x12, static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
                       static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)});
    b.insert(b.end(), size, 'x');
    const auto table = static_cast<std::uint32_t>(b.size());
    for (std::uint32_t o : {8u, string})
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(o >> s));
    b.insert(b.end(), {0, 0, 0, 0, 0, 0, 4, 4, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(table >> s));
    return b;
}

}  // namespace

// Deep documents once overflowed the stack of a recursive parser and killed the process; the
// inline document type and the 16-byte counts slipped past the check that stood in front of
// it. Shared objects are built each time they are referred to, and counted so.
TEST(PropertyList, HostileShapesAreRefused) {
    auto chain = [](std::uint32_t i) { return std::vector<std::uint32_t>{i + 1}; };
    std::string wide = "<plist><array>";
    for (int i = 0; i < 100000; ++i) wide += "<true/>";
    wide += "</array></plist>";
    std::string tooWide = "<plist><array>";
    for (std::uint64_t i = 0; i <= kPropertyListMaxValues; ++i) tooWide += "<true/>";
    tooWide += "</array></plist>";
    std::string attributes = "<plist";
    for (int i = 0; i < 500000; ++i) attributes += " a" + std::to_string(i) + "=''";
    attributes += "><true/></plist>";
    std::string namespaces = "<plist>";
    for (int i = 0; i < 512; ++i) namespaces += "<array xmlns:a='x' xmlns:b='y'>";
    for (int i = 0; i < 200000; ++i) namespaces += "<true/>";
    for (int i = 0; i < 512; ++i) namespaces += "</array>";
    namespaces += "</plist>";
    // A value may hold '>': the tag goes on behind it.
    std::string attributesPastQuotedBrackets = "<plist";
    for (int i = 0; i < 100000; ++i) attributesPastQuotedBrackets += " a" + std::to_string(i) + "=\">\"";
    attributesPastQuotedBrackets += "><true/></plist>";
    std::string hiddenInComments = "<plist><array><!--";
    for (int i = 0; i < 200000; ++i) hiddenInComments += "<array>";
    hiddenInComments += "--><string><![CDATA[</array></array>]]></string></array></plist>";

    struct Row {
        const char* name;
        Data bytes;
        bool parses;
    };
    const Row rows[] = {
        {"XML, 200 000 nested arrays (3 MB)", plistDataOf(nestedXml(200000)), false},
        {"XML, nested to the limit", plistDataOf(nestedXml(kPropertyListMaxDepth)), true},
        {"XML, one level past the limit", plistDataOf(nestedXml(kPropertyListMaxDepth + 2)), false},
        {"XML, comments holding tags between levels", plistDataOf(nestedXml(100, "<!-- <array> -->")), true},
        {"XML, 200 000 tags inside a comment and CDATA", plistDataOf(hiddenInComments), true},
        {"XML, 100 000 values side by side", plistDataOf(wide), true},
        {"XML, more values than the limit", plistDataOf(tooWide), false},
        {"XML, larger than the size bound", Data(kPropertyListMaxBytes + 1, ' '), false},
        {"XML, an element of 500 000 attributes", plistDataOf(attributes), false},
        {"XML, namespaces declared on 512 levels above 200 000 values", plistDataOf(namespaces), false},
        {"XML, 100 000 attributes whose values hold '>'", plistDataOf(attributesPastQuotedBrackets), false},
        {"XML, a namespace behind a value holding '>'",
         plistDataOf("<plist><array a='>' xmlns:b='c'><true/></array></plist>"), false},
        {"XML, '>' and \"xmlns\" inside values", plistDataOf("<plist a='>xmlns' b=\"'\"><true/></plist>"), true},
        {"XML, '=' and '<' in text and comments", plistDataOf("<plist><array><string>==========&lt;</string>"
                                                              "<!-- <a b=1 c=2 d=3 e=4 f=5 g=6 h=7 i=8 j=9> -->"
                                                              "<data>AAA=</data></array></plist>"),
         true},
        {"XML, an inline document type whose brackets nest, hiding 200 000 arrays",
         plistDataOf("<!DOCTYPE plist [ [ ]>\n" + nestedXml(200000) + "]>\n"), false},
        {"XML, an inline document type declaring entities",
         plistDataOf("<!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                     "<plist><string>&b;&b;</string></plist>"),
         false},
        {"XML, a document type naming its definition, as written",
         plistDataOf("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                     "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"><plist><true/></plist>"),
         true},
        {"binary, 100 000 nested arrays (0.9 MB)", binaryArrays(100000, chain), false},
        {"binary, 100 000 nested arrays, counts of 16 bytes", binaryArrays(100000, chain, true), false},
        {"binary, nested to the limit", binaryArrays(kPropertyListMaxDepth + 1, chain), true},
        {"binary, nested to the limit, counts of 16 bytes", binaryArrays(kPropertyListMaxDepth + 1, chain, true),
         false},
        {"binary, one level past the limit", binaryArrays(kPropertyListMaxDepth + 2, chain), false},
        {"binary, 64 arrays each holding the next twice",
         binaryArrays(64, [](std::uint32_t i) { return std::vector<std::uint32_t>{i + 1, i + 1}; }), false},
        {"binary, an array holding itself",
         binaryArrays(2, [](std::uint32_t) { return std::vector<std::uint32_t>{0}; }), false},
        {"binary, 17 arrays each holding the next twice (the most values allowed)",
         binaryArrays(18, [](std::uint32_t i) { return std::vector<std::uint32_t>{i + 1, i + 1}; }), true},
        {"binary, a 1 MiB string referred to 31 times", sharedString(1u << 20, 31), true},
        {"binary, a 1 MiB string referred to 33 times (past the byte bound)", sharedString(1u << 20, 33), false},
        {"binary, a reference past the objects",
         binaryArrays(2, [](std::uint32_t) { return std::vector<std::uint32_t>{7}; }), false},
    };
    for (const auto& r : rows) {
        auto v = propertyListFromData(r.bytes);
        EXPECT_EQ(v.ok(), r.parses) << r.name << (v ? "" : ": " + v.error().localizedDescription());
        if (!v) {
            EXPECT_EQ(v.error().code, kPropertyListReadCorruptError) << r.name;
        }
    }
}

// A settings or profile file of that shape is an unreadable file like any other.
TEST(PropertyList, ADeepFileIsAnUnreadableFile) {
    TempDir dir;
    const auto file = dir.path() / "trackpad.plist";
    const Data deep = plistDataOf(nestedXml(200000));
    ASSERT_TRUE(writeFileAtomically(file, deep).ok());
    auto v = readPropertyListFile(file);
    ASSERT_FALSE(v);
    EXPECT_NE(v.error().localizedDescription().find("trackpad.plist"), std::string::npos);
}

// No file is written that the readers refuse: a value at each of their bounds is written and
// reads back; one past a bound is refused with the bound in words, and the file stays as it
// was. Counted as the readers count, in the form the file takes: a binary file (a string with a
// control character makes one) holds a string once however often it is referred to, and the
// reader counts each reference; an XML file's escapes make it larger than its text.
TEST(PropertyList, NoFileIsWrittenThatTheReadersRefuse) {
    auto trues = [](std::uint64_t n, std::optional<Value> last = std::nullopt) {
        std::vector<Value> items(n, Value(true));
        if (last) items.back() = *last;
        return Value::array(std::move(items));
    };
    // `copies` references to one string of a mebibyte, which holds a control character, and
    // `more` bytes in a string of their own.
    auto referred = [](std::size_t copies, std::size_t more = 0) {
        std::vector<Value> items(copies, Value(std::string((std::size_t{1} << 20) - 1, 'x') + "\x01"));
        if (more) items.emplace_back(std::string(more, '\x02'));
        return Value::array(std::move(items));
    };
    auto nested = [](int depth) {
        Value v = Value::array();
        for (int i = 0; i < depth; ++i) v = Value::array({v});
        return v;
    };
    const std::size_t mebibyte = std::size_t{1} << 20;
    struct Row {
        const char* name;
        std::function<Value()> make;
        const char* refusal;  // in the message; null: written
        bool large = false;   // written and read whole, or tens of megabytes: not in the address tree
    } rows[] = {
        {"XML, values at the bound", [&] { return trues(kPropertyListMaxValues - 1); }, nullptr, true},
        {"XML, one value past", [&] { return trues(kPropertyListMaxValues); },
         "262145 values, past the 262144 a file may hold"},
        {"binary, values at the bound", [&] { return trues(kPropertyListMaxValues - 1, Value("\x01")); }, nullptr,
         true},
        {"binary, one value past", [&] { return trues(kPropertyListMaxValues, Value("\x01")); }, "262145 values"},
        {"binary, one string referred to up to the byte bound", [&] { return referred(31, mebibyte); }, nullptr, true},
        {"binary, one byte past", [&] { return referred(31, mebibyte + 1); }, "33554433 bytes of text and data", true},
        {"XML, text within the bound escaped past the file size",
         [&] { return Value::array({Value(std::string(7 * mebibyte, '&'))}); }, "a file of", true},
        {"nested to the depth bound", [&] { return nested(kPropertyListMaxDepth); }, nullptr},
        {"nested one past", [&] { return nested(kPropertyListMaxDepth + 1); }, "nested 513 deep"},
    };
    TempDir dir;
    const auto file = dir.path() / "list.plist";
    const Value before = Value::array({Value("as it was")});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.large && zr::testing::kAddressSanitized) continue;
        ASSERT_TRUE(writePropertyListFile(before, file).ok());
        const Value value = row.make();
        const auto why = propertyListPastReadBounds(value);
        auto written = writePropertyListFile(value, file);
        if (!row.refusal) {
            EXPECT_EQ(why, std::nullopt);
            ASSERT_TRUE(written.ok()) << written.error().localizedDescription();
            auto read = readPropertyListFile(file);
            ASSERT_TRUE(read.ok()) << read.error().localizedDescription();
            EXPECT_TRUE(*read == value);
            continue;
        }
        ASSERT_TRUE(why.has_value());
        EXPECT_NE(why->find(row.refusal), std::string::npos) << *why;
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().code, kPropertyListWriteInvalidError);
        EXPECT_NE(written.error().localizedDescription().find(*why), std::string::npos)
            << written.error().localizedDescription();
        EXPECT_TRUE(*readPropertyListFile(file) == before);
    }
}

namespace {

/// What libplist's reader makes of `bytes` (XML or binary), as a Value; nothing when it refuses.
std::optional<Value> libplistRead(const Data& bytes) {
    plist_t root = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &root);
    if (!root) return std::nullopt;
    std::function<Value(plist_t)> convert = [&](plist_t n) -> Value {
        switch (plist_get_node_type(n)) {
            case PLIST_BOOLEAN: {
                std::uint8_t b = 0;
                plist_get_bool_val(n, &b);
                return Value(b != 0);
            }
            case PLIST_UINT: {
                std::uint64_t u = 0;
                plist_get_uint_val(n, &u);
                return Value(static_cast<std::int64_t>(u));
            }
            case PLIST_UID: {
                std::uint64_t u = 0;
                plist_get_uid_val(n, &u);
                return Value(static_cast<std::int64_t>(u));
            }
            case PLIST_REAL: {
                double d = 0;
                plist_get_real_val(n, &d);
                return Value(d);
            }
            case PLIST_STRING:
            case PLIST_KEY: {
                char* s = nullptr;
                if (plist_get_node_type(n) == PLIST_KEY) plist_get_key_val(n, &s);
                else plist_get_string_val(n, &s);
                std::string text(s ? s : "");
                std::free(s);
                return Value(std::move(text));
            }
            case PLIST_DATA: {
                char* d = nullptr;
                std::uint64_t length = 0;
                plist_get_data_val(n, &d, &length);
                Data data(d, d + length);
                std::free(d);
                return Value(std::move(data));
            }
            case PLIST_DATE: {
                std::int32_t sec = 0, usec = 0;
                plist_get_date_val(n, &sec, &usec);
                return Value(Date{sec + usec / 1e6});
            }
            case PLIST_ARRAY: {
                std::vector<Value> items;
                for (std::uint32_t i = 0; i < plist_array_get_size(n); ++i)
                    items.push_back(convert(plist_array_get_item(n, i)));
                return Value::array(std::move(items));
            }
            case PLIST_DICT: {
                Value d = Value::dictionary();
                plist_dict_iter it = nullptr;
                plist_dict_new_iter(n, &it);
                while (true) {
                    char* k = nullptr;
                    plist_t v = nullptr;
                    plist_dict_next_item(n, it, &k, &v);
                    if (!k) break;
                    d.asMutableDictionary()->setObjectForKey(convert(v), k);
                    std::free(k);
                }
                std::free(it);
                return d;
            }
            default: return Value();
        }
    };
    Value v = convert(root);
    plist_free(root);
    return v;
}

std::string replaced(std::string s, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
    return s;
}

}  // namespace

// Whatever a list holds, what the app writes reads back the same, by our reader and by
// libplist's (the one earlier versions read with, and what other programs read like); and the
// XML earlier versions wrote (libplist's writer, carriage returns raw) reads the same as well.
// Macros once lost every entry over a control character: written raw into XML, which the
// reader of the day refused whole.
TEST(PropertyList, EveryValueReadsBackInBothFormsAsLibplistReadsIt) {
    std::string controls;
    for (char c = 1; c < 0x20; ++c) controls += c;
    const Value shared = Value::array({"shared", Value::dictionary({{"inner", 1}})});
    struct Row {
        const char* name;
        Value value;
        bool xmlFile;  // written to a file as XML (else binary: XML cannot carry it)
    };
    const Row rows[] = {
        {"every control character", Value::array({Value(controls)}), false},
        {"a macro step after a control character",
         Value::array({Value::dictionary({{"text", "Paste"}, {"action", "[CTRL+V]\x01;;done"}})}), false},
        {"a carriage return", Value::array({Value("one\rtwo")}), true},
        {"CR LF and a lone LF", Value::array({Value("one\r\ntwo\nthree\r")}), true},
        {"U+FFFE and U+FFFF", Value::array({Value("a\xEF\xBF\xBE" "b\xEF\xBF\xBF")}), false},
        {"a control character in a key", Value::dictionary({{"k\x02", "v"}}), false},
        {"a carriage return in a key", Value::dictionary({{"k\r", "v"}}), true},
        {"empty string, array and dictionary",
         Value::dictionary({{"", ""}, {"a", Value::array()}, {"d", Value::dictionary()}}), true},
        {"large and negative integers",
         Value::array({Value(INT64_MAX), Value(INT64_MIN), Value(-1), Value(std::int64_t{1} << 32), Value(0)}), true},
        {"dates", Value::array({Value(Date{0}), Value(Date{-86'400.0 * 365 * 30}), Value(Date{700'000'000})}), true},
        {"data", Value::array({Value(Data{}), Value(Data{0, 0xFF, 0x0D, 0x0A}), Value(allBytes())}), true},
        {"nested shared objects",
         Value::dictionary({{"a", shared}, {"b", Value::array({shared, shared})}, {"c", Value::array({shared})}}),
         true},
        {"markup characters", Value::array({Value("<&>\"' ]]> &amp; é ✓ 😀\t")}), true},
    };
    TempDir tmp;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        for (auto format : {PropertyListFormat::XML, PropertyListFormat::Binary}) {
            const char* fname = format == PropertyListFormat::XML ? "xml" : "binary";
            auto bytes = dataFromPropertyList(r.value, format);
            ASSERT_TRUE(bytes) << fname << ": " << bytes.error().localizedDescription();
            auto back = propertyListFromData(*bytes);
            ASSERT_TRUE(back) << fname << ": " << back.error().localizedDescription();
            EXPECT_EQ(*back, r.value) << fname << ": " << back->description();
            EXPECT_TRUE(sameTypes(*back, r.value)) << fname;
            EXPECT_EQ(libplistRead(*bytes), std::optional<Value>(r.value)) << fname << " by libplist";
        }
        const Data earlier = dataFromString(
            replaced(stringFromData(*dataFromPropertyList(r.value, PropertyListFormat::XML)), "&#13;", "\r"));
        auto fromEarlier = propertyListFromData(earlier);
        ASSERT_TRUE(fromEarlier) << "as earlier versions wrote it: " << fromEarlier.error().localizedDescription();
        EXPECT_EQ(*fromEarlier, r.value) << "as earlier versions wrote it";
        EXPECT_EQ(*fromEarlier, libplistRead(earlier).value_or(Value())) << "as libplist reads what they wrote";

        const auto file = tmp / "macros.plist";
        ASSERT_TRUE(writePropertyListFile(r.value, file));
        const Data written = *readFile(file);
        EXPECT_EQ(stringFromData(written).starts_with("bplist00"), !r.xmlFile);
        auto fromFile = readPropertyListFile(file);
        ASSERT_TRUE(fromFile) << fromFile.error().localizedDescription();
        EXPECT_EQ(*fromFile, r.value);
        EXPECT_EQ(libplistRead(written).value_or(Value()), r.value) << "the file by libplist";
    }
}

// Lists made by other programs and earlier versions hold forms an XML parser refuses or changes;
// libplist, which read them before, is the reference. Where it reads a form but loses part of it
// (the bytes of Base64 cut short of its padding, the time of a date, a time-zone offset) or makes
// a string that is no UTF-8 of it, the row says so and we keep what the form means.
TEST(PropertyList, ReadsTheLenientFormsLibplistRead) {
    using namespace std::string_literals;
    struct Row {
        const char* name;
        std::string document;
        Value value;
        const char* unlikeLibplist = nullptr;  // what libplist makes of it instead
    };
    // 2011-03-14 15:09:26 UTC.
    const Value pi = Value(Date::fromUnix(1300115366));
    const auto in = [](const std::string& body) { return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">" + body + "</plist>\n"; };
    const Row rows[] = {
        {"raw control characters", in("<string>a\x01 b\x1f c\x0b</string>"), Value("a\x01 b\x1f c\x0b")},
        {"a raw carriage return and CR LF", in("<string>a\rb\r\nc</string>"), Value("a\rb\r\nc")},
        {"raw U+FFFE and U+FFFF", in("<string>\xEF\xBF\xBE\xEF\xBF\xBF</string>"), Value("\xEF\xBF\xBE\xEF\xBF\xBF")},
        {"character references", in("<string>&#1;&#13;&#x41;&lt;&amp;&gt;&quot;&apos;</string>"), Value("\x01\rA<&>\"'")},
        {"CDATA and a comment in a string", in("<string>x<![CDATA[<&>]]><!-- c -->y</string>"), Value("x<&>y")},
        {"an empty integer", in("<array><integer/><integer></integer></array>"), Value::array({0, 0})},
        {"integers with blanks, signs, hexadecimal and octal",
         in("<array><integer> 12 </integer><integer>+5</integer><integer>-0x10</integer><integer>010</integer>"
            "</array>"),
         Value::array({12, 5, -16, 8})},
        {"an integer past 64 bits", in("<integer>18446744073709551616</integer>"), Value(-1)},
        {"an empty real and date", in("<array><real/><date/></array>"), Value::array({0.0, Value(Date{0})})},
        {"Base64 with a group padded inside and blanks", in("<data>AAE=\n AAE=</data>"), Value(Data{0, 1, 0, 1})},
        {"Base64 without its padding", in("<data>AAECAw</data>"), Value(Data{0, 1, 2, 3}), "the last group dropped"},
        {"empty data and string", in("<array><data/><string/></array>"), Value::array({Value(Data{}), ""})},
        {"a NUL after the end", in("<true/>") + "\0\0garbage"s, Value(true)},
        {"text after the end", in("<true/>") + "<false/> trailing", Value(true)},
        {"no closing plist tag", "<plist><array><true/></array>", Value::array({true})},
        {"a key outside a dictionary", in("<array><key>k</key></array>"), Value::array({"k"})},
        {"a key left without its value", in("<dict><key>a</key><true/><key>b</key></dict>"),
         Value::dictionary({{"a", true}})},
        {"text inside true", in("<true>yes</true>"), Value(true)},
        {"blanks inside an end tag", in("<string>a</string >"), Value("a")},
        {"a document type naming its definition",
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"x.dtd\">" + in("<true/>"), Value(true)},
        {"a date not zero-padded", in("<date>2011-3-4T5:9:6Z</date>"), Value(Date::fromUnix(1299215346))},
        {"a date without its Z", in("<date>2011-03-14T15:09:26</date>"), pi},
        {"a date with a fraction of a second", in("<date>2011-03-14T15:09:26.75Z</date>"), pi},
        {"a blank in place of the T", in("<date> 2011-03-14 15:09:26Z </date>"), pi, "the day at midnight"},
        {"a small t and z", in("<date>2011-03-14t15:09:26z</date>"), pi, "the day at midnight"},
        {"a time-zone offset east", in("<date>2011-03-14T16:09:26+01:00</date>"), pi, "the offset left out"},
        {"a time-zone offset west without its colon", in("<date>2011-03-14T10:09:26-0500</date>"), pi,
         "the offset left out"},
        {"an offset with minutes", in("<date>2011-03-14T20:39:26+05:30</date>"), pi, "the offset left out"},
        {"an offset of whole hours", in("<date>2011-03-14T10:09:26-05</date>"), pi, "the offset left out"},
        {"a day without its time", in("<date>2011-03-14</date>"), Value(Date::fromUnix(1300060800)),
         "1970-01-01"},
        {"a character outside the first plane as its surrogate pair",
         in("<array><string>&#xD83D;&#xDE00;</string><string>&#55357;&#56832;!</string></array>"),
         Value::array({"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80!"}), "the two halves, which are no UTF-8"},
        {"half a surrogate pair", in("<string>a&#xD83D;b&#xDE00;c&#xD83D;&#xD83D;&#xDE00;</string>"),
         Value("a\uFFFDb\uFFFDc\uFFFD\xF0\x9F\x98\x80"), "the halves, which are no UTF-8"},
        {"reals past the range of a double",
         in("<array><real>1e400</real><real>-1E400</real><real>1e-400</real><real>4e-320</real><real>0x1p9999</real>"
            "</array>"),
         Value::array({HUGE_VAL, -HUGE_VAL, 0.0, 4e-320, HUGE_VAL})},
        {"a byte that is no UTF-8", in("<dict><key>caf\xE9</key><string>cr\xE8me \xC3</string></dict>"),
         Value::dictionary({{"caf\uFFFD", "cr\uFFFDme \uFFFD"}}), "the bytes as they stand"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const Data bytes = dataFromString(r.document);
        auto v = propertyListFromData(bytes);
        ASSERT_TRUE(v) << v.error().localizedDescription();
        EXPECT_EQ(*v, r.value) << v->description();
        const auto byLibplist = libplistRead(bytes);
        ASSERT_TRUE(byLibplist) << "libplist reads it too";
        if (!r.unlikeLibplist) EXPECT_EQ(*byLibplist, *v) << "as libplist read it: " << byLibplist->description();
        else EXPECT_NE(*byLibplist, *v) << "libplist reads it as " << r.unlikeLibplist;
    }

    // What neither reads.
    const char* refused[] = {
        "<plist><string>&#0;</string></plist>",
        "<plist><string>&bogus;</string></plist>",
        "<plist><string>a & b</string></plist>",
        "<plist><string>a<b/></string></plist>",
        "<plist><string>a</strin></plist>",
        "<plist><array><true/></dict></plist>",
        "<plist><dict><true/></dict></plist>",
        "<plist><dict><key>a</key><key>b</key><true/></dict></plist>",
        "<plist><array><foo/></array></plist>",
        "<plist><a:string>x</a:string></plist>",
        "<plist></plist>",
        "<plist><array><true/>",
        "<!DOCTYPE plist [<!ENTITY a \"x\">]><plist><string>&a;</string></plist>",
    };
    for (const char* doc : refused) {
        const Data bytes = dataFromString(doc);
        EXPECT_FALSE(propertyListFromData(bytes)) << doc;
        EXPECT_FALSE(libplistRead(bytes)) << doc << " (libplist)";
    }
    // Dates that are none: libplist makes them 1970-01-01, which keeps nothing of them and would
    // be written back as if it were the date.
    for (const char* doc : {"<plist><date>hello</date></plist>", "<plist><date>2011-13-01T00:00:00Z</date></plist>",
                            "<plist><date>2011-03-14T15:09:26+1</date></plist>",
                            "<plist><date>2011-03-14T15:09:26 Z</date></plist>"})
        EXPECT_FALSE(propertyListFromData(dataFromString(doc))) << doc;
}

// A list declared in a single-byte encoding reads with its accents, whatever writes it next; the
// reference is libplist reading the same list in UTF-8.
TEST(PropertyList, ReadsAListInTheEncodingItDeclares) {
    struct Row {
        const char* name;
        std::string declaration;  // the XML declaration, or none
        std::string key, text;    // in the declared encoding
        std::string keyUtf8, textUtf8;
    };
    const Row rows[] = {
        {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "caf\xE9", "Caf\xE9 Cr\xE8me \xFF\xA0",
         "caf\u00E9", "Caf\u00E9 Cr\u00E8me \u00FF\u00A0"},
        {"latin1 in single quotes, small letters", "<?xml version='1.0' encoding='latin1'?>", "k", "na\xEFve",
         "k", "na\u00EFve"},
        {"Windows-1252", "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>", "\x80", "\x93quoted\x94 \x85 \xE9",
         "\u20AC", "\u201Cquoted\u201D \u2026 \u00E9"},
        {"cp1252", "<?xml version=\"1.0\" encoding=\"cp1252\"?>", "k", "\x80", "k", "\u20AC"},
        {"ISO-8859-3, a byte it gives no character", "<?xml version=\"1.0\" encoding=\"ISO-8859-3\"?>", "k",
         "a\xA5z", "k", "a\uFFFDz"},
        {"ISO-8859-15", "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>", "k", "\xA4 \xBD", "k", "\u20AC \u0153"},
        {"ISO-8859-2", "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>", "\xB3\xF3" "d\xBC", "k", "\u0142\u00F3d\u017A",
         "k"},
        {"US-ASCII", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>", "k", "plain", "k", "plain"},
        {"UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "caf\u00E9", "\u2713", "caf\u00E9", "\u2713"},
        {"no declaration", "", "caf\u00E9", "\u2713", "caf\u00E9", "\u2713"},
        {"an encoding no converter knows, read as UTF-8", "<?xml version=\"1.0\" encoding=\"x-none\"?>", "k",
         "caf\u00E9 \xE9", "k", "caf\u00E9 \uFFFD"},
        // A byte in SCSU's window on U+1F600 stands for a character of four bytes in UTF-8.
        {"SCSU", "<?xml version=\"1.0\" encoding=\"SCSU\"?>", "k", "a\x0B\x01\xEC\x80\x81z", "k",
         "a\U0001F600\U0001F601z"},
        // SCSU may quote any UTF-16 unit, half a surrogate pair too: that is no character.
        {"SCSU, halves of surrogate pairs alone", "<?xml version=\"1.0\" encoding=\"SCSU\"?>", "k",
         "a\x0E\xD8\x3Dz\x0E\xDC\x41", "k", "a\uFFFDz\uFFFD"},
        // Behind a UTF-8 byte-order mark the text is UTF-8, whatever the declaration names (read
        // as Latin-1, the mark would be characters before the declaration).
        {"a UTF-8 byte-order mark before an ISO-8859-1 declaration",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "caf\u00E9", "Caf\u00E9",
         "caf\u00E9", "Caf\u00E9"},
        {"a UTF-8 byte-order mark before a declaration of SCSU",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"SCSU\"?>", "k", "\u2713", "k", "\u2713"},
    };
    const auto list = [](const std::string& declaration, const std::string& key, const std::string& text) {
        return declaration + "<plist version=\"1.0\"><array><dict><key>" + key + "</key><string>" + text +
               "</string><key>action</key><string>[CTRL+S]</string></dict></array></plist>";
    };
    TempDir tmp;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const Value expected = Value::array({Value::dictionary({{r.keyUtf8, r.textUtf8}, {"action", "[CTRL+S]"}})});
        auto v = propertyListFromData(dataFromString(list(r.declaration, r.key, r.text)));
        ASSERT_TRUE(v) << v.error().localizedDescription();
        EXPECT_EQ(*v, expected) << v->description();
        const Data inUtf8 = dataFromString(list("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", r.keyUtf8, r.textUtf8));
        EXPECT_EQ(libplistRead(inUtf8), std::optional<Value>(expected)) << "libplist, the list in UTF-8";

        // Written back (binary too, where a control character sends it there), the accents stay.
        for (const Value& written : {*v, Value::array({*v, Value("\x01")})}) {
            const auto file = tmp / "macros.plist";
            ASSERT_TRUE(writePropertyListFile(written, file));
            const Data bytes = *readFile(file);
            if (!stringFromData(bytes).starts_with("bplist00")) EXPECT_TRUE(isValidUtf8(stringFromData(bytes)));
            EXPECT_EQ(libplistRead(bytes), std::optional<Value>(written)) << "the file by libplist";
            EXPECT_EQ(*readPropertyListFile(file), written);
        }
    }

    // The largest list in ISO-8859-1: its strings, in UTF-8, just within the byte bound. (Not in
    // the address tree, where decoding the bound's worth of bytes unoptimised takes a quarter of
    // a minute; the cases above take the same paths there.)
    if (zr::testing::kAddressSanitized) return;
    const std::size_t half = kPropertyListMaxBytes / 2 - 4096;
    const std::string largest = list("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "k", std::string(half, '\xE9'));
    auto v = propertyListFromData(dataFromString(largest));
    ASSERT_TRUE(v) << v.error().localizedDescription();
    EXPECT_EQ((*v)[0]["k"].asString()->size(), 2 * half);
    // Bytes that take three each in UTF-8, the size bound's worth: past the byte bound, refused.
    const std::string tripled = list("<?xml version=\"1.0\" encoding=\"Windows-1252\"?>", "k",
                                     std::string(kPropertyListMaxBytes - 400, '\x80'));
    ASSERT_LE(tripled.size(), kPropertyListMaxBytes);
    auto refused = propertyListFromData(dataFromString(tripled));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, kPropertyListReadCorruptError);
    EXPECT_NE(refused.error().localizedDescription().find("size bound"), std::string::npos)
        << refused.error().localizedDescription();
}

// A list in an encoding whose bytes each stand for a character of three or four bytes in UTF-8
// (Windows-1252's euro sign, SCSU in a window above the first plane) would, decoded whole, be
// three or four times the size bound before any bound looked at it. Its text is measured
// before it is kept, and the measure stops at the strings' bound, so a list of 31 MiB in either
// costs no more memory than its twin in UTF-8, a list of the same length read whole; and the
// largest list in SCSU that fits the bound reads.
TEST(PropertyList, AnEncodingThatExpandsCostsNoMoreThanUtf8) {
    if (zr::testing::kAddressSanitized || zr::testing::kThreadSanitized)
        GTEST_SKIP() << "the sanitizer's own memory hides what reading costs (the encodings are read above)";
    ASSERT_TRUE(zr::testing::restartPeakResident()) << "the peak of resident memory cannot be measured here";
    const auto list = [](const char* encoding, const std::string& text) {
        return "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) +
               "\"?>\n<plist version=\"1.0\"><dict><key>appname</key><string>" + text + "</string></dict></plist>";
    };
    const std::size_t length = 31u << 20;
    const std::string grinning = "\U0001F600";
    std::string twinText;
    twinText.reserve(length);
    while (twinText.size() + grinning.size() <= length) twinText += grinning;
    const std::string scsuWindow = "\x0B\x01\xEC";  // bytes from 0x80 stand for U+1F600 onwards
    const std::size_t largestScsu = kPropertyListMaxBytes / 4 - 4096;

    struct Row {
        const char* name;
        std::string document;
        std::size_t stringBytes;  // what the string holds once read, or 0: refused
    };
    const Row rows[] = {
        {"UTF-8, 31 MiB", list("UTF-8", twinText), twinText.size()},
        {"SCSU, 31 MiB of bytes each a character of four", list("SCSU", scsuWindow + std::string(length, '\x80')), 0},
        {"Windows-1252, 31 MiB of euro signs", list("Windows-1252", std::string(length, '\x80')), 0},
        {"SCSU, the largest that fits the bound", list("SCSU", scsuWindow + std::string(largestScsu, '\x80')),
         4 * largestScsu},
    };
    TempDir tmp;
    double twinCost = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto file = tmp / "trackpad.plist";
        ASSERT_TRUE(writeFileAtomically(file, dataFromString(r.document)).ok());
        // What the rows before freed goes back to the system, so that it is not counted as held.
        malloc_trim(0);
        const double before = zr::testing::residentMiB();
        ASSERT_TRUE(zr::testing::restartPeakResident());
        const auto started = std::chrono::steady_clock::now();
        {
            auto v = readPropertyListFile(file);
            if (r.stringBytes == 0) {
                ASSERT_FALSE(v);
                EXPECT_NE(v.error().localizedDescription().find("size bound"), std::string::npos)
                    << v.error().localizedDescription();
            } else {
                ASSERT_TRUE(v) << v.error().localizedDescription();
                const std::string text = (*v)["appname"].stringValue();
                EXPECT_EQ(text.size(), r.stringBytes);
                EXPECT_TRUE(text.starts_with(grinning) && text.ends_with(grinning));
            }
        }
        const double cost = zr::testing::peakResidentMiB() - before;
        // Shown beside each other for whoever compares them; only the memory is a verdict.
        std::printf("%-48s %7.1f MiB at the peak, %6.0f ms\n", r.name, cost,
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        if (twinCost == 0) {
            twinCost = cost;
        } else if (r.stringBytes == 0) {
            // Measured before it is kept, the text refused costs nothing beyond the file read.
            EXPECT_LE(cost, twinCost) << "beside the list in UTF-8";
            EXPECT_LE(cost, static_cast<double>(r.document.size() >> 20) + 4);
        }
    }
}

// A string that is no UTF-8, from whatever source, is written with U+FFFD where its stray bytes
// stood, in both forms: never a file that is no UTF-8, never a byte left out.
TEST(PropertyList, AStringThatIsNoUtf8IsWrittenWithReplacementCharacters) {
    struct Row {
        const char* name;
        Value value, written;
    };
    const Row rows[] = {
        {"an ISO-8859-1 byte", Value::array({"caf\xE9"}), Value::array({"caf\uFFFD"})},
        {"beside a control character", Value::array({"caf\xE9\x01"}), Value::array({"caf\uFFFD\x01"})},
        {"a sequence cut short and a stray continuation", Value::array({"\xE2\x82 \x80\xC3\xA9"}),
         Value::array({"\uFFFD\uFFFD \uFFFD\u00E9"})},
        {"in a key", Value::dictionary({{"cl\xE9", "v"}}), Value::dictionary({{"cl\uFFFD", "v"}})},
    };
    TempDir tmp;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        for (auto format : {PropertyListFormat::XML, PropertyListFormat::Binary}) {
            auto bytes = dataFromPropertyList(r.value, format);
            ASSERT_TRUE(bytes);
            if (format == PropertyListFormat::XML) EXPECT_TRUE(isValidUtf8(stringFromData(*bytes)));
            EXPECT_EQ(*propertyListFromData(*bytes), r.written);
            EXPECT_EQ(libplistRead(*bytes), std::optional<Value>(r.written)) << "by libplist";
        }
        const auto file = tmp / "global.plist";
        ASSERT_TRUE(writePropertyListFile(r.value, file));
        EXPECT_EQ(*readPropertyListFile(file), r.written);
    }
    // Keys that differ only in such bytes would become one key and lose a value: refused whole.
    for (const Value& alike : {Value::dictionary({{"cl\xE9", 1}, {"cl\xE8", 2}}),
                               Value::dictionary({{"cl\xE9", 1}, {"cl\uFFFD", 2}})}) {
        auto bytes = dataFromPropertyList(alike, PropertyListFormat::Binary);
        ASSERT_FALSE(bytes) << alike.description();
        EXPECT_EQ(bytes.error().code, kPropertyListWriteInvalidError);
    }
}
