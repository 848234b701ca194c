// VncConnection against a hostile RFB server of our own (tests/peers/hostile_rfb_server.py):
// extension frames at wire speed after an ordinary login, and a desktop name trickled a byte
// at a time. The flood costs the reader thread only: the main loop keeps answering, one
// upgrade notice and the latest volume reach it, memory stays put. A notice repeated raises
// one alert a connection, and none from a server without the companion's security type.
// The trickle ends at the handshake's deadline as a failed connection, with every descriptor
// closed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "ConnectionFixture.h"
#include "common/ProcessFootprint.h"
#include "common/PythonPeer.h"
#include "common/RunawayBound.h"

namespace zr {
namespace {

using testing::FootprintWatch;
using testing::openDescriptorsNow;
using testing::PythonPeer;
using Steady = std::chrono::steady_clock;

double secondsSince(Steady::time_point t) { return std::chrono::duration<double>(Steady::now() - t).count(); }

class HostileRfbTest : public VncConnectionTest {};

TEST_F(HostileRfbTest, AFloodOfExtensionFramesCostsTheReaderOnly) {
    PythonPeer peer("hostile_rfb_server.py", {"--mode", "flood", "--security", "80", "--password", "pw"});
    ASSERT_TRUE(peer.running()) << peer.logPath();
    conn->setPassword("pw");
    conn->connectToHostOnPort("127.0.0.1", peer.port());
    ASSERT_TRUE(waitFor("ConnectionSuccess"));
    ASSERT_TRUE(peer.readJson()["auth_ok"].boolValue());
    ASSERT_TRUE(peer.readJson()["ready"].boolValue());
    settle();

    // Hundreds of thousands of volume reports may reach the main loop: the fixture's record of
    // every notification would be the largest thing in memory, so this test keeps a count and
    // the latest volume only, and the footprint is the connection's.
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    int volumeReports = 0;
    double latestVolume = -1;
    auto counter = std::make_shared<int>(0);
    platform::NotificationCenter::defaultCenter().addObserver(
        counter, "GetSystemVolume", {}, [&](const platform::Notification& n) {
            ++volumeReports;
            latestVolume = n.object.value()["volume"].doubleValue();
        });
    FootprintWatch footprint;
    ASSERT_TRUE(peer.sendLine("flood 3"));
    Value report;
    double slowestPass = 0;
    // A marker queued on the main loop behind whatever the reader has posted: the volume
    // reports that reach the main loop before it runs are those that were on their way when
    // it was queued. However fast either thread runs, the reader keeps at most one on its way.
    int markersRun = 0;
    int mostVolumesAhead = 0;
    bool markerQueued = false;
    const auto start = Steady::now();
    while (report.isNull() && secondsSince(start) < 2 * testing::kRunawaySeconds) {
        if (!markerQueued) {
            markerQueued = true;
            RunLoop::performOnMainThread(
                [&, before = volumeReports] {
                    mostVolumesAhead = std::max(mostVolumesAhead, volumeReports - before);
                    ++markersRun;
                    markerQueued = false;
                },
                false);
        }
        const auto pass = Steady::now();
        RunLoop::main().runUntil([] { return false; }, 0.05);
        slowestPass = std::max(slowestPass, secondsSince(pass));
        footprint.sample();
        if (auto line = peer.readLine(0.02)) report = objectFromJSONString(*line);
    }
    ASSERT_FALSE(report.isNull()) << "the flood did not end";
    // The reader catches up with what the socket still holds (seconds of it on a slow
    // machine); the last volume, one the flood never sent, then arrives.
    const double lastVolume = static_cast<float>(report["last_volume"].intValue() / 255.0);
    RunLoop::main().runUntil(
        [&] {
            footprint.sample();
            return latestVolume == lastVolume;
        },
        60);

    const auto frames = report["frames"].intValue();
    std::printf(
        "[ flood ] %lld frames (%.0f MiB) in 3 s; %d alerts, %d volume reports; %d markers through the "
        "main loop, slowest main-loop pass %.3f s; descriptors %d -> peak %d -> %d; resident %.0f -> peak "
        "%.0f MiB\n",
        static_cast<long long>(frames), report["flooded"].doubleValue() / 1048576, env->upgrades.load(),
        volumeReports, markersRun, slowestPass, footprint.descriptorsAtStart, footprint.descriptorsPeak,
        openDescriptorsNow(), footprint.residentAtStart, footprint.residentPeak);
    EXPECT_GT(frames, 10000) << "a real flood";
    // One notice a connection, at most one volume on its way at a time, the latest volume last.
    EXPECT_GT(markersRun, 0) << "the main loop answers during the flood";
    EXPECT_LE(mostVolumesAhead, 1) << "volume reports queued on the main loop at once";
    EXPECT_EQ(env->upgrades.load(), 1);
    EXPECT_DOUBLE_EQ(latestVolume, lastVolume) << "the latest volume is the one reported last";
    EXPECT_LT(footprint.residentGrowth(), 32 + testing::kSanitizerResidentMiB) << "MiB";
    EXPECT_LE(footprint.descriptorsPeak, footprint.descriptorsAtStart + 2);
    EXPECT_TRUE(conn->isConnected()) << "a notice repeated is no reason to drop the user's connection";

    ASSERT_TRUE(peer.sendLine("close"));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !conn->isConnected(); }, testing::kRunawaySeconds));
    EXPECT_LE(openDescriptorsNow(), footprint.descriptorsAtStart - 1) << "the connection's socket is closed";
    platform::NotificationCenter::defaultCenter().removeObserver(counter);
}

// A server repeating its "unsupported" notice after the login, a burst at a time as a person
// would dismiss each alert. A plain VNC server's notices (type 2) raise nothing; the companion's
// (type 80) raise one alert, and no burst after it brings another on that connection. The next
// connection may raise its own.
TEST_F(HostileRfbTest, ARepeatedNoticeRaisesOneAlertAConnectionFromTheCompanionOnly) {
    const struct {
        const char* security;
        int alerts;
    } rows[] = {{"2", 0}, {"80", 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("security type ") + row.security);
        for (int connection = 1; connection <= 2; ++connection) {
            env->upgrades = 0;
            PythonPeer peer("hostile_rfb_server.py", {"--mode", "flood", "--security", row.security, "--password", "pw"});
            ASSERT_TRUE(peer.running()) << peer.logPath();
            conn->setPassword("pw");
            clock->advance(1.0);
            const int before = count("ConnectionSuccess");
            conn->connectToHostOnPort("127.0.0.1", peer.port());
            ASSERT_TRUE(waitFor("ConnectionSuccess", before + 1));
            ASSERT_TRUE(peer.readJson()["auth_ok"].boolValue());
            ASSERT_TRUE(peer.readJson()["ready"].boolValue());
            EXPECT_EQ(conn->isZorvoVNC(), row.alerts > 0);
            const std::uint64_t updatesBefore = conn->framebufferUpdatesReceived();
            for (std::uint64_t burst = 1; burst <= 3; ++burst) {
                ASSERT_TRUE(peer.sendLine("notice 4"));
                ASSERT_EQ(peer.readJson()["noticed"].intValue(), 4);
                // The empty update after the notices: the reader has read them all.
                ASSERT_TRUE(RunLoop::main().runUntil(
                    [&] { return conn->framebufferUpdatesReceived() == updatesBefore + burst; },
                    testing::kRunawaySeconds));
                settle();
                EXPECT_EQ(env->upgrades.load(), row.alerts) << "after burst " << burst;
            }
            EXPECT_TRUE(conn->isConnected());
            ASSERT_TRUE(peer.sendLine("close"));
            ASSERT_TRUE(RunLoop::main().runUntil([&] { return !conn->isConnected(); }, testing::kRunawaySeconds));
        }
    }
}

TEST_F(HostileRfbTest, ADesktopNameTrickledByteByByteEndsAtTheDeadline) {
    // One byte every 0.5 s keeps every receive well inside its own bound; only the
    // deadline from connecting to the end of ServerInit stops it. The deadline leaves a busy
    // machine's peer time to get through the password first.
    PythonPeer peer("hostile_rfb_server.py", {"--mode", "trickle", "--password", "pw", "--interval", "0.5"});
    ASSERT_TRUE(peer.running()) << peer.logPath();
    FootprintWatch footprint;
    conn->setPassword("pw");
    conn->setHandshakeDeadline(5.0);
    const auto start = Steady::now();
    conn->connectToHostOnPort("127.0.0.1", peer.port());
    ASSERT_TRUE(peer.readJson()["auth_ok"].boolValue());
    ASSERT_TRUE(peer.readJson()["trickling"].boolValue());
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            footprint.sample();
            return count("ConnectionFailure") > 0;
        },
        30));
    const double failedAfter = secondsSince(start);
    const Value closed = peer.readJson(testing::kRunawaySeconds);
    settle();
    std::printf(
        "[ trickle ] failed after %.2f s, %lld name bytes taken; descriptors %d -> peak %d -> %d; "
        "resident %.0f -> peak %.0f MiB\n",
        failedAfter, static_cast<long long>(closed["sent"].intValue()), footprint.descriptorsAtStart,
        footprint.descriptorsPeak, openDescriptorsNow(), footprint.residentAtStart, footprint.residentPeak);
    EXPECT_GE(failedAfter, 4.9);
    EXPECT_LT(failedAfter, 60.0) << "the deadline, not the name's end (500 s away)";
    EXPECT_EQ(count("ConnectionSuccess"), 0);
    EXPECT_EQ(count("ConnectionFailure"), 1);
    EXPECT_TRUE(notes.back().second.isNull()) << "the plain failure, not a refused password";
    EXPECT_EQ(conn->connStatus(), VncConnection::kStatusIdle);
    EXPECT_TRUE(closed["closed"].boolValue()) << "the server saw the connection end";
    EXPECT_LT(closed["sent"].intValue(), 30);
    EXPECT_LE(openDescriptorsNow(), footprint.descriptorsAtStart);
    EXPECT_LT(footprint.residentGrowth(), 16 + testing::kSanitizerResidentMiB) << "MiB";
}

}  // namespace
}  // namespace zr
