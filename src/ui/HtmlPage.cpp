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

std::string resolveURL(const std::string& base, const std::string& reference) {
    XmlText built(xmlBuildURI(reinterpret_cast<const xmlChar*>(reference.c_str()),
                              reinterpret_cast<const xmlChar*>(base.c_str())));
    return built ? reinterpret_cast<const char*>(built.get()) : reference;
}

HtmlPage HtmlPage::parse(const platform::Data& bytes, const std::string& baseURL) {
    const std::size_t size = std::min(bytes.size(), kMaxHtmlPageBytes);
    PageWalker walker(baseURL);
    if (size == 0) return walker.page;
    const platform::CheckedHtml checked = platform::checkHtml(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), size), {.maximumAttributes = kMaxHtmlTagAttributes});
    if (checked.problem) {
        walker.page.refusal = *checked.problem;
        return walker.page;
    }
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    // The parser reads what was checked (the raw-text elements' text escaped), as UTF-8 whatever
    // the page declares: the tag check has read its bytes so.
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

HtmlPage HtmlPage::parse(const std::string& html, const std::string& baseURL) {
    return parse(platform::Data(html.begin(), html.end()), baseURL);
}

}  // namespace zr::ui
