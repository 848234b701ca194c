// The cloud's stand-ins, started on loopback for the cloud client's tests and the cloud
// screens' tests: the file service (skyfold_server.py, HTTP and TLS on one port, with accounts,
// tokens and injected faults) and a plain OAuth 1.0a provider (oauth_provider.py). Both are
// Python peers (common/PythonPeer.h) driven by JSON commands, and are stopped with their owner.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cloud/CloudSession.h"
#include "cloud/PlainJson.h"
#include "common/PythonPeer.h"
#include "platform/URLConnection.h"
#include "platform/UserDefaults.h"

namespace zr::testing {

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

    bool running() const { return process_.running(); }
    int port() const { return process_.portNumber(); }
    std::string caFile() const { return process_.hello()["ca"].stringValue(); }
    /// Two spellings of the one server, so that API and content host differ.
    std::string apiHost() const { return "127.0.0.1:" + std::to_string(port()); }
    std::string contentHost() const { return "localhost:" + std::to_string(port()); }
    /// Sends one command and returns the service's answer. Read with the cloud client's own
    /// JSON: the request log carries bodies byte for byte, NULs too ("\u0000"), which the
    /// JSON library's decoder refuses as it should.
    platform::Value command(const platform::Value& cmd) {
        auto text = JSONRepresentation(cmd);
        if (!text || !process_.sendLine(*text)) return {};
        // Waited for as long as PythonPeer's own commands are (a command removes or lists an
        // account's files, which a disk stalled by other work makes slow).
        auto answer = process_.readLine(PythonPeer::kCommandWatchdogSeconds);
        auto value = answer ? JSONValue(*answer) : std::nullopt;
        return value ? *value : platform::Value();
    }

    /// Injects a fault or a special reply (see skyfold_server.py) for paths
    /// starting with fault["prefix"].
    bool inject(const platform::Value& fault) {
        auto d = fault.deepMutableCopy();
        d.asMutableDictionary()->setObjectForKey("inject", "cmd");
        return command(d)["ok"].boolValue();
    }

    /// Makes an account with the password "pw"; false when the service refuses it.
    bool addAccount(const std::string& email) {
        return command(
                   platform::Value::dictionary({{"cmd", "add_account"}, {"email", email}, {"password", "pw"}}))["ok"]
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
        auto dir = std::filesystem::temp_directory_path() / ("zr-skyfold-" + std::to_string(::getpid()) + "-" +
                                                             std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        return dir;
    }

    std::filesystem::path dir_;
    PythonPeer process_;
};

/// Base of a test suite that shares one stand-in service, started before its first test and
/// stopped after its last (starting it is the slow part).
class SkyfoldSuite : public ::testing::Test {
protected:
    /// Starts the service with an account for `email`; the suite's SetUpTestSuite calls it.
    static void startPeer(const std::string& email) {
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

/// The stand-in OAuth 1.0a provider (oauth_provider.py) for one consumer: request token,
/// authorization ("oob" and a verifier), access token and a protected resource, at `baseURL()`.
/// `command({"cmd": "log"})` answers every request it saw.
class OAuthProviderPeer : public PythonPeer {
public:
    /// Access tokens expire after `expiresIn` seconds (0: never).
    OAuthProviderPeer(const std::string& consumerKey, const std::string& consumerSecret, int expiresIn = 0)
        : PythonPeer("oauth_provider.py", {"--consumer-key", consumerKey, "--consumer-secret", consumerSecret,
                                           "--expires-in", std::to_string(expiresIn)}) {}
    std::string baseURL() const { return "http://127.0.0.1:" + port(); }
};

}  // namespace zr::testing
