// LoopSocket: an asynchronous TCP socket that lives on one run loop, in a set of run-loop
// modes. It listens on IPv4 and IPv6 at once, connects by host name or by socket address, and
// carries the connected byte stream through a LoopStreamPair; reads and writes are queued,
// tagged requests; a TLS start is a marker queued behind them. Every event reaches the
// delegate on the socket's run loop.
//
// Threads: a socket belongs to the thread whose run loop it is attached to (the caller's when
// it starts accepting or connecting; an accepted socket's from the delegate's answer). Every
// member is for that thread; nothing is locked.
//
// Misuse (the platform raises "LoopSocketException"): no exception is thrown. Accepting or
// connecting without a delegate or while not idle returns false with an error whose domain is
// kLoopSocketException ("LoopSocketException"), code 0 and the reason as its description, and
// changes nothing. `checkForThreadSafety` returns that error instead of raising. Run-loop
// changes from the wrong thread return false (after a diagnostic line) and change nothing.
//
// Descriptors: -1 means "none" internally (0 is a valid descriptor); the queries keep their
// meaning.
//
// TLS: the handshake's real end (not the first readable event) counts as secured, clients
// verify the server by default, and bytes already pre-buffered when the marker is reached are
// handed to the handshake. The settings keys are listed in LoopStreamPair.h.
//
// Lifetime: create() gives a shared_ptr; run-loop callbacks hold the socket only weakly and
// keep it alive while they run, so the delegate may drop it in any callback. Destroying a
// socket closes it without delegate calls. Stream pointers in `description()` are written
// "0x..." by the socket itself ("0x0" for none).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/Error.h"
#include "platform/RunLoop.h"
#include "sockets/LoopSocketPackets.h"
#include "sockets/LoopStreamPair.h"

namespace zr {

class LoopSocket;

inline constexpr const char* kLoopSocketErrorDomain = "LoopSocketErrorDomain";
inline constexpr const char* kLoopSocketException = "LoopSocketException";

enum LoopSocketError : long {
    LoopSocketCFSocketError = -1,
    LoopSocketNoError = 0,
    LoopSocketCanceledError = 1,
    LoopSocketConnectTimeoutError = 2,
    LoopSocketReadMaxedOutError = 3,
    LoopSocketReadTimeoutError = 4,
    LoopSocketWriteTimeoutError = 5,
};

/// The delegate (informal protocol LoopSocketDelegate). Every operation is optional; the
/// defaults do what the socket does for a delegate without it.
class LoopSocketDelegate {
public:
    virtual ~LoopSocketDelegate() = default;
    /// The delegate must keep `newSocket` (the socket does not).
    virtual void onSocketDidAcceptNewSocket(LoopSocket&, std::shared_ptr<LoopSocket> /*newSocket*/) {}
    /// The run loop for an accepted socket; null = the current one.
    virtual std::shared_ptr<platform::RunLoop> onSocketWantsRunLoopForNewSocket(LoopSocket&, LoopSocket& /*newSocket*/) {
        return nullptr;
    }
    /// false cancels the connection (error code 1).
    virtual bool onSocketWillConnect(LoopSocket&) { return true; }
    virtual void onSocketDidConnectToHostPort(LoopSocket&, const std::string& /*host*/, std::uint16_t /*port*/) {}
    virtual void onSocketDidReadDataWithTag(LoopSocket&, const LoopReadData& /*data*/, long /*tag*/) {}
    virtual void onSocketDidReadPartialDataOfLengthTag(LoopSocket&, std::uint64_t /*length*/, long /*tag*/) {}
    /// Seconds more to allow; 0 or less lets the read time out.
    virtual double onSocketShouldTimeoutReadWithTagElapsedBytesDone(LoopSocket&, long /*tag*/, double /*elapsed*/,
                                                                     std::uint64_t /*bytesDone*/) {
        return 0;
    }
    virtual void onSocketDidWriteDataWithTag(LoopSocket&, long /*tag*/) {}
    virtual void onSocketDidWritePartialDataOfLengthTag(LoopSocket&, std::uint64_t /*length*/, long /*tag*/) {}
    virtual double onSocketShouldTimeoutWriteWithTagElapsedBytesDone(LoopSocket&, long /*tag*/, double /*elapsed*/,
                                                                      std::uint64_t /*bytesDone*/) {
        return 0;
    }
    virtual void onSocketDidSecure(LoopSocket&) {}
    /// Closing because of an error (`error` may be empty when the stream reported none);
    /// `unreadData()` answers here.
    virtual void onSocketWillDisconnectWithError(LoopSocket&, const std::optional<platform::Error>& /*error*/) {}
    /// Last call; the delegate may drop the socket here.
    virtual void onSocketDidDisconnect(LoopSocket&) {}
};

class LoopSocket : public std::enable_shared_from_this<LoopSocket> {
public:
    /// initWithDelegate:userData: (flags 0x0001: pre-buffering on; the default mode).
    static std::shared_ptr<LoopSocket> create(std::weak_ptr<LoopSocketDelegate> delegate = {}, long userData = 0);
    ~LoopSocket();
    LoopSocket(const LoopSocket&) = delete;
    LoopSocket& operator=(const LoopSocket&) = delete;

    /// CRLFData, CRData, LFData, ZeroData.
    static platform::Data CRLFData();
    static platform::Data CRData();
    static platform::Data LFData();
    static platform::Data ZeroData();

    std::shared_ptr<LoopSocketDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<LoopSocketDelegate> d) { delegate_ = std::move(d); }
    long userData() const { return userData_; }
    void setUserData(long u) { userData_ = u; }
    bool canSafelySetDelegate() const;
    /// getCFReadStream/getCFWriteStream: the stream pair (null when there is none).
    LoopStreamPair* getStreamPair() const { return streams_.get(); }
    void enablePreBuffering() { flags_ |= kPreBuffer; }
    /// The error "LoopSocketException" would carry, or nothing when called on the socket's loop.
    std::optional<platform::Error> checkForThreadSafety() const;
    std::uint16_t flags() const { return flags_; }

    // --- run loop ------------------------------------------------------------------------
    bool moveToRunLoop(std::shared_ptr<platform::RunLoop> runLoop);
    bool setRunLoopModes(const platform::RunLoopModes& modes);
    bool addRunLoopMode(const std::string& mode);
    bool removeRunLoopMode(const std::string& mode);
    platform::RunLoopModes runLoopModes() const { return modes_; }
    std::shared_ptr<platform::RunLoop> runLoop() const { return runLoop_; }

    // --- listening, connecting -----------------------------------------------------------
    bool acceptOnPortError(std::uint16_t port, platform::Error* error = nullptr);
    bool acceptOnInterfacePortError(const std::string& interface, std::uint16_t port, platform::Error* error = nullptr);
    bool connectToHostOnPortError(const std::string& host, std::uint16_t port, platform::Error* error = nullptr);
    bool connectToHostOnPortWithTimeoutError(const std::string& host, std::uint16_t port, double timeout,
                                             platform::Error* error = nullptr);
    /// `address` holds a sockaddr_in or sockaddr_in6 (its length tells which).
    bool connectToAddressError(const platform::Data& address, platform::Error* error = nullptr);
    bool connectToAddressWithTimeoutError(const platform::Data& address, double timeout, platform::Error* error = nullptr);
    bool connectToAddressViaInterfaceAddressWithTimeoutError(const platform::Data& address,
                                                             const platform::Data* interfaceAddress, double timeout,
                                                             platform::Error* error = nullptr);

    // --- closing -------------------------------------------------------------------------
    void disconnect() { close(); }
    void disconnectAfterReading();
    void disconnectAfterWriting();
    void disconnectAfterReadingAndWriting();
    /// Bytes that arrived but were not delivered; only while closing because of an error.
    std::optional<platform::Data> unreadData();

    // --- reads and writes ----------------------------------------------------------------
    void readDataWithTimeoutTag(double timeout, long tag);
    void readDataWithTimeoutBufferBufferOffsetTag(double timeout, MutableData buffer, std::uint64_t offset, long tag);
    void readDataWithTimeoutBufferBufferOffsetMaxLengthTag(double timeout, MutableData buffer, std::uint64_t offset,
                                                           std::uint64_t maxLength, long tag);
    void readDataToLengthWithTimeoutTag(std::uint64_t length, double timeout, long tag);
    void readDataToLengthWithTimeoutBufferBufferOffsetTag(std::uint64_t length, double timeout, MutableData buffer,
                                                          std::uint64_t offset, long tag);
    void readDataToDataWithTimeoutTag(const platform::Data& term, double timeout, long tag);
    void readDataToDataWithTimeoutBufferBufferOffsetTag(const platform::Data& term, double timeout, MutableData buffer,
                                                        std::uint64_t offset, long tag);
    void readDataToDataWithTimeoutMaxLengthTag(const platform::Data& term, double timeout, std::uint64_t maxLength,
                                               long tag);
    void readDataToDataWithTimeoutBufferBufferOffsetMaxLengthTag(const platform::Data& term, double timeout,
                                                                 MutableData buffer, std::uint64_t offset,
                                                                 std::uint64_t maxLength, long tag);
    void writeDataWithTimeoutTag(const platform::Data& data, double timeout, long tag);
    void writeDataWithTimeoutTag(std::shared_ptr<const platform::Data> data, double timeout, long tag);
    /// NaN with every out-argument 0 when nothing (or a TLS marker) is current.
    float progressOfReadReturningTagBytesDoneTotal(long* tag, std::uint64_t* done, std::uint64_t* total) const;
    float progressOfWriteReturningTagBytesDoneTotal(long* tag, std::uint64_t* done, std::uint64_t* total) const;

    /// startTLS: (null settings = an empty dictionary). See LoopStreamPair.h for the keys.
    void startTLS(platform::Value settings);

    // --- queries -------------------------------------------------------------------------
    bool isConnected() const;
    bool isDisconnected() const;
    bool isIPv4() const;
    bool isIPv6() const;
    std::optional<std::string> connectedHost() const;
    std::uint16_t connectedPort() const;
    std::optional<std::string> localHost() const;
    std::uint16_t localPort() const;
    std::optional<std::string> connectedHost4() const;
    std::optional<std::string> connectedHost6() const;
    std::uint16_t connectedPort4() const;
    std::uint16_t connectedPort6() const;
    std::optional<std::string> localHost4() const;
    std::optional<std::string> localHost6() const;
    std::uint16_t localPort4() const;
    std::uint16_t localPort6() const;
    std::optional<platform::Data> connectedAddress() const;
    std::optional<platform::Data> localAddress() const;
    std::string description() const;

    /// Flag bits (the platform's theFlags).
    enum : std::uint16_t {
        kPreBuffer = 0x0001,
        kDidStartDelegate = 0x0002,
        kDidCompleteOpenForRead = 0x0004,
        kDidCompleteOpenForWrite = 0x0008,
        kStartingReadTLS = 0x0010,
        kStartingWriteTLS = 0x0020,
        kForbidReadsWrites = 0x0040,
        kDisconnectAfterReads = 0x0080,
        kDisconnectAfterWrites = 0x0100,
        kClosingWithError = 0x0200,
        kDequeueReadScheduled = 0x0400,
        kDequeueWriteScheduled = 0x0800,
        kSocketCanAcceptBytes = 0x1000,
        kSocketHasBytesAvailable = 0x2000,
    };

private:
    LoopSocket() = default;
    using ReadItem = std::variant<std::shared_ptr<AsyncReadPacket>, std::shared_ptr<AsyncSpecialPacket>>;
    using WriteItem = std::variant<std::shared_ptr<AsyncWritePacket>, std::shared_ptr<AsyncSpecialPacket>>;
    struct ListenSocket {
        int fd = -1;
        std::unique_ptr<platform::RunLoopFdSource> source;
    };

    bool misuse(platform::Error* error, const char* reason) const;
    bool startCheck(platform::Error* error, const char* what) const;
    void fillError(platform::Error* error, platform::Error e) const;
    platform::Error socketError(long code) const;
    std::optional<platform::Error> streamError() const;
    void doAcceptWithSocket(int listenFd, int newFd);
    void doSocketOpen(int fd, int family);
    bool createStreamsFromNative(int fd, platform::Error* error);
    bool attachStreamsToRunLoop(platform::Error* error);
    bool configureStreamsAndReturnError(platform::Error* error);
    bool openStreamsAndReturnError(platform::Error* error);
    void doStreamOpen();
    void onStreamEvent(LoopStreamSide side, int event);
    void startConnectTimeout(double timeout);
    void endConnectTimeout();
    void closeWithError(std::optional<platform::Error> error);
    void close();
    void closeInternal(bool callDelegate);
    void recoverUnreadData();
    void emptyQueues();
    void endCurrentRead();
    void endCurrentWrite();
    void scheduleDequeueRead();
    void scheduleDequeueWrite();
    void maybeDequeueRead();
    void maybeDequeueWrite();
    void maybeScheduleDisconnect();
    bool hasBytesAvailable();
    long readIntoBuffer(std::uint8_t* buf, std::uint64_t len);
    void doBytesAvailable();
    void completeCurrentRead();
    void doReadTimeout();
    void doSendBytes();
    void completeCurrentWrite();
    void doWriteTimeout();
    void maybeStartTLS();
    void onTLSHandshakeSuccessful();
    void performLater(const char* selector, void (LoopSocket::*fn)(), const platform::RunLoopModes& modes);
    std::shared_ptr<platform::Timer> makeTimer(double seconds, void (LoopSocket::*fn)());
    void rescheduleTimers();
    void queueRead(std::shared_ptr<AsyncReadPacket> p);
    void runLoopChanged();
    bool onRunLoopThread(const char* name) const;
    std::optional<std::string> hostOf(int fd, bool peer) const;
    std::uint16_t portOf(int fd, bool peer) const;
    std::optional<platform::Data> addressOf(int fd, bool peer) const;

    std::weak_ptr<LoopSocketDelegate> delegate_;
    long userData_ = 0;
    std::uint16_t flags_ = kPreBuffer;

    int nativeSocket4_ = -1;  // connected descriptors (owned by the streams once they exist)
    int nativeSocket6_ = -1;
    ListenSocket socket4_;  // listening socket, or the socket of a connect by address
    ListenSocket socket6_;
    bool connectingByAddress_ = false;
    std::unique_ptr<LoopStreamPair> streams_;
    std::shared_ptr<platform::RunLoop> runLoop_;
    platform::RunLoopModes modes_{platform::kDefaultRunLoopMode};

    std::shared_ptr<platform::Timer> connectTimer_;
    std::deque<ReadItem> readQueue_;
    std::optional<ReadItem> currentRead_;
    std::shared_ptr<platform::Timer> readTimer_;
    platform::Data partialReadBuffer_;
    std::deque<WriteItem> writeQueue_;
    std::optional<WriteItem> currentWrite_;
    std::shared_ptr<platform::Timer> writeTimer_;
};

}  // namespace zr
