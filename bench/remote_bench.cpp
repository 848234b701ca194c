// 10 000 key press/release pairs from VncConnection (typed: both in one write; and, for
// comparison, each in a write of its own) and from libvncclient (SendKeyEvent), in the same run:
//  (a) into a TigerVNC Xvnc desktop, timed until the answer to a FramebufferUpdateRequest sent
//      after the last release has arrived (Xvnc injects the keys before it answers);
//  (b) into a loopback peer that completes the handshake and discards everything, which
//      measures the clients' own cost.
// Each is repeated; the medians and their ratio (ours / libvncclient) are printed at the end.
#include <benchmark/benchmark.h>
#include <rfb/rfbclient.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "BenchFigure.h"
#include "common/RealServers.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "remote/ScriptedPeer.h"
#include "remote/VncConnection.h"

namespace {

using Clock = std::chrono::steady_clock;
// Every timed iteration sends this many presses and as many releases, so 20000 key events. The
// same constant drives both clients, which keeps their times comparable.
constexpr int kPairs = 10000;
constexpr std::uint16_t kKeysym = 0x0061;  // 'a'

// Seconds per iteration, filed under a label such as "xvnc ours". All rounds of a benchmark append
// to the same label, so main can take one median over them. Benchmarks run one after another on
// the main thread, so there is no lock.
std::map<std::string, std::vector<double>> g_times;

/// A peer that completes a 3.8 None handshake for every client and then discards its bytes.
class DiscardingPeer {
public:
    // The socket is listening and the port known before the accept thread starts, so a client may
    // connect as soon as the constructor returns.
    DiscardingPeer() {
        listenFd_ = zr::testing::listenOnLoopback(16, &port_);
        thread_ = std::thread([this] {
            for (;;) {
                const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) return;
                // One detached thread per client lets the next accept go ahead at once. It
                // captures only the descriptor, by value, so it uses nothing of the peer object
                // and may outlive it.
                std::thread([fd] {
                    zr::testing::ScriptedPeer::Client c{fd};
                    if (zr::testing::plainServer38(c)) {
                        char buf[65536];
                        // Reads until the client closes or an error occurs. Constant draining
                        // keeps the socket buffers from filling up, which would otherwise make the
                        // sender's writes block and count in its time.
                        while (::recv(fd, buf, sizeof buf, 0) > 0) {}
                    }
                    ::close(fd);
                }).detach();
            }
        });
    }
    // Shutting the listening socket down makes the blocked accept fail, which ends the loop and
    // lets the join return. The descriptor is closed only after that, so its number cannot be
    // reused while the thread still accepts on it.
    ~DiscardingPeer() {
        ::shutdown(listenFd_, SHUT_RDWR);
        thread_.join();
        ::close(listenFd_);
    }
    int port() const { return port_; }

private:
    int listenFd_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// Benchmark functions receive only their State, so the two servers reach them through these
// pointers. Both point to locals of main, set before any benchmark runs.
zr::testing::XvncServer* g_xvnc = nullptr;
DiscardingPeer* g_peer = nullptr;

// --- ours --------------------------------------------------------------------------------

std::shared_ptr<zr::VncConnection> connectOurs(const std::string& port) {
    // Returns a connection that has reported success, or null if 10 seconds pass without the
    // notification.
    auto conn = zr::VncConnection::create();
    std::atomic<bool> ok{false};
    auto token = std::make_shared<int>(0);
    zr::platform::NotificationCenter::defaultCenter().addObserver(token, "ConnectionSuccess", {},
                                                                  [&](const auto&) { ok = true; });
    conn->connectToHostOnPort("127.0.0.1", port);
    // Runs the main loop on this thread while waiting, until the observer sets the flag or the
    // time is up.
    zr::platform::RunLoop::main().runUntil([&] { return ok.load(); }, 10.0);
    // The observer holds a reference to the local flag, so it must be gone before this function
    // returns.
    zr::platform::NotificationCenter::defaultCenter().removeObserver(token);
    return ok ? conn : nullptr;
}

// Spins until the update counter passes `before`. The caller must read the counter before sending
// the request: read afterwards, it could already include the answer, and the wait would go on for
// an update nobody asked for.
void waitForUpdate(const zr::VncConnection& conn, std::uint64_t before) {
    while (conn.framebufferUpdatesReceived() <= before) std::this_thread::yield();
}

// `apart`: each press and release in a write of its own, as a key held down and let go goes.
void oursInto(benchmark::State& state, const std::string& port, bool awaitUpdate, const std::string& key,
              bool apart = false) {
    auto conn = connectOurs(port);
    if (!conn) {
        state.SkipWithError("connection failed");
        return;
    }
    if (awaitUpdate) {  // a first update, so that later ones are the answers we wait for
        const auto before = conn->framebufferUpdatesReceived();
        conn->sendFrameBufferUpdateRequest();
        waitForUpdate(*conn, before);
    }
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto before = conn->framebufferUpdatesReceived();
        if (apart) {
            for (int i = 0; i < kPairs; ++i) {
                conn->pressKeySym(kKeysym);
                conn->releaseKeySym(kKeysym);
            }
        } else {
            // A typed key: its press and release leave in one write.
            for (int i = 0; i < kPairs; ++i) conn->tapKeySym(kKeysym);
        }
        if (awaitUpdate) {
            conn->sendFrameBufferUpdateRequest();
            waitForUpdate(*conn, before);
        }
        // With `awaitUpdate` the time includes the server's handling of the keys; without it, it
        // ends once the send calls have returned, whatever the peer has read by then.
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(s);
        g_times[key].push_back(s);
    }
    conn->disconnect();
}

// --- libvncclient --------------------------------------------------------------------------

std::atomic<int> g_finishedUpdates{0};
// Called from within HandleRFBServerMessage, so the count moves only while a caller pumps
// messages.
void finishedUpdate(rfbClient*) { ++g_finishedUpdates; }
void quietLog(const char*, ...) {}

rfbClient* connectTheirs(int port) {
    rfbClientLog = quietLog;
    rfbClientErr = quietLog;
    rfbClient* client = rfbGetClient(8, 3, 4);
    // The client frees its host string on cleanup, so it needs a heap copy, not a literal.
    client->serverHost = strdup("127.0.0.1");
    client->serverPort = port;
    client->appData.encodingsString = "raw";
    client->FinishedFrameBufferUpdate = finishedUpdate;
    int argc = 0;
    if (!rfbInitClient(client, &argc, nullptr)) return nullptr;  // frees the client
    return client;
}

// Unlike waitForUpdate, this must handle the incoming messages itself. Each wait lasts at most
// 100000 microseconds (0.1 s), then the count is checked again; a message that cannot be handled
// ends the wait early.
void pumpUntilUpdate(rfbClient* client, int before) {
    while (g_finishedUpdates.load() <= before) {
        if (WaitForMessage(client, 100000) > 0 && !HandleRFBServerMessage(client)) return;
    }
}

void theirsInto(benchmark::State& state, int port, bool awaitUpdate, const std::string& key) {
    rfbClient* client = connectTheirs(port);
    if (!client) {
        state.SkipWithError("libvncclient connection failed");
        return;
    }
    if (awaitUpdate) pumpUntilUpdate(client, g_finishedUpdates.load());  // the update rfbInitClient asked for
    for (auto _ : state) {
        const auto start = Clock::now();
        const int before = g_finishedUpdates.load();
        for (int i = 0; i < kPairs; ++i) {
            SendKeyEvent(client, kKeysym, TRUE);
            SendKeyEvent(client, kKeysym, FALSE);
        }
        if (awaitUpdate) {
            // FALSE asks for the whole screen, not just changes, so the server answers even when
            // the keys altered nothing.
            SendFramebufferUpdateRequest(client, 0, 0, client->width, client->height, FALSE);
            pumpUntilUpdate(client, before);
        }
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(s);
        g_times[key].push_back(s);
    }
    rfbClientCleanup(client);
}

void BM_Xvnc_Ours(benchmark::State& s) { oursInto(s, g_xvnc->port(), true, "xvnc ours"); }
void BM_Xvnc_LibVncClient(benchmark::State& s) { theirsInto(s, std::stoi(g_xvnc->port()), true, "xvnc libvncclient"); }
void BM_Discard_Ours(benchmark::State& s) { oursInto(s, std::to_string(g_peer->port()), false, "discard ours"); }
void BM_Xvnc_OursApart(benchmark::State& s) { oursInto(s, g_xvnc->port(), true, "xvnc ours apart", true); }
void BM_Discard_OursApart(benchmark::State& s) {
    oursInto(s, std::to_string(g_peer->port()), false, "discard ours apart", true);
}
void BM_Discard_LibVncClient(benchmark::State& s) { theirsInto(s, g_peer->port(), false, "discard libvncclient"); }

// Takes a copy, so sorting leaves the recorded order alone. Of 15 times it returns the eighth
// (index 7); of an even number, the upper of the middle two; of none, 0.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    zr::testing::XvncServer xvnc;
    DiscardingPeer peer;
    if (!xvnc.ready()) {
        std::fprintf(stderr, "Xvnc did not start\n");
        return 1;
    }
    g_xvnc = &xvnc;
    g_peer = &peer;
    // Interleaved, so that both clients see the same machine load.
    for (int round = 0; round < 5; ++round) {
        for (auto [name, fn] : std::initializer_list<std::pair<const char*, void (*)(benchmark::State&)>>{
                 {"Xvnc/ours", BM_Xvnc_Ours},
                 {"Xvnc/libvncclient", BM_Xvnc_LibVncClient},
                 {"Xvnc/ours-apart", BM_Xvnc_OursApart},
                 {"Discard/ours", BM_Discard_Ours},
                 {"Discard/libvncclient", BM_Discard_LibVncClient},
                 {"Discard/ours-apart", BM_Discard_OursApart}}) {
            // The round in the name keeps the registrations apart. A fixed count of 3 iterations
            // means no calibration runs, so 5 rounds leave 15 times per label.
            benchmark::RegisterBenchmark((std::string(name) + "/round" + std::to_string(round)).c_str(), fn)
                ->Iterations(3)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A benchmark left out by a command-line filter has no times and yields 0, which is why the
    // ratios below test the divisor first.
    const double xo = median(g_times["xvnc ours"]), xl = median(g_times["xvnc libvncclient"]);
    const double dor = median(g_times["discard ours"]), dl = median(g_times["discard libvncclient"]);
    std::printf("\n%d key pairs, medians of %zu runs each:\n", kPairs, g_times["xvnc ours"].size());
    std::printf("  into Xvnc:          ours %.2f ms, libvncclient %.2f ms, ratio %.3f\n", xo * 1e3, xl * 1e3,
                xl > 0 ? xo / xl : 0);
    std::printf("  into a discard peer: ours %.2f ms, libvncclient %.2f ms, ratio %.3f\n", dor * 1e3, dl * 1e3,
                dl > 0 ? dor / dl : 0);
    const double xa = median(g_times["xvnc ours apart"]), da = median(g_times["discard ours apart"]);
    std::printf(
        "  ours with press and release in writes of their own: into Xvnc %.2f ms (ratio %.3f), into a "
        "discard peer %.2f ms (ratio %.3f)\n",
        xa * 1e3, xl > 0 ? xa / xl : 0, da * 1e3, dl > 0 ? da / dl : 0);
    // Ratios are ours over theirs, so smaller is better: 8 ms against 10 ms gives 0.8 and meets
    // the goal.
    if (xl > 0)
        zr::bench::printFigure("remote: 10 000 key pairs into Xvnc, ms", xo * 1e3, xl * 1e3, xo / xl, "<= 1.0x",
                               xo <= xl);
    if (dl > 0)
        zr::bench::printFigure("remote: 10 000 key pairs into a discard peer, ms", dor * 1e3, dl * 1e3, dor / dl,
                               "<= 1.0x", dor <= dl);
    return 0;
}
