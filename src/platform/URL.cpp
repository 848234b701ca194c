/*
 * Escapes and unescapes percent sequences byte by byte, and cuts an absolute URL into its parts.
 * The parser takes the scheme, then the authority, then what follows it, where fragment and query
 * are cut off and the remainder is the path. The parts are stored as written, with no unescaping
 * or change of case, and a malformed scheme, bracket or port gives nullopt.
 */
#include "platform/URL.h"

#include <cctype>

#include "platform/Hex.h"
#include "platform/Utf8.h"

namespace zr::platform {

std::string percentEscape(std::string_view s, std::string_view keep) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        // isalnum follows the C locale in force, so the bound of 0x80 keeps the bytes of
        // multi-byte characters escaped: "é" becomes "%C3%A9".
        if (std::isalnum(b) && b < 0x80) {
            out += c;
        } else if (b < 0x80 && keep.find(c) != std::string_view::npos && c != '\0') {
            out += c;
        } else {
            out += '%';
            out += hexDigit(b >> 4, true);
            out += hexDigit(b, true);
        }
    }
    return out;
}

std::optional<std::string> percentUnescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size()) return std::nullopt;
        const int h = hexDigitValue(s[i + 1]), l = hexDigitValue(s[i + 2]);
        if (h < 0 || l < 0) return std::nullopt;
        out += static_cast<char>(h * 16 + l);
        i += 2;
    }
    // Checked on the whole result, since one character may be spread over several escapes:
    // "%C3%A9" passes, "%C3" alone does not.
    if (!isValidUtf8(out)) return std::nullopt;
    return out;
}

std::optional<URL> URL::parse(std::string_view text) {
    URL u;
    u.absoluteString = std::string(text);
    const auto colon = text.find("://");
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    u.scheme = std::string(text.substr(0, colon));
    for (char c : u.scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
    std::string_view rest = text.substr(colon + 3);
    const auto authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view portText;
    if (!authority.empty() && authority[0] == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // The brackets stay in the host, and colons inside them are not taken for the port's:
        // "[::1]:8080" gives "[::1]" and 8080.
        host = authority.substr(0, close + 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return std::nullopt;
            portText = authority.substr(close + 2);
        }
    } else if (const auto c = authority.rfind(':'); c != std::string_view::npos) {
        host = authority.substr(0, c);
        portText = authority.substr(c + 1);
    }
    if (host.empty()) return std::nullopt;
    u.host = std::string(host);
    if (!portText.empty()) {
        int port = 0;
        for (char c : portText) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
            port = port * 10 + (c - '0');
            // Tested after each digit, so a long run of digits cannot overflow the int.
            if (port > 65535) return std::nullopt;
        }
        u.port = port;
    }
    // The fragment goes first, so a "?" after the "#" does not start a query; its text survives
    // only in absoluteString.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    if (const auto q = rest.find('?'); q != std::string_view::npos) {
        u.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    u.path = std::string(rest);
    return u;
}

}  // namespace zr::platform
