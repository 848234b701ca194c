// What the web view reads of a page: title, paragraphs and links, from well-formed pages, tag
// soup and bytes that are no HTML at all; the charset a page is decoded by.
#include <gtest/gtest.h>

#include <libxml/HTMLparser.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/HtmlMarkup.h"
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
    // Raw text of nothing but the characters escaped for the parser, as large as a page may be.
    std::string escaped = "<xmp>";
    while (escaped.size() < kMaxHtmlPageBytes) escaped += "<&";
    const HtmlPage xmp = HtmlPage::parse(escaped, "http://site.test/");
    ASSERT_EQ(xmp.blocks.size(), 1u);
    EXPECT_EQ(xmp.blocks[0].text.size(), kMaxHtmlPageBytes - 5);
    // Only the first kMaxHtmlPageBytes are read.
    std::string big = "<title>Big</title><p>" + std::string(kMaxHtmlPageBytes, 'x') + "</p><p>after the cut</p>";
    const HtmlPage page = HtmlPage::parse(big, "http://site.test/");
    EXPECT_EQ(page.title, "Big");
    ASSERT_EQ(page.blocks.size(), 1u);
    EXPECT_LT(page.blocks[0].text.size(), kMaxHtmlPageBytes);
}

// The most attributes libxml2's HTML parser gives one element of `html`: what a row of the
// hostile pages below really makes the parser compare.
int mostAttributesParsed(const std::string& html) {
    htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), "http://site.test/", "UTF-8",
                                    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    int most = 0;
    std::vector<xmlNode*> nodes{xmlDocGetRootElement(doc)};
    while (!nodes.empty()) {
        xmlNode* node = nodes.back();
        nodes.pop_back();
        for (; node; node = node->next) {
            int n = 0;
            for (xmlAttr* a = node->type == XML_ELEMENT_NODE ? node->properties : nullptr; a; a = a->next) ++n;
            most = std::max(most, n);
            if (node->children) nodes.push_back(node->children);
        }
    }
    xmlFreeDoc(doc);
    return most;
}

// `count` distinct attribute names of `length` characters or more, each followed by `after`.
std::string attributes(int count, const std::string& after, std::size_t length = 1) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        std::string name;
        for (int k = i; name.empty() || k > 0; k /= 26) name += static_cast<char>('a' + k % 26);
        if (name.size() < length) name = std::string(length - name.size(), '_') + name;
        out += " " + name + after;
    }
    return out;
}

TEST(HtmlPage, ATagOfTooManyAttributesIsRefusedHoweverItIsWritten) {
    const int n = kMaxHtmlTagAttributes + 1;
    struct Row {
        const char* shape;
        std::string html;
    };
    // Names of 150 characters: the parser reads each as two, of 100 and 50.
    std::string pieces = "<p";
    for (int i = 0; i < n / 2 + 1; ++i) {
        std::string first(100, '_');
        std::string second(50, '_');
        std::string tag;
        for (int k = i; tag.empty() || k > 0; k /= 26) tag += static_cast<char>('a' + k % 26);
        first.replace(100 - tag.size(), tag.size(), tag);
        second.replace(50 - tag.size(), tag.size(), tag);
        pieces += " " + first + second;
    }
    pieces += ">text</p>";
    const Row rows[] = {
        {"quoted values", "<body><div" + attributes(n, "=\"v\"") + ">text</div>"},
        {"unquoted values", "<div" + attributes(n, "=v") + ">text</div>"},
        {"no values", "<div" + attributes(n, "") + ">text</div>"},
        {"values run together", [&] {
             std::string together = attributes(n, "='v'");
             std::erase(together, ' ');
             return "<div " + together + ">text</div>";
         }()},
        {"after a value holding '>' and '<'", "<p title='>'" + attributes(n, "") + " alt=\"<b>\">text</p>"},
        {"names longer than the parser's buffer", pieces},
        {"after a stray quote in the tag before", "<p \"x>text</p><div" + attributes(n, "=1") + ">text</div>"},
        {"after a value left open to the end of its tag",
         "<p><a title=\"x\" href=y\">text</a></p><i" + attributes(n, "") + ">"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shape);
        EXPECT_GE(mostAttributesParsed(row.html), n) << "the parser reads the tag whole";
        const HtmlPage page = HtmlPage::parse(row.html, "http://site.test/");
        EXPECT_TRUE(page.refusal.starts_with("a tag <")) << page.refusal;
        EXPECT_NE(page.refusal.find("> with more than 256 attributes, on line 1"), std::string::npos) << page.refusal;
        EXPECT_TRUE(page.title.empty() && page.blocks.empty());
    }
}

// The text of scripts, titles and the other raw-text elements holds no tags for the check, and
// none for the parser either, which is given what was checked: a page the check lets through
// never makes the parser read a tag of more attributes than the bound; a page it refuses holds
// such a tag as the parser reads the page as it came.
TEST(HtmlPage, RawTextIsTextForTheCheckAndTheParserAlike) {
    const int n = kMaxHtmlTagAttributes + 1;
    const std::string tag = "<div" + attributes(n, "") + ">";
    const std::string keywords = attributes(n, "");
    struct Row {
        const char* shape;
        std::string html;
        std::string shown;  // a block shown, or empty for a page refused
    };
    const Row rows[] = {
        {"a highlighter's keyword lists after a comparison",
         "<p>code</p><script>for(i=0;i<n;i++)x();var K={c:\"" + keywords + "\"};</script>", "code"},
        {"a style sheet", "<p>styled</p><style>a<b" + keywords + "{}</style>", "styled"},
        {"a title", "<title>t" + tag + "</title><p>titled</p>", "titled"},
        {"a text area", "<textarea>" + tag + "</textarea><p>area</p>", "area"},
        {"xmp", "<xmp>x" + tag + "</xmp>", "x" + tag},
        {"a script left open to the end", "<p>before</p><script>" + tag + "</script", "before"},
        {"a script ended in a string", "<script>s = \"</script>" + tag + "\";</script>", ""},
        {"a script ended by \"</SCRIPT >\"", "<script>a</SCRIPT >" + tag, ""},
        {"a script ended by \"</script/x>\"", "<script>a</script/x>" + tag, ""},
        {"a script's script in a comment", "<script><!--<script></script>" + tag + "</script>-->", ""},
        {"a script start in a comment", "<!-- <script> -->" + tag + "</script>", ""},
        {"a script written empty", "<script src=a.js />" + tag + "</script>", ""},
        {"a title start in a value", "<p title=\"<title>\">" + tag + "</title>", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shape);
        const HtmlPage page = HtmlPage::parse(row.html, "http://site.test/");
        if (row.shown.empty()) {
            EXPECT_TRUE(page.refused());
            EXPECT_GE(mostAttributesParsed(row.html), n) << "the parser reads the tag";
            continue;
        }
        EXPECT_FALSE(page.refused()) << page.refusal;
        EXPECT_LE(mostAttributesParsed(platform::checkHtml(row.html).text), kMaxHtmlTagAttributes);
        EXPECT_TRUE(std::any_of(page.blocks.begin(), page.blocks.end(),
                                [&](const HtmlBlock& b) { return b.text == row.shown; }));
    }
}

// Beside the refused tags: pages at the bound and the largest a site may send are read whole.
TEST(HtmlPage, PagesOfManyTagsAndAttributesAreRead) {
    const int n = kMaxHtmlTagAttributes;
    struct Row {
        const char* shape;
        std::string html;
        std::string text;
    };
    std::string largest = "<title>Largest</title>";
    int paragraphs = 0;
    while (largest.size() < kMaxHtmlPageBytes - 4096) {
        largest += "<div class=\"row\" data-i=" + std::to_string(paragraphs) + attributes(60, "=\"value\"") +
                   "><p>Paragraph " + std::to_string(paragraphs) + "</p><a href=\"/p" + std::to_string(paragraphs) +
                   "\" title='a > b'>link</a></div>\n";
        ++paragraphs;
    }
    const Row rows[] = {
        {"a tag at the bound", "<div" + attributes(n, "=\"v\"") + ">at the bound</div>", "at the bound"},
        {"names of 100 characters at the bound", "<div" + attributes(n, "", 100) + ">long names</div>", "long names"},
        {"scripts that compare", "<script>if (a<b && c>d) { x = '<p' + y; }</script><p>after the script</p>",
         "after the script"},
        {"values holding markup", "<p title=\"<b x=1 y=2>\" alt='a > b'>markup in values</p>", "markup in values"},
        {"the largest page", largest, "Paragraph " + std::to_string(paragraphs - 1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shape);
        const HtmlPage page = HtmlPage::parse(row.html, "http://site.test/");
        EXPECT_FALSE(page.refused()) << page.refusal;
        ASSERT_FALSE(page.blocks.empty());
        EXPECT_TRUE(std::any_of(page.blocks.begin(), page.blocks.end(),
                                [&](const HtmlBlock& b) { return b.text == row.text; }));
    }
}

TEST(HtmlPage, TextIsDecodedByTheCharsetNamedForIt) {
    const std::string latin = "<p>Gr\xFC\xDF" "e f\xFCr 5 \x80</p>";  // Windows-1252, as ISO-8859-1 is read
    const std::string utf8 = "<p>Grüße für 5 €</p>";
    const struct {
        const char* name;
        std::string bytes;
        std::string charset;  // the server's
        std::string text;
    } rows[] = {
        {"the server's charset", latin, "ISO-8859-1", "Grüße für 5 €"},
        {"the server's charset as a Content-Type names it", latin, htmlCharsetIn("text/html;Charset=\"Windows-1252\""),
         "Grüße für 5 €"},
        {"<meta charset>", "<meta charset=iso-8859-1>" + latin, "", "Grüße für 5 €"},
        {"<meta http-equiv>", "<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=latin1'>" + latin, "",
         "Grüße für 5 €"},
        {"the server's charset wins over a <meta>", "<meta charset=utf-8>" + latin, "iso-8859-1", "Grüße für 5 €"},
        {"none: UTF-8", utf8, "", "Grüße für 5 €"},
        {"a byte-order mark wins", "\xEF\xBB\xBF" + utf8, "iso-8859-1", "Grüße für 5 €"},
        {"another single-byte set", "<p>\xC7\xE5\xEB\xE5\xED\xE0</p>", "windows-1251", "Зелена"},
        {"a <meta> past the first kilobyte is not looked for",
         "<!--" + std::string(kHtmlCharsetScanBytes, '-') + "--><meta charset=iso-8859-1>" + utf8, "",
         "Grüße für 5 €"},
        {"a <meta> naming UTF-16 in a page read as ASCII: UTF-8", "<meta charset=utf-16>" + utf8, "", "Grüße für 5 €"},
        {"a charset no converter knows: UTF-8", utf8, "x-no-such-set", "Grüße für 5 €"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const HtmlPage page = HtmlPage::parse(row.bytes, "http://site.test/", row.charset);
        EXPECT_EQ(blocks(page), std::vector<std::string>{row.text});
    }
}

TEST(HtmlPage, AHostileCharsetIsReadAsUtf8AndTheLargestSingleBytePageIsRead) {
    const std::string utf8 = "<p>Grüße</p>";
    // Names that would change how markup reads (a set that does not keep ASCII), or that are no
    // names at all, leave the page as UTF-8.
    for (const std::string& charset : std::vector<std::string>{"ibm037", "utf-32", "utf-7", "../../etc/passwd",
                                                                std::string(5000, 'a'), std::string("utf-8\0x", 7)}) {
        SCOPED_TRACE(charset.substr(0, 40));
        EXPECT_EQ(blocks(HtmlPage::parse(utf8, "http://site.test/", charset)), std::vector<std::string>{"Grüße"});
    }
    EXPECT_EQ(htmlCharsetIn("text/html; charset="), "");
    EXPECT_EQ(htmlCharsetIn("text/html; charset = \"ISO-8859-1\"; x=y"), "iso-8859-1");
    // The largest page, every byte a letter that takes two in UTF-8: all of it is read.
    std::string page = "<p>";
    page.append(kMaxHtmlPageBytes - 3, '\xE9');
    const HtmlPage read = HtmlPage::parse(page, "http://site.test/", "iso-8859-1");
    ASSERT_EQ(read.blocks.size(), 1u);
    EXPECT_EQ(read.blocks[0].text.size(), 2 * (kMaxHtmlPageBytes - 3));
    EXPECT_TRUE(read.blocks[0].text.starts_with("éé"));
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
