// VncConnection against the scripted ZorvoVNC server (tests/peers/zorvo_vnc_server.py), which
// logs every client message byte for byte: the security types 80/81, SetEncodings, the
// key-code, Unicode and relative pointer messages, string and volume frames, and the
// server's volume and upgrade frames.
#include <gtest/gtest.h>

#include "ConnectionFixture.h"
#include "common/PythonPeer.h"
#include "common/RunawayBound.h"

namespace zr {
namespace {

using testing::PythonPeer;

class ZorvoVncTest : public VncConnectionTest {
protected:
    /// The next `n` client messages the server logged, in hexadecimal.
    std::vector<std::string> messages(PythonPeer& peer, std::size_t n) {
        std::vector<std::string> out;
        while (out.size() < n) {
            const Value e = peer.readJson(testing::kRunawaySeconds);
            if (e.isNull()) break;
            if (!e["message"].isNull()) out.push_back(e["message"].stringValue());
            if (!e["bad"].isNull()) out.push_back("bad " + e["bad"].stringValue());
        }
        return out;
    }
    Value event(PythonPeer& peer, const char* key) {
        for (;;) {
            const Value e = peer.readJson(testing::kRunawaySeconds);
            if (e.isNull() || !e[key].isNull()) return e;
        }
    }
};

TEST_F(ZorvoVncTest, MessagesAndFramesByteForByte) {
    // The server greets with a volume report, an upgrade notice and a Bell.
    PythonPeer peer("zorvo_vnc_server.py", {"--types", "1,80", "--password", "", "--send", "5803000200FF" "58000000" "02"});
    conn->connectToHostOnPort("127.0.0.1", peer.port());
    ASSERT_TRUE(waitFor("ConnectionSuccess"));
    const Value auth = event(peer, "auth_ok");
    EXPECT_TRUE(auth["auth_ok"].boolValue());
    EXPECT_EQ(auth["chosen"].intValue(), 80);
    EXPECT_EQ(event(peer, "set_encodings")["set_encodings"].stringValue(), "02000001ffffff21");
    EXPECT_TRUE(conn->isZorvoVNC());
    EXPECT_FALSE(conn->isMac());

    ASSERT_TRUE(waitFor("GetSystemVolume"));
    for (const auto& n : notes) {
        if (n.first == "GetSystemVolume") {
            EXPECT_DOUBLE_EQ(n.second["volume"].doubleValue(), 1.0);
        }
    }
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return env->upgrades.load() == 1; }, testing::kRunawaySeconds));

    clock->advance(1.0);
    conn->moveMouseByXAndY(3, -2);
    EXPECT_EQ(conn->mouseX(), 0);
    EXPECT_EQ(conn->mouseY(), 0);
    clock->advance(1.0);
    conn->moveMouseByXAndY(100000, -100000);  // clamped to the relative range
    conn->pressMouseLeft();
    conn->releaseMouseLeft();
    conn->scrollMouseLeft();
    conn->pressKey("F5");
    conn->releaseKey("F5");
    conn->pressKeyOnProfile("F5", true);  // no profile's program launched: flag 0x01
    conn->releaseKeyOnProfile("F5", true);
    conn->pressKey("MISSIONCONTROL");  // no key code on a PC: keysym 0
    conn->setSendUnicode(true);
    conn->doChar("\xC3\xA9");
    conn->setVolume(0.5);
    conn->setVolume(1.0);
    conn->setVolume(7.0);
    EXPECT_TRUE(conn->getVolume());
    conn->sendString("ab");
    conn->sendString("");
    conn->sendString(std::string(32768, 'x'));  // does not fit the frame: refused
    conn->sendString(std::string(32767, 'y'));  // the longest that fits

    const std::vector<std::string> expected = {
        "190080018001",      // the connect move (1, 1)
        "190080037ffe",      // (3, -2)
        "1900ffff0000",      // clamped
        "190180008000",      // button press: no motion
        "190080008000",
        "192080008000",      // wheel left: click 32
        "190080008000",
        "1701000000000074",  // F5 as VK 0x74
        "1700000000000074",
        "1701000000000074",
        "1700000000000074",
        "0401000000000000",
        "18010000000000e9",
        "18000000000000e9",
        "58030002017f",
        "5803000201ff",
        "5803000201ff",
        "5803000100",
        "580200050000610062",
        "5802000100",
    };
    auto got = messages(peer, expected.size() + 1);
    ASSERT_EQ(got.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "message " << i;
    const std::string& longest = got.back();
    EXPECT_EQ(longest.substr(0, 12), "5802ffff0000");
    EXPECT_EQ(longest.size(), 2u * (4 + 65535));
}

TEST_F(ZorvoVncTest, MacTypeSendsMacKeyCodes) {
    PythonPeer peer("zorvo_vnc_server.py", {"--types", "81", "--password", "pw"});
    conn->setPassword("pw");
    conn->connectToHostOnPort("127.0.0.1", peer.port());
    ASSERT_TRUE(waitFor("ConnectionSuccess"));
    EXPECT_TRUE(conn->isMac());
    EXPECT_TRUE(conn->isZorvoVNC());
    conn->doKey("F5");
    conn->setUseVncKeys(true);
    conn->doKey("a");
    const auto got = messages(peer, 5);
    const std::vector<std::string> expected = {"190080018001", "170100000000e060", "170000000000e060",
                                               "0401000000000061", "0400000000000061"};
    EXPECT_EQ(got, expected);
}

// A character beyond the Basic Multilingual Plane is walked as its two UTF-16 units, each its
// own Unicode message (not one U+FFFD).
TEST_F(ZorvoVncTest, EmojiGoesAsItsTwoUnits) {
    PythonPeer peer("zorvo_vnc_server.py", {"--types", "80", "--password", ""});
    conn->connectToHostOnPort("127.0.0.1", peer.port());
    ASSERT_TRUE(waitFor("ConnectionSuccess"));
    conn->setSendUnicode(true);
    conn->doCharacters("a\xF0\x9F\x98\x80");                            // a, U+1F600
    conn->doCharactersOnProfileWithOption("\xF0\x9F\x91\x8D", false, 1);  // U+1F44D, presses only
    const std::vector<std::string> expected = {
        "190080018001",  // the connect move
        "1801000000000061", "1800000000000061", "180100000000d83d", "180000000000d83d",
        "180100000000de00", "180000000000de00", "180100000000d83d", "180100000000dc4d",
    };
    EXPECT_EQ(messages(peer, expected.size()), expected);
}

TEST_F(ZorvoVncTest, WrongPasswordIsRefused) {
    PythonPeer peer("zorvo_vnc_server.py", {"--password", "right"});
    conn->setPassword("wrong");
    conn->connectToHostOnPort("127.0.0.1", peer.port());
    ASSERT_TRUE(waitFor("ConnectionFailure"));
    EXPECT_EQ(notes[0].second["error"].stringValue(), "password");
    EXPECT_FALSE(event(peer, "auth_ok")["auth_ok"].boolValue());
}

TEST_F(VncConnectionTest, PlainServerGetsNoCompanionFrames) {
    ScriptedPeer peer([](const auto& c) { return testing::plainServer38(c); });
    connectPlain(peer);
    EXPECT_FALSE(conn->getVolume());
    conn->setVolume(0.5);
    conn->sendString("launch");
    conn->doKey("a");
    ASSERT_TRUE(peer.waitForMessages(3));
    const auto all = peer.messages();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1], testing::keyBytes(true, 'a'));
    EXPECT_FALSE(peer.malformed());
}

}  // namespace
}  // namespace zr
