// VncConnection's macros on the wire (scripted server on loopback), the HTTP macro step
// against a loopback listener, named macros from the profile and global lists, the launch
// decision by server kind, and the conversions of the companion-server password check.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "common/HttpRecorder.h"
#include "ScriptedPeer.h"
#include "common/NotificationRecorder.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/Thread.h"
#include "remote/Des.h"
#include "remote/ProfileLaunch.h"
#include "remote/VncConnection.h"

namespace zr {
namespace {

using platform::RunLoop;
using platform::Value;
using testing::Bytes;
using testing::keyBytes;
using testing::plainServer38;
using testing::ScriptedPeer;

// The fixture gives each test a fresh home directory and a connection wired to fake settings and a
// recording presenter. A test feeds macro text to doMacro and then reads the effect where it
// surfaces: as messages at the scripted peer, as calls on the presenter, as posted notifications
// or as requests at the HTTP recorder. Tests that look at the wire go through connect() first,
// which leaves exactly one message they must skip. The tests after the fixture's own need no
// server: they use a virtual clock, a table of launch configurations and fixed byte vectors.
class ProfileSettings : public VncConnectionSettings {
public:
    std::string profile;
    std::string currentProfile() const override { return profile; }
};

class RecordingPresenter : public MacroPresenter {
public:
    std::vector<std::string> calls;
    // Runs parallel to calls: note() appends to both, so onMain[i] tells whether calls[i] arrived
    // on the main thread.
    std::vector<bool> onMain;
    void note(std::string call) {
        calls.push_back(std::move(call));
        onMain.push_back(platform::Thread::isMainThread());
    }
    void raiseKeyboardSingleEntry(int type, bool) override { note("keyboard " + std::to_string(type)); }
    void raiseLogins() override { note("logins"); }
    void disconnect() override { note("disconnect"); }
    void raiseGesturePad() override { note("gesturepad"); }
    void raiseGamePad(const std::optional<std::string>&) override { note("gamepad"); }
    void raiseBoxee() override { note("boxee"); }
    void raiseActions() override { note("actions"); }
    void raiseWeb(const std::string& a) override { note("web " + a); }
};

class VncMacrosTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // directories; the removal below clears what an earlier process with the same id may have
        // left.
        home = std::filesystem::temp_directory_path() / ("zr-macros-" + std::to_string(::getpid()));
        std::filesystem::remove_all(home);
        // The current home is process-wide, so it is saved before being replaced and TearDown can
        // put it back.
        previousHome = platform::AppHome::current();
        platform::AppHome::setCurrent(platform::AppHome(home));
        ASSERT_TRUE(platform::AppHome(home).create());
        conn = VncConnection::create({}, settings);
        conn->setMacroPresenter(presenter);
    }
    void TearDown() override {
        // Disconnecting comes first so that anything it leaves on the main loop is dropped by the
        // next call; the loop is shared by the whole process and would otherwise carry work into
        // the next test.
        conn->disconnect();
        RunLoop::main().removeAllForTesting();
        platform::AppHome::setCurrent(previousHome);
        std::filesystem::remove_all(home);
    }
    void connect(const ScriptedPeer& peer) {
        // The recorder must exist before the connection starts, or a quick success could be posted
        // with nobody listening.
        testing::NotificationRecorder notes{"ConnectionSuccess"};
        conn->connectToHostOnPort("127.0.0.1", peer.port());
        ASSERT_TRUE(notes.waitFor("ConnectionSuccess"));
        // Waiting here fixes the connect move as message 0. Callers therefore add one to the
        // counts they wait for and compare from begin() + 1.
        ASSERT_TRUE(peer.waitForMessages(1));  // the connect move
    }
    void writeMacros(const std::filesystem::path& path, std::vector<std::pair<std::string, std::string>> records) {
        std::vector<Value> items;
        // The list is an array, so records keep the order given.
        for (auto& [text, action] : records) items.push_back(Value::dictionary({{"text", text}, {"action", action}}));
        // A profile's folder may not exist yet in the fresh home.
        std::filesystem::create_directories(path.parent_path());
        ASSERT_TRUE(platform::writePropertyListFile(Value::array(items), path));
    }

    std::filesystem::path home;
    platform::AppHome previousHome = platform::AppHome::current();
    std::shared_ptr<ProfileSettings> settings = std::make_shared<ProfileSettings>();
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    std::shared_ptr<VncConnection> conn;
};

TEST_F(VncMacrosTest, MacroKeysGoOnTheWire) {
    ScriptedPeer peer([](const auto& c) { return plainServer38(c); });
    connect(peer);
    conn->doMacro("[CTRL+c];;x");
    // One connect move plus three keys, each with a press and a release: 1 + 3 * 2 = 7.
    ASSERT_TRUE(peer.waitForMessages(7));
    const auto all = peer.messages();
    const std::vector<Bytes> sent(all.begin() + 1, all.end());
    // The modifier encloses the key: 0xFFE3 for CTRL goes down before c and comes up after it, and
    // is released before the next step types x.
    const std::vector<Bytes> expected = {keyBytes(true, 0xFFE3), keyBytes(true, 'c'), keyBytes(false, 'c'),
                                         keyBytes(false, 0xFFE3), keyBytes(true, 'x'), keyBytes(false, 'x')};
    EXPECT_EQ(sent, expected);
}

TEST_F(VncMacrosTest, NamedMacroProfileListFirstThenGlobal) {
    ScriptedPeer peer([](const auto& c) { return plainServer38(c); });
    connect(peer);
    const auto docs = platform::AppHome::current().documents();
    writeMacros(docs / "Apps" / "Work" / "macros.plist", {{"Go", "p"}});
    // "Other" exists only here, so finding it proves the fallback. The lower-case "go" record is a
    // decoy: a lookup that ignored case could type "lower" instead of g.
    writeMacros(docs / "global.plist", {{"Go", "g"}, {"Other", "o"}, {"go", "lower"}});

    settings->profile = "Work";
    // Go comes from the profile's list as p, Other from the global list as o, and Missing types
    // nothing and does not stop the macro.
    conn->doMacro("[MACRO:Go];;[MACRO:Other];;[MACRO:Missing]");
    settings->profile = "";
    conn->doMacro("[MACRO:Go]");
    settings->profile = "../Work";  // not a folder name: only the global list
    conn->doMacro("[MACRO:Go]");
    // The connect move plus four typed keys, p, o, g and g: 1 + 4 * 2 = 9. Keys sent for Missing
    // would show up between o and the first g.
    ASSERT_TRUE(peer.waitForMessages(9));
    const auto all = peer.messages();
    const std::vector<Bytes> sent(all.begin() + 1, all.end());
    const std::vector<Bytes> expected = {keyBytes(true, 'p'), keyBytes(false, 'p'), keyBytes(true, 'o'),
                                         keyBytes(false, 'o'), keyBytes(true, 'g'), keyBytes(false, 'g'),
                                         keyBytes(true, 'g'), keyBytes(false, 'g')};
    EXPECT_EQ(sent, expected);
}

TEST_F(VncMacrosTest, NamedMacroNamingItselfEndsAtTheDepthBound) {
    ScriptedPeer peer([](const auto& c) { return plainServer38(c); });
    connect(peer);
    writeMacros(platform::AppHome::current().documents() / "global.plist", {{"Self", "x;;[MACRO:Self]"}});
    // The trailing y shows that reaching the bound ends only the nesting; the outer macro goes on
    // with its next step.
    conn->doMacro("[MACRO:Self];;y");
    const std::size_t runs = MacroString::kMaxMacroDepth;
    // Each level types one x and the outer macro one y, two messages apiece, after the connect
    // move. With a bound of 3 that would be 1 + 2 * 4 = 9.
    ASSERT_TRUE(peer.waitForMessages(1 + 2 * (runs + 1)));
    const auto all = peer.messages();
    std::vector<Bytes> expected;
    for (std::size_t i = 0; i < runs; ++i) {
        expected.push_back(keyBytes(true, 'x'));
        expected.push_back(keyBytes(false, 'x'));
    }
    expected.push_back(keyBytes(true, 'y'));
    expected.push_back(keyBytes(false, 'y'));
    EXPECT_EQ(std::vector<Bytes>(all.begin() + 1, all.end()), expected);
}

TEST_F(VncMacrosTest, PresentersAndNotificationsReachTheMainThread) {
    std::vector<std::string> posted;
    auto token = std::make_shared<int>(0);
    for (const char* name : {"ToggleSplitScreen", "ClearProfile"}) {
        platform::NotificationCenter::defaultCenter().addObserver(token, name, {}, [&](const platform::Notification& n) {
            // The suffix makes a notification delivered on another thread fail the comparison of
            // names below.
            posted.push_back(n.name + (platform::Thread::isMainThread() ? "" : " off main"));
        });
    }
    conn->doMacro("[WEB:http://a.b/]");
    // Run from another thread, these steps cannot call the presenter directly. Even after the join
    // the presenter has seen only the web call, which was made synchronously on the main thread;
    // the rest waits until the main loop runs.
    std::thread([&] { conn->doMacro("[LOGINS];;[KEYBOARD:SPLIT];;[QUIT]"); }).join();
    EXPECT_EQ(presenter->calls, std::vector<std::string>{"web http://a.b/"});
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return presenter->calls.size() == 2 && posted.size() == 2; },
                                         testing::kRunawaySeconds));
    EXPECT_EQ(presenter->calls[1], "logins");
    EXPECT_EQ(presenter->onMain, (std::vector<bool>{true, true}));
    EXPECT_EQ(posted, (std::vector<std::string>{"ToggleSplitScreen", "ClearProfile"}));
    // The handler captures the local vector by reference, so it must not outlive this test.
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(VncMacrosTest, HttpStepsAsGetAndPostWithTheConnectedAddress) {
    testing::HttpRecorder http;
    ASSERT_GT(http.port(), 0);
    const std::string port = std::to_string(http.port());
    // Not connected: "localhost" stays as written.
    EXPECT_EQ(conn->httpRequestForMacro("http://localhost:" + port + "/a").url, "http://localhost:" + port + "/a");

    ScriptedPeer peer([](const auto& c) { return plainServer38(c); });
    connect(peer);
    // The text splits at the first blank: what stands before it is the URL, and the rest, blank
    // included, becomes the body and turns the request into a POST.
    const auto post = conn->httpRequestForMacro("http://localhost:" + port + "/x b=1");
    EXPECT_EQ(post.url, "http://127.0.0.1:" + port + "/x");
    EXPECT_EQ(post.httpMethod, "POST");
    EXPECT_EQ(std::string(post.httpBody.begin(), post.httpBody.end()), " b=1");
    EXPECT_FALSE(post.valueForHTTPHeaderField("Content-Type"));

    conn->doMacro("[http://localhost:" + port + "/get]");
    // Waiting for the first request before sending the second fixes their order in the recorder.
    ASSERT_EQ(http.waitForRequests(1).size(), 1u);
    conn->doMacro("[http://localhost:" + port + "/post b=1]");
    const auto requests = http.waitForRequests(2);
    ASSERT_EQ(requests.size(), 2u);
    // The recorder notes method, path and body in hex, with "-" for no body.
    EXPECT_EQ(requests[0], "GET /get -");
    EXPECT_EQ(requests[1], "POST /post 20623d31");  // " b=1", the blank kept
}

TEST(VncMacrosPause, PauseSleepsOnTheClockClamped) {
    // Pauses advance this clock instead of real time, so even the row clamped to the maximum
    // finishes at once.
    platform::ScopedVirtualClock clock;
    auto conn = VncConnection::create();
    // No number means one second, lower case is accepted, a negative value becomes zero, and
    // pauses in one macro add up: 0.5 + 0.5 = 1.0.
    const struct {
        std::string macro;
        double seconds;
    } rows[] = {{"[PAUSE]", 1.0}, {"[PAUSE:0.25]", 0.25}, {"[pause:2]", 2.0}, {"[PAUSE:-3]", 0.0},
                {"[PAUSE:1e12]", MacroString::kMaxPauseSeconds}, {"[PAUSE:0.5];;[PAUSE:0.5]", 1.0}};
    for (const auto& r : rows) {
        const auto before = platform::Clock::current().now();
        conn->doMacro(r.macro);
        // The clock counts nanoseconds: a difference of 250000000 is 0.25 seconds.
        EXPECT_DOUBLE_EQ(static_cast<double>(platform::Clock::current().now() - before) / 1e9, r.seconds) << r.macro;
    }
    const auto before = platform::Clock::current().now();
    conn->doMacroWithOptionOnProfile("[PAUSE]", 1, true);  // touch-down: no pause
    EXPECT_EQ(platform::Clock::current().now(), before);
}

TEST(ProfileLaunch, ChoiceByServerKindAndKeys) {
    // Holds every key at once, so in the rows using it the flags alone decide which one wins.
    const Value all = Value::dictionary({{"appname", "Player"}, {"app_path", "/Applications/P.app"}, {"exe_path", "C:\\p.exe"}});
    const Value nameOnly = Value::dictionary({{"appname", "Player"}});
    const Value emptyExe = Value::dictionary({{"appname", "Player"}, {"exe_path", ""}});
    using K = ProfileLaunch::Kind;
    struct Row {
        const char* what;
        Value config;
        bool server, vnc, mac;
        K kind;
        std::string text;
        // Set only for ZorvoString; the other kinds leave it empty.
        std::optional<bool> onProfile;
    };
    // An empty exe_path is treated differently by kind: the companion still launches by path, with
    // empty text, while ZorvoVNC falls back to the name. On a Mac, ZorvoVNC takes the name even
    // though app_path is present.
    const std::vector<Row> rows = {
        {"companion PC path", all, true, false, false, K::AppLaunchPath, "C:\\p.exe", std::nullopt},
        {"companion Mac path", all, true, false, true, K::AppLaunchPath, "/Applications/P.app", std::nullopt},
        {"companion empty path", emptyExe, true, false, false, K::AppLaunchPath, "", std::nullopt},
        {"companion name", nameOnly, true, false, false, K::AppLaunchName, "Player", std::nullopt},
        {"companion nothing", Value(), true, false, true, K::AppLaunchName, "", std::nullopt},
        {"ZorvoVNC PC exe", all, false, true, false, K::ZorvoString, "C:\\p.exe", true},
        {"ZorvoVNC Mac name", all, false, true, true, K::ZorvoString, "Player", true},
        {"ZorvoVNC empty exe", emptyExe, false, true, false, K::ZorvoString, "Player", true},
        {"ZorvoVNC nothing", Value(), false, true, false, K::ZorvoString, "", false},
        {"plain VNC", all, false, false, false, K::None, "", std::nullopt},
    };
    for (const auto& r : rows) {
        const auto l = ProfileLaunch::forProfile(r.config, r.server, r.vnc, r.mac);
        EXPECT_EQ(l.kind, r.kind) << r.what;
        EXPECT_EQ(l.text, r.text) << r.what;
        EXPECT_EQ(l.onProfile, r.onProfile) << r.what;
    }
}

TEST(VncConnectionConversions, HexBothWays) {
    EXPECT_EQ(VncConnection::hexStringFromData({0x00, 0xAB, 0x10}), "00AB10");
    EXPECT_EQ(VncConnection::hexStringFromData({}), "");
    EXPECT_EQ(VncConnection::dataFromHexString("00AB10"), (Data{0x00, 0xAB, 0x10}));
    // Lower-case digits are accepted, and a last digit without a partner is dropped: 00, ab, then
    // the lone 1 is ignored.
    EXPECT_EQ(VncConnection::dataFromHexString("00ab1"), (Data{0x00, 0xAB}));
    // Empty text is a valid, empty result, unlike the failures below, which give no value at all.
    EXPECT_EQ(VncConnection::dataFromHexString(""), Data{});
    EXPECT_FALSE(VncConnection::dataFromHexString("0G"));
    // The second pair is a blank and 1, so the whole text is refused; blanks are not skipped.
    EXPECT_FALSE(VncConnection::dataFromHexString("00 1"));
}

TEST(VncConnectionConversions, VncResponseKeyAndPadding) {
    const Data challenge = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::uint8_t key[8] = {'p', 'a', 's', 's', 'w', 'o', 'r', 'd'};
    // The expected bytes come from the same cipher given the key directly, so this checks how the
    // password becomes a key, not the cipher itself.
    const auto direct = vncEncryptChallenge(challenge.data(), key);
    EXPECT_EQ(VncConnection::vncEncryptDataWithPassword(challenge, "password"), Data(direct.begin(), direct.end()));
    // Only the first eight units count; a short password is padded with zeros.
    EXPECT_EQ(VncConnection::vncEncryptDataWithPassword(challenge, "passwordXYZ"),
              VncConnection::vncEncryptDataWithPassword(challenge, "password"));
    // The two UTF-8 bytes C3 A9 must become the single key byte E9, followed by six zeros.
    const std::uint8_t shortKey[8] = {'p', 0xE9, 0, 0, 0, 0, 0, 0};  // "é" is unit 0x00E9
    const auto padded = vncEncryptChallenge(challenge.data(), shortKey);
    EXPECT_EQ(VncConnection::vncEncryptDataWithPassword(challenge, "p\xC3\xA9"), Data(padded.begin(), padded.end()));
    // A short challenge is padded with zero bytes.
    Data shortChallenge(challenge.begin(), challenge.begin() + 5);
    Data zeroPadded = shortChallenge;
    // Five bytes grow to sixteen, so eleven zeros are added.
    zeroPadded.resize(16, 0);
    EXPECT_EQ(VncConnection::vncEncryptDataWithPassword(shortChallenge, "pw"),
              VncConnection::vncEncryptDataWithPassword(zeroPadded, "pw"));
}

}  // namespace
}  // namespace zr
