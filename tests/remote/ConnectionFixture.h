// The fixture of the connection tests: a VncConnection with a recording environment, the
// virtual clock, and the connection's notifications collected on the main run loop.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "ScriptedPeer.h"
#include "common/RunawayBound.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "remote/VncConnection.h"

namespace zr {

using platform::RunLoop;
using platform::Value;
using testing::Bytes;
using testing::ScriptedPeer;

class Recording : public VncConnectionEnvironment {
public:
    void connectionLost(VncConnection& c) override {
        ++lost;
        VncConnectionEnvironment::connectionLost(c);
    }
    void setLastConnection(const Value& v) override {
        std::lock_guard lock(m);
        last = v;
    }
    Value lastConnection() {
        std::lock_guard lock(m);
        return last;
    }
    void upgradeAlert() override { ++upgrades; }
    void macAddressesReceived(const std::string& joined) override {
        std::lock_guard lock(m);
        macs.push_back(joined);
    }
    std::vector<std::string> macAddresses() {
        std::lock_guard lock(m);
        return macs;
    }
    std::atomic<int> lost{0};
    std::atomic<int> upgrades{0};

private:
    std::mutex m;
    Value last;
    std::vector<std::string> macs;
};

class VncConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        conn = VncConnection::create(env);
        clock->advance(1.0);  // the first pointer move is due at once after connecting
        for (const char* name : {"IsMacSettingChanged", "ConnectionSuccess", "ConnectionFailure", "GetSystemVolume"}) {
            platform::NotificationCenter::defaultCenter().addObserver(
                token, name, {}, [this](const platform::Notification& n) {
                    notes.emplace_back(n.name, n.name == "GetSystemVolume" ? n.object.value() : n.userInfo);
                });
        }
    }
    void TearDown() override {
        conn->disconnect();
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        RunLoop::main().removeAllForTesting();
    }
    int count(const std::string& name) const {
        return static_cast<int>(std::count_if(notes.begin(), notes.end(), [&](const auto& n) { return n.first == name; }));
    }
    bool waitFor(const std::string& name, int n = 1, double seconds = testing::kRunawaySeconds) {
        return RunLoop::main().runUntil([&] { return count(name) >= n; }, seconds);
    }
    /// Lets in-flight reports arrive (a short real wait on the main loop).
    void settle() { RunLoop::main().runUntil([] { return false; }, 0.05); }
    void connectTo(const ScriptedPeer& peer) { conn->connectToHostOnPort("127.0.0.1", peer.port()); }
    void connectPlain(const ScriptedPeer& peer) {
        clock->advance(1.0);  // the connect move is not held back by an earlier one
        const int before = count("ConnectionSuccess");
        connectTo(peer);
        ASSERT_TRUE(waitFor("ConnectionSuccess", before + 1));
        ASSERT_TRUE(peer.waitForMessages(1));
    }
    /// The messages after the first (the connect move).
    std::vector<Bytes> sentAfterConnect(const ScriptedPeer& peer, std::size_t n) {
        EXPECT_TRUE(peer.waitForMessages(n + 1));
        auto all = peer.messages();
        return std::vector<Bytes>(all.begin() + 1, all.end());
    }

    platform::ScopedVirtualClock clock;
    std::shared_ptr<Recording> env = std::make_shared<Recording>();
    std::shared_ptr<VncConnection> conn;
    std::shared_ptr<int> token = std::make_shared<int>(0);
    std::vector<std::pair<std::string, Value>> notes;
};

}  // namespace zr
