// The media-centre remote against the scripted media centre on loopback, on the virtual clock:
// what the title, the pad and its row show as the media centre changes, the flips between
// modes, the settings' round trip through the file, and the footer hold.
#include <gtest/gtest.h>

#include <fstream>

#include "common/RenderFolder.h"
#include "pads/BoxeeScreenFixture.h"
#include "platform/PropertyList.h"
#include "screens/SliderCell.h"
#include "screens/TextFieldCell.h"
#include "ui/ViewFinder.h"

namespace zr::testing {
namespace {

using Strings = std::vector<std::string>;

// Drives the remote's screen from two sides: peer.set changes what the scripted media centre
// answers, and taps, pops and direct calls act as the user. Advancing the virtual clock lets
// polls, fades and flips happen, after which the tests read the title lines, the mode number, the
// button row and the artwork. Modes are numbered 0 for nav, 1 for video and 2 for audio. Settings
// edit the pad in memory, and leaving them brings the edits to the screen, the client and the
// file, with the sync log recording the write. record and boxeeMode build pad files whose actions
// reveal the mode they came from.
platform::Value record(const std::string& text, const std::string& action) {
    return platform::Value::dictionary({{"text", text}, {"action", action}});
}
// A mode as the file stores it: for "video" the one-finger tap sends [video-TAP], and a button
// "Home" sends [Home]. Modes given the same button names get equal rows, which the flip test
// depends on.
platform::Value boxeeMode(const std::string& name, Strings buttons) {
    std::vector<platform::Value> row;
    for (const auto& b : buttons) row.push_back(record(b, "[" + b + "]"));
    return platform::Value::dictionary(
        {{"1f_tap", record(name + " tap", "[" + name + "-TAP]")}, {"buttons", platform::Value::array(std::move(row))}});
}

// Goes through one session in order: a video playing full screen, then nothing playing, then a
// dialog that wants text, then leaving the screen. Each stage starts from the state the one before
// it left.
TEST_F(BoxeeScreenTest, FollowsTheMediaCentre) {
    writePadWithPeerPort();
    peer.set(
        R"("playing": {"Type": "Video", "Show Title": "Show", "Title": "Pilot", "Season": "2", "Episode": "5"}, "gui": {"ActiveWindowName": "Fullscreen video"})");
    open();
    EXPECT_EQ(screen->gestureMode(), 0);
    EXPECT_EQ(rowTitles(), (Strings{"Home", "Back", "Menu"})) << "navigation first";
    settle();
    world.advance(BoxeeViewController::kTitleFade);
    // The lines are the show, the episode's title, and season and episode joined into one text.
    EXPECT_EQ(screen->titleLines(), (std::array<std::string, 3>{"Show", "Pilot", "Season 2 Episode 5"}));
    advance(2.0);
    EXPECT_EQ(screen->gestureMode(), 1) << "a full-screen video window: video mode";
    world.advance(BoxeeViewController::kFlipDuration);
    // Once the flip has run, the row rests at its normal place.
    EXPECT_EQ(screen->controlView()->frame().origin.x, BoxeeViewController::kRowFrame.origin.x);
    EXPECT_EQ(screen->gestureView()->actions().oneFingerTap, "[SPACE]");

    // Nothing plays: the profile's name, and back to navigation with the window.
    peer.set(R"("playing": {"Filename": "[Nothing Playing]"}, "gui": {"ActiveWindowName": "Home"})");
    advance(2.0);
    world.advance(BoxeeViewController::kTitleFade);
    EXPECT_EQ(screen->titleLines(), (std::array<std::string, 3>{"", "Media Center", ""}));
    EXPECT_EQ(screen->gestureMode(), 0);

    // A dialog asking for text raises the keyboard; leaving stops the polling.
    peer.set(R"("gui": {"OpenDialog": "10103"})");
    advance(2.0);
    EXPECT_NE(std::find(services->log.begin(), services->log.end(), "raiseKeyboardSingleEntry 0 1"),
              services->log.end());
    nav->popViewControllerAnimated(false);
    world.drain();
    // Discards the commands that arrived up to the pop, so the next call reports later ones only.
    peer.taken();
    // Above, two seconds were enough for the remote to notice a change, so polling that was still
    // running would send commands within these six.
    world.advance(6);
    EXPECT_TRUE(peer.taken().empty());
}

// A cover shown, then one that fails: the next track with the failed cover's address asks for
// it again, although the remote still holds the first picture behind the hidden artwork.
TEST_F(BoxeeScreenTest, AFailedCoverIsAskedAgainForALaterTrack) {
    const auto dir = renderFolder("zr-boxee-covers");
    // One cover is wide and the other tall, so comparing width with height tells which picture is
    // on show.
    writeTestPicture(dir / "wide.png", 200, 100, 0.9);
    writeTestPicture(dir / "tall.png", 90, 180, 0.2);
    std::ofstream(dir / "broken.png") << "not a picture";
    // Counts the exact request for the tall cover and leaves out the polls and the wide one's
    // download.
    const auto asked = [&](const std::vector<std::string>& commands) {
        return std::count(commands.begin(), commands.end(), "FileDownload(special://tall.tbn)");
    };
    // The title also makes the file name, so "Two" and "Three" are different tracks even when they
    // share a cover address.
    const auto track = [](const char* title, const char* thumb) {
        return std::string(R"("playing": {"Type": "Audio", "Title": ")") + title + R"(", "Filename": ")" + title +
               R"(.mp3", "Thumb": ")" + thumb + "\"}";
    };
    // The media centre's one cover: `name`.tbn sends the picture file `file`.
    const auto cover = [&](const std::string& name, const char* file) {
        return R"("thumbs": {"special://)" + name + R"(.tbn": ")" + (dir / file).string() + "\"}";
    };
    // How the cover fails: the media centre refuses it, or sends what is no picture.
    struct Failure {
        const char* name;
        std::string set;
    };
    writePadWithPeerPort();
    // Both failures go through the same three tracks: a cover that works, one that fails, and a
    // later track with the failed address. The screen is opened and popped in each round, so the
    // second starts with a new one.
    for (const Failure& failure :
         {Failure{"refused", R"("fail": {"FileDownload(special://tall": "404"})"},
          Failure{"no picture", cover("tall", "broken.png")}}) {
        SCOPED_TRACE(failure.name);
        // The empty "fail" lifts the refusal that an earlier round may have set.
        peer.set(R"("fail": {}, )" + cover("wide", "wide.png") + ", " + track("One", "special://wide.tbn"));
        open();
        settle();
        world.advance(BoxeeGesturePadView::kArtworkFade);
        auto art = screen->gestureView()->artwork();
        ASSERT_TRUE(art->image());
        EXPECT_GT(art->image()->size().width, art->image()->size().height) << "the first cover shows";

        peer.set(failure.set + ", " + track("Two", "special://tall.tbn"));
        // Empties the record before the clock moves, so the count below covers the two polls that
        // follow.
        peer.taken();
        advance(MediaCentreClient::kPollInterval);
        // The first interval lets the track be noticed and its cover asked for; the second would
        // reveal a repeated request.
        advance(MediaCentreClient::kPollInterval);
        EXPECT_EQ(asked(peer.taken()), 1) << "asked once, and not again on every poll";

        peer.set(R"("fail": {}, )" + cover("tall", "tall.png") + ", " + track("Three", "special://tall.tbn"));
        advance(MediaCentreClient::kPollInterval);
        advance(MediaCentreClient::kPollInterval);
        EXPECT_EQ(asked(peer.taken()), 1) << "the later track asks for the cover that failed";
        world.advance(BoxeeGesturePadView::kArtworkFade);
        // Fetched again because a new picture may be shown by another view than the one held since
        // the first cover.
        art = screen->gestureView()->artwork();
        ASSERT_TRUE(art->image());
        EXPECT_EQ(art->alpha(), 1);
        EXPECT_LT(art->image()->size().width, art->image()->size().height) << "the cover that failed shows now";
        nav->popViewControllerAnimated(false);
        world.drain();
    }
}

// Checks the direction table first, then the flips on a screen whose pad file has known rows.
TEST_F(BoxeeScreenTest, FlipsBetweenModes) {
    struct Row {
        int previous, mode, direction;
    };
    for (const Row& row :
         {Row{1, 0, 1}, Row{2, 0, -1}, Row{0, 0, -1}, Row{0, 1, -1}, Row{0, 2, 1}, Row{2, 1, -1}, Row{0, 7, 0}}) {
        SCOPED_TRACE(std::to_string(row.previous) + " -> " + std::to_string(row.mode));
        EXPECT_EQ(BoxeeViewController::flipDirection(row.previous, row.mode), row.direction);
    }

    // nav and video share their row; audio has its own.
    writePadWithPeerPort();
    BoxeePadDocument doc(ProfileFolder::current(), kProfile, false);
    auto root = platform::Value::dictionary(
        {{"port", peer.port()},
         {"modes", platform::Value::dictionary({{"nav", boxeeMode("nav", {"Home", "Back"})},
                                                {"video", boxeeMode("video", {"Home", "Back"})},
                                                {"audio", boxeeMode("audio", {"Prev", "Next"})}})}});
    // Written before open(), so the screen starts with these modes.
    ASSERT_TRUE(platform::writePropertyListFile(root, padFile()).ok());
    open();
    const auto navRow = screen->controlView();
    // Drops what opening the screen recorded, so the lists below hold the flips alone.
    ui::UIViewAnimation::clearRecordedAnimations();
    screen->updateGestures(0);
    EXPECT_TRUE(ui::UIViewAnimation::recordedAnimations().empty()) << "the same mode, unchanged: nothing happens";

    screen->updateGestures(1);
    EXPECT_EQ(screen->controlView(), navRow) << "equal rows: the row stays";
    // One animation, on the pad itself: with equal rows no button row moves.
    ASSERT_EQ(ui::UIViewAnimation::recordedAnimations().size(), 1u);
    EXPECT_EQ(ui::UIViewAnimation::recordedAnimations()[0].view.lock(), screen->gestureView());
    // Nav to video has direction -1, which is the flip from the right.
    EXPECT_TRUE(ui::UIViewAnimation::recordedAnimations()[0].options &
                ui::UIViewAnimationOptionTransitionFlipFromRight);
    EXPECT_EQ(screen->gestureView()->actions().oneFingerTap, "[video-TAP]");

    // To audio: the new row comes in from the left (d = +1) while the old one leaves.
    screen->updateGestures(2);
    EXPECT_NE(screen->controlView(), navRow);
    EXPECT_EQ(rowTitles(), (Strings{"Prev", "Next"}));
    world.advance(BoxeeViewController::kFlipDuration);
    EXPECT_EQ(screen->controlView()->frame().origin.x, BoxeeViewController::kRowFrame.origin.x);
    // The old row leaves the view tree once the flip's time has passed, so this is checked after
    // the advance.
    EXPECT_FALSE(navRow->superview()) << "the old row is gone";
    EXPECT_TRUE(ui::UIViewAnimation::recordedAnimations().back().options &
                ui::UIViewAnimationOptionTransitionFlipFromLeft);
}

// Edits the port and the sensitivity in the settings, returns, and follows both values into the
// screen, the client and the file. A second visit without edits must leave the sync log as it was.
TEST_F(BoxeeScreenTest, SettingsRoundTripWrittenOnce) {
    writePadWithPeerPort();
    open();
    const auto before = screen->controlView();
    tapText(*window, "Settings");
    world.advance(0.5);
    auto settings = std::dynamic_pointer_cast<BoxeeSettingsViewController>(nav->topViewController());
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->gestureMode(), "nav");
    auto& table = *settings->tableView();
    EXPECT_EQ(tableRowStrings(table, 0),
              (Strings{"Port | " + peer.port(), "Sensitivity", "Momentum", "Reverse Swiping"}));
    EXPECT_EQ(tableRowStrings(table, 3), (Strings{"Button 1", "Button 2", "Button 3"}));

    table.layoutIfNeeded();
    auto port = std::dynamic_pointer_cast<TextFieldCell>(table.cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(port);
    EXPECT_EQ(port->textField()->text(), peer.port());
    struct Typed {
        const char* text;
        bool pressReturn;
        std::string kept;
    };
    // The rows build on each other: 8082 is accepted and then survives both 99999, which is above
    // the highest port 65535, and 80x, which is not a number, until 8081 replaces it. Return and
    // loss of focus each get an accepted and a refused entry between them.
    for (const Typed& t : {Typed{"8082", false, "8082"}, Typed{"99999", true, "8082"}, Typed{"80x", false, "8082"},
                           Typed{"8081", true, "8081"}}) {
        SCOPED_TRACE(t.text);
        auto field = port->textField();
        field->becomeFirstResponder();
        // Replaces the whole text, so what the previous row left in the field does not mix with
        // the new entry.
        field->replaceRangeWithText({0, field->textLength()}, t.text);
        if (t.pressReturn) {
            field->pressReturn();
        } else {
            field->resignFirstResponder();
        }
        EXPECT_EQ(settings->gestures()->pad().port, t.kept);
        // A port refused is said so, and the field goes back to the one kept, Return or not.
        const bool refused = t.kept != t.text;
        auto panel = ui::topPanel();
        EXPECT_EQ(panel != nullptr, refused);
        if (panel) {
            EXPECT_EQ(ui::panelTexts(*panel).front(), "Invalid Port");
            // The panel has to go before the next row, since an accepted port expects none to be
            // open.
            EXPECT_EQ(ui::tapPanelButton(*window, "OK"), "");
        }
        EXPECT_EQ(field->text(), t.kept);
    }
    auto slider = std::dynamic_pointer_cast<SliderCell>(settings->tableViewCellForRowAtIndexPath(table, {0, 1}));
    ASSERT_TRUE(slider);
    slider->cellSlider()->simulateDragToValue(2.5f);
    EXPECT_TRUE(sync->log.empty()) << "the settings write nothing";

    nav->popViewControllerAnimated(false);
    world.drain();
    // Two values changed, yet the log has one entry: the write happens once, on the way back.
    EXPECT_EQ(sync->log, (Strings{"modified " + padFile().string()}));
    // The row is a new view even though its buttons were not edited.
    EXPECT_NE(screen->controlView(), before) << "the row is rebuilt";
    EXPECT_EQ(screen->controlView()->frame().origin.x, BoxeeViewController::kRowFrame.origin.x) << "without a slide";
    EXPECT_FLOAT_EQ(screen->gestureView()->trackingSpeed(), 2.5f);
    // The client takes the new port on return, without the screen being opened again.
    EXPECT_EQ(screen->client()->port(), "8081");
    BoxeePadDocument saved(ProfileFolder::current(), kProfile, false);
    EXPECT_EQ(saved.pad().port, "8081");

    // Back and forth without a change: nothing is written.
    tapText(*window, "Settings");
    world.advance(0.5);
    nav->popViewControllerAnimated(false);
    world.drain();
    // The entry from the first visit is still the only one.
    EXPECT_EQ(sync->log.size(), 1u);
}

TEST_F(BoxeeScreenTest, FooterHoldActsOnceAndShakeOpensTheGlobalMacros) {
    open();
    const auto& recognizers = screen->footerView()->gestureRecognizers();
    ASSERT_EQ(recognizers.size(), 1u);
    // A whole hold as a recogniser reports it. Four states arrive, and the macros must open for
    // one of them, not again on each change or at the end.
    for (auto state : {ui::UIGestureRecognizerState::Began, ui::UIGestureRecognizerState::Changed,
                       ui::UIGestureRecognizerState::Changed, ui::UIGestureRecognizerState::Ended})
        recognizers[0]->simulateState(state);
    EXPECT_EQ(std::count(services->log.begin(), services->log.end(), "raiseGlobalMacros"), 1);
    screen->motionBeganWithEvent(ui::UIEventSubtype::MotionShake, nullptr);
    // The log is not cleared in between, so 2 is the hold and the shake together.
    EXPECT_EQ(std::count(services->log.begin(), services->log.end(), "raiseGlobalMacros"), 2);
}

TEST_F(BoxeeScreenTest, WithoutAProfileNothingIsWritten) {
    // An empty name stands for no current profile and is set before open(), when the screen looks
    // for its pad.
    services->settingsStore->setCurrentProfile(std::string());
    open();
    // With nothing playing the middle line carries the profile's name, so it is empty here.
    EXPECT_EQ(screen->titleLines()[1], "");
    nav->popViewControllerAnimated(false);
    world.drain();
    EXPECT_TRUE(sync->log.empty());
    // Where the file would land if the empty name were simply joined into the path.
    EXPECT_FALSE(std::filesystem::exists(world.documents() / "Apps" / kBoxeePadFile));
}

}  // namespace
}  // namespace zr::testing
