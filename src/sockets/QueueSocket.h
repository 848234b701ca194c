// QueueSocket: the program's asynchronous TCP socket on dispatch queues (connect, accept,
// queued reads and writes with timeouts, TLS), and QueueSocketDelegate, the receiver of
// everything it reports.
//
// Threads. Every field of a socket is read and written only on its serial socket queue
// (private, labelled "QueueSocket", unless the creator gives one); that queue is the only
// guard, there are no locks. Public operations may be called from any thread: getters and
// operations with a result run inline when the caller is already on the socket queue and
// synchronously on it otherwise; configuration setters run inline on the socket queue and are
// submitted asynchronously otherwise; reads, writes, startTLS and the disconnect-after
// operations also run at once on the calling thread when the socket queue is idle (they never
// wait for it, and never call the delegate directly) and inline on the socket queue. Delegate
// messages are posted to the delegate queue (never run inside the socket queue's current
// block), in the order the socket issued them; a null delegate or delegate queue silences
// them. The delegate is held weakly: a delegate that is gone is simply not called.
//
// Name lookup runs on the default-priority global queue; connecting is non-blocking on the
// socket queue, so a connect timeout or a close really ends the attempt (its descriptor is
// closed) and results of an attempt that has ended are ignored.
//
// Socket addresses (connectToAddress, connectedAddress, localAddress, the interface parser)
// are Linux sockaddr_in (16 bytes, family 2) and sockaddr_in6 (28 bytes, family 10). Where an
// address comes in from outside (connectToAddress, getHostPortFromAddress), the BSD layout
// (length byte, then family byte 2 or 30) that an address stored by the phone has is also read.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Dispatch.h"
#include "platform/PaceMeter.h"
#include "platform/Error.h"
#include "platform/Value.h"
#include "sockets/QueuePackets.h"
#include "sockets/QueueSocketError.h"

namespace zr {

class QueueSocket;
struct QueueSocketTls;

/// Keys of the startTLS settings dictionary (how each maps onto OpenSSL: QueueSocketTls.cpp).
inline constexpr const char* kCFStreamSSLIsServer = "kCFStreamSSLIsServer";
/// Server role: array of data values, each a PEM block (certificate chain and private key);
/// or a string: the path of a PEM file holding them. Client role: optional client identity.
inline constexpr const char* kCFStreamSSLCertificates = "kCFStreamSSLCertificates";
/// Name the peer's certificate must carry (client role; also sent as SNI).
inline constexpr const char* kCFStreamSSLPeerName = "kCFStreamSSLPeerName";
/// Boolean, default true: verify the peer's certificate chain (client role) against the
/// system's trusted roots (OpenSSL's default paths; SSL_CERT_FILE names another file).
inline constexpr const char* kCFStreamSSLValidatesCertificateChain = "kCFStreamSSLValidatesCertificateChain";
/// Security level: "kCFStreamSocketSecurityLevelNegotiatedSSL" (any TLS), "...TLSv1" etc.
inline constexpr const char* kCFStreamSSLLevel = "kCFStreamSSLLevel";
inline constexpr const char* kCFStreamSocketSecurityLevelNegotiatedSSL = "kCFStreamSocketSecurityLevelNegotiatedSSL";
inline constexpr const char* kCFStreamSocketSecurityLevelTLSv1 = "kCFStreamSocketSecurityLevelTLSv1";

/// The receiver of a socket's reports. Every operation is optional: the defaults do what the
/// socket does for a delegate that lacks the operation. The reports of finished and partial
/// reads and writes' progress that a socket may send for every packet (didReadPartialData,
/// didWriteData, didWritePartialData) are not posted at all once their default has run for
/// this delegate: a delegate that lacks one costs no block on its queue per packet. An override
/// replaces its default and never calls it.
class QueueSocketDelegate {
public:
    using SocketPtr = std::shared_ptr<QueueSocket>;
    virtual ~QueueSocketDelegate() = default;

    /// The per-packet reports a delegate may lack.
    enum Report : unsigned { kReadPartialData = 1u, kWriteData = 2u, kWritePartialData = 4u };
    /// Whether the default of `report` has run for this delegate (it lacks the operation). Any thread.
    bool lacksReport(Report report) const { return (lacking_.load(std::memory_order_relaxed) & report) != 0; }

    /// newSocketQueueForConnectionFromAddress:onSocket: - queue for an accepted socket (null: private).
    virtual std::shared_ptr<platform::DispatchQueue> newSocketQueueForConnectionFromAddressOnSocket(
        const Data& /*address*/, const SocketPtr& /*listeningSocket*/) {
        return nullptr;
    }
    /// Called on the listening socket's own queue (not the delegate queue), for each connection
    /// it accepts, before anything else is done with it: bytes to refuse it with, or nullopt
    /// to take it. A refused connection is sent the bytes without waiting (what its socket does
    /// not take at once is dropped) and closed there and then: no socket object, no queue and
    /// no time is spent on it, so that a listener can keep a storm of connects bounded. Any
    /// state it reads must be safe from that queue.
    virtual std::optional<Data> socketRefusalForConnectionFromAddress(const Data& /*address*/,
                                                                      const SocketPtr& /*listeningSocket*/) {
        return std::nullopt;
    }
    /// socket:didAcceptNewSocket: - keep `newSocket` (a shared_ptr) to keep the connection.
    virtual void socketDidAcceptNewSocket(const SocketPtr&, const SocketPtr& /*newSocket*/) {}
    /// socket:didConnectToHost:port:
    virtual void socketDidConnectToHostPort(const SocketPtr&, const std::string& /*host*/, std::uint16_t /*port*/) {}
    /// socket:didReadPartialDataOfLength:tag:
    virtual void socketDidReadPartialDataOfLengthTag(const SocketPtr&, std::size_t /*length*/, std::int32_t /*tag*/) {
        markLacking(kReadPartialData);
    }
    /// socket:didReadData:withTag:
    virtual void socketDidReadDataWithTag(const SocketPtr&, const Data& /*data*/, std::int32_t /*tag*/) {}
    /// socket:shouldTimeoutReadWithTag:elapsed:bytesDone: - seconds to extend by (0 or less
    /// ends the read); nullopt: not implemented (the read times out).
    virtual std::optional<double> socketShouldTimeoutReadWithTagElapsedBytesDone(const SocketPtr&, std::int32_t /*tag*/,
                                                                                 double /*elapsed*/,
                                                                                 std::size_t /*bytesDone*/) {
        return std::nullopt;
    }
    /// socket:didWritePartialDataOfLength:tag:
    virtual void socketDidWritePartialDataOfLengthTag(const SocketPtr&, std::size_t /*length*/, std::int32_t /*tag*/) {
        markLacking(kWritePartialData);
    }
    /// socket:didWriteDataWithTag:
    virtual void socketDidWriteDataWithTag(const SocketPtr&, std::int32_t /*tag*/) { markLacking(kWriteData); }
    /// socket:shouldTimeoutWriteWithTag:elapsed:bytesDone: - as for reads.
    virtual std::optional<double> socketShouldTimeoutWriteWithTagElapsedBytesDone(const SocketPtr&,
                                                                                  std::int32_t /*tag*/,
                                                                                  double /*elapsed*/,
                                                                                  std::size_t /*bytesDone*/) {
        return std::nullopt;
    }
    /// socketDidSecure:
    virtual void socketDidSecure(const SocketPtr&) {}
    /// socketDidCloseReadStream:
    virtual void socketDidCloseReadStream(const SocketPtr&) {}
    /// socketDidDisconnect:withError: - error null for a requested close.
    virtual void socketDidDisconnectWithError(const SocketPtr&, const std::optional<platform::Error>& /*error*/) {}

private:
    void markLacking(Report report) { lacking_.fetch_or(report, std::memory_order_relaxed); }
    std::atomic<unsigned> lacking_{0};  // Report bits whose default has run
};

class QueueSocket : public std::enable_shared_from_this<QueueSocket> {
public:
    using QueuePtr = std::shared_ptr<platform::DispatchQueue>;
    using DelegatePtr = std::weak_ptr<QueueSocketDelegate>;
    using ErrorOut = std::optional<platform::Error>*;

    /// initWithDelegate:delegateQueue:socketQueue: (and the shorter forms init,
    /// initWithDelegate:delegateQueue:, initWithSocketQueue:). A null socket queue makes a
    /// private serial queue "QueueSocket"; a global concurrent queue is a programming error.
    static std::shared_ptr<QueueSocket> create(DelegatePtr delegate = {}, QueuePtr delegateQueue = nullptr,
                                               QueuePtr socketQueue = nullptr);
    static std::shared_ptr<QueueSocket> createWithSocketQueue(QueuePtr socketQueue) {
        return create({}, nullptr, std::move(socketQueue));
    }
    /// dealloc: closes everything (no delegate message).
    ~QueueSocket();
    QueueSocket(const QueueSocket&) = delete;
    QueueSocket& operator=(const QueueSocket&) = delete;

    // --- configuration ---------------------------------------------------------------------
    std::shared_ptr<QueueSocketDelegate> delegate() const;
    void setDelegate(DelegatePtr delegate) { setDelegateSynchronously(std::move(delegate), false); }
    void synchronouslySetDelegate(DelegatePtr delegate) { setDelegateSynchronously(std::move(delegate), true); }
    void setDelegateSynchronously(DelegatePtr delegate, bool synchronously);
    QueuePtr delegateQueue() const;
    void setDelegateQueue(QueuePtr queue) { setDelegateQueueSynchronously(std::move(queue), false); }
    void synchronouslySetDelegateQueue(QueuePtr queue) { setDelegateQueueSynchronously(std::move(queue), true); }
    void setDelegateQueueSynchronously(QueuePtr queue, bool synchronously);
    /// getDelegate:delegateQueue: (either pointer may be null).
    void getDelegateDelegateQueue(std::shared_ptr<QueueSocketDelegate>* delegate, QueuePtr* queue) const;
    void setDelegateDelegateQueue(DelegatePtr delegate, QueuePtr queue) {
        setDelegateDelegateQueueSynchronously(std::move(delegate), std::move(queue), false);
    }
    void synchronouslySetDelegateDelegateQueue(DelegatePtr delegate, QueuePtr queue) {
        setDelegateDelegateQueueSynchronously(std::move(delegate), std::move(queue), true);
    }
    void setDelegateDelegateQueueSynchronously(DelegatePtr delegate, QueuePtr queue, bool synchronously);

    bool autoDisconnectOnClosedReadStream() const;
    void setAutoDisconnectOnClosedReadStream(bool flag);
    bool isIPv4Enabled() const;
    void setIPv4Enabled(bool flag);
    bool isIPv6Enabled() const;
    void setIPv6Enabled(bool flag);
    bool isIPv4PreferredOverIPv6() const;
    void setPreferIPv4OverIPv6(bool flag);
    std::shared_ptr<void> userData() const;
    void setUserData(std::shared_ptr<void> data);

    // --- accepting -------------------------------------------------------------------------
    /// acceptOnPort:error:
    bool acceptOnPort(std::uint16_t port, ErrorOut error = nullptr);
    /// acceptOnInterface:port:error: (no interface: all).
    bool acceptOnInterfacePort(const std::optional<std::string>& interface, std::uint16_t port,
                               ErrorOut error = nullptr);

    // --- connecting ------------------------------------------------------------------------
    /// connectToHost:onPort:error:, ...withTimeout:error:, ...viaInterface:withTimeout:error:
    /// (timeout in seconds, negative: none).
    bool connectToHostOnPort(const std::string& host, std::uint16_t port, ErrorOut error = nullptr) {
        return connectToHostOnPortWithTimeout(host, port, -1.0, error);
    }
    bool connectToHostOnPortWithTimeout(const std::string& host, std::uint16_t port, double timeout,
                                        ErrorOut error = nullptr) {
        return connectToHostOnPortViaInterfaceWithTimeout(host, port, std::nullopt, timeout, error);
    }
    bool connectToHostOnPortViaInterfaceWithTimeout(const std::string& host, std::uint16_t port,
                                                    const std::optional<std::string>& interface, double timeout,
                                                    ErrorOut error = nullptr);
    /// connectToAddress:error:, ...withTimeout:error:, ...viaInterface:withTimeout:error:
    bool connectToAddress(const Data& address, ErrorOut error = nullptr) {
        return connectToAddressWithTimeout(address, -1.0, error);
    }
    bool connectToAddressWithTimeout(const Data& address, double timeout, ErrorOut error = nullptr) {
        return connectToAddressViaInterfaceWithTimeout(address, std::nullopt, timeout, error);
    }
    bool connectToAddressViaInterfaceWithTimeout(const Data& address, const std::optional<std::string>& interface,
                                                 double timeout, ErrorOut error = nullptr);

    // --- closing ---------------------------------------------------------------------------
    /// Closes at once. Called off the socket queue, it returns with the descriptors closed
    /// (a listening port is free again); on the socket queue they close right after the
    /// running block.
    void disconnect();
    void disconnectAfterReading();
    void disconnectAfterWriting();
    void disconnectAfterReadingAndWriting();
    /// For a reply that refuses a request before its body was read: once the writes are
    /// done, the write side ends (the peer sees the end of the reply) and what the peer still
    /// sends is read and dropped until it closes, kLingerBytes arrive or kLingerSeconds pass;
    /// then the socket closes. Closing at once over unread bytes would answer with a reset,
    /// and a peer still sending could lose the reply. Past kMaxLingering sockets lingering in
    /// the process, and on a secure stream, it closes as disconnectAfterWriting does.
    void disconnectAfterWritingLingering();
    /// Gives lingering up: a socket lingering now closes at once, one asked to linger after
    /// writes still going closes once they are done, as disconnectAfterWriting does.
    void stopLingering();
    static constexpr double kLingerSeconds = 2.0;
    static constexpr std::uint64_t kLingerBytes = 4u << 20;
    static constexpr int kMaxLingering = 64;
    /// Sockets of this process lingering now (any thread).
    static int lingeringCount();
    /// Accept calls of this process refused for want of a descriptor (any thread): at the
    /// limit a listener waits, so this grows by about one a second, not with every wake-up.
    static std::uint64_t acceptsRefusedAtDescriptorLimit();

    // --- reading (timeout in seconds, negative: none; a buffer is shared until the read completes)
    void readDataWithTimeoutTag(double timeout, std::int32_t tag) {
        readDataWithTimeoutBufferBufferOffsetMaxLengthTag(timeout, nullptr, 0, 0, tag);
    }
    void readDataWithTimeoutBufferBufferOffsetTag(double timeout, std::shared_ptr<Data> buffer, std::size_t offset,
                                                  std::int32_t tag) {
        readDataWithTimeoutBufferBufferOffsetMaxLengthTag(timeout, std::move(buffer), offset, 0, tag);
    }
    void readDataWithTimeoutBufferBufferOffsetMaxLengthTag(double timeout, std::shared_ptr<Data> buffer,
                                                           std::size_t offset, std::size_t maxLength, std::int32_t tag);
    void readDataToLengthWithTimeoutTag(std::size_t length, double timeout, std::int32_t tag) {
        readDataToLengthWithTimeoutBufferBufferOffsetTag(length, timeout, nullptr, 0, tag);
    }
    void readDataToLengthWithTimeoutBufferBufferOffsetTag(std::size_t length, double timeout,
                                                          std::shared_ptr<Data> buffer, std::size_t offset,
                                                          std::int32_t tag);
    void readDataToDataWithTimeoutTag(const Data& terminator, double timeout, std::int32_t tag) {
        readDataToDataWithTimeoutBufferBufferOffsetMaxLengthTag(terminator, timeout, nullptr, 0, 0, tag);
    }
    void readDataToDataWithTimeoutBufferBufferOffsetTag(const Data& terminator, double timeout,
                                                        std::shared_ptr<Data> buffer, std::size_t offset,
                                                        std::int32_t tag) {
        readDataToDataWithTimeoutBufferBufferOffsetMaxLengthTag(terminator, timeout, std::move(buffer), offset, 0, tag);
    }
    void readDataToDataWithTimeoutMaxLengthTag(const Data& terminator, double timeout, std::size_t maxLength,
                                               std::int32_t tag) {
        readDataToDataWithTimeoutBufferBufferOffsetMaxLengthTag(terminator, timeout, nullptr, 0, maxLength, tag);
    }
    void readDataToDataWithTimeoutBufferBufferOffsetMaxLengthTag(const Data& terminator, double timeout,
                                                                 std::shared_ptr<Data> buffer, std::size_t offset,
                                                                 std::size_t maxLength, std::int32_t tag);

    // --- writing ---------------------------------------------------------------------------
    /// writeData:withTimeout:tag: - the data is shared (not copied) and must stay unchanged.
    void writeDataWithTimeoutTag(std::shared_ptr<const Data> data, double timeout, std::int32_t tag);
    void writeDataWithTimeoutTag(Data data, double timeout, std::int32_t tag) {
        writeDataWithTimeoutTag(std::make_shared<const Data>(std::move(data)), timeout, tag);
    }

    // --- TLS -------------------------------------------------------------------------------
    /// startTLS: - queued behind the reads and writes already queued (null value: no settings).
    void startTLS(TlsSettings settings = {});

    // --- queries ---------------------------------------------------------------------------
    bool isDisconnected() const;
    bool isConnected() const;
    std::optional<std::string> connectedHost() const;
    std::uint16_t connectedPort() const;
    std::optional<std::string> localHost() const;
    std::uint16_t localPort() const;
    std::optional<Data> connectedAddress() const;
    std::optional<Data> localAddress() const;
    bool isIPv4() const;
    bool isIPv6() const;
    bool isSecure() const;

    /// Family-specific queries: read the descriptor without going through the socket queue
    /// (meant for code on the socket queue).
    std::optional<std::string> connectedHost4() const;
    std::optional<std::string> connectedHost6() const;
    std::uint16_t connectedPort4() const;
    std::uint16_t connectedPort6() const;
    std::optional<std::string> localHost4() const;
    std::optional<std::string> localHost6() const;
    std::uint16_t localPort4() const;
    std::uint16_t localPort6() const;

    /// Each reader of a descriptor answers only for a socket of its own family (nullopt or 0
    /// otherwise), so a caller may try one and then the other.
    static std::optional<std::string> connectedHostFromSocket4(int fd);
    static std::optional<std::string> connectedHostFromSocket6(int fd);
    /// The peer's host as a count of hosts needs it: its IPv4 or IPv6 address as numeric text,
    /// an IPv4-mapped IPv6 peer (a dual-stack socket's IPv4 client) as its IPv4 address; nullopt
    /// when the descriptor has no peer.
    static std::optional<std::string> peerHostFromSocket(int fd);
    /// The host of a peer's address as an accept gives it, told as peerHostFromSocket tells it
    /// (an IPv4-mapped IPv6 address as its IPv4 host).
    static std::optional<std::string> peerHostFromAddress(const Data& address);
    static std::uint16_t connectedPortFromSocket4(int fd);
    static std::uint16_t connectedPortFromSocket6(int fd);
    static std::optional<std::string> localHostFromSocket4(int fd);
    static std::optional<std::string> localHostFromSocket6(int fd);
    static std::uint16_t localPortFromSocket4(int fd);
    static std::uint16_t localPortFromSocket6(int fd);

    // --- class conversions -----------------------------------------------------------------
    static std::string hostFromAddress4(const struct sockaddr_in& address);
    static std::string hostFromAddress6(const struct sockaddr_in6& address);
    static std::uint16_t portFromAddress4(const struct sockaddr_in& address);
    static std::uint16_t portFromAddress6(const struct sockaddr_in6& address);
    /// getHost:port:fromAddress: (Linux or BSD layout; either out pointer may be null).
    static bool getHostPortFromAddress(std::string* host, std::uint16_t* port, const Data& address);
    static std::optional<std::string> hostFromAddress(const Data& address);
    static std::uint16_t portFromAddress(const Data& address);
    /// An address in the BSD layout converted to the Linux one (Linux ones unchanged);
    /// nullopt when it is neither a 16-byte IPv4 nor a 28-byte IPv6 address.
    static std::optional<Data> normalizedAddress(const Data& address);

    static Data CRLFData() { return Data{0x0D, 0x0A}; }
    static Data CRData() { return Data{0x0D}; }
    static Data LFData() { return Data{0x0A}; }
    static Data ZeroData() { return Data{0x00}; }

    /// getInterfaceAddress4:address6:fromDescription:port: - "name", "1.2.3.4", "localhost",
    /// "loopback" or nothing (any address), each optionally followed by ":port" (used only
    /// when `port` is 0). IPv6 address text cannot be given (it is split at its colons).
    static void getInterfaceAddress4Address6FromDescriptionPort(std::optional<Data>* address4,
                                                                std::optional<Data>* address6,
                                                                const std::optional<std::string>& description,
                                                                std::uint16_t port);

    // --- access for code on the socket queue -------------------------------------------
    /// performBlock: - runs `block` on the socket queue and waits (inline when already on it).
    void performBlock(const platform::DispatchBlock& block);
    /// On the socket queue: the connected descriptor; elsewhere -1.
    int socketFD() const;
    /// On the socket queue: the bytes read from the descriptor so far, whether or not the
    /// delegate has been handed them yet.
    std::uint64_t bytesReceived() const { return bytesReceived_; }
    /// On the socket queue: when the bytes the descriptor last gave had come (0: never), on
    /// the clock. Bytes that waited in the descriptor for this queue are stamped when they
    /// came (as the system's readiness told), not when they were read.
    platform::MonoNanos lastReceivedAt() const { return lastReceivedAt_; }
    /// On the socket queue: when the first bytes the descriptor gave since the last call of
    /// markReceiving had come (0: none since), on the clock: when a message that the caller
    /// began to wait for at the mark began to arrive, however many reads it takes.
    platform::MonoNanos firstReceivedAt() const { return firstReceivedAt_; }
    void markReceiving() { firstReceivedAt_ = 0; }
    /// On the socket queue: the bytes the read in progress holds so far, read and waiting for
    /// more to complete it (0: no read in progress). What the descriptor gave beyond these and
    /// beyond the reads handed to the delegate waits for the delegate to ask for it, or for a
    /// hand-over already queued to reach it.
    std::size_t currentReadBytesDone() const;
    /// On the socket queue: the bytes the descriptor has taken of the writes so far (a write
    /// counts piece by piece, as the peer makes room for it, not once it is whole).
    std::uint64_t bytesSent() const { return bytesSent_; }
    /// On the socket queue: how long bytes have waited in the descriptor for this socket to
    /// read them (-1: none are known to), as the system's readiness told, without asking it.
    /// A plain (not secure) connected socket knows; otherwise -1.
    platform::MonoNanos unreadFor() const;
    /// On the socket queue: whether the descriptor may take more bytes now (false: the last
    /// write found it full and the peer has not made room since), without asking the system.
    /// A plain connected socket knows; otherwise false.
    bool mayHaveRoomToWrite() const;
    /// On the socket queue: the pace of the bytes read and sent lately, either way.
    const platform::PaceMeter& pace() const { return pace_; }
    int socket4FD() const;
    int socket6FD() const;
    /// Backgrounding (VoIP) has no meaning on Linux: always false.
    bool enableBackgroundingOnSocket() { return false; }
    bool enableBackgroundingOnSocketWithCaveat() { return false; }

    /// The socket queue (for tests and owners that want to run code on it).
    const QueuePtr& socketQueue() const { return socketQueue_; }

private:
    struct Private {};

public:
    QueueSocket(Private, DelegatePtr delegate, QueuePtr delegateQueue, QueuePtr socketQueue);

private:
    friend struct QueueSocketTls;
    using SourcePtr = std::shared_ptr<platform::DispatchSource>;
    using PacketPtr = std::shared_ptr<QueuePacket>;

    bool onSocketQueue() const { return socketQueue_->isCurrent(); }
    void assertOnSocketQueue(const char* message = "Must be dispatched on socketQueue") const;
    /// Runs `f` on the socket queue: inline when there, else synchronously.
    template <class F>
    auto onQueue(F&& f) const {
        return socketQueue_->syncResult(std::forward<F>(f));
    }
    /// Requests (reads, writes, startTLS, the disconnect-after operations): run at once when
    /// the caller is on the socket queue of a started socket, or when the socket queue is
    /// idle; else submitted asynchronously. Either way they keep the caller's order, and a
    /// socket not yet started (an accepted socket whose set-up block is still queued) gets
    /// them behind what is queued. Saves a thread hand-off per request.
    /// Defined in QueueSocketFlags.h (it reads the state flags).
    template <class F>
    void submitRequest(F&& f);
    /// Configuration setters: inline on the socket queue, else asynchronously.
    void setConfigBit(std::uint16_t bit, bool set);
    /// Runs a setter's `body` inline on the socket queue, else synchronously or asynchronously
    /// on it (an asynchronous one keeps the socket alive until it has run).
    template <class F>
    void setOnSocketQueue(F body, bool synchronously);

    /// Posts a delegate message (see the file comment): `call(delegate, socket)` on the
    /// delegate queue. A template, so that the message costs one block and no wrapped function.
    template <class F>
    void notifyDelegate(F&& call);
    /// Posts a per-packet report unless the delegate has shown that it lacks it.
    template <class F>
    void notifyDelegate(QueueSocketDelegate::Report report, F&& call);

    // connecting
    bool preConnectWithInterface(const std::optional<std::string>& interface, ErrorOut error);
    void lookupDidSucceedWithAddress4Address6(int aConnectIndex, std::optional<Data> address4,
                                              std::optional<Data> address6);
    void lookupDidFail(int aConnectIndex, platform::Error error);
    bool connectWithAddress4Address6(const std::optional<Data>& address4, const std::optional<Data>& address6,
                                     ErrorOut error);
    void didConnect(int aConnectIndex);
    void didNotConnect(int aConnectIndex, platform::Error error);
    void startConnectTimeout(double timeout);
    void endConnectTimeout();
    void doConnectTimeout();
    void endConnectAttempt(bool keepDescriptor);

    // accepting
    bool doAccept(int listeningFD);
    static constexpr double kAcceptRetryAfterLimit = 1.0;
    /// Out of descriptors (EMFILE, ENFILE) the listening descriptors stay readable, so their
    /// sources would fire again at once for ever: they are suspended until a connection's
    /// descriptor closes (descriptorReleased), or at the latest kAcceptRetryAfterLimit later.
    /// The peers wait in the kernel's backlog meanwhile.
    void pauseAccepting();
    void resumeAccepting();
    /// A socket closed a connected descriptor: every paused listener tries again.
    static void descriptorReleased();

    // closing
    void closeWithError(std::optional<platform::Error> error);
    /// The steps of closeWithError; `notify` false: no delegate message (destruction).
    void closeSteps(std::optional<platform::Error> error, bool notify);
    void maybeClose();
    /// The reads and writes a disconnect-after request waited for are done: closes, or
    /// lingers first when that was asked for.
    void closeAsRequested();
    /// Lingering: one read of what the peer still sends, dropped; closes at its end.
    void drainLinger(platform::DispatchSource& source);
    void endLingerByTime();
    void endLinger();

    // sources
    void setupReadAndWriteSourcesForNewlyConnectedSocket(int fd);
    void suspendReadSource();
    void resumeReadSource();
    void suspendWriteSource();
    void resumeWriteSource();
    bool usingSecureStream() const;
    int connectedFD() const { return socket4FD_ != -1 ? socket4FD_ : socket6FD_; }

    // reading
    void queueRead(std::shared_ptr<QueueReadPacket> packet);
    // bytesLikely: the descriptor probably has bytes for a length read (an event of the read
    // source, or the read before got all it asked for).
    void maybeDequeueRead(bool bytesLikely = false);
    /// One read step: bytes read ahead earlier, then at most one read of the descriptor (or
    /// the secure stream), then completion, a partial-read report, or waiting for bytes.
    void doReadData(bool bytesLikely = false);
    struct ReadProgress;
    /// How many bytes to ask the descriptor for (0: wait for the read source).
    std::size_t descriptorReadEstimate(bool bytesLikely);
    void takeFromPartialReadBuffer(QueueReadPacket& packet, ReadProgress& progress);
    void readFromStream(QueueReadPacket& packet, bool secure, std::size_t estimate, ReadProgress& progress);
    /// One read into `target`; the count read (0 on end of stream, error or nothing there).
    std::size_t readSecureStream(std::uint8_t* target, std::size_t n, ReadProgress& progress);
    /// readAhead: a small length read that also takes what follows its bytes into the
    /// read-ahead buffer, so that a read short of both tells the descriptor is empty.
    std::size_t readDescriptor(std::uint8_t* target, std::size_t n, ReadProgress& progress, bool readAhead = false);
    /// Adds `got` bytes just read into `target` to the request, by the kind of read.
    void acceptReadBytes(QueueReadPacket& packet, const std::uint8_t* target, std::size_t got, bool intoPreBuffer,
                         ReadProgress& progress);
    void finishReadStep(const QueueReadPacket& packet, bool secure, ReadProgress& progress);
    void doReadEOF();
    void completeCurrentRead();
    /// Buffers of delivered reads come back here once the delegate has seen them, so that the
    /// next read of this socket reuses their memory instead of allocating (and faulting in)
    /// a fresh buffer.
    void recycleReadBuffer(Data&& buffer);
    /// A spare buffer with room for `length` bytes (empty when none); any thread.
    Data takeSpareReadBuffer(std::size_t length);
    void endCurrentRead();
    void setupReadTimerWithTimeout(double timeout);
    void doReadTimeout();
    void doReadTimeoutWithExtension(double extension);

    // writing
    void maybeDequeueWrite();
    /// Queues a write on the socket queue unless the socket no longer takes new requests.
    void takeWrite(std::shared_ptr<QueueWritePacket> packet);
    /// Ends the open write inbox (see writeDataWithTimeoutTag) before another request; any thread.
    void sealWriteInbox();
    void doWriteData();
    void completeCurrentWrite();
    void endCurrentWrite();
    void setupWriteTimerWithTimeout(double timeout);
    void doWriteTimeout();
    void doWriteTimeoutWithExtension(double extension);

    // timers
    using TimeoutQuestion = std::optional<double> (QueueSocketDelegate::*)(const std::shared_ptr<QueueSocket>&,
                                                                           std::int32_t, double, std::size_t);
    /// A one-shot timer on the socket queue running `handler` while it is still `field`;
    /// null for a negative timeout.
    SourcePtr makeOneShotTimer(double timeout, SourcePtr QueueSocket::*field, void (QueueSocket::*handler)());
    static void cancelTimer(SourcePtr& timer);
    /// The time limit of the current read or of the current write. Sockets that answer
    /// request after request start and end an operation each time; so that an operation
    /// done in time costs no timer work, one source per direction is kept from operation
    /// to operation and only the deadline moves. The source fires when it was last set
    /// for; finding the current deadline later, it sets itself for that one.
    struct OperationTimer {
        SourcePtr source;
        platform::MonoNanos deadline = 0;  // of the current operation; 0: none timed
        platform::MonoNanos setFor = 0;    // when the source fires; 0: not set
    };
    /// Times the current operation of `field`'s direction: `handler` runs when `timeout`
    /// seconds pass before stopOperationTimer (a negative timeout: none).
    void startOperationTimer(OperationTimer QueueSocket::*field, double timeout, void (QueueSocket::*handler)());
    /// Moves the current operation's deadline to `seconds` from now.
    void extendOperationTimer(OperationTimer& timer, double seconds);
    static void stopOperationTimer(OperationTimer& timer) { timer.deadline = 0; }
    void onOperationTimer(OperationTimer QueueSocket::*field, void (QueueSocket::*handler)());
    /// At close: the kept sources go.
    static void dropOperationTimer(OperationTimer& timer);
    /// Asks the delegate (on its queue) for a time-out extension; the answer (0 without a
    /// delegate) goes back to `answer` on the socket queue.
    void askDelegateForExtension(TimeoutQuestion question, std::int32_t tag, double elapsed, std::size_t bytesDone,
                                 void (QueueSocket::*answer)(double));

    // TLS (QueueSocketTls.cpp)
    void maybeStartTLS();
    void finishSSLHandshake();
    void abortSSLHandshake(std::optional<platform::Error> error);
    void tlsDriveHandshake();
    void tlsTeardown();

    // All fields below are guarded by socketQueue_ (read and written only on it), except
    // socketQueue_ itself, which is fixed at construction.
    std::uint16_t flags_ = 0;   // state flags (QueueSocketFlags.h)
    std::uint16_t config_ = 0;  // configuration bits (QueueSocketFlags.h)
    DelegatePtr delegate_;
    QueuePtr delegateQueue_;
    int socket4FD_ = -1;
    int socket6FD_ = -1;
    int connectIndex_ = 0;
    std::optional<Data> connectInterface4_;
    std::optional<Data> connectInterface6_;
    const QueuePtr socketQueue_;
    SourcePtr accept4Source_;
    SourcePtr accept6Source_;
    bool acceptPaused_ = false;  // both accept sources suspended by pauseAccepting
    SourcePtr connectTimer_;
    SourcePtr readSource_;
    SourcePtr writeSource_;
    OperationTimer readTimer_;
    OperationTimer writeTimer_;
    bool lingerAfterWrites_ = false;  // disconnectAfterWritingLingering was asked for
    bool lingering_ = false;          // write side ended, dropping what comes until close
    std::uint64_t lingerBytes_ = 0;   // dropped while lingering
    SourcePtr lingerTimer_;
    /// The non-blocking connect in progress: the write source that reports its end, and the
    /// descriptor it closes when cancelled (set to -1 when the connection takes the descriptor).
    SourcePtr connectSource_;
    std::shared_ptr<int> connectSourceFD_;
    /// A descriptor of an attempt that no source owns (connect not yet watched).
    int pendingConnectFD_ = -1;
    std::deque<PacketPtr> readQueue_;
    std::deque<PacketPtr> writeQueue_;
    PacketPtr currentRead_;
    PacketPtr currentWrite_;
    unsigned long socketFDBytesAvailable_ = 0;
    // Socket queue: the last descriptor read got all it asked for, and it was a large one.
    bool readFilledRequest_ = false;
    // Socket queue: maybeDequeueWrite's loop is running (further up the stack).
    bool dequeuingWrites_ = false;
    Data partialReadBuffer_;
    std::uint64_t bytesReceived_ = 0;
    std::uint64_t bytesSent_ = 0;
    platform::MonoNanos lastReceivedAt_ = 0;
    platform::MonoNanos firstReceivedAt_ = 0;
    platform::PaceMeter pace_;
    // Socket queue: `bytes` more read or sent.
    // `waited`: how long the bytes read had waited in the descriptor (-1: not known).
    void noteMoved(std::uint64_t bytes, bool sent, platform::MonoNanos waited = -1);
    // Socket queue: partialReadBuffer_ holds only bytes a length read took past its end
    // (readDescriptor's read-ahead), which a switch to TLS hands to the secure session.
    bool partialIsReadAhead_ = false;
    // Socket queue: where a length read's read-ahead lands (allocated on first use).
    std::unique_ptr<std::uint8_t[]> readAheadSpace_;
    // Socket queue: the read source fired while no read was queued and the peer had not
    // closed (bytes wait in the descriptor); the next read looks at once.
    bool bytesSignalled_ = false;
    struct WriteInbox {
        std::vector<std::shared_ptr<QueueWritePacket>> packets;  // guarded by inboxMutex_
    };
    std::mutex inboxMutex_;
    std::shared_ptr<WriteInbox> openInbox_;  // guarded by inboxMutex_: the one whose block has not run
    std::atomic<bool> inboxOpen_{false};     // openInbox_ is set (read without the lock)
    std::mutex spareMutex_;
    std::vector<Data> spareReadBuffers_;  // guarded by spareMutex_
    std::shared_ptr<void> userData_;
    std::unique_ptr<QueueSocketTls> tls_;
};

}  // namespace zr
