/*
 * Produces reply bodies piece by piece: from memory, from a file, or from a file whose
 * placeholders are replaced on the way. The file factories take the length from stat, which bounds
 * the reads, and the file is opened at the first seek or read. HTTPFileResponse reads during the
 * call; HTTPAsyncFileResponse returns null, reads on readQueue_, leaves the piece in data_ and
 * tells the connection, which then asks again. HTTPDynamicFileResponse changes only how
 * processReadBuffer turns bytes into a piece and when the reply is done. The asynchronous classes
 * share their state under mutex_ and release it before calling the connection.
 */
#include "webserver/HTTPResponse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "webserver/HTTPConnection.h"
#include "webserver/HTTPLogging.h"
#include "webserver/OpenFileCache.h"

namespace zr {

namespace {

// unit is the class name for the log line. stat follows symbolic links, so the attributes are
// those of the target.
std::optional<struct stat> fileAttributesAt(const std::string& path, const char* unit) {
    if (path.empty()) {
        HTTP_LOG_WARN("%s: Init failed - Nil filePath", unit);
        return std::nullopt;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        HTTP_LOG_WARN("%s: Init failed - Unable to get file attributes. filePath: %s", unit, path.c_str());
        return std::nullopt;
    }
    return st;
}

std::optional<std::uint64_t> fileLengthAt(const std::string& path, const char* unit) {
    const auto st = fileAttributesAt(path, unit);
    if (!st) return std::nullopt;
    return static_cast<std::uint64_t>(st->st_size);
}

}  // namespace

// ---- HTTPDataResponse

HTTPResponseData HTTPDataResponse::readDataOfLength(std::uint32_t length) {
    // Data of 10 bytes read with length 4 gives pieces of 4, 4 and 2 bytes, after which offset_
    // equals the size and isDone holds.
    const std::size_t remaining = data_->size() - offset_;
    const std::size_t n = std::min<std::size_t>(length, remaining);
    HTTPResponseData piece;
    if (offset_ == 0 && n == data_->size()) {
        piece = data_;
    } else {
        piece = std::make_shared<const Data>(data_->begin() + offset_, data_->begin() + offset_ + n);
    }
    offset_ += static_cast<std::uint32_t>(n);
    return piece;
}

// ---- HTTPFileResponse

std::shared_ptr<HTTPFileResponse> HTTPFileResponse::initWithFilePathForConnection(
    const std::string& filePath, std::weak_ptr<HTTPConnection> connection) {
    const auto st = fileAttributesAt(filePath, "HTTPFileResponse");
    if (!st) return nullptr;
    return std::make_shared<HTTPFileResponse>(filePath, *st, std::move(connection));
}

HTTPFileResponse::HTTPFileResponse(std::string filePath, std::uint64_t fileLength,
                                   std::weak_ptr<HTTPConnection> connection)
    : connection_(std::move(connection)), filePath_(std::move(filePath)), fileLength_(fileLength) {}

HTTPFileResponse::HTTPFileResponse(std::string filePath, const struct stat& attributes,
                                   std::weak_ptr<HTTPConnection> connection)
    : connection_(std::move(connection)),
      filePath_(std::move(filePath)),
      fileLength_(static_cast<std::uint64_t>(attributes.st_size)),
      attributes_(attributes) {}

HTTPFileResponse::~HTTPFileResponse() = default;

void HTTPFileResponse::abort() {
    if (aborted_) return;
    // Set before the connection is called, so an abort that comes back from there returns at once.
    // It also stops openFileIfNeeded from opening the file again.
    aborted_ = true;
    if (auto c = connection_.lock()) c->responseDidAbort(this);
}

bool HTTPFileResponse::openFile() {
    // Made without the path's attributes: nothing to tell the cache which file it is.
    if (!attributes_) {
        const int fd = ::open(filePath_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) file_ = std::make_shared<OpenFile>(fd);
    } else {
        // Passes the attributes taken at creation, which tell the cache which file is meant.
        file_ = open_file_cache::open(filePath_, *attributes_);
    }
    if (!file_) {
        HTTP_LOG_ERROR("HTTPFileResponse[%p]: Unable to open file. filePath: %s", static_cast<void*>(this),
                       filePath_.c_str());
        // The connection hears of the failure here, so callers just return.
        abort();
        return false;
    }
    return true;
}

bool HTTPFileResponse::openFileIfNeeded() {
    if (aborted_) return false;
    if (file_) return true;
    return openFile();
}

void HTTPFileResponse::setOffset(std::uint64_t offset) {
    if (!openFileIfNeeded()) return;
    // Reads say where they start (the descriptor may be shared): no seek to fail here.
    fileOffset_ = offset;
}

HTTPResponseData HTTPFileResponse::readDataOfLength(std::uint32_t length) {
    if (!openFileIfNeeded()) return nullptr;
    // The inner min keeps the subtraction from wrapping when the offset lies past the end. With
    // 1000 bytes, offset 900 and length 300, want is 100.
    const std::uint64_t want = std::min<std::uint64_t>(length, fileLength_ - std::min(fileOffset_, fileLength_));
    auto buffer = std::make_shared<Data>(want);
    std::size_t got = 0;
    while (got < want) {
        // pread leaves the descriptor's position alone, so responses sharing one OpenFile do not
        // disturb each other. It may return less than asked, hence the loop.
        const ssize_t r = ::pread(file_->fd(), buffer->data() + got, want - got, static_cast<off_t>(fileOffset_ + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            HTTP_LOG_ERROR("HTTPFileResponse: Error(%i) reading file(%s)", errno, filePath_.c_str());
            abort();
            return nullptr;
        }
        // want stays within the length taken at creation, so an EOF here means the file has become
        // shorter and contentLength() can no longer be met.
        if (r == 0) {
            HTTP_LOG_ERROR("HTTPFileResponse: Read EOF on file(%s)", filePath_.c_str());
            abort();
            return nullptr;
        }
        got += static_cast<std::size_t>(r);
    }
    // Moves on only after a full piece; a failed read leaves the offset as it was.
    fileOffset_ += got;
    return buffer;
}

// ---- HTTPAsyncFileResponse

std::shared_ptr<HTTPAsyncFileResponse> HTTPAsyncFileResponse::initWithFilePathForConnection(
    const std::string& filePath, std::weak_ptr<HTTPConnection> connection) {
    const auto length = fileLengthAt(filePath, "HTTPAsyncFileResponse");
    if (!length) return nullptr;
    return std::make_shared<HTTPAsyncFileResponse>(filePath, *length, std::move(connection));
}

HTTPAsyncFileResponse::HTTPAsyncFileResponse(std::string filePath, std::uint64_t fileLength,
                                             std::weak_ptr<HTTPConnection> connection)
    : connection_(std::move(connection)),
      filePath_(std::move(filePath)),
      fileLength_(fileLength),
      readQueue_(platform::DispatchQueue::create("HTTPAsyncFileResponse")) {}

HTTPAsyncFileResponse::~HTTPAsyncFileResponse() {
    if (fileFD_ >= 0) ::close(fileFD_);
}

void HTTPAsyncFileResponse::abort() {
    std::shared_ptr<HTTPConnection> c;
    {
        std::lock_guard lock(mutex_);
        if (aborted_) return;
        aborted_ = true;
        c = connection_.lock();
    }
    // Called without the lock: mutex_ is not recursive, and a connection that answers with
    // connectionDidClose would otherwise deadlock. c keeps the connection alive during the call.
    if (c) c->responseDidAbort(this);
}

// The caller holds mutex_. For that reason a failure is only returned: abort() takes the same lock
// and has to wait until the caller has left its block.
bool HTTPAsyncFileResponse::openFileIfNeeded() {
    if (aborted_) return false;
    if (fileFD_ >= 0) return true;
    fileFD_ = ::open(filePath_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fileFD_ < 0) {
        HTTP_LOG_ERROR("HTTPAsyncFileResponse: Unable to open file. filePath: %s", filePath_.c_str());
        return false;
    }
    return true;
}

std::uint64_t HTTPAsyncFileResponse::offset() {
    std::lock_guard lock(mutex_);
    return fileOffset_;
}

void HTTPAsyncFileResponse::setOffset(std::uint64_t offset) {
    bool failed = false;
    {
        std::lock_guard lock(mutex_);
        if (!openFileIfNeeded()) {
            // A response already aborted has nothing more to report.
            failed = !aborted_;
        } else {
            fileOffset_ = readOffset_ = offset;
            // Bytes read or prepared for the old position must not reach the connection.
            readBuffer_.clear();
            data_.reset();
            // The read queue uses plain read(), which starts at the descriptor's position, so that
            // has to move along with readOffset_.
            if (::lseek(fileFD_, static_cast<off_t>(offset), SEEK_SET) < 0) {
                HTTP_LOG_ERROR("HTTPAsyncFileResponse[%p]: lseek failed - errno(%i) filePath(%s)",
                               static_cast<void*>(this), errno, filePath_.c_str());
                failed = true;
            }
        }
    }
    if (failed) abort();
}

HTTPResponseData HTTPAsyncFileResponse::readDataOfLength(std::uint32_t length) {
    bool failed = false;
    {
        std::lock_guard lock(mutex_);
        if (data_) {
            auto piece = std::move(data_);
            data_.reset();
            // Counted at handover, not at reading, so isDone becomes true with the call that
            // delivers the last piece.
            fileOffset_ += piece->size();
            return piece;
        }
        if (!openFileIfNeeded()) {
            failed = !aborted_;
        } else if (!reading_ && length > 0) {
            // At most one read is outstanding; the connection waits for responseHasAvailableData.
            reading_ = true;
            // The queued block holds a strong reference, so the response and its descriptor
            // outlive the read even if the connection lets go of it. This requires that the object
            // is owned by a shared_ptr.
            auto self = shared_from_this();
            readQueue_->async([self, length] { self->readOnQueue(length); });
        }
    }
    if (failed) abort();
    return nullptr;
}

void HTTPAsyncFileResponse::readOnQueue(std::uint32_t length) {
    std::shared_ptr<HTTPConnection> notify;
    bool failed = false;
    {
        std::lock_guard lock(mutex_);
        reading_ = false;
        // The response may have been aborted or its connection closed while this read was queued.
        if (aborted_ || fileFD_ < 0) return;
        // Bytes held back by the last processReadBuffer; the new ones go behind them. With length
        // 100 and 40 pending, up to 60 are read; with length 16 and 40 pending, up to 256.
        const std::uint64_t pending = readBuffer_.size();
        // A pending key may already fill the request: read on in small steps then.
        const std::uint64_t room = length > pending ? length - pending : HTTPDynamicFileResponse::kMaximumKeyLength;
        const std::uint64_t want = std::min<std::uint64_t>(room, fileLength_ - std::min(readOffset_, fileLength_));
        if (want > 0) {
            readBuffer_.resize(pending + want);
            ssize_t r;
            do {
                r = ::read(fileFD_, readBuffer_.data() + pending, want);
            } while (r < 0 && errno == EINTR);
            if (r <= 0) {
                // Takes back the space reserved for the read, leaving just the bytes that were
                // there before.
                readBuffer_.resize(pending);
                if (r < 0) HTTP_LOG_ERROR("HTTPAsyncFileResponse: Error(%i) reading file(%s)", errno, filePath_.c_str());
                else HTTP_LOG_ERROR("HTTPAsyncFileResponse: Read EOF on file(%s)", filePath_.c_str());
                failed = true;
            } else {
                readBuffer_.resize(pending + static_cast<std::size_t>(r));
                readOffset_ += static_cast<std::uint64_t>(r);
            }
        }
        // If the connection is gone, notify stays null and the piece remains in data_.
        if (!failed && processReadBuffer()) notify = connection_.lock();
        if (!failed && !notify && !data_ && fileHasUnreadBytes() && connection_.lock()) {
            // Nothing to hand over yet (a key still open): read on.
            reading_ = true;
            auto self = shared_from_this();
            readQueue_->async([self, length] { self->readOnQueue(length); });
        }
    }
    // Both calls wait until the lock is released: abort() takes it itself, and the connection may
    // call readDataOfLength from within responseHasAvailableData.
    if (failed) abort();
    if (notify) notify->responseHasAvailableData(this);
}

// Plain files hand over whatever was read, even an empty piece, and leave no pending bytes.
bool HTTPAsyncFileResponse::processReadBuffer() {
    data_ = std::make_shared<const Data>(std::move(readBuffer_));
    readBuffer_.clear();
    return true;
}

bool HTTPAsyncFileResponse::isDone() {
    std::lock_guard lock(mutex_);
    return fileOffset_ == fileLength_;
}

void HTTPAsyncFileResponse::connectionDidClose() {
    std::lock_guard lock(mutex_);
    connection_.reset();
    aborted_ = true;  // no further reads; nothing reaches a dead connection
}

// ---- HTTPDynamicFileResponse

std::shared_ptr<HTTPDynamicFileResponse>
HTTPDynamicFileResponse::initWithFilePathForConnectionSeparatorReplacementDictionary(
    const std::string& filePath, std::weak_ptr<HTTPConnection> connection, const std::string& separator,
    std::map<std::string, std::string> replacementDict) {
    const auto length = fileLengthAt(filePath, "HTTPDynamicFileResponse");
    if (!length) return nullptr;
    return std::make_shared<HTTPDynamicFileResponse>(filePath, *length, std::move(connection), separator,
                                                     std::move(replacementDict));
}

HTTPDynamicFileResponse::HTTPDynamicFileResponse(std::string filePath, std::uint64_t fileLength,
                                                 std::weak_ptr<HTTPConnection> connection, std::string separator,
                                                 std::map<std::string, std::string> replacementDict)
    : HTTPAsyncFileResponse(std::move(filePath), fileLength, std::move(connection)),
      separator_(std::move(separator)),
      replacementDict_(std::move(replacementDict)) {}

bool HTTPDynamicFileResponse::isDone() {
    std::lock_guard lock(mutex_);
    // Replacements change the number of bytes sent, so it cannot be compared with the file length.
    // Done means that the file is read, no bytes are held back and no piece is waiting.
    return !fileHasUnreadBytes() && readBuffer_.empty() && !data_;
}

bool HTTPDynamicFileResponse::processReadBuffer() {
    const std::string_view sep(separator_);
    const std::string_view buf(reinterpret_cast<const char*>(readBuffer_.data()), readBuffer_.size());
    // At the end of the file nothing may be held back any more, because no further read would
    // release it.
    const bool atEnd = !fileHasUnreadBytes();
    Data out;
    std::size_t pos = 0;  // bytes of buf consumed
    auto emit = [&](std::size_t from, std::size_t to) { out.insert(out.end(), buf.begin() + from, buf.begin() + to); };
    while (true) {
        // An empty separator would match everywhere; treated as not found, it lets the file
        // through unchanged.
        const auto open = sep.empty() ? std::string_view::npos : buf.find(sep, pos);
        if (open == std::string_view::npos) {
            // Keep the last S - 1 bytes: they may begin a separator cut by the read boundary.
            std::size_t keep = atEnd ? 0 : std::min(buf.size() - pos, sep.empty() ? 0 : sep.size() - 1);
            emit(pos, buf.size() - keep);
            pos = buf.size() - keep;
            break;
        }
        const auto close = buf.find(sep, open + sep.size());
        // A key of at most 256 bytes closes within 256 + 2 * S bytes of its opening, 260 for a
        // separator of 2. Up to that size an open key waits for the next read; beyond it, or at
        // the end of the file, it is text.
        if (close == std::string_view::npos || close - open - sep.size() > kMaximumKeyLength) {
            if (close == std::string_view::npos && !atEnd && buf.size() - open <= kMaximumKeyLength + 2 * sep.size()) {
                emit(pos, open);  // the key may close in the next read
                pos = open;
                break;
            }
            // Never closes within bounds: the separator is ordinary text.
            emit(pos, open + 1);
            // Advances by one byte only, since another separator may begin inside this one.
            pos = open + 1;
            continue;
        }
        const std::string key(buf.substr(open + sep.size(), close - open - sep.size()));
        const auto it = replacementDict_.find(key);
        // With "%%" as separator and NAME mapped to Bob, "Hi %%NAME%% x" has open 3, close 9 and
        // pos 11 afterwards, and at the end of the file gives "Hi Bob x".
        if (it != replacementDict_.end()) {
            emit(pos, open);
            out.insert(out.end(), it->second.begin(), it->second.end());
        } else {
            // An unknown key is copied with both separators, and its closing one does not open the
            // next key: in "%%A%%B%%" with only B known, nothing is replaced.
            emit(pos, close + sep.size());
        }
        pos = close + sep.size();
    }
    // buf is a view into readBuffer_, so the erase has to come after its last use. What stays is
    // the held-back tail, which the next read continues.
    readBuffer_.erase(readBuffer_.begin(), readBuffer_.begin() + static_cast<std::ptrdiff_t>(pos));
    // At the end of the file even an empty piece is handed over, because the connection is waiting
    // to be told.
    if (out.empty() && !atEnd) return false;  // read on before bothering the connection
    data_ = std::make_shared<const Data>(std::move(out));
    return true;
}

}  // namespace zr
