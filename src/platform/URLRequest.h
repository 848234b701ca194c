// An HTTP request to send (NSMutableURLRequest): URL, method, header fields
// and a body held in memory or streamed from a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Value.h"

namespace zr::platform {

/// Case-insensitive ASCII comparison of header field names.
bool headerNameEquals(std::string_view a, std::string_view b);

struct URLRequest {
    std::string url;
    std::string httpMethod = "GET";
    /// Header fields in the order they were first set.
    std::vector<std::pair<std::string, std::string>> headerFields;
    /// The body, when it is held in memory.
    Data httpBody;
    /// When not empty, the body is streamed from this file instead (HTTPBodyStream).
    std::string httpBodyFilePath;
    /// timeoutInterval: the request fails with kURLErrorTimedOut when neither the response
    /// nor a piece of the body arrives for this many seconds. MyURLConnection counts it on
    /// its run loop's clock; every transfer also takes it as its idle limit. 0: the
    /// loading settings' limits only.
    double timeoutInterval = 0;
    /// With MyURLConnection: timeoutInterval bounds the whole request, from its start to its
    /// last byte, instead of the wait for each piece, so a peer that trickles cannot hold it.
    bool timeoutCoversWholeRequest = false;
    /// Whether the transfer follows redirects itself (the default). A client that decides on
    /// each redirect (the web view) turns it off and gets the 3xx response with its
    /// "Location" instead.
    bool followsRedirects = true;

    /// Sets a header field, replacing one of the same name (any case).
    void setValueForHTTPHeaderField(std::string value, std::string_view field);
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
};

}  // namespace zr::platform
