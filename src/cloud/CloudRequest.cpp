#include "cloud/CloudRequest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "cloud/CloudLog.h"
#include "cloud/PlainJson.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/SizeText.h"
#include "platform/Utf8.h"

namespace zr {

using platform::Error;
using platform::Value;

namespace {

std::mutex& delegateMutex() {
    static std::mutex m;
    return m;
}
std::weak_ptr<CloudNetworkRequestDelegate>& networkDelegate() {
    static std::weak_ptr<CloudNetworkRequestDelegate> d;
    return d;
}
void tellNetworkDelegate(bool started) {
    std::shared_ptr<CloudNetworkRequestDelegate> d;
    {
        std::lock_guard lock(delegateMutex());
        d = networkDelegate().lock();
    }
    if (!d) return;
    if (started)
        d->networkRequestStarted();
    else
        d->networkRequestStopped();
}

// The free space downloads leave on the disk (a test may ask for more).
std::atomic<std::uint64_t> downloadReserve{platform::kFreeSpaceReserve};

CloudRequest::FreeSpaceSource& freeSpaceSource() {
    static CloudRequest::FreeSpaceSource source;
    return source;
}

}  // namespace

void CloudRequest::setFreeSpaceSource(FreeSpaceSource source) { freeSpaceSource() = std::move(source); }

std::uint64_t CloudRequest::freeSpaceReserve() { return downloadReserve.load(); }
void CloudRequest::setFreeSpaceReserve(std::uint64_t bytes) { downloadReserve.store(bytes); }

std::filesystem::path CloudRequest::downloadFolder() { return platform::AppHome::current().tmp() / "CloudDownloads"; }

void CloudRequest::removeUnfinishedDownloads() {
    std::error_code ec;
    std::filesystem::remove_all(downloadFolder(), ec);
    if (ec) cloudLog("CloudRequest: removing unfinished downloads failed: " + ec.message());
}

void CloudRequest::setNetworkRequestDelegate(std::weak_ptr<CloudNetworkRequestDelegate> delegate) {
    std::lock_guard lock(delegateMutex());
    networkDelegate() = std::move(delegate);
}

std::shared_ptr<CloudRequest> CloudRequest::initWithURLRequestAndInformTargetSelector(platform::URLRequest request,
                                                                                      Handler selector) {
    std::shared_ptr<CloudRequest> r(new CloudRequest());
    r->request_ = std::move(request);
    r->selector_ = std::move(selector);
    r->urlConnection_ = platform::URLConnection::connectionWithRequest(
        r->request_,
        std::make_shared<platform::WeakURLConnectionDelegate<CloudRequest>>(std::weak_ptr<CloudRequest>(r)));
    // The transfer's own idle limit counts real time in the loading thread; this watch counts
    // this run loop's clock, and also ends a body that trickles.
    r->watch_ = std::make_unique<platform::TransferWatch>(
        platform::TransferWatch::Limits{kIdleTimeout, kRateWindow, kMinimumRate},
        [weak = std::weak_ptr<CloudRequest>(r)](const Error& why) {
            if (auto self = weak.lock()) self->timedOut(why);
        });
    r->watch_->setBodyMoving(!r->request_.httpBody.empty() || !r->request_.httpBodyFilePath.empty());
    // A request whose body is a file of ours (an upload, of any size) has its reply's deadline
    // set when that reply begins; every other one waits for a reply kept in memory, or for a
    // download's head.
    if (r->request_.httpBodyFilePath.empty()) r->watch_->setDeadline(kReplyDeadline);
    tellNetworkDelegate(true);
    return r;
}

CloudRequest::~CloudRequest() {
    watch_.reset();
    if (urlConnection_) urlConnection_->cancel();
    closeFile();
    if (!tempFilename_.empty()) {
        std::error_code ec;
        std::filesystem::remove(tempFilename_, ec);
    }
}

void CloudRequest::cancel() {
    if (done_) return;
    done_ = true;
    if (watch_) watch_->stop();
    if (urlConnection_) urlConnection_->cancel();
    selector_ = nullptr;
    failureSelector_ = nullptr;
    downloadProgressSelector_ = nullptr;
    uploadProgressSelector_ = nullptr;
    closeFile();
    removeTempFile("CloudRequest#cancel Error removing temp file: %@");
    tellNetworkDelegate(false);
}

std::string cloudErrorDescription(long code) {
    std::string sentence;
    if (code == 401) {
        sentence = "Skyfold did not accept this device's sign-in";
    } else if (code == 403) {
        sentence = "Skyfold refused to do this";
    } else if (code == 404) {
        sentence = "Skyfold has no such file or folder";
    } else if (code == 507) {
        sentence = "The Skyfold account is full";
    } else if (code >= 500 && code < 600) {
        sentence = "Skyfold had a problem on its side";
    } else if (code == kCloudErrorBodyFileNotCreated || code == kCloudErrorWriteFailed) {
        sentence = "A file from Skyfold could not be written on this device";
    } else if (code == kCloudErrorUploadSourceMissing) {
        sentence = "A file to send to Skyfold is missing on this device";
    } else {
        sentence = "Skyfold could not do this";
    }
    return sentence + " (error " + std::to_string(code) + ").";
}

void CloudRequest::timedOut(const Error& why) {
    if (done_) return;
    cloudLog("CloudRequest: " + request_.url.substr(0, request_.url.find('?')) + " ended: " + why.localizedDescription());
    fail(errorWithUserInfo(why.domain, why.code,
                           Value::dictionary({{platform::kLocalizedDescriptionKey, why.localizedDescription()}})));
}

Error CloudRequest::errorWithUserInfo(const std::string& domain, long code, const Value& extra) const {
    auto info = std::make_shared<platform::MapDictionary>();
    if (auto d = userInfo_.asDictionary())
        d->forEach([&](const std::string& k, const Value& v) { info->setObjectForKey(v, k); });
    if (auto d = extra.asDictionary())
        d->forEach([&](const std::string& k, const Value& v) { info->setObjectForKey(v, k); });
    // A cloud error without a text of ours reads as a sentence for its code.
    if (domain == kCloudErrorDomain && !info->objectForKey(platform::kLocalizedDescriptionKey).isString())
        info->setObjectForKey(Value(cloudErrorDescription(code)), platform::kLocalizedDescriptionKey);
    return Error(domain, code, Value(info));
}

void CloudRequest::closeFile() {
    if (fileDescriptor_ >= 0) {
        ::close(fileDescriptor_);
        fileDescriptor_ = -1;
    }
}

void CloudRequest::removeTempFile(const char* context) {
    if (tempFilename_.empty()) return;
    std::error_code ec;
    std::filesystem::remove(tempFilename_, ec);
    if (ec) {
        std::string line = context;
        line.replace(line.find("%@"), 2, ec.message());
        cloudLog(line);
    }
    tempFilename_.clear();
}

void CloudRequest::informTarget() {
    done_ = true;
    if (watch_) watch_->stop();
    // The connection is over; let it go here, on its own thread.
    urlConnection_.reset();
    // Keep this request alive while its handler runs (the handler may drop
    // the last reference to it).
    auto self = shared_from_this();
    Handler h = error_ && failureSelector_ ? failureSelector_ : selector_;
    selector_ = nullptr;
    failureSelector_ = nullptr;
    downloadProgressSelector_ = nullptr;
    uploadProgressSelector_ = nullptr;
    if (h) h(*this);
    tellNetworkDelegate(false);
}

void CloudRequest::connectionDidReceiveResponse(const platform::URLResponse& response) {
    if (done_) return;
    response_ = response;
    // The reply's body comes now: from here its rate is watched, whatever the request sent.
    watch_->moved(0);
    watch_->setBodyMoving(true);
    // A download is bounded by the length it announces, a reply kept in memory by its own
    // bound; an announcement beyond either fails before any byte is taken.
    const bool toFile = !resultFilename_.empty() && response.statusCode == 200;
    const std::int64_t most = toFile ? kMaxDownloadLength : kMaxReplyLength;
    const std::int64_t announced = response.expectedContentLength();
    if (announced > most) {
        replyBound_ = most;
        failTooLong(announced);
        return;
    }
    replyBound_ = toFile && announced >= 0 ? announced : most;
    if (!toFile) {
        // A reply kept in memory after a file went up: from its head it has its deadline.
        if (!request_.httpBodyFilePath.empty()) watch_->setDeadline(kReplyDeadline);
        return;
    }
    // A file's body: its pace alone bounds it, whatever its size.
    watch_->setDeadline(std::nullopt);
    // One that announces its length is refused now when it has no room; one that does not is
    // looked at as it grows.
    if (announced >= 0 && failWithoutRoomFor(static_cast<std::uint64_t>(announced))) return;
    roomCheckedUpTo_ = 0;
    // The body goes to a unique temporary file in the download folder (the same disk as the
    // destination, in the same home), so the final rename replaces the destination at once,
    // and what a quit cuts off never lies where the sync looks.
    namespace fs = std::filesystem;
    const fs::path folder = downloadFolder();
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::string pattern = (folder / "download-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        cloudLog("CloudRequest#connection:didReceiveData: Error creating file at path: " + pattern + " (" +
                 std::strerror(errno) + ")");
        failWriting();
        return;
    }
    ::fchmod(fd, 0644);
    fileDescriptor_ = fd;
    tempFilename_ = pattern;
}

std::optional<std::string> CloudRequest::noRoomFor(std::uint64_t bytes, std::optional<std::uint64_t> arrived) {
    const std::uint64_t reserve = freeSpaceReserve();
    const auto& source = freeSpaceSource();
    const auto free = source ? source() : platform::availableSpaceWhereMade(downloadFolder());
    if (!free || (*free >= reserve && *free - reserve >= bytes)) return std::nullopt;
    const std::uint64_t room = *free > reserve ? *free - reserve : 0;
    const auto [size, left] = platform::sizeTextsApart(arrived.value_or(bytes), room);
    return std::string("There is not enough room on this device: it ") + (arrived ? "has grown past " : "takes ") + size +
           ", and only " + left + " can be written while keeping " + platform::sizeText(reserve) +
           " of the disk free.";
}

bool CloudRequest::failWithoutRoomFor(std::uint64_t bytes, std::optional<std::uint64_t> arrived) {
    const auto why = noRoomFor(bytes, arrived);
    if (!why) return false;
    cloudLog("CloudRequest: " + request_.url.substr(0, request_.url.find('?')) + ": " + *why);
    fail(errorWithUserInfo(kCloudErrorDomain, kCloudErrorNoRoom,
                           Value::dictionary({{platform::kLocalizedDescriptionKey, *why}})));
    return true;
}

void CloudRequest::failWriting() { fail(errorWithUserInfo(kCloudErrorDomain, kCloudErrorWriteFailed)); }

void CloudRequest::failTooLong(std::int64_t length) {
    const std::string text = "The reply of " + request_.url.substr(0, request_.url.find('?')) + " is longer than " +
                             std::to_string(replyBound_) + " bytes (" + std::to_string(length) + " or more).";
    cloudLog("CloudRequest: " + text);
    fail(errorWithUserInfo(kCloudErrorDomain, kCloudErrorReplyTooLong,
                           Value::dictionary({{platform::kLocalizedDescriptionKey, text}})));
}

void CloudRequest::fail(Error error) {
    if (urlConnection_) urlConnection_->cancel();
    closeFile();
    removeTempFile("CloudRequest#connection:didReceiveData: error removing temporary file: %@");
    error_ = std::move(error);
    informTarget();
}

void CloudRequest::connectionDidReceiveData(const platform::Data& data) {
    if (done_) return;
    watch_->moved(static_cast<std::int64_t>(data.size()));
    const auto length = bytesDownloaded_ + static_cast<std::int64_t>(data.size());
    if (length > replyBound_) {
        failTooLong(length);
        return;
    }
    if (!resultFilename_.empty() && statusCode() == 200) {
        // A body of unannounced length looks at the disk again after each mebibyte.
        constexpr std::int64_t kRoomStep = 1 << 20;
        if (response_->expectedContentLength() < 0 && length > roomCheckedUpTo_) {
            if (failWithoutRoomFor(kRoomStep, static_cast<std::uint64_t>(length))) return;
            roomCheckedUpTo_ = length + kRoomStep;
        }
        std::size_t written = 0;
        while (written < data.size()) {
            const ssize_t n = ::write(fileDescriptor_, data.data() + written, data.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failWriting();
                return;
            }
            written += static_cast<std::size_t>(n);
        }
    } else {
        resultData_.insert(resultData_.end(), data.begin(), data.end());
    }
    bytesDownloaded_ += static_cast<std::int64_t>(data.size());
    const std::int64_t expected = response_ ? response_->expectedContentLength() : -1;
    downloadProgress_ = expected > 0 ? static_cast<float>(static_cast<double>(bytesDownloaded_) / expected) : -1.0f;
    if (downloadProgressSelector_) downloadProgressSelector_(*this);
}

void CloudRequest::connectionDidSendBodyData(std::int64_t totalWritten, std::int64_t expected) {
    if (done_) return;
    uploadProgress_ = expected > 0 ? static_cast<float>(static_cast<double>(totalWritten) / expected) : 0.0f;
    watch_->moved(totalWritten - bytesSent_);
    bytesSent_ = totalWritten;
    // The body has gone out: the wait for the reply is bounded by the idle limit alone.
    if (totalWritten >= expected && !response_) watch_->setBodyMoving(false);
    if (uploadProgressSelector_) uploadProgressSelector_(*this);
}

void CloudRequest::connectionDidFinishLoading() {
    if (done_) return;
    closeFile();
    if (statusCode() != 200) {
        auto extra = std::make_shared<platform::MapDictionary>();
        if (auto text = resultString(); text && !text->empty()) {
            PlainJsonParser parser;
            auto parsed = parser.objectWithString(*text);
            if (parsed && parsed->isDictionary()) {
                // What a person reads is ours, whatever the body said.
                parsed->asDictionary()->forEach([&](const std::string& k, const Value& v) {
                    if (k != platform::kLocalizedDescriptionKey) extra->setObjectForKey(v, k);
                });
            } else if (!parsed) {
                extra->setObjectForKey(Value(*text), "errorMessage");
            }
        }
        error_ = errorWithUserInfo(kCloudErrorDomain, statusCode(), Value(extra));
    } else if (!tempFilename_.empty()) {
        std::error_code ec;
        const std::filesystem::path destination(resultFilename_);
        if (destination.has_parent_path()) std::filesystem::create_directories(destination.parent_path(), ec);
        std::filesystem::rename(tempFilename_, resultFilename_, ec);
        if (ec == std::errc::cross_device_link) {
            // The profile folder lies on another disk than the home's temporary folder: the body
            // is copied beside the destination first, so the destination is still replaced at
            // once (a quit between the two leaves that copy, removed at the next launch).
            ec.clear();
            const std::string beside = (destination.parent_path() / ".cloud-download-partial").string();
            std::filesystem::copy_file(tempFilename_, beside, std::filesystem::copy_options::overwrite_existing, ec);
            if (!ec) std::filesystem::rename(beside, resultFilename_, ec);
            std::error_code ignored;
            if (ec) std::filesystem::remove(beside, ignored);
            if (!ec) std::filesystem::remove(tempFilename_, ignored);
        }
        if (ec) {
            cloudLog("CloudRequest#connectionDidFinishLoading: error moving temp file to desired location: " +
                     ec.message());
            error_ = errorWithUserInfo(platform::kPOSIXErrorDomain, ec.value());
            removeTempFile("CloudRequest#connectionDidFinishLoading: error removing temporary file: %@");
        }
        tempFilename_.clear();
    } else if (!resultFilename_.empty()) {
        // A 200 download whose body had nowhere to go is no success.
        error_ = errorWithUserInfo(kCloudErrorDomain, kCloudErrorWriteFailed);
    }
    informTarget();
}

void CloudRequest::connectionDidFailWithError(const Error& error) {
    if (done_) return;
    closeFile();
    error_ = errorWithUserInfo(error.domain, error.code);
    bytesDownloaded_ = 0;
    downloadProgress_ = 0;
    uploadProgress_ = 0;
    removeTempFile("CloudRequest#connection:didFailWithError: error removing temporary file: %@");
    informTarget();
}

std::optional<std::string> CloudRequest::resultString() const {
    if (resultData_.empty()) return std::nullopt;
    std::string s(resultData_.begin(), resultData_.end());
    if (!platform::isValidUtf8(s)) return std::nullopt;
    return s;
}

Value CloudRequest::resultJSON() const {
    auto text = resultString();
    if (!text) return Value();
    auto v = JSONValue(*text);
    return v ? *v : Value();
}

}  // namespace zr
