// A pair of byte streams over one connected TCP descriptor, scheduled on a run loop: the
// stand-in for a CFReadStream/CFWriteStream pair made with CFStreamCreatePairWithSocket or
// CFStreamCreatePairWithSocketToHost, used by LoopSocket.
//
// Events (delivered on the run loop's thread, in the modes the pair is scheduled in):
//   * open completed (each side once, read side first);
//   * has bytes (read side) - at most once until the owner reads again;
//   * can accept bytes (write side) - at most once until the owner writes again;
//   * error (either side; the stream's status becomes "has error");
//   * end (read side: the peer closed its half; write side: the peer reset the connection).
//
// TLS: `setTLSSettings` (either side; the first call counts) starts a real non-blocking
// OpenSSL handshake on the descriptor. While it runs no has-bytes or can-accept event is
// delivered; when it has completed, `isSecure()` is true and the write side reports
// "can accept bytes" (so the first such event after a TLS start is the handshake's end). A
// failed handshake is an error event in the SSL domain.
//
// TLS settings keys (a subset of the platform's, documented here):
//   "kCFStreamSSLIsServer"                 bool    server side (needs the two keys below)
//   "kCFStreamSSLCertificates"             array   [certificate chain PEM file, private key PEM file]
//   "kCFStreamSSLPeerName"                 string  name the peer's certificate must carry
//                                                  (default: the host name connected to; null: not checked)
//   "kCFStreamSSLValidatesCertificateChain" bool   verify the peer (default: true for clients;
//                                                  servers ask for no client certificate)
//   "kCFStreamSSLTrustedCertificatesFile"   string PEM file of trusted CA certificates (default:
//                                                  the system's trust store)
//   "kCFStreamSSLLevel"                    string  "kCFStreamSocketSecurityLevelTLSv1_2" or
//                                                  "kCFStreamSocketSecurityLevelTLSv1_3": minimum version
//
// Not thread safe: every member is for the run loop's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <sys/socket.h>

#include "platform/Error.h"
#include "platform/RunLoop.h"
#include "platform/Value.h"

struct ssl_st;
struct ssl_ctx_st;

namespace zr {

/// CFStreamStatus.
enum class LoopStreamStatus : int {
    NotOpen = 0,
    Opening = 1,
    Open = 2,
    Reading = 3,
    Writing = 4,
    AtEnd = 5,
    Closed = 6,
    Error = 7,
};

/// CFStreamEventType values.
enum LoopStreamEvent : int {
    kLoopStreamEventOpenCompleted = 1,
    kLoopStreamEventHasBytesAvailable = 2,
    kLoopStreamEventCanAcceptBytes = 4,
    kLoopStreamEventErrorOccurred = 8,
    kLoopStreamEventEndEncountered = 16,
};

/// CFStreamError domains.
enum LoopStreamErrorDomain : long {
    kLoopStreamErrorDomainCustom = -1,
    kLoopStreamErrorDomainPOSIX = 1,
    kLoopStreamErrorDomainMacOSStatus = 2,
    kLoopStreamErrorDomainSSL = 3,
    kLoopStreamErrorDomainNetServices = 10,
    kLoopStreamErrorDomainMach = 11,
    kLoopStreamErrorDomainNetDB = 12,
    kLoopStreamErrorDomainSOCKS = 13,
    kLoopStreamErrorDomainSystemConfiguration = 17,
};

/// CFStreamError: a (domain, code) record; {0, 0} is no error.
struct LoopStreamError {
    long domain = 0;
    long code = 0;
    bool isError() const { return domain != 0 || code != 0; }
};

/// The error-domain names of stream errors, as the run-loop sockets report them.
inline constexpr const char* kStreamErrorDomainNetDB = "kCFStreamErrorDomainNetDB";
inline constexpr const char* kStreamErrorDomainSSL = "kCFStreamErrorDomainSSL";
/// Converts a stream error record to an error; nullopt for {0, 0}. NetDB errors carry the
/// resolver's message, SSL errors OpenSSL's.
std::optional<platform::Error> errorFromStreamError(const LoopStreamError& e);

/// One line to the diagnostic log (stderr), used by the run-loop sockets.
void loopSocketLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

enum class LoopStreamSide { Read, Write };

class LoopStreamPair {
public:
    using Client = std::function<void(LoopStreamSide side, int event)>;

    /// A pair over a connected descriptor (the pair takes ownership of `fd` only when
    /// `closeNativeSocket` is set, kCFStreamPropertyShouldCloseNativeSocket).
    static std::unique_ptr<LoopStreamPair> createWithSocket(int fd);
    /// A pair that resolves `host` and connects to `port` when opened. The name lookup runs on
    /// the global dispatch pool (it blocks); connecting is non-blocking, trying each resolved
    /// address in turn. A failed lookup is an error event in the NetDB domain. Schedule the
    /// pair before opening it.
    static std::unique_ptr<LoopStreamPair> createToHost(std::string host, std::uint16_t port);

    ~LoopStreamPair();
    LoopStreamPair(const LoopStreamPair&) = delete;
    LoopStreamPair& operator=(const LoopStreamPair&) = delete;

    void setCloseNativeSocket(bool close) { closeNative_ = close; }
    /// Sets the event client (null removes it) and (re)schedules the pair on `loop` in `modes`.
    void schedule(std::shared_ptr<platform::RunLoop> loop, const platform::RunLoopModes& modes, Client client);
    /// Removes the client and takes the pair off its run loop (no events until scheduled again).
    void unschedule();
    /// Opens both sides: a pair over a descriptor reports "open completed" on the next pass;
    /// a pair to a host first connects. False (with `error()`) when it fails at once.
    bool open();
    /// Closes both sides (and the descriptor when it is ours). No events afterwards.
    void close();

    LoopStreamStatus status(LoopStreamSide side) const;
    LoopStreamError error() const { return error_; }
    /// The connected descriptor (-1 before a connect to a host has finished, or after close).
    int nativeSocket() const { return fd_; }

    /// Reads up to `len` bytes. Returns the count, 0 when nothing is there now or at the end
    /// of the stream, -1 on error (see error()).
    long read(std::uint8_t* buf, std::size_t len);
    /// Whether a read would return bytes now.
    bool hasBytesAvailable();
    /// Writes up to `len` bytes; returns the count (0: none accepted now), -1 on error.
    long write(const std::uint8_t* buf, std::size_t len);
    /// Whether a write would accept bytes now.
    bool canAcceptBytes();

    /// Starts TLS with these settings (a dictionary value). `alreadyRead`: bytes the owner read
    /// from the stream but did not use; the handshake reads them first. False when the
    /// settings are not usable (unknown files, bad values) or TLS was already started.
    bool setTLSSettings(const platform::Value& settings, platform::Data alreadyRead = {});
    bool isSecure() const { return tlsDone_; }
    bool isTLSStarted() const { return ssl_ != nullptr; }

private:
    LoopStreamPair() = default;
    void onReady(unsigned events);
    void startConnectNext();
    void didResolve(int rc, const std::vector<std::pair<sockaddr_storage, socklen_t>>& found);
    void connectFinished();
    void didOpen();
    void post(LoopStreamSide side, int event);
    void fail(LoopStreamError e);
    void driveHandshake();
    void startHandshake();
    void updateWatch();
    void resetSource();
    void postDelivery();
    long transfer(LoopStreamSide side, std::uint8_t* in, const std::uint8_t* out, std::size_t len);

    int fd_ = -1;
    bool closeNative_ = false;
    std::string host_;
    std::uint16_t port_ = 0;
    std::vector<sockaddr_storage> addrs_;
    std::vector<socklen_t> addrLens_;
    std::size_t nextAddr_ = 0;
    bool connecting_ = false;

    LoopStreamStatus readStatus_ = LoopStreamStatus::NotOpen;
    LoopStreamStatus writeStatus_ = LoopStreamStatus::NotOpen;
    LoopStreamError error_;
    bool opened_ = false;
    bool closed_ = false;
    bool wantRead_ = false;   // waiting to report has-bytes / end / error
    bool wantWrite_ = false;  // waiting to report can-accept

    std::shared_ptr<platform::RunLoop> loop_;
    platform::RunLoopModes modes_;
    Client client_;
    // Events wait here for the loop they are scheduled on. A move to another loop bumps the
    // generation: a delivery already queued on the old loop then finds itself stale and
    // leaves the events to the one posted on the new loop.
    std::deque<std::pair<LoopStreamSide, int>> pending_;
    bool deliveryPosted_ = false;
    std::atomic<std::uint64_t> generation_{0};
    std::unique_ptr<platform::RunLoopFdSource> source_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    ::ssl_st* ssl_ = nullptr;
    ::ssl_ctx_st* sslCtx_ = nullptr;
    bool tlsDone_ = false;
    bool tlsWaiting_ = false;   // settings given, handshake not started (connection not up yet)
    platform::Data tlsEarly_;   // bytes the owner read before TLS started
};

}  // namespace zr
