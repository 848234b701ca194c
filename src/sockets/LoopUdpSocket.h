// LoopUdpSocket: a datagram socket object on one run loop. It holds up to two UDP sockets (IPv4
// and IPv6), can be bound once, connected once, join a multicast group and switch broadcast
// on; sends and receives are queued, tagged requests served one at a time per direction, each
// with an optional timeout, and reported to a delegate on the socket's run loop.
//
// Threads: every member is for the thread of the run loop the socket is on (the creating
// thread's, or the one given to moveToRunLoop). Nothing is locked.
//
// Misuse (the platform raises "LoopUdpSocketException"): no exception is thrown. Binding,
// connecting or joining a closed socket, binding or connecting twice, binding after connecting,
// joining before binding or while connected return false with an error whose domain is
// kLoopUdpSocketException ("LoopUdpSocketException"), code 0 and the reason as description,
// and change nothing. Run-loop changes from the wrong thread return false.
//
// Datagrams longer than maxReceiveBufferSize are not delivered cut: the receive fails with a
// POSIX EMSGSIZE error and the datagram is dropped.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "platform/Error.h"
#include "platform/RunLoop.h"
#include "platform/Value.h"

namespace zr {

class LoopUdpSocket;

inline constexpr const char* kLoopUdpSocketErrorDomain = "LoopUdpSocketErrorDomain";
inline constexpr const char* kLoopUdpSocketException = "LoopUdpSocketException";
inline constexpr const char* kStreamErrorDomainPOSIX = "kCFStreamErrorDomainPOSIX";

enum LoopUdpSocketError : long {
    LoopUdpSocketCFSocketError = -1,
    LoopUdpSocketNoError = 0,
    LoopUdpSocketBadParameter = 1,
    LoopUdpSocketIPv4Unavailable = 2,
    LoopUdpSocketIPv6Unavailable = 3,
    LoopUdpSocketSendTimeoutError = 4,
    LoopUdpSocketReceiveTimeoutError = 5,
};

/// One datagram to send.
struct AsyncSendPacket {
    std::shared_ptr<const platform::Data> buffer;
    std::optional<platform::Data> address;  ///< sockaddr bytes; none for a connected socket
    double timeout = -1;
    long tag = 0;
};

/// One datagram to receive.
struct AsyncReceivePacket {
    double timeout = -1;
    long tag = 0;
    std::optional<platform::Data> buffer;
    std::optional<std::string> host;
    std::uint16_t port = 0;
};

class LoopUdpSocketDelegate {
public:
    virtual ~LoopUdpSocketDelegate() = default;
    virtual void onUdpSocketDidSendDataWithTag(LoopUdpSocket&, long /*tag*/) {}
    virtual void onUdpSocketDidNotSendDataWithTagDueToError(LoopUdpSocket&, long /*tag*/, const platform::Error&) {}
    /// true: the receive is satisfied; false: drop this datagram and wait for the next under
    /// the same tag.
    virtual bool onUdpSocketDidReceiveDataWithTagFromHostPort(LoopUdpSocket&, const platform::Data& /*data*/,
                                                              long /*tag*/, const std::string& /*host*/,
                                                              std::uint16_t /*port*/) {
        return true;
    }
    virtual void onUdpSocketDidNotReceiveDataWithTagDueToError(LoopUdpSocket&, long /*tag*/, const platform::Error&) {}
    /// Delivered on a later pass after close().
    virtual void onUdpSocketDidClose(LoopUdpSocket&) {}
};

class LoopUdpSocket : public std::enable_shared_from_this<LoopUdpSocket> {
public:
    /// initWithDelegate:userData:enableIPv4:enableIPv6: on the calling thread's run loop.
    static std::shared_ptr<LoopUdpSocket> create(std::weak_ptr<LoopUdpSocketDelegate> delegate = {},
                                                 long userData = 0, bool enableIPv4 = true, bool enableIPv6 = true);
    /// initIPv4 / initIPv6.
    static std::shared_ptr<LoopUdpSocket> createIPv4() { return create({}, 0, true, false); }
    static std::shared_ptr<LoopUdpSocket> createIPv6() { return create({}, 0, false, true); }
    ~LoopUdpSocket();
    LoopUdpSocket(const LoopUdpSocket&) = delete;
    LoopUdpSocket& operator=(const LoopUdpSocket&) = delete;

    std::shared_ptr<LoopUdpSocketDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<LoopUdpSocketDelegate> d) { delegate_ = std::move(d); }
    long userData() const { return userData_; }
    void setUserData(long u) { userData_ = u; }
    std::uint32_t maxReceiveBufferSize() const { return maxReceiveBufferSize_; }
    void setMaxReceiveBufferSize(std::uint32_t n) { maxReceiveBufferSize_ = n; }

    bool moveToRunLoop(std::shared_ptr<platform::RunLoop> runLoop);
    bool setRunLoopModes(const platform::RunLoopModes& modes);
    platform::RunLoopModes runLoopModes() const { return modes_; }

    bool bindToPortError(std::uint16_t port, platform::Error* error = nullptr);
    bool bindToAddressPortError(const std::string& address, std::uint16_t port, platform::Error* error = nullptr);
    bool connectToHostOnPortError(const std::string& host, std::uint16_t port, platform::Error* error = nullptr);
    bool connectToAddressError(const platform::Data& address, platform::Error* error = nullptr);
    bool joinMulticastGroupError(const std::string& group, platform::Error* error = nullptr);
    bool joinMulticastGroupWithAddressError(const std::string& group, const std::string& address,
                                            platform::Error* error = nullptr);
    bool enableBroadcastError(bool enable, platform::Error* error = nullptr);

    bool sendDataWithTimeoutTag(const platform::Data& data, double timeout, long tag);
    bool sendDataToHostPortWithTimeoutTag(const platform::Data& data, const std::string& host, std::uint16_t port,
                                          double timeout, long tag);
    bool sendDataToAddressWithTimeoutTag(const platform::Data& data, const platform::Data& address, double timeout,
                                         long tag);
    void receiveWithTimeoutTag(double timeout, long tag);

    void close();
    void closeAfterSending();
    void closeAfterReceiving();
    void closeAfterSendingAndReceiving();

    std::optional<std::string> localHost();
    std::uint16_t localPort();
    std::optional<std::string> connectedHost();
    std::uint16_t connectedPort();
    bool isConnected() const;
    bool isConnectedToHostPort(const std::string& host, std::uint16_t port);
    bool isClosed() const;
    bool isIPv4() const { return socket4_.fd >= 0; }
    bool isIPv6() const { return socket6_.fd >= 0; }
    std::uint32_t maximumTransmissionUnit();
    std::uint16_t flags() const { return flags_; }

    enum : std::uint16_t {
        kDidBind = 0x0001,
        kDidConnect = 0x0002,
        kSock4CanAcceptBytes = 0x0004,
        kSock6CanAcceptBytes = 0x0008,
        kSock4HasBytesAvailable = 0x0010,
        kSock6HasBytesAvailable = 0x0020,
        kForbidSendReceive = 0x0040,
        kCloseAfterSends = 0x0080,
        kCloseAfterReceives = 0x0100,
        kDidClose = 0x0200,
        kDequeueSendScheduled = 0x0400,
        kDequeueReceiveScheduled = 0x0800,
        kFlipFlop = 0x1000,
    };

private:
    LoopUdpSocket() = default;
    struct Sock {
        int fd = -1;
        std::unique_ptr<platform::RunLoopFdSource> source;
    };
    bool misuse(platform::Error* error, const char* reason) const;
    void addSource(Sock& s, bool is4);
    void closeSocket(Sock& s);
    void onSocketEvent(bool is4, unsigned events);
    void performLater(const char* selector, void (LoopUdpSocket::*fn)());
    std::shared_ptr<platform::Timer> makeTimer(double seconds, void (LoopUdpSocket::*fn)());
    void scheduleDequeueSend();
    void scheduleDequeueReceive();
    void maybeDequeueSend();
    void maybeDequeueReceive();
    void maybeScheduleClose();
    void doSend(bool is4);
    void doReceive(bool is4);
    void doSendTimeout();
    void doReceiveTimeout();
    void completeCurrentSend();
    void failCurrentSend(const platform::Error& e);
    void endCurrentSend();
    void completeCurrentReceive();
    void failCurrentReceive(const platform::Error& e);
    void endCurrentReceive();
    void emptyQueues();
    bool queueSend(std::shared_ptr<AsyncSendPacket> p);
    bool connectWith(const std::optional<sockaddr_storage>& a4, const std::optional<sockaddr_storage>& a6,
                     platform::Error* error);
    void readdSourcesAndTimers();

    std::weak_ptr<LoopUdpSocketDelegate> delegate_;
    long userData_ = 0;
    std::uint16_t flags_ = 0;
    std::uint32_t maxReceiveBufferSize_ = 9216;
    Sock socket4_;
    Sock socket6_;
    std::shared_ptr<platform::RunLoop> runLoop_;
    platform::RunLoopModes modes_{platform::kDefaultRunLoopMode};
    std::deque<std::shared_ptr<AsyncSendPacket>> sendQueue_;
    std::shared_ptr<AsyncSendPacket> currentSend_;
    std::shared_ptr<platform::Timer> sendTimer_;
    std::deque<std::shared_ptr<AsyncReceivePacket>> receiveQueue_;
    std::shared_ptr<AsyncReceivePacket> currentReceive_;
    std::shared_ptr<platform::Timer> receiveTimer_;
    std::optional<std::string> cachedLocalHost_;
    std::uint16_t cachedLocalPort_ = 0;
    std::optional<std::string> cachedConnectedHost_;
    std::uint16_t cachedConnectedPort_ = 0;
};

}  // namespace zr
