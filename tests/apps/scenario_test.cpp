// The main road as scenario scripts, played by the program against a private Xvnc: launch,
// connect, the trackpad (pointer, click, scroll), the keyboard, device events, background
// and foreground with the reconnect; and how a failing line is reported.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "apps/AppsFixture.h"

namespace zr::testing {
namespace {

class ScenarioTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { computer_ = new PrivateComputer; }
    static void TearDownTestSuite() {
        delete computer_;
        computer_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(computer_->xvnc.ready()) << "Xvnc did not start";
        computer_->observer->clear();
        // Away from the screen's edges, where a move could be held back.
        computer_->pointerIntoXterm();
    }

    /// Plays `script` with a fresh home, connected to the private computer.
    RunResult play(const std::string& script, std::vector<std::string> extra = {}) {
        const auto file = folder_.path / "scenario.txt";
        std::ofstream(file) << script;
        std::vector<std::string> args = {"--home",
                                         (folder_.path / "home").string(),
                                         "--scenario",
                                         file.string(),
                                         "--pictures",
                                         pictures().string(),
                                         "--computer",
                                         computer_->address(),
                                         "--password-file",
                                         computer_->passwordFile,
                                         "--desktop-display",
                                         ":" + std::to_string(computer_->xvnc.display()),
                                         "--desktop-log",
                                         computer_->typedLog};
        args.insert(args.end(), extra.begin(), extra.end());
        return runProgram(args, {}, folder_.path / "output.txt");
    }
    std::filesystem::path pictures() const { return folder_.path / "pictures"; }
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

bool isPNG(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    char head[8] = {};
    in.read(head, 8);
    return in && std::string(head + 1, 3) == "PNG";
}

TEST_F(ScenarioTest, FirstLaunchConnectsAndTheTrackpadDrivesTheDesktop) {
    computer_->pointerIntoXterm();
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
    EXPECT_TRUE(sawLine("button down 4") || sawLine("button down 5")) << "two fingers did not scroll";
    EXPECT_TRUE(isPNG(pictures() / "phone.png"));
    EXPECT_TRUE(isPNG(pictures() / "desktop.png"));
}

TEST_F(ScenarioTest, FirstLaunchAddsAComputerThroughTheConnectionEditor) {
    const auto file = folder_.path / "add.txt";
    std::ofstream(file) << "launch\n"
                           "wait-until screen ConnectionListViewController within 5\n"
                           "wait 0.5\n"
                           "# Add Connection, then VNC in the sheet of connection types\n"
                           "tap 160 133\n"
                           "wait 0.5\n"
                           "tap 160 277\n"
                           "wait-until screen ConnectionDetailViewController within 5\n"
                           "tap 220 183\n"
                           "key Backspace\nkey Backspace\nkey Backspace\nkey Backspace\n"
                           "type "
                        << computer_->xvnc.port()
                        << "\n"
                           "tap 220 95\n"
                           "type 127.0.0.1\n"
                           "key Return\n"
                           "type zr-sim-7\n"
                           "key Return\n"
                           "wait-until connected within 15\n"
                           "wait-until screen TrackpadViewController within 10\n"
                           "wait 1\n"
                           "drag 1 240 320 160 260 0.4\n"
                           "expect desktop pointer moved\n";
    const auto r =
        runProgram({"--home", (folder_.path / "home").string(), "--scenario", file.string(), "--pictures",
                    pictures().string(), "--desktop-display", ":" + std::to_string(computer_->xvnc.display())},
                   {}, folder_.path / "output.txt");
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST_F(ScenarioTest, BackgroundDisconnectsAndForegroundReconnects) {
    const auto r = play(
        "launch\n"
        "wait-until connected within 15\n"
        "wait 1\n"
        "background\n"
        "wait-until disconnected within 5\n"
        "foreground\n"
        "wait-until connected within 15\n"
        "wait 1\n"
        "drag 1 160 260 240 320 0.4\n"
        "expect desktop pointer moved\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST_F(ScenarioTest, DeviceEventsKeepTheApplicationWorking) {
    const auto r = play(
        "launch\n"
        "wait-until connected within 15\n"
        "rotate left\n"
        "rotate portrait\n"
        "shake\n"
        "memory-warning\n"
        "call incoming\n"
        "call ended\n"
        "wait 0.5\n"
        "expect screen TrackpadViewController\n"
        "expect connected\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST_F(ScenarioTest, TypedTextArrivesInTheDesktopProgram) {
    computer_->pointerIntoXterm();
    const auto r = play(
        "launch\n"
        "wait-until connected within 15\n"
        "wait-until screen TrackpadViewController\n"
        "wait 1\n"
        "tap 32 42\n"
        "wait-until screen KeyboardViewController within 5\n"
        "type typed by a scenario\n"
        "key Return\n"
        "expect desktop text typed by a scenario\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST_F(ScenarioTest, TheDemoThatScriptsRunPlaysPasses) {
    std::ifstream in(std::string(ZR_SOURCE_DIR) + "/apps/scenarios/demo.txt");
    std::stringstream demo;
    demo << in.rdbuf();
    ASSERT_FALSE(demo.str().empty());
    const auto r = play(demo.str());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* picture : {"demo-phone.png", "demo-desktop.png", "demo-keyboard.png", "demo-typed.png"}) {
        EXPECT_TRUE(isPNG(pictures() / picture)) << picture;
    }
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

TEST_F(ScenarioTest, MalformedLinesFailWithoutHarm) {
    for (const char* line : {"tap ten 10", "drag 9 0 0 1 1 1", "key NoSuchKey", "rotate sideways", "frobnicate",
                             "wait-until desktop pointer somewhere", "call maybe"}) {
        const auto r = play(std::string("launch\n") + line + "\n");
        EXPECT_EQ(r.exitCode, 1) << line << "\n" << r.output;
        EXPECT_NE(r.output.find(":2: FAILED: "), std::string::npos) << line << "\n" << r.output;
    }
}

TEST(ProgramHome, TheHomeIsInTheUsersDataFolderNeverTheWorkingDirectory) {
    TempFolder data;
    const auto file = data.path / "s.txt";
    std::ofstream(file) << "launch\n";
    const auto r =
        runProgram({"--scenario", file.string()}, {"XDG_DATA_HOME=" + data.path.string()}, data.path / "output.txt");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(std::filesystem::exists(data.path / "zorvoremote" / "Documents" / "settings.plist")) << r.output;
}

TEST(ProgramHome, AnUnreadableScenarioOrAWrongOptionIsReported) {
    TempFolder home;
    auto r = runProgram({"--home", home.path.string(), "--scenario", (home.path / "missing.txt").string()}, {},
                        home.path / "output.txt");
    EXPECT_EQ(r.exitCode, 2) << r.output;
    r = runProgram({"--no-such-option"}, {}, home.path / "output2.txt");
    EXPECT_EQ(r.exitCode, 64) << r.output;
    EXPECT_NE(r.output.find("usage:"), std::string::npos);
}

}  // namespace
}  // namespace zr::testing
