// A scripted RFB server on loopback for the connection tests: accepts one client and runs
// a script on its descriptor in a thread of its own; afterwards collects what the client
// sends, split into client messages.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MemoryStream.h"
#include "common/Loopback.h"
#include "common/RunawayBound.h"

namespace zr::testing {

class ScriptedPeer {
public:
    /// What the script can do with the client.
    struct Client {
        int fd;
        std::atomic<bool>* resetAfterScript = nullptr;
        bool send(const Bytes& b) const {
            std::size_t done = 0;
            while (done < b.size()) {
                const ssize_t n = ::send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
                if (n <= 0) return false;
                done += static_cast<std::size_t>(n);
            }
            return true;
        }
        bool send(const std::string& s) const { return send(bytesOf(s)); }
        /// Ends the connection from the server's side (FIN).
        bool close() const {
            ::shutdown(fd, SHUT_RDWR);
            return true;
        }
        /// Ends the connection with a reset as soon as the script returns, without reading
        /// what the client still sends: a client that keeps writing could otherwise keep the
        /// reading loop busy and the connection open.
        bool reset() const {
            const linger l{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            *resetAfterScript = true;
            return true;
        }
        /// Receives exactly n bytes (empty on failure: the client closed, or sent nothing for
        /// `timeoutMs`, by default the runaway bound; the peer's end wakes a waiting script).
        Bytes recv(std::size_t n, int timeoutMs = static_cast<int>(kRunawaySeconds * 1000)) const {
            Bytes out(n);
            std::size_t done = 0;
            while (done < n) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, timeoutMs) <= 0) return {};
                const ssize_t r = ::recv(fd, out.data() + done, n - done, 0);
                if (r <= 0) return {};
                done += static_cast<std::size_t>(r);
            }
            return out;
        }
    };
    using Script = std::function<bool(const Client&)>;

    explicit ScriptedPeer(Script script) : script_(std::move(script)) {
        listenFd_ = zr::testing::listenOnLoopback(4, &port_);
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedPeer() {
        stop_ = true;
        ::shutdown(listenFd_, SHUT_RDWR);
        closeClient();
        thread_.join();
        ::close(listenFd_);
    }

    std::string port() const { return std::to_string(port_); }

    /// Closes the client connection (the server going away).
    void closeClient() {
        std::lock_guard lock(m_);
        if (clientFd_ >= 0) {
            ::shutdown(clientFd_, SHUT_RDWR);
        }
    }
    /// Resets the connection (RST instead of FIN).
    void resetClient() {
        std::lock_guard lock(m_);
        if (clientFd_ >= 0) {
            // No FIN: the receiving thread wakes, closes the descriptor, and the zero linger
            // time makes that close a reset.
            linger l{1, 0};
            ::setsockopt(clientFd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            ::shutdown(clientFd_, SHUT_RD);
        }
    }

    /// Client messages received after the script (each a whole message: KeyEvent 8 bytes,
    /// PointerEvent 6, FramebufferUpdateRequest 10, ZorvoVNC 23/24 8, 25 6, 0x58 frames).
    std::vector<Bytes> messages() const {
        std::lock_guard lock(m_);
        return messages_;
    }
    /// Waits until at least n messages arrived (bounded only against a client that never sends).
    bool waitForMessages(std::size_t n, double seconds = kRunawaySeconds) const {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return messages_.size() >= n; });
    }
    /// Waits until the client closed the connection.
    bool waitForClose(double seconds = kRunawaySeconds) const {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return closed_; });
    }
    bool scriptPassed() const {
        std::lock_guard lock(m_);
        return scriptPassed_;
    }
    /// Bytes the client sent that form no whole known message.
    bool malformed() const {
        std::lock_guard lock(m_);
        return malformed_;
    }

private:
    void run() {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        {
            std::lock_guard lock(m_);
            clientFd_ = fd;
        }
        const bool ok = script_(Client{fd, &resetAfterScript_});
        {
            std::lock_guard lock(m_);
            scriptPassed_ = ok;
        }
        Bytes pending;
        std::uint8_t buf[4096];
        while (!stop_ && !resetAfterScript_) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            std::lock_guard lock(m_);
            pending.insert(pending.end(), buf, buf + n);
            std::size_t at = 0;
            while (at < pending.size()) {
                const std::size_t left = pending.size() - at;
                std::size_t len = 0;
                switch (pending[at]) {
                    case 3: len = 10; break;
                    case 4:
                    case 23:
                    case 24: len = 8; break;
                    case 5:
                    case 25: len = 6; break;
                    case 0x58:  // ZorvoVNC extension frame: 4-byte head with the payload length
                        len = left < 4 ? 4
                                       : 4 + (static_cast<std::size_t>(pending[at + 2]) << 8 | pending[at + 3]);
                        break;
                    default:
                        malformed_ = true;
                        len = left;
                        break;
                }
                if (left < len) break;
                const auto from = pending.begin() + static_cast<long>(at);
                messages_.emplace_back(from, from + static_cast<long>(len));
                at += len;
            }
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(at));
            cv_.notify_all();
        }
        std::lock_guard lock(m_);
        closed_ = true;
        ::close(fd);
        clientFd_ = -1;
        cv_.notify_all();
    }

    Script script_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> resetAfterScript_{false};
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    int clientFd_ = -1;
    bool scriptPassed_ = false;
    bool closed_ = false;
    bool malformed_ = false;
    std::vector<Bytes> messages_;
};

/// The server side of a 3.8 handshake with security None and a 1440 x 900 screen.
inline bool plainServer38(const ScriptedPeer::Client& c, std::uint16_t w = 1440, std::uint16_t h = 900,
                          const std::string& version = "RFB 003.008\n") {
    return c.send(version) && c.recv(12).size() == 12 && c.send(Bytes{1, 1}) && c.recv(1) == Bytes{1} &&
           c.send(Bytes{0, 0, 0, 0}) && c.recv(1) == Bytes{1} && c.send(serverInit(w, h));
}

/// Key event and pointer event bytes as the client sends them.
inline Bytes keyBytes(bool down, std::uint16_t sym) {
    return {4,
            static_cast<std::uint8_t>(down),
            0,
            0,
            0,
            0,
            static_cast<std::uint8_t>(sym >> 8),
            static_cast<std::uint8_t>(sym)};
}
inline Bytes pointerBytes(std::uint8_t mask, int x, int y, std::uint8_t type = 5) {
    return {type,
            mask,
            static_cast<std::uint8_t>(x >> 8),
            static_cast<std::uint8_t>(x),
            static_cast<std::uint8_t>(y >> 8),
            static_cast<std::uint8_t>(y)};
}

}  // namespace zr::testing
