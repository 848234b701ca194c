// Helpers for the run-loop socket tests: recording delegates, raw loopback peers the test
// drives byte by byte, and peer processes (socat, openssl, python) that are always stopped.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "platform/RunLoop.h"
#include "sockets/LoopSocket.h"
#include "sockets/LoopSocketAddress.h"
#include "sockets/LoopUdpSocket.h"
#include "common/RunawayBound.h"

extern char** environ;

namespace zr::loop_testing {

inline platform::Data bytes(const std::string& s) { return platform::Data(s.begin(), s.end()); }
inline std::string text(const platform::Data& d) { return std::string(d.begin(), d.end()); }

/// The socket address of a numeric host ("127.0.0.1", "::1") and port.
inline sockaddr_storage sockAddr(const std::string& host, std::uint16_t port, socklen_t* len = nullptr) {
    std::optional<sockaddr_storage> a4, a6;
    loopSocketResolve(host, port, SOCK_STREAM, false, a4, a6);
    sockaddr_storage ss = a4 ? *a4 : *a6;
    if (len) *len = ss.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    return ss;
}
/// The same as the bytes a connect-by-address call takes.
inline platform::Data addressData(const std::string& host, std::uint16_t port) {
    return loopSocketAddressData(sockAddr(host, port));
}
/// The local port a descriptor is bound to.
inline std::uint16_t boundPort(int fd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    return loopSocketPortFromAddress(loopSocketAddressData(ss));
}

inline bool runUntil(const std::function<bool()>& cond, double seconds = testing::kRunawaySeconds) {
    return platform::RunLoop::current().runUntil(cond, seconds);
}
/// Runs a few passes of the current loop without waiting for anything in particular.
inline void spin(int passes = 5) {
    for (int i = 0; i < passes; ++i) platform::RunLoop::current().runUntil([] { return false; }, 0.002);
}

/// Records every delegate call as a line; keeps accepted sockets alive.
class TcpRecorder : public LoopSocketDelegate {
public:
    std::vector<std::string> events;
    std::vector<std::pair<long, std::string>> reads;
    std::vector<std::shared_ptr<LoopSocket>> accepted;
    std::optional<platform::Error> lastError;
    std::optional<platform::Data> unreadAtClose;
    bool willConnectAnswer = true;
    double readExtension = 0;
    std::vector<double> readElapsed;
    std::vector<std::uint64_t> partialReads;
    std::vector<std::uint64_t> partialWrites;
    std::function<void(LoopSocket&, const LoopReadData&, long)> onRead;

    void onSocketDidAcceptNewSocket(LoopSocket&, std::shared_ptr<LoopSocket> s) override {
        events.push_back("accept");
        accepted.push_back(std::move(s));
    }
    bool onSocketWillConnect(LoopSocket&) override {
        events.push_back("willConnect");
        return willConnectAnswer;
    }
    void onSocketDidConnectToHostPort(LoopSocket&, const std::string& host, std::uint16_t) override {
        events.push_back("connect " + host);
    }
    void onSocketDidReadDataWithTag(LoopSocket& s, const LoopReadData& d, long tag) override {
        events.push_back("read " + std::to_string(tag));
        reads.emplace_back(tag, d.string());
        if (onRead) onRead(s, d, tag);
    }
    void onSocketDidReadPartialDataOfLengthTag(LoopSocket&, std::uint64_t n, long) override { partialReads.push_back(n); }
    double onSocketShouldTimeoutReadWithTagElapsedBytesDone(LoopSocket&, long, double elapsed, std::uint64_t) override {
        readElapsed.push_back(elapsed);
        double e = readExtension;
        readExtension = 0;
        return e;
    }
    void onSocketDidWriteDataWithTag(LoopSocket&, long tag) override { events.push_back("wrote " + std::to_string(tag)); }
    void onSocketDidWritePartialDataOfLengthTag(LoopSocket&, std::uint64_t n, long) override { partialWrites.push_back(n); }
    void onSocketDidSecure(LoopSocket&) override { events.push_back("secure"); }
    void onSocketWillDisconnectWithError(LoopSocket& s, const std::optional<platform::Error>& e) override {
        events.push_back("willDisconnect " + (e ? e->domain + " " + std::to_string(e->code) : std::string("none")));
        lastError = e;
        unreadAtClose = s.unreadData();
    }
    void onSocketDidDisconnect(LoopSocket&) override { events.push_back("disconnect"); }

    bool has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
    std::size_t count(const std::string& e) const { return std::count(events.begin(), events.end(), e); }
};

/// A thread running its own run loop until destroyed.
class WorkerLoop {
public:
    WorkerLoop() {
        thread_ = std::thread([this] {
            {
                std::lock_guard g(m_);
                loop_ = platform::RunLoop::currentPtr();
            }
            cv_.notify_all();
            while (!stop_) platform::RunLoop::current().runUntil([this] { return stop_.load(); }, 0.05);
        });
        std::unique_lock lk(m_);
        cv_.wait(lk, [this] { return loop_ != nullptr; });
    }
    ~WorkerLoop() {
        stop_ = true;
        thread_.join();
    }
    const std::shared_ptr<platform::RunLoop>& loop() const { return loop_; }
    /// Runs `fn` on the worker and waits for it.
    void run(std::function<void()> fn) { loop_->performOnThread(std::move(fn), true); }

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::condition_variable cv_;
    std::shared_ptr<platform::RunLoop> loop_;  // set once by the worker, before the constructor returns
};

/// A plain blocking loopback socket the test drives directly.
class RawPeer {
public:
    RawPeer() = default;
    explicit RawPeer(int fd) : fd_(fd) {}
    RawPeer(RawPeer&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    RawPeer& operator=(RawPeer&& o) noexcept {
        std::swap(fd_, o.fd_);
        return *this;
    }
    ~RawPeer() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }
    static RawPeer connectTo(const std::string& host, std::uint16_t port) {
        bool v6 = host.find(':') != std::string::npos;
        int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t len;
        sockaddr_storage ss = sockAddr(host, port, &len);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
            ::close(fd);
            return RawPeer();
        }
        return RawPeer(fd);
    }
    void send(const std::string& s) const { (void)::send(fd_, s.data(), s.size(), MSG_NOSIGNAL); }
    /// Reads what arrives within `seconds` (stops early once `want` bytes are there).
    std::string receive(std::size_t want, double seconds = testing::kRunawaySeconds) const {
        std::string out;
        int ms = static_cast<int>(seconds * 1000);
        while (out.size() < want) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, ms) <= 0) break;
            char buf[65536];
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
    /// True when the peer closed (recv gives 0) within `seconds`.
    bool closedByPeer(double seconds = testing::kRunawaySeconds) const {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) return false;
        char b;
        return ::recv(fd_, &b, 1, MSG_PEEK) == 0;
    }

private:
    int fd_ = -1;
};

/// A listening loopback socket for raw peers.
class RawListener {
public:
    explicit RawListener(bool v6 = false, int backlog = 16) {
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t len;
        sockaddr_storage ss = sockAddr(v6 ? "::1" : "127.0.0.1", 0, &len);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&ss), len);
        ::listen(fd_, backlog);
        port_ = boundPort(fd_);
    }
    ~RawListener() { ::close(fd_); }
    std::uint16_t port() const { return port_; }
    /// Accepts and closes every connection waiting now.
    void drain() {
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) return;
            int nfd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (nfd < 0) return;
            ::close(nfd);
        }
    }
    /// Accepts one connection, waiting (real time) while the run loop keeps running.
    RawPeer accept(double seconds = testing::kRunawaySeconds) {
        int nfd = -1;
        runUntil(
            [&] {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 0) > 0) nfd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                return nfd >= 0;
            },
            seconds);
        return RawPeer(nfd);
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

/// A peer process, killed and reaped when the object goes away.
class Process {
public:
    /// Starts argv[0] (found on PATH). Output goes nowhere unless `stdoutPath` is given; input
    /// comes from `stdinPath` (default /dev/null).
    explicit Process(std::vector<std::string> argv, bool quiet = true, const std::string& stdinPath = "/dev/null",
                     const std::string& stdoutPath = {}) {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        if (!stdoutPath.empty()) {
            posix_spawn_file_actions_addopen(&fa, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        } else if (quiet) {
            posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        }
        if (quiet) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 0, stdinPath.c_str(), O_RDONLY, 0);
        if (posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Process() { stop(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    bool running() const { return pid_ > 0; }
    /// Asks the process to end; one that has not ended within five seconds is killed. (A peer
    /// whose signal handler logs can hang for good when the signal lands inside its own
    /// logging or allocation, as socat did on a loaded machine.)
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 500; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            ::usleep(10000);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    /// Waits (real time, bounded) for the process to end by itself; returns its exit status.
    std::optional<int> wait(double seconds = testing::kRunawaySeconds) {
        for (int i = 0; i < seconds * 100; ++i) {
            int st = 0;
            pid_t r = ::waitpid(pid_, &st, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            }
            platform::RunLoop::current().runUntil([] { return false; }, 0.01);
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
};

/// Whether something accepts TCP connections on 127.0.0.1 (or ::1) at `port`.
inline bool waitForTcpPort(const std::string& host, std::uint16_t port, double seconds = testing::kRunawaySeconds) {
    for (int i = 0; i < seconds * 50; ++i) {
        if (RawPeer::connectTo(host, port).fd() >= 0) return true;
        ::usleep(20000);
    }
    return false;
}

/// A free loopback TCP or UDP port (bound and released at once).
inline std::uint16_t freePort(int type = SOCK_STREAM) {
    int fd = ::socket(AF_INET, type, 0);
    socklen_t len;
    sockaddr_storage ss = sockAddr("127.0.0.1", 0, &len);
    ::bind(fd, reinterpret_cast<sockaddr*>(&ss), len);
    std::uint16_t port = boundPort(fd);
    ::close(fd);
    return port;
}

inline int openDescriptorCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

}  // namespace zr::loop_testing
