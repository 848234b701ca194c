// A virtual X display for tests that need an X server but no VNC: Xvfb on a
// free display number, local connections only (no TCP). Stopped (and its
// socket gone) when the fixture goes away, also when a test fails.
#pragma once

#include <filesystem>
#include <string>

#include "common/RealServers.h"

namespace zr::testing {

class XvfbServer {
public:
    /// A screen of `width` x `height` pixels, 24-bit colour.
    explicit XvfbServer(int width = 1024, int height = 768) {
        // Another test process may take the same display at the same moment: try again.
        for (int attempt = 0; attempt < 5 && !ready_; ++attempt) start(attempt, width, height);
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool ready() const { return ready_; }
    int display() const { return display_; }
    /// The value for DISPLAY (":N").
    std::string displayName() const { return ":" + std::to_string(display_); }
    /// The environment entry for a child process ("DISPLAY=:N").
    std::string displayEnv() const { return "DISPLAY=" + displayName(); }
    Process& process() { return process_; }

private:
    void start(int attempt, int width, int height) {
        display_ = freeDisplay(attempt);
        if (display_ < 0) return;
        std::vector<std::string> argv = {"Xvfb", displayName(), "-nolisten", "tcp", "-screen", "0",
                                         std::to_string(width) + "x" + std::to_string(height) + "x24", "-nocursor"};
        process_ = Process(argv, {}, -1, (folder_.path / "xvfb.log").string());
        // A server that ended (the display taken meanwhile) is tried again at once.
        pollUntil([&] { return !process_.running() || displayAccepts(display_); });
        ready_ = process_.running() && displayAccepts(display_);
        if (!ready_) process_.stop();
    }

    TempFolder folder_;
    Process process_;
    int display_ = -1;
    bool ready_ = false;
};

}  // namespace zr::testing
