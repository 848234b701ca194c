// Profile launches, URLs and macro LAUNCH steps against the scripted companion servers: the
// ZorvoVNC string frame and the `onProfile` it leaves, and the ZorvoConnect "appLaunch" line.
#include <gtest/gtest.h>

#include <filesystem>

#include "ConnectionFixture.h"
#include "common/PythonPeer.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"
#include "common/RunawayBound.h"

namespace zr {
namespace {

using testing::PythonPeer;

// Each test gets a temporary home folder with two profiles, "Player" with launch paths and "Bare"
// with none, then launches them by name through a connected VncConnection. The peer reports what
// arrived, and `events` collects the values of one key in order. The home is process-wide state:
// it is set before the profiles are written, since `writeProfile` finds its folder through it, and
// put back after the test.
class LaunchTest : public VncConnectionTest {
protected:
    void SetUp() override {
        VncConnectionTest::SetUp();
        // The process id keeps test runs going on at the same time out of each other's folder.
        home = std::filesystem::temp_directory_path() / ("zr-launch-" + std::to_string(::getpid()));
        // A run that was cut short may have left a folder under the same id.
        std::filesystem::remove_all(home);
        platform::AppHome::setCurrent(platform::AppHome(home));
        ASSERT_TRUE(platform::AppHome(home).create());
        writeProfile("Player", Value::dictionary({{"appname", "Player"}, {"app_path", "/Applications/P.app"},
                                                  {"exe_path", "C:\\p"}}));
        writeProfile("Bare", Value::dictionary({}));
    }
    void TearDown() override {
        // The base class finishes first, while the test's home is still in place; the folder goes
        // last, when it is no longer the current home.
        VncConnectionTest::TearDown();
        platform::AppHome::setCurrent(previous);
        std::filesystem::remove_all(home);
    }
    void writeProfile(const std::string& name, const Value& config) {
        const auto dir = platform::AppHome::current().documents() / "Apps" / name;
        std::filesystem::create_directories(dir);
        ASSERT_TRUE(platform::writePropertyListFile(config, dir / "trackpad.plist"));
    }
    std::vector<Value> events(PythonPeer& peer, const char* key, std::size_t n) {
        std::vector<Value> out;
        while (out.size() < n) {
            const Value e = peer.readJson(testing::kRunawaySeconds);
            // A short result means the peer had no more events; the comparison with the expected
            // list then fails.
            if (e.isNull()) break;
            if (!e[key].isNull()) out.push_back(e[key]);
        }
        return out;
    }
    std::filesystem::path home;
    // Read when the fixture object is built, which is before SetUp puts the temporary home in its
    // place.
    platform::AppHome previous = platform::AppHome::current();
};

TEST_F(LaunchTest, ZorvoVncStringFramesAndOnProfile) {
    PythonPeer peer("zorvo_vnc_server.py", {"--types", "1,80", "--password", ""});
    conn->connectToHostOnPort("127.0.0.1", peer.port());
    ASSERT_TRUE(waitFor("ConnectionSuccess"));
    ASSERT_TRUE(conn->isZorvoVNC());
    EXPECT_FALSE(conn->onProfile());

    conn->sendProfile("Player");  // a PC: the exe path
    EXPECT_TRUE(conn->onProfile());
    conn->sendProfile("Bare");  // nothing to name: an empty text, and the flag cleared
    EXPECT_FALSE(conn->onProfile());
    conn->sendProfile("../Player");  // not a folder name: nothing
    conn->sendProfile("");
    conn->sendUrl("u");
    // A macro step sends the same frame as `sendProfile` and sets the flag again, which the last
    // check reads.
    conn->doMacro("[LAUNCH:Player]");
    // The third and fourth bytes count what follows: one 0 byte and two bytes per UTF-16 unit.
    // "C:\p" gives 1 + 4 * 2 = 9, "u" gives 3, and an empty text gives 1. "../Player" and "" have
    // no entry, so a frame sent for either would shift the list.
    const std::vector<std::string> expected = {
        "190080018001",                  // the connect move
        "58020009000043003a005c0070",  // "C:\p" as UTF-16BE after a 0 byte
        "5802000100",
        "5802000300" "0075",
        "58020009000043003a005c0070",
    };
    auto got = events(peer, "message", expected.size());
    std::vector<std::string> texts;
    for (const auto& v : got) texts.push_back(v.stringValue());
    EXPECT_EQ(texts, expected);
    EXPECT_TRUE(conn->onProfile());
}


TEST_F(LaunchTest, CompanionAppLaunchLines) {
    PythonPeer peer("zorvo_connect_server.py", {"--auth", "none", "--os", "Mac OS X 10.7"});
    conn->connectToHostOnPort("127.0.0.1", peer.port());
    ASSERT_TRUE(waitFor("ConnectionSuccess"));
    ASSERT_TRUE(conn->isZorvoServer());
    conn->sendProfile("Player");  // a Mac: the app path
    conn->sendProfile("Bare");
    conn->sendUrl("http://a.b/");
    // Four lines: the connect move, which the loop skips by its id, and three launches.
    auto got = events(peer, "line", 4);
    std::vector<std::pair<std::string, std::string>> launches;
    for (const auto& v : got) {
        if (v["id"].stringValue() != "appLaunch") continue;
        const bool path = !v["path"].isNull();
        // Two bools that differ: a launch with neither field fails here as well as one with both.
        EXPECT_TRUE(path != !v["name"].isNull());  // never both
        launches.emplace_back(path ? "path" : "name", v[path ? "path" : "name"].stringValue());
    }
    // A URL travels as "name", and a profile without an app path gives an empty "name" rather than
    // an empty "path".
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"path", "/Applications/P.app"}, {"name", ""}, {"name", "http://a.b/"}};
    EXPECT_EQ(launches, expected);
    EXPECT_FALSE(conn->onProfile());  // only the ZorvoVNC server's launches set it
}

}  // namespace
}  // namespace zr
