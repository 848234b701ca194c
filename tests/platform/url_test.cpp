/*
 * Checks URL parsing, percent escaping and header lookup on literal strings, with no connection
 * opened. Parsing is driven by a table whose failing rows print their own text, and escaping is
 * checked in both directions. The header test fills a request through its setter and a response by
 * assigning its fields directly, so lookup must ignore case either way.
 */
#include <gtest/gtest.h>

#include "platform/URL.h"
#include "platform/URLConnection.h"
#include "platform/URLRequest.h"

using namespace zr::platform;

TEST(URL, ParseParts) {
    struct Row { const char* text; bool ok; const char* scheme; const char* host; int port; const char* path; const char* query; };
    // Port -1 stands for no port in the text, and a null query for no "?" at all; "/p?" has a
    // query that is present but empty.
    const Row rows[] = {
        {"https://api.example.test/0/files?a=1#frag", true, "https", "api.example.test", -1, "/0/files", "a=1"},
        {"http://127.0.0.1:8443", true, "http", "127.0.0.1", 8443, "", nullptr},
        {"http://user:pw@h:1/p?", true, "http", "h", 1, "/p", ""},
        {"http://[::1]:80/x", true, "http", "[::1]", 80, "/x", nullptr},
        {"http://h:99999/", false, "", "", -1, "", nullptr},
        {"no-scheme/path", false, "", "", -1, "", nullptr},
        {"http:///path", false, "", "", -1, "", nullptr},
    };
    for (const auto& r : rows) {
        auto u = URL::parse(r.text);
        ASSERT_EQ(u.has_value(), r.ok) << r.text;
        if (!u) continue;
        EXPECT_EQ(u->absoluteString, r.text);
        EXPECT_EQ(u->scheme, r.scheme) << r.text;
        EXPECT_EQ(u->host, r.host) << r.text;
        EXPECT_EQ(u->port.value_or(-1), r.port) << r.text;
        EXPECT_EQ(u->path, r.path) << r.text;
        EXPECT_EQ(u->query.has_value(), r.query != nullptr) << r.text;
        if (r.query) {
            EXPECT_EQ(*u->query, r.query) << r.text;
        }
    }
}

TEST(URL, PercentEscaping) {
    // The second argument lists punctuation to leave alone: "/" becomes %2F here but stays when
    // listed below, where "~" becomes %7E.
    EXPECT_EQ(percentEscape("a b/~\xC3\xA9%", "-._~"), "a%20b%2F~%C3%A9%25");
    EXPECT_EQ(percentEscape("a b/~", "/"), "a%20b/%7E");
    EXPECT_EQ(percentUnescape("x%20y%2f%C3%A9"), "x y/\xC3\xA9");
    for (const char* bad : {"%", "%2", "%zz", "%C3"})  // truncated, not hex, not UTF-8
        EXPECT_FALSE(percentUnescape(bad)) << bad;
}

TEST(URL, HeaderFieldsIgnoreCase) {
    URLRequest r;
    r.setValueForHTTPHeaderField("a", "Content-Type");
    // Replaces the first value although the spelling differs, so one field remains.
    r.setValueForHTTPHeaderField("b", "content-type");
    ASSERT_EQ(r.headerFields.size(), 1u);
    EXPECT_EQ(r.valueForHTTPHeaderField("CONTENT-TYPE"), "b");
    URLResponse response;
    response.headerFields = {{"content-length", "12"}, {"Content-Type", "text/plain; Charset=\"UTF-8\""}};
    EXPECT_EQ(response.expectedContentLength(), 12);
    EXPECT_EQ(response.textEncodingName(), "utf-8");
    response.headerFields = {{"Content-Length", "-3"}};
    EXPECT_EQ(response.expectedContentLength(), -1);
}
