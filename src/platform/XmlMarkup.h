// A pass over an XML document's tags before libxml2 parses it. The parser checks an element's
// attributes against each other one by one: a tag of many thousands takes it minutes (80 000
// in under a megabyte, a minute of one processor). What this system reads (property lists,
// WebDAV request bodies) needs a handful per element, so such a tag is refused first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zr::platform {

struct XmlTagLimits {
    /// The most attributes an element may have (namespace declarations among them).
    int maximumAttributes = 8;
    /// Whether an element may declare namespaces at all.
    bool namespaceDeclarations = false;
};

/// What in `text` exceeds `limits`, or nothing. Comments, CDATA sections and processing
/// instructions are skipped as the parser skips them. A tag ends at a '>' outside its quoted
/// values (a value may hold '>'), or at the next '<' at the latest (no value may hold '<').
/// Anything else wrong with the document is left for the parser to say.
std::optional<std::string> xmlMarkupProblem(std::string_view text, XmlTagLimits limits);

}  // namespace zr::platform
