/*
 * Keeps a request's header fields as an ordered list that is searched from the front without
 * regard to case, so setting and reading agree on which entry a name means.
 */
#include "platform/URLRequest.h"

#include <cctype>

namespace zr::platform {

bool headerNameEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

void URLRequest::setValueForHTTPHeaderField(std::string value, std::string_view field) {
    // Overwriting in place keeps the field's position and first spelling: setting "accept" after
    // "Accept" changes only the value.
    for (auto& [name, v] : headerFields) {
        if (headerNameEquals(name, field)) {
            v = std::move(value);
            return;
        }
    }
    headerFields.emplace_back(std::string(field), std::move(value));
}

std::optional<std::string> URLRequest::valueForHTTPHeaderField(std::string_view field) const {
    for (const auto& [name, v] : headerFields)
        if (headerNameEquals(name, field)) return v;
    return std::nullopt;
}

}  // namespace zr::platform
