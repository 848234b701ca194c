// WebDAV replies: DAVResponse (OPTIONS, PROPFIND, MKCOL, MOVE, COPY, LOCK,
// UNLOCK), DELETEResponse and PUTResponse. Each does its work when created and
// then only hands out its status, headers and (for DAVResponse) XML body.
//
// Every path is checked against the document root after percent-decoding and
// dot-segment resolution; the root itself can never be deleted, moved, copied
// over or replaced by a PUT.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "webserver/DAVRequestBody.h"
#include "webserver/HTTPResponse.h"

namespace zr {

/// A header-and-status response with an optional body, shared by the DAV replies.
class DAVStatusResponse : public HTTPResponse {
public:
    std::uint64_t contentLength() override { return data_.size(); }
    std::uint64_t offset() override { return offset_; }
    void setOffset(std::uint64_t offset) override { offset_ = std::min<std::uint64_t>(offset, data_.size()); }
    HTTPResponseData readDataOfLength(std::uint32_t length) override;
    bool isDone() override { return offset_ >= data_.size(); }
    std::optional<int> status() override { return status_; }
    std::map<std::string, std::string> httpHeaders() override { return headers_; }

protected:
    std::uint64_t offset_ = 0;
    std::map<std::string, std::string> headers_;
    Data data_;
    int status_ = 200;
};

/// A reply of a status alone (a refusal decided before any DAV work).
class DAVStatusOnlyResponse : public DAVStatusResponse {
public:
    explicit DAVStatusOnlyResponse(int status) { status_ = status; }
};

class DAVResponse : public DAVStatusResponse {
public:
    using Headers = std::map<std::string, std::string>;
    /// nullptr when the request is refused outright (answered 404).
    static std::shared_ptr<DAVResponse> initWithMethodHeadersBodyDataResourcePathRootPath(
        const std::string& method, const Headers& headers, const Data* body, const std::string& resourcePath,
        const std::string& rootPath);
};

class DELETEResponse : public DAVStatusResponse {
public:
    /// `rootPath`: the document root, which is never deleted.
    DELETEResponse(const std::string& filePath, const std::string& rootPath);
};

class PUTResponse : public DAVStatusResponse {
public:
    /// The body: bytes in memory, or the path of a temporary file holding it
    /// (moved into place, or removed when the PUT fails).
    using Body = std::variant<Data, std::string>;
    PUTResponse(const std::string& filePath, const std::map<std::string, std::string>& headers, Body body);
};

/// What a "Destination" header names. A path ("/a/b") or an http(s) URL whose authority is the
/// request's "Host" (case and the default port aside) names `path`, resolved exactly like a
/// request path (decoded, dot segments resolved, NUL refused) and required to lie strictly
/// below `root`; a URL of any other server or scheme is `otherServer`; anything else neither.
struct DAVDestination {
    std::optional<std::string> path;
    bool otherServer = false;
};
DAVDestination parseDAVDestination(const std::string& destination, const std::string& host, const std::string& root);

/// The file path a "Destination" header names, resolved exactly like a
/// request path (decoded, dot segments resolved, NUL refused) and required
/// to lie strictly below `root`; nullopt otherwise.
std::optional<std::string> davDestinationPath(const std::string& destination, const std::string& host,
                                              const std::string& root);

}  // namespace zr
