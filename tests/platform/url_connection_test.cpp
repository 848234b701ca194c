// URLConnection against a peer whose body never ends, sent as fast as loopback takes it, while
// the thread that asked for it is busy: what the worker reads ahead stays bounded, and the
// transfer carries on (not failed as idle) once the thread takes its data again.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "common/Loopback.h"
#include "common/ProcessFootprint.h"
#include "platform/RunLoop.h"
#include "platform/URLConnection.h"
#include "common/RunawayBound.h"

namespace zr::platform {
namespace {

/// Takes one connection, reads its request head and answers 200 with a body that never ends,
/// 64 KiB at a time, counting what the kernel took.
class EndlessBodyPeer {
public:
    EndlessBodyPeer() {
        listener_ = zr::testing::listenOnLoopback(1, &port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~EndlessBodyPeer() {
        stop_ = true;
        thread_.join();
        if (listener_ >= 0) ::close(listener_);
    }
    std::uint16_t port() const { return port_; }
    std::int64_t sent() const { return sent_.load(); }
    bool closedByClient() const { return closed_.load(); }

private:
    void serve() {
        pollfd p{listener_, POLLIN, 0};
        while (!stop_ && ::poll(&p, 1, 100) == 0) {
        }
        if (stop_) return;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
        ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        const std::vector<char> piece(64 * 1024, 'x');
        pollfd out{fd, POLLOUT, 0};
        while (!stop_) {
            if (::poll(&out, 1, 100) <= 0) continue;
            const ssize_t n = ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) {
                closed_ = true;
                break;
            }
            sent_ += n;
        }
        ::close(fd);
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false}, closed_{false};
    std::atomic<std::int64_t> sent_{0};
};

class BodyCounter : public URLConnectionDelegate {
public:
    std::int64_t received = 0;
    bool failed = false, responded = false;
    void connectionDidReceiveResponse(URLConnection&, const URLResponse&) override { responded = true; }
    void connectionDidReceiveData(URLConnection&, const Data& data) override {
        received += static_cast<std::int64_t>(data.size());
    }
    void connectionDidFinishLoading(URLConnection&) override {}
    void connectionDidFailWithError(URLConnection&, const Error&) override { failed = true; }
};

TEST(URLConnectionBackPressure, AnEndlessBodyWaitsForABusyThreadAndGoesOnAfter) {
    EndlessBodyPeer peer;
    ASSERT_GT(peer.port(), 0);
    const URLLoadingSettings saved = URLLoadingSettings::current();
    URLLoadingSettings settings = saved;
    settings.idleTimeoutSeconds = 1;  // shorter than the busy spell: a stalled read must not count
    URLLoadingSettings::setCurrent(settings);

    auto counter = std::make_shared<BodyCounter>();
    URLRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/endless";
    auto connection = URLConnection::connectionWithRequest(request, counter);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return counter->received > 0; }, zr::testing::kRunawaySeconds));

    // The thread is busy and takes nothing; the peer can send only what the bound and the
    // sockets' buffers hold (without the bound, gigabytes a second on loopback).
    zr::testing::FootprintWatch footprint;
    const std::int64_t sentBefore = peer.sent();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    footprint.sample();
    const std::int64_t sentWhileBusy = peer.sent() - sentBefore;
    std::printf("[ busy thread ] the peer sent %.1f MiB in 2.5 s; resident %.0f -> %.0f MiB\n",
                static_cast<double>(sentWhileBusy) / 1048576, footprint.residentAtStart, footprint.residentPeak);
    EXPECT_LT(sentWhileBusy, std::int64_t{48} << 20);
    EXPECT_LT(footprint.residentGrowth(), 48 + zr::testing::kSanitizerResidentMiB) << "MiB";

    // Taking its data again, the thread gets far more than the bound: the transfer resumed.
    const std::int64_t receivedBefore = counter->received;
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return counter->received > receivedBefore + (64 << 20); },
                                         zr::testing::kRunawaySeconds))
        << "received " << counter->received - receivedBefore << " bytes after the busy spell";
    EXPECT_FALSE(counter->failed) << "a transfer held back by the thread is not idle";

    connection->cancel();
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return peer.closedByClient(); }, zr::testing::kRunawaySeconds)) << "the socket is closed";
    URLLoadingSettings::setCurrent(saved);
}

}  // namespace
}  // namespace zr::platform
