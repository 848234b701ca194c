// A pass over an XML document's tags before libxml2 parses it. The parser checks an element's
// attributes against each other one by one: a tag of many thousands takes it minutes (80 000
// in under a megabyte, a minute of one processor). What this system reads (property lists,
// WebDAV request bodies) needs a handful per element, so such a tag is refused first.
//
// The pass reads characters, not bytes: a document in UTF-16 is brought to UTF-8 first (in
// UTF-16 a character such as U+4E3E has '>' for its low byte, which would end a tag for a pass
// over bytes), and a document in an encoding whose bytes may stand for markup characters is
// refused.
#pragma once

#include <cstddef>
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

/// What in `text` exceeds `limits`, or nothing. `text` is UTF-8 (or another encoding in which
/// every byte below 0x80 is the ASCII character). Comments, CDATA sections and processing
/// instructions are skipped as the parser skips them. A tag ends at a '>' outside its quoted
/// values (a value may hold '>'), or at the next '<' at the latest (no value may hold '<').
/// Anything else wrong with the document is left for the parser to say.
std::optional<std::string> xmlMarkupProblem(std::string_view text, XmlTagLimits limits);

/// A document as UTF-8 text: the bytes it came in, or their conversion.
struct XmlText {
    std::string_view original;
    std::string converted;
    bool isConverted = false;
    std::string_view text() const { return isConverted ? std::string_view(converted) : original; }
};

/// Brings `document` to UTF-8 as an XML parser reads it: a UTF-16 document (by its byte-order
/// mark, or by a first character whose other byte is zero) is converted, a UTF-8 byte-order
/// mark is dropped, anything else is taken as it is. Gives why it cannot (UTF-16 of an odd
/// length or with a lone surrogate; UTF-32 or EBCDIC, which no document of ours is in).
std::optional<std::string> xmlTextInUtf8(std::string_view document, XmlText& out);

/// How many bytes of characters beyond ASCII a document decoded by xmlTextDecoded() may come
/// to: as many as a property list's strings may hold.
inline constexpr std::size_t kXmlDecodedMaxBeyondAscii = 32u << 20;

/// Brings `document` to UTF-8 text as a reader of our own takes it: as xmlTextInUtf8() does, and
/// a document whose declaration names an encoding other than UTF-8, US-ASCII or UTF-16 (a
/// single-byte set such as ISO-8859-1 or Windows-1252, or any other the converter knows) is
/// decoded from it, a byte with no character there becoming U+FFFD. A byte-order mark wins over
/// the declaration: behind a UTF-8 mark the text is UTF-8 whatever the declaration names. A
/// document in an encoding the converter does not know is taken as UTF-8; a document that is
/// (or says it is) UTF-8 is taken as it is, stray bytes and all, for the reader to make its text
/// well-formed. Gives why it cannot as xmlTextInUtf8() does, or, for a document whose decoded
/// text would hold more than `maximumBeyondAscii` bytes of characters beyond ASCII (or come to
/// more than its own length and that), that it is too large. The text is measured before it is
/// kept, and the measure stops at the bound: the work is bounded by the bound, not by what the
/// encoding makes of the document's length, and a document refused costs no memory.
std::optional<std::string> xmlTextDecoded(std::string_view document, XmlText& out, std::size_t maximumBeyondAscii);
/// As above, bounded by kXmlDecodedMaxBeyondAscii.
std::optional<std::string> xmlTextDecoded(std::string_view document, XmlText& out);

/// The whole check for a document libxml2 is to parse as it stands: brought to UTF-8 as above,
/// an encoding its declaration names that libxml2 would switch to and whose bytes may stand for
/// markup characters (anything but UTF-8, ASCII, the ISO 8859 and Windows single-byte sets, and
/// UTF-16 in a document that is UTF-16) refused, and then the tags checked against `limits`.
std::optional<std::string> xmlDocumentProblem(std::string_view document, XmlTagLimits limits);

}  // namespace zr::platform
