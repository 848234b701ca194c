// One HTTP exchange of the cloud client: sends an already signed request,
// gathers the response and its body (a download's body streams to a unique
// temporary file in downloadFolder(), outside the profile folder the sync
// mirrors, and is renamed over the destination at the end), reports progress,
// turns every status other than 200 into an error in CloudErrorDomain, and
// finally calls one handler.
//
// A request lives on the thread whose run loop created it; every handler runs
// there. It ends in exactly one of: finished, failed, write failure (each
// calls a handler once) or cancelled (calls nothing).
//
// Every reply is bounded, so a service (or anyone holding a trusted
// certificate) cannot fill memory or disk: a reply kept in memory (metadata,
// tokens, errors) by kMaxReplyLength, a download by its announced length, or
// by kMaxDownloadLength when it announces none. A download also leaves the
// disk its free-space reserve (freeSpaceReserve()): one whose announced length
// would take the disk into it, or that grows into it, fails before it does
// (kCloudErrorNoRoom). And every request by its pace: it ends when nothing
// arrives or leaves for kIdleTimeout, or when, while a body moves either way,
// less than kMinimumRate a second moves over a window of kRateWindow. A file's
// transfer is bounded by that alone (a large file on a slow link takes as long
// as it takes); a reply kept in memory must also be whole within
// kReplyDeadline, counted from the start (or, after a file's body went up,
// from the reply's head). Past any bound, it fails as any other failed request
// does (a time-out in the URL loading domain).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Error.h"
#include "platform/RunLoop.h"
#include "platform/TransferWatch.h"
#include "platform/URLConnection.h"
#include "platform/URLRequest.h"
#include "platform/Value.h"

namespace zr {

/// The cloud client's error domain: HTTP status codes other than 200, and its own codes.
inline constexpr const char* kCloudErrorDomain = "CloudErrorDomain";
inline constexpr long kCloudErrorBodyFileNotCreated = 1000;
inline constexpr long kCloudErrorUploadSourceMissing = 1001;
inline constexpr long kCloudErrorWriteFailed = 1002;
/// A reply longer than its bound (see CloudRequest::kMaxReplyLength).
inline constexpr long kCloudErrorReplyTooLong = 1003;
/// A download that would take the disk into its free-space reserve.
inline constexpr long kCloudErrorNoRoom = 1004;

/// What a cloud error says to a person: a sentence for the kind of failure, the code after it
/// ("Skyfold had a problem on its side (error 500).").
std::string cloudErrorDescription(long code);

/// Told when any request starts and stops (finished, failed or cancelled).
class CloudNetworkRequestDelegate {
public:
    virtual ~CloudNetworkRequestDelegate() = default;
    virtual void networkRequestStarted() = 0;
    virtual void networkRequestStopped() = 0;
};

class CloudRequest : public std::enable_shared_from_this<CloudRequest> {
public:
    using Handler = std::function<void(CloudRequest&)>;

    /// Starts `request` at once on the current thread's run loop; `selector`
    /// runs when it ends. Handlers should hold their target weakly.
    static std::shared_ptr<CloudRequest> initWithURLRequestAndInformTargetSelector(platform::URLRequest request,
                                                                                   Handler selector);
    ~CloudRequest();
    CloudRequest(const CloudRequest&) = delete;
    CloudRequest& operator=(const CloudRequest&) = delete;

    /// Stops the exchange; no handler runs afterwards. The temporary file is removed.
    void cancel();

    /// Sent instead of the selector when the request ends with an error.
    void setFailureSelector(Handler h) { failureSelector_ = std::move(h); }
    /// Sent after each received piece of body.
    void setDownloadProgressSelector(Handler h) { downloadProgressSelector_ = std::move(h); }
    /// Sent after each sent piece of body.
    void setUploadProgressSelector(Handler h) { uploadProgressSelector_ = std::move(h); }
    /// Destination of a download: a 200 body goes there instead of to memory.
    void setResultFilename(std::string path) { resultFilename_ = std::move(path); }
    const std::string& resultFilename() const { return resultFilename_; }
    /// A dictionary copied into every error of this request.
    void setUserInfo(platform::Value info) { userInfo_ = std::move(info); }
    const platform::Value& userInfo() const { return userInfo_; }

    const platform::URLRequest& request() const { return request_; }
    const std::optional<platform::URLResponse>& response() const { return response_; }
    int statusCode() const { return response_ ? response_->statusCode : 0; }
    std::int64_t bytesDownloaded() const { return bytesDownloaded_; }
    /// Bytes received / "Content-Length"; -1 when the response gives no length.
    float downloadProgress() const { return downloadProgress_; }
    float uploadProgress() const { return uploadProgress_; }
    const platform::Data& resultData() const { return resultData_; }
    /// The body as UTF-8 text; nullopt when there is none or it is not valid UTF-8.
    std::optional<std::string> resultString() const;
    /// The body parsed as a JSON object or array; a null value otherwise (logged).
    platform::Value resultJSON() const;
    const std::optional<platform::Error>& error() const { return error_; }
    /// The temporary download file while it exists ("" otherwise).
    const std::string& tempFilename() const { return tempFilename_; }

    static void setNetworkRequestDelegate(std::weak_ptr<CloudNetworkRequestDelegate> delegate);

    /// Where download bodies are written until they are whole: the home's temporary folder,
    /// which the sync never looks at. What a quit left there is removed at the next launch
    /// (removeUnfinishedDownloads).
    static std::filesystem::path downloadFolder();
    /// Removes what downloads cut by a quit left in downloadFolder(). Only while no download runs.
    static void removeUnfinishedDownloads();
    /// The free space a download leaves on the disk (platform::kFreeSpaceReserve unless set).
    static std::uint64_t freeSpaceReserve();
    static void setFreeSpaceReserve(std::uint64_t bytes);
    /// Where the free space of downloadFolder()'s disk is read: the disk itself, unless a source
    /// is set (a disk of the size a test chooses, which other work on the machine cannot change
    /// under it). An empty source reads the disk again. Set on the thread the requests run on.
    using FreeSpaceSource = std::function<std::optional<std::uint64_t>()>;
    static void setFreeSpaceSource(FreeSpaceSource source);
    /// Why writing `bytes` more of a download would take the disk into its reserve, as a person
    /// reads it ("There is not enough room on this device: it takes 19.5 KB, ..."); nothing when
    /// it has room or its free space is not known. `arrived`: the body's length is not known,
    /// and that much of it has arrived.
    static std::optional<std::string> noRoomFor(std::uint64_t bytes, std::optional<std::uint64_t> arrived = {});

    /// The longest reply kept in memory, and the longest download.
    static constexpr std::int64_t kMaxReplyLength = 4 << 20;
    static constexpr std::int64_t kMaxDownloadLength = 64 << 20;
    /// On the run loop's clock: the longest a request waits with nothing arriving or leaving
    /// (the reply to a body sent, a peer gone silent), and the floor of a body's rate (bytes a
    /// second, about 8 kbit/s) measured over each window while it moves.
    static constexpr double kIdleTimeout = 60;
    static constexpr double kRateWindow = 60;
    static constexpr double kMinimumRate = 1024;
    /// The longest a reply kept in memory may take, however it is paced. The longest such reply
    /// of a real account is the listing of a folder holding hundreds of profiles (about 350 bytes
    /// an item: 500 profiles make 175 KB), which a poor 2G link (about 2 KB/s after its overhead)
    /// brings in about 90 s; 300 s meets that three times over, and the person waiting on a
    /// spinner is told within five minutes, not the hour that 4 MiB at the rate floor takes.
    static constexpr double kReplyDeadline = 300;

    // Connection events (forwarded from the URL connection on this thread).
    void connectionDidReceiveResponse(const platform::URLResponse& response);
    void connectionDidReceiveData(const platform::Data& data);
    void connectionDidSendBodyData(std::int64_t totalWritten, std::int64_t expected);
    void connectionDidFinishLoading();
    void connectionDidFailWithError(const platform::Error& error);

private:
    CloudRequest() = default;
    platform::Error errorWithUserInfo(const std::string& domain, long code, const platform::Value& extra = {}) const;
    void closeFile();
    void removeTempFile(const char* context);
    void informTarget();
    void failWriting();
    /// Ends the exchange with `error` (the download's file removed) and tells the handler.
    void fail(platform::Error error);
    /// Fails with kCloudErrorReplyTooLong: the reply reached `length` bytes.
    void failTooLong(std::int64_t length);
    /// Ends the exchange when the watch finds it stalled or trickling.
    void timedOut(const platform::Error& why);
    /// Fails with kCloudErrorNoRoom when noRoomFor says so; true when it failed.
    bool failWithoutRoomFor(std::uint64_t bytes, std::optional<std::uint64_t> arrived = {});

    platform::URLRequest request_;
    Handler selector_;
    Handler failureSelector_;
    Handler downloadProgressSelector_;
    Handler uploadProgressSelector_;
    std::shared_ptr<platform::URLConnection> urlConnection_;
    int fileDescriptor_ = -1;
    std::string resultFilename_;
    std::string tempFilename_;
    platform::Value userInfo_;
    std::optional<platform::URLResponse> response_;
    std::int64_t bytesDownloaded_ = 0;
    float downloadProgress_ = 0;
    float uploadProgress_ = 0;
    platform::Data resultData_;
    std::optional<platform::Error> error_;
    bool done_ = false;  // finished, failed or cancelled
    std::int64_t replyBound_ = kMaxReplyLength;
    std::int64_t bytesSent_ = 0;
    /// Bytes of a download of unannounced length up to which the disk's room was last checked.
    std::int64_t roomCheckedUpTo_ = 0;
    std::unique_ptr<platform::TransferWatch> watch_;
};

}  // namespace zr
