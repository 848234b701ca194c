// Touch-to-wire latency through the simulator's window. The program runs in its SDL window
// on a private Xvfb, connected to a private Xvnc; a finger (the left button held) moves by
// XTest motion injected into the Xvfb display, and the time is taken until the pointer of
// the Xvnc display moves (XInput2 raw motion, which Xvnc reports when the application's
// PointerEvent has arrived and been applied). The path: X server -> the window's display
// connection (a run-loop source) -> touch delivery -> trackpad surface -> its operation
// queue -> VncConnection -> loopback -> Xvnc.
//
// The peer, in the same run: what a person on a desktop uses to drive a remote pointer, TigerVNC's
// viewer (xtigervncviewer), connected to the same Xvnc and shown on the same Xvfb beside our
// window, driven by the same drags on its window and measured to the same observer. The two
// take turns in blocks (one pointer: a held button belongs to the window it went down on).
// The floor, interleaved with every sample: the same motion injected straight into the Xvnc
// display and observed the same way (the X servers' own part of the path, no hop of either
// program). Prints p50 and p99 of each and the ratios. Not run by ctest:
// build-bench/bench/bench_simulator.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchFigure.h"
#include "common/RealServers.h"
#include "common/Xvfb.h"

using namespace zr::testing;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSamples = 400;  // each of ours and the viewer's
constexpr int kBlocks = 8;
constexpr auto kSpacing = std::chrono::milliseconds(15);  // beyond the pointer interval
constexpr auto kIdle = std::chrono::seconds(10);

// Waits for one raw motion event on `d` (XI2 selected); false after `ms`.
bool waitRawMotion(Display* d, int opcode, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.xcookie.type == GenericEvent && e.xcookie.extension == opcode && XGetEventData(d, &e.xcookie)) {
                const bool motion = e.xcookie.evtype == XI_RawMotion;
                XFreeEventData(d, &e.xcookie);
                if (motion) return true;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left));
    }
}

void drain(Display* d) {
    XSync(d, False);
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
    }
}

// The window's count of frames drawn (ZR_SIM_FRAME_COUNTER); -1 when it cannot be read.
long long framesDrawn(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    std::uint64_t n = 0;
    const bool read = ::pread(fd, &n, sizeof n, 0) == static_cast<ssize_t>(sizeof n);
    ::close(fd);
    return read ? static_cast<long long>(n) : -1;
}

// CPU seconds (user + system) the process has used so far; -1 when unknown.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return -1;
    // The fields after the command's name, which is in parentheses and may hold spaces.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()))];
}

}  // namespace

int main() {
    XvfbServer screen(1900, 1000);
    XvncServer vnc("zr-bench");
    if (!screen.ready() || !vnc.ready()) {
        std::fprintf(stderr, "bench_simulator: Xvfb or Xvnc did not start\n");
        return 1;
    }
    TempFolder home;
    const std::string password = (home.path / "password").string();
    std::ofstream(password) << "zr-bench\n";
    const std::string frameCounter = (home.path / "frames").string();
    Process app(
        {ZR_ZORVOREMOTE, "--window", "--home", (home.path / "home").string(), "--computer", "127.0.0.1:" + vnc.port(),
         "--password-file", password},
        {screen.displayEnv(), "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11", "ZR_SIM_FRAME_COUNTER=" + frameCounter});
    const std::string found =
        commandOutput(screen.displayEnv() + " timeout 15 xdotool search --sync --onlyvisible --name ZorvoRemote");
    if (found.empty()) {
        std::fprintf(stderr, "bench_simulator: no window\n");
        return 1;
    }
    // SDL centres a new window on the screen; ours goes to the top left, the viewer beside it.
    commandOutput(screen.displayEnv() + " xdotool windowmove " + found.substr(0, found.find('\n')) + " 0 0");
    // The viewer shares the desktop with our connection (a new exclusive client would end it).
    constexpr int kViewerLeft = 440;
    Process viewer({"xtigervncviewer", "-Shared", "-passwd", vnc.passwordFile(), "-geometry",
                    "1440x900+" + std::to_string(kViewerLeft) + "+0", "-RemoteResize=0", "127.0.0.1::" + vnc.port()},
                   {screen.displayEnv()});
    const bool viewerShown =
        !commandOutput(screen.displayEnv() + " timeout 15 xdotool search --sync --onlyvisible --name TigerVNC")
             .empty();
    if (!viewerShown) std::fprintf(stderr, "bench_simulator: the viewer's window did not show; no peer figures\n");
    Display* in = XOpenDisplay(screen.displayName().c_str());
    Display* out = XOpenDisplay((":" + std::to_string(vnc.display())).c_str());
    int opcode = 0, ev = 0, err = 0;
    if (!in || !out || !XQueryExtension(out, "XInputExtension", &opcode, &ev, &err)) {
        std::fprintf(stderr, "bench_simulator: cannot open the displays\n");
        return 1;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(out, DefaultRootWindow(out), &mask, 1);
    XSync(out, False);

    // A drag on one window: the button goes down at (x, y), and the finger is kept when its own
    // moves reach Xvnc. Until the application has connected and shows the trackpad, motion does
    // not arrive, so our window is tried with new fingers until one moves the pointer; one that
    // went down while the screen still showed something else (the reconnecting alert) stays with
    // that view until it lifts. What the pointer did before (the application's first pointer
    // message when it connects) is drained, not taken for the finger's.
    struct Target {
        const char* name;
        int x, y;
        std::vector<double> samples;
        int lost = 0;
    };
    auto press = [&](const Target& t) {
        XTestFakeMotionEvent(in, 0, t.x, t.y, 0);
        XTestFakeButtonEvent(in, 1, True, 0);
        XFlush(in);
        // The first moves only start the drag; the last two must each move the Xvnc pointer.
        // The moves end at x + 12, so that the first sample (to x) moves.
        int moved = 0;
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(kSpacing);
            drain(out);
            XTestFakeMotionEvent(in, 0, t.x + (i % 2 ? 0 : 12), t.y, 0);
            XFlush(in);
            if (waitRawMotion(out, opcode, 100) && i >= 3) ++moved;
        }
        if (moved == 2) return true;
        XTestFakeButtonEvent(in, 1, False, 0);
        XFlush(in);
        return false;
    };
    auto release = [&] {
        XTestFakeButtonEvent(in, 1, False, 0);
        XFlush(in);
        std::this_thread::sleep_for(kSpacing);
    };
    Target ours{"window", 160, 300};
    Target peer{"viewer", kViewerLeft + 400, 300};
    bool connected = false;
    for (int finger = 0; finger < 40 && !connected; ++finger) connected = press(ours);
    if (!connected) {
        std::fprintf(stderr, "bench_simulator: no finger on the window moved the Xvnc pointer\n");
        return 1;
    }
    release();
    std::vector<double> floor;
    const long long framesBefore = framesDrawn(frameCounter);
    const auto started = Clock::now();
    // Each sample moves the finger by 12 points and waits for the Xvnc pointer; between two,
    // the floor's motion straight into Xvnc.
    auto sampleBlock = [&](Target& t, int count) {
        if (!press(t) && !press(t)) {
            t.lost += count;
            return;
        }
        for (int i = 0; i < count; ++i) {
            std::this_thread::sleep_for(kSpacing);
            drain(out);
            auto t0 = Clock::now();
            XTestFakeMotionEvent(in, 0, t.x + (i % 2 ? 12 : 0), t.y, 0);
            XFlush(in);
            if (waitRawMotion(out, opcode, 500)) {
                t.samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            } else {
                ++t.lost;
            }
            std::this_thread::sleep_for(kSpacing);
            drain(out);
            t0 = Clock::now();
            XTestFakeRelativeMotionEvent(out, i % 2 ? 12 : -12, 0, 0);
            XFlush(out);
            if (waitRawMotion(out, opcode, 500))
                floor.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        release();
    };
    for (int block = 0; block < kBlocks; ++block) {
        sampleBlock(ours, kSamples / kBlocks);
        if (viewerShown) sampleBlock(peer, kSamples / kBlocks);
    }
    const long long frames = framesDrawn(frameCounter) - framesBefore;
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const auto& window = ours.samples;
    std::printf("touch through the window to the Xvnc pointer: p50 %.0f us, p99 %.0f us (%zu samples, %d lost)\n",
                percentile(window, 0.5), percentile(window, 0.99), window.size(), ours.lost);
    std::printf("TigerVNC's viewer, a drag on its window:     p50 %.0f us, p99 %.0f us (%zu samples, %d lost)\n",
                percentile(peer.samples, 0.5), percentile(peer.samples, 0.99), peer.samples.size(), peer.lost);
    std::printf("floor, motion straight into Xvnc:            p50 %.0f us, p99 %.0f us (%zu samples)\n",
                percentile(floor, 0.5), percentile(floor, 0.99), floor.size());
    std::printf("window's tail: p90 %.0f us, p95 %.0f us, p98 %.0f us, max %.0f us\n", percentile(window, 0.9),
                percentile(window, 0.95), percentile(window, 0.98), percentile(window, 1.0));
    std::printf("viewer's tail: p90 %.0f us, p95 %.0f us, p98 %.0f us, max %.0f us\n", percentile(peer.samples, 0.9),
                percentile(peer.samples, 0.95), percentile(peer.samples, 0.98), percentile(peer.samples, 1.0));
    std::printf("frames the window drew while sampling: %lld in %.1f s\n", frames, seconds);
    for (double q : {0.5, 0.99}) {
        const double w = percentile(window, q), v = percentile(peer.samples, q), f = percentile(floor, q);
        const std::string tail = q > 0.9 ? "p99" : "p50";
        // The goal: no slower than the desktop viewer, and no touch lost.
        const bool holds = !peer.samples.empty() && ours.lost == 0 && w <= v;
        zr::bench::printFigure("simulator: touch through the window to Xvnc " + tail + " vs TigerVNC viewer, us", w,
                               v, v > 0 ? w / v : 0, "<= 1.0x, none lost",
                               holds ? zr::bench::Holds::kYes : zr::bench::Holds::kNo);
        zr::bench::printFigure("simulator: touch through the window to Xvnc " + tail + " vs motion straight into Xvnc, us",
                               w, f, f > 0 ? w / f : 0, "", zr::bench::Holds::kNoGoal);
    }

    // The phone left alone: what the window costs while nothing changes on it.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long long idleFramesBefore = framesDrawn(frameCounter);
    const double cpuBefore = cpuSeconds(app.pid());
    std::this_thread::sleep_for(kIdle);
    const double cpu = cpuSeconds(app.pid()) - cpuBefore;
    const double idlePercent = 100 * cpu / static_cast<double>(kIdle.count());
    std::printf("idle for %lld s: %.2f%% of a core, %lld frames drawn\n", static_cast<long long>(kIdle.count()),
                idlePercent, framesDrawn(frameCounter) - idleFramesBefore);
    zr::bench::printFigure("simulator: idle window, % of a core", idlePercent, 0, 0, "< 1%",
                           idlePercent < 1 ? zr::bench::Holds::kYes : zr::bench::Holds::kNo);
    XCloseDisplay(in);
    XCloseDisplay(out);
    // No touch reached the desktop: the figures above mean nothing, and the run says so.
    if (window.empty()) {
        std::fprintf(stderr, "bench_simulator: none of the %d touches reached the Xvnc pointer\n", ours.lost);
        return 1;
    }
    return 0;
}
