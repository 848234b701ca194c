// What a connection asks of the object that produces a reply's body, and the general
// response classes: in-memory data, a file read on the connection's queue, a file read on
// a queue of its own, a file with placeholders replaced while it streams, and a redirect.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Dispatch.h"
#include "platform/Value.h"
#include "webserver/OpenFileCache.h"

namespace zr {

using platform::Data;
class HTTPConnection;

/// A body piece handed to the connection; null = nothing now (nil).
using HTTPResponseData = std::shared_ptr<const Data>;

class HTTPResponse {
public:
    virtual ~HTTPResponse() = default;
    virtual std::uint64_t contentLength() = 0;
    virtual std::uint64_t offset() = 0;
    virtual void setOffset(std::uint64_t offset) = 0;
    virtual HTTPResponseData readDataOfLength(std::uint32_t length) = 0;
    /// Must already be true right after the read that delivered the last byte.
    virtual bool isDone() = 0;

    // Optional operations; the defaults are what the connection does without them.
    virtual bool delayResponeHeaders() { return false; }
    /// nullopt: 200.
    virtual std::optional<int> status() { return std::nullopt; }
    virtual std::map<std::string, std::string> httpHeaders() { return {}; }
    virtual bool isChunked() { return false; }
    virtual void connectionDidClose() {}
};

class HTTPDataResponse : public HTTPResponse {
public:
    explicit HTTPDataResponse(Data data) : data_(std::make_shared<const Data>(std::move(data))) {}
    explicit HTTPDataResponse(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
    std::uint64_t contentLength() override { return data_->size(); }
    std::uint64_t offset() override { return offset_; }
    void setOffset(std::uint64_t offset) override { offset_ = static_cast<std::uint32_t>(offset); }
    /// The whole data from offset 0 is handed over without a copy.
    HTTPResponseData readDataOfLength(std::uint32_t length) override;
    bool isDone() override { return offset_ == data_->size(); }

private:
    std::uint32_t offset_ = 0;
    std::shared_ptr<const Data> data_;
};

class HTTPFileResponse : public HTTPResponse {
public:
    /// Null when the path is empty or its attributes cannot be read.
    static std::shared_ptr<HTTPFileResponse> initWithFilePathForConnection(const std::string& filePath,
                                                                           std::weak_ptr<HTTPConnection> connection);
    HTTPFileResponse(std::string filePath, std::uint64_t fileLength, std::weak_ptr<HTTPConnection> connection);
    /// From a stat of the path: its descriptor may then come from the open-file cache.
    HTTPFileResponse(std::string filePath, const struct stat& attributes, std::weak_ptr<HTTPConnection> connection);
    ~HTTPFileResponse() override;

    void abort();
    bool openFile();
    bool openFileIfNeeded();
    std::uint64_t contentLength() override { return fileLength_; }
    std::uint64_t offset() override { return fileOffset_; }
    void setOffset(std::uint64_t offset) override;
    HTTPResponseData readDataOfLength(std::uint32_t length) override;
    bool isDone() override { return fileOffset_ == fileLength_; }
    const std::string& filePath() const { return filePath_; }

private:
    std::weak_ptr<HTTPConnection> connection_;
    std::string filePath_;
    std::uint64_t fileLength_;
    std::uint64_t fileOffset_ = 0;
    bool aborted_ = false;
    std::optional<struct stat> attributes_;  // the path's, when the response was made from it
    std::shared_ptr<OpenFile> file_;
};

/// Reads the file on its own serial queue so that the connection's queue never waits for
/// the disk; the connection is told when a piece is ready. (A regular file cannot be
/// watched for readability, so the read runs directly on the read queue.)
class HTTPAsyncFileResponse : public HTTPResponse, public std::enable_shared_from_this<HTTPAsyncFileResponse> {
public:
    static std::shared_ptr<HTTPAsyncFileResponse> initWithFilePathForConnection(
        const std::string& filePath, std::weak_ptr<HTTPConnection> connection);
    HTTPAsyncFileResponse(std::string filePath, std::uint64_t fileLength, std::weak_ptr<HTTPConnection> connection);
    ~HTTPAsyncFileResponse() override;

    void abort();
    std::uint64_t contentLength() override { return fileLength_; }
    std::uint64_t offset() override;
    void setOffset(std::uint64_t offset) override;
    HTTPResponseData readDataOfLength(std::uint32_t length) override;
    bool isDone() override;
    const std::string& filePath() const { return filePath_; }
    bool isAsynchronous() const { return true; }
    void connectionDidClose() override;

protected:
    /// On the read queue with the lock held: turns the read buffer into the piece for the
    /// connection. Returns whether the connection should be told.
    virtual bool processReadBuffer();
    /// Whether the file has bytes not yet read (lock held).
    bool fileHasUnreadBytes() const { return readOffset_ < fileLength_; }

    mutable std::mutex mutex_;
    // Guarded by mutex_:
    Data readBuffer_;                      // bytes read and not yet handed over
    std::shared_ptr<const Data> data_;     // the piece ready for the connection
    std::uint64_t fileOffset_ = 0;         // bytes handed to the connection
    std::uint64_t readOffset_ = 0;         // bytes read from the file

private:
    bool openFileIfNeeded();
    void readOnQueue(std::uint32_t length);

    std::weak_ptr<HTTPConnection> connection_;  // cleared by connectionDidClose (under mutex_)
    std::string filePath_;
    std::uint64_t fileLength_;
    bool aborted_ = false;     // mutex_
    bool reading_ = false;     // mutex_: a read is queued on the read queue
    int fileFD_ = -1;          // mutex_
    std::shared_ptr<platform::DispatchQueue> readQueue_;
};

/// Streams a file with every separator-key-separator span whose key is in the dictionary
/// replaced by its value; chunked, since the length is not known in advance.
class HTTPDynamicFileResponse : public HTTPAsyncFileResponse {
public:
    static std::shared_ptr<HTTPDynamicFileResponse> initWithFilePathForConnectionSeparatorReplacementDictionary(
        const std::string& filePath, std::weak_ptr<HTTPConnection> connection, const std::string& separator,
        std::map<std::string, std::string> replacementDict);
    HTTPDynamicFileResponse(std::string filePath, std::uint64_t fileLength, std::weak_ptr<HTTPConnection> connection,
                            std::string separator, std::map<std::string, std::string> replacementDict);

    bool isChunked() override { return true; }
    std::uint64_t contentLength() override { return 0; }
    void setOffset(std::uint64_t) override {}
    bool isDone() override;

    /// A key longer than this is not a key: its opening separator is sent as it is.
    static constexpr std::size_t kMaximumKeyLength = 256;

protected:
    bool processReadBuffer() override;

private:
    std::string separator_;
    std::map<std::string, std::string> replacementDict_;
};

class HTTPRedirectResponse : public HTTPResponse {
public:
    explicit HTTPRedirectResponse(std::string path) : redirectPath_(std::move(path)) {}
    std::uint64_t contentLength() override { return 0; }
    std::uint64_t offset() override { return 0; }
    void setOffset(std::uint64_t) override {}
    HTTPResponseData readDataOfLength(std::uint32_t) override { return nullptr; }
    bool isDone() override { return true; }
    std::map<std::string, std::string> httpHeaders() override { return {{"Location", redirectPath_}}; }
    std::optional<int> status() override { return 302; }

private:
    std::string redirectPath_;
};

}  // namespace zr
