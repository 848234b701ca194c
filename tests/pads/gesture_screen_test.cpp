// The gesture pad screen on the virtual clock: what each file shows, the mode switch, the
// volume by server, the footer hold and shake, and the write-back of the file.
#include <gtest/gtest.h>

#include <cstdio>

#include "GesturePadFixture.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "ui/UIViewAnimation.h"

namespace zr::testing {
namespace {

using platform::Value;
using Strings = std::vector<std::string>;

// The pad is opened on the profile as it ships, and the shown values are read back from the
// screen's own views and from its gesture surface, so a change in the default file or in how it is
// read shows up here.
TEST_F(GesturePadTest, TheDefaultProfileShowsItsFirstMode) {
    // Taken before the pad opens, so the comparison at the end covers everything that opening does
    // to the file.
    const FileStamp before = fileStamp(padFile());
    auto screen = open();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), "Gesture");
    EXPECT_EQ(title(), "Playback Mode");
    // A single x of 270 is the button to the next mode. The one to the previous mode sits at x 10
    // and is absent, since the first mode has none before it.
    EXPECT_EQ(modeButtonXs(), (std::vector<double>{270}));
    EXPECT_EQ(screen->swipeButtons().at(0)->frame().origin.y, 260);
    EXPECT_EQ(screen->swipeButtons().at(0)->alpha(), 1);
    EXPECT_EQ(rowTitles(), (Strings{"Stop", "Previous", "Next"}));
    EXPECT_EQ(screen->controlView()->frame(), GestureViewController::kRowFrame);

    auto& surface = *screen->gestureView();
    const auto actions = surface.actions();
    EXPECT_EQ(actions.oneFingerTap, "[SPACE]");
    EXPECT_EQ(actions.oneFingerDragRight, "[SHIFT+RIGHT]");
    EXPECT_EQ(actions.twoFingerPinch, "[ESC]");
    // A gesture the mode does not define yields an empty action that tests as false, so the
    // surface can tell it from a defined one.
    EXPECT_FALSE(actions.threeFingerTap);
    EXPECT_TRUE(surface.holdToRepeat());
    EXPECT_TRUE(surface.singleAction());  // no "momentum": one action per gesture
    EXPECT_FALSE(surface.useTrackingMomentum());
    EXPECT_FLOAT_EQ(surface.trackingSpeed(), 1.5f);
    EXPECT_EQ(surface.threshold1f(), 133);

    // The labels come in the order up, down, right, left, tap, so "Forward 10 s" belongs to the
    // drag to the right. Their texts are in place while they are still hidden and at alpha 0;
    // toggling them has nothing left to fill in.
    Strings labels;
    for (const auto& l : screen->helpLabels()) {
        labels.push_back(l->text());
        EXPECT_TRUE(l->isHidden());
        EXPECT_EQ(l->alpha(), 0);
    }
    EXPECT_EQ(labels, (Strings{"Volume Up", "Volume Down", "Forward 10 s", "Back 10 s", "Play / Pause"}));
    EXPECT_TRUE(screen->titleButton()->isUserInteractionEnabled());

    // Shown, not changed: nothing written, nothing told.
    EXPECT_EQ(fileStamp(padFile()), before);
    EXPECT_TRUE(sync->log.empty());
}

// Each row writes one file, opens the pad on it and compares what is visible. The odd files show
// how reading degrades: a value of the wrong type counts as absent and the rest of the file still
// shows.
TEST_F(GesturePadTest, WhatEachFileShows) {
    // Here gestures are bare strings instead of records, so they carry an action but no title.
    // That is why its row expects no help labels and a title that does not react to taps.
    auto plain = Value::dictionary(
        {{"modes",
          Value::array({Value::dictionary({{"id", "Old"}, {"1f_tap", "[SPACE]"}, {"1f_tap_mac", "[CMD+p]"}})})}});
    auto numbered = Value::dictionary(
        {{"modes",
          Value::array({Value::dictionary({{"id", "A"},
                                           {"button_1", Value::dictionary({{"text", "One"}, {"action", "1"}})},
                                           {"button_3", Value::dictionary({{"text", "Three"}, {"action", "3"}})}})})}});
    // Two modes are needed here. With a single one the title is "Gesture Mode" even when the mode
    // has an id, and the missing id would go untested.
    auto noIds = Value::dictionary({{"modes", Value::array({Value::dictionary({{"1f_tap", gesture("", "x")}}),
                                                            Value::dictionary({{"id", "B"}})})}});
    struct Row {
        const char* name;
        Value file;
        // Empty leaves the starting mode to the file. A number asks for that mode, counted from 0,
        // and falls back to the first one when it is out of range.
        std::optional<int> mode;
        std::string title;
        // The x of each mode button: 10 leads to the previous mode, 270 to the next.
        std::vector<double> modeButtons;
        Strings labels;
        bool titleTaps;
        Strings row;
    };
    // The five labels come as a set: the file without ids defines a tap alone, yet its row expects
    // five labels with empty texts.
    const Strings aLabels = {"A up", "A down", "A right", "A left", "A tap"};
    const Strings bLabels = {"B up", "B down", "B right", "B left", "B tap"};
    // In the row with the junk entry, that entry still takes up index 0. Index 1 is therefore B,
    // the last of two modes, which has just the previous button at x 10. Its numeric tap gives no
    // label, so the title does not tap either.
    const Row rows[] = {
        {"one mode: no mode name, no mode buttons",
         pad({mode("A", {"x"})}),
         {},
         "Gesture Mode",
         {},
         aLabels,
         true,
         {"x"}},
        {"three modes at the second: both mode buttons",
         pad({mode("A"), mode("B", {"b"}), mode("C")}),
         1,
         "B Mode",
         {10, 270},
         bLabels,
         true,
         {"b"}},
        {"a plain-string mode: no help labels, the title does not tap", plain, {}, "Gesture Mode", {}, {}, false, {}},
        {"button_1 and button_3: the row ends at the missing button_2",
         numbered,
         {},
         "Gesture Mode",
         {},
         {},
         false,
         {"One"}},
        {"an initial mode past the modes: the first",
         pad({mode("A"), mode("B")}, Value(7)),
         {},
         "A Mode",
         {270},
         aLabels,
         true,
         {}},
        {"a mode index below 0: the first", pad({mode("A"), mode("B")}), -3, "A Mode", {270}, aLabels, true, {}},
        {"modes that are no list: no modes",
         Value::dictionary({{"modes", "Playback"}}),
         {},
         "Gesture Mode",
         {},
         {},
         false,
         {}},
        {"a mode that is no record and a gesture that is a number read as absent",
         Value::dictionary({{"modes", Value::array({Value("junk"), Value::dictionary({{"id", "B"}, {"1f_tap", 5}})})}}),
         1,
         "B Mode",
         {10},
         {},
         false,
         {}},
        {"a mode without id and a gesture without title: no \"(null)\"",
         noIds,
         {},
         "Gesture Mode",
         {270},
         {"", "", "", "", ""},
         true,
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        writePad(row.file);
        auto screen = open(row.mode);
        ASSERT_TRUE(screen);
        EXPECT_EQ(title(), row.title);
        EXPECT_EQ(modeButtonXs(), row.modeButtons);
        Strings labels;
        for (const auto& l : screen->helpLabels()) labels.push_back(l->text());
        EXPECT_EQ(labels, row.labels);
        EXPECT_EQ(screen->titleButton()->isUserInteractionEnabled(), row.titleTaps);
        EXPECT_EQ(rowTitles(), row.row);
        // The pad is popped and its pending work run out before the next row replaces the file, so
        // one row's screen cannot act on the next row's data.
        nav->popViewControllerAnimated(false);
        world.drain();
    }
}

// The key with the "_mac" suffix takes the place of the plain key when the connection is to a Mac.
// The flag has to be set before the pad opens, because the actions are read off the surface right
// after.
TEST_F(GesturePadTest, APlainStringModeRunsItsMacVariantOnAMac) {
    writePad(Value::dictionary(
        {{"modes", Value::array({Value::dictionary({{"1f_tap", "[SPACE]"}, {"1f_tap_mac", "[CMD+p]"}})})}}));
    services->connection->mac = true;
    open();
    EXPECT_EQ(screenPad->gestureView()->actions().oneFingerTap, "[CMD+p]");
}

// The rows run in order on one screen, each starting from the mode the last one left: 0, 1, 2, 2,
// 1. Reordering or dropping a row changes what the later ones must expect.
TEST_F(GesturePadTest, ModeSwitchSlidesTheRowInAndFlipsTheSurface) {
    writePad(pad({mode("A", {"a"}), mode("B", {"b"}), mode("C", {"c"})}));
    auto screen = open();
    ASSERT_TRUE(screen);
    struct Row {
        const char* name;
        void (GestureViewController::*op)();
        // The mode expected after the operation, which for a swipe past either end is the mode it
        // began in.
        int mode;
        double from;  // where the new row starts
        // 0 marks a row where nothing may happen; the loop then checks that no animation started
        // and skips the rest.
        unsigned flip;
    };
    const Row rows[] = {
        {"a right swipe on the first mode does nothing", &GestureViewController::handleSwipeRight, 0, 0, 0},
        {"next: flips from the right, the row comes from x 330", &GestureViewController::handleSwipeLeft, 1, 330,
         ui::UIViewAnimationOptionTransitionFlipFromRight},
        {"next by the mode button", &GestureViewController::handleTapRight, 2, 330,
         ui::UIViewAnimationOptionTransitionFlipFromRight},
        {"a left swipe on the last mode does nothing", &GestureViewController::handleSwipeLeft, 2, 0, 0},
        {"previous: flips from the left, the row comes from x -310", &GestureViewController::handleSwipeRight, 1, -310,
         ui::UIViewAnimationOptionTransitionFlipFromLeft},
    };
    const char* ids[] = {"A", "B", "C"};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The recorded animations are shared by the whole process, not held by this screen.
        // Without clearing them here, the counts below would include earlier rows.
        ui::UIViewAnimation::clearRecordedAnimations();
        hooks->requests.clear();
        // Held across the switch, because the screen gives out a new row view afterwards and the
        // old one must be seen to have left its superview.
        auto old = screen->controlView();
        ((*screen).*row.op)();
        // The mode changes at once, before the clock moves; the row's final place and the title
        // are checked after the animation.
        EXPECT_EQ(screen->gestureMode(), row.mode);
        if (row.flip == 0) {
            EXPECT_TRUE(hooks->requests.empty());
            EXPECT_TRUE(ui::UIViewAnimation::recordedAnimations().empty());
            continue;
        }
        ASSERT_EQ(hooks->requests.size(), 1u);
        // The new row starts one 320 point width away from its resting x of 10: 10 + 320 = 330 for
        // the next mode, 10 - 320 = -310 for the previous one.
        EXPECT_EQ(hooks->requests[0].frame.origin.x, row.from);
        ASSERT_EQ(ui::UIViewAnimation::recordedAnimations().size(), 1u);
        const auto& flip = ui::UIViewAnimation::recordedAnimations()[0];
        EXPECT_EQ(flip.duration, 0.5);
        // Masked, so further option bits may be set without failing the test.
        EXPECT_EQ(flip.options & row.flip, row.flip);
        // The record refers to its view weakly, hence the lock. The view that flips is the gesture
        // surface itself, while the row of buttons slides separately.
        EXPECT_EQ(flip.view.lock(), screen->gestureView());
        // Exactly the flip's duration, so whatever is checked next has to be settled by the time
        // the flip ends.
        world.advance(0.5);
        EXPECT_EQ(screen->controlView()->frame().origin.x, 10);
        EXPECT_EQ(old->superview(), nullptr);
        EXPECT_EQ(title(), std::string(ids[row.mode]) + " Mode");
        // The row title is derived from the mode index: mode 1 gives 'a' + 1, which is "b", the
        // button that mode B was written with.
        EXPECT_EQ(rowTitles(), Strings{std::string(1, static_cast<char>('a' + row.mode))});
        EXPECT_EQ(screen->gestureView()->actions().oneFingerTap, "[" + std::string(ids[row.mode]) + "-TAP]");
        for (const auto& b : screen->swipeButtons()) EXPECT_EQ(b->alpha(), 1);
    }
    // The walk ends on the middle mode, the one place where both buttons show.
    EXPECT_EQ(modeButtonXs(), (std::vector<double>{10, 270}));
}

// The button shows the icon of the mode it leads to. From A that is B, the second mode, so the
// fallback is tab 2: the file names count from 1 while mode indexes count from 0.
TEST_F(GesturePadTest, AModeIconMissingEverywhereFallsBackToTheNumberedTab) {
    // A mutable copy is needed, since the image key is added to the record after it has been
    // built.
    auto second = mode("B").deepMutableCopy();
    second.asMutableDictionary()->setObjectForKey(Value("nowhere.png"), "image");
    writePad(pad({mode("A"), second}));
    open();
    ASSERT_EQ(screenPad->swipeButtons().size(), 1u);
    const auto& button = *screenPad->swipeButtons()[0];
    const auto icons = std::filesystem::path(platform::Bundle::mainBundle().resourcePath()) / "Images" / "TabIcons";
    auto expected = ui::UIImage::imageWithContentsOfFile((icons / "tab-2.png").string());
    auto expectedOn = ui::UIImage::imageWithContentsOfFile((icons / "tab-2-on.png").string());
    // Both reference pictures must load first; they are dereferenced below, and a missing one
    // would otherwise crash the test instead of failing it.
    ASSERT_TRUE(expected && expectedOn);
    ASSERT_TRUE(button.imageForState(ui::UIControlStateNormal));
    ASSERT_TRUE(button.imageForState(ui::UIControlStateHighlighted));
    // The images are separate objects loaded from disk, so they are compared by their encoded PNG
    // bytes and not by identity.
    EXPECT_EQ(ui::UIImagePNGRepresentation(*button.imageForState(ui::UIControlStateNormal)),
              ui::UIImagePNGRepresentation(*expected));
    EXPECT_EQ(ui::UIImagePNGRepresentation(*button.imageForState(ui::UIControlStateHighlighted)),
              ui::UIImagePNGRepresentation(*expectedOn));
}

// --- volume ---

/// The calls since `start` as "<seconds> <text>".
Strings timed(const RecordingConnection& conn, double start) {
    Strings out;
    for (const auto& c : conn.calls()) {
        char t[16];
        // Two decimals hide the rounding error that builds up when 0.1 is added repeatedly, so the
        // times can be compared as exact text. The size limit makes a long number come out cut
        // short rather than run past the buffer.
        std::snprintf(t, sizeof t, "%.2f ", c.time - start);
        out.push_back(t + c.text);
    }
    return out;
}

// On a PC the slider works as a rocker around its middle, 0.5: above it volume-up is sent, below
// it volume-down. In these rows the interval equals the distance to the nearer end, with a floor
// of 0.05 s: 0.9 is 0.1 from the top, 0.2 is 0.2 from the bottom, and 1.0 would give 0.
TEST_F(GesturePadTest, ThePcRockerRepeatsFasterTheFurtherItIsPushed) {
    services->connection->zorvoVNC = true;
    auto screen = open();
    auto slider = screen->volumeSlider();
    ASSERT_TRUE(slider->isEnabled());
    struct Row {
        const char* name;
        float value;
        // Chosen to end between two repeats, so no result hangs on whether a repeat at the very
        // last moment counts. At 0.9 the hold of 0.35 lies between the calls at 0.30 and 0.40.
        double hold;
        Strings expected;
    };
    const std::string up = "doMacroWithOptionOnProfile [VOLUMEUP] 0 1";
    const std::string down = "doMacroWithOptionOnProfile [VOLUMEDOWN] 0 1";
    const Row rows[] = {
        {"0.9: up every 0.1 s", 0.9f, 0.35, {"0.00 " + up, "0.10 " + up, "0.20 " + up, "0.30 " + up}},
        {"1.0: never faster than every 0.05 s", 1.0f, 0.12, {"0.00 " + up, "0.05 " + up, "0.10 " + up}},
        {"0.5: nothing", 0.5f, 0.5, {}},
        {"0.2: down every 0.2 s", 0.2f, 0.45, {"0.00 " + down, "0.20 " + down, "0.40 " + down}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        services->connection->clear();
        const double start = (*world.clock)->nowSeconds();
        slider->setValue(row.value);
        slider->sendActionsForControlEvents(ui::UIControlEventValueChanged);
        slider->sendActionsForControlEvents(ui::UIControlEventValueChanged);  // a second move starts no second rocker
        world.advance(row.hold);
        // This holds for the 0.5 row too: the rocker is running while the slider is held, it just
        // sends nothing from the middle.
        EXPECT_TRUE(screen->volumeRepeating());
        slider->sendActionsForControlEvents(ui::UIControlEventTouchUpInside);
        // Longer than any interval in the rows, so a rocker that was still running would add calls
        // to the list compared next.
        world.advance(1);
        EXPECT_EQ(timed(*services->connection, start), row.expected);
        EXPECT_FALSE(screen->volumeRepeating());
        // On release the slider springs back to the middle, ready for the next push.
        EXPECT_EQ(slider->value(), 0.5f);
    }
}

TEST_F(GesturePadTest, TheRockerStopsWhateverEndsTheHold) {
    services->connection->zorvoVNC = true;
    struct Row {
        const char* name;
        std::function<void(GesturePadTest&)> end;
    };
    const Row rows[] = {
        {"a touch cancel",
         [](GesturePadTest& t) {
             t.screenPad->volumeSlider()->sendActionsForControlEvents(ui::UIControlEventTouchCancel);
         }},
        {"the pad popped", [](GesturePadTest& t) { t.nav->popViewControllerAnimated(false); }},
        {"the settings pushed over it", [](GesturePadTest& t) { t.screenPad->raiseSettings(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows leave different screens on the stack: the cancelled touch leaves the pad, the
        // last row the settings above it. Going back to the root gives each row the same start.
        nav->popToRootViewControllerAnimated(false);
        auto screen = open();
        services->connection->clear();
        screen->volumeSlider()->setValue(0.9f);
        screen->volumeSlider()->sendActionsForControlEvents(ui::UIControlEventValueChanged);
        world.advance(0.15);
        row.end(*this);
        world.advance(1);
        // At 0.9 calls go out at 0 and 0.10 s, and the hold ends at 0.15 s. A third call would
        // mean that the rocker outlived the hold.
        EXPECT_EQ(services->connection->texts().size(), 2u);
        EXPECT_FALSE(screen->volumeRepeating());
    }
}

TEST_F(GesturePadTest, VolumeByServer) {
    // A Mac with the companion server: the slider shows and sets the Mac's level.
    services->connection->zorvoVNC = true;
    services->connection->mac = true;
    auto screen = open();
    auto slider = screen->volumeSlider();
    EXPECT_TRUE(slider->isEnabled());
    // Opening the pad asks for the level; the answer arrives separately as a notification, which
    // the test posts itself.
    EXPECT_EQ(sent(), Strings{"getVolume"});
    platform::NotificationCenter::defaultCenter().postNotificationName(
        kGetSystemVolumeNotification, platform::Object(Value::dictionary({{"volume", 0.25}})));
    EXPECT_FLOAT_EQ(slider->value(), 0.25f);
    services->connection->clear();
    slider->simulateDragToValue(0.75f);
    ASSERT_FALSE(sent().empty());
    // A prefix check: the command must start with this level, and whatever follows it is left
    // open.
    EXPECT_EQ(sent().back().rfind("setVolume 0.75", 0), 0u) << sent().back();
    // Unlike the PC rocker, the slider stands for a real level here and does not return to 0.5.
    EXPECT_FLOAT_EQ(slider->value(), 0.75f);  // left where the finger left it
    world.advance(1);
    EXPECT_EQ(sent().back().rfind("setVolume", 0), 0u);
    nav->popViewControllerAnimated(false);

    // Any other server: the slider does not move.
    services->connection->zorvoVNC = false;
    // The Mac flag is still set, so it is the missing companion server alone that disables the
    // slider.
    EXPECT_FALSE(open()->volumeSlider()->isEnabled());
}

// --- the global macros ---

TEST_F(GesturePadTest, FooterHoldRunsTheGlobalMacrosOncePerHoldAndShakeToo) {
    auto screen = open();
    std::shared_ptr<ui::UILongPressGestureRecognizer> hold;
    // The footer may carry other recognizers, so the long press is picked out by its type.
    for (const auto& r : screen->footerView()->gestureRecognizers())
        if (auto lp = std::dynamic_pointer_cast<ui::UILongPressGestureRecognizer>(r)) hold = lp;
    ASSERT_TRUE(hold);
    EXPECT_EQ(hold->minimumPressDuration(), 0.7);
    // One whole hold, with the finger moving twice. A single log entry afterwards shows that the
    // macros are raised for one of these states and not for each.
    for (auto state : {ui::UIGestureRecognizerState::Began, ui::UIGestureRecognizerState::Changed,
                       ui::UIGestureRecognizerState::Changed, ui::UIGestureRecognizerState::Ended})
        hold->simulateState(state);
    EXPECT_EQ(services->log, Strings{"raiseGlobalMacros"});
    screen->motionBeganWithEvent(ui::UIEventSubtype::MotionShake, nullptr);
    EXPECT_EQ(services->log, (Strings{"raiseGlobalMacros", "raiseGlobalMacros"}));
}

// --- the file ---

TEST_F(GesturePadTest, SettingsEditsAreWrittenOnceWhenThePadShowsAgain) {
    auto screen = open();
    screen->raiseSettings();
    auto settings = settingsScreen();
    ASSERT_TRUE(settings);
    settings->updateGestureMomentum(true);
    // Popping the settings brings the pad back into view, and that is when the edit reaches the
    // file and the sync log.
    nav->popViewControllerAnimated(false);
    world.drain();
    EXPECT_EQ(sync->log, Strings{"modified " + padFile().string()});
    auto saved = ProfileFolder(world.home.root()).gesturePad(kProfile);
    // The edit touched one field. The number of modes and the text of an action are checked too,
    // because the whole file is written back and nothing else in it may get lost.
    ASSERT_EQ(saved.modes.size(), 2u);
    EXPECT_TRUE(saved.modes[0].momentum);
    EXPECT_EQ(saved.modes[0].actions.at("1f_tap").text, "Play / Pause");
    EXPECT_TRUE(screen->gestureView()->useTrackingMomentum());
    // Momentum and single action are opposites on the surface: turning one on turns the other off
    // without reopening the pad.
    EXPECT_FALSE(screen->gestureView()->singleAction());

    // Back again without a change: nothing written.
    const FileStamp written = fileStamp(padFile());
    screen->raiseSettings();
    nav->popViewControllerAnimated(false);
    world.drain();
    EXPECT_EQ(fileStamp(padFile()), written);
    // Still the one entry from the first edit; a visit to the settings without a change adds none.
    EXPECT_EQ(sync->log.size(), 1u);
}

// Each row sets up the profile, opens the pad, goes to the settings and back, and then looks at
// the disk and the sync log. An empty function skips its step.
TEST_F(GesturePadTest, WhereTheFileIsWritten) {
    struct Row {
        const char* name;
        std::function<void(GesturePadTest&)> before;  // before the pad opens
        std::function<void(GesturePadTest&)> during;  // while the settings show
        std::function<void(GesturePadTest&)> check;
    };
    const Row rows[] = {
        {"a missing file is written as a new pad, and told once",
         [](GesturePadTest& t) { std::filesystem::remove(t.padFile()); },
         {},
         [](GesturePadTest& t) {
             EXPECT_TRUE(std::filesystem::exists(t.padFile()));
             EXPECT_EQ(ProfileFolder(t.world.home.root()).gesturePad(kProfile).modes.size(), 1u);
             EXPECT_EQ(t.sync->log, Strings{"modified " + t.padFile().string()});
         }},
        {"without a current profile nothing is written anywhere",
         [](GesturePadTest& t) { t.services->settingsStore->setCurrentProfile(std::nullopt); },
         [](GesturePadTest& t) { t.settingsScreen()->updateGestureSpeed(2); },
         [](GesturePadTest& t) {
             // This is the path that results when the profile name drops out of it, where a
             // careless write would land.
             EXPECT_FALSE(std::filesystem::exists(t.documents() / "Apps" / "gesturepad.plist"));
             EXPECT_TRUE(t.sync->log.empty());
         }},
        {"a file that does not read is never written over: an edit goes beside it",
         [](GesturePadTest& t) {
             ASSERT_TRUE(platform::writeFileAtomically(t.padFile(), std::string_view("not a property list")).ok());
         },
         [](GesturePadTest& t) { t.settingsScreen()->updateGestureSpeed(2); },
         [](GesturePadTest& t) {
             // The bytes that could not be read are kept under this name, and the edit goes into a
             // fresh file at the usual path. Both are told to sync, the kept one first.
             const auto kept = t.folder(kProfile) / "gesturepad (unreadable).plist";
             EXPECT_EQ(fileStamp(kept).bytes, "not a property list");
             EXPECT_EQ(ProfileFolder(t.world.home.root()).gesturePad(kProfile).sensitivity, 2);
             EXPECT_EQ(t.sync->log, (Strings{"modified " + kept.string(), "modified " + t.padFile().string()}));
         }},
        {"the file goes to the profile it was read from",
         {},
         [](GesturePadTest& t) {
             // The other profile's folder has to exist; otherwise the file could be missing there
             // merely because the write failed.
             std::filesystem::create_directories(t.folder("Other"));
             t.services->settingsStore->setCurrentProfile(std::string("Other"));
             t.settingsScreen()->updateGestureSpeed(2);
         },
         [](GesturePadTest& t) {
             EXPECT_FALSE(std::filesystem::exists(t.padFile("Other")));
             EXPECT_EQ(ProfileFolder(t.world.home.root()).gesturePad(kProfile).sensitivity, 2);
             EXPECT_EQ(t.sync->log, Strings{"modified " + t.padFile().string()});
         }},
    };
    const auto bundle = std::filesystem::path(platform::Bundle::mainBundle().resourcePath());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The last row's pad has to be gone and its work finished before the folders are wiped, or
        // a late write could land in the fresh copy.
        nav->popToRootViewControllerAnimated(false);
        world.drain();
        // Rows delete the file, fill it with junk or switch profiles, so the folder is rebuilt
        // from the bundle and the current profile set again each time.
        std::filesystem::remove_all(documents() / "Apps");
        std::filesystem::create_directories(documents() / "Apps");
        std::filesystem::copy(bundle / "Apps" / kProfile, folder(kProfile), std::filesystem::copy_options::recursive);
        services->settingsStore->setCurrentProfile(std::string(kProfile));
        // Cleared last, after the old pad is gone, so the log holds just what this row causes.
        sync->log.clear();
        if (row.before) row.before(*this);
        auto screen = open();
        screen->raiseSettings();
        if (row.during) row.during(*this);
        nav->popViewControllerAnimated(false);
        world.drain();
        row.check(*this);
    }
}

TEST_F(GesturePadTest, ProfileAddedRereadsTheFileAndKeepsTheModeInside) {
    writePad(pad({mode("A"), mode("B")}));
    auto screen = open(1);
    EXPECT_EQ(title(), "B Mode");
    screen->raiseSettings();
    // The file changes while the settings cover the pad, and the notification makes the pad take
    // in the new content.
    writePad(pad({mode("Solo")}));
    platform::NotificationCenter::defaultCenter().postNotificationName(kProfileAddedNotification, {});
    nav->popViewControllerAnimated(false);
    world.drain();
    // Mode 1 was showing, but the new file has a single mode, so the index falls back to 0.
    EXPECT_EQ(screen->gestureMode(), 0);
    EXPECT_EQ(title(), "Gesture Mode");
    EXPECT_EQ(screen->gestureView()->actions().oneFingerTap, "[Solo-TAP]");
    // Rereading is not an edit: the pad must not write its former two modes over the new file on
    // its way back.
    EXPECT_TRUE(sync->log.empty());
}

}  // namespace
}  // namespace zr::testing
