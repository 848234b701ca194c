#include "ui/HtmlPage.h"

#include <libxml/HTMLparser.h>
#include <libxml/uri.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>

#include "platform/HtmlMarkup.h"
#include "platform/XmlMarkup.h"

namespace zr::ui {

namespace {

// Deeper elements are skipped: a hostile page of nested tags must not run the walk out of stack.
constexpr int kMaxHtmlDepth = 200;

// Elements whose content is no text for a person.
const std::set<std::string> kHiddenElements = {"script", "style",  "noscript", "template", "iframe",
                                               "object", "svg",    "noembed",  "noframes"};
// Elements that stand apart from the text around them.
const std::set<std::string> kBlockElements = {
    "p",      "div", "h1",   "h2",    "h3",    "h4",   "h5",      "h6",      "li",         "ul",         "ol",
    "dl",     "dt",  "dd",   "tr",    "table", "pre",  "form",    "section", "article",    "blockquote", "header",
    "footer", "nav", "main", "aside", "hr",    "body", "address", "figure",  "figcaption", "td",         "th"};

struct XmlFreer {
    void operator()(xmlChar* p) const { xmlFree(p); }
};
using XmlText = std::unique_ptr<xmlChar, XmlFreer>;

std::string collapse(std::string_view s) {
    std::string out;
    bool space = false;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

std::string lower(const xmlChar* name) {
    std::string s = name ? reinterpret_cast<const char*>(name) : "";
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string contentOf(xmlNode* node) {
    XmlText text(xmlNodeGetContent(node));
    return text ? reinterpret_cast<const char*>(text.get()) : "";
}

std::string attribute(xmlNode* node, const char* name) {
    XmlText value(xmlGetProp(node, reinterpret_cast<const xmlChar*>(name)));
    return value ? reinterpret_cast<const char*>(value.get()) : "";
}

std::string lowerText(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

/// The charset a <meta> tag within the first bytes of `page` declares, or empty.
std::string metaCharset(std::string_view page) {
    const std::string head = lowerText(page.substr(0, std::min(page.size(), kHtmlCharsetScanBytes)));
    for (std::size_t at = head.find("<meta"); at != std::string::npos; at = head.find("<meta", at + 5)) {
        const std::size_t end = head.find('>', at);
        std::string charset = htmlCharsetIn(std::string_view(head).substr(at, end == std::string::npos ? end : end - at));
        if (!charset.empty()) return charset;
    }
    return {};
}

/// The name the converter is to decode `charset` by; empty for text to take as UTF-8.
std::string decoderFor(const std::string& charset) {
    for (std::string_view utf8 : {"", "utf-8", "utf8", "unicode-1-1-utf-8"})
        if (charset == utf8) return {};
    // Browsers read these as Windows-1252, and servers send them for it.
    for (std::string_view latin : {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "l1", "us-ascii", "ascii",
                                   "cp819", "ibm819", "iso-ir-100"})
        if (charset == latin) return "windows-1252";
    // A set in which plain letters spell markup ("+ADw-" is "<"): no browser reads it.
    if (charset.starts_with("utf-7") || charset.starts_with("utf7")) return {};
    return charset;
}

/// `bytes` as UTF-8 text, decoded by `charset` (see HtmlPage.h), through the platform's decoding:
/// an XML declaration that names the charset is set before the page and taken off again.
std::string decodedPage(std::string_view bytes, std::string_view charset) {
    const auto startsWith = [&](std::initializer_list<unsigned char> mark) {
        return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin(), [](unsigned char m, char b) {
                   return m == static_cast<unsigned char>(b);
               });
    };
    platform::XmlText text;
    // A byte-order mark says what the page is in, whatever is declared.
    if (startsWith({0xEF, 0xBB, 0xBF}) || startsWith({0xFE, 0xFF}) || startsWith({0xFF, 0xFE})) {
        if (platform::xmlTextDecoded(bytes, text)) return std::string(bytes);
        return std::string(text.text());
    }
    std::string name = decoderFor(lowerText(charset.empty() ? std::string_view(metaCharset(bytes)) : charset));
    // A <meta> that names UTF-16 was read as ASCII: the page is no UTF-16 (as browsers take it).
    if (charset.empty() && name.starts_with("utf-16")) name.clear();
    if (name.empty()) return std::string(bytes);
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"" + name + "\"?>";
    std::string document = declaration;
    document.append(bytes);
    if (platform::xmlTextDecoded(document, text)) return std::string(bytes);
    const std::string_view decoded = text.text();
    // An encoding that does not keep ASCII (or none the converter knows) loses the declaration:
    // the page is read as it came.
    if (!text.isConverted || !decoded.starts_with(declaration)) return std::string(bytes);
    return std::string(decoded.substr(declaration.size()));
}

class PageWalker {
public:
    explicit PageWalker(std::string base) : base_(std::move(base)) {}

    void walk(xmlNode* node, int depth) {
        if (depth > kMaxHtmlDepth) return;
        for (; node; node = node->next) {
            if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
                if (node->content) paragraph_ += reinterpret_cast<const char*>(node->content);
                continue;
            }
            if (node->type != XML_ELEMENT_NODE) continue;
            const std::string name = lower(node->name);
            if (kHiddenElements.count(name)) continue;
            if (name == "title") {
                if (page.title.empty()) page.title = collapse(contentOf(node));
                continue;
            }
            if (name == "br") {
                flush();
                continue;
            }
            const std::string href = name == "a" ? collapse(attribute(node, "href")) : "";
            if (!href.empty()) {
                flush();
                std::string text = collapse(contentOf(node));
                const std::string address = resolveURL(base_, href);
                page.blocks.push_back({text.empty() ? address : text, address});
                continue;
            }
            const bool block = kBlockElements.count(name) > 0;
            if (block) flush();
            walk(node->children, depth + 1);
            if (block) flush();
        }
    }

    void flush() {
        std::string text = collapse(paragraph_);
        paragraph_.clear();
        if (!text.empty()) page.blocks.push_back({std::move(text), {}});
    }

    HtmlPage page;

private:
    std::string base_;
    std::string paragraph_;
};

}  // namespace

std::string htmlCharsetIn(std::string_view text) {
    const std::string lowered = lowerText(text);
    for (std::size_t at = lowered.find("charset"); at != std::string::npos; at = lowered.find("charset", at + 7)) {
        std::size_t i = lowered.find_first_not_of(" \t\r\n", at + 7);
        if (i == std::string::npos || lowered[i] != '=') continue;
        i = lowered.find_first_not_of(" \t\r\n", i + 1);
        if (i == std::string::npos) return {};
        if (lowered[i] == '"' || lowered[i] == '\'') ++i;
        const std::size_t end = lowered.find_first_of(" \t\r\n;\"'>/", i);
        return lowered.substr(i, end == std::string::npos ? std::string::npos : end - i);
    }
    return {};
}

std::string resolveURL(const std::string& base, const std::string& reference) {
    XmlText built(xmlBuildURI(reinterpret_cast<const xmlChar*>(reference.c_str()),
                              reinterpret_cast<const xmlChar*>(base.c_str())));
    return built ? reinterpret_cast<const char*>(built.get()) : reference;
}

HtmlPage HtmlPage::parse(const platform::Data& bytes, const std::string& baseURL, std::string_view charset) {
    const std::size_t size = std::min(bytes.size(), kMaxHtmlPageBytes);
    PageWalker walker(baseURL);
    if (size == 0) return walker.page;
    const std::string text = decodedPage(std::string_view(reinterpret_cast<const char*>(bytes.data()), size), charset);
    const platform::CheckedHtml checked = platform::checkHtml(text, {.maximumAttributes = kMaxHtmlTagAttributes});
    if (checked.problem) {
        walker.page.refusal = *checked.problem;
        return walker.page;
    }
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    // The parser reads what was checked (the raw-text elements' text escaped), as the UTF-8 it
    // was decoded to, whatever the page declares: the tag check has read it so.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                        HTML_PARSE_IGNORE_ENC;
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        htmlReadMemory(checked.text.data(), static_cast<int>(checked.text.size()), baseURL.c_str(), "UTF-8", options),
        xmlFreeDoc);
    if (!doc) return walker.page;
    walker.walk(xmlDocGetRootElement(doc.get()), 0);
    walker.flush();
    return walker.page;
}

HtmlPage HtmlPage::parse(const std::string& html, const std::string& baseURL, std::string_view charset) {
    return parse(platform::Data(html.begin(), html.end()), baseURL, charset);
}

}  // namespace zr::ui
