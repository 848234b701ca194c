// Asynchronous URL loading over libcurl: the stand-in for NSURLConnection.
//
// A connection starts at once when it is created. Its delegate's callbacks
// run on the run loop of the thread that created it, in this order: one
// response, data pieces, upload progress, then exactly one of finished or
// failed. After `cancel` (called on that thread) no callback runs at all,
// even for events already under way. The transfers themselves run on one
// process-wide worker thread that drives libcurl's multi interface.
//
// TLS peer and host verification are always on; tests that serve TLS with a
// CA of their own add it with URLLoadingSettings::caFile. Every transfer has
// a connect timeout and an idle timeout (no byte moving for that long).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Error.h"
#include "platform/URLRequest.h"
#include "platform/Value.h"

namespace zr::platform {

/// The error domain of loading failures (NSURLErrorDomain), with its codes.
inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
inline constexpr long kURLErrorUnknown = -1;
inline constexpr long kURLErrorCancelled = -999;
inline constexpr long kURLErrorBadURL = -1000;
inline constexpr long kURLErrorTimedOut = -1001;
inline constexpr long kURLErrorUnsupportedURL = -1002;
inline constexpr long kURLErrorCannotFindHost = -1003;
inline constexpr long kURLErrorCannotConnectToHost = -1004;
inline constexpr long kURLErrorNetworkConnectionLost = -1005;
inline constexpr long kURLErrorSecureConnectionFailed = -1200;
inline constexpr long kURLErrorServerCertificateUntrusted = -1202;
inline constexpr long kURLErrorCannotOpenFile = -3000;

/// Process-wide loading settings.
struct URLLoadingSettings {
    /// Extra trusted CA certificates (PEM file); empty = the system's store only.
    std::string caFile;
    double connectTimeoutSeconds = 30;
    /// A transfer fails with kURLErrorTimedOut when no byte moves for this long.
    double idleTimeoutSeconds = 60;

    static URLLoadingSettings current();
    static void setCurrent(URLLoadingSettings settings);
};

/// The response's status line and header fields (NSHTTPURLResponse).
struct URLResponse {
    std::string url;
    int statusCode = 0;
    std::vector<std::pair<std::string, std::string>> headerFields;

    /// Case-insensitive lookup.
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
    /// The "Content-Length" value; -1 when absent or not a number.
    std::int64_t expectedContentLength() const;
    /// The "charset" of the "Content-Type", lower case; "" when none.
    std::string textEncodingName() const;
};

class URLConnection;

/// Callbacks of a connection, all on the creating thread's run loop.
class URLConnectionDelegate {
public:
    virtual ~URLConnectionDelegate() = default;
    virtual void connectionDidReceiveResponse(URLConnection&, const URLResponse&) {}
    virtual void connectionDidReceiveData(URLConnection&, const Data&) {}
    virtual void connectionDidSendBodyDataTotalBytesWrittenTotalBytesExpectedToWrite(URLConnection&,
                                                                                     std::int64_t /*bytesWritten*/,
                                                                                     std::int64_t /*totalWritten*/,
                                                                                     std::int64_t /*expected*/) {}
    virtual void connectionDidFinishLoading(URLConnection&) {}
    virtual void connectionDidFailWithError(URLConnection&, const Error&) {}
};

/// A delegate that hands every callback to an object held weakly (one that
/// must not be kept alive by its connection), by these member names:
/// connectionDidReceiveResponse(response), connectionDidReceiveData(data),
/// connectionDidSendBodyData(totalWritten, expected), connectionDidFinishLoading(),
/// connectionDidFailWithError(error). Nothing is called once it is gone.
template <class T>
class WeakURLConnectionDelegate final : public URLConnectionDelegate {
public:
    explicit WeakURLConnectionDelegate(std::weak_ptr<T> target) : target_(std::move(target)) {}
    void connectionDidReceiveResponse(URLConnection&, const URLResponse& response) override {
        if (auto t = target_.lock()) t->connectionDidReceiveResponse(response);
    }
    void connectionDidReceiveData(URLConnection&, const Data& data) override {
        if (auto t = target_.lock()) t->connectionDidReceiveData(data);
    }
    void connectionDidSendBodyDataTotalBytesWrittenTotalBytesExpectedToWrite(URLConnection&, std::int64_t,
                                                                             std::int64_t total,
                                                                             std::int64_t expected) override {
        if (auto t = target_.lock()) t->connectionDidSendBodyData(total, expected);
    }
    void connectionDidFinishLoading(URLConnection&) override {
        if (auto t = target_.lock()) t->connectionDidFinishLoading();
    }
    void connectionDidFailWithError(URLConnection&, const Error& error) override {
        if (auto t = target_.lock()) t->connectionDidFailWithError(error);
    }

private:
    std::weak_ptr<T> target_;
};

class URLConnection : public std::enable_shared_from_this<URLConnection> {
public:
    /// Starts loading `request` at once. The delegate is retained until the
    /// connection finishes, fails or is cancelled (as NSURLConnection does).
    static std::shared_ptr<URLConnection> connectionWithRequest(URLRequest request,
                                                                std::shared_ptr<URLConnectionDelegate> delegate);

    /// The blocking form: loads `request` on the calling thread. The body, or
    /// the error of a failed transfer (an HTTP status is not a failure).
    static Result<Data> sendSynchronousRequest(const URLRequest& request, URLResponse* response);

    ~URLConnection();
    URLConnection(const URLConnection&) = delete;
    URLConnection& operator=(const URLConnection&) = delete;

    /// Stops the transfer; no callback follows. Creating thread only. Idempotent.
    void cancel();

    const URLRequest& originalRequest() const;

    struct Transfer;

private:
    URLConnection() = default;
    std::shared_ptr<Transfer> transfer_;
};

}  // namespace zr::platform
