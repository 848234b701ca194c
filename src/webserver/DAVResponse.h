// WebDAV replies: DAVResponse (OPTIONS, PROPFIND, MKCOL, MOVE, COPY, LOCK,
// UNLOCK), DELETEResponse and PUTResponse. Each does its work when created and
// then only hands out its status, headers and (for DAVResponse) XML body; the one
// exception is the listing of a folder's entries (DAVListingResponse), which is
// made as it is sent.
//
// Every path is checked against the document root after percent-decoding and
// dot-segment resolution; the root itself can never be deleted, moved, copied
// over or replaced by a PUT.
#pragma once

#include <dirent.h>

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
    /// nullptr when the request is refused outright (answered 404). A Depth 1 PROPFIND of a
    /// folder is answered by a DAVListingResponse, which tells `connection` when a folder
    /// cannot be read on.
    static std::shared_ptr<HTTPResponse> initWithMethodHeadersBodyDataResourcePathRootPath(
        const std::string& method, const Headers& headers, const Data* body, const std::string& resourcePath,
        const std::string& rootPath, std::weak_ptr<HTTPConnection> connection = {});
};

/// The multistatus of a folder and its direct entries (a Depth 1 PROPFIND), made as the
/// connection sends it: each time the connection has room for more, the next entries are
/// read from the folder and looked at until that room is filled, and no further. A folder
/// of any size so costs a listing one piece of memory, and the queue every connection
/// shares one piece's work at a time, however many listings are sent at once and however
/// slowly they are read. Its length is not known before its end: it is sent chunked.
///
/// The folder may change while it is listed: an entry gone by the time it is looked at is
/// left out. A folder that cannot be read on is never answered with a shortened list: the
/// response aborts, the connection closes before the reply's end, and the client sees a
/// broken reply.
class DAVListingResponse : public HTTPResponse {
public:
    /// `folder`: the folder's path; `href`: its href (made to end with "/" for its entries);
    /// `properties`: the DAVProperty bits to report. Null when the folder cannot be opened.
    static std::shared_ptr<DAVListingResponse> listFolder(const std::string& folder, std::string href,
                                                          unsigned properties,
                                                          std::weak_ptr<HTTPConnection> connection);
    DAVListingResponse(DIR* folder, std::string href, unsigned properties, std::weak_ptr<HTTPConnection> connection);
    ~DAVListingResponse() override;
    DAVListingResponse(const DAVListingResponse&) = delete;
    DAVListingResponse& operator=(const DAVListingResponse&) = delete;

    /// The most a piece holds, whatever room the connection has: about fifty entries, so that
    /// a piece holds the queue every connection shares for well under a millisecond, and
    /// twenty listings sent at once delay another client's request by no more than that each.
    static constexpr std::uint32_t kMaximumPieceBytes = 16384;

    bool isChunked() override { return true; }
    std::uint64_t contentLength() override { return 0; }
    std::uint64_t offset() override { return handedOut_; }
    void setOffset(std::uint64_t) override {}
    HTTPResponseData readDataOfLength(std::uint32_t length) override;
    bool isDone() override { return !folder_ && pending_.empty() && !aborted_; }
    std::optional<int> status() override { return 207; }
    std::map<std::string, std::string> httpHeaders() override;
    void connectionDidClose() override;

private:
    /// Adds the next entry's item to pending_ (or the closing tag after the last); false when
    /// the folder could not be read on.
    bool addNextEntry();
    void abort();
    void closeFolder();

    DIR* folder_;  // null once every entry has been read (or the listing ended)
    std::string href_;
    unsigned properties_;
    std::weak_ptr<HTTPConnection> connection_;
    std::string pending_;  // made and not yet handed out: at most one item beyond a piece
    std::uint64_t handedOut_ = 0;
    bool aborted_ = false;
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
