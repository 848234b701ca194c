#include "webserver/DAVConnection.h"

#include <atomic>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/LocalChangeReporter.h"
#include "platform/Files.h"
#include "platform/RunLoop.h"
#include "webserver/DAVResponse.h"
#include "webserver/HTTPConfig.h"
#include "webserver/HTTPLogging.h"

namespace zr {

namespace {

std::map<std::string, std::string> headerMap(const HTTPMessage& request) {
    std::map<std::string, std::string> m;
    for (const auto& [name, value] : request.allHeaderFields()) m[name] = value;
    return m;
}

bool succeeded(const std::shared_ptr<HTTPResponse>& response) {
    if (!response) return false;
    const int status = response->status().value_or(200);
    return status >= 200 && status < 300;
}

// The sync engine lives on the main thread: the report goes there.
void report(std::function<void(LocalChangeReporter&)> fn) {
    platform::RunLoop::performOnMainThread(
        [fn = std::move(fn)] {
            if (auto reporter = localChangeReporter()) fn(*reporter);
        },
        false);
}

}  // namespace

DAVConnection::~DAVConnection() { discardBody(); }

bool DAVConnection::supportsMethodAtPath(const std::string& method, const std::string&) {
    static const char* const kMethods[] = {"GET",   "HEAD", "PUT",  "DELETE", "OPTIONS", "PROPFIND",
                                           "MKCOL", "MOVE", "COPY", "LOCK",   "UNLOCK"};
    for (const char* m : kMethods)
        if (method == m) return true;
    return false;
}

bool DAVConnection::expectsRequestBodyFromMethodAtPath(const std::string& method, const std::string&) {
    if (method == "PUT" || method == "LOCK") return true;
    if (method == "PROPFIND" || method == "MKCOL") {
        auto* r = request();
        return r && (r->headerField("Content-Length") || r->headerField("Transfer-Encoding"));
    }
    return false;
}

void DAVConnection::discardBody(bool releaseRoom) {
    if (releaseRoom) releaseBodyRoom();
    if (requestContentStream_) {
        std::fclose(requestContentStream_);
        requestContentStream_ = nullptr;
    }
    if (requestContentFile_) {
        ::unlink(requestContentFile_->c_str());
        requestContentFile_.reset();
    }
    requestContentBody_.reset();
    bodyWriteFailed_ = false;
}

std::filesystem::path DAVConnection::spoolFolder() { return platform::AppHome::current().tmp() / "DAV"; }

bool DAVConnection::isPut() {
    auto* r = request();
    return r && r->method() == "PUT";
}

std::uint64_t DAVConnection::maximumRequestBodyLength() {
    // Only a PUT stores its body; every other body is XML the parser refuses beyond 1 MiB, so
    // a longer one is refused from its length, before a byte of it is read.
    return isPut() ? HTTPConnection::maximumRequestBodyLength() : kMaxInMemoryBody;
}

std::vector<std::filesystem::path> DAVConnection::storageFolders() {
    const auto& root = config() ? config()->documentRoot() : std::nullopt;
    if (!root) return {};
    return {*root};
}

DAVConnection::StorageRoom DAVConnection::storageRoomFor(std::uint64_t freedWhenStored) {
    StorageRoom room;
    if (!config()) return room;
    const HTTPLimits& limits = config()->limits();
    const HTTPStorageLedger& storage = config()->storage();
    // Only what this server added counts against its bound, never what the folders held
    // before; bodies still arriving hold their room against the bound and the disk both.
    const std::uint64_t taken = HTTPStorageLedger::saturatingSum(storage.stored(), storage.held());
    room.bytes =
        HTTPStorageLedger::saturatingSum(limits.uploadBytes > taken ? limits.uploadBytes - taken : 0, freedWhenStored);
    std::optional<std::uint64_t> free;
    for (const auto& folder : storageFolders()) {
        const auto available = platform::availableSpaceWhereMade(folder).value_or(0);
        free = std::min(free.value_or(available), available);
    }
    if (!free) return room;
    // What has arrived of bodies is in the spool on the disk already: only what they hold
    // beyond it is kept back.
    const std::uint64_t keep = HTTPStorageLedger::saturatingSum(limits.freeSpaceReserve, storage.pending());
    const std::uint64_t disk = *free > keep ? *free - keep : 0;
    if (disk < room.bytes) room = {disk, true, *free};
    return room;
}

std::uint64_t DAVConnection::usageKnown(const std::filesystem::path& path) {
    const std::uint64_t usage = platform::diskUsage(path);
    return usage == UINT64_MAX ? 0 : usage;  // what could not be read is not counted as freed
}

void DAVConnection::noteStored(std::uint64_t after, std::uint64_t before) {
    if (!config()) return;
    const auto clamp = [](std::uint64_t bytes) {
        return static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, INT64_MAX));
    };
    config()->storage().noteStored(after >= before ? clamp(after - before) : -clamp(before - after));
}

std::uint64_t DAVConnection::roomForRequestBody() {
    if (!isPut()) return UINT64_MAX;  // bounded to 1 MiB and never stored
    const auto target = request() ? filePathForURIAllowDirectory(request()->url(), true) : std::nullopt;
    // Only a file is replaced by a PUT (one to a folder is refused once its body is read), and
    // the old file stays on the disk until the new one is whole: what it frees counts against
    // the bound, never against the disk's reserve.
    const std::uint64_t replaced = target && !platform::isDirectory(*target) ? usageKnown(*target) : 0;
    return storageRoom(replaced);
}

bool DAVConnection::refuseBeforeBody() {
    if (HTTPConnection::refuseBeforeBody()) return true;
    auto* req = request();
    if (!req || !isPut()) return false;  // other bodies are small XML: read them
    const auto target = filePathForURIAllowDirectory(req->url(), true);
    if (!target) {
        handleResourceNotFound();
        return true;
    }
    // The same refusals, in the same order, as the PUT's reply once its body is in.
    int status = 0;
    if (req->headerField("Content-Range"))
        status = 400;
    else if (platform::isDirectory(*target))
        status = 405;
    else if (!platform::isDirectory(std::filesystem::path(*target).parent_path()))
        status = 403;
    if (status == 0) return false;
    HTTP_LOG_WARN("HTTP Server: PUT to \"%s\" refused (%d) before its body", target->c_str(), status);
    writeErrorReply(status, true, "close");
    return true;
}

void DAVConnection::prepareForBodyWithSize(std::uint64_t contentLength) {
    // A body left over from a request that ended early is dropped, never asserted on (its room
    // was given back when this request's head was read).
    discardBody(false);
    if (contentLength <= kMaxInMemoryBody || !isPut()) {
        // An XML body of unknown (chunked) length stays in memory: it is cut at 1 MiB.
        requestContentBody_.emplace();
        if (contentLength != kChunkedBody) requestContentBody_->reserve(static_cast<std::size_t>(contentLength));
        return;
    }
    // A larger (or chunked) upload goes to a file in the application's own temporary folder,
    // emptied when the upload screen starts, so that one cut off by a kill does not stay.
    const auto folder = spoolFolder();
    (void)platform::createDirectory(folder);
    std::string name = (folder / "zr-dav-XXXXXX").string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0 || !(requestContentStream_ = ::fdopen(fd, "wb"))) {
        if (fd >= 0) ::close(fd);
        HTTP_LOG_ERROR("Failed creating temporary file for request body");
        bodyWriteFailed_ = true;
        return;
    }
    requestContentFile_ = name;
}

void DAVConnection::processBodyData(const Data& postDataChunk) {
    if (requestContentStream_) {
        if (std::fwrite(postDataChunk.data(), 1, postDataChunk.size(), requestContentStream_) != postDataChunk.size())
            bodyWriteFailed_ = true;
    } else if (requestContentBody_) {
        requestContentBody_->insert(requestContentBody_->end(), postDataChunk.begin(), postDataChunk.end());
    }
}

void DAVConnection::finishBody() {
    if (requestContentStream_) {
        if (std::fclose(requestContentStream_) != 0) bodyWriteFailed_ = true;
        requestContentStream_ = nullptr;
    }
}

void DAVConnection::finishResponse() {
    discardBody();
    HTTPConnection::finishResponse();
}

void DAVConnection::die() {
    discardBody();
    HTTPConnection::die();
}

std::shared_ptr<HTTPResponse> DAVConnection::httpResponseForMethodURI(const std::string& method,
                                                                      const std::string& path) {
    auto response = davResponseForMethodURI(method, path);
    if (succeeded(response)) reportLocalChange(method, path);
    return response;
}

void DAVConnection::reportLocalChange(const std::string& method, const std::string& path) {
    // Every write below the document root reaches the sync engine, which would
    // otherwise take the new items for ones deleted in the cloud.
    const auto filePath = filePathForURIAllowDirectory(path, true);
    if (!filePath) return;
    if (method == "PUT" || method == "DELETE") {
        // A deleted item is reported after it has gone: the engine deletes its cloud copy.
        report([p = *filePath](LocalChangeReporter& r) { r.localFileModified(p); });
    } else if (method == "MKCOL") {
        report([p = *filePath](LocalChangeReporter& r) { r.localFolderAdded(p); });
    } else if (method == "MOVE" || method == "COPY") {
        auto* req = request();
        const auto& rootConfigured = config() ? config()->documentRoot() : std::nullopt;
        if (!req || !rootConfigured) return;
        const auto destination =
            davDestinationPath(req->headerField("Destination").value_or(""), req->headerField("Host").value_or(""),
                               standardizePath(*rootConfigured));
        if (!destination) return;
        const bool folder = platform::isDirectory(*destination);
        if (method == "COPY") {
            report([d = *destination, folder](LocalChangeReporter& r) {
                if (folder)
                    r.localFolderAdded(d);
                else
                    r.localFileModified(d);
            });
        } else {
            report([s = *filePath, d = *destination, folder](LocalChangeReporter& r) {
                if (folder) {
                    r.localFolderMovedToPath(s, d);
                } else {
                    r.localFileModifiedPush(s, false);
                    r.localFileModified(d);
                }
            });
        }
    }
}

std::shared_ptr<HTTPResponse> DAVConnection::davResponseForMethodURI(const std::string& method,
                                                                     const std::string& path) {
    auto* req = request();
    if (!req) return nullptr;
    if (method == "GET" || method == "HEAD") {
        if (auto file = filePathForURIAllowDirectory(path, false)) {
            if (auto info = platform::fileInfo(*file); info && !info->isDirectory) {
                if (info->size <= kMaxSyncFileResponse)
                    return HTTPFileResponse::initWithFilePathForConnection(*file, weak_from_this());
                return HTTPAsyncFileResponse::initWithFilePathForConnection(*file, weak_from_this());
            }
        }
        return nullptr;
    }
    const auto filePath = filePathForURIAllowDirectory(path, true);
    const auto& rootConfigured = config() ? config()->documentRoot() : std::nullopt;
    if (!filePath || !rootConfigured) return nullptr;
    const std::string root = standardizePath(*rootConfigured);
    const auto headers = headerMap(*req);

    if (method == "PUT") {
        if (bodyWriteFailed_) {
            HTTP_LOG_ERROR("Internal error");
            return nullptr;
        }
        const std::uint64_t before = usageKnown(*filePath);
        std::shared_ptr<HTTPResponse> response;
        if (requestContentFile_) {
            response = std::make_shared<PUTResponse>(*filePath, headers, PUTResponse::Body(*requestContentFile_));
            requestContentFile_.reset();  // moved into place or removed by the response
        } else if (requestContentBody_) {
            response =
                std::make_shared<PUTResponse>(*filePath, headers, PUTResponse::Body(std::move(*requestContentBody_)));
            requestContentBody_.reset();
        } else {
            HTTP_LOG_ERROR("Internal error");
        }
        if (succeeded(response)) noteStored(usageKnown(*filePath), before);
        return response;
    }
    if (method == "DELETE") {
        // What the server removes it may add again, whoever stored it.
        const std::uint64_t before = usageKnown(*filePath);
        auto response = std::make_shared<DELETEResponse>(*filePath, root);
        if (succeeded(response)) noteStored(0, before);
        return response;
    }
    // What a COPY would add, and the new entry a MKCOL or LOCK makes, must fit. (The root is
    // never copied: its walk is not worth making for a request refused anyway.)
    const bool exists = platform::fileExists(*filePath);
    const bool adds = (method == "COPY" && exists && *filePath != root) ||
                      ((method == "MKCOL" || method == "LOCK") && !exists);
    std::uint64_t added = 0;
    if (adds) {
        added = method == "COPY" ? platform::diskUsage(*filePath) : platform::kDiskUsageLeastEntryBytes;
        if (added > storageRoom()) {
            HTTP_LOG_WARN("HTTP Server: Error 507 - Insufficient Storage for %s \"%s\"", method.c_str(),
                          filePath->c_str());
            return std::make_shared<DAVStatusOnlyResponse>(507);
        }
    }
    if (method == "OPTIONS" || method == "PROPFIND" || method == "MKCOL" || method == "MOVE" || method == "COPY" ||
        method == "LOCK" || method == "UNLOCK") {
        auto response = DAVResponse::initWithMethodHeadersBodyDataResourcePathRootPath(
            method, headers, requestContentBody_ ? &*requestContentBody_ : nullptr, *filePath, root, weak_from_this());
        if (adds && succeeded(response)) noteStored(added, 0);
        return response;
    }
    return nullptr;
}

}  // namespace zr
