// The media-centre remote against media centres that misbehave on loopback: a reply that never
// ends, one that trickles a byte at a time, one that never answers, and a new giant cover on
// every poll. The remote is opened as the user opens it and left showing; the media centre
// turns hostile under it. Each time the remote closes what passes its bounds, keeps at most one
// request of a kind open, shows the connection alert once and stops polling, and the process's
// descriptors and memory end where they began.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

#include "common/ProcessFootprint.h"
#include "pads/BoxeeScreenFixture.h"
#include "ui/UIAlertView.h"
#include "ui/UIImageView.h"

namespace zr::testing {
namespace {

constexpr const char* kConnectionAlert =
    "Connection Error|Unable to connect. Please make sure that the web server option is enabled.";

class MediaCentreHostileTest : public BoxeeScreenTest {
public:
    static std::vector<std::string> alerts() {
        std::vector<std::string> out;
        for (const auto& panel : ui::UIAlertPanel::showingPanels())
            if (auto alert = std::dynamic_pointer_cast<ui::UIAlertView>(panel))
                out.push_back(alert->title() + "|" + alert->message());
        return out;
    }
    /// Real time for the peer and the sockets while the remote's clock stands.
    static void pump(double seconds) {
        platform::RunLoop::main().runUntil([] { return false; }, seconds);
    }
    /// One step of the remote's life: half a second of its clock, then real time for replies.
    void step(FootprintWatch& footprint) {
        world.advance(0.5);
        pump(0.1);
        footprint.sample();
    }
    /// Where the peer writes the covers it serves: this test's own folder, since another run of
    /// the suite at the same time would rewrite a shared one under the peer that reads it.
    std::filesystem::path coverFolder() const {
        const auto dir = world.folder.path() / "covers";
        std::filesystem::create_directories(dir);
        return dir;
    }
    static double processorSeconds() {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
};

TEST_F(MediaCentreHostileTest, AMisbehavingMediaCentreIsClosedAlertedOnceAndLeftAlone) {
    struct Case {
        const char* name;
        const char* how;
        // The most the process may grow meanwhile, in MiB. A reply sent as fast as loopback
        // goes is read by the transfer thread ahead of the main thread, which cancels it at
        // its bound only when it gets to it: what was read before is the margin.
        double growth;
    };
    const Case cases[] = {
        {"a reply that never ends", "stream", 192},
        {"a reply that trickles", "trickle", 64},
        {"a media centre that never answers", "stall", 64},
    };
    writePadWithPeerPort();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.clearFailures();
        open();
        settle();
        ASSERT_TRUE(screen && screen->client());
        EXPECT_TRUE(alerts().empty()) << "a healthy start";
        pump(0.3);
        FootprintWatch footprint;
        peer.resetMostOpen();
        peer.set(std::string(R"("fail": {"*": ")") + c.how + "\"}");

        double elapsed = 0;
        while (alerts().empty() && elapsed < 60) {
            step(footprint);
            elapsed += 0.5;
        }
        EXPECT_EQ(alerts(), std::vector<std::string>{kConnectionAlert});
        EXPECT_LE(elapsed, 40) << "nine failures in a row come within a few polls";
        EXPECT_EQ(screen->client()->requestsInFlight(), 0u) << "what was still open is closed";

        // Left alone from then on: nothing more is sent, however long the remote shows.
        const std::size_t sent = peer.commands().size();
        for (int i = 0; i < 20; ++i) step(footprint);
        EXPECT_EQ(peer.commands().size(), sent) << "the polling stopped";
        EXPECT_EQ(alerts().size(), 1u) << "one alert";
        // (A peer that never answers keeps its side of a closed request until it wakes.)
        if (std::string(c.how) != "stall")
            EXPECT_LE(peer.mostOpen(), 4) << "one request of each kind at most (GetVolume, GetCurrentlyPlaying, "
                                             "GetGUIStatus(), and the cover)";
        pump(0.3);
        std::printf("[ %s ] %.1f s to the alert; descriptors %d -> peak %d -> %d; resident %.0f -> peak %.0f MiB\n",
                    c.name, elapsed, footprint.descriptorsAtStart, footprint.descriptorsPeak, openDescriptorsNow(),
                    footprint.residentAtStart, footprint.residentPeak);
        EXPECT_LE(footprint.descriptorsPeak - footprint.descriptorsAtStart, 8);
        EXPECT_LE(openDescriptorsNow(), footprint.descriptorsAtStart) << "every socket it opened is closed";
        EXPECT_LT(footprint.residentGrowth(), c.growth) << "MiB";

        // The remote lives on: its alert closes with OK and the screen leaves as usual.
        ASSERT_TRUE(ui::UIAlertPanel::topAlertView());
        EXPECT_TRUE(ui::UIAlertPanel::topAlertView()->tapButtonAtIndex(0));
        world.drain();
        EXPECT_EQ(nav->topViewController(), screen);
        nav->popToRootViewControllerAnimated(false);
        world.drain();
        screen.reset();
    }
}

TEST_F(MediaCentreHostileTest, AGiantCoverOnEveryPollIsRefusedUndecoded) {
    const auto dir = coverFolder();
    writePadWithPeerPort();
    peer.set(R"("playing": {"Type": "Audio", "Artist": "A", "Title": "Giant", "Album": "L"})");
    open();
    settle();
    ASSERT_TRUE(screen && screen->client());
    pump(0.3);
    // 10 000 x 10 000 pixels: about 120 KB of PNG that would take 400 MB decoded.
    peer.set("\"huge_cover\": \"" + (dir / "huge.png").string() + "\", \"new_cover_every_poll\": true");
    peer.taken();
    FootprintWatch footprint;
    const double cpuStart = processorSeconds();
    for (int poll = 0; poll < 15; ++poll) {
        advance(MediaCentreClient::kPollInterval);
        footprint.sample();
    }
    const double cpu = processorSeconds() - cpuStart;
    const auto commands = peer.taken();
    const auto covers = std::count_if(commands.begin(), commands.end(), [](const std::string& c) {
        return c.starts_with("FileDownload(special://cover-");
    });
    std::printf("[ giant covers ] %ld fetched in 30 s of polls; %.2f s of processor; resident %.0f -> peak %.0f MiB\n",
                static_cast<long>(covers), cpu, footprint.residentAtStart, footprint.residentPeak);
    EXPECT_GE(covers, 10) << "each poll names a new cover, and each is fetched";
    EXPECT_LE(covers, 15) << "one per poll, never piling up";
    EXPECT_FALSE(screen->gestureView()->artwork()->image()) << "no cover of that size is shown";
    EXPECT_LT(footprint.residentGrowth(), 64) << "MiB: no cover was decoded";
    EXPECT_LE(openDescriptorsNow(), footprint.descriptorsAtStart + 1);
    EXPECT_TRUE(alerts().empty()) << "the media centre answers: no alert";
    ASSERT_TRUE(screen->client()->currentInfo());
    EXPECT_EQ(screen->client()->currentInfo()->at("Title"), "Giant") << "the title still follows";

    // The same cover again is not fetched again; a sound one after it is shown.
    testing::writeTestPicture(dir / "small.png", 120, 80, 0.7);
    peer.set("\"new_cover_every_poll\": false, \"thumbs\": {\"special://small.tbn\": \"" +
             (dir / "small.png").string() + "\"}, \"playing\": {\"Type\": \"Audio\", \"Title\": \"Small\", " +
             "\"Thumb\": \"special://small.tbn\"}");
    peer.taken();
    advance(MediaCentreClient::kPollInterval);
    const auto fetched = peer.taken();
    EXPECT_NE(std::find(fetched.begin(), fetched.end(), "FileDownload(special://small.tbn)"), fetched.end());
    world.advance(1.0);  // its fade
    EXPECT_TRUE(screen->gestureView()->artwork()->image()) << "a sound cover is shown";
}

TEST_F(MediaCentreHostileTest, ACoverFarOverTheBoundIsShownWithoutHoldingItWhole) {
    const auto dir = coverFolder();
    writePadWithPeerPort();
    peer.set(R"("playing": {"Type": "Audio", "Title": "Large", "Album": "L"})");
    open();
    settle();
    ASSERT_TRUE(screen && screen->client());
    pump(0.3);
    // 8 000 x 8 000 pixels, just inside the bound past which a cover is refused: 244 MiB whole.
    peer.set("\"huge_cover_side\": 8000, \"huge_cover\": \"" + (dir / "large.png").string() +
             "\", \"new_cover_every_poll\": true");
    FootprintWatch footprint;
    const double cpuStart = processorSeconds();
    for (int poll = 0; poll < 10 && !screen->gestureView()->artwork()->image(); ++poll) {
        advance(MediaCentreClient::kPollInterval);
        footprint.sample();
    }
    ASSERT_TRUE(screen->gestureView()->artwork()->image()) << "the cover is shown";
    const double cpu = processorSeconds() - cpuStart;
    peer.set("\"new_cover_every_poll\": false");
    std::printf("[ large cover ] shown after %.2f s of processor; resident %.0f -> peak %.0f MiB\n", cpu,
                footprint.residentAtStart, footprint.residentPeak);
    EXPECT_LT(footprint.residentGrowth(), 64) << "MiB: the cover was never held at its full size";
    EXPECT_TRUE(alerts().empty());
}

}  // namespace
}  // namespace zr::testing
