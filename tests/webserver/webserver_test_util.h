// A server on loopback with a temporary document root, and a raw-socket client that
// sends exact bytes and reads replies.
//
// Waits come in two kinds, each with its own names. What must come (a reply, a close, a state
// the server's threads reach) is waited for until it comes, bounded only against a runaway
// (kRunawaySeconds): a busy or sanitized machine makes it later, never absent, so a few seconds
// would judge the machine instead of the server. Only a check that something must *not* happen
// (no byte more, no close) keeps a short window, which it names (readFor, closedWithin).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <vector>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/RunawayBound.h"
#include "platform/ServicePublishing.h"
#include "webserver/HTTPServer.h"

namespace zr::test {

using testing::kRunawaySeconds;

/// Waits for a condition that the server's threads must make true (bounded only against a
/// runaway).
template <class F>
bool eventually(F f, double seconds = kRunawaySeconds) {
    return testing::pollUntil(std::move(f), seconds);
}

class RawClient {
public:
    /// `receiveBuffer`: bytes the kernel may hold for the client before the server's writes
    /// stop (0: the system's own, which grows to megabytes). `source`: the loopback address
    /// the connection comes from (127.0.0.x), so that the server sees another host.
    explicit RawClient(std::uint16_t port, int receiveBuffer = 0, const char* source = nullptr) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        if (source) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            if (::inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
                ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
                return;
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return connected_; }
    int descriptor() const { return fd_; }
    /// Bytes the server sent that wait to be read here.
    int waiting() const {
        int n = 0;
        return ::ioctl(fd_, FIONREAD, &n) == 0 ? n : 0;
    }
    /// Sends all of `bytes`, waiting while the socket is full; false when the connection failed
    /// (reset by the server) first.
    bool send(const std::string& bytes) {
        std::size_t off = 0;
        while (off < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return false;
            off += static_cast<std::size_t>(n);
        }
        return true;
    }
    /// Whether the server reset the connection (as a socket it closed answers bytes that reach
    /// it after). A read after the server's end of stream still shows only that end.
    bool wasReset() const {
        int error = 0;
        socklen_t length = sizeof error;
        return ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error != 0;
    }
    /// Reads what comes within a short window, for a check that nothing (more) must come; stops
    /// early at end of stream (closedWithin(0) tells). Not for what must come: readReply,
    /// readUntilClosed.
    std::string readFor(double seconds) {
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (true) {
            // Past the deadline what has already arrived is still taken, so that readFor(0) and
            // closedWithin(0) see a reply and an end that are there now.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (receiveInto(out, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) != Received::Bytes) break;
        }
        return out;
    }
    /// Reads until the server ends the stream, which it must (bounded only against a runaway):
    /// a reply that ends with its connection, or the nothing of one closed without a reply.
    std::string readUntilClosed(double seconds = kRunawaySeconds) {
        std::string out;
        out.swap(buffer_);
        if (!closed_) out += readFor(seconds);
        return out;
    }
    /// Reads until what came satisfies `done`, which it must (bounded only against a runaway), or
    /// the stream ends; returns what came. For replies readReply does not frame (a head-only
    /// reply followed by another, a chunked one read raw).
    template <class Done>
    std::string readUntil(Done done, double seconds = kRunawaySeconds) {
        std::string out;
        out.swap(buffer_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done(out) && !closed_ && std::chrono::steady_clock::now() < deadline) {
            if (receiveInto(out, 100) == Received::Closed) break;
        }
        return out;
    }
    /// Reads exactly one reply with a "Content-Length", or a chunked one to its last chunk,
    /// whose body is returned decoded (or a head-only reply when `headOnly`). A reply that
    /// does not come whole (bounded only against a runaway), or whose connection ends first,
    /// is returned as far as it came, undecoded.
    std::string readReply(bool headOnly = false, double seconds = kRunawaySeconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto end = buffer_.find("\r\n\r\n");
            if (end != std::string::npos) {
                const std::string head = lower(buffer_.substr(0, end));
                if (!headOnly && head.find("\r\ntransfer-encoding: chunked") != std::string::npos) {
                    if (auto reply = takeChunkedReply(end)) return *reply;
                } else {
                    std::size_t length = 0;
                    const auto cl = head.find("\r\ncontent-length: ");
                    if (cl != std::string::npos && !headOnly) length = std::stoul(buffer_.substr(cl + 18));
                    if (buffer_.size() >= end + 4 + length) {
                        std::string reply = buffer_.substr(0, end + 4 + length);
                        buffer_.erase(0, end + 4 + length);
                        return reply;
                    }
                }
            }
            if (receiveInto(buffer_, 100) == Received::Closed) break;
        }
        std::string rest;
        rest.swap(buffer_);
        return rest;
    }
    /// Whether the server closes the connection, which it must (bounded only against a runaway);
    /// what comes before the end is kept for readReply.
    bool closes(double seconds = kRunawaySeconds) { return closedWithin(seconds); }
    /// Whether the server has closed the connection within a short window: for a check that it
    /// must not (false), or that it has already (0 s). Not for a close that must come: closes().
    bool closedWithin(double seconds) {
        if (closed_) return true;
        buffer_ += readFor(seconds);
        return closed_;
    }
    static std::string lower(std::string s) {
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

private:
    enum class Received { Nothing, Bytes, Closed };
    /// Waits up to `milliseconds` for bytes and appends what one read gives to `out`; an end of
    /// stream (or a failed read) marks the client closed.
    Received receiveInto(std::string& out, int milliseconds) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, milliseconds) <= 0) return Received::Nothing;
        char buf[65536];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            closed_ = true;
            return Received::Closed;
        }
        out.append(buf, static_cast<std::size_t>(n));
        return Received::Bytes;
    }
    /// The chunked reply whose head ends at `headEnd`, its body decoded, once its last chunk
    /// is in the buffer.
    std::optional<std::string> takeChunkedReply(std::size_t headEnd) {
        std::string body;
        std::size_t at = headEnd + 4;
        while (true) {
            const auto line = buffer_.find("\r\n", at);
            if (line == std::string::npos) return std::nullopt;
            const std::size_t size = std::stoul(buffer_.substr(at, line - at), nullptr, 16);
            if (size == 0) {
                const auto trailerEnd = buffer_.find("\r\n", line + 2);
                if (trailerEnd == std::string::npos) return std::nullopt;
                std::string reply = buffer_.substr(0, headEnd + 4) + body;
                buffer_.erase(0, trailerEnd + 2);
                return reply;
            }
            if (buffer_.size() < line + 2 + size + 2) return std::nullopt;
            body += buffer_.substr(line + 2, size);
            at = line + 2 + size + 2;
        }
    }

    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    std::string buffer_;
};

/// What the kernel holds at the server's end of a connection. The server runs in the test's
/// process, so its sockets are among ours: a test that must wait until the server has taken
/// what clients sent, or has filled a socket nobody reads, looks there before it moves a
/// virtual clock.
struct ServerEnd {
    int descriptor = -1;    // the server's socket, while it is open
    sockaddr_in peer{};     // the client's address
    int unread = 0;         // bytes the client sent that the server has not read
    int unsent = 0;         // bytes the server wrote that the client has not taken
    bool writable = false;  // whether the server could write more now
};

/// The server's ends of the connections accepted on `port` (on loopback).
inline std::vector<ServerEnd> serverEnds(std::uint16_t port) {
    std::vector<ServerEnd> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const int fd = std::stoi(name);
        ServerEnd end;
        end.descriptor = fd;
        sockaddr_in local{};
        socklen_t n = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n) != 0 || n != sizeof local ||
            local.sin_family != AF_INET || ntohs(local.sin_port) != port)
            continue;
        n = sizeof end.peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&end.peer), &n) != 0) continue;  // the listener
        if (::ioctl(fd, FIONREAD, &end.unread) != 0 || ::ioctl(fd, TIOCOUTQ, &end.unsent) != 0) continue;
        pollfd p{fd, POLLOUT, 0};
        end.writable = ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT);
        out.push_back(end);
    }
    return out;
}

/// The server's end of `client`'s connection to `port`; nullopt once it is closed.
inline std::optional<ServerEnd> serverEndOf(const RawClient& client, std::uint16_t port) {
    sockaddr_in mine{};
    socklen_t length = sizeof mine;
    if (::getsockname(client.descriptor(), reinterpret_cast<sockaddr*>(&mine), &length) != 0) return std::nullopt;
    for (const auto& end : serverEnds(port)) {
        if (end.peer.sin_port == mine.sin_port && end.peer.sin_addr.s_addr == mine.sin_addr.s_addr) return end;
    }
    return std::nullopt;
}

/// Fixes the kernel's buffer for what the server sends at `end` at `bytes`. The kernel would
/// otherwise grow it, a little at each write the server tries, to megabytes: a reply nobody
/// reads would still make progress for as long as a slow machine takes to write them. Fixed,
/// it fills and stays full.
inline bool limitSendBuffer(const ServerEnd& end, int bytes) {
    return ::setsockopt(end.descriptor, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

/// The same for the server's end of `client`'s connection; false while the server has not
/// accepted it yet.
inline bool limitServerSendBuffer(const RawClient& client, std::uint16_t port, int bytes) {
    const auto end = serverEndOf(client, port);
    return end && limitSendBuffer(*end, bytes);
}

inline int statusOf(const std::string& reply) {
    if (reply.size() < 12 || reply.compare(0, 5, "HTTP/") != 0) return 0;
    return std::stoi(reply.substr(9, 3));
}

inline std::optional<std::string> headerOf(const std::string& reply, const std::string& name) {
    const auto end = reply.find("\r\n\r\n");
    const std::string head = RawClient::lower(reply.substr(0, end));
    const auto at = head.find("\r\n" + RawClient::lower(name) + ": ");
    if (at == std::string::npos) return std::nullopt;
    const auto from = at + 4 + name.size();
    return reply.substr(from, reply.find("\r\n", from) - from);
}

inline std::string bodyOf(const std::string& reply) {
    const auto end = reply.find("\r\n\r\n");
    return end == std::string::npos ? "" : reply.substr(end + 4);
}

/// A temporary folder removed at the end.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/zr-webserver-XXXXXX";
        path_ = ::mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& relative, const std::string& content) const {
        const auto p = path_ / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }

private:
    std::filesystem::path path_;
};

inline std::string patternBytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

}  // namespace zr::test
