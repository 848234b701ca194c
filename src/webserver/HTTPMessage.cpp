/*
 * Parses requests from received bytes and turns messages back into bytes. appendData cuts its
 * input at CR LF and passes the lines to appendLine, which reads the first as the request line,
 * later ones as fields and an empty one as the end of the header; after that, bytes go straight
 * into the body. The state flags and partial_ survive between calls, so input may arrive in pieces
 * of any size. A message built by the other two factories starts with its header complete and
 * skips this parsing.
 */
#include "webserver/HTTPMessage.h"

#include <algorithm>
#include <cstdio>

namespace zr {

namespace {

bool isTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    // Setting bit 0x20 folds upper case onto lower case: 'Z' (0x5A) becomes 'z' (0x7A), while '@'
    // becomes 0x60 and '[' becomes 0x7B, just outside the range on either side.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view s) {
    // all_of is true for an empty range, so emptiness needs its own test.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); });
}

// Field values and request targets: no control bytes (tab allowed in values), no DEL.
bool isFieldText(std::string_view s, bool allowBlank) {
    // Read as unsigned, bytes from 0x80 up pass; as a signed char they would be negative and fail
    // the test against 0x20.
    for (unsigned char c : s) {
        if (c == '\t' || c == ' ') {
            if (!allowBlank) return false;
            continue;
        }
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Only A to Z are folded, whatever the locale; other bytes must match exactly.
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

HTTPMessage HTTPMessage::initEmptyRequest() { return HTTPMessage(); }

HTTPMessage HTTPMessage::initRequestWithMethodURLVersion(std::string method, std::string url, std::string version) {
    HTTPMessage m;
    m.method_ = std::move(method);
    m.url_ = std::move(url);
    m.version_ = std::move(version);
    m.sawRequestLine_ = true;
    // With the header complete, appendData on this message adds to the body.
    m.headerComplete_ = true;
    return m;
}

HTTPMessage HTTPMessage::initResponseWithStatusCodeDescriptionVersion(int status,
                                                                      std::optional<std::string> description,
                                                                      std::string version) {
    HTTPMessage m;
    // Also makes appendData refuse: responses are built here, not parsed.
    m.isRequest_ = false;
    m.status_ = status;
    // A description that is given wins even when empty; without one, 404 yields "Not Found".
    m.reason_ = description ? *description : std::string(reasonPhraseForStatus(status));
    m.version_ = std::move(version);
    m.headerComplete_ = true;
    return m;
}

bool HTTPMessage::appendData(std::string_view bytes) {
    if (refused_ || !isRequest_) return false;
    if (headerComplete_) {
        body_.insert(body_.end(), bytes.begin(), bytes.end());
        return true;
    }
    // The connection hands whole lines; anything else is buffered up to its CR LF.
    partial_.append(bytes);
    // start is where the next line begins. For "GET / HTTP/1.1\r\nHost: a\r\n\r\n" the LFs are at
    // 15, 24 and 26, so the lines passed on are 14, 7 and 0 bytes long and start ends at 27.
    std::size_t start = 0;
    while (!headerComplete_) {
        const auto lf = partial_.find('\n', start);
        if (lf == std::string::npos) break;
        // Testing lf == start first keeps lf - 1 from wrapping when the LF is the very first byte.
        if (lf == start || partial_[lf - 1] != '\r') {  // a bare LF
            refused_ = true;
            return false;
        }
        if (!appendLine(std::string_view(partial_).substr(start, lf - 1 - start))) {
            refused_ = true;
            return false;
        }
        start = lf + 1;
    }
    if (headerComplete_ && start < partial_.size())
        body_.insert(body_.end(), partial_.begin() + static_cast<std::ptrdiff_t>(start), partial_.end());
    // Before the end of the header only whole lines are dropped and the unfinished one waits for
    // more bytes; after it, the rest is already in body_.
    partial_.erase(0, headerComplete_ ? partial_.size() : start);
    // A stray CR without LF inside the rest is refused as soon as it is not the last byte.
    const auto cr = partial_.find('\r');
    // A CR in last place is allowed, since its LF may come with the next call.
    if (cr != std::string::npos && cr + 1 < partial_.size()) {
        refused_ = true;
        return false;
    }
    return true;
}

bool HTTPMessage::appendLine(std::string_view line) {
    // The CR of the line end is already cut off, so one found here stands inside the line.
    if (line.find('\r') != std::string_view::npos) return false;
    if (!sawRequestLine_) return parseRequestLine(line);
    if (line.empty()) {
        headerComplete_ = true;
        return true;
    }
    return parseHeaderLine(line);
}

bool HTTPMessage::parseRequestLine(std::string_view line) {
    // Exactly two blanks are accepted: "GET /a b HTTP/1.1" has a third and is refused.
    const auto sp1 = line.find(' ');
    if (sp1 == std::string_view::npos) return false;
    const auto sp2 = line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) return false;
    const auto method = line.substr(0, sp1);
    const auto target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    // The size of 8 is tested first below, which keeps the indexes 5 to 7 in range.
    const auto version = line.substr(sp2 + 1);
    if (!isToken(method) || target.empty() || !isFieldText(target, false)) return false;
    // "HTTP/" DIGIT "." DIGIT; which versions are served is the connection's decision.
    if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.' || version[5] < '0' ||
        version[5] > '9' || version[7] < '0' || version[7] > '9')
        return false;
    method_ = method;
    url_ = target;
    version_ = version;
    sawRequestLine_ = true;
    return true;
}

bool HTTPMessage::parseHeaderLine(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return false;  // also refuses folded lines, which start with a blank
    const auto name = line.substr(0, colon);
    // A blank is no token character, so "Host : a" is refused as well.
    if (!isToken(name)) return false;
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (!isFieldText(value, true)) return false;
    for (auto& [n, v] : fields_) {
        if (!equalsIgnoringCase(n, name)) continue;
        // A repeated equal length is accepted and kept once: 5 and 5 pass, 5 and 6 refuse the
        // message. Other fields grow instead: "a" then "b" becomes "a, b".
        if (equalsIgnoringCase(name, "Content-Length")) return v == value;
        v.append(", ").append(value);
        return true;
    }
    fields_.emplace_back(std::string(name), std::string(value));
    return true;
}

// Parsing and setHeaderFieldValue both keep one entry per name, so the first match is the only
// one.
std::optional<std::string> HTTPMessage::headerField(std::string_view name) const {
    for (const auto& [n, v] : fields_)
        if (equalsIgnoringCase(n, name)) return v;
    return std::nullopt;
}

// Unlike a repeated field in parsing, a second value here replaces the first.
void HTTPMessage::setHeaderFieldValue(std::string_view name, std::string value) {
    for (auto& [n, v] : fields_) {
        if (equalsIgnoringCase(n, name)) {
            v = std::move(value);
            return;
        }
    }
    fields_.emplace_back(std::string(name), std::move(value));
}

// Writes just the fields that were set; a body's length is not added here, so the caller has to
// set that field beforehand.
Data HTTPMessage::messageData() const {
    std::string head;
    if (isRequest_) {
        head = method_ + " " + url_ + " " + version_ + "\r\n";
    } else {
        head = version_ + " " + std::to_string(status_) + " " + reason_ + "\r\n";
    }
    for (const auto& [n, v] : fields_) head.append(n).append(": ").append(v).append("\r\n");
    head.append("\r\n");
    Data out(head.begin(), head.end());
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
}

// The views point to string literals and stay valid for the whole run.
std::string_view HTTPMessage::reasonPhraseForStatus(int status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 409: return "Conflict";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 423: return "Locked";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 505: return "HTTP Version Not Supported";
        case 507: return "Insufficient Storage";
        default: return "";
    }
}

}  // namespace zr
