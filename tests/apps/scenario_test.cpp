// The runner itself, played by the program against a private Xvnc: what the observer sees
// of the trackpad (clicks and scrolls, which the language cannot check), what the program
// sets up before launch, and how a failing line is reported. The user's journeys are the
// files in apps/scenarios (scenario_files_test.cpp).
#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>

#include "apps/AppsFixture.h"
#include "common/RunawayBound.h"

namespace zr::testing {
namespace {

// One computer serves the whole suite through a static pointer, so its desktop and observer carry
// over from test to test and SetUp must bring them back to a known state. GoogleTest builds a new
// fixture object for each test, so folder_ belongs to one test.
class ScenarioTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { computer_ = new PrivateComputer; }
    static void TearDownTestSuite() {
        delete computer_;
        computer_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(computer_->xvnc.ready()) << "Xvnc did not start";
        // The observer outlives each test: without this, a click seen in an earlier test could
        // satisfy sawLine in this one.
        computer_->observer->clear();
        // Away from the screen's edges, where a move could be held back.
        computer_->pointerIntoXterm();
    }

    /// Plays `script` with a fresh home, connected to the private computer (else only looking
    /// at it: the application starts without a computer, which is quicker).
    RunResult play(const std::string& script, bool connect = true) {
        const auto file = folder_.path / "scenario.txt";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the program opens it.
        std::ofstream(file) << script;
        std::vector<std::string> args = {
            "--home", (folder_.path / "home").string(), "--scenario", file.string(), "--pictures", pictures().string()};
        const auto options = computer_->programOptions(connect);
        args.insert(args.end(), options.begin(), options.end());
        return runProgram(args, {}, folder_.path / "output.txt");
    }
    std::filesystem::path pictures() const { return folder_.path / "pictures"; }
    // Compares whole lines, so "button down 1" is not met by "button down 10". A line that does
    // not come costs the full wait.
    bool sawLine(const std::string& line) {
        return computer_->observer->waitFor(
            [&](const std::vector<std::string>& lines) {
                return std::find(lines.begin(), lines.end(), line) != lines.end();
            },
            0.5);
    }

    static PrivateComputer* computer_;
    TempFolder folder_;
};

PrivateComputer* ScenarioTest::computer_ = nullptr;

// A PNG file starts with an eight-byte signature whose second to fourth bytes are the letters PNG.
// A missing file, or one shorter than that, fails the read and gives false.
bool isPNG(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    char head[8] = {};
    in.read(head, 8);
    return in && std::string(head + 1, 3) == "PNG";
}

TEST_F(ScenarioTest, FirstLaunchConnectsAndTheTrackpadDrivesTheDesktop) {
    computer_->pointerIntoXterm();
    // The waits let the gestures land on a trackpad with a desktop behind it. The pointer check
    // stands right after the one-finger drag, so no later gesture can account for the move.
    const auto r = play(
        "launch\n"
        "wait-until connected within 15\n"
        "wait-until screen TrackpadViewController\n"
        "wait 1\n"
        "drag 1 240 320 160 260 0.5\n"
        "expect desktop pointer moved\n"
        "tap 200 300\n"
        "drag 2 150 340 150 240 0.5\n"
        "wait 0.5\n"
        "screenshot phone phone.png\n"
        "screenshot desktop desktop.png\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(sawLine("button down 1")) << "the tap did not click";
    // X reports wheel steps as presses of button 4 (up) or 5 (down); either counts, so the test
    // does not depend on the scroll direction.
    EXPECT_TRUE(sawLine("button down 4") || sawLine("button down 5")) << "two fingers did not scroll";
    EXPECT_TRUE(isPNG(pictures() / "phone.png"));
    EXPECT_TRUE(isPNG(pictures() / "desktop.png"));
}

TEST_F(ScenarioTest, AFailingLineIsNamedWithAPictureAndExitsNonZero) {
    const auto r = play(
        "launch\n"
        "# a comment\n"
        "expect screen NoSuchScreen\n"
        "tap 10 10\n");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("scenario.txt:3: FAILED: expect screen NoSuchScreen"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("the screen is "), std::string::npos) << r.output;
    EXPECT_TRUE(isPNG(pictures() / "failure-line-3.png"));
    EXPECT_EQ(r.output.find("tap 10 10"), std::string::npos) << "the run went on after the failure";
}

TEST_F(ScenarioTest, ATextThatDoesNotShowFailsListingTheTextsThatDo) {
    const auto r = play(
        "launch\n"
        "wait-until connected within 15\n"
        "wait-until screen TrackpadViewController\n"
        "tap \"No Such Button\"\n");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("scenario.txt:4: FAILED: tap \"No Such Button\""), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\"No Such Button\""), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("visible: \""), std::string::npos) << "the texts that show are listed\n" << r.output;
    EXPECT_TRUE(isPNG(pictures() / "failure-line-4.png"));
}

TEST_F(ScenarioTest, MalformedLinesFailWithoutHarm) {
    // The lines spoil different things: a word for a number, a finger count of 9, an unknown name,
    // a missing argument, an unclosed quote. /etc/passwd exists on a usual Linux system, so that
    // case fails only if paths outside the home are refused, not merely looked up.
    for (const char* line : {"tap ten 10",
                             "drag 9 0 0 1 1 1",
                             "key NoSuchKey",
                             "rotate sideways",
                             "frobnicate",
                             "wait-until desktop pointer somewhere",
                             "call maybe",
                             "tap \"unclosed",
                             "swipe sideways",
                             "set switch \"Auto-Connect\" maybe",
                             "set slider Speed 3",
                             "hold 10 10",
                             "double-tap \"\" 3",
                             "expect file ../outside exists",
                             "expect file /etc/passwd exists",
                             "expect file Documents",
                             "web",
                             "web link ${web}/page1",
                             "expect desktop key NoSuchKeysym",
                             "expect setting DragLock",
                             "expect row \"x\" ticked",
                             "pick picture",
                             "type into \"No Such Field\" text",
                             "seed somewhere",
                             "expect text unquoted"}) {
        // The line under test comes second, after launch, so its report must carry line number 2.
        // Playing without a connection saves the wait for one in every round.
        const auto r = play(std::string("launch\n") + line + "\n", false);
        EXPECT_EQ(r.exitCode, 1) << line << "\n" << r.output;
        EXPECT_NE(r.output.find(":2: FAILED: "), std::string::npos) << line << "\n" << r.output;
    }
}

// Ctrl-C and SIGTERM end the application as closing the window does: through the background
// (every screen saves what the user did) and will-terminate, with 128 + the signal as the code.
// The profile editor is left open with a typed program name that only its save on leaving for
// the background writes.
TEST_F(ScenarioTest, ASignalQuitsTheApplicationThroughTheBackground) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        // Each signal gets its own home: with a shared one, the second round could find the name
        // the first had saved and pass without saving anything.
        const auto home = folder_.path / ("home-" + std::to_string(signal));
        const auto file = folder_.path / "quit.txt";
        // The last line keeps the program busy, so that the signal and not the end of the script
        // is what ends it. No line after the typing leaves the editor.
        std::ofstream(file) << "launch\n"
                               "wait-until connected within 15\n"
                               "wait-until screen TrackpadViewController\n"
                               "wait 1\n"
                               "tap \"Profiles\"\n"
                               "wait-until screen AppProfilesViewController within 5\n"
                               "tap \"Action\"\n"
                               "tap alert \"Modify\"\n"
                               "tap \"Presentation\"\n"
                               "wait-until screen AppProfileEditorViewController within 5\n"
                               "tap \"Basic Editor\"\n"
                               "wait 0.8\n"
                               "type into \"App Name\" Impress Until Quit\n"
                               "key Return\n"
                               "wait 60\n";
        std::vector<std::string> args = {ZR_ZORVOREMOTE, "--home", home.string(), "--scenario", file.string(),
                                         "--pictures", pictures().string()};
        const auto options = computer_->programOptions();
        args.insert(args.end(), options.begin(), options.end());
        const auto output = folder_.path / ("quit-" + std::to_string(signal) + ".txt");
        Process app(args, {"DISPLAY=", "WAYLAND_DISPLAY="}, -1, output.string());
        // The echo of the last line tells that the earlier ones have been played, the typed name
        // included. The limit of 40 is shorter than the script's own wait of 60, so the program is
        // still in that wait when the signal goes out.
        ASSERT_TRUE(pollUntil([&] { return PrivateComputer::read(output.string()).find("wait 60") != std::string::npos; },
                              40))
            << PrivateComputer::read(output.string());
        app.kill(signal);
        ASSERT_TRUE(pollUntil([&] { return !app.running(); }, kRunawaySeconds)) << "the program did not end";
        // SIGTERM is 15 and SIGINT 2 on Linux, so the codes are 143 and 130.
        EXPECT_EQ(app.exitCode(), 128 + signal) << PrivateComputer::read(output.string());
        // The name is searched for in the file's raw text, without parsing the plist. The program
        // has ended by now, so its write is no longer under way.
        EXPECT_NE(PrivateComputer::read((home / "Documents/Apps/Presentation/trackpad.plist").string())
                      .find("Impress Until Quit"),
                  std::string::npos)
            << PrivateComputer::read(output.string());
    }
}

TEST(ProgramHome, TheHomeIsInTheUsersDataFolderNeverTheWorkingDirectory) {
    TempFolder data;
    const auto file = data.path / "s.txt";
    std::ofstream(file) << "launch\n";
    // No --home here: the program has to work out its home from XDG_DATA_HOME, which points into
    // the temporary folder to keep the tester's own data out of the run.
    const auto r =
        runProgram({"--scenario", file.string()}, {"XDG_DATA_HOME=" + data.path.string()}, data.path / "output.txt");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(std::filesystem::exists(data.path / "zorvoremote" / "Documents" / "settings.plist")) << r.output;
}

// What is set up before launch, by options and by a scenario's first lines, and the checks on
// the application's settings and files that see it.
TEST(ProgramHome, SeedsAndSettingsAreInPlaceAtLaunch) {
    TempFolder data;
    std::filesystem::create_directories(data.path / "seed" / "Documents" / "My Profiles");
    std::ofstream(data.path / "seed" / "Documents" / "My Profiles" / "notes.txt") << "seeded by a test\n";
    // The second seed lies beside the scenario file, since "seed more" names its folder relative
    // to the scenario.
    std::filesystem::create_directories(data.path / "scenarios" / "more" / "Documents");
    std::ofstream(data.path / "scenarios" / "more" / "Documents" / "more.txt") << "from the scenario's folder\n";
    const auto file = data.path / "scenarios" / "s.txt";
    // Quotes decide the kind of a value: "42" stays a text, while a bare 42 is a number and equals
    // 42.0. A bare value may hold spaces, as studio mac shows. TrackingSpeed and DragLock have no
    // line here: they come from the command's options, where yes is read as true.
    std::ofstream(file) << "# set up before launch\n"
                           "seed more\n"
                           "setting ScrollingSpeed 7\n"
                           "setting AutoConnect studio mac\n"
                           "setting SomeText \"42\"\n"
                           "setting SomeNumber 42\n"
                           "info ZRMakerSite http://127.0.0.1:9\n"
                           "launch\n"
                           "expect file Library/Bundle with other Info/Info.plist contains \"http://127.0.0.1:9\"\n"
                           "expect file Documents/My Profiles/notes.txt contains \"seeded by a test\"\n"
                           "expect file \"Documents/My Profiles/notes.txt\" exists\n"
                           "expect file Documents/more.txt contains \"scenario's folder\"\n"
                           "expect file Documents/none.txt missing\n"
                           "expect setting TrackingSpeed 3.5\n"
                           "expect setting DragLock true\n"
                           "expect setting ScrollingSpeed 7.0\n"
                           "expect setting AutoConnect studio mac\n"
                           "expect setting LastConnection nil\n"
                           "expect setting SomeText \"42\"\n"
                           "expect setting SomeNumber 42.0\n";
    const auto home = (data.path / "home").string();
    auto r = runProgram({"--home", home, "--scenario", file.string(), "--seed", (data.path / "seed").string(),
                         "--setting", "TrackingSpeed=3.5", "--setting", "DragLock=yes"},
                        {}, data.path / "output.txt");
    EXPECT_EQ(r.exitCode, 0) << r.output;

    // A value of the wrong kind, a missing seed folder: nothing starts.
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--setting", "DragLock=maybe"}, {"--seed", (data.path / "nowhere").string()}}) {
        // The scenario is the one that has just passed, so only the added option can make this run
        // fail.
        std::vector<std::string> args = {"--home", home, "--scenario", file.string()};
        args.insert(args.end(), wrong.begin(), wrong.end());
        r = runProgram(args, {}, data.path / "output2.txt");
        EXPECT_EQ(r.exitCode, 1) << wrong[1] << "\n" << r.output;
        EXPECT_EQ(r.output.find("launch"), std::string::npos) << wrong[1] << "\n" << r.output;
    }
    // A malformed line before launch names its line.
    for (const std::string line : {"setting OnlyAKey", "info OnlyAKey", "away", "away -3", "away tomorrow", "away 24 hours"}) {
        std::ofstream(file) << line << "\nlaunch\n";
        r = runProgram({"--home", home, "--scenario", file.string()}, {}, data.path / "output3.txt");
        EXPECT_EQ(r.exitCode, 1) << line << "\n" << r.output;
        EXPECT_NE(r.output.find("s.txt:1: " + line + "\n"), std::string::npos) << r.output;
    }
}

TEST(ProgramHome, AnUnreadableScenarioOrAWrongOptionIsReported) {
    TempFolder home;
    auto r = runProgram({"--home", home.path.string(), "--scenario", (home.path / "missing.txt").string()}, {},
                        home.path / "output.txt");
    // The exit codes tell failures apart: 1 in the tests above is a failed scenario or a refused
    // setting, 2 a scenario file that cannot be read, and 64 a wrong command line, the usual
    // EX_USAGE value.
    EXPECT_EQ(r.exitCode, 2) << r.output;
    r = runProgram({"--no-such-option"}, {}, home.path / "output2.txt");
    EXPECT_EQ(r.exitCode, 64) << r.output;
    EXPECT_NE(r.output.find("usage:"), std::string::npos);
}

}  // namespace
}  // namespace zr::testing
