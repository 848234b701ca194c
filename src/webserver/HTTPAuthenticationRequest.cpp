/*
 * Splits an "Authorization" value into scheme and parameters when the request object is
 * constructed, so its accessors only return stored results. The scheme word decides the path:
 * Basic keeps the trimmed remainder undecoded, while Digest runs the parameter scanner once and
 * picks its fields from the resulting map. The static lookups rescan the header they are given and
 * also require a particular quoting style.
 */
#include "webserver/HTTPAuthenticationRequest.h"

#include <strings.h>

namespace zr {

namespace {

// The quoted flag keeps name="x" and name=x distinguishable once the quotes have been stripped
// from the value.
struct Param {
    std::string value;
    bool quoted = false;
};

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// The auth-params after the scheme word: name=token or name="quoted", comma separated.
// Names compare without case; the first occurrence of a name wins; a malformed
// list yields what was read before the fault.
std::map<std::string, Param> parseParams(const std::string& header) {
    std::map<std::string, Param> out;
    std::size_t i = header.find(' ');
    // A header without a space has no parameters, so a lone scheme word gives an empty map.
    if (i == std::string::npos) return out;
    const std::size_t n = header.size();
    while (i < n) {
        while (i < n && (isSpace(header[i]) || header[i] == ',')) ++i;
        const std::size_t nameStart = i;
        while (i < n && header[i] != '=' && header[i] != ',' && !isSpace(header[i])) ++i;
        std::string name = header.substr(nameStart, i - nameStart);
        while (i < n && isSpace(header[i])) ++i;
        // Also the normal exit after a trailing comma or blanks, where the name is empty at the
        // end of input.
        if (name.empty() || i >= n || header[i] != '=') return out;
        ++i;
        while (i < n && isSpace(header[i])) ++i;
        Param p;
        if (i < n && header[i] == '"') {
            p.quoted = true;
            ++i;
            bool closed = false;
            while (i < n) {
                char c = header[i++];
                // A backslash takes the next character literally, so "a\"b" yields a"b and the
                // inner quote does not end the value.
                if (c == '\\' && i < n) {
                    p.value += header[i++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    p.value += c;
                }
            }
            // An unterminated value is dropped whole; parameters stored earlier are still
            // returned.
            if (!closed) return out;
        } else {
            const std::size_t start = i;
            while (i < n && header[i] != ',' && !isSpace(header[i])) ++i;
            p.value = header.substr(start, i - start);
        }
        for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // emplace leaves an existing key alone, which is what makes the first occurrence win.
        out.emplace(std::move(name), std::move(p));
    }
    return out;
}

std::optional<std::string> lookup(const std::string& param, const std::string& header, bool quoted) {
    std::string key = param;
    for (auto& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const auto params = parseParams(header);
    const auto it = params.find(key);
    // The wrong quoting style counts as absent: nc=00000001 is found by the nonquoted lookup and
    // gives nullopt from the quoted one.
    if (it == params.end() || it->second.quoted != quoted) return std::nullopt;
    return it->second.value;
}

}  // namespace

std::optional<std::string> HTTPAuthenticationRequest::quotedSubHeaderFieldValueFromHeaderFieldValue(
    const std::string& param, const std::string& header) {
    return lookup(param, header, true);
}

std::optional<std::string> HTTPAuthenticationRequest::nonquotedSubHeaderFieldValueFromHeaderFieldValue(
    const std::string& param, const std::string& header) {
    return lookup(param, header, false);
}

HTTPAuthenticationRequest::HTTPAuthenticationRequest(const HTTPMessage& request) {
    const std::string a = request.headerField("Authorization").value_or("");
    // The compared prefix includes the space, so "Basic" alone sets neither flag, as does a
    // missing header, read here as empty.
    isBasic_ = a.size() >= 6 && strncasecmp(a.c_str(), "Basic ", 6) == 0;
    isDigest_ = a.size() >= 7 && strncasecmp(a.c_str(), "Digest ", 7) == 0;
    if (isBasic_) {
        std::size_t b = 6, e = a.size();
        while (b < e && isSpace(a[b])) ++b;
        while (e > b && (isSpace(a[e - 1]) || a[e - 1] == '\r' || a[e - 1] == '\n')) --e;
        // "Basic  abc " gives "abc"; with nothing after the scheme this is an empty string, not
        // nullopt.
        base64Credentials_ = a.substr(b, e - b);
    }
    if (isDigest_) {
        const auto params = parseParams(a);
        // Ignores the quoted flag, so qop=auth and qop="auth" give the same result. Names passed
        // here must be lower case, as the map's keys are.
        auto get = [&](const char* name) -> std::optional<std::string> {
            auto it = params.find(name);
            return it == params.end() ? std::nullopt : std::optional<std::string>(it->second.value);
        };
        username_ = get("username");
        realm_ = get("realm");
        nonce_ = get("nonce");
        uri_ = get("uri");
        cnonce_ = get("cnonce");
        response_ = get("response");
        nc_ = get("nc");
        qop_ = get("qop");
    }
}

}  // namespace zr
