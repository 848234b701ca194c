// Touch-to-wire latency: from a touch move delivered to the trackpad surface to its RFB
// PointerEvent arriving at a loopback peer (the surface accelerates the step, queues it on its
// operation queue, whose thread hands it to VncConnection, which writes it), over 10 000 moves
// spaced beyond the pointer interval (so the throttle never holds one back). Beside it, in the
// same run and interleaved with it, the floor: the same 6 bytes written straight to another
// loopback connection to the same peer, timed to their arrival the same way. A third figure
// shows where the difference goes: an empty block handed to the surface's operation queue,
// after a pause, timed until it runs (the one thread hop the touch path has and the floor has
// not).
// Prints p50 and p99 of all three and the ratios of the first two.
#include <benchmark/benchmark.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "BenchFigure.h"
#include "BenchSignal.h"
#include "common/FakeAppServices.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "remote/ScriptedPeer.h"
#include "remote/VncConnection.h"
#include "trackpad/TrackpadView.h"
#include "ui/TouchScript.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMoves = 10000;
constexpr auto kSpacing = std::chrono::microseconds(5500);  // the pointer interval is 5 ms

/// A peer that completes a 3.8 None handshake with each of its two clients (the connection,
/// then the plain socket), then stamps the arrival of every 6 bytes from either.
class StampingPeer {
public:
    StampingPeer() { listenFd_ = zr::testing::listenOnLoopback(4, &port_); }
    ~StampingPeer() {
        ::shutdown(listenFd_, SHUT_RDWR);
        for (auto& t : threads_) t.join();
        ::close(listenFd_);
    }
    int port() const { return port_; }
    /// Accepts one client on a thread of its own: handshake when asked, then counting.
    void acceptOne(bool handshake) {
        threads_.emplace_back([this, handshake] {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            zr::testing::ScriptedPeer::Client c{fd};
            if (handshake && !zr::testing::plainServer38(c)) return;
            char buf[65536];
            long pending = 0;
            for (;;) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                if (!counting.load()) continue;  // what the client sends while it settles
                const auto now = Clock::now();
                pending += n;
                while (pending >= 6) {
                    pending -= 6;
                    arrival = now;
                    arrived.set();
                }
            }
            ::close(fd);
        });
    }

    std::atomic<bool> counting{false};
    Clock::time_point arrival;  // written before `arrived` is set, read after waiting on it
    zr::bench::Signal arrived;

private:
    int listenFd_;
    std::uint16_t port_ = 0;
    std::vector<std::thread> threads_;
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

std::vector<double> g_touch, g_floor, g_hop;

void BM_TouchToWire(benchmark::State& state) {
    using namespace zr;
    StampingPeer peer;
    const auto home = std::filesystem::temp_directory_path() / ("zr-trackpad-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    auto services = testing::FakeAppServices::install(home.string());
    // The application's delegate hands out the real connection.
    struct Services : testing::FakeAppServices {
        std::shared_ptr<RemoteConnection> conn() override { return real; }
        std::shared_ptr<VncConnection> real;
    };
    auto app = std::make_shared<Services>();
    app->settingsStore = services->settingsStore;
    app->real = VncConnection::create();
    ui::UIApplication::sharedApplication().setDelegate(app);

    peer.acceptOne(true);
    std::atomic<bool> ok{false};
    auto token = std::make_shared<int>(0);
    platform::NotificationCenter::defaultCenter().addObserver(token, "ConnectionSuccess", {},
                                                              [&](const auto&) { ok = true; });
    app->real->connectToHostOnPort("127.0.0.1", std::to_string(peer.port()));
    platform::RunLoop::main().runUntil([&] { return ok.load(); }, 10.0);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    if (!ok) {
        state.SkipWithError("connection failed");
        return;
    }
    peer.acceptOne(false);
    const int plain = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(peer.port()));
        ::connect(plain, reinterpret_cast<sockaddr*>(&a), sizeof a);
        int one = 1;
        ::setsockopt(plain, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }

    auto view = TrackpadView::create(ui::CGRectMake(0, 0, 310, 380));
    view->trackpadInit();
    view->setTrackingSpeed(2.5f);
    ui::TouchDriver driver(view);
    auto step = [&](int i) {
        // One point right, one left: the pointer stays put, every event is a step of 1.
        driver.sendTouchSteps({{1, ui::UITouchPhase::Moved, {150.0 + (i % 2), 200}, 0, 0}});
    };
    driver.sendTouchSteps({{1, ui::UITouchPhase::Began, {150, 200}, 0, 0}});
    step(1);  // a finger moves from its second move event on
    view->operationQueue().waitUntilAllOperationsAreFinished();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the handshake's own messages
    peer.counting = true;

    const std::uint8_t bytes[6] = {5, 0, 0, 100, 0, 100};
    for (auto _ : state) {
        g_touch.clear();
        g_floor.clear();
        g_hop.clear();
        auto last = Clock::now();
        for (int i = 0; i < kMoves; ++i) {
            std::this_thread::sleep_until(last + kSpacing);
            const auto t0 = Clock::now();
            step(i);
            peer.arrived.waitFor(1);
            // The next move comes a pointer interval and more after this one went out.
            last = peer.arrival;
            g_touch.push_back(std::chrono::duration<double, std::micro>(peer.arrival - t0).count());

            const auto f0 = Clock::now();
            ::send(plain, bytes, sizeof bytes, MSG_NOSIGNAL);
            peer.arrived.waitFor(1);
            g_floor.push_back(std::chrono::duration<double, std::micro>(peer.arrival - f0).count());

            // After a pause, as a touch move finds the queue's thread asleep.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            Clock::time_point ran;
            zr::bench::Signal hopped;
            const auto h0 = Clock::now();
            view->operationQueue().addOperationWithBlock([&] {
                ran = Clock::now();
                hopped.set();
            });
            hopped.waitFor(1);
            g_hop.push_back(std::chrono::duration<double, std::micro>(ran - h0).count());
        }
    }
    state.counters["touch_p50_us"] = percentile(g_touch, 0.5);
    state.counters["touch_p99_us"] = percentile(g_touch, 0.99);
    state.counters["floor_p50_us"] = percentile(g_floor, 0.5);
    state.counters["floor_p99_us"] = percentile(g_floor, 0.99);

    view->clearAllTouches();
    view.reset();
    app->real->disconnect();
    ::shutdown(plain, SHUT_RDWR);
    ::close(plain);
    ui::UIApplication::sharedApplication().setDelegate(std::weak_ptr<ui::UIApplicationDelegate>());
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}
BENCHMARK(BM_TouchToWire)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_touch.empty()) return 1;
    const double t50 = percentile(g_touch, 0.5), t99 = percentile(g_touch, 0.99);
    const double f50 = percentile(g_floor, 0.5), f99 = percentile(g_floor, 0.99);
    std::printf("\n%d touch moves, each to its PointerEvent at a loopback peer (microseconds):\n", kMoves);
    std::printf("  touch to wire: p50 %.1f, p99 %.1f\n", t50, t99);
    std::printf("  floor (the same 6 bytes written straight to a loopback socket): p50 %.1f, p99 %.1f\n", f50, f99);
    std::printf("  ratio: p50 %.2fx, p99 %.2fx; goal p99 < 1000 us and within 5x the floor\n", t50 / f50, t99 / f99);
    std::printf("  hand-off of an empty block to the surface's operation queue: p50 %.1f, p99 %.1f\n",
                percentile(g_hop, 0.5), percentile(g_hop, 0.99));
    zr::bench::printFigure("trackpad: touch to wire p99, us", t99, f99, t99 / f99, "< 1000 us and <= 5x",
                           t99 < 1000 && t99 / f99 <= 5);
    zr::bench::printFigure("trackpad: touch to wire p50, us", t50, f50, t50 / f50, "", zr::bench::Holds::kNoGoal);
    return 0;
}
