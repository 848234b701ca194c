// The profile list driving the real connection: a row tap asks the scripted companion server
// to launch the profile's program ("appLaunch"), and a row's launch button types the launch
// macro into a TigerVNC Xvnc desktop, where an xterm runs `cat > file` and the XInput2 observer
// reports the keys.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ProfileListTestSupport.h"
#include "common/NotificationRecorder.h"
#include "common/PythonPeer.h"
#include "common/RealServers.h"
#include "remote/VncConnection.h"
#include "common/RunawayBound.h"

namespace zr::testing {
namespace {

class ProfileListEndToEndTest : public ProfileListTest {
public:
    ProfileListEndToEndTest() { world.services->connectionOverride = vnc; }
    ~ProfileListEndToEndTest() override { vnc->disconnect(); }
    void connect(const std::string& port) {
        vnc->connectToHostOnPort("127.0.0.1", port);
        ASSERT_TRUE(notes.waitFor("ConnectionSuccess"));
    }

    std::shared_ptr<VncConnection> vnc = VncConnection::create();
    NotificationRecorder notes{"ConnectionSuccess"};
};

TEST_F(ProfileListEndToEndTest, ARowTapAsksTheCompanionToLaunchTheProgram) {
    PythonPeer peer("zorvo_connect_server.py", {"--auth", "none", "--os", "Windows 10"});
    connect(peer.port());
    ASSERT_TRUE(vnc->isZorvoServer());
    settings().setValueForSetting(platform::Value(true), "AppLaunch");
    present();
    tap("Installed");
    tap("Web Browser");
    world.drain();
    EXPECT_FALSE(presented());
    EXPECT_EQ(settings().currentProfile(), std::optional<std::string>("Web Browser"));

    // The companion's lines up to the launch: no key of a launch macro comes before it.
    std::vector<std::string> ids;
    platform::Value launch;
    for (int i = 0; i < 50 && launch.isNull(); ++i) {
        const platform::Value e = peer.readJson(kRunawaySeconds);
        if (e.isNull()) break;
        const auto& line = e["line"];
        if (line.isNull()) continue;
        ids.push_back(line["id"].stringValue());
        if (line["id"].stringValue() == "appLaunch") launch = line;
    }
    ASSERT_FALSE(launch.isNull()) << "no appLaunch line";
    // A Windows computer: the program's path from the profile's "exe_path".
    EXPECT_EQ(launch["path"].stringValue(), "C:\\Program Files\\Mozilla Firefox\\firefox.exe");
    EXPECT_TRUE(launch["name"].isNull());
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "keyCharPress"), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "keyCodePress"), 0);
}

TEST_F(ProfileListEndToEndTest, TheLaunchButtonTypesTheProgramNameIntoTheDesktop) {
    XtermDesktop computer;
    ASSERT_EQ(computer.problem(), "");
    auto& [desktop, xterm, observer] = computer;
    connect(desktop.port());
    observer.clear();

    settings().setValueForSetting(platform::Value(true), "AppLaunch");
    present();
    tap("Installed");
    const auto before = platform::Clock::current().now();
    tap("Launch Web Browser");
    const double took = platform::secondsFromNanos(platform::Clock::current().now() - before);
    world.drain();
    EXPECT_FALSE(presented());
    EXPECT_EQ(settings().currentProfile(), std::optional<std::string>("Web Browser"));
    // The launcher chord, half a second, the name, half a second, Return.
    EXPECT_GE(took, 1.0);
    EXPECT_LT(took, 1.2);

    std::vector<unsigned> expected{0xFFEB};  // the Windows key: "WIN" of the setting "WinLaunch"
    for (char c : std::string("Firefox")) expected.push_back(static_cast<unsigned char>(c));
    expected.push_back(0xFF0D);
    EXPECT_TRUE(observer.waitFor([&](const auto& l) { return keyDowns(l).size() >= expected.size(); }));
    std::ostringstream seen;
    for (unsigned k : keyDowns(observer.lines())) seen << std::hex << k << " ";
    EXPECT_EQ(keyDowns(observer.lines()), expected) << seen.str();

    const std::string got = xterm.waitForText("Firefox\n");
    EXPECT_EQ(got, "Firefox\n");
}

}  // namespace
}  // namespace zr::testing
