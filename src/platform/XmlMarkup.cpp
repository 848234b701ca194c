#include "platform/XmlMarkup.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>

#include <unicode/ucnv.h>

#include "platform/Utf8.h"

namespace zr::platform {

std::optional<std::string> xmlMarkupProblem(std::string_view text, XmlTagLimits limits) {
    std::size_t i = 0;
    while ((i = text.find('<', i)) != std::string_view::npos) {
        const std::string_view rest = text.substr(i);
        std::string_view closer;
        if (rest.starts_with("<!--")) closer = "-->";
        else if (rest.starts_with("<![CDATA[")) closer = "]]>";
        else if (rest.starts_with("<?")) closer = "?>";
        if (!closer.empty()) {
            i = text.find(closer, i + 2);
            if (i == std::string_view::npos) break;
            i += closer.size();
            continue;
        }
        int attributes = 0;
        std::size_t j = i + 1;
        while (j < text.size() && text[j] != '>' && text[j] != '<') {
            const char c = text[j];
            if (c == '"' || c == '\'') {
                const std::size_t close = text.find_first_of(c == '"' ? "\"<" : "'<", j + 1);
                if (close == std::string_view::npos) return std::nullopt;  // the parser says what is wrong
                j = text[close] == '<' ? close : close + 1;
                continue;
            }
            if (c == '=' && ++attributes > limits.maximumAttributes) return "an element with too many attributes";
            if (!limits.namespaceDeclarations && text.compare(j, 5, "xmlns") == 0) return "a namespace declaration";
            ++j;
        }
        if (j >= text.size()) break;
        i = j;
    }
    return std::nullopt;
}

}  // namespace zr::platform

namespace zr::platform {

namespace {

bool startsWith(std::string_view s, std::initializer_list<unsigned char> bytes) {
    if (s.size() < bytes.size()) return false;
    std::size_t i = 0;
    for (unsigned char b : bytes)
        if (static_cast<unsigned char>(s[i++]) != b) return false;
    return true;
}

std::optional<std::string> convertUtf16(std::string_view bytes, bool bigEndian, std::string& out) {
    if (bytes.size() % 2 != 0) return "UTF-16 of an odd length";
    out.clear();
    out.reserve(bytes.size() / 2 + bytes.size() / 8);
    auto unit = [&](std::size_t i) -> char16_t {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        char32_t cp = unit(i);
        if (cp >= 0xDC00 && cp <= 0xDFFF) return "UTF-16 with a lone surrogate";
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 2 >= bytes.size()) return "UTF-16 with a lone surrogate";
            const char32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return "UTF-16 with a lone surrogate";
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        appendUtf8(out, cp);
    }
    return std::nullopt;
}

/// The encoding the XML declaration at the start of `text` names, or nothing.
std::optional<std::string_view> declaredEncoding(std::string_view text) {
    if (!text.starts_with("<?xml")) return std::nullopt;
    const std::string_view declaration = text.substr(0, text.find("?>"));
    std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) return std::nullopt;
    at = declaration.find_first_of("\"'", at);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t end = declaration.find(declaration[at], at + 1);
    if (end == std::string_view::npos) return std::nullopt;
    return declaration.substr(at + 1, end - at - 1);
}

/// Whether libxml2, reading a document in `encoding` (in lower case), reads every byte below
/// 0x80 as that ASCII character (so that a pass over the UTF-8 or single-byte text sees its
/// markup).
bool readsAsAscii(std::string_view encoding) {
    for (std::string_view name : {"utf-8", "utf8", "us-ascii", "ascii", "latin1"})
        if (encoding == name) return true;
    for (std::string_view family : {"iso-8859-", "iso_8859-", "iso-latin-", "windows-125", "cp125"})
        if (encoding.starts_with(family) && encoding.size() > family.size() &&
            encoding.find_first_not_of("0123456789", family.size()) == std::string_view::npos)
            return true;
    return false;
}

std::string lowerCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool namesUtf16(std::string_view encoding) { return encoding.starts_with("utf-16") || encoding.starts_with("utf16"); }

/// What decoding gives.
enum class Decoded { Done, UnknownEncoding, TooLarge };

/// One pass of the converter over `bytes`: their UTF-8, a piece at a time, given to `take`
/// (pointer and length), a byte sequence with no character in the encoding, or half a surrogate
/// pair, becoming U+FFFD. Stops, giving TooLarge, as soon as the bytes of characters beyond
/// ASCII pass `maximumBeyondAscii` or the whole passes `most`; `length` is the whole's.
template <typename Take>
Decoded decodePass(UConverter* converter, std::string_view bytes, std::size_t maximumBeyondAscii, std::size_t most,
                   std::size_t& length, Take take) {
    // The converter gives UTF-16 (its own form, and the quickest it has); it is written on as
    // UTF-8 here, where its characters are counted.
    UChar units[4096];
    // Three bytes a unit at most (a pair of units is one character of four), and one U+FFFD
    // for a first half left at the end.
    char piece[3 * std::size(units) + 3];
    const char* source = bytes.data();
    const char* const sourceEnd = bytes.data() + bytes.size();
    std::size_t beyondAscii = 0;
    char32_t high = 0;  // the first half of a pair whose second is in the next piece
    auto put = [&](char* at, char32_t cp) -> char* {
        if (cp < 0x80) {
            *at++ = static_cast<char>(cp);
            return at;
        }
        char* const start = at;
        if (cp < 0x800) {
            *at++ = static_cast<char>(0xC0 | cp >> 6);
        } else {
            if (cp < 0x10000) {
                *at++ = static_cast<char>(0xE0 | cp >> 12);
            } else {
                *at++ = static_cast<char>(0xF0 | cp >> 18);
                *at++ = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            }
            *at++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        }
        *at++ = static_cast<char>(0x80 | (cp & 0x3F));
        beyondAscii += static_cast<std::size_t>(at - start);
        return at;
    };
    ucnv_resetToUnicode(converter);
    length = 0;
    UErrorCode status = U_ZERO_ERROR;
    do {
        UChar* target = units;
        status = U_ZERO_ERROR;
        ucnv_toUnicode(converter, &target, units + std::size(units), &source, sourceEnd, nullptr, true, &status);
        if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) return Decoded::UnknownEncoding;
        char* at = piece;
        for (const UChar* u = units; u != target; ++u) {
            const char32_t unit = *u;
            if (high != 0) {
                const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
                at = put(at, low ? 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00) : 0xFFFD);
                high = 0;
                if (low) continue;
            }
            if (unit >= 0xD800 && unit <= 0xDBFF) high = unit;
            else at = put(at, unit >= 0xDC00 && unit <= 0xDFFF ? 0xFFFD : unit);
        }
        if (status != U_BUFFER_OVERFLOW_ERROR && high != 0) at = put(at, 0xFFFD);
        length += static_cast<std::size_t>(at - piece);
        if (beyondAscii > maximumBeyondAscii || length > most) return Decoded::TooLarge;
        take(piece, static_cast<std::size_t>(at - piece));
    } while (status == U_BUFFER_OVERFLOW_ERROR);
    return Decoded::Done;
}

/// `bytes` decoded from `encoding` into `out` (UTF-8), as decodePass() gives them. The text is
/// measured first, its pieces dropped as they come, and kept only in a second pass once it is
/// known to be within `maximumBeyondAscii` bytes beyond ASCII (and the bytes' length plus
/// that): an encoding in which a byte stands for a character of four costs the time of a pass
/// up to the bound and no memory, whatever the document's length.
Decoded decode(std::string_view bytes, const std::string& encoding, std::size_t maximumBeyondAscii, std::string& out) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(encoding.c_str(), &status), &ucnv_close);
    if (U_FAILURE(status) || !converter) return Decoded::UnknownEncoding;
    const std::size_t most = bytes.size() + std::min(maximumBeyondAscii, SIZE_MAX - bytes.size());
    std::size_t length = 0;
    const Decoded measured =
        decodePass(converter.get(), bytes, maximumBeyondAscii, most, length, [](const char*, std::size_t) {});
    if (measured != Decoded::Done) return measured;
    out.clear();
    out.reserve(length);
    return decodePass(converter.get(), bytes, maximumBeyondAscii, most, length,
                      [&](const char* piece, std::size_t n) { out.append(piece, n); });
}

}  // namespace

std::optional<std::string> xmlTextInUtf8(std::string_view document, XmlText& out) {
    out = XmlText{};
    out.original = document;
    for (auto bom : {std::initializer_list<unsigned char>{0, 0, 0, 0x3C}, {0x3C, 0, 0, 0}, {0, 0, 0xFE, 0xFF},
                     {0xFF, 0xFE, 0, 0}, {0, 0, 0x3C, 0}, {0, 0x3C, 0, 0}})
        if (startsWith(document, bom)) return "a document in UTF-32";
    if (startsWith(document, {0x4C, 0x6F, 0xA7, 0x94})) return "a document in EBCDIC";
    if (startsWith(document, {0xEF, 0xBB, 0xBF})) {
        out.original = document.substr(3);
        return std::nullopt;
    }
    std::optional<bool> bigEndian;
    std::string_view units = document;
    if (startsWith(document, {0xFE, 0xFF}) || startsWith(document, {0xFF, 0xFE})) {
        bigEndian = document[0] == '\xFE';
        units.remove_prefix(2);
    } else if (document.size() >= 2 && (document[0] == '\0') != (document[1] == '\0')) {
        bigEndian = document[0] == '\0';
    }
    if (!bigEndian) return std::nullopt;
    out.isConverted = true;
    return convertUtf16(units, *bigEndian, out.converted);
}

std::optional<std::string> xmlTextDecoded(std::string_view document, XmlText& out) {
    return xmlTextDecoded(document, out, kXmlDecodedMaxBeyondAscii);
}

std::optional<std::string> xmlTextDecoded(std::string_view document, XmlText& out, std::size_t maximumBeyondAscii) {
    if (auto problem = xmlTextInUtf8(document, out)) return problem;
    // A byte-order mark says what the bytes are, whatever the declaration behind it names: an
    // editor that writes the mark writes the text in that form (and read in a single-byte set,
    // the mark would be characters before the declaration, which no document may hold).
    if (out.isConverted || out.original.size() != document.size()) return std::nullopt;
    if (auto declared = declaredEncoding(out.original)) {
        const std::string encoding = lowerCase(*declared);
        const bool asUtf8 = encoding == "utf-8" || encoding == "utf8" || encoding == "us-ascii" ||
                            encoding == "ascii" || encoding.empty() || namesUtf16(encoding);
        if (asUtf8) return std::nullopt;
        // An encoding no converter knows is read as UTF-8, as it was before encodings were read.
        switch (decode(out.original, encoding, maximumBeyondAscii, out.converted)) {
            case Decoded::Done: out.isConverted = true; break;
            case Decoded::UnknownEncoding: out.converted.clear(); break;
            case Decoded::TooLarge:
                return "a document larger than the size bound once decoded from " + std::string(*declared);
        }
    }
    return std::nullopt;
}

std::optional<std::string> xmlDocumentProblem(std::string_view document, XmlTagLimits limits) {
    XmlText text;
    if (auto problem = xmlTextInUtf8(document, text)) return problem;
    if (auto declared = declaredEncoding(text.text())) {
        const std::string encoding = lowerCase(*declared);
        if (text.isConverted ? !namesUtf16(encoding) : !readsAsAscii(encoding))
            return "a document in an encoding that is not read here (" + std::string(*declared) + ")";
    }
    return xmlMarkupProblem(text.text(), limits);
}

}  // namespace zr::platform
