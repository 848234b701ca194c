// VncConnection against scripted servers on loopback: reports, messages on the wire,
// throttling on the virtual clock, closing, and hostile servers.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "ConnectionFixture.h"
#include "ScriptedPeer.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "remote/VncConnection.h"

namespace zr {
namespace {

using platform::RunLoop;
using platform::Value;
using testing::Bytes;
using testing::keyBytes;
using testing::plainServer38;
using testing::pointerBytes;
using testing::ScriptedPeer;

TEST_F(VncConnectionTest, ConnectsReportsAndRemembersTheConnection) {
    ScriptedPeer peer([](const auto& c) { return plainServer38(c); });
    connectPlain(peer);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].first, "IsMacSettingChanged");
    EXPECT_EQ(notes[1].first, "ConnectionSuccess");
    EXPECT_TRUE(conn->isConnected());
    EXPECT_EQ(conn->maxScreenX(), 1440);
    EXPECT_EQ(conn->maxScreenY(), 900);
    EXPECT_EQ(conn->ipAddress(), "127.0.0.1");
    EXPECT_EQ(conn->clientProtocolVersion(), "RFB 003.008\n");
    EXPECT_EQ(peer.messages()[0], pointerBytes(0, 20, 30));
    const Value last = env->lastConnection();
    EXPECT_TRUE(last["address"].isData());
    EXPECT_EQ(last["hostname"].stringValue(), "127.0.0.1");
    EXPECT_TRUE(last["username"].isNull());
    EXPECT_TRUE(last["password"].isNull());
    EXPECT_FALSE(peer.malformed());
}

TEST_F(VncConnectionTest, RefusedPasswordReportsOnceAndCloses) {
    for (const Bytes& result : {Bytes{0, 0, 0, 1}, Bytes{0, 0, 0, 2}}) {
        notes.clear();
        ScriptedPeer peer([result](const auto& c) {
            return c.send("RFB 003.008\n") && c.recv(12).size() == 12 && c.send(Bytes{1, 2}) && c.recv(1) == Bytes{2} &&
                   c.send(Bytes(16, 0x42)) && c.recv(16).size() == 16 && c.send(result) &&
                   c.send(Bytes{0, 0, 0, 6, 'f', 'a', 'i', 'l', 'e', 'd'});
        });
        conn->setPassword("wrong");
        connectTo(peer);
        ASSERT_TRUE(waitFor("ConnectionFailure"));
        EXPECT_TRUE(peer.waitForClose());
        settle();
        ASSERT_EQ(count("ConnectionFailure"), 1);
        EXPECT_EQ(notes[0].second["error"].stringValue(), "password");
        EXPECT_EQ(count("ConnectionSuccess"), 0);
        EXPECT_FALSE(conn->isConnected());
    }
}

TEST_F(VncConnectionTest, ThrottledMovesAreSummedAndClamped) {
    ScriptedPeer peer([](const auto& c) { return plainServer38(c); });
    conn->setPointerEventUpdateInterval(1.0 / 200.0);
    connectPlain(peer);
    clock->advance(1.0);
    conn->moveMouseByXAndY(10, 0);  // goes at once: (30, 30)
    conn->moveMouseByXAndY(1, 0);   // inside the interval: held back and summed
    conn->moveMouseByXAndY(1, 1);
    conn->moveMouseByXAndY(1, 1);
    EXPECT_TRUE(peer.waitForMessages(2));
    settle();
    EXPECT_EQ(peer.messages().size(), 2u);
    clock->advance(0.01);  // the held-back motion goes out when the interval has passed
    clock->advance(1.0);
    conn->moveMouseByXAndY(5000, -5000);  // clamped to the 1440 x 900 screen
    const auto sent = sentAfterConnect(peer, 3);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], pointerBytes(0, 30, 30));
    EXPECT_EQ(sent[1], pointerBytes(0, 33, 32));
    EXPECT_EQ(sent[2], pointerBytes(0, 1439, 0));
}

TEST_F(VncConnectionTest, ButtonsWheelAndScrollBuffers) {
    ScriptedPeer peer([](const auto& c) { return plainServer38(c); });
    connectPlain(peer);
    conn->pressMouseLeft();
    conn->releaseMouseLeft();
    conn->pressMouseRight();
    conn->releaseMouseRight();
    conn->setSwapMouse23(true);
    conn->pressMouseRight();  // mask 2 when swapped
    conn->releaseMouseRight();
    conn->scrollMouse(0, 30);   // nothing yet
    conn->scrollMouse(0, 30);   // one wheel-down click
    conn->scrollMouse(0, -44.9);  // nothing (-44 after truncation)
    conn->scrollMouse(0, -100);   // one wheel-up click, the rest dropped
    conn->scrollMouseLeft();      // nothing on a plain server of a PC
    const auto sent = sentAfterConnect(peer, 10);
    const std::vector<Bytes> expected = {
        pointerBytes(1, 20, 30), pointerBytes(0, 20, 30), pointerBytes(4, 20, 30), pointerBytes(0, 20, 30),
        pointerBytes(2, 20, 30), pointerBytes(0, 20, 30), pointerBytes(16, 20, 30), pointerBytes(0, 20, 30),
        pointerBytes(8, 20, 30), pointerBytes(0, 20, 30),
    };
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(conn->vScrollBuffer(), 0.0);
    settle();
    EXPECT_EQ(peer.messages().size(), 11u);
}

TEST_F(VncConnectionTest, KeysAndCharactersGoAsKeysyms) {
    ScriptedPeer peer([](const auto& c) { return plainServer38(c); });
    connectPlain(peer);
    conn->doCharacters("Hé");
    conn->doKey("ENTER");
    conn->doKeysWithOption("ab", 1);
    conn->doKeysWithOption("ab", 2);
    conn->doKeysWithOption("ab", 3);  // nothing
    conn->doChar("ab");               // nothing: not one character
    conn->pressKey("MISSIONCONTROL");  // keysym 0
    const auto sent = sentAfterConnect(peer, 11);
    const std::vector<Bytes> expected = {
        keyBytes(true, 'H'),    keyBytes(false, 'H'),    keyBytes(true, 0xE9), keyBytes(false, 0xE9),
        keyBytes(true, 0xFF0D), keyBytes(false, 0xFF0D), keyBytes(true, 'a'),  keyBytes(true, 'b'),
        keyBytes(false, 'a'),   keyBytes(false, 'b'),    keyBytes(true, 0),
    };
    EXPECT_EQ(sent, expected);
}

// A character the keysym table lacks goes as its Unicode keysym, and a character beyond the
// Basic Multilingual Plane stays one character (never two U+FFFD halves).
TEST_F(VncConnectionTest, CharactersWithoutATableKeysymGoAsUnicodeKeysyms) {
    ScriptedPeer peer([](const auto& c) { return plainServer38(c); });
    connectPlain(peer);
    conn->doCharacters("\xE4\xB8\xAD\xF0\x9F\x98\x80");  // U+4E2D, U+1F600
    const auto sent = sentAfterConnect(peer, 4);
    const std::vector<Bytes> expected = {
        {4, 1, 0, 0, 0x01, 0x00, 0x4E, 0x2D}, {4, 0, 0, 0, 0x01, 0x00, 0x4E, 0x2D},
        {4, 1, 0, 0, 0x01, 0x01, 0xF6, 0x00}, {4, 0, 0, 0, 0x01, 0x01, 0xF6, 0x00},
    };
    EXPECT_EQ(sent, expected);
}

TEST_F(VncConnectionTest, DisconnectReleasesAHeldButtonFirst) {
    ScriptedPeer peer([](const auto& c) { return plainServer38(c); });
    connectPlain(peer);
    conn->pressMouseLeft();
    conn->disconnect();
    EXPECT_TRUE(peer.waitForClose());
    const auto sent = sentAfterConnect(peer, 2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], pointerBytes(0, 20, 30));
    EXPECT_EQ(conn->buttonMask(), 0);
    conn->doKey("a");  // not connected: dropped silently
    settle();
    EXPECT_EQ(env->lost.load(), 0);
}

TEST_F(VncConnectionTest, ServerGoingAwayIsReportedOnceInTheForegroundOnly) {
    struct Row {
        bool reset, background;
    };
    for (const Row r : {Row{false, false}, Row{true, false}, Row{false, true}, Row{true, true}}) {
        SCOPED_TRACE(std::string(r.reset ? "reset" : "close") + (r.background ? " in the background" : ""));
        env->lost = 0;
        conn->setInBackground(r.background);
        ScriptedPeer peer([](const auto& c) { return plainServer38(c); });
        connectPlain(peer);
        if (r.reset) peer.resetClient();
        else peer.closeClient();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !conn->isConnected(); }, testing::kRunawaySeconds));
        settle();
        EXPECT_EQ(env->lost.load(), r.background ? 0 : 1);
        conn->setInBackground(false);
    }
}

TEST_F(VncConnectionTest, MacScreenSharingScrollsSidewaysWithShift) {
    ScriptedPeer peer([](const auto& c) { return plainServer38(c, 1440, 900, "RFB 003.889\n"); });
    connectPlain(peer);
    EXPECT_TRUE(conn->isMac());
    conn->scrollMouseLeft();
    const auto sent = sentAfterConnect(peer, 4);
    const std::vector<Bytes> expected = {keyBytes(true, 0xFFE1), pointerBytes(8, 20, 30), pointerBytes(0, 20, 30),
                                         keyBytes(false, 0xFFE1)};
    EXPECT_EQ(sent, expected);
}

TEST_F(VncConnectionTest, ConnectingWhileConnectedClosesTheFirstConnection) {
    ScriptedPeer first([](const auto& c) { return plainServer38(c); });
    ScriptedPeer second([](const auto& c) { return plainServer38(c, 800, 600); });
    connectPlain(first);
    clock->advance(1.0);
    connectTo(second);
    EXPECT_TRUE(first.waitForClose());
    ASSERT_TRUE(waitFor("ConnectionSuccess", 2));
    EXPECT_EQ(conn->maxScreenX(), 800);
    settle();
    EXPECT_EQ(count("ConnectionFailure"), 0);
    EXPECT_EQ(env->lost.load(), 0);
    conn->doKey("x");
    EXPECT_TRUE(second.waitForMessages(3));
}

TEST_F(VncConnectionTest, ServiceConnectsThroughItsIPv4Address) {
    conn->connectToService("Desk", {});
    EXPECT_EQ(count("ConnectionFailure"), 1);  // at once, on this thread

    ScriptedPeer peer([](const auto& c) { return plainServer38(c); });
    const auto port = static_cast<std::uint16_t>(std::stoi(peer.port()));
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(1);  // nothing listens there: must not be chosen
    v6.sin6_addr = in6addr_loopback;
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto* p6 = reinterpret_cast<const std::uint8_t*>(&v6);
    const auto* p4 = reinterpret_cast<const std::uint8_t*>(&v4);
    conn->connectToService("Desk", {Data(p6, p6 + sizeof v6), Data(p4, p4 + sizeof v4)});
    ASSERT_TRUE(waitFor("ConnectionSuccess"));
    EXPECT_EQ(conn->hostName(), "Desk");
    EXPECT_EQ(env->lastConnection()["hostname"].stringValue(), "Desk");
}

// Extension frames mean something only from the ZorvoVNC server (its own security type); a
// plain server's are read past and change nothing (zorvo_vnc_test.cpp takes the companion's).
TEST_F(VncConnectionTest, APlainServersExtensionFramesChangeNothing) {
    ScriptedPeer peer([](const auto& c) {
        return plainServer38(c) && c.send(Bytes{2, 0x58, 3, 0, 2, 0}) && c.send(Bytes{0xFF}) &&
               c.send(Bytes{0x58, 0, 0, 0, 0, 0, 0, 0});  // a notice, then an empty update
    });
    connectTo(peer);
    ASSERT_TRUE(waitFor("ConnectionSuccess"));
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return conn->framebufferUpdatesReceived() == 1; }, testing::kRunawaySeconds));
    settle();
    EXPECT_EQ(count("GetSystemVolume"), 0);
    EXPECT_EQ(env->upgrades.load(), 0);
    EXPECT_TRUE(conn->isConnected());
}

TEST_F(VncConnectionTest, FailedAttemptsReportOnce) {
    struct Row {
        const char* what;
        ScriptedPeer::Script script;
        double advance;  // virtual seconds to let pass
    };
    const Row rows[] = {
        {"server closes at once", [](const auto& c) { return c.close(); }, 0},
        {"not RFB and not JSON", [](const auto& c) { return c.send("SSH-2.0-OpenSSH\n"); }, 0},
        {"endless first line", [](const auto& c) { return c.send(std::string(100000, 'R')); }, 0},
        {"silent server", [](const auto& c) { return c.recv(1).empty(); }, VncConnection::kFirstLineTimeout + 1},
        {"closes in the handshake",
         [](const auto& c) { return c.send("RFB 003.008\n") && c.recv(12).size() == 12 && c.close(); }, 0},
        {"silent in the handshake",
         [](const auto& c) { return c.send("RFB 003.008\n") && c.recv(12).size() == 12 && c.recv(1).empty(); }, 0},
        {"offers nothing acceptable",
         [](const auto& c) { return c.send("RFB 003.008\n") && c.recv(12).size() == 12 && c.send(Bytes{2, 16, 19}); }, 0},
    };
    conn->setHandshakeTimeout(0.3);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        notes.clear();
        ScriptedPeer peer(r.script);
        connectTo(peer);
        // The first line's time starts when the socket begins to read, on its own queue: virtual
        // time moves on a wait at a time until the failure is reported (the silent peer itself
        // waits far longer, so that only the connection's own bound can end the attempt).
        const auto failed = [&] { return count("ConnectionFailure") > 0; };
        const auto start = std::chrono::steady_clock::now();
        while (r.advance > 0 && !failed() &&
               std::chrono::steady_clock::now() - start < std::chrono::duration<double>(testing::kRunawaySeconds)) {
            clock->advance(r.advance);
            RunLoop::main().runUntil(failed, 0.1);
        }
        ASSERT_TRUE(waitFor("ConnectionFailure"));
        settle();
        EXPECT_EQ(count("ConnectionFailure"), 1);
        EXPECT_FALSE(conn->isConnected());
        conn->disconnect();
    }
    notes.clear();
    conn->connectToHostOnPort("", "5900");  // refused at once
    ASSERT_TRUE(waitFor("ConnectionFailure"));
    settle();
    EXPECT_EQ(count("ConnectionFailure"), 1);
}

TEST_F(VncConnectionTest, HostileServerBytesFailCleanly) {
    std::mt19937 rng(3111);
    conn->setHandshakeTimeout(0.3);
    for (int i = 0; i < 16; ++i) {
        Bytes noise(static_cast<std::size_t>(rng() % 64));
        for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
        const bool afterHandshake = i % 2;
        ScriptedPeer peer([noise, afterHandshake](const auto& c) {
            if (afterHandshake) return plainServer38(c) && c.send(Bytes{9}) && c.send(noise) && c.close();
            return c.send("RFB 003.008\n") && c.recv(12).size() == 12 && c.send(noise) && c.close();
        });
        notes.clear();
        env->lost = 0;
        connectTo(peer);
        // Either the handshake fails (one failure report) or the reader drops the unknown
        // message type 9 and what follows, and the server's close ends the connection as
        // lost (one report).
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return count("ConnectionFailure") + env->lost.load() >= 1; },
                                             testing::kRunawaySeconds))
            << "case " << i;
        settle();
        EXPECT_EQ(count("ConnectionFailure") + env->lost.load(), 1) << "case " << i;
        conn->disconnect();
    }
}

// What the client cannot frame (a message type it does not know, an update in an encoding it
// did not ask for) is dropped with what follows; the connection stays up, keys still go out,
// and no "Connection Error" comes until the server really goes away.
TEST_F(VncConnectionTest, UnframedServerMessagesLeaveTheConnectionUp) {
    const Bytes bell{2};
    const Bytes cutText{3, 0, 0, 0, 0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o'};
    const Bytes emptyUpdate{0, 0, 0, 0};
    const std::pair<const char*, Bytes> rows[] = {
        {"unknown message type", {9, 0x58, 0, 0, 0, 2, 2}},
        {"encoding not asked for", {0, 0, 0, 1, 0, 0, 0, 0, 0, 4, 0, 4, 0, 0, 0, 7, 1, 2, 3, 4, 5}},
    };
    for (const auto& [what, unframed] : rows) {
        SCOPED_TRACE(what);
        env->lost = 0;
        notes.clear();
        ScriptedPeer peer([&, unframed = unframed](const auto& c) {
            return plainServer38(c) && c.send(bell) && c.send(cutText) && c.send(emptyUpdate) && c.send(unframed);
        });
        connectPlain(peer);
        ASSERT_TRUE(
            RunLoop::main().runUntil([&] { return conn->framebufferUpdatesReceived() >= 1; }, testing::kRunawaySeconds))
            << "bell and cut text were read";
        EXPECT_FALSE(RunLoop::main().runUntil([&] { return env->lost.load() > 0; }, 0.3)) << "no Connection Error";
        EXPECT_TRUE(conn->isConnected());
        conn->doKey("a");
        const auto sent = sentAfterConnect(peer, 2);
        EXPECT_EQ(sent, (std::vector<Bytes>{keyBytes(true, 'a'), keyBytes(false, 'a')}));
        peer.closeClient();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return env->lost.load() > 0; }, testing::kRunawaySeconds));
        settle();
        EXPECT_EQ(env->lost.load(), 1);
        EXPECT_EQ(count("ConnectionFailure"), 0);
        conn->disconnect();
    }
}

// The server closing (with a reset) right after ServerInit while another thread types: the
// reader and the typing thread see the end at about the same moment, and the lost connection
// is reported exactly once, whichever is first.
TEST_F(VncConnectionTest, ServerClosingWhileTypingIsReportedOnce) {
    std::atomic<bool> typing{true};
    std::atomic<int> keys{0};
    std::thread typist([&] {
        // Keys go into a connection that is up. Between connections the typist waits without
        // the connection's lock: dropped keys in a tight loop hold it nearly all the time, and
        // on a busy machine kept the handshake from it until the scripted server gave up.
        while (typing) {
            if (!conn->isConnected()) {
                std::this_thread::yield();
                continue;
            }
            conn->doKey("a");
            ++keys;
        }
    });
    struct StopTyping {  // also when an assertion leaves the test early
        std::atomic<bool>& typing;
        std::thread& typist;
        ~StopTyping() {
            typing = false;
            typist.join();
        }
    } stopTyping{typing, typist};
    for (int i = 0; i < 40; ++i) {
        env->lost = 0;
        ScriptedPeer peer([](const auto& c) {
            if (!plainServer38(c) || c.recv(6).size() != 6) return false;  // the connect move
            return c.reset();
        });
        connectTo(peer);
        // The main loop stays idle until the typist has gone on typing into the reset
        // connection, so that a report the reader queued for the main thread and one the
        // typist makes at once are both there to be seen.
        ASSERT_TRUE(peer.waitForClose()) << "round " << i;
        ASSERT_TRUE(peer.scriptPassed()) << "round " << i << ": the handshake did not go through";
        const int before = keys.load();
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(testing::kRunawaySeconds);
        while (keys.load() < before + 50 && conn->isConnected() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return env->lost.load() > 0; }, testing::kRunawaySeconds))
            << "round " << i;
        RunLoop::main().runUntil([] { return false; }, 0.1);  // a second report would arrive now
        EXPECT_EQ(env->lost.load(), 1) << "round " << i;
        EXPECT_FALSE(conn->isConnected());
        conn->disconnect();
    }
}

}  // namespace
}  // namespace zr
