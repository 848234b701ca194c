// One accepted connection of the embedded web server: reads requests line by line, reads
// their bodies into the body hooks, chooses the reply, sends it (plain, chunked, one byte
// range or several) with at most 131072 body bytes queued on the socket, and then reads the
// next request or closes.
//
// Subclasses (WebDAV, upload) change behaviour by overriding the virtual operations; the
// base class serves the files below the document root by GET and HEAD.
//
// Threading: everything runs on the connection queue (the socket's delegate queue);
// start, stop, responseHasAvailableData and responseDidAbort may be called from any
// thread and only schedule work there. Every callback holds a strong reference to the
// connection for its whole duration, so the server dropping it on "HTTPConnectionDidDie"
// never frees it under a running handler.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/Value.h"
#include "sockets/QueueSocket.h"
#include "webserver/HTTPConfig.h"
#include "webserver/HTTPMessage.h"
#include "webserver/HTTPResponse.h"
#include "webserver/HTTPUtilities.h"

namespace zr {

class WebSocket;

inline constexpr const char* HTTPConnectionDidDieNotification = "HTTPConnectionDidDie";

class HTTPConnection : public QueueSocketDelegate, public std::enable_shared_from_this<HTTPConnection> {
public:
    // Read tags.
    static constexpr std::int32_t HTTP_REQUEST_HEADER = 10;
    static constexpr std::int32_t HTTP_REQUEST_BODY = 11;
    static constexpr std::int32_t HTTP_REQUEST_CHUNK_SIZE = 12;
    static constexpr std::int32_t HTTP_REQUEST_CHUNK_DATA = 13;
    static constexpr std::int32_t HTTP_REQUEST_CHUNK_TRAILER = 14;
    static constexpr std::int32_t HTTP_REQUEST_CHUNK_FOOTER = 15;
    // Write tags.
    /// The interim "100 Continue" to a request that waits for it before sending its body.
    static constexpr std::int32_t HTTP_CONTINUE_RESPONSE = 20;
    static constexpr std::int32_t HTTP_PARTIAL_RESPONSE_HEADER = 21;
    static constexpr std::int32_t HTTP_PARTIAL_RESPONSE_BODY = 22;
    static constexpr std::int32_t HTTP_CHUNKED_RESPONSE_HEADER = 30;
    static constexpr std::int32_t HTTP_CHUNKED_RESPONSE_BODY = 31;
    static constexpr std::int32_t HTTP_CHUNKED_RESPONSE_FOOTER = 32;
    static constexpr std::int32_t HTTP_PARTIAL_RANGE_RESPONSE_BODY = 40;
    static constexpr std::int32_t HTTP_PARTIAL_RANGES_RESPONSE_BODY = 50;
    static constexpr std::int32_t HTTP_RESPONSE = 90;
    static constexpr std::int32_t HTTP_FINAL_RESPONSE = 91;

    static constexpr std::size_t kMaxHeaderLineLength = 8190;
    static constexpr std::size_t kMaxChunkSizeLineLength = 200;
    static constexpr std::uint32_t kMaxHeaderLines = 100;
    /// Seconds a request head may take, from the start of waiting for it (an idle kept-alive
    /// connection included) to its empty line, and seconds any later read or write may go
    /// without progress; then the connection closes. The server's limits (HTTPLimits) set it;
    /// this is the value without a server.
    static constexpr double kHeaderTimeout = 30;
    static constexpr std::uint64_t kPostChunkSize = 32768;
    static constexpr std::uint32_t kReadChunkSize = 131072;
    static constexpr std::uint32_t kMaxQueuedBodyBytes = 131072;
    /// A Range header naming more pieces than this is answered with the whole resource.
    static constexpr std::size_t kMaxRanges = 200;
    /// A complete body up to this size is written together with its head.
    static constexpr std::size_t kSmallReplyBytes = 16384;
    static constexpr std::uint64_t kChunkedBody = UINT64_MAX;

    using Params = std::map<std::string, std::optional<std::string>>;  // nullopt: the value did not decode

    HTTPConnection(std::shared_ptr<QueueSocket> socket, std::shared_ptr<HTTPConfig> config);
    ~HTTPConnection() override;

    /// Once: makes the connection the socket's delegate on its queue and starts reading.
    virtual void start();
    virtual void stop();

    void responseHasAvailableData(const HTTPResponse* sender);
    void responseDidAbort(const HTTPResponse* sender);

    // QueueSocketDelegate
    void socketDidReadDataWithTag(const SocketPtr& sock, const Data& data, std::int32_t tag) override;
    void socketDidWriteDataWithTag(const SocketPtr& sock, std::int32_t tag) override;
    void socketDidDisconnectWithError(const SocketPtr& sock, const std::optional<platform::Error>& error) override;
    /// A read or write that made progress since it was last asked about gets another idle
    /// period; one that made none ends the connection.
    std::optional<double> socketShouldTimeoutReadWithTagElapsedBytesDone(const SocketPtr& sock, std::int32_t tag,
                                                                         double elapsed,
                                                                         std::size_t bytesDone) override;
    std::optional<double> socketShouldTimeoutWriteWithTagElapsedBytesDone(const SocketPtr& sock, std::int32_t tag,
                                                                          double elapsed,
                                                                          std::size_t bytesDone) override;

    const std::shared_ptr<platform::DispatchQueue>& connectionQueue() const { return connectionQueue_; }
    const std::shared_ptr<HTTPConfig>& config() const { return config_; }

    /// What a full server weighs when it ends a connection to make room for a new one. An
    /// exchange begins when the connection starts waiting for a request (at its accept, and
    /// again after each reply) and counts the bytes read and sent since (a reply's bytes as
    /// the socket takes them, piece by piece), and those that have arrived and wait to be read.
    struct Activity {
        /// Seconds since the current exchange began.
        double seconds = 0;
        /// Its bytes per second, over at least kActivityLeastSeconds (0: nothing of a request
        /// has come, the connection is idle).
        double bytesPerSecond = 0;
        /// The pace of the last few seconds alone (platform::PaceMeter), over at least
        /// kActivityLeastSeconds: a transfer that slowed to a trickle shows the trickle.
        double recentBytesPerSecond = 0;
        /// Whether the connection has had a reply or is being sent one; one that is not, in its
        /// first kActivityLeastSeconds, is new: what it sends may not have arrived yet.
        bool answered = false;
        /// Whether the peer has sent nothing at all on this connection (not a byte, read or
        /// waiting): the connection is silent. Past kSilentGraceSeconds no request is on its
        /// way, and closing it loses nobody anything.
        bool silent = false;
        /// Whether a request's head has begun to arrive (a byte of it or more) and is not whole,
        /// with nothing of it waiting to be read: a head that has stopped, as a slowloris's does.
        /// Once nothing has come for kSilentGraceSeconds it has done nothing that closing it
        /// would lose, as a silent connection has not.
        bool stalled = false;
        /// Whether no request is under way yet: the connection waits for a request's head, or
        /// reads one (nothing of it, part of it, or all of it waiting to be read).
        bool readingHead = false;
        /// Whether bytes the peer sent wait for this server to read them (in the descriptor, as
        /// the system's readiness tells, or read by the socket and not yet handed to the
        /// connection).
        bool unread = false;
        /// How long bytes have waited in the descriptor (-1: none are known to): this server's
        /// delay, not the peer's.
        double waitedSeconds = -1;
        /// The bytes of the current exchange's request that the socket has read (those it has not
        /// yet handed to the connection included), and of them those not handed over. What still
        /// waits in the descriptor is not counted: the server does not ask the system for every
        /// connection whenever it weighs them, it knows only that some wait (`unread`).
        std::uint64_t received = 0;
        std::uint64_t waiting = 0;
        /// How long this connection's requests have spent arriving, in all: for each head, from
        /// when the server began to wait for it (the connection's start; on a kept-alive one,
        /// the head's first byte) to its last byte, and the one arriving now so far. What waited
        /// to be read is not counted. A client sends its request as it connects: a person's
        /// connections keep this near 0 however many requests they carry.
        double arrivalSeconds = 0;
        /// While a head is arriving (a byte of it or more has come): how long this connection
        /// has spent receiving heads, each from its first byte read to its last (bytes waiting
        /// to be read are this server's delay, not the peer's). A client sends a head at once, in a packet or two, so
        /// on a connection that a person's client uses this stays near 0 however many requests
        /// it carries; one that feeds its heads in line by line shows it, one head after another.
        double headSeconds = 0;
        /// Seconds since the peer last sent a byte of the current exchange (since it began, when
        /// none has come).
        double quietSeconds = 0;
        /// Whether a reply of the current exchange is being written (or has been).
        bool replying = false;
        /// Whether the connection is kept alive after a reply that has been written whole, and
        /// not a byte of a next request has come (read or waiting): closing it costs its client
        /// a new connection for its next request, nothing more. `seconds` is how long it has
        /// been so.
        bool keptAliveIdle = false;
        /// Whether a request's body is arriving, or a reply is being taken, at kSlowBytesPerSecond
        /// or more lately (or the body's bytes wait for this server to read them, or the socket
        /// has room for the reply's next bytes: the server is the slow one). Such a transfer
        /// never gives its place to a newcomer.
        bool working = false;
    };
    static constexpr double kActivityLeastSeconds = 1;
    /// How long a request may be on its way before a connection that has sent nothing (or
    /// begun a head and stopped) is taken to have done nothing. A client sends its request as
    /// soon as the connection is made, but a packet lost before a round trip was measured is
    /// sent again after 1 s, and lost again after 2 s more (TCP's retransmission timeout), and
    /// a busy machine, the client's or this one, holds a process back for a second or more
    /// (seen: 1.9 s beside two busy loops): half a second ended requests that were on their way.
    static constexpr double kSilentGraceSeconds = 3;
    /// How long a request's head takes to come: one arrives in a packet or two, so it takes
    /// what a request on its way may take. A head still arriving after that is slow, not a
    /// request only just begun (Activity::headSeconds).
    static constexpr double kHeadArrivalSeconds = kSilentGraceSeconds;
    /// The Retry-After of a 503 (busy) that cannot say better when to come again.
    static constexpr int kRetryAfterSeconds = 5;
    /// Below this a connection in the middle of a request counts as slow.
    static constexpr double kSlowBytesPerSecond = 1024;
    /// Why a connection gives its place up (the 503's body says so).
    enum class RoomReason {
        /// It had done least of those holding places (or sent nothing).
        LeastDone,
        /// It is the newcomer, and every place is held by a transfer under way.
        TransfersUnderWay,
        /// It is the newcomer, from an address that holds more than its share of the places
        /// while another address wants one.
        AddressPastShare,
        /// It held a place for an address past its share, and another address wanted one.
        GaveWayToAnotherAddress,
        /// It is the newcomer, and the places not held by transfers under way are held by
        /// requests only just begun, which go first once they prove idle.
        RequestsJustBegun,
        /// It is the newcomer, and every place is held by another address, one each: no
        /// address holds more than its share.
        OnePlaceEachAddress,
    };
    /// On the connection queue.
    Activity activity(platform::MonoNanos now) const;
    /// On the connection queue, once it has died: how long its requests spent arriving, in all
    /// (Activity::arrivalSeconds).
    double arrivalSeconds() const { return arrivalBefore_; }
    /// Ends the connection to make room for another, on the connection queue, telling the
    /// peer why where that can help it (`places`: the server's connections at once). A request
    /// being read is answered 503 and the socket lingers so that the peer, still sending,
    /// gets the answer. A connection that has sent nothing gets the 503 and closes at once: it
    /// has nothing to wait for. An idle kept-alive one, or one whose reply is on its way, is
    /// closed (a client sends its request again on a new connection).
    void endToMakeRoom(std::size_t places, RoomReason reason = RoomReason::LeastDone);
    /// Gives up lingering after a refusal: the connection closes once its answer is written,
    /// at once when that has been (on the connection queue).
    void stopLingering();

protected:
    // The operations subclasses (WebDAV, upload) override; the base class calls them while it
    // reads a request and answers it, on the connection queue.

    // --- Requests ---
    virtual bool supportsMethodAtPath(const std::string& method, const std::string& path);
    virtual bool expectsRequestBodyFromMethodAtPath(const std::string& method, const std::string& path);
    virtual void startConnection();
    virtual void startReadingRequest();
    virtual Params parseParams(const std::string& query);
    virtual std::optional<Params> parseGetParams();
    virtual bool parseRangeRequestWithContentLength(const std::string& rangeHeader, std::uint64_t contentLength);
    virtual std::optional<std::string> requestURI();
    virtual void replyToHTTPRequest();

    // --- Security and authentication ---
    virtual bool isSecureServer() { return false; }
    /// Identity first, then certificates, as the TLS settings take them.
    virtual platform::Value sslIdentityAndCertificates() { return {}; }
    virtual bool isPasswordProtected(const std::string& /*path*/) { return false; }
    /// Digest (true) or Basic (false) challenges.
    virtual bool useDigestAccessAuthentication() { return true; }
    virtual std::string realm() { return "defaultRealm@host.com"; }
    virtual std::optional<std::string> passwordForUser(const std::string& /*username*/) { return std::nullopt; }
    /// A new nonce (a UUID string).
    virtual std::string generateNonce();
    /// Whether the current request carries valid credentials; the base knows no user.
    virtual bool isAuthenticated();
    virtual void addDigestAuthChallenge(HTTPMessage& response);
    virtual void addBasicAuthChallenge(HTTPMessage& response);

    // --- Request bodies ---
    virtual void prepareForBodyWithSize(std::uint64_t /*contentLength*/) {}
    virtual void processBodyData(const Data& /*postDataChunk*/) {}
    virtual void finishBody() {}
    /// The largest request body taken, declared or chunked; a longer one is answered 413 and
    /// the connection closes. Subclasses that store bodies set their own bound.
    virtual std::uint64_t maximumRequestBodyLength() { return kDefaultMaximumRequestBodyLength; }
    static constexpr std::uint64_t kDefaultMaximumRequestBodyLength = 1ull << 30;
    /// A request body goes beyond maximumRequestBodyLength() (declared, or while chunks arrive):
    /// the base answers an empty 413 and closes; a subclass may answer with a page of its own
    /// through writeFinalReplyWithBody().
    virtual void handleRequestBodyTooLarge();
    /// The bytes a request body may still store, asked once its head is read and again each
    /// time the body has used the room it holds (the base stores nothing: no bound). A
    /// declared body beyond it is answered through handleInsufficientStorage() from its head,
    /// and so is a body that arrives past it. A bounded body holds room in the server's
    /// storage ledger for what has arrived of it and a window ahead (HTTPStorageLedger), never
    /// more than it announced, until it ends.
    virtual std::uint64_t roomForRequestBody() { return UINT64_MAX; }
    /// Gives back the room the current body holds, once however often called. What a body
    /// stored is counted by whoever stores it (HTTPStorageLedger::noteStored), once it is stored.
    void releaseBodyRoom();
    /// The base answers an empty 507 and closes. The body's room has been given back by then.
    virtual void handleInsufficientStorage();
    /// A request that waits to be told before it sends its body ("Expect: 100-continue") is
    /// asked here, once its head is read, whether it will be refused whatever its body: if so
    /// this answers it now with the status it would get after its body and returns true, and
    /// the connection closes after that answer (the client sends no body, or one that is read
    /// and dropped). The base refuses a request that needs credentials it lacks (401). A body
    /// too large for its bound (413) or for the room left (507) is refused from its head
    /// whether or not it waits.
    virtual bool refuseBeforeBody();
    /// Writes a reply of `status` carrying `body` and closes the connection after it. It
    /// refuses a request whose body may still be arriving: unless `linger` is false, the
    /// socket lingers after it (QueueSocket::disconnectAfterWritingLingering). A 503 says to try
    /// again after `retryAfter` seconds.
    void writeFinalReplyWithBody(int status, const Data& body, const std::string& contentType, bool linger = true,
                                 int retryAfter = kRetryAfterSeconds);

    // --- Resources ---
    virtual std::vector<std::string> directoryIndexFileNames();
    virtual std::optional<std::string> filePathForURI(const std::string& path);
    virtual std::optional<std::string> filePathForURIAllowDirectory(const std::string& path, bool allowDirectory);
    virtual std::shared_ptr<HTTPResponse> httpResponseForMethodURI(const std::string& method, const std::string& path);
    /// Whether the current request asks for a web-socket upgrade.
    virtual bool isWebSocketRequest();
    /// The web socket for an upgrade request (made with WebSocket::create from request() and
    /// socket()), or null (404); the base serves none.
    virtual std::shared_ptr<WebSocket> webSocketForURI(const std::string& /*path*/) { return nullptr; }
    /// Starts a web socket returned by webSocketForURI, registers it with the server and lets
    /// the socket go to it; the connection then dies.
    virtual void startWebSocket(const std::shared_ptr<WebSocket>& webSocket);

    // --- Responses ---
    virtual HTTPMessage newUniRangeResponse(std::uint64_t contentLength);
    virtual HTTPMessage newMultiRangeResponse(std::uint64_t contentLength);
    virtual Data chunkedTransferSizeLineForLength(std::uint32_t length);
    virtual Data chunkedTransferFooter();
    virtual void sendResponseHeadersAndBody();
    virtual std::uint32_t writeQueueSize();
    virtual void continueSendingStandardResponseBody();
    virtual void continueSendingSingleRangeResponseBody();
    virtual void continueSendingMultiRangeResponseBody();
    virtual std::string dateAsString(platform::Date date);
    virtual Data preprocessResponse(HTTPMessage& response);
    virtual Data preprocessErrorResponse(HTTPMessage& response);
    virtual void finishResponse();

    // --- Errors ---
    virtual void handleVersionNotSupported(const std::string& version);
    virtual void handleAuthenticationFailed();
    virtual void handleInvalidRequest(const Data* data);
    virtual void handleUnknownMethod(const std::string& method);
    virtual void handleResourceNotFound();

    // --- End of the connection ---
    virtual bool shouldDie();
    virtual void die();

    // --- For subclasses ---
    const std::shared_ptr<QueueSocket>& socket() const { return socket_; }
    HTTPMessage* request() { return request_ ? &*request_ : nullptr; }
    const std::shared_ptr<HTTPResponse>& httpResponse() const { return httpResponse_; }
    std::uint64_t requestContentLength_ = 0;
    std::uint64_t requestContentLengthReceived_ = 0;

    void writeErrorReply(int status, bool close, const char* connectionHeader = nullptr);

private:
    void onRequestLine(const Data& data);
    void onBodyData(const Data& data, std::int32_t tag);
    void readBody(std::int32_t tag, std::uint64_t remaining);
    void writeBodyPiece(const HTTPResponseData& data, bool chunked);
    void sendRangePiece(std::uint64_t left, std::uint64_t room, std::int32_t tag, bool lastEndsReply);
    void writeData(Data data, double timeout, std::int32_t tag);
    void writeShared(const HTTPResponseData& data, double timeout, std::int32_t tag);
    bool isCurrent(const HTTPResponse* sender, const char* operation);
    double idleTimeout() const;
    void startHeadDeadline();
    void armHeadTimer();
    void headTimerFired();

    std::shared_ptr<platform::DispatchQueue> connectionQueue_;
    std::shared_ptr<QueueSocket> socket_;
    std::shared_ptr<HTTPConfig> config_;
    bool started_ = false;
    std::optional<HTTPMessage> request_;
    std::uint32_t numHeaderLines_ = 0;
    bool sentResponseHeaders_ = false;
    std::shared_ptr<HTTPResponse> httpResponse_;
    std::optional<std::vector<ByteRange>> ranges_;
    std::vector<Data> ranges_headers_;
    std::string ranges_boundry_;
    std::int32_t rangeIndex_ = 0;
    std::uint64_t requestChunkSize_ = 0;
    std::uint64_t requestChunkSizeReceived_ = 0;
    std::deque<std::uint64_t> responseDataSizes_;
    bool dead_ = false;
    // A refusal ends this connection (written before its request's body was read): the
    // socket lingers after it, so that a client still sending gets the reply, not a reset.
    bool lingerOnClose_ = false;
    // The current exchange (see Activity): when it began, and what the socket had sent and
    // received before it. The sizes of the writes not yet done, in order.
    platform::MonoNanos exchangeStart_;
    std::uint64_t sentBeforeExchange_ = 0;
    std::uint64_t receivedBeforeExchange_ = 0;
    // The time spent receiving this connection's earlier heads, each from its first byte read to
    // its last (Activity::headSeconds), and the current one's so far.
    double headSecondsBefore_ = 0;
    // The time this connection's earlier heads took to arrive (Activity::arrivalSeconds), and the
    // current one's so far: from `arrivalBegin` (0: none has begun) to the last byte that came,
    // or to now while the peer may still be sending it.
    double arrivalBefore_ = 0;
    double currentArrival(platform::MonoNanos now, platform::MonoNanos unreadFor, bool buffered) const;
    // The head being read has ended (whole, or not): its arrival is counted with the earlier
    // ones, and no head is being read.
    void endArrival(bool whole = false);
    // The bytes the socket has handed this connection (socketDidReadDataWithTag): what it has
    // read beyond them waits for this connection to read it. (Over TLS the socket counts the
    // bytes on the wire, and more seems to wait than does.)
    std::uint64_t handed_ = 0;
    double currentHeadSeconds() const;
    // A request's body is being read (from its head to its end, or to a refusal).
    bool bodyArriving_ = false;
    std::deque<std::size_t> writeSizes_;
    void beginExchange();
    // "Expect: 100-continue": the bytes of the current request's head, to tell whether its
    // body has begun to arrive (then no 100 is needed), and whether it is being refused before
    // its body, which closes the connection after the answer.
    std::uint64_t headBytes_ = 0;
    bool refusingBeforeBody_ = false;
    // The current request's credentials were found good before its body was read.
    bool credentialsChecked_ = false;
    enum class Expectation { None, Continue, Unknown };
    Expectation expectation() const;
    void writeContinue();
    // Replies written whole on this connection; set once it ends to make room, after which
    // nothing it reads is acted on.
    std::uint64_t replies_ = 0;
    bool endingForRoom_ = false;
    // The bytes the current read and write had done when the socket last asked whether to
    // time them out (0: not asked yet).
    std::size_t readProgress_ = 0;
    // Whether the current body holds room in the storage ledger, the bytes it holds there and
    // how many of them have arrived.
    bool bodyRoomBounded_ = false;
    std::uint64_t bodyRoomHeld_ = 0;
    std::uint64_t bodyRoomArrived_ = 0;
    void holdBodyRoom(std::uint64_t bytes);
    // `bytes` more of the body arrived: holds room for them (and a window ahead) when what it
    // holds is used up; false when there is none.
    bool takeBodyRoom(std::uint64_t bytes);
    void refuseForStorage();
    // Ends the current body: finishBody(), then its room is given back.
    void endBody();
    std::size_t writeProgress_ = 0;
    // The head deadline (0: no head being read) and the one timer that enforces it. The timer
    // is re-armed lazily: a head that completes in time leaves it running, and when it fires
    // it only looks at the deadline of the head read then, so a request costs no timer
    // operation at all.
    platform::MonoNanos headDeadline_ = 0;
    std::shared_ptr<platform::DispatchSource> headTimer_;
    bool headTimerArmed_ = false;
    // The look at a path that filePathForURIAllowDirectory took (lstat), which the file
    // reply of the same httpResponseForMethodURI call reuses instead of looking again. Only
    // valid inside that one call; a link is looked at again through the link.
    struct PathLook {
        std::string path;
        bool isDirectory = false;
        bool isLink = false;
        struct stat attributes {};  // of the entry itself (lstat)
    };
    std::optional<PathLook> pathLook_;
    // Digest: the nonce this client answers with, and the highest count accepted for it.
    std::string nonce_;
    std::int32_t lastNC_ = 0;
};

}  // namespace zr
