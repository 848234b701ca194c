// MyDAVConnection: the upload server's connection. "/" (GET, HEAD, POST) is a small page with
// an upload form; a POST of that form stores the chosen file in Documents/Uploads and posts
// "ArchiveAdded", on which the application imports it as a profile. Every other request is
// WebDAV over the document root (Documents/Apps), which keeps telling the sync engine of its
// writes.
//
// An upload arrives under a temporary name in the home's tmp/Uploads, outside the folder the
// import scans, and is renamed into Documents/Uploads only once its part has ended: the import
// never sees half a file, and an upload cut off (the connection drops, the body ends early)
// leaves nothing behind. The page says "Upload Completed." only when a file was stored; a body
// over the size bound, and an archive that would unpack beyond the zip wrapper's bounds (a zip
// bomb), get the page saying "Upload Error." and why, and nothing is stored. An upload the
// device has no room for (HTTPLimits) gets "Upload Error." and why: the upload's size and the
// room left. Sizes a refusal compares are told with as many digits as it takes to show the
// one over the other.
//
// Threading: like every connection, on the server's connection queue; "ArchiveAdded" is
// posted there, with the server as its object (its observer hops to the main thread).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "webserver/DAVConnection.h"
#include "webserver/MultipartUploadReader.h"

namespace zr {

class MyDAVConnection : public DAVConnection {
public:
    /// The largest file a form may upload (profiles are a few hundred kilobytes).
    static constexpr std::uint64_t kMaximumUploadBytes = 64ull << 20;

    using DAVConnection::DAVConnection;
    ~MyDAVConnection() override;

    bool supportsMethodAtPath(const std::string& method, const std::string& path) override;
    bool expectsRequestBodyFromMethodAtPath(const std::string& method, const std::string& path) override;

    /// The page for "/", built from its rows; `result` is the upload result row's text
    /// (nullopt: no result row, as for GET and HEAD). `publishedName` is HTML-escaped.
    static std::string uploadPage(const std::string& publishedName, bool formSupported,
                                  const std::optional<std::string>& result);
    /// Where finished uploads go, and where they arrive before that.
    static std::filesystem::path uploadsFolder();
    static std::filesystem::path partialUploadsFolder();

protected:
    void prepareForBodyWithSize(std::uint64_t contentLength) override;
    void processBodyData(const Data& postDataChunk) override;
    void finishBody() override;
    void finishResponse() override;
    void die() override;
    std::uint64_t maximumRequestBodyLength() override;
    void handleRequestBodyTooLarge() override;
    /// A form upload counts against the storage bound like a PUT.
    std::uint64_t roomForRequestBody() override;
    /// A form upload: 507 with the page telling why, with the sizes.
    void handleInsufficientStorage() override;
    /// The document root and the uploads folder.
    std::vector<std::filesystem::path> storageFolders() override;
    std::shared_ptr<HTTPResponse> httpResponseForMethodURI(const std::string& method, const std::string& path) override;

private:
    bool isPost();
    std::string pageName();
    /// Why the current form upload is over the form's bound, with the sizes.
    std::string formBoundWhy();

    // The current POST body's reader; null outside a POST body.
    std::unique_ptr<MultipartUploadReader> multipartReader_;
    // The stored file of the current POST, once renamed into the uploads folder.
    std::optional<std::filesystem::path> storedUpload_;
    // Why the current POST's file was not stored, for the page; empty when it was, or when
    // the form held no body.
    std::string uploadRefusal_;
};

}  // namespace zr
