// What the web view reads of a page: title, paragraphs and links, from well-formed pages, tag
// soup and bytes that are no HTML at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/HtmlPage.h"

namespace zr::ui {
namespace {

// A page's blocks as "text" for a paragraph and "text -> href" for a link.
std::vector<std::string> blocks(const HtmlPage& page) {
    std::vector<std::string> out;
    for (const auto& b : page.blocks) out.push_back(b.isLink() ? b.text + " -> " + b.href : b.text);
    return out;
}

TEST(HtmlPage, TitleParagraphsAndLinks) {
    const struct {
        const char* name;
        std::string html;
        std::string title;
        std::vector<std::string> blocks;
    } rows[] = {
        {"a plain page",
         "<html><head><title> A  Title </title></head><body><p>One\n two</p><p>Three</p></body></html>",
         "A Title",
         {"One two", "Three"}},
        {"links are made absolute against the page",
         "<p>See <a href='next.html'>the next page</a> or <a href='/top'>top</a>.</p>",
         "",
         {"See", "the next page -> http://site.test/dir/next.html", "or", "top -> http://site.test/top", "."}},
        {"scripts, style sheets and the head's other content are no text",
         "<head><style>p{}</style><script>var x = 1;</script><meta name=x content=y></head>"
         "<body><noscript>enable</noscript><p>Shown</p></body>",
         "",
         {"Shown"}},
        {"a line break and inline elements",
         "<div>Left<br>Right <b>bold</b> <i>italic</i></div>",
         "",
         {"Left", "Right bold italic"}},
        {"tag soup is read as a browser would",
         "<p>unclosed <div>block<p>another",
         "",
         {"unclosed", "block", "another"}},
        {"a link without text shows its address",
         "<a href='http://other.test/x'></a>",
         "",
         {"http://other.test/x -> http://other.test/x"}},
        {"an anchor without an address is text", "<a name='here'>Anchor</a>", "", {"Anchor"}},
        {"entities and UTF-8",
         "<title>Caf&eacute;</title><p>na\xc3\xafve &amp; &lt;ok&gt;</p>",
         "Caf\xc3\xa9",
         {"na\xc3\xafve & <ok>"}},
        {"plain text is one paragraph", "just some words\nof text", "", {"just some words of text"}},
        {"nothing", "", "", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const HtmlPage page = HtmlPage::parse(row.html, "http://site.test/dir/page.html");
        EXPECT_EQ(page.title, row.title);
        EXPECT_EQ(blocks(page), row.blocks);
    }
}

TEST(HtmlPage, HostileBytesGiveAPageAndNoCrash) {
    // Deeper than any page needs: the walk stops instead of running out of stack.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<div>";
    deep += "<p>bottom</p>";
    EXPECT_NO_FATAL_FAILURE(HtmlPage::parse(deep, "http://site.test/"));
    platform::Data binary;
    for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<std::uint8_t>(i * 7919));
    EXPECT_NO_FATAL_FAILURE(HtmlPage::parse(binary, "http://site.test/"));
    // Only the first kMaxHtmlPageBytes are read.
    std::string big = "<title>Big</title><p>" + std::string(kMaxHtmlPageBytes, 'x') + "</p><p>after the cut</p>";
    const HtmlPage page = HtmlPage::parse(big, "http://site.test/");
    EXPECT_EQ(page.title, "Big");
    ASSERT_EQ(page.blocks.size(), 1u);
    EXPECT_LT(page.blocks[0].text.size(), kMaxHtmlPageBytes);
}

TEST(HtmlPage, ResolvesReferencesAsLinksDo) {
    const struct {
        const char* base;
        const char* reference;
        const char* resolved;
    } rows[] = {
        {"http://a.test/b/c", "d", "http://a.test/b/d"},
        {"http://a.test/b/c", "../d", "http://a.test/d"},
        {"http://a.test/b/c", "//other.test/x", "http://other.test/x"},
        {"https://a.test:8443/b/", "/favicon.ico", "https://a.test:8443/favicon.ico"},
        {"http://a.test/", "mailto:x@y.test", "mailto:x@y.test"},
        {"http://a.test/", "zorvoremote://h/p.zip", "zorvoremote://h/p.zip"},
    };
    for (const auto& row : rows) EXPECT_EQ(resolveURL(row.base, row.reference), row.resolved) << row.reference;
}

}  // namespace
}  // namespace zr::ui
