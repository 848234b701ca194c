// HTTP message parsing and serialization, configuration, and the data/number/range utilities.
#include <gtest/gtest.h>

#include "webserver/HTTPConfig.h"
#include "webserver/HTTPMessage.h"
#include "webserver/HTTPUtilities.h"

namespace zr {
namespace {

std::string text(const Data& d) { return std::string(d.begin(), d.end()); }
Data bytes(std::string_view s) { return Data(s.begin(), s.end()); }

// Each call passes one line with its CR LF, and only the empty line ends the header:
// isHeaderComplete() is still false after the last field.
TEST(HTTPMessageTest, RequestFedLineByLine) {
    auto m = HTTPMessage::initEmptyRequest();
    EXPECT_TRUE(m.appendData(std::string_view("GET /a%20b?x=1 HTTP/1.1\r\n")));
    EXPECT_FALSE(m.isHeaderComplete());
    EXPECT_TRUE(m.appendData(std::string_view("Content-Length:   12\r\n")));
    EXPECT_TRUE(m.appendData(std::string_view("X-A: one\r\n")));
    EXPECT_TRUE(m.appendData(std::string_view("x-a: two\r\n")));
    EXPECT_FALSE(m.isHeaderComplete());
    EXPECT_TRUE(m.appendData(std::string_view("\r\n")));
    EXPECT_TRUE(m.isHeaderComplete());
    EXPECT_EQ(m.method(), "GET");
    EXPECT_EQ(m.url(), "/a%20b?x=1");
    EXPECT_EQ(m.version(), "HTTP/1.1");
    // Lookup ignores case, and the blanks before 12 are not part of the value. X-A and x-a are one
    // field, so the second value is appended after a comma instead of replacing the first.
    EXPECT_EQ(m.headerField("content-length"), "12");
    EXPECT_EQ(m.headerField("X-A"), "one, two");
    EXPECT_EQ(m.headerField("Missing"), std::nullopt);
}

// Put the line a case is about last and keep those before it well formed: the test sees that some
// line was refused, not which one.
TEST(HTTPMessageTest, MalformedLinesAreRefused) {
    const struct {
        const char* name;
        std::vector<std::string> lines;
    } cases[] = {
        {"two tokens", {"GET /\r\n"}},
        {"four tokens", {"GET / HTTP/1.1 x\r\n"}},
        {"double blank", {"GET  / HTTP/1.1\r\n"}},
        {"bad version", {"GET / HTTQ/1.1\r\n"}},
        {"control byte in target", {std::string("GET /a\x01 HTTP/1.1\r\n")}},
        {"bare LF", {"GET / HTTP/1.1\n"}},
        {"bare CR inside", {"GET / HTTP/1.1\rX\r\n"}},
        {"header without colon", {"GET / HTTP/1.1\r\n", "Host example\r\n"}},
        {"folded header", {"GET / HTTP/1.1\r\n", "A: b\r\n", " c\r\n"}},
        {"blank before colon", {"GET / HTTP/1.1\r\n", "Host : x\r\n"}},
        {"NUL in value", {"GET / HTTP/1.1\r\n", std::string("A: b\0c\r\n", 8)}},
        {"differing lengths", {"POST / HTTP/1.1\r\n", "Content-Length: 1\r\n", "Content-Length: 2\r\n"}},
    };
    for (const auto& c : cases) {
        auto m = HTTPMessage::initEmptyRequest();
        bool ok = true;
        // The && stops feeding after the first refusal, so no line reaches a message that has
        // already refused one. The NUL row gives its length, 8, because a plain literal would end
        // at the NUL.
        for (const auto& line : c.lines) ok = ok && m.appendData(std::string_view(line));
        EXPECT_FALSE(ok) << c.name;
    }
}

TEST(HTTPMessageTest, ResponseSerializesWithStandardPhraseAndFieldOrder) {
    auto r = HTTPMessage::initResponseWithStatusCodeDescriptionVersion(404, std::nullopt, kHTTPVersion1_1);
    r.setHeaderFieldValue("Content-Length", "0");
    r.setHeaderFieldValue("B", "1");
    r.setHeaderFieldValue("content-length", "5");  // replaces in place
    // The replaced field keeps its first place and its first spelling, with the new value 5.
    EXPECT_EQ(text(r.messageData()), "HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\nB: 1\r\n\r\n");
    auto custom = HTTPMessage::initResponseWithStatusCodeDescriptionVersion(200, "Fine", kHTTPVersion1_0);
    // Setting a body adds no Content-Length, so whoever builds a response has to set that field.
    custom.setBody(bytes("xy"));
    EXPECT_EQ(text(custom.messageData()), "HTTP/1.0 200 Fine\r\n\r\nxy");
    EXPECT_EQ(HTTPMessage::reasonPhraseForStatus(206), "Partial Content");
    EXPECT_EQ(HTTPMessage::reasonPhraseForStatus(505), "HTTP Version Not Supported");
}

TEST(HTTPConfigTest, DocumentRootStandardizedOnlyWithQueue) {
    HTTPConfig withQueue({}, std::string("/x/Apps/"), platform::DispatchQueue::create("q"));
    EXPECT_EQ(withQueue.documentRoot(), "/x/Apps");
    HTTPConfig plain({}, std::string("/x/Apps/"));
    EXPECT_EQ(plain.documentRoot(), "/x/Apps/");
    // Worked through: the dot and the empty component go, .. takes c away, and the last slash is
    // dropped, which leaves /a/b/d. At the root .. has nothing to remove, so the path cannot climb
    // above it.
    EXPECT_EQ(standardizePath("/a/./b//c/../d/"), "/a/b/d");
    EXPECT_EQ(standardizePath("/../../x"), "/x");
    EXPECT_EQ(standardizePath("/"), "/");
}

TEST(DataCodingTest, HexDigestsAndBase64) {
    EXPECT_EQ(hexStringValue(Data{0x00, 0xAB}), "00ab");
    EXPECT_EQ(hexStringValue(md5Digest(bytes("abc"))), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(hexStringValue(sha1Digest(bytes("abc"))), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(base64Encoded(bytes("abc")), "YWJj");
    EXPECT_EQ(base64Encoded(bytes("ab")), "YWI=");
    EXPECT_EQ(base64Encoded(bytes("a")), "YQ==");
    EXPECT_EQ(base64Encoded({}), "");
    // CR LF is skipped, so wrapped input decodes. Padding is needed: YWJ is three characters of a
    // group of four and gives nothing.
    EXPECT_EQ(text(base64Decoded("YW\r\nJj")), "abc");
    EXPECT_EQ(text(base64Decoded("YWI=")), "ab");
    EXPECT_EQ(text(base64Decoded("YQ==")), "a");
    EXPECT_EQ(text(base64Decoded("YWJ")), "");
    EXPECT_EQ(text(base64Decoded("YWJjYQ")), "abc");  // a partial last group is dropped
}

TEST(NumberParsingTest, Table) {
    const struct {
        std::optional<std::string> in;
        bool ok;
        std::uint64_t value;
    } cases[] = {
        {std::nullopt, false, 0}, {"", false, 0},         {"42", true, 42}, {"42abc", true, 42},
        {" 7", true, 7},          {"123456789012345678901", false, UINT64_MAX},
        {"-1", false, 0},         {"+1", false, 0},       {" -5", false, 0}, {"abc", false, 0},
    };
    for (const auto& c : cases) {
        // Starting from 99, a value in no row, shows up a call that returns true without writing
        // its output. After a failed call the output is not compared.
        std::uint64_t v = 99;
        EXPECT_EQ(parseStringIntoUInt64(c.in, &v), c.ok) << c.in.value_or("(nil)");
        if (c.ok) {
            EXPECT_EQ(v, c.value) << *c.in;
        }
    }
    std::int64_t s = 0;
    EXPECT_TRUE(parseStringIntoSInt64(std::string("-12"), &s));
    EXPECT_EQ(s, -12);
    std::int32_t i = 0;
    // The 32-bit parsers refuse what does not fit instead of truncating: 3000000000 is above
    // 2147483647, while 4000000000 is below the unsigned limit 4294967295 and 5000000000 is above
    // it.
    EXPECT_FALSE(parseStringIntoNSInteger(std::string("3000000000"), &i));
    std::uint32_t u = 0;
    EXPECT_TRUE(parseStringIntoNSUInteger(std::string("4000000000"), &u));
    EXPECT_EQ(u, 4000000000u);
    EXPECT_FALSE(parseStringIntoNSUInteger(std::string("5000000000"), &u));
}

// Sixteen significant digits fill 64 bits. The 17-digit row must be refused, since wrapping would
// make it 0, the size that marks the last chunk. An extension after the digits is ignored, but the
// line must start with a digit.
TEST(ChunkSizeLineTest, LeadingHexDigitsUpTo64Bits) {
    const struct {
        const char* line;
        std::optional<std::uint64_t> size;
    } rows[] = {
        {"1a\r\n", 0x1a},
        {"FfFf;name=value\r\n", 0xffff},
        {"0\r\n", 0},
        {"ffffffffffffffff\r\n", UINT64_MAX},
        {"00000000000000000000001\r\n", 1},  // leading zeros do not count towards the limit
        {"10000000000000000\r\n", std::nullopt},
        {"\r\n", std::nullopt},
        {"g1\r\n", std::nullopt},
        {" 1\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) {
        const std::string line = row.line;
        EXPECT_EQ(parseChunkSizeLine(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size())),
                  row.size)
            << row.line;
    }
}

// A range is a start and a length, so {0, 100} ends at byte 99 and does not touch {100, 50}; with
// 101 they share byte 100. Ranges that lie apart give {0, 0}.
TEST(ByteRangeTest, OverlapAndOrder) {
    EXPECT_EQ(ByteRangeOverlap({0, 100}, {100, 50}).length, 0u);
    EXPECT_EQ(ByteRangeOverlap({0, 101}, {100, 50}), (ByteRange{100, 1}));
    EXPECT_EQ(ByteRangeOverlap({0, 10}, {50, 5}), (ByteRange{0, 0}));
    std::vector<ByteRange> v{{200, 100}, {0, 100}, {0, 50}};
    // Order is by start, then by length. Equal ranges must compare as 0, because std::sort needs a
    // comparison that is false for equal elements.
    std::sort(v.begin(), v.end(), [](const ByteRange& a, const ByteRange& b) { return ByteRangeOrder(&a, &b) < 0; });
    EXPECT_EQ(v, (std::vector<ByteRange>{{0, 50}, {0, 100}, {200, 100}}));
    ByteRange a{1, 2};
    EXPECT_EQ(ByteRangeOrder(&a, &a), 0);
}

}  // namespace
}  // namespace zr
