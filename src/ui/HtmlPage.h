// What the web view shows of a page: its title, and its text as a list of blocks, each a
// paragraph of plain text or a link. Read with libxml2's forgiving HTML parser, which takes the
// tag soup of real sites; scripts, style sheets and everything in the head but the title are
// left out. Link addresses are made absolute against the page's own address.
//
// The bytes come from any web server: the parser never touches the network, the walk over the
// document stops at a fixed depth, and a page past kMaxHtmlPageBytes is read only up to there.
// Before the parser sees a page, the shared tag check (platform/HtmlMarkup.h) refuses one whose
// tags hold more attributes than kMaxHtmlTagAttributes: the parser compares each attribute of
// a tag with those before it, and one tag of many thousands would hold it for minutes. The
// parser reads the page as checked: the text of scripts, style sheets, titles, text areas and
// the other raw-text elements is text, tags and all, as a browser reads it. A page may take a
// while to read all the same, so the web view reads it off the main thread.
//
// The text is decoded before anything reads it: by the charset the server named (the web view
// passes the one of the Content-Type header), else by one a <meta charset> or <meta http-equiv
// "Content-Type"> within the page's first kHtmlCharsetScanBytes declares, else as UTF-8; a byte-
// order mark wins over both. ISO-8859-1 and US-ASCII are read as Windows-1252, as browsers read
// them (servers send the one for the other), and an encoding no converter knows as UTF-8. The
// decoding is the platform's (XmlMarkup.h), so a page in a single-byte set reads as its letters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"

namespace zr::ui {

/// The most of a page's bytes that are read; the rest is dropped.
inline constexpr std::size_t kMaxHtmlPageBytes = 2 * 1024 * 1024;
/// The most attributes a tag of a page may hold; real pages use tens.
inline constexpr int kMaxHtmlTagAttributes = 256;
/// How far into a page a <meta> that declares its charset is looked for.
inline constexpr std::size_t kHtmlCharsetScanBytes = 1024;

struct HtmlBlock {
    /// Whitespace collapsed; never empty.
    std::string text;
    /// The absolute address of a link; empty for a paragraph.
    std::string href;

    bool isLink() const { return !href.empty(); }
    bool operator==(const HtmlBlock&) const = default;
};

struct HtmlPage {
    std::string title;
    std::vector<HtmlBlock> blocks;
    /// Why the page was not read, as it follows "holds" (e.g. "a tag <div> with more than 256
    /// attributes, on line 3"); empty for a page that was. A refused page has no title and no blocks.
    std::string refusal;

    bool refused() const { return !refusal.empty(); }

    /// Reads `bytes` as HTML, relative links resolved against `baseURL`, decoded by `charset`
    /// (the server's; empty for none, see above). A body that is no HTML at all (plain text)
    /// becomes one paragraph; only a page past the tag check is refused. Safe on any thread.
    static HtmlPage parse(const platform::Data& bytes, const std::string& baseURL, std::string_view charset = {});
    static HtmlPage parse(const std::string& html, const std::string& baseURL, std::string_view charset = {});
};

/// The charset a Content-Type value (or a <meta> tag's text) names, in lower case: what follows
/// "charset=", unquoted; empty when it names none.
std::string htmlCharsetIn(std::string_view text);

/// `reference` resolved against `base` (RFC 3986), as a link's address is; `reference` itself
/// when it cannot be resolved.
std::string resolveURL(const std::string& base, const std::string& reference);

}  // namespace zr::ui
