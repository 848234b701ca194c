// What the program's tests share: a private computer to control (Xvnc on loopback with a
// password, an xterm on it that logs every typed line, the XInput2 observer, a second one
// writing the keys into a log for the program's "desktop key" conditions), and a way to run
// zorvoremote to its end with a bounded wait.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/RealServers.h"

namespace zr::testing {

/// The computer the application controls; one per test suite (slow to start).
struct PrivateComputer {
    TempFolder folder;
    XvncServer xvnc{"zr-sim-7"};
    std::string passwordFile = (folder.path / "password").string();
    std::string typedLog = (folder.path / "typed.log").string();
    std::string keysLog = (folder.path / "keys.log").string();
    Process xterm;
    std::unique_ptr<Observer> observer;
    Process keyObserver;

    PrivateComputer() {
        std::ofstream(passwordFile) << "zr-sim-7\n";
        std::ofstream(typedLog).flush();
        if (!xvnc.ready()) return;
        xterm = Process({"xterm", "-geometry", "80x20+40+40", "-e", "sh", "-c", "exec cat >>'" + typedLog + "'"},
                        {display()});
        // No window manager: the keyboard focus is given to the xterm, wherever the pointer goes.
        const std::string found =
            commandOutput(display() + " timeout 10 xdotool search --sync --onlyvisible --class xterm 2>/dev/null");
        if (!found.empty()) commandOutput(display() + " xdotool windowfocus " + found.substr(0, found.find('\n')));
        observer = std::make_unique<Observer>(xvnc.display());
        observer->waitReady();
        keyObserver = Process({ZR_XI2_OBSERVER}, {display()}, -1, keysLog);
        pollUntil([&] { return read(keysLog).rfind("ready\n", 0) == 0; });
    }
    /// The options that let the program look at this computer, and (`connect`) connect to it.
    std::vector<std::string> programOptions(bool connect = true) const {
        std::vector<std::string> out = {"--desktop-display", ":" + std::to_string(xvnc.display()),
                                        "--desktop-log",     typedLog,
                                        "--desktop-keys",    keysLog};
        if (connect) out.insert(out.end(), {"--computer", address(), "--password-file", passwordFile});
        return out;
    }
    std::string display() const { return "DISPLAY=:" + std::to_string(xvnc.display()); }
    std::string address() const { return "127.0.0.1:" + xvnc.port(); }
    /// The pointer into the xterm, where typed keys go (no window manager: focus follows it).
    void pointerIntoXterm() const { commandOutput(display() + " xdotool mousemove 400 250"); }
    std::string typed() const { return read(typedLog); }
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

struct RunResult {
    int exitCode = -1;
    std::string output;  // stdout and stderr
};

/// Runs the program with `args` (and `env` on top of ours) until it ends; killed after
/// `seconds`. Its output goes to `outputFile` and comes back in the result.
inline RunResult runProgram(const std::vector<std::string>& args, const std::vector<std::string>& env,
                            const std::filesystem::path& outputFile, double seconds = 90) {
    std::vector<std::string> argv = {ZR_ZORVOREMOTE};
    argv.insert(argv.end(), args.begin(), args.end());
    // Scenarios run headless: the program must not find the test machine's display.
    std::vector<std::string> environment = env;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const bool given = std::any_of(env.begin(), env.end(),
                                       [&](const std::string& e) { return e.rfind(std::string(name) + "=", 0) == 0; });
        if (!given) environment.push_back(std::string(name) + "=");
    }
    Process p(argv, environment, -1, outputFile.string());
    RunResult r;
    pollUntil([&] { return !p.running(); }, seconds);
    p.stop();
    r.exitCode = p.exitCode();
    std::ifstream in(outputFile);
    std::stringstream s;
    s << in.rdbuf();
    r.output = s.str();
    return r;
}

}  // namespace zr::testing
