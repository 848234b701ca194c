// A scripted peer written in Python (tests/peers/), run with the system's Python 3 (whose
// python3-cryptography the peers use). It announces itself with one JSON line on its standard
// output; later lines are its reports. Stopped when its owner goes away.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/RealServers.h"
#include "json/JSONDecoder.h"
#include "platform/Value.h"

namespace zr::testing {

class PythonPeer {
public:
    PythonPeer(const std::string& script, std::vector<std::string> args) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        std::vector<std::string> argv{"/usr/bin/python3", std::string(ZR_SOURCE_DIR) + "/tests/peers/" + script};
        argv.insert(argv.end(), args.begin(), args.end());
        // Its complaints go to a log beside the other test files (named in a failure).
        logPath_ = (std::filesystem::temp_directory_path() / ("zr-" + script + ".log")).string();
        process_ = Process(argv, {}, fds[1], logPath_);
        ::close(fds[1]);
        out_ = fds[0];
        hello_ = readJson();
    }
    ~PythonPeer() {
        process_.stop();
        if (out_ >= 0) ::close(out_);
    }
    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;

    const std::string& logPath() const { return logPath_; }
    std::string port() const { return std::to_string(hello_["port"].intValue()); }
    /// The whole announcement line (some peers say more than their port).
    const platform::Value& hello() const { return hello_; }
    /// The next JSON line the peer prints (null after `seconds` of real time or at its end).
    platform::Value readJson(double seconds = 10.0) {
        std::string line;
        for (;;) {
            const auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return objectFromJSONString(line);
            }
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) return {};
            char chunk[4096];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return {};
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    Process process_;
    int out_ = -1;
    std::string buffer_;
    std::string logPath_;
    platform::Value hello_;
};

}  // namespace zr::testing
