// The HTTP listener of the URL tests (http_recorder.py) on loopback: its port, and the
// requests it has seen, one line each ("METHOD path body-as-hex"). Stopped on destruction.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "common/PythonPeer.h"
#include "common/RunawayBound.h"

namespace zr::testing {

class HttpRecorder {
public:
    HttpRecorder() : peer_("http_recorder.py", {}) {}

    int port() const { return peer_.portNumber(); }

    /// Waits (real time, bounded only against a runaway unless a window is given) until `n`
    /// requests have been seen; all seen so far.
    std::vector<std::string> waitForRequests(std::size_t n, double seconds = kRunawaySeconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (requests_.size() < n) {
            const double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0) break;
            auto line = peer_.readLine(left);
            if (!line) break;
            requests_.push_back(*line);
        }
        return requests_;
    }

private:
    PythonPeer peer_;
    std::vector<std::string> requests_;
};

}  // namespace zr::testing
