// A UDP listener on port 7 for the Wake-on-LAN tests: bound in the calling thread's network
// namespace, so a test can make it inside a namespace of its own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace zr::testing {

class DatagramListener {
public:
    /// Binds `address` (dotted) : `port`; check ok() / error().
    DatagramListener(const char* address, std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, address, &a.sin_addr);
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        ::setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) error_ = std::strerror(errno);
    }
    ~DatagramListener() {
        if (fd_ >= 0) ::close(fd_);
    }
    DatagramListener(const DatagramListener&) = delete;
    DatagramListener& operator=(const DatagramListener&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    struct Datagram {
        std::vector<std::uint8_t> bytes;
        std::string from;
        /// The destination address in the packet's header (a broadcast address shows here).
        std::string to;
    };
    /// The next datagram, waiting at most `timeoutMs`.
    std::optional<Datagram> receive(int timeoutMs = 2000) const {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
        Datagram d;
        d.bytes.resize(2048);
        sockaddr_in from{};
        iovec iov{d.bytes.data(), d.bytes.size()};
        alignas(cmsghdr) char control[256];
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd_, &msg, 0);
        if (n < 0) return std::nullopt;
        d.bytes.resize(static_cast<std::size_t>(n));
        d.from = text(from.sin_addr);
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                d.to = text(info.ipi_addr);
            }
        return d;
    }

private:
    static std::string text(in_addr a) {
        char out[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &a, out, sizeof out);
        return out;
    }
    int fd_ = -1;
    std::string error_;
};

}  // namespace zr::testing
