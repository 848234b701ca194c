// A pass over an HTML page before libxml2's HTML parser reads it. Like the XML check
// (XmlMarkup.h), it guards the parser's comparison of each attribute of a tag with the ones
// before it: one tag of 150 000 attributes in a page of 1.4 MB holds that parser for minutes.
//
// First the text of the raw-text elements (script, style, textarea, title, xmp, iframe,
// noembed, noframes, plaintext) is made text for the parser too: an HTML reader takes it as it
// stands up to the element's own end tag, tags and all, but this parser does so only for script
// and style, and reads "<" and a letter as a tag anywhere else. Each "<" in such text is written
// as "&lt;" (and, where an HTML reader reads no references either, each "&" as "&amp;"), so the
// parser reads that text as a browser does, and neither the check nor the parser finds a tag in
// it: a script's "if (a<b)" followed by a keyword list is no tag of hundreds of attributes, and
// a page cannot hide a tag from the check behind an element the parser reads otherwise.
//
// Then the tags of that text are checked. HTML is not XML: values may be unquoted, a quote opens
// a value only after "=", a value may hold '<' and '>', a name longer than the parser's name
// buffer is read as several attributes, and the parser reads a tag wherever "<" and a letter
// stand, also where a reader that knows HTML better would see a comment or another tag's value.
// So the check does not decide what is markup: it follows, at once, every tag that could start
// at each "<" before a letter, as the parser would read it, and counts the names each holds.
// Readings in the same state at the same byte go on alike, so only the largest count of each
// state is kept: one pass and a few counters, whatever the page holds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zr::platform {

struct HtmlTagLimits {
    /// The most attributes a tag may have. Real pages use tens; a name of more than 100
    /// characters counts as more than one, as the parser reads it in pieces of 100.
    int maximumAttributes = 256;
};

struct CheckedHtml {
    /// The page as the parser is to read it: its raw-text elements' text escaped, every other
    /// byte as it came. Empty when the page is refused.
    std::string text;
    /// What in the page exceeds the limits, as it reads after "holds" (e.g. "a tag <div> with
    /// more than 256 attributes, on line 3"), or nothing.
    std::optional<std::string> problem;
};

/// `page` (bytes in UTF-8 or any encoding that keeps ASCII as it is) made ready for the parser
/// and checked against `limits`. Give the parser `text`, never `page`: the check holds for it.
CheckedHtml checkHtml(std::string_view page, HtmlTagLimits limits = {});

}  // namespace zr::platform
