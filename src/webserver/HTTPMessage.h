// One HTTP request or response of the embedded web server.
//
// A request is fed line by line (each line ending in CR LF) by the connection;
// the parser accepts only what it can read unambiguously: a request line of
// exactly "METHOD SP target SP HTTP/x.y", header fields "name: value" with a
// token name, no control bytes, no bare CR or LF, no folded continuation lines.
// Anything else makes appendData refuse the bytes (the connection answers 400).
// A field that repeats is joined with ", "; differing "Content-Length" values
// are refused. A response serializes as status line, fields in the order they
// were set, an empty line and the body.
//
// Thread safety: none; a message belongs to one connection's queue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Value.h"

namespace zr {

using platform::Data;

inline constexpr const char* kHTTPVersion1_0 = "HTTP/1.0";
inline constexpr const char* kHTTPVersion1_1 = "HTTP/1.1";

class HTTPMessage {
public:
    using Fields = std::vector<std::pair<std::string, std::string>>;

    static HTTPMessage initEmptyRequest();
    static HTTPMessage initRequestWithMethodURLVersion(std::string method, std::string url, std::string version);
    /// Without a description the standard reason phrase of the status is used.
    static HTTPMessage initResponseWithStatusCodeDescriptionVersion(int status,
                                                                    std::optional<std::string> description,
                                                                    std::string version);

    /// Appends received bytes to a request being parsed; false when they cannot be parsed
    /// (the message then stays refused).
    bool appendData(std::string_view bytes);
    bool appendData(const Data& bytes) {
        return appendData(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    bool isHeaderComplete() const { return headerComplete_; }

    bool isRequest() const { return isRequest_; }
    const std::string& version() const { return version_; }
    const std::string& method() const { return method_; }
    /// The request target as sent (path and query).
    const std::string& url() const { return url_; }
    int statusCode() const { return status_; }
    const Fields& allHeaderFields() const { return fields_; }
    /// One field, its name matched ignoring case.
    std::optional<std::string> headerField(std::string_view name) const;
    /// Sets or replaces a field (keeping its place).
    void setHeaderFieldValue(std::string_view name, std::string value);
    Data messageData() const;
    const Data& body() const { return body_; }
    void setBody(Data body) { body_ = std::move(body); }

    /// The standard reason phrase of a status ("" for an unknown one).
    static std::string_view reasonPhraseForStatus(int status);

private:
    bool appendLine(std::string_view line);
    bool parseRequestLine(std::string_view line);
    bool parseHeaderLine(std::string_view line);

    bool isRequest_ = true;
    bool headerComplete_ = false;
    bool refused_ = false;
    bool sawRequestLine_ = false;
    std::string partial_;
    std::string method_, url_, version_;
    int status_ = 0;
    std::string reason_;
    Fields fields_;
    Data body_;
};

/// Whether `a` equals `b` ignoring ASCII case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace zr
