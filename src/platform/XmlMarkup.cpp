#include "platform/XmlMarkup.h"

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
