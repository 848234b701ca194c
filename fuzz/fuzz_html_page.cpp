// Arbitrary bytes as a web page, through the tag check and the HTML parser it guards. The two
// must agree: with a bound of three attributes, the parser reads no element of more than three
// out of any text the check lets through (the check escapes raw-text elements and follows every
// tag that could start; a page that hid a tag from it would be found here). Reading the page as
// the web view does must never crash either.
#include <libxml/HTMLparser.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/HtmlMarkup.h"
#include "ui/HtmlPage.h"

namespace {

constexpr int kBound = 3;

int mostAttributes(const std::string& text) {
    htmlDocPtr doc = htmlReadMemory(text.data(), static_cast<int>(text.size()), "http://site.test/", "UTF-8",
                                    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                                        HTML_PARSE_IGNORE_ENC);
    if (!doc) return 0;
    int most = 0;
    std::vector<xmlNode*> pending{xmlDocGetRootElement(doc)};
    while (!pending.empty()) {
        xmlNode* node = pending.back();
        pending.pop_back();
        for (; node; node = node->next) {
            int n = 0;
            for (xmlAttr* a = node->type == XML_ELEMENT_NODE ? node->properties : nullptr; a; a = a->next) ++n;
            most = std::max(most, n);
            if (node->children) pending.push_back(node->children);
        }
    }
    xmlFreeDoc(doc);
    return most;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    const zr::platform::CheckedHtml checked = zr::platform::checkHtml(page, {.maximumAttributes = kBound});
    if (!checked.problem && mostAttributes(checked.text) > kBound) std::abort();
    (void)zr::ui::HtmlPage::parse(std::string(page), "http://site.test/");
    return 0;
}
