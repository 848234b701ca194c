// The program against a hostile computer, the way a person meets one: the computer saved as
// the last connection, which the application reconnects to at launch, turns out to flood it
// with ZorvoVNC notices at wire speed (tests/peers/hostile_rfb_server.py, logging in with the
// companion's security type, the only one whose notices count). The program's memory and
// descriptors are read from /proc before, during and after; the notice's alert shows once,
// and once dismissed the screens answer within a second all through the flood, with no alert
// coming back; SIGTERM in the middle of a flood ends it, and the flood with it.
#include <csignal>
#include <cstdio>
#include <fstream>

#include "apps/AppsFixture.h"
#include "common/ProcessFootprint.h"
#include "common/PythonPeer.h"
#include "common/RunawayBound.h"

namespace zr::testing {
namespace {

using platform::Value;
using Steady = std::chrono::steady_clock;

TEST(HostileComputer, AFloodOfNoticesLeavesTheProgramAnsweringAndQuittable) {
    PythonPeer peer("hostile_rfb_server.py", {"--mode", "flood", "--security", "80", "--password", "pw"});
    ASSERT_TRUE(peer.running()) << peer.logPath();
    TempFolder folder;
    const auto passwordFile = folder.path / "password";
    std::ofstream(passwordFile) << "pw\n";
    // The notice keeps coming after its alert is closed: the alert stays away. The flood goes
    // on until the scenario has reached its last line (the runaway bound ends a flood that
    // outlasts it), so the Settings screen shows, and no alert comes back, in the middle of it.
    const auto scenario = folder.path / "flood.txt";
    std::ofstream(scenario) << "launch\n"
                               "wait-until connected within 20\n"
                               "wait-until alert \"Unsupported Feature\" within 60\n"
                               "tap alert \"OK\"\n"
                               "wait 0.5\n"
                               "expect no alert\n"
                               "tap \"Settings\"\n"
                               "wait-until screen SettingsViewController within 30\n"
                               "wait 0.5\n"
                               "expect no alert\n"
                               "wait 120\n";
    const auto output = folder.path / "output.txt";
    auto said = [&] { return PrivateComputer::read(output.string()); };
    Process app({ZR_ZORVOREMOTE, "--home", (folder.path / "home").string(), "--scenario", scenario.string(),
                 "--computer", "127.0.0.1:" + peer.port(), "--password-file", passwordFile.string()},
                {"DISPLAY=", "WAYLAND_DISPLAY="}, -1, output.string());
    ASSERT_TRUE(peer.readJson(30)["auth_ok"].boolValue()) << said();
    ASSERT_TRUE(peer.readJson()["ready"].boolValue());
    ASSERT_TRUE(pollUntil([&] { return said().find("within 60") != std::string::npos; }, 30)) << said();
    pollUntil([] { return false; }, 0.5);  // the launch settles

    FootprintWatch footprint(app.pid());
    ASSERT_TRUE(peer.sendLine("flood " + std::to_string(static_cast<int>(kRunawaySeconds))));
    Value report;
    bool stopped = false;
    while (report.isNull()) {
        footprint.sample();
        if (!stopped && said().find("wait 120") != std::string::npos) stopped = peer.sendLine("stop");
        if (auto line = peer.readLine(0.1)) report = objectFromJSONString(*line);
        ASSERT_TRUE(app.running()) << said();
    }
    const double residentAfterFlood = residentMiB(app.pid());
    pollUntil([] { return false; }, 0.5);
    footprint.sample();
    const int descriptorsAfter = openDescriptors(app.pid());
    std::printf(
        "[ program under a flood ] %.0f MiB of frames; descriptors %d -> peak %d -> %d; resident "
        "%.0f -> peak %.0f -> %.0f MiB\n",
        report["flooded"].doubleValue() / 1048576, footprint.descriptorsAtStart, footprint.descriptorsPeak,
        descriptorsAfter, footprint.residentAtStart, footprint.residentPeak, residentMiB(app.pid()));
    // How much a busy machine floods in its seconds varies; a megabyte of frames is still
    // hundreds of thousands of notices.
    EXPECT_GT(report["flooded"].doubleValue(), 1048576.0) << "a real flood";
    EXPECT_TRUE(stopped) << "the screens did not answer during the flood\n" << said();
    EXPECT_NE(said().find("wait 120"), std::string::npos) << "the screens answered, no alert came back\n" << said();
    EXPECT_EQ(said().find("FAILED"), std::string::npos) << said();
    EXPECT_LT(footprint.residentGrowth(), 64) << "MiB";
    EXPECT_LE(residentAfterFlood, footprint.residentAtStart + 64) << "MiB";
    EXPECT_LE(footprint.descriptorsPeak, footprint.descriptorsAtStart + 4);
    EXPECT_LE(descriptorsAfter, footprint.descriptorsAtStart + 1);

    // SIGTERM in the middle of a flood: the program quits as a closed window quits it, and so
    // cuts the flood short (the flood would last four times the runaway bound).
    ASSERT_TRUE(peer.sendLine("flood " + std::to_string(static_cast<int>(4 * kRunawaySeconds))));
    pollUntil([] { return false; }, 1.0);
    ASSERT_TRUE(app.running()) << said();
    const auto signalled = Steady::now();
    app.kill(SIGTERM);
    ASSERT_TRUE(pollUntil([&] { return !app.running(); }, kRunawaySeconds)) << "SIGTERM did not end the program";
    const double quitIn = std::chrono::duration<double>(Steady::now() - signalled).count();
    std::printf("[ program under a flood ] SIGTERM ended it in %.2f s\n", quitIn);
    const Value end = peer.readJson(kRunawaySeconds);
    EXPECT_TRUE(end["closed"].boolValue()) << "the program read the flood to its end before it quit";
    EXPECT_EQ(app.exitCode(), 128 + SIGTERM) << said();
}

}  // namespace
}  // namespace zr::testing
