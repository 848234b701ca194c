// URLs and percent-escaping: the parts of NSURL and the string escaping
// categories that the network clients need.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zr::platform {

/// Percent-escapes the UTF-8 bytes of `s`: ASCII letters, digits and the
/// characters in `keep` stay; every other byte becomes "%" and two
/// upper-case hexadecimal digits.
std::string percentEscape(std::string_view s, std::string_view keep);

/// Decodes "%XX" escapes. nullopt when an escape is malformed or the result
/// is not valid UTF-8 (as the platform's unescaping gives nil).
std::optional<std::string> percentUnescape(std::string_view s);

/// An absolute URL "scheme://host[:port][path][?query][#fragment]", split
/// into its parts; the text is kept exactly as given.
struct URL {
    std::string absoluteString;
    std::string scheme;
    std::string host;
    std::optional<int> port;
    std::string path;                  // "" when the URL has none
    std::optional<std::string> query;  // without "?"; nullopt when there is no "?"

    /// nullopt when `text` is not an absolute URL with a host.
    static std::optional<URL> parse(std::string_view text);
};

}  // namespace zr::platform
