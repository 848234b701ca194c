// Python peers of the cloud tests, started on loopback and driven over their
// standard input and output: each prints one JSON line when it is ready and
// then answers one JSON command per line. A peer is always stopped, also
// when a test fails (the destructor kills it).
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cloud/CloudSession.h"
#include "cloud/PlainJson.h"
#include "platform/URLConnection.h"
#include "platform/UserDefaults.h"

extern char** environ;

namespace zr::test {

class PeerProcess {
public:
    /// Runs tests/peers/<script> with `args`; `hello()` is its first line.
    PeerProcess(const std::string& script, std::vector<std::string> args) {
        ::signal(SIGPIPE, SIG_IGN);
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        const std::string path = std::string(ZR_SOURCE_DIR) + "/tests/peers/" + script;
        args.insert(args.begin(), {"/usr/bin/python3", path});
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        toPeer_ = ::fdopen(in[1], "w");
        fromPeer_ = ::fdopen(out[0], "r");
        hello_ = readLine();
    }
    ~PeerProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (toPeer_) std::fclose(toPeer_);
        if (fromPeer_) std::fclose(fromPeer_);
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    const platform::Value& hello() const { return hello_; }
    int port() const { return static_cast<int>(hello_["port"].intValue()); }

    /// Sends one command and returns the peer's answer.
    platform::Value command(const platform::Value& cmd) {
        auto text = JSONRepresentation(cmd);
        if (!text || !toPeer_) return {};
        std::fprintf(toPeer_, "%s\n", text->c_str());
        std::fflush(toPeer_);
        return readLine();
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

    pid_t pid_ = -1;
    FILE* toPeer_ = nullptr;
    FILE* fromPeer_ = nullptr;
    platform::Value hello_;
};

/// An account of the stand-in service as a finished sign-in leaves it: its access token and
/// the folder that holds the account's files on the service's side.
struct SkyfoldAccount {
    std::string token;
    std::string secret;
    std::filesystem::path dir;
};

/// The stand-in of the cloud service (skyfold_server.py): HTTP and TLS on one port.
class SkyfoldPeer {
public:
    static constexpr const char* kConsumerKey = "k4vrx7wqpm2tdz9";
    static constexpr const char* kConsumerSecret = "h8cjy3nfb6lsq0e";

    SkyfoldPeer()
        : dir_(makeDir()),
          process_("skyfold_server.py",
                   {"--dir", dir_.string(), "--consumer-key", kConsumerKey, "--consumer-secret", kConsumerSecret}) {}
    ~SkyfoldPeer() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    bool running() const { return port() > 0; }
    int port() const { return process_.port(); }
    std::string caFile() const { return process_.hello()["ca"].stringValue(); }
    /// Two spellings of the one server, so that API and content host differ.
    std::string apiHost() const { return "127.0.0.1:" + std::to_string(port()); }
    std::string contentHost() const { return "localhost:" + std::to_string(port()); }
    platform::Value command(const platform::Value& cmd) { return process_.command(cmd); }

    /// Injects a fault or a special reply (see skyfold_server.py) for paths
    /// starting with fault["prefix"].
    bool inject(const platform::Value& fault) {
        auto d = fault.deepMutableCopy();
        d.asMutableDictionary()->setObjectForKey("inject", "cmd");
        return command(d)["ok"].boolValue();
    }

    /// Makes an account with the password "pw"; false when the service refuses it.
    bool addAccount(const std::string& email) {
        return command(platform::Value::dictionary({{"cmd", "add_account"}, {"email", email}, {"password", "pw"}}))["ok"]
            .boolValue();
    }
    /// Signs `email` in on the service's side, without the browser round of a real sign-in.
    SkyfoldAccount tokenFor(const std::string& email) {
        const platform::Value t = command(platform::Value::dictionary({{"cmd", "token"}, {"email", email}}));
        return {t["token"].stringValue(), t["secret"].stringValue(), t["dir"].stringValue()};
    }
    /// Points the app's user defaults at this service and returns a session linked to `account`
    /// (the caller makes it the shared one where the code under test asks for that).
    std::shared_ptr<CloudSession> signIn(const SkyfoldAccount& account) const {
        auto defaults = platform::UserDefaults::standardUserDefaults();
        defaults->setObjectForKey(platform::Value(apiHost()), kCloudAPIHostKey);
        defaults->setObjectForKey(platform::Value(contentHost()), kCloudContentHostKey);
        auto session = CloudSession::initWithConsumerKeyConsumerSecret(kConsumerKey, kConsumerSecret);
        session->updateAccessTokenAccessTokenSecret(account.token, account.secret);
        return session;
    }

    /// Trusts the peer's CA and shortens the idle timeout for the tests.
    void useForLoading(double idleTimeout = 10) const {
        platform::URLLoadingSettings s;
        s.caFile = caFile();
        s.connectTimeoutSeconds = 5;
        s.idleTimeoutSeconds = idleTimeout;
        platform::URLLoadingSettings::setCurrent(s);
    }

private:
    std::filesystem::path makeDir() {
        auto dir = std::filesystem::temp_directory_path() /
                   ("zr-skyfold-" + std::to_string(::getpid()) + "-" +
                    std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        return dir;
    }

    std::filesystem::path dir_;
    PeerProcess process_;
};

/// Base of a test suite that shares one stand-in service, started before its first test and
/// stopped after its last (starting it is the slow part).
class SkyfoldSuite : public ::testing::Test {
protected:
    /// Starts the service with an account for `email`; the suite's SetUpTestSuite calls it.
    static void startPeer(const std::string& email) {
        ::signal(SIGPIPE, SIG_IGN);
        peer_ = new SkyfoldPeer();
        ASSERT_TRUE(peer_->running()) << "the stand-in service did not start";
        ASSERT_TRUE(peer_->addAccount(email));
    }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }

    static inline SkyfoldPeer* peer_ = nullptr;
};

}  // namespace zr::test
