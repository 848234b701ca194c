// The media-centre client against the scripted media centre on loopback, on the virtual clock:
// what it sends and when, what it reports to its screen, and how it takes failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "common/RenderFolder.h"
#include "pads/MediaCentreClient.h"
#include "pads/MediaCentrePeer.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "ui/UIImage.h"
#include "common/RunawayBound.h"

namespace zr {
namespace {

using testing::MediaCentrePeer;

/// The screen's side, recorded.
class Screen : public MediaCentreClientDelegate {
public:
    // The position the client reads back when it sends a volume; tests set it before calling
    // updateVolume().
    double slider = 50;
    // Tells the client whether a picture is on show, which decides if an unchanged thumb has to be
    // fetched again.
    bool artworkShown = false;
    std::string title = "XBMC";
    std::vector<std::string> events;
    std::shared_ptr<ui::UIImage> wallpaper;

    double mediaCentreSliderValue() override { return slider; }
    // The fraction is cut off, so a reading of 73 is recorded as "volume 73" and compares as plain
    // text.
    void mediaCentreVolumeRead(float v) override { events.push_back("volume " + std::to_string(static_cast<int>(v))); }
    bool mediaCentreArtworkHoldsImage() override { return artworkShown; }
    void mediaCentreHideLabels() override { events.push_back("hide labels"); }
    void mediaCentreNowPlayingChanged() override { events.push_back("title"); }
    // Records the picture's size, so tests can tell which file arrived and whether it was scaled.
    // A null image is recorded as cleared and leaves artworkShown as it was.
    void mediaCentreSetWallpaper(std::shared_ptr<ui::UIImage> image) override {
        wallpaper = image;
        if (image) artworkShown = true;
        events.push_back(image ? "wallpaper " + std::to_string(static_cast<int>(image->size().width)) + "x" +
                                     std::to_string(static_cast<int>(image->size().height))
                               : std::string("wallpaper cleared"));
    }
    void mediaCentreApplyMode(int mode) override { events.push_back("mode " + std::to_string(mode)); }
    void mediaCentreRaiseKeyboard() override { events.push_back("keyboard"); }
    void mediaCentreAuthenticationRequired() override { events.push_back("slider disabled"); }
    // Keeps the alert's title and drops its message, so tests do not depend on the wording.
    void mediaCentreShowAlert(const std::string& t, const std::string&) override { events.push_back("alert " + t); }
    std::string mediaCentreScreenTitle() override { return title; }

    // Hands over the events so far and leaves the list empty, so each call gives what happened
    // since the previous one.
    std::vector<std::string> take() { return std::exchange(events, {}); }
};

// Members are built in declaration order and destroyed in reverse, so the virtual clock is in
// place before the peer and outlives it.
class MediaCentreClientTest : public ::testing::Test {
protected:
    // The port is taken from the running peer; the host comes later, with screenDidAppear().
    void SetUp() override {
        ASSERT_TRUE(peer.running());
        screen = std::make_shared<Screen>();
        client = MediaCentreClient::create(screen);
        client->setPort(peer.port());
    }
    // The run loop is shared by the whole process. The client goes first, then whatever is still
    // scheduled is removed, so no timer of one test fires in the next.
    void TearDown() override {
        client.reset();
        platform::RunLoop::main().removeAllForTesting();
    }
    /// Lets the replies of every request in flight arrive (real time; the virtual clock stands).
    void settle() {
        // The bound turns a reply that does not come into a failed assertion instead of a hang. A
        // stalled request is answered by no one, so tests with stalls must move the clock past the
        // time-out before settling.
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return client->requestsInFlight() == 0; }, testing::kRunawaySeconds));
    }
    // Moves the virtual clock, which fires the timers that are due, then waits for the replies to
    // what they sent. Without the wait, a test would read the peer or the screen too early.
    void advance(double seconds) {
        platform::RunLoop::main().advance(seconds);
        settle();
    }

    platform::ScopedVirtualClock clock;
    MediaCentrePeer peer;
    std::shared_ptr<Screen> screen;
    std::shared_ptr<MediaCentreClient> client;
};

using Commands = std::vector<std::string>;

TEST_F(MediaCentreClientTest, StartsThenPollsEveryTwoSeconds) {
    // set() takes the members of a JSON object without the outer braces. Keys left out of a later
    // call keep their values, so tests change one part of the script at a time.
    peer.set(R"("volume": 73, "playing": {"Type": "Audio", "Artist": "A", "Title": "T", "Album": "L"})");
    client->screenDidAppear("127.0.0.1");
    settle();
    EXPECT_EQ(peer.taken(), (Commands{"GetCurrentlyPlaying", "GetVolume"}));
    const auto events = screen->take();
    EXPECT_NE(std::find(events.begin(), events.end(), "volume 73"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "title"), events.end());
    ASSERT_NE(client->currentInfo(), nullptr);
    EXPECT_EQ(client->currentInfo()->at("Artist"), "A");
    // 1.9 s is just short of the poll interval and the next 0.1 s completes it, so the two checks
    // pin the interval to 2 s from both sides.
    advance(1.9);
    EXPECT_TRUE(peer.taken().empty());
    advance(0.1);
    // A poll asks for the GUI status where the start asked for the volume.
    EXPECT_EQ(peer.taken(), (Commands{"GetCurrentlyPlaying", "GetGUIStatus()"}));
    EXPECT_EQ(screen->take(), (std::vector<std::string>{"mode 0"})) << "same record: no new title";
}

TEST_F(MediaCentreClientTest, EscapedCommandsArriveWhole) {
    client->screenDidAppear("127.0.0.1");
    settle();
    // Drops the commands of the start, so that the next check sees the download alone.
    peer.taken();
    // A space, "#", "&" and "+" each mean something in a URL. Sent unescaped, "#" would cut the
    // command short and "+" could arrive as a space.
    client->doApi("FileDownload(special://a b#c&d+e.jpg)");
    settle();
    EXPECT_EQ(peer.taken(), (Commands{"FileDownload(special://a b#c&d+e.jpg)"}));
}

TEST_F(MediaCentreClientTest, WithoutAPortNothingIsSentAndTheStartWaits) {
    // An empty port, a number above the highest TCP port 65535, and a text that is no number: all
    // three count as having no port.
    for (const char* port : {"", "70000", "http"}) {
        SCOPED_TRACE(port);
        client->setPort(port);
        client->screenDidAppear("127.0.0.1");
        // With a retry every 3 s, 8.9 s covers those at 3 s and 6 s and stops before the one at 9
        // s. If each retry added another, more than one would be pending by now.
        advance(8.9);
        EXPECT_TRUE(peer.taken().empty());
        EXPECT_EQ(platform::RunLoop::main().pendingPerformCount(platform::Target(client)), 1u)
            << "one start retry pending, never more";
        client->screenWillDisappear();
        EXPECT_EQ(platform::RunLoop::main().pendingPerformCount(platform::Target(client)), 0u);
    }
    // The port arrives: the next retry (every 3 s) starts the chain.
    client->setPort("");
    client->screenDidAppear("127.0.0.1");
    // The port is set 1.0 s into the wait. At 2.9 s the retry is not yet due; the last step
    // reaches 3.1 s and passes it. Setting the port does not start anything by itself.
    advance(1.0);
    client->setPort(peer.port());
    advance(1.9);
    EXPECT_TRUE(peer.taken().empty());
    advance(0.2);
    EXPECT_EQ(peer.taken(), (Commands{"GetCurrentlyPlaying", "GetVolume"}));
}

TEST_F(MediaCentreClientTest, GuiStatusSwitchesModesAndRaisesTheKeyboard) {
    struct Row {
        const char* name;
        std::string gui;
        std::string title;
        std::vector<std::string> events;
    };
    // The rows run in order on one client, and the count of open-dialog replies carries over. The
    // first 10101 makes one and does nothing; the second makes two and gives mode 0, after which
    // the count is cleared. The keyboard dialog then goes through the same two steps, raising the
    // keyboard both times. Reordering the rows changes what they expect.
    const std::vector<Row> rows = {
        {"full-screen video", R"({"ActiveWindowName": "Fullscreen video"})", "XBMC", {"mode 1"}},
        {"dialog once", R"({"OpenDialog": "10101"})", "XBMC", {}},
        {"dialog twice", R"({"OpenDialog": "10101"})", "XBMC", {"mode 0"}},
        {"keyboard dialog", R"({"OpenDialog": "10103"})", "XBMC", {"keyboard"}},
        {"keyboard dialog again", R"({"OpenDialog": "10103"})", "XBMC", {"mode 0", "keyboard"}},
        {"plex window number", R"({"ActiveWindowName": "x", "ActiveWindow": "12005"})", "Plex Home", {"mode 1"}},
        {"same number, not plex", R"({"ActiveWindowName": "x", "ActiveWindow": "12005"})", "XBMC", {"mode 0"}},
    };
    client->screenDidAppear("127.0.0.1");
    settle();
    // The start produces events of its own; they are dropped so that the first row sees just its
    // own.
    screen->take();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        screen->title = row.title;
        peer.set("\"gui\": " + row.gui);
        client->doApi("GetGUIStatus()");
        settle();
        EXPECT_EQ(screen->take(), row.events);
        // The screen clears the counter whenever it applies a mode.
        if (!row.events.empty() && row.events.front().starts_with("mode")) client->resetOpenDialogCounter();
    }
}

TEST_F(MediaCentreClientTest, OneVolumeRequestInFlight) {
    client->screenDidAppear("127.0.0.1");
    settle();
    peer.taken();
    // Three moves while the first "SetVolume" is under way give one more, at the last position.
    screen->slider = 55.2;
    // Goes out at once as SetVolume(55), and is still unanswered while the loop below moves the
    // slider.
    client->updateVolume();
    // The moves to 60 and 39.6 are overtaken: one follow-up is queued, not one per move, and it
    // carries the last position, 81.4, as 81.
    for (double v : {60.0, 39.6, 81.4}) {
        screen->slider = v;
        client->updateVolume();
    }
    EXPECT_TRUE(client->volumeUpdateQueued());
    settle();
    EXPECT_EQ(peer.taken(), (Commands{"SetVolume(55)", "SetVolume(81)"}));
    EXPECT_FALSE(client->volumeUpdateInProgress());
    EXPECT_FALSE(client->volumeUpdateQueued());

    struct Row {
        double slider;
        Commands sent;
    };
    // Low positions are sent as silence: 39.6 gives 0 and not 40, so the cut-off applies before
    // the value becomes a whole number, while 40.4 gives 40. A NaN position sends nothing and must
    // not leave the in-progress flag set, or later moves would be queued for a reply that does not
    // come.
    for (const Row& row : {Row{39.6, {"SetVolume(0)"}}, Row{40.4, {"SetVolume(40)"}}, Row{std::nan(""), {}}}) {
        SCOPED_TRACE(row.slider);
        screen->slider = row.slider;
        client->updateVolume();
        settle();
        EXPECT_EQ(peer.taken(), row.sent);
        EXPECT_FALSE(client->volumeUpdateInProgress()) << "the next move is not held back";
    }

    // A failed "SetVolume" drops the queued move.
    peer.set(R"("fail": {"SetVolume": "404"})");
    screen->slider = 70;
    client->updateVolume();
    // This move is queued behind the request for 70. When that one fails, 90 is not sent and both
    // flags are cleared, so the next move can go out directly.
    screen->slider = 90;
    client->updateVolume();
    settle();
    EXPECT_EQ(peer.taken(), (Commands{"SetVolume(70)"}));
    EXPECT_FALSE(client->volumeUpdateInProgress());
    EXPECT_FALSE(client->volumeUpdateQueued());
}

TEST_F(MediaCentreClientTest, FailuresCountAndStopThePolling) {
    peer.set(R"("playing": {"Type": "Video", "Title": "Kept"})");
    client->screenDidAppear("127.0.0.1");
    settle();
    peer.taken();
    screen->take();
    // Sends n requests one after another, each answered before the next. The virtual clock stands
    // still meanwhile, so no poll adds to the count. With failures cleared, the same helper makes
    // successes.
    const auto fail = [&](int n) {
        for (int i = 0; i < n; ++i) {
            client->doApi("GetCurrentlyPlaying");
            settle();
        }
    };
    // 8 failures, a success, 8 failures: the success starts the count again.
    peer.set(R"("fail": {"*": "404"})");
    fail(8);
    peer.clearFailures();
    // Failures are cleared, so despite the helper's name this request succeeds and sets the count
    // back to zero.
    fail(1);
    peer.set(R"("fail": {"*": "404"})");
    fail(8);
    // Sixteen failures in total, but 8 since the last success, one below the limit.
    EXPECT_EQ(client->errorCount(), 8);
    EXPECT_FALSE(client->alertShown());
    EXPECT_EQ(platform::RunLoop::main().pendingPerformCount(platform::Target(client)), 1u) << "still polling";
    // The 9th stops the polling, with one alert.
    fail(1);
    EXPECT_EQ(client->errorCount(), 9);
    EXPECT_EQ(platform::RunLoop::main().pendingPerformCount(platform::Target(client)), 0u);
    // Three more failures beyond the limit; the alert must still have been shown just once.
    fail(3);
    auto events = screen->take();
    EXPECT_EQ(std::count(events.begin(), events.end(), "alert Connection Error"), 1);
    peer.taken();
    // Ten seconds would hold five polls if a timer were still running.
    advance(10);
    EXPECT_TRUE(peer.taken().empty()) << "no polling after the 9th failure";
    EXPECT_NE(client->currentInfo(), nullptr) << "failures keep the last good state";

    // A challenge disables the slider; the screen had its alert already, so no second one.
    peer.set(R"("fail": {"*": "auth"})");
    // Communication can be started again after the polling has stopped; this time the peer answers
    // with an authentication challenge.
    client->startCommunicatingWithServer();
    settle();
    events = screen->take();
    EXPECT_NE(std::find(events.begin(), events.end(), "slider disabled"), events.end());
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](auto& e) { return e.starts_with("alert"); }), 0);
}

TEST_F(MediaCentreClientTest, ChallengeAlertsOnceAndStopsPolling) {
    peer.set(R"("fail": {"*": "auth"})");
    client->screenDidAppear("127.0.0.1");
    settle();
    // The start sends two requests and both are challenged. Each disables the slider, and the
    // first one alone raises the alert.
    EXPECT_EQ(screen->take(),
              (std::vector<std::string>{"slider disabled", "alert Authentication Not Supported", "slider disabled"}));
    EXPECT_EQ(platform::RunLoop::main().pendingPerformCount(platform::Target(client)), 0u);
    // Nine failures later: the connection alert does not follow the challenge's.
    peer.set(R"("fail": {"*": "404"})");
    // Nine failures reach the limit that otherwise brings the connection alert, but one alert has
    // already been shown.
    for (int i = 0; i < 9; ++i) {
        client->doApi("GetGUIStatus()");
        settle();
    }
    EXPECT_TRUE(screen->take().empty());
}

TEST_F(MediaCentreClientTest, GetVolumeRetriedAfterItsFailure) {
    peer.set(R"("fail": {"GetVolume": "404"})");
    client->screenDidAppear("127.0.0.1");
    settle();
    peer.taken();
    peer.clearFailures();
    // The volume retry falls due within the same 2 s as the first poll, so all three commands
    // arrive together, the retry last.
    advance(2.0);
    EXPECT_EQ(peer.taken(), (Commands{"GetCurrentlyPlaying", "GetGUIStatus()", "GetVolume"}));
    // Leaving cancels the retry with the rest.
    peer.set(R"("fail": {"GetVolume": "404"})");
    // Starts afresh with GetVolume failing again, so that a retry is pending at the moment the
    // screen goes away.
    client->startCommunicatingWithServer();
    settle();
    client->screenWillDisappear();
    peer.taken();
    advance(6);
    EXPECT_TRUE(peer.taken().empty());
}

TEST_F(MediaCentreClientTest, OneChainWhateverStartsIt) {
    // Over 60 virtual seconds of the screen's life, the peer sees one poll per 2 s while the
    // screen shows and nothing while it is hidden.
    const Commands start = {"GetCurrentlyPlaying", "GetVolume"};
    const Commands poll = {"GetCurrentlyPlaying", "GetGUIStatus()"};
    // The reconnect notice comes in on a thread other than the main one. Joining makes sure the
    // call has been made, the drain runs what it handed to the main loop, and settling waits for
    // the replies.
    const auto reconnectFromAnotherThread = [&] {
        std::thread([c = client] { c->reconnectCompleted("127.0.0.1"); }).join();
        platform::RunLoop::main().drain();
        settle();
    };
    struct Step {
        const char* name;
        std::function<void()> act;
        Commands sentByIt;
        bool polling;
    };
    // The steps build on each other, so their order matters. Each lists what the act sends at once
    // and whether polling goes on afterwards. Coming to the foreground without staying connected
    // sends nothing, yet leaves a running chain alone; while the screen is hidden, neither
    // foreground nor reconnect starts one.
    const std::vector<Step> steps = {
        {"appear", [&] { client->screenDidAppear("127.0.0.1"); }, start, true},
        {"appear again (no leave)", [&] { client->screenDidAppear("127.0.0.1"); }, start, true},
        {"foreground while showing", [&] { client->applicationWillEnterForeground(true); }, start, true},
        {"reconnected while showing", reconnectFromAnotherThread, start, true},
        {"foreground without StayConnected", [&] { client->applicationWillEnterForeground(false); }, {}, true},
        {"background", [&] { client->applicationDidEnterBackground(); }, {}, false},
        {"foreground", [&] { client->applicationWillEnterForeground(true); }, start, true},
        {"leave", [&] { client->screenWillDisappear(); }, {}, false},
        {"foreground while hidden", [&] { client->applicationWillEnterForeground(true); }, {}, false},
        {"reconnected while hidden", reconnectFromAnotherThread, {}, false},
        {"return", [&] { client->screenDidAppear("127.0.0.1"); }, start, true},
    };
    double elapsed = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        settle();
        EXPECT_EQ(peer.taken(), step.sentByIt);
        // Each 2 s window must hold exactly one poll. A second start that left the earlier timer
        // in place would show up here as doubled commands.
        for (int i = 0; i < 3; ++i) {
            advance(2.0);
            elapsed += 2.0;
            EXPECT_EQ(peer.taken(), step.polling ? poll : Commands{}) << "at " << elapsed << " s";
        }
    }
    // Eleven steps of three 2 s windows make 66 s.
    EXPECT_GE(elapsed, 60.0);
}

TEST_F(MediaCentreClientTest, ArtworkFollowsTheThumb) {
    const auto dir = testing::renderFolder("zr-media-centre-artwork");
    testing::writeTestPicture(dir / "wide.png", 200, 100, 0.9);
    testing::writeTestPicture(dir / "tall.png", 90, 180, 0.2);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // peer serves the file.
    std::ofstream(dir / "broken.png") << "not a picture";
    // "thumbs" maps the names the media centre uses to local files the peer serves. The later
    // calls change "playing" alone and rely on this map staying in place.
    peer.set("\"thumbs\": {\"special://wide.tbn\": \"" + (dir / "wide.png").string() +
             "\", \"special://tall.tbn\": \"" + (dir / "tall.png").string() + "\", \"special://broken.tbn\": \"" +
             (dir / "broken.png").string() +
             "\"}, \"playing\": {\"Type\": \"Audio\", \"Title\": \"One\", \"Thumb\": \"special://wide.tbn\"}");
    client->screenDidAppear("127.0.0.1");
    settle();
    auto events = screen->take();
    EXPECT_NE(std::find(events.begin(), events.end(), "wallpaper 200x100"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "hide labels"), events.end());
    peer.taken();
    // Same thumb, picture shown: not fetched again.
    advance(2.0);
    EXPECT_EQ(peer.taken(), (Commands{"GetCurrentlyPlaying", "GetGUIStatus()"}));
    // A new thumb is fetched; a body that is no picture clears the wallpaper.
    peer.set(R"("playing": {"Type": "Audio", "Title": "Two", "Thumb": "special://tall.tbn"})");
    advance(2.0);
    events = screen->take();
    EXPECT_NE(std::find(events.begin(), events.end(), "wallpaper 90x180"), events.end());
    // The file exists and is delivered, so the request itself succeeds; it is the decoding that
    // yields no image.
    peer.set(R"("playing": {"Type": "Audio", "Title": "Three", "Thumb": "special://broken.tbn"})");
    advance(2.0);
    events = screen->take();
    EXPECT_NE(std::find(events.begin(), events.end(), "wallpaper cleared"), events.end());
    // Nothing plays: no record, wallpaper cleared.
    peer.set(R"("playing": {"Filename": "[Nothing Playing]"})");
    // This file name is the media centre's way of saying that nothing plays, so the client drops
    // its record instead of showing the name as a title.
    advance(2.0);
    events = screen->take();
    EXPECT_NE(std::find(events.begin(), events.end(), "wallpaper cleared"), events.end());
    EXPECT_EQ(client->currentInfo(), nullptr);
}

TEST_F(MediaCentreClientTest, ACoverOverTheBoundIsShownScaledDown) {
    const auto dir = testing::renderFolder("zr-media-centre-artwork");
    // The longer side is brought down to 2048 and the shape is kept: 2048 / 4000 = 0.512, and 2500
    // x 0.512 = 1280.
    testing::writeTestPicture(dir / "large.png", 4000, 2500, 0.6);
    peer.set("\"thumbs\": {\"special://large.tbn\": \"" + (dir / "large.png").string() +
             "\"}, \"playing\": {\"Type\": \"Audio\", \"Title\": \"One\", \"Thumb\": \"special://large.tbn\"}");
    client->screenDidAppear("127.0.0.1");
    settle();
    const auto events = screen->take();
    EXPECT_NE(std::find(events.begin(), events.end(), "wallpaper 2048x1280"), events.end())
        << ::testing::PrintToString(events);
}

TEST_F(MediaCentreClientTest, ACoverThatFailedWaitsForAnotherTrack) {
    const auto dir = testing::renderFolder("zr-media-centre-artwork");
    testing::writeTestPicture(dir / "cover.png", 120, 80, 0.3);
    // Counts the requests for this one cover, leaving out the polls around them.
    const auto coversIn = [](const Commands& commands) {
        return std::count(commands.begin(), commands.end(), "FileDownload(special://cover.tbn)");
    };
    // A cover the media centre refuses, and one slower than the request's time-out.
    for (const char* how : {"404", "stall"}) {
        SCOPED_TRACE(how);
        // Each round gets a new screen and client, so that neither a shown picture nor a
        // remembered failure carries over from the round before.
        screen = std::make_shared<Screen>();
        client = MediaCentreClient::create(screen);
        client->setPort(peer.port());
        peer.set(std::string(R"("fail": {"FileDownload": ")") + how + "\"}, \"thumbs\": {\"special://cover.tbn\": \"" +
                 (dir / "cover.png").string() +
                 "\"}, \"playing\": {\"Type\": \"Audio\", \"Title\": \"One\", \"Filename\": \"one.mp3\", "
                 "\"Thumb\": \"special://cover.tbn\"}");
        peer.taken();
        // The count is taken before the start and compared as a difference, so covers asked for in
        // an earlier round do not matter.
        const auto before = coversIn(peer.commands());
        client->screenDidAppear("127.0.0.1");
        // Waits until the cover request has reached the peer and the other requests are done. In
        // the "stall" round one request stays open, so waiting for none in flight would run into
        // the bound.
        ASSERT_TRUE(platform::RunLoop::main().runUntil(
            [&] { return coversIn(peer.commands(0.01)) == before + 1 && client->requestsInFlight() <= 1; }));
        // A stalled cover ends at its time-out.
        platform::RunLoop::main().advance(MediaCentreClient::kRequestTimeout + 0.1);
        settle();
        // Poll after poll of the same track: the cover is not asked for again.
        for (int i = 0; i < 5; ++i) advance(MediaCentreClient::kPollInterval);
        // The one request is the first, failed one; the five polls since have added none.
        EXPECT_EQ(coversIn(peer.taken()), 1);
        // Empties "fail" explicitly, since leaving the key out would keep the failure in force.
        // The thumb is the same as before; the track's title and file name differ, and that is
        // what allows another try.
        EXPECT_FALSE(screen->wallpaper);
        // The next track, the same album's cover: tried once more, and now it comes.
        peer.set(R"("fail": {}, "playing": {"Type": "Audio", "Title": "Two", "Filename": "two.mp3", )"
                 R"("Thumb": "special://cover.tbn"})");
        // Three polls but one request: the first fetches the cover, and once it is shown the
        // following ones leave it alone.
        for (int i = 0; i < 3; ++i) advance(MediaCentreClient::kPollInterval);
        EXPECT_EQ(coversIn(peer.taken()), 1);
        const auto events = screen->take();
        EXPECT_NE(std::find(events.begin(), events.end(), "wallpaper 120x80"), events.end());
        // Stops this client's polling before the next round puts another in its place.
        client->screenWillDisappear();
    }
}

TEST_F(MediaCentreClientTest, MalformedRepliesReadAsEmpty) {
    client->screenDidAppear("127.0.0.1");
    settle();
    screen->take();
    for (const char* how : {"malformed", "binary"}) {
        SCOPED_TRACE(how);
        peer.set(std::string(R"("fail": {"*": ")") + how + "\"}");
        // Three kinds of reply are tried at once: a status, a volume and a picture.
        client->doApi("GetGUIStatus()");
        client->doApi("GetVolume");
        client->doApi("FileDownload(x)");
        settle();
        EXPECT_EQ(client->errorCount(), 0) << "a reply, however odd, is no failure";
        auto events = screen->take();
        // The three requests run side by side and their replies may come in any order, so the
        // events are sorted before comparing.
        std::sort(events.begin(), events.end());
        // An empty status reads as the normal mode and an unreadable picture clears the wallpaper.
        // The volume reply gives no event, so the slider is not moved to a made-up value.
        EXPECT_EQ(events, (std::vector<std::string>{"mode 0", "wallpaper cleared"}));
    }
}

TEST_F(MediaCentreClientTest, StalledRequestsTimeOutOnTheVirtualClock) {
    peer.set(R"("fail": {"GetCurrentlyPlaying": "stall"})");
    client->screenDidAppear("127.0.0.1");
    // GetVolume is answered and GetCurrentlyPlaying is not, so one request remains. The wait also
    // makes sure it is under way before the clock moves.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return client->requestsInFlight() == 1; }, testing::kRunawaySeconds));
    // Uses the run loop directly because the fixture's advance() would then wait for the stalled
    // request. The two steps reach 4.9 s and 5.1 s, on either side of the time-out. A request sent
    // by a poll at 2 s would be 3.1 s old by then, too young to add a second failure.
    platform::RunLoop::main().advance(4.9);
    EXPECT_EQ(client->errorCount(), 0);
    platform::RunLoop::main().advance(0.2);
    EXPECT_EQ(client->errorCount(), 1) << "5 s without an answer is a failure";
    client->screenWillDisappear();
    // Leaving the screen gives up the requests still open, without waiting for their time-outs.
    EXPECT_EQ(client->requestsInFlight(), 0u);
}

}  // namespace
}  // namespace zr
