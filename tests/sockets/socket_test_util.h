// Helpers for the socket tests: a recording delegate and raw loopback peers.
#pragma once
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sockets/QueueSocket.h"
#include "common/RunawayBound.h"

namespace zr::testing {

using platform::Data;
using platform::Error;

inline Data bytes(const std::string& s) { return Data(s.begin(), s.end()); }
inline std::string text(const Data& d) { return std::string(d.begin(), d.end()); }

struct Event {
    std::string kind;  // "connect", "read", "partialRead", "write", "partialWrite", "readTimeout",
                       // "writeTimeout", "closeRead", "disconnect", "accept", "secure"
    std::int32_t tag = 0;
    Data data;
    std::size_t length = 0;
    double elapsed = 0;
    std::string host;
    std::uint16_t port = 0;
    std::optional<Error> error;
    const QueueSocket* socket = nullptr;  // not owned: a test must be able to release a socket
};

/// Records every delegate message; tests wait for them with a real-time bound.
class TestDelegate : public QueueSocketDelegate {
public:
    /// Answers to the timeout questions (default: no extension).
    std::function<double(const Event&)> readTimeoutAnswer = [](const Event&) { return 0.0; };
    std::function<double(const Event&)> writeTimeoutAnswer = [](const Event&) { return 0.0; };
    /// Whether accepted sockets are kept.
    bool keepAccepted = true;

    void add(Event e) {  // NOLINT
        std::lock_guard g(m_);
        events_.push_back(std::move(e));
        cv_.notify_all();
    }
    std::vector<Event> events() const {
        std::lock_guard g(m_);
        return events_;
    }
    std::vector<Event> eventsOf(const std::string& kind) const {
        std::vector<Event> out;
        for (auto& e : events()) {
            if (e.kind == kind) out.push_back(e);
        }
        return out;
    }
    std::size_t count(const std::string& kind) const { return eventsOf(kind).size(); }
    /// Waits until `n` events of `kind` were recorded, which they must (bounded only against a
    /// runaway); returns the n-th.
    Event waitFor(const std::string& kind, std::size_t n = 1, double seconds = kRunawaySeconds) {
        std::unique_lock lk(m_);
        auto has = [&] {
            std::size_t c = 0;
            for (auto& e : events_) c += e.kind == kind;
            return c >= n;
        };
        if (!cv_.wait_for(lk, std::chrono::duration<double>(seconds), has)) {
            ADD_FAILURE() << "timed out waiting for " << n << " x " << kind;
            return Event{};
        }
        std::size_t c = 0;
        for (auto& e : events_) {
            if (e.kind == kind && ++c == n) return e;
        }
        return Event{};
    }
    std::vector<std::shared_ptr<QueueSocket>> accepted() const {
        std::lock_guard g(m_);
        return accepted_;
    }
    void clearAccepted() {
        std::lock_guard g(m_);
        accepted_.clear();
    }

    void socketDidAcceptNewSocket(const SocketPtr& s, const SocketPtr& n) override {
        {
            std::lock_guard g(m_);
            if (keepAccepted) accepted_.push_back(n);
        }
        add({.kind = "accept", .socket = n.get()});
        (void)s;
    }
    void socketDidConnectToHostPort(const SocketPtr& s, const std::string& host, std::uint16_t port) override {
        add({.kind = "connect", .host = host, .port = port, .socket = s.get()});
    }
    void socketDidReadPartialDataOfLengthTag(const SocketPtr& s, std::size_t length, std::int32_t tag) override {
        add({.kind = "partialRead", .tag = tag, .length = length, .socket = s.get()});
    }
    void socketDidReadDataWithTag(const SocketPtr& s, const Data& data, std::int32_t tag) override {
        add({.kind = "read", .tag = tag, .data = data, .socket = s.get()});
    }
    std::optional<double> socketShouldTimeoutReadWithTagElapsedBytesDone(const SocketPtr& s, std::int32_t tag,
                                                                         double elapsed, std::size_t done) override {
        Event e{.kind = "readTimeout", .tag = tag, .length = done, .elapsed = elapsed, .socket = s.get()};
        add(e);
        return readTimeoutAnswer(e);
    }
    void socketDidWritePartialDataOfLengthTag(const SocketPtr& s, std::size_t length, std::int32_t tag) override {
        add({.kind = "partialWrite", .tag = tag, .length = length, .socket = s.get()});
    }
    void socketDidWriteDataWithTag(const SocketPtr& s, std::int32_t tag) override {
        add({.kind = "write", .tag = tag, .socket = s.get()});
    }
    std::optional<double> socketShouldTimeoutWriteWithTagElapsedBytesDone(const SocketPtr& s, std::int32_t tag,
                                                                          double elapsed, std::size_t done) override {
        Event e{.kind = "writeTimeout", .tag = tag, .length = done, .elapsed = elapsed, .socket = s.get()};
        add(e);
        return writeTimeoutAnswer(e);
    }
    void socketDidSecure(const SocketPtr& s) override { add({.kind = "secure", .socket = s.get()}); }
    void socketDidCloseReadStream(const SocketPtr& s) override { add({.kind = "closeRead", .socket = s.get()}); }
    void socketDidDisconnectWithError(const SocketPtr& s, const std::optional<Error>& error) override {
        add({.kind = "disconnect", .error = error, .socket = s.get()});
    }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::vector<Event> events_;
    std::vector<std::shared_ptr<QueueSocket>> accepted_;
};

/// Waits until every block submitted to `q` so far has run.
inline void drain(const std::shared_ptr<platform::DispatchQueue>& q) { q->sync([] {}); }

/// A blocking raw TCP listener on 127.0.0.1 (or ::1).
class RawListener {
public:
    explicit RawListener(bool v6 = false, int backlog = 16) {
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (v6) {
            sockaddr_in6 sa{};
            sa.sin6_family = AF_INET6;
            sa.sin6_addr = in6addr_loopback;
            ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
            socklen_t len = sizeof sa;
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
            port_ = ntohs(sa.sin6_port);
        } else {
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
            socklen_t len = sizeof sa;
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
            port_ = ntohs(sa.sin_port);
        }
        ::listen(fd_, backlog);
    }
    ~RawListener() { ::close(fd_); }
    std::uint16_t port() const { return port_; }
    int fd() const { return fd_; }
    /// Accepts one connection (blocking, at most `seconds`); -1 on timeout.
    int accept(double seconds = kRunawaySeconds) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(seconds * 1000)) != 1) return -1;
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        int on = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return c;
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

/// A blocking raw TCP connection to 127.0.0.1:port (or [::1]:port); -1 on failure.
inline int rawConnect(std::uint16_t port, bool v6 = false) {
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int rc;
    if (v6) {
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_addr = in6addr_loopback;
        sa.sin6_port = htons(port);
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    } else {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(port);
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    }
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

inline void sendAll(int fd, const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
        const ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += static_cast<std::size_t>(n);
    }
}

/// Reads exactly n bytes (blocking, bounded by `seconds`); fewer at end of stream or timeout.
inline std::string recvExactly(int fd, std::size_t n, double seconds = kRunawaySeconds) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) != 1) continue;
        char buf[65536];
        const ssize_t r = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        if (r <= 0) break;
        out.append(buf, static_cast<std::size_t>(r));
    }
    return out;
}

/// Number of open socket descriptors of this process (other descriptors, such as those the
/// platform makes once per process or per clock, do not count).
inline int openDescriptorCount() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(d)) {
            char link[256];
            const std::string path = std::string("/proc/self/fd/") + e->d_name;
            const ssize_t len = ::readlink(path.c_str(), link, sizeof link - 1);
            if (len > 0 && std::string(link, static_cast<std::size_t>(len)).rfind("socket:", 0) == 0) ++n;
        }
        ::closedir(d);
    }
    return n;
}

/// Waits (bounded only against a runaway) until at most `expected` socket descriptors are open; returns
/// the last count. Closes happen on socket queues, a moment after the operation that caused
/// them (sockets of an earlier test may still be closing, so fewer is fine).
inline int waitForDescriptorCount(int expected, double seconds = kRunawaySeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int n = openDescriptorCount();
    while (n > expected && std::chrono::steady_clock::now() < deadline) {
        ::usleep(2000);
        n = openDescriptorCount();
    }
    return n;
}

}  // namespace zr::testing
