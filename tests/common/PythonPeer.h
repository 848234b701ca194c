// A scripted peer written in Python (tests/peers/), run with the system's Python 3 (whose
// python3-cryptography the peers use), on loopback. It announces itself with one JSON line on
// its standard output (`hello()`, with at least its "port"); later lines are its reports. Peers
// that take commands read one JSON line per command on their standard input and answer with
// one JSON line (`command`). Its complaints go to a log file of this test process (named in
// failures). Stopped when its owner goes away, also when a test fails.
//
// The one way tests start a Python peer: the cloud service's and the OAuth provider's wrappers
// (common/SkyfoldPeer.h) and the HTTP recorder (common/HttpRecorder.h) are built on it.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/RealServers.h"
#include "json/JSONDecoder.h"
#include "json/JsonSerializer.h"
#include "platform/Value.h"
#include "common/RunawayBound.h"

namespace zr::testing {

class PythonPeer {
public:
    /// How long a peer may take to announce itself. A quiet machine starts one in a fraction of
    /// a second; a loaded one (a sanitizer tree's tests four to a core, a peer making its keys)
    /// has been seen past 10 s. Starting waits for the announcement, or the peer's end, not for
    /// this time; a peer that hangs before announcing still fails well inside the watchdog's.
    static constexpr double kStartSeconds = 60.0;
    /// How long command() waits for an answer before it takes the peer for hung: as long as a
    /// live peer may take on a machine whose processors and disk are busy with other work. An
    /// answer given up on too soon would still arrive, and every later command would read the
    /// answer meant for the one before it. A peer that is gone ends the wait at once.
    static constexpr double kCommandWatchdogSeconds = 120.0;

    /// Starts tests/peers/<script> with `args` and waits (at most kStartSeconds) for its
    /// announcement.
    PythonPeer(const std::string& script, std::vector<std::string> args) {
        // A peer that ended must not end the test with it when a command is written to it.
        ::signal(SIGPIPE, SIG_IGN);
        int out[2], in[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        if (::pipe2(in, O_CLOEXEC) != 0) {
            ::close(out[0]);
            ::close(out[1]);
            return;
        }
        std::vector<std::string> argv{"/usr/bin/python3", std::string(ZR_SOURCE_DIR) + "/tests/peers/" + script};
        argv.insert(argv.end(), args.begin(), args.end());
        // Per process and peer: the same suite run at once elsewhere (another tree, another
        // checkout) neither mixes its complaints into these nor is blamed for them.
        static std::atomic<int> started{0};
        logPath_ = (std::filesystem::temp_directory_path() / ("zr-" + script + "-" + std::to_string(::getpid()) +
                                                               "-" + std::to_string(++started) + ".log"))
                       .string();
        process_ = Process(argv, {}, out[1], logPath_, in[0]);
        ::close(out[1]);
        ::close(in[0]);
        out_ = out[0];
        in_ = in[1];
        hello_ = readJson(kStartSeconds);
    }
    ~PythonPeer() {
        if (in_ >= 0) ::close(in_);
        process_.stop();
        if (out_ >= 0) ::close(out_);
        // One log per process would pile up in the temporary folder; an empty one says nothing.
        std::error_code ignored;
        if (!logPath_.empty() && std::filesystem::file_size(logPath_, ignored) == 0)
            std::filesystem::remove(logPath_, ignored);
    }
    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;

    const std::string& logPath() const { return logPath_; }
    /// The whole announcement line (some peers say more than their port); null when the peer
    /// did not start.
    const platform::Value& hello() const { return hello_; }
    bool running() const { return portNumber() > 0; }
    /// The port it listens on, as a connection takes it ("0" when it did not start).
    std::string port() const { return std::to_string(portNumber()); }
    int portNumber() const { return static_cast<int>(hello_["port"].intValue()); }

    /// The next line the peer prints, without its newline; nullopt after `seconds` of real time
    /// (by default a bound only against a runaway: pass a short window to show that nothing
    /// more comes) or at its end.
    std::optional<std::string> readLine(double seconds = kRunawaySeconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            const auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (out_ < 0 || left.count() <= 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return std::nullopt;
            char chunk[4096];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    /// The next JSON line the peer prints (null after `seconds` of real time or at its end).
    platform::Value readJson(double seconds = kRunawaySeconds) {
        auto line = readLine(seconds);
        return line ? objectFromJSONString(*line) : platform::Value();
    }
    /// Writes one line to the peer's standard input (the newline is added); false when the
    /// peer no longer reads.
    bool sendLine(const std::string& text) {
        if (in_ < 0) return false;
        const std::string line = text + "\n";
        for (std::size_t sent = 0; sent < line.size();) {
            const ssize_t n = ::write(in_, line.data() + sent, line.size() - sent);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    /// Sends one command and returns the peer's answer (null when it gave none, or was hung
    /// past `seconds`).
    platform::Value command(const platform::Value& cmd, double seconds = kCommandWatchdogSeconds) {
        auto text = JSONString(cmd);
        return text && sendLine(*text) ? readJson(seconds) : platform::Value();
    }

private:
    Process process_;
    int out_ = -1;
    int in_ = -1;
    std::string buffer_;
    std::string logPath_;
    platform::Value hello_;
};

}  // namespace zr::testing
