// The game pad screen: which file a pad name opens (and which it refuses), the button row's
// frames and faces, zone captions and defaults, landscape only, the shake, and the releases on
// every way a held control can lose its finger or its screen.
#include <fstream>

#include "GamePadTestSupport.h"
#include "pads/GamePadFile.h"
#include "platform/Bundle.h"
#include "ui/ViewFinder.h"

namespace zr::testing {
namespace {

using ui::UITouchPhase;
using Lines = std::vector<std::string>;

// Gives one zone's key and record as a plist fragment for the inside of a "trackpad" dict. The
// action key is written even when the argument is left out, so such a zone has the empty macro ""
// rather than none; the caption test tells the two apart. Text goes in unescaped, so it must not
// contain "<" or "&".
std::string zoneRecord(int n, const std::string& text, const std::string& action = "") {
    return "<key>zone_" + std::to_string(n) + "</key><dict><key>text</key><string>" + text +
           "</string><key>action</key><string>" + action + "</string></dict>";
}
// The result is the root dict alone. Code that writes a file without writePad, as global.plist is
// written below, has to add the plist element itself.
std::string padWithZone1(const std::string& text) {
    return "<dict><key>trackpad</key><dict>" + zoneRecord(1, text) + "</dict></dict>";
}
// Each button's action is its own text in brackets, so a button "Jump" sends "[Jump]" and the
// release tests can tell from the log which button was held.
std::string buttonRow(const std::vector<std::pair<std::string, std::string>>& textAndImage) {
    std::string s = "<key>buttons</key><array>";
    for (const auto& [text, image] : textAndImage)
        s += "<dict><key>text</key><string>" + text + "</string><key>action</key><string>[" + text +
             "]</string><key>image</key><string>" + image + "</string></dict>";
    return s + "</array>";
}

class GameScreenTest : public GamePadTest {};

// Every file written here has its own zone 1 caption, so the caption on screen tells which file
// was read. If "../../global" were followed, the label would read "Global macros"; if the reserved
// "trackpad" were opened, "Profile settings".
TEST_F(GameScreenTest, PadNamesOpenTheirFileOrNothing) {
    writePad("gamepad.plist", padWithZone1("Default"));
    writePad("Racing.plist", padWithZone1("Racing"));
    writePad("trackpad.plist", padWithZone1("Profile settings"));
    std::ofstream(world.documents() / "global.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\">" << padWithZone1("Global macros") << "</plist>";
    const struct Row {
        const char* name;
        std::optional<std::string> padName;
        // "Left" is the caption zone 1 gets when no file supplies one, so it stands for a refused
        // name as well as for a missing file.
        const char* label1;
    } rows[] = {
        {"no name: gamepad.plist", std::nullopt, "Default"},
        {"an empty name: gamepad.plist", std::string(""), "Default"},
        {"\"gamepad\" is the default file itself", std::string("gamepad"), "Default"},
        {"a name: its own file", std::string("Racing"), "Racing"},
        {"a path out of the profile reads nothing", std::string("../../global"), "Left"},
        {"a reserved stem reads nothing", std::string("trackpad"), "Left"},
        {"a hidden name reads nothing", std::string(".Racing"), "Left"},
        {"a missing file: the defaults", std::string("Missing"), "Left"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto pad = present(row.padName);
        ASSERT_TRUE(pad);
        EXPECT_EQ(pad->outlets().zoneLabels[0]->text(), row.label1);
        // Takes the pad down so that the next row presents its own on a bare root.
        root->dismissModalViewControllerAnimated(false);
    }
}

TEST_F(GameScreenTest, TabActionsAndTheFilesTheyName) {
    const struct Row {
        const char* action;
        // No value means the name is refused: one that holds a path, or one of the stems macros,
        // boxeepad, gesturepad and trackpad. An empty name and "gamepad" both end at the default
        // file.
        std::optional<std::string> file;
    } rows[] = {
        {"[GAMEPAD]", "gamepad.plist"},           {"[GAMEPAD:]", "gamepad.plist"},
        {"[GAMEPAD:Racing]", "Racing.plist"},     {"[GAMEPAD:gamepad]", "gamepad.plist"},
        {"[GAMEPAD:../../global]", std::nullopt}, {"[GAMEPAD:macros]", std::nullopt},
        {"[GAMEPAD:boxeepad]", std::nullopt},     {"[GAMEPAD:gesturepad]", std::nullopt},
        {"[GAMEPAD:trackpad]", std::nullopt},     {"[GAMEPAD:/etc/passwd]", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action);
        // The action passes through two steps: the tag is taken off to leave the pad name, then
        // the name is turned into a file name or refused. "[GAMEPAD:Racing]" gives "Racing" and
        // then "Racing.plist".
        EXPECT_EQ(gamePadFileName(tabActionName(row.action)), row.file);
    }
}

TEST_F(GameScreenTest, ButtonRowFrames) {
    const struct Row {
        std::size_t count;
        // The frames fit 470 points shared out and rounded to whole points, with the first button
        // reaching 2 points further left and the last 2 further right. For three buttons, 470 / 3
        // rounds to 157: x runs -2, 157, 314 and the widths are 157 + 2, 157, 157 + 2. A single
        // button is both first and last, hence 470 + 4 = 474.
        std::vector<ui::CGRect> frames;  // the first, the second and the last
    } rows[] = {
        {1, {ui::CGRectMake(-2, 244, 474, 46)}},
        {3, {ui::CGRectMake(-2, 244, 159, 46), ui::CGRectMake(157, 244, 157, 46), ui::CGRectMake(314, 244, 159, 46)}},
        {7, {ui::CGRectMake(-2, 244, 69, 46), ui::CGRectMake(67, 244, 67, 46), ui::CGRectMake(402, 244, 69, 46)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        std::vector<std::pair<std::string, std::string>> buttons;
        for (std::size_t i = 0; i < row.count; ++i) buttons.push_back({"b" + std::to_string(i), ""});
        writePad("gamepad.plist", "<dict>" + buttonRow(buttons) + "</dict>");
        auto pad = present();
        ASSERT_EQ(pad->rowButtons().size(), row.count);
        std::vector<ui::CGRect> seen = {pad->rowButtons().front()->frame()};
        // The guards keep one button from being listed twice: a single button is already the front
        // one, and in a row of two the second is also the last.
        if (row.count > 1) seen.push_back(pad->rowButtons()[1]->frame());
        if (row.count > 2) seen.push_back(pad->rowButtons().back()->frame());
        EXPECT_EQ(seen, row.frames);
        for (std::size_t i = 0; i < row.count; ++i) {
            // The tag is the button's index in the row, counted from 0.
            EXPECT_EQ(pad->rowButtons()[i]->tag(), static_cast<long>(i));
            EXPECT_EQ(pad->rowButtons()[i]->superview(), pad->outlets().containerView);
        }
        // Both pads end where the row begins: 244 plus the row's 46 makes the 290 points they fill
        // when there is no row.
        EXPECT_EQ(pad->outlets().arrowPad->frame().size.height, 244);
        EXPECT_EQ(pad->outlets().trackPad->frame().size.height, 244);
        root->dismissModalViewControllerAnimated(false);
    }
    // No row: the pads keep the container's height.
    writePad("gamepad.plist", "<dict/>");
    auto pad = present();
    EXPECT_TRUE(pad->rowButtons().empty());
    EXPECT_EQ(pad->outlets().trackPad->frame().size.height, 290);
    // Clipping cuts off the 2 points by which the first button starts left of the container, and
    // keeps the content inside the rounded corners.
    EXPECT_TRUE(pad->outlets().containerView->clipsToBounds());
    EXPECT_EQ(pad->outlets().containerView->layer().cornerRadius, 7.0);
}

TEST_F(GameScreenTest, ButtonFaces) {
    // A picture of the profile's own, a name that is only in the bundle, and names that must
    // not reach outside either folder.
    std::filesystem::copy_file(
        std::filesystem::path(platform::Bundle::mainBundle().resourcePath()) / "Images" / "TabIcons" / "star.png",
        profileFolder() / "mine.png");
    // "Own" is found in the profile folder and "Bundled" under the bundle's Images folder, where
    // the name may include a subfolder. The last three must end up without a picture.
    writePad("gamepad.plist", "<dict>" +
                                  buttonRow({{"Plain", ""},
                                             {"Own", "mine.png"},
                                             {"Bundled", "TabIcons/star.png"},
                                             {"Up", "../Games/mine.png"},
                                             {"Root", "/etc/hostname"},
                                             {"Gone", "nothing.png"}}) +
                                  "</dict>");
    auto pad = present();
    const struct Row {
        const char* text;
        bool picture;
    } rows[] = {{"Plain", false}, {"Own", true}, {"Bundled", true}, {"Up", false}, {"Root", false}, {"Gone", false}};
    // The loop pairs buttons with rows by index, so a different count has to stop the test before
    // it reads past the end.
    ASSERT_EQ(pad->rowButtons().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].text);
        const auto& button = pad->rowButtons()[i];
        EXPECT_EQ(button->imageForState(ui::UIControlStateNormal) != nullptr, rows[i].picture);
        // A button shows either its picture or its text: with a picture the title is empty, and a
        // picture that can't be used leaves the text as the face. An unset title and an empty one
        // count as the same here.
        EXPECT_EQ(button->titleForState(ui::UIControlStateNormal).value_or(""), rows[i].picture ? "" : rows[i].text);
    }
}

// Each row puts its fragment into an otherwise empty gamepad.plist, then reads back the captions,
// macros, tracking flag and speed that the opened screen has passed to its views.
TEST_F(GameScreenTest, ZoneCaptionsAndTrackpadSettings) {
    const struct Row {
        const char* name;
        std::string trackpad;
        Lines captions;
        // No value means the file has no record for that zone; "" means it has one whose action is
        // empty. Captions follow the same rule: zone 3 recorded with empty text shows "", not the
        // default "Left".
        std::vector<std::optional<std::string>> macros;
        bool tracking;
        float speed;
    } rows[] = {
        {"no file entries: Left and Right over the layout's lower captions",
         "",
         {"Left", "Right", "Left", "Right"},
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         false,
         0.0f},
        {"zone 3 without zone 1",
         "<key>trackpad</key><dict>" + zoneRecord(3, "Reload", "[r]") + "</dict>",
         {"Left", "Right", "Reload", "Right"},
         {std::nullopt, std::nullopt, "[r]", std::nullopt},
         false,
         0.0f},
        {"every zone, tracking on, no sensitivity: speed 0",
         "<key>trackpad</key><dict><key>tracking_enabled</key><true/>" + zoneRecord(1, "Fire") +
             zoneRecord(2, "Aim", "[a]") + zoneRecord(3, "") + zoneRecord(4, "Use", "[e]") + "</dict>",
         {"Fire", "Aim", "", "Use"},
         {"", "[a]", "", "[e]"},
         true,
         0.0f},
        {"a sensitivity below 0 counts as 0",
         "<key>trackpad</key><dict><key>sensitivity</key><real>-3</real></dict>",
         {"Left", "Right", "Left", "Right"},
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         false,
         0.0f},
        {"sensitivity 2.5",
         "<key>trackpad</key><dict><key>sensitivity</key><real>2.5</real></dict>",
         {"Left", "Right", "Left", "Right"},
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         false,
         2.5f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writePad("gamepad.plist", "<dict>" + row.trackpad + "</dict>");
        auto pad = present();
        const auto& o = pad->outlets();
        Lines captions;
        std::vector<std::optional<std::string>> macros;
        for (int n = 1; n <= 4; ++n) {
            // Zones are numbered from 1 but the labels are indexed from 0, so zone 4 is
            // zoneLabels[3], while the trackpad's own calls take the zone number.
            captions.push_back(o.zoneLabels[static_cast<std::size_t>(n - 1)]->text());
            macros.push_back(o.trackPad->zoneMacro(n));
            EXPECT_FALSE(o.trackPad->zoneImage(n)->isHighlighted());
        }
        EXPECT_EQ(captions, row.captions);
        EXPECT_EQ(macros, row.macros);
        EXPECT_EQ(o.trackPad->trackingEnabled(), row.tracking);
        EXPECT_EQ(o.trackPad->trackingSpeed(), row.speed);
        // Scrolling speed doesn't follow the sensitivity: it is 2.5 in every row, also where the
        // tracking speed is 0.
        EXPECT_EQ(o.trackPad->scrollingSpeed(), 2.5f);
        root->dismissModalViewControllerAnimated(false);
    }
}

TEST_F(GameScreenTest, LandscapeOnlyAndTheShakeOpensTheKeyboard) {
    auto pad = present();
    using O = ui::UIInterfaceOrientation;
    EXPECT_TRUE(pad->shouldAutorotateToInterfaceOrientation(O::LandscapeLeft));
    EXPECT_TRUE(pad->shouldAutorotateToInterfaceOrientation(O::LandscapeRight));
    EXPECT_FALSE(pad->shouldAutorotateToInterfaceOrientation(O::Portrait));
    EXPECT_FALSE(pad->shouldAutorotateToInterfaceOrientation(O::PortraitUpsideDown));
    // Shake events go to the first responder, so the pad must hold that role for the shake below
    // to reach it.
    EXPECT_TRUE(pad->isFirstResponder());
    world.window->shake();
    // Compares the whole log, so opening the pad and asking about orientations must not have
    // called a logged service.
    EXPECT_EQ(services->log, Lines{"raiseKeyboard 0"});
}

// Gives every control under test a macro of its own: the stick's four directions, zone 4 and two
// row buttons. Each line of the log then names the control that caused it.
class GameScreenReleaseTest : public GamePadTest {
public:
    GameScreenReleaseTest() {
        writePad("gamepad.plist",
                 "<dict><key>arrowpad</key><dict><key>up</key><string>[w]</string><key>down</key><string>[s]</string>"
                 "<key>left</key><string>[a]</string><key>right</key><string>[d]</string></dict>"
                 "<key>trackpad</key><dict>" +
                     zoneRecord(4, "Use", "[e]") + "</dict>" + buttonRow({{"Jump", ""}, {"Run", ""}}) + "</dict>");
    }
    /// Three fingers: one on the first button, one pushing the stick right, one on zone 4.
    void holdAll() {
        // Needs a presented screen. The touch points are worked out from the views' bounds,
        // because the pads' height depends on the button row: 80 points right of the stick's
        // centre, and 20 points in from the trackpad's lower right corner for zone 4.
        const auto& o = screen->outlets();
        const auto& stick = *o.arrowPad;
        const auto& zones = *o.trackPad;
        const auto button = screen->rowButtons().front();
        // The starts are 0.1 s apart, which fixes the order of the presses that the check below
        // compares.
        play(
            {at(*button, 1, UITouchPhase::Began, 20, 20, 0),
             at(stick, 2, UITouchPhase::Began, stick.bounds().size.width / 2 + 80, stick.bounds().size.height / 2, 0.1),
             at(zones, 3, UITouchPhase::Began, zones.bounds().size.width - 20, zones.bounds().size.height - 20, 0.2)});
        ASSERT_EQ(holdLines(texts()), (Lines{"press [Jump]", "press [d]", "press [e]"}));
        // Sets the presses aside, so that the rows list only what is sent while leaving.
        mark();
    }
};

TEST_F(GameScreenReleaseTest, EveryPathReleasesEverything) {
    const struct Row {
        const char* name;
        std::function<void(GameScreenReleaseTest&)> leave;
        // Releases are expected in the order of the presses, on every path.
        Lines expected;
    } rows[] = {
        {"a call cancels the touches",
         [](GameScreenReleaseTest& t) { t.world.window->cancelAllTouches(); },
         {"release [Jump]", "release [d]", "release [e]"}},
        {"the close button, the other fingers still down",
         [](GameScreenReleaseTest& t) { ASSERT_EQ(ui::tapText(*t.world.window, "Close"), ""); },
         {"release [Jump]", "release [d]", "release [e]"}},
        {"the application dismisses the screen under the fingers",
         [](GameScreenReleaseTest& t) { t.root->dismissModalViewControllerAnimated(true); },
         {"release [Jump]", "release [d]", "release [e]"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        present();
        holdAll();
        row.leave(*this);
        // Checked before any further touch event or clock step, so the releases must come from
        // leaving itself, even when the dismissal is animated.
        EXPECT_EQ(holdLines(texts()), row.expected);
        // The fingers lifted or cancelled afterwards send nothing more.
        world.window->cancelAllTouches();
        EXPECT_EQ(holdLines(texts()), row.expected);
        // The views must have dropped their own held state too, not just sent the releases. They
        // are read here after the screen may have been dismissed, so the fixture's screen has to
        // outlive the dismissal.
        EXPECT_FALSE(screen->outlets().trackPad->holdsAnything());
        EXPECT_FALSE(screen->outlets().arrowPad->rKeyDown());
        // Cancelling the touches leaves the screen up, so that row still needs it taken down
        // before the next present.
        root->dismissModalViewControllerAnimated(false);
    }
}

TEST_F(GameScreenReleaseTest, AButtonHoldsWhileTouchedAndSlidingOffReleases) {
    present();
    const auto button = screen->rowButtons()[1];
    play({at(*button, 1, UITouchPhase::Began, 20, 20, 0), at(*button, 1, UITouchPhase::Moved, 20, -150, 0.2),
          at(*button, 1, UITouchPhase::Moved, 400, -200, 0.4), at(*button, 1, UITouchPhase::Ended, 400, -200, 0.6)});
    // The finger lands on the button at 0.00, is far above it at 0.2 and 0.4, and lifts out there
    // at 0.6. The moves log nothing: the macro stays pressed until the finger lifts, and lifting
    // outside the button still releases it, exactly once.
    EXPECT_EQ(holdLines(lines()), (Lines{"0.00 press [Run]", "0.60 release [Run]"}));
    EXPECT_FALSE(button->isHighlighted());
}

}  // namespace
}  // namespace zr::testing
