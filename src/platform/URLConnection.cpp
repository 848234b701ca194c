#include "platform/URLConnection.h"

#include <cmath>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/RunLoop.h"
#include "platform/NoDestructor.h"

namespace zr::platform {

// ---- settings and response ------------------------------------------------------------

namespace {
std::mutex& settingsMutex() {
    static std::mutex m;
    return m;
}
URLLoadingSettings& settingsStorage() {
    static URLLoadingSettings s;
    return s;
}

std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return std::string(s);
}
}  // namespace

URLLoadingSettings URLLoadingSettings::current() {
    std::lock_guard lock(settingsMutex());
    return settingsStorage();
}

void URLLoadingSettings::setCurrent(URLLoadingSettings settings) {
    std::lock_guard lock(settingsMutex());
    settingsStorage() = std::move(settings);
}

std::optional<std::string> URLResponse::valueForHTTPHeaderField(std::string_view field) const {
    for (const auto& [name, value] : headerFields)
        if (headerNameEquals(name, field)) return value;
    return std::nullopt;
}

std::int64_t URLResponse::expectedContentLength() const {
    auto v = valueForHTTPHeaderField("Content-Length");
    if (!v) return -1;
    std::int64_t n = -1;
    auto r = std::from_chars(v->data(), v->data() + v->size(), n);
    if (r.ec != std::errc() || r.ptr != v->data() + v->size() || n < 0) return -1;
    return n;
}

std::string URLResponse::textEncodingName() const {
    auto v = valueForHTTPHeaderField("Content-Type");
    if (!v) return "";
    std::string lower;
    for (char c : *v) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto pos = lower.find("charset=");
    if (pos == std::string::npos) return "";
    std::string cs = lower.substr(pos + 8);
    cs = cs.substr(0, cs.find(';'));
    cs = trim(cs);
    if (cs.size() >= 2 && cs.front() == '"' && cs.back() == '"') cs = cs.substr(1, cs.size() - 2);
    return cs;
}

// ---- one transfer ---------------------------------------------------------------------

struct URLConnection::Transfer {
    URLRequest request;
    std::weak_ptr<RunLoop> loop;
    std::atomic<bool> cancelled{false};
    // Body bytes handed to the creating thread and not yet taken by it, and whether the worker
    // stopped reading for that reason (see onBody).
    std::atomic<std::size_t> bodyBytesInFlight{0};
    std::atomic<bool> receivePaused{false};

    // Creating thread only.
    std::shared_ptr<URLConnection> keepAlive;  // the connection lives while it loads
    std::shared_ptr<URLConnectionDelegate> delegate;
    bool ended = false;

    // Worker thread only (or the calling thread of a synchronous load).
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::FILE* bodyFile = nullptr;
    URLResponse pending;
    bool responseSent = false;
    curl_off_t uploadedSoFar = 0;
    curl_off_t uploadSize = 0;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // The synchronous form collects here instead of posting.
    Data* syncBody = nullptr;

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
        if (bodyFile) std::fclose(bodyFile);
    }
};

namespace {

using Transfer = URLConnection::Transfer;
using Event = std::function<void(URLConnection&, URLConnectionDelegate&)>;

// Hands an event to the creating thread's run loop. A final event releases
// the connection's hold on itself and on its delegate.
void post(const std::shared_ptr<Transfer>& t, Event event, bool final) {
    auto loop = t->loop.lock();
    if (!loop) return;  // the creating thread has gone; nobody is left to tell
    loop->performOnThread(
        [t, event = std::move(event), final] {
            if (t->cancelled.load() || t->ended) return;
            auto connection = t->keepAlive;
            auto delegate = t->delegate;
            if (final) {
                t->ended = true;
                t->keepAlive.reset();
                t->delegate.reset();
            }
            if (connection && delegate) event(*connection, *delegate);
        },
        false);
}

Error urlError(long code, const std::string& description, const std::string& url) {
    auto info = std::make_shared<MapDictionary>();
    info->setObjectForKey(Value(description), kLocalizedDescriptionKey);
    info->setObjectForKey(Value(url), "NSErrorFailingURLStringKey");
    return Error(kURLErrorDomain, code, Value(info));
}

Error errorFromCurl(CURLcode rc, const char* detail, const std::string& url) {
    long code = kURLErrorUnknown;
    switch (rc) {
        case CURLE_OPERATION_TIMEDOUT: code = kURLErrorTimedOut; break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: code = kURLErrorCannotFindHost; break;
        case CURLE_COULDNT_CONNECT: code = kURLErrorCannotConnectToHost; break;
        case CURLE_URL_MALFORMAT: code = kURLErrorBadURL; break;
        case CURLE_UNSUPPORTED_PROTOCOL: code = kURLErrorUnsupportedURL; break;
        case CURLE_PEER_FAILED_VERIFICATION:
#if LIBCURL_VERSION_NUM < 0x073e00
        case CURLE_SSL_CACERT:
#endif
            code = kURLErrorServerCertificateUntrusted;
            break;
        case CURLE_SSL_CONNECT_ERROR: code = kURLErrorSecureConnectionFailed; break;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: code = kURLErrorNetworkConnectionLost; break;
        case CURLE_READ_ERROR:
        case CURLE_ABORTED_BY_CALLBACK: code = kURLErrorCannotOpenFile; break;
        default: break;
    }
    std::string text = curl_easy_strerror(rc);
    if (detail && *detail) text += std::string(": ") + detail;
    return urlError(code, text, url);
}

// libcurl callbacks (worker thread, or the caller of a synchronous load) ---------------

std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * n);
    if (line.substr(0, 5) == "HTTP/") {
        // A new response (after a redirect or a 100 Continue): start over.
        t->pending = URLResponse{};
        auto sp = line.find(' ');
        if (sp != std::string_view::npos) {
            int status = 0;
            std::from_chars(line.data() + sp + 1, line.data() + line.size(), status);
            t->pending.statusCode = status;
        }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        t->pending.headerFields.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return size * n;
}

void sendResponseOnce(const std::shared_ptr<Transfer>& t) {
    if (t->responseSent) return;
    t->responseSent = true;
    char* effective = nullptr;
    curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &effective);
    t->pending.url = effective ? effective : t->request.url;
    if (t->syncBody) return;
    post(t, [response = t->pending](URLConnection& c, URLConnectionDelegate& d) {
        d.connectionDidReceiveResponse(c, response);
    }, false);
}

struct CallbackContext {
    std::shared_ptr<Transfer> transfer;
};

// The body a transfer may have on its way to the creating thread. A thread that is busy (a
// large picture decoded, a file written) takes nothing for a while; without a bound the worker
// would go on reading a fast peer's body into the queue, as fast as the network delivers, and
// an endless one would take all memory. Past the bound the transfer stops reading (the peer
// waits, its data held back by the network) until the thread has taken half of it.
constexpr std::size_t kMaxBodyBytesInFlight = std::size_t{4} << 20;
constexpr std::size_t kResumeBelowBodyBytes = kMaxBodyBytesInFlight / 2;

void wakeWorker();

// Held by each posted piece of body: once the piece is taken (or dropped), its bytes no longer
// count, and a transfer stopped for them is woken.
class BodyBytesOnTheirWay {
public:
    BodyBytesOnTheirWay(std::shared_ptr<Transfer> transfer, std::size_t bytes)
        : transfer_(std::move(transfer)), bytes_(bytes) {
        transfer_->bodyBytesInFlight.fetch_add(bytes_);
    }
    BodyBytesOnTheirWay(const BodyBytesOnTheirWay&) = delete;
    BodyBytesOnTheirWay& operator=(const BodyBytesOnTheirWay&) = delete;
    ~BodyBytesOnTheirWay() {
        transfer_->bodyBytesInFlight.fetch_sub(bytes_);
        if (transfer_->receivePaused.load()) wakeWorker();
    }

private:
    std::shared_ptr<Transfer> transfer_;
    std::size_t bytes_;
};

std::size_t onBody(char* data, std::size_t size, std::size_t n, void* user) {
    auto& t = static_cast<CallbackContext*>(user)->transfer;
    if (t->cancelled.load()) return 0;  // stops the transfer
    sendResponseOnce(t);
    if (t->syncBody) {
        t->syncBody->insert(t->syncBody->end(), data, data + size * n);
        return size * n;
    }
    if (t->bodyBytesInFlight.load() >= kMaxBodyBytesInFlight) {
        // libcurl keeps this piece and hands it over again when the transfer resumes. The flag
        // is set before the worker next looks at the count (resumePausedTransfers), and the
        // creating thread reads it after lowering the count: one of the two sees the other.
        t->receivePaused.store(true);
        return CURL_WRITEFUNC_PAUSE;
    }
    Data piece(data, data + size * n);
    auto onTheirWay = std::make_shared<BodyBytesOnTheirWay>(t, size * n);
    post(t, [piece = std::move(piece), onTheirWay](URLConnection& c, URLConnectionDelegate& d) {
        d.connectionDidReceiveData(c, piece);
    }, false);
    return size * n;
}

std::size_t onReadBody(char* buffer, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<CallbackContext*>(user)->transfer.get();
    if (!t->bodyFile) return 0;
    std::size_t got = std::fread(buffer, 1, size * n, t->bodyFile);
    if (got == 0 && std::ferror(t->bodyFile)) return CURL_READFUNC_ABORT;
    return got;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
    auto& t = static_cast<CallbackContext*>(user)->transfer;
    if (t->cancelled.load()) return 1;
    if (!t->syncBody && ulnow > t->uploadedSoFar) {
        const std::int64_t written = ulnow - t->uploadedSoFar;
        t->uploadedSoFar = ulnow;
        post(t, [written, total = std::int64_t{ulnow}, expected = std::int64_t{t->uploadSize}](
                    URLConnection& c, URLConnectionDelegate& d) {
            d.connectionDidSendBodyDataTotalBytesWrittenTotalBytesExpectedToWrite(c, written, total, expected);
        }, false);
    }
    return 0;
}

// Prepares the easy handle; an error when the request cannot be sent at all.
std::optional<Error> setUp(const std::shared_ptr<Transfer>& t, CallbackContext* ctx) {
    const URLRequest& r = t->request;
    const URLLoadingSettings settings = URLLoadingSettings::current();
    t->easy = curl_easy_init();
    if (!t->easy) return urlError(kURLErrorUnknown, "The transfer could not be set up", r.url);
    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.followsRedirects ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, settings.caFile.c_str());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectTimeoutSeconds * 1000));
    // Idle timeout: fail when less than one byte a second moves for that long.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    double idle = settings.idleTimeoutSeconds;
    if (r.timeoutInterval > 0) idle = std::min(idle, r.timeoutInterval);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(std::ceil(idle))));
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, ctx);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, ctx);
    curl_easy_setopt(e, CURLOPT_PRIVATE, ctx);

    // The body: a file streamed with its size, or bytes in memory.
    bool hasBody = false;
    if (!r.httpBodyFilePath.empty()) {
        t->bodyFile = std::fopen(r.httpBodyFilePath.c_str(), "rb");
        if (!t->bodyFile)
            return urlError(kURLErrorCannotOpenFile, "The request body file could not be opened", r.url);
        std::fseek(t->bodyFile, 0, SEEK_END);
        t->uploadSize = std::ftell(t->bodyFile);
        std::fseek(t->bodyFile, 0, SEEK_SET);
        curl_easy_setopt(e, CURLOPT_READFUNCTION, onReadBody);
        curl_easy_setopt(e, CURLOPT_READDATA, ctx);
        hasBody = true;
    } else if (!r.httpBody.empty()) {
        t->uploadSize = static_cast<curl_off_t>(r.httpBody.size());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, t->uploadSize);
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, reinterpret_cast<const char*>(r.httpBody.data()));
        hasBody = true;
    }
    if (r.httpMethod == "GET" && !hasBody) {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (r.httpMethod == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        if (hasBody || r.httpMethod == "POST") {
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            if (t->bodyFile) curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, t->uploadSize);
            else if (!hasBody) curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
        }
        if (r.httpMethod != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.httpMethod.c_str());
    }
    // Header fields as given. Content-Length is libcurl's to write (it always
    // equals the body it sends); no "Expect: 100-continue" round trip; no
    // default Accept.
    for (const auto& [name, value] : r.headerFields) {
        if (headerNameEquals(name, "Content-Length")) continue;
        const std::string line = name + ": " + value;
        t->headers = curl_slist_append(t->headers, line.c_str());
    }
    t->headers = curl_slist_append(t->headers, "Expect:");
    if (!r.valueForHTTPHeaderField("Accept")) t->headers = curl_slist_append(t->headers, "Accept:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
    return std::nullopt;
}

// The worker: one thread driving every asynchronous transfer -------------------------

class CurlWorker {
    friend class NoDestructor<CurlWorker>;

public:
    static CurlWorker& instance() {
        // Never destroyed: the worker thread runs until the process ends.
        static NoDestructor<CurlWorker> worker;
        return *worker;
    }

    void add(std::unique_ptr<CallbackContext> ctx) {
        {
            std::lock_guard lock(mutex_);
            adds_.push_back(std::move(ctx));
        }
        curl_multi_wakeup(multi_);
    }

    void remove(const std::shared_ptr<Transfer>& t) {
        {
            std::lock_guard lock(mutex_);
            removes_.push_back(t);
        }
        curl_multi_wakeup(multi_);
    }

    void wakeup() { curl_multi_wakeup(multi_); }

private:
    CurlWorker() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi_ = curl_multi_init();
        std::thread([this] { run(); }).detach();
    }

    void run() {
        for (;;) {
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
            std::deque<std::unique_ptr<CallbackContext>> adds;
            std::deque<std::shared_ptr<Transfer>> removes;
            {
                std::lock_guard lock(mutex_);
                adds.swap(adds_);
                removes.swap(removes_);
            }
            for (auto& ctx : adds) {
                CURL* e = ctx->transfer->easy;
                if (ctx->transfer->cancelled.load()) continue;
                curl_multi_add_handle(multi_, e);
                active_[e] = std::move(ctx);
            }
            for (auto& t : removes) finish(t->easy);
            resumePausedTransfers();
            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                CURL* e = msg->easy_handle;
                auto it = active_.find(e);
                if (it == active_.end()) continue;
                const auto t = it->second->transfer;
                const CURLcode rc = msg->data.result;
                finish(e);
                if (t->cancelled.load()) continue;
                if (rc == CURLE_OK) {
                    sendResponseOnce(t);
                    post(t, [](URLConnection& c, URLConnectionDelegate& d) { d.connectionDidFinishLoading(c); }, true);
                } else {
                    Error err = errorFromCurl(rc, t->errorBuffer, t->request.url);
                    post(t, [err](URLConnection& c, URLConnectionDelegate& d) { d.connectionDidFailWithError(c, err); },
                         true);
                }
            }
            resumePausedTransfers();
        }
    }

    // Transfers stopped for the body on its way read again once the creating thread has taken
    // half of it. Resuming may hand the held piece over at once (and stop again).
    void resumePausedTransfers() {
        for (auto& [e, ctx] : active_) {
            Transfer& t = *ctx->transfer;
            if (!t.receivePaused.load() || t.bodyBytesInFlight.load() >= kResumeBelowBodyBytes) continue;
            t.receivePaused.store(false);
            curl_easy_pause(e, CURLPAUSE_CONT);
        }
    }

    // Takes a handle out of the multi handle; the transfer's own cleanup frees it.
    void finish(CURL* e) {
        auto it = active_.find(e);
        if (it == active_.end()) return;
        curl_multi_remove_handle(multi_, e);
        active_.erase(it);
    }

    CURLM* multi_ = nullptr;
    std::mutex mutex_;
    std::deque<std::unique_ptr<CallbackContext>> adds_;
    std::deque<std::shared_ptr<Transfer>> removes_;
    std::map<CURL*, std::unique_ptr<CallbackContext>> active_;  // worker thread only
};

void wakeWorker() { CurlWorker::instance().wakeup(); }

}  // namespace

// ---- URLConnection ----------------------------------------------------------------------

std::shared_ptr<URLConnection> URLConnection::connectionWithRequest(URLRequest request,
                                                                    std::shared_ptr<URLConnectionDelegate> delegate) {
    std::shared_ptr<URLConnection> c(new URLConnection());
    auto t = std::make_shared<Transfer>();
    t->request = std::move(request);
    t->loop = RunLoop::currentPtr();
    t->keepAlive = c;
    t->delegate = std::move(delegate);
    c->transfer_ = t;
    auto ctx = std::make_unique<CallbackContext>(CallbackContext{t});
    if (auto err = setUp(t, ctx.get())) {
        post(t, [e = *err](URLConnection& conn, URLConnectionDelegate& d) { d.connectionDidFailWithError(conn, e); },
             true);
        return c;
    }
    CurlWorker::instance().add(std::move(ctx));
    return c;
}

Result<Data> URLConnection::sendSynchronousRequest(const URLRequest& request, URLResponse* response) {
    auto t = std::make_shared<Transfer>();
    t->request = request;
    Data body;
    t->syncBody = &body;
    CallbackContext ctx{t};
    if (auto err = setUp(t, &ctx)) return *err;
    const CURLcode rc = curl_easy_perform(t->easy);
    if (rc != CURLE_OK) return errorFromCurl(rc, t->errorBuffer, request.url);
    sendResponseOnce(t);
    if (response) *response = t->pending;
    return body;
}

URLConnection::~URLConnection() {
    if (transfer_ && !transfer_->cancelled.load()) {
        transfer_->cancelled.store(true);
        CurlWorker::instance().remove(transfer_);
    }
}

void URLConnection::cancel() {
    if (!transfer_ || transfer_->cancelled.exchange(true)) return;
    transfer_->ended = true;
    CurlWorker::instance().remove(transfer_);
    // Release the self-reference last: it may be what keeps this object alive.
    auto delegate = std::move(transfer_->delegate);
    auto self = std::move(transfer_->keepAlive);
}

const URLRequest& URLConnection::originalRequest() const { return transfer_->request; }

}  // namespace zr::platform
