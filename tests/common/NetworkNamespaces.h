// Network namespaces made by a test: waiting for a veth end to carry traffic.
#pragma once

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "common/RunawayBound.h"

namespace zr::testing {

/// Waits until interface `device` in namespace `netns` is operationally up, which it must
/// (bounded only against a runaway).
/// Setting a veth end up is not enough to send through it: the end brought up first gets its
/// carrier when the other comes up, and the kernel starts its transmit queue later, from a
/// work queue; until then what it sends is dropped without an error. The operational state
/// turns UP in the same step, so once it shows the end carries traffic.
inline bool waitForLinkUp(const std::string& netns, const std::string& device, double seconds = kRunawaySeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const std::string command = "ip -n " + netns + " -o link show dev " + device + " 2>/dev/null";
    while (true) {
        std::string output;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
            ::pclose(pipe);
        }
        if (output.find(" state UP ") != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace zr::testing
