// The HTTP listener of the URL tests (http_recorder.py) on loopback: its port, and the
// requests it has seen, one line each ("METHOD path body-as-hex"). Stopped on destruction.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

// Runs a Python listener as a child process and reads what it prints through a pipe. The
// constructor takes the first line as the port, and each later line counts as one request.
// nextLine cuts lines out of buffer_, and waitForRequests collects them in requests_. The pipe is
// read only inside these calls and no member is locked, so one thread at a time may use an object.
extern char** environ;

namespace zr::testing {

class HttpRecorder {
public:
    HttpRecorder() {
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::string script = std::string(ZR_SOURCE_DIR) + "/tests/peers/http_recorder.py";
        std::string python = "/usr/bin/python3";
        char* argv[] = {python.data(), script.data(), nullptr};
        if (::posix_spawn(&pid_, argv[0], &fa, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        fd_ = out[0];
        std::string line;
        // Blocks for up to ten seconds until the child has printed its port. If no line comes in
        // time, port_ stays 0.
        if (nextLine(line, 10.0)) port_ = std::stoi(line);
    }
    ~HttpRecorder() {
        // The guard matters because kill with -1 would signal every process the user may signal.
        // Waiting after the signal reaps the child, so no zombie is left.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    HttpRecorder(const HttpRecorder&) = delete;
    HttpRecorder& operator=(const HttpRecorder&) = delete;

    int port() const { return port_; }

    /// Waits (real time, at most `seconds`) until `n` requests have been seen; all seen so far.
    std::vector<std::string> waitForRequests(std::size_t n, double seconds = 5.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        std::string line;
        // requests_ is kept between calls, so n counts from construction: with two requests
        // already seen, waitForRequests(3) waits for one more. After a timeout the result holds
        // fewer than n.
        while (requests_.size() < n) {
            const double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !nextLine(line, left)) break;
            requests_.push_back(line);
        }
        return requests_;
    }

private:
    bool nextLine(std::string& line, double seconds) {
        line.clear();
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            // Looked at before the clock and the pipe, since one read can bring several lines:
            // "A\nB\n" gives A now and B on the next call, without a poll.
            const auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            // The cast drops fractions, so less than one millisecond left counts as timed out. A
            // negative timeout must not reach poll, which would take it as "wait for ever".
            if (left.count() <= 0 || fd_ < 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char chunk[512];
            const ssize_t got = ::read(fd_, chunk, sizeof chunk);
            // Zero means the child's end of the pipe is closed. A line without its newline stays
            // in buffer_ and is not reported.
            if (got <= 0) return false;
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    int port_ = 0;
    std::string buffer_;
    std::vector<std::string> requests_;
};

}  // namespace zr::testing
