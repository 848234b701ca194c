// DAVConnection: the HTTP connection as a WebDAV class 1 server over the
// document root (class 2 towards the Finder's "WebDAVFS/" agent).
//
// Request bodies up to 1 MiB are held in memory; a larger PUT body goes to a
// file in spoolFolder() while it arrives, which is always removed: moved into
// place by the PUT, or deleted when the request ends any other way. Other
// bodies are XML of at most 1 MiB; a longer one is answered 413 unread. A PUT that
// waits for "100 Continue" and could not be stored is answered from its head.
//
// What the server stores is bounded (HTTPLimits): a PUT, COPY, MKCOL or LOCK that would add
// more than the server may still add, or take the disk into its reserve, is answered 507.
//
// Every successful PUT, MKCOL, COPY, MOVE and DELETE is reported to the
// installed local-change reporter (the sync engine) on the main thread.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "webserver/HTTPConnection.h"

namespace zr {

class DAVConnection : public HTTPConnection {
public:
    static constexpr std::uint64_t kMaxInMemoryBody = 1048576;
    static constexpr std::uint64_t kMaxSyncFileResponse = 16777216;

    using HTTPConnection::HTTPConnection;
    ~DAVConnection() override;

    bool supportsMethodAtPath(const std::string& method, const std::string& path) override;
    bool expectsRequestBodyFromMethodAtPath(const std::string& method, const std::string& path) override;

    /// Where PUT bodies over 1 MiB arrive: the home's tmp/DAV. Whoever starts a server may
    /// empty it first (what a killed process left there).
    static std::filesystem::path spoolFolder();

protected:
    std::uint64_t maximumRequestBodyLength() override;
    /// A PUT may store what the storage bound and the disk leave (storageRoom), plus what the
    /// file it replaces takes.
    std::uint64_t roomForRequestBody() override;
    /// A PUT that waits for the go-ahead is refused from its head when it could not be stored
    /// whatever its body: outside the document root (404), a byte range (400), onto a folder
    /// (405), into a folder that is not there (403), as it would be after its body.
    bool refuseBeforeBody() override;
    /// The folders the server writes into: the document root. The disk of each keeps its
    /// reserve (HTTPLimits::freeSpaceReserve).
    virtual std::vector<std::filesystem::path> storageFolders();
    /// The room for a write and which bound sets it.
    struct StorageRoom {
        /// The bytes that may still be written.
        std::uint64_t bytes = UINT64_MAX;
        /// The disk sets it: it has `diskFree` bytes free (the least of the folders' disks),
        /// of which HTTPLimits::freeSpaceReserve stay free and bodies still arriving hold the
        /// rest of bytes. Otherwise what the server may still add sets it.
        bool byDisk = false;
        std::uint64_t diskFree = 0;
    };
    /// The room below storageFolders(): the least of what HTTPLimits::uploadBytes leaves of
    /// what this server added and bodies still arriving hold (with `freedWhenStored` more,
    /// what the write replaces), and what the disk has beyond its reserve.
    StorageRoom storageRoomFor(std::uint64_t freedWhenStored = 0);
    std::uint64_t storageRoom(std::uint64_t freedWhenStored = 0) { return storageRoomFor(freedWhenStored).bytes; }
    /// A write took what is below a path from `before` to `after` bytes (as the disk counts
    /// them): what this server added changes by the difference.
    void noteStored(std::uint64_t after, std::uint64_t before);
    /// The disk's count of what is below `path`; 0 for what cannot be read, which is not
    /// counted as freed when it goes.
    static std::uint64_t usageKnown(const std::filesystem::path& path);
    void prepareForBodyWithSize(std::uint64_t contentLength) override;
    void processBodyData(const Data& postDataChunk) override;
    void finishBody() override;
    void finishResponse() override;
    void die() override;
    std::shared_ptr<HTTPResponse> httpResponseForMethodURI(const std::string& method, const std::string& path) override;

private:
    bool isPut();
    /// Drops what arrived of the current body; `releaseRoom`: and gives back the room it held
    /// (not when a new body, which already holds its own, is being prepared).
    void discardBody(bool releaseRoom = true);
    std::shared_ptr<HTTPResponse> davResponseForMethodURI(const std::string& method, const std::string& path);
    /// Tells the sync engine (on the main thread) what a successful write changed.
    void reportLocalChange(const std::string& method, const std::string& path);

    // The body: in memory, or in the temporary file named by requestContentFile_.
    std::optional<Data> requestContentBody_;
    std::optional<std::string> requestContentFile_;
    std::FILE* requestContentStream_ = nullptr;
    bool bodyWriteFailed_ = false;
};

}  // namespace zr
