// Starts the Python stand-in of the cloud service (tests/peers/skyfold_server.py)
// on loopback and talks to it over its standard input and output. The process
// is always stopped, also when a test fails (the destructor kills it).
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "cloud/PlainJson.h"
#include "platform/URLConnection.h"

extern char** environ;

namespace zr::test {

class SkyfoldPeer {
public:
    static constexpr const char* kConsumerKey = "k4vrx7wqpm2tdz9";
    static constexpr const char* kConsumerSecret = "h8cjy3nfb6lsq0e";

    SkyfoldPeer() {
        dir_ = std::filesystem::temp_directory_path() / ("zr-skyfold-" + std::to_string(::getpid()) + "-" +
                                                          std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        const std::string script = std::string(ZR_SOURCE_DIR) + "/tests/peers/skyfold_server.py";
        const std::string dir = dir_.string();
        const char* argv[] = {"/usr/bin/python3", script.c_str(), "--dir", dir.c_str(), "--consumer-key", kConsumerKey,
                              "--consumer-secret", kConsumerSecret, nullptr};
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        toPeer_ = ::fdopen(in[1], "w");
        fromPeer_ = ::fdopen(out[0], "r");
        const platform::Value hello = readLine();
        port_ = static_cast<int>(hello["port"].intValue());
        caFile_ = hello["ca"].stringValue();
    }

    ~SkyfoldPeer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (toPeer_) std::fclose(toPeer_);
        if (fromPeer_) std::fclose(fromPeer_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    const std::string& caFile() const { return caFile_; }
    /// Two spellings of the one server, so that API and content host differ.
    std::string apiHost() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string contentHost() const { return "localhost:" + std::to_string(port_); }

    /// Sends one command and returns the peer's answer.
    platform::Value command(const platform::Value& cmd) {
        auto text = JSONRepresentation(cmd);
        if (!text || !toPeer_) return {};
        std::fprintf(toPeer_, "%s\n", text->c_str());
        std::fflush(toPeer_);
        return readLine();
    }

    /// Trusts the peer's CA and shortens the idle timeout for the tests.
    void useForLoading(double idleTimeout = 10) const {
        platform::URLLoadingSettings s;
        s.caFile = caFile_;
        s.connectTimeoutSeconds = 5;
        s.idleTimeoutSeconds = idleTimeout;
        platform::URLLoadingSettings::setCurrent(s);
    }

private:
    platform::Value readLine() {
        if (!fromPeer_) return {};
        std::string line;
        int c;
        while ((c = std::fgetc(fromPeer_)) != EOF && c != '\n') line += static_cast<char>(c);
        auto v = JSONValue(line);
        return v ? *v : platform::Value();
    }

    std::filesystem::path dir_;
    pid_t pid_ = -1;
    FILE* toPeer_ = nullptr;
    FILE* fromPeer_ = nullptr;
    int port_ = 0;
    std::string caFile_;
};

}  // namespace zr::test
