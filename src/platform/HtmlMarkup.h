// A pass over an HTML page's tags before libxml2's HTML parser reads it. Like the XML check
// (XmlMarkup.h), it guards the parser's comparison of each attribute of a tag with the ones
// before it: one tag of 150 000 attributes in a page of 1.4 MB holds that parser for minutes.
//
// HTML is not XML: values may be unquoted, a quote opens a value only after "=", a value may
// hold '<' and '>', a name longer than the parser's name buffer is read as several attributes,
// and the parser reads a tag wherever "<" and a letter stand, also where a reader that knows
// HTML better would see a comment, a script or another tag's value. So the check does not
// decide what is markup: it follows, at once, every tag that could start at each "<" before a
// letter, as the parser would read it, and counts the names each holds. Readings in the same
// state at the same byte go on alike, so only the largest count of each state is kept: one
// pass and a few counters, whatever the page holds.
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

/// What in `text` (a page's bytes in UTF-8 or any encoding that keeps ASCII as it is) exceeds
/// `limits`, or nothing. The problem reads after "holds", e.g. "a tag with too many attributes".
std::optional<std::string> htmlMarkupProblem(std::string_view text, HtmlTagLimits limits = {});

}  // namespace zr::platform
