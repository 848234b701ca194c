// VncConnection against the scripted ZorvoConnect server (tests/peers/zorvo_connect_server.py):
// greetings, the password check with the server's own DES, every client line as the server
// parsed it, replies read by tag, and lines that stay whole with several sending threads.
#include <gtest/gtest.h>

#include <thread>

#include "ConnectionFixture.h"
#include "common/PythonPeer.h"
#include "json/JSONDecoder.h"
#include "json/JsonSerializer.h"
#include "common/RunawayBound.h"

namespace zr {
namespace {

using testing::PythonPeer;

// These tests drive one VncConnection against a scripted peer started afresh for each login, and
// check both sides: the notifications the fixture records in `notes`, and the JSON events in which
// the peer tells what it received. Each event is read once, so whatever `lines` or `event` skips
// is gone for later reads. A successful login makes the connection send a mouse move first, so a
// test's own lines begin at index 1. Time is the fixture's clock, moved by hand. The hex and
// challenge checks at the end need no peer.
class Profile : public VncConnectionSettings {
public:
    std::string currentProfile() const override { return "Safari"; }
};

class CompanionTest : public VncConnectionTest {
protected:
    /// The peer's next events until `n` client lines have come (bad lines are counted too).
    std::vector<Value> lines(PythonPeer& peer, std::size_t n) {
        std::vector<Value> out;
        while (out.size() < n) {
            const Value e = peer.readJson(testing::kRunawaySeconds);
            // A null event ends the wait early and leaves `out` shorter than `n`, so callers check
            // the size before they index it.
            if (e.isNull()) break;
            if (!e["line"].isNull()) out.push_back(e["line"]);
            if (!e["bad_line"].isNull()) {
                ADD_FAILURE() << "line not whole: " << e["bad_line"].stringValue();
                // The null Value holds the place of the broken line: the loop still reaches `n`,
                // and later lines keep their index.
                out.push_back(Value());
            }
        }
        return out;
    }
    /// The next event with `key` (skipping others).
    Value event(PythonPeer& peer, const char* key) {
        // Returns the null event when the peer has nothing more, so a caller can tell "never came"
        // from an event whose value is false.
        for (;;) {
            const Value e = peer.readJson(testing::kRunawaySeconds);
            if (e.isNull() || !e[key].isNull()) return e;
        }
    }
    void connectCompanion(PythonPeer& peer) {
        conn->connectToHostOnPort("127.0.0.1", peer.port());
        ASSERT_TRUE(waitFor("ConnectionSuccess"));
    }
    std::shared_ptr<Profile> profile = std::make_shared<Profile>();
};

TEST_F(CompanionTest, EveryClientLineAsTheServerParsedIt) {
    // Replaces the fixture's connection with one that has a profile: "Safari" is what the "app"
    // field of the character press must carry.
    conn = VncConnection::create(env, profile);
    clock->advance(1.0);  // the connect move is due at once
    PythonPeer peer("zorvo_connect_server.py", {"--auth", "none", "--os", "Mac OS X 10.7"});
    conn->setPassword("ignored");
    connectCompanion(peer);
    EXPECT_TRUE(conn->isZorvoServer());
    EXPECT_TRUE(conn->isMac());
    EXPECT_FALSE(conn->isZorvoVNC());
    // With authentication "none" the password set above is dropped and reads back as an empty
    // string, not as nullopt.
    EXPECT_EQ(conn->password(), std::optional<std::string>(""));

    // Steps past the pointer interval begun by the connect move; without it the move by (3, -2)
    // could be held back like the one after it.
    clock->advance(1.0);
    conn->moveMouseByXAndY(3, -2);
    conn->moveMouseByXAndY(5, 5);  // inside the pointer interval: not sent
    conn->setSwapMouse23(true);    // no swap on this server
    conn->pressMouseLeft();
    conn->releaseMouseRight();
    conn->pressMouseMiddle();
    // Fractions are cut toward zero: 10.7 becomes 10 and -3.2 becomes -3, where rounding down
    // would give -4.
    conn->scrollMouse(10.7, -3.2);
    conn->scrollMouseUp();
    conn->scrollMouseDown();
    conn->scrollMouseLeft();
    conn->scrollMouseRight();
    conn->pressKeyOnProfile("MISSIONCONTROL", true);
    // The flag is true here too, but only the press carries "switchToApp"; the release line has
    // none. The character pair below treats "app" the same way.
    conn->releaseKeyOnProfile("MISSIONCONTROL", true);
    // One call gives two lines, a press and a release.
    conn->doKey("a");
    conn->pressCharOnProfile("\xC3\xA9", true);
    conn->releaseCharOnProfile("\xC3\xA9", true);
    conn->pressChar("A");
    conn->setVolume(0.5);
    // Left and middle were pressed and never released, yet the mask stays 0: on this server
    // buttons travel as lines of their own.
    EXPECT_EQ(conn->buttonMask(), 0) << "the mask is left alone";

    // The first entry is the connect move. The other 17 follow the order of the calls above, with
    // nothing for the second mouse move.
    const char* expected[] = {
        R"({"id":"mouseMove","dx":1,"dy":1})",
        R"({"id":"mouseMove","dx":3,"dy":-2})",
        R"({"id":"mousePress","lButton":"down"})",
        R"({"id":"mousePress","rButton":"up"})",
        R"({"id":"mousePress","mButton":"down"})",
        R"({"id":"mouseScroll","dx":10,"dy":-3})",
        R"({"id":"mouseScroll","dy":1})",
        R"({"id":"mouseScroll","dy":-1})",
        R"({"id":"mouseScroll","dx":-1})",
        R"({"id":"mouseScroll","dx":1})",
        R"({"id":"keyCodePress","key":"MISSIONCONTROL","down":true,"switchToApp":true})",
        R"({"id":"keyCodePress","key":"MISSIONCONTROL","down":false})",
        R"({"id":"keyCodePress","key":"a","down":true})",
        R"({"id":"keyCodePress","key":"a","down":false})",
        "{\"id\":\"keyCharPress\",\"key\":\"\xC3\xA9\",\"down\":true,\"app\":\"Safari\"}",
        "{\"id\":\"keyCharPress\",\"key\":\"\xC3\xA9\",\"down\":false}",
        R"({"id":"keyCharPress","key":"A","down":true})",
        R"({"id":"volumeSet","value":0.5})",
    };
    const auto got = lines(peer, std::size(expected));
    ASSERT_EQ(got.size(), std::size(expected));
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Both sides are compared as parsed values, not as text.
        EXPECT_EQ(got[i], objectFromJSONString(expected[i])) << "line " << i << ": " << JSONString(got[i]).value_or("?");
    }
}

TEST_F(CompanionTest, VolumeAndMacAddressRepliesAreTakenInOrder) {
    PythonPeer peer("zorvo_connect_server.py", {"--auth", "none", "--os", "Windows 10", "--volume", "0.25"});
    connectCompanion(peer);
    EXPECT_FALSE(conn->isMac());
    EXPECT_TRUE(conn->getVolume());
    // A second request goes out without waiting for the first reply, so two replies and the
    // address reply have to be matched to their requests.
    EXPECT_TRUE(conn->getVolume());
    conn->requestMACAddresses();
    ASSERT_TRUE(waitFor("GetSystemVolume", 2));
    // `notes` holds other notifications as well, such as the connection's success, so the volume
    // ones are picked by name.
    for (const auto& n : notes) {
        if (n.first == "GetSystemVolume") {
            EXPECT_DOUBLE_EQ(n.second["volume"].doubleValue(), 0.25);
        }
    }
    // The addresses are handed to `env` and not read from `notes`, so the loop runs until they
    // show up there.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !env->macAddresses().empty(); }, testing::kRunawaySeconds));
    // Both addresses arrive as one string joined by a comma, in a single entry.
    EXPECT_EQ(env->macAddresses()[0], "00:11:22:33:44:55,66:77:88:99:aa:bb");
    const auto got = lines(peer, 4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1], objectFromJSONString(R"({"id":"volumeGet"})"));
    EXPECT_EQ(got[2], objectFromJSONString(R"({"id":"volumeGet"})"));
    EXPECT_EQ(got[3], objectFromJSONString(R"({"id":"macAddressesGet"})"));
}

TEST_F(CompanionTest, VolumeIsClampedToZeroToOne) {
    PythonPeer peer("zorvo_connect_server.py", {});
    connectCompanion(peer);
    conn->setVolume(3.0);
    conn->setVolume(-1.0);
    // Three lines: the connect move, then 3.0 sent as 1.0 and -1.0 sent as 0.0. Values out of
    // range are still sent, not dropped.
    const auto got = lines(peer, 3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_DOUBLE_EQ(got[1]["value"].doubleValue(), 1.0);
    EXPECT_DOUBLE_EQ(got[2]["value"].doubleValue(), 0.0);
}

TEST_F(CompanionTest, PasswordCheckedWithTheServersOwnDes) {
    struct Row {
        const char* what;
        std::optional<std::string> password;
        std::string serverPassword;
    };
    // The first password is 11 characters but 12 bytes in UTF-8. A DES key has room for eight
    // bytes, so client and server must cut it at the same byte for the check to pass.
    const Row rows[] = {
        {"longer than eight, not ASCII", "p\xC3\xA4sswordXYZ", "p\xC3\xA4sswordXYZ"},
        {"no password: a key of zeros", std::nullopt, ""},
    };
    for (const Row& r : rows) {
        // Without this the success recorded in the round before would satisfy `waitFor` at once.
        notes.clear();
        PythonPeer peer("zorvo_connect_server.py", {"--auth", "vnc", "--password", r.serverPassword});
        conn->setPassword(r.password);
        conn->connectToHostOnPort("127.0.0.1", peer.port());
        ASSERT_TRUE(waitFor("ConnectionSuccess")) << r.what;
        EXPECT_TRUE(event(peer, "handshake_ok")["handshake_ok"].boolValue()) << r.what;
        EXPECT_TRUE(conn->isConnected());
        // The same connection object logs in again in the next round, so it is closed first.
        conn->disconnect();
    }
}

TEST_F(CompanionTest, WrongPasswordFailsAndCloses) {
    PythonPeer peer("zorvo_connect_server.py", {"--auth", "vnc", "--password", "right"});
    conn->setPassword("wrong");
    conn->connectToHostOnPort("127.0.0.1", peer.port());
    ASSERT_TRUE(waitFor("ConnectionFailure"));
    // The failure has to be the very first notification, and its "error" is what tells a refused
    // password from other failures.
    EXPECT_EQ(notes[0].second["error"].stringValue(), "password");
    EXPECT_FALSE(event(peer, "handshake_ok")["handshake_ok"].boolValue());
    EXPECT_FALSE(event(peer, "closed").isNull()) << "a refused login leaves nothing half open";
    EXPECT_EQ(count("ConnectionSuccess"), 0);
}

TEST_F(CompanionTest, UnansweredPasswordCheckFailsAfterFiveSeconds) {
    PythonPeer peer("zorvo_connect_server.py", {"--auth", "vnc", "--password", "pw", "--silent-handshake"});
    conn->setPassword("pw");
    conn->connectToHostOnPort("127.0.0.1", peer.port());
    // Waits until the server has checked the response, so the client is known to be waiting for a
    // verdict that will not come.
    ASSERT_FALSE(event(peer, "handshake_ok").isNull());
    EXPECT_EQ(conn->connStatus(), VncConnection::kStatusAuthenticating);
    clock->advance(4.9);
    // Gives the main loop a chance to deliver a failure that came too early; otherwise the zero
    // count below would prove nothing.
    settle();
    EXPECT_EQ(count("ConnectionFailure"), 0);
    // 4.9 + 0.2 = 5.1 seconds on the fixture's clock, just past the limit of five.
    clock->advance(0.2);
    ASSERT_TRUE(waitFor("ConnectionFailure"));
    EXPECT_EQ(notes[0].second["error"].stringValue(), "password");
    EXPECT_FALSE(event(peer, "closed").isNull());
    EXPECT_EQ(conn->connStatus(), VncConnection::kStatusIdle);
}

TEST_F(CompanionTest, GreetingsThatAreRefused) {
    // In order: a scheme of the wrong type, an unknown scheme, a challenge of the right length
    // with bad hex digits, one of 8 bytes instead of 16, one that is a number, none at all, an
    // array instead of an object, and text that is not JSON.
    const char* greetings[] = {
        R"({"server-os":"Mac OS X","authentication":1})",
        R"({"server-os":"Mac OS X","authentication":"kerberos"})",
        R"({"authentication":"vnc","authentication-challenge":"zz112233445566778899aabbccddeeff"})",
        R"({"authentication":"vnc","authentication-challenge":"0011223344556677"})",
        R"({"authentication":"vnc","authentication-challenge":7})",
        R"({"authentication":"vnc"})",
        R"(["authentication","none"])",
        "hello",
    };
    for (const char* g : greetings) {
        notes.clear();
        PythonPeer peer("zorvo_connect_server.py", {"--greeting", g});
        conn->connectToHostOnPort("127.0.0.1", peer.port());
        ASSERT_TRUE(waitFor("ConnectionFailure")) << g;
        // A bad greeting fails with no object, unlike a refused password, which carries "error".
        EXPECT_TRUE(notes[0].second.isNull()) << g;
        EXPECT_FALSE(event(peer, "closed").isNull()) << g;
        EXPECT_FALSE(conn->isZorvoServer()) << g;
    }
    // A "server-os" that is no string is only no Mac.
    notes.clear();
    PythonPeer peer("zorvo_connect_server.py", {"--greeting", R"({"server-os":["Mac OS X"],"authentication":"none"})"});
    connectCompanion(peer);
    EXPECT_FALSE(conn->isMac());
}

TEST_F(CompanionTest, LinesFromSeveralThreadsStayWhole) {
    PythonPeer peer("zorvo_connect_server.py", {});
    connectCompanion(peer);
    constexpr int kThreads = 4;
    constexpr int kEach = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            // `t` is captured by value because the loop goes on changing it while the threads run.
            // Each thread sends its own letter, 'a' to 'd'.
            for (int i = 0; i < kEach; ++i) conn->doCharacters(std::string(1, static_cast<char>('a' + t)));
        });
    }
    for (auto& th : threads) th.join();
    // Each character is a press and a release: 2 * 4 * 100 = 800 lines, plus the connect move,
    // 801. A line torn by another thread fails inside `lines`; the order between threads is left
    // open.
    const auto got = lines(peer, 1 + 2 * kThreads * kEach);
    EXPECT_EQ(got.size(), 1u + 2 * kThreads * kEach);
}

}  // namespace
}  // namespace zr

namespace zr {
namespace {

TEST(CompanionHex, ConversionsBothWays) {
    EXPECT_EQ(VncConnection::hexStringFromData({0x00, 0xAB, 0x10}), "00AB10");
    struct Row {
        const char* text;
        std::optional<Data> bytes;
    };
    // Reading takes both letter cases, though writing gives capitals only. One bad digit in a pair
    // refuses the whole text, while an empty text is valid and gives no bytes.
    const Row rows[] = {
        {"00ab1", Data{0x00, 0xAB}},  // a final odd digit is ignored
        {"0G", std::nullopt},
        {"", Data{}},
        {"FFff", Data{0xFF, 0xFF}},
    };
    for (const Row& r : rows) EXPECT_EQ(VncConnection::dataFromHexString(r.text), r.bytes) << r.text;
    // The response pads a short challenge with zeros and uses only the first 16 bytes.
    const Data challenge(16, 0);
    EXPECT_EQ(VncConnection::vncEncryptDataWithPassword(Data(4, 0), ""),
              VncConnection::vncEncryptDataWithPassword(challenge, ""));
    // 17 bytes go in and 16 come out: the extra byte adds no further block.
    Data longer = challenge;
    longer.push_back(9);
    EXPECT_EQ(VncConnection::vncEncryptDataWithPassword(longer, "pw").size(), 16u);
}

}  // namespace
}  // namespace zr
