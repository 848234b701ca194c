// The tag check in front of the HTML parser: the text of the raw-text elements is text for the
// check and, escaped, for the parser; every other "<" before a letter may start a tag.
#include <gtest/gtest.h>

#include <string>

#include "platform/HtmlMarkup.h"

using namespace zr::platform;

namespace {

// Tags of more than three attributes are refused here; `kTag` holds four.
constexpr HtmlTagLimits kLimits{.maximumAttributes = 3};
// Serves as a probe: four attributes are one over the limit, so a page is refused just when the
// check reads this text as a tag, which shows how it took the markup around it.
const std::string kTag = "<i a b c d>";

}  // namespace

// Each row sets the probe in or behind some other markup. Inside raw text it must go unnoticed;
// once the element has ended, or where none was opened, it must be refused.
TEST(HtmlMarkup, TheTextOfRawTextElementsHoldsNoTagsUpToTheirEndTag) {
    struct Row {
        const char* shape;
        std::string page;
        // True where the probe stands as a real tag, false where it is only text.
        bool refused;
    };
    // Raw text ends only at an end tag of the same element's full name, in either case: a title
    // runs on past a textarea end tag, and a script past "scriptx". Strings and comments within a
    // script do not hide its end tag. In turn, a script start inside a comment, an attribute value
    // or a declaration opens nothing.
    const Row rows[] = {
        {"the tag alone", kTag, true},
        {"in a script", "<script>if (a" + kTag + ")</script>", false},
        {"in a style sheet", "<style>" + kTag + "</style>", false},
        {"in a text area", "<textarea>" + kTag + "</textarea>", false},
        {"in a title", "<title>" + kTag + "</title>", false},
        {"in xmp", "<xmp>" + kTag + "</xmp>", false},
        {"in an iframe", "<iframe>" + kTag + "</iframe>", false},
        {"in noembed", "<noembed>" + kTag + "</noembed>", false},
        {"in noframes", "<noframes>" + kTag + "</noframes>", false},
        {"after plaintext, end tag or not", "<plaintext>" + kTag + "</plaintext>" + kTag, false},
        {"in a script left open to the end", "<p>x</p><script>a" + kTag + "</script", false},
        {"in a script of attributes and a '>' in a value", "<SCRIPT type=\"a>b\" async>" + kTag + "</script>",
         false},
        {"behind an end tag of a longer name", "<script></scriptx>" + kTag + "</script>", false},
        {"behind an end tag of another element", "<title></textarea>" + kTag + "</title>", false},
        {"in a comment in a script", "<script><!-- " + kTag + " --></script>", false},
        {"after a script ended in a string", "<script>s = \"</script>" + kTag + "\";</script>", true},
        {"after \"</SCRIPT >\"", "<script>a</SCRIPT >" + kTag, true},
        {"after \"</script/x>\"", "<script>a</script/x>" + kTag, true},
        {"after a script ended in a comment in it", "<script><!-- </script> -->" + kTag, true},
        {"after a script's script in a comment", "<script><!--<script></script>" + kTag + "</script>-->", true},
        {"after a script written empty", "<script src=a.js />" + kTag + "</script>", true},
        {"after a script start in a comment", "<!-- <script> -->" + kTag + "</script>", true},
        {"after a script start in a comment closed by \"--!>\"", "<!-- --!><script>" + kTag + "</script>", false},
        {"after a script start in a comment of comments", "<!-- <!-- --> <script> -->" + kTag + "</script>", false},
        {"after a script start in a value", "<p title=\"<script>\">" + kTag + "</script>", true},
        {"after a script start in an end tag", "</p <script>>" + kTag + "</script>", true},
        {"after a script start in a declaration", "<!DOCTYPE html <script>>" + kTag + "</script>", true},
        {"after a script start in an instruction", "<?php <script> ?>" + kTag + "</script>", true},
        {"after a script start of a longer name", "<scripts>" + kTag + "</scripts>", true},
        {"after a script start left open", "<script a=\"" + kTag, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shape);
        // Only the presence of a problem is compared here; its wording is pinned by the last test.
        EXPECT_EQ(checkHtml(row.page, kLimits).problem.has_value(), row.refused);
    }
}

// Escaping depends on the element. A title keeps its "&amp;", since references are decoded there,
// while xmp shows it literally and so needs "&amp;amp;". The ampersands in the script row begin no
// reference and stay. After plaintext even its own end tag is text.
TEST(HtmlMarkup, TheParserIsGivenRawTextAsText) {
    const struct {
        std::string page;
        std::string text;
    } rows[] = {
        {"<title>a<b> &amp; c</title><p>d<b>e</b></p>", "<title>a&lt;b> &amp; c</title><p>d<b>e</b></p>"},
        {"<xmp>a<b> &amp;</xmp>&amp;", "<xmp>a&lt;b> &amp;amp;</xmp>&amp;"},
        {"<script>a<b && c</script><b>", "<script>a&lt;b && c</script><b>"},
        {"<plaintext>a</plaintext><b>", "<plaintext>a&lt;/plaintext>&lt;b>"},
        {"<!-- <title> --><p>a</p>", "<!-- <title> --><p>a</p>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.page);
        const CheckedHtml checked = checkHtml(row.page, kLimits);
        EXPECT_FALSE(checked.problem);
        EXPECT_EQ(checked.text, row.text);
    }
}

TEST(HtmlMarkup, ARefusalNamesTheTagAndItsLine) {
    const CheckedHtml checked = checkHtml("<p>one</p>\n<script>a<b c d e f</script>\n<DIV a b c d>", kLimits);
    EXPECT_EQ(checked.problem, "a tag <div> with more than 3 attributes, on line 3");
    // A refused page yields no text at all, not the part handled before the refusal.
    EXPECT_TRUE(checked.text.empty());
}
