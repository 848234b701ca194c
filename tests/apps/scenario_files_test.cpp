// Every scenario in apps/scenarios, played by the program against a private computer of its
// own and a private stand-in of the cloud service (skyfold_server.py over TLS, which starts with
// no accounts), and against a loopback web site (web_server.py) when the file names ${web}: one
// test case per file; ctest plays them a few to a process, on that process's computer, and the
// processes side by side (tests/apps/CMakeLists.txt). A file states in its first lines
// what it needs before launch (Scenario.h), so every file is played the same way. Files that
// continue another one (apps/scenarios/next-launch) are played after it on the same home: the
// program quits between them and launches again, as on the phone.
//
// The desktop's mail program is a stand-in (tests/peers/mail/xdg-email, first on PATH) that
// writes what it was given to "sent-mail.txt" in the home, where a file can look for it.
//
// ZR_SCENARIO_PICTURES=DIR keeps the pictures (DIR/<file>/...) for a person to look at.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "Scenario.h"
#include "ScenarioLine.h"
#include "apps/AppsFixture.h"
#include "common/SkyfoldPeer.h"
#include "common/PythonPeer.h"
#include "platform/Bundle.h"

namespace zr::testing {
namespace {

// How long a file may play: what it asks for (its waits, the durations of its touches, the
// bounds of its wait-until lines and of the other lines that wait) and a margin: each launch
// of the program (its start, the connection, the quit), a moment per line, and its fixed
// waits once more, so that a file that is mostly waiting still plays well within its time on
// a busy machine. A file that hangs the program is ended there; one whose condition never
// comes fails at its own line first.
constexpr double kLaunchSeconds = 20;
constexpr double kLineSeconds = 0.5;
// What the program waits at most when a line does not say (apps/Scenario.cpp and its
// neighbours): a wait-until, and the window in which the desktop must show nothing. What must
// come from outside (a key on the desktop, a web load, an upload's answer) is waited for against a
// runaway (sim::kArrivalSeconds): such a line counts what it takes on a busy machine, and the
// file once the whole bound, for the first such line whose answer never comes ends it.
constexpr double kWaitUntilSeconds = 10;
constexpr double kArrivalLineSeconds = 3;

double timeLimitOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    double fixed = 0, bounded = 0, margin = kLaunchSeconds, arrival = 0;
    for (std::string text; std::getline(in, text);) {
        const sim::ScenarioLine line(text);
        if (line.size() == 0 || line[0].starts_with("#")) continue;
        const std::string& verb = line[0];
        const auto last = line.number(line.size() - 1);
        margin += kLineSeconds;
        if (verb == "relaunch") {
            margin += kLaunchSeconds;
        } else if (verb == "wait" && last) {
            fixed += *last;
        } else if (verb == "wait-until") {
            bounded += line.size() >= 4 && line[line.size() - 2] == "within" && last ? *last : kWaitUntilSeconds;
        } else if (verb == "expect" && line[1] == "desktop" && line[2] == "no") {
            bounded += sim::kDesktopAbsenceSeconds;
        } else if ((verb == "expect" && line[1] == "desktop") || (verb == "web" && line[1] == "finished") ||
                   verb == "upload") {
            bounded += kArrivalLineSeconds;
            arrival = sim::kArrivalSeconds;
        } else if ((verb == "hold" || verb == "pinch" || verb == "drag") && !line.quoted(1) && last) {
            fixed += *last;  // fingers at points: the seconds come last
        } else if (verb == "drag") {
            // drag "TEXT" to "OTHER" | X Y [SECONDS] [hold SECONDS]
            std::size_t i = line.quoted(3) ? 4 : 5;
            fixed += i < line.size() && line[i] != "hold" ? line.number(i).value_or(0) : 1;
            for (; i + 1 < line.size(); ++i) {
                if (line[i] == "hold") fixed += line.number(i + 1).value_or(0);
            }
        } else if (verb == "hold" && last) {
            fixed += *last;
        }
    }
    return 2 * fixed + bounded + arrival + margin;
}

std::vector<std::string> scenarioFiles() {
    std::vector<std::string> out;
    std::stringstream names(ZR_SCENARIO_FILES);  // "demo.txt,add-computer.txt" (CMake, when configured)
    for (std::string name; std::getline(names, name, ',');) {
        if (!name.empty()) out.push_back(name);
    }
    return out;
}

struct Played {
    RunResult result;
    double seconds = 0;
    double limit = 0;  // seconds
    std::filesystem::path pictures;
};

// The profile catalogue the program browses: the loopback catalogue peer serving the bundle's
// default profiles, one for the whole test program.
std::vector<std::string> catalogueOptions() {
    static PythonPeer peer("catalogue_server.py", {"--bundle", platform::Bundle::mainBundle().resourcePath()});
    EXPECT_TRUE(peer.running()) << "the catalogue peer did not start: " << peer.logPath();
    return {"--catalogue", peer.hello()["base"].stringValue()};
}

// The web site the browser scenarios show: the loopback web peer, one for the whole test
// program, started for the first file that names it (it makes a CA at start-up).
std::vector<std::string> webSiteOptions(const std::filesystem::path& file) {
    std::ifstream in(file);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (text.find("${web}") == std::string::npos) return {};
    static PythonPeer peer("web_server.py", {});
    EXPECT_TRUE(peer.running()) << "the web peer did not start: " << peer.logPath();
    return {"--web-site", "http://127.0.0.1:" + std::to_string(peer.portNumber())};
}

// One run of the program: `file` (relative to apps/scenarios) on `home`.
Played play(const PrivateComputer& computer, const SkyfoldPeer& cloud, const std::string& file,
            const std::filesystem::path& home, const std::filesystem::path& work) {
    const std::filesystem::path path = std::filesystem::path(ZR_SOURCE_DIR) / "apps" / "scenarios" / file;
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    Played out;
    out.pictures = work / "pictures" / path.stem();
    if (const char* keep = std::getenv("ZR_SCENARIO_PICTURES"); keep && *keep) {
        out.pictures = std::filesystem::absolute(keep) / path.stem();
    }
    std::vector<std::string> args = {"--home",      home.string(), "--scenario",
                                     path.string(), "--pictures",  out.pictures.string()};
    const auto options = computer.programOptions();
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"--cloud", cloud.apiHost(), "--cloud-ca", cloud.caFile()});
    const auto catalogue = catalogueOptions();
    args.insert(args.end(), catalogue.begin(), catalogue.end());
    const auto webSite = webSiteOptions(path);
    args.insert(args.end(), webSite.begin(), webSite.end());
    const auto started = std::chrono::steady_clock::now();
    const char* searchPath = std::getenv("PATH");
    const std::vector<std::string> env = {
        "PATH=" + std::string(ZR_SOURCE_DIR) + "/tests/peers/mail:" + (searchPath ? searchPath : "/usr/bin:/bin"),
        "ZR_MAIL_RECORD=" + (home / "sent-mail.txt").string()};
    out.limit = timeLimitOf(path);
    out.result = runProgram(args, env, work / (path.stem().string() + "-output.txt"), out.limit);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return out;
}

// The computer is the suite's (ctest runs a few files in one process, cmake's BATCH): each
// file finds its typed log empty, and the keys pressed before its launch are skipped by the
// program itself. The cloud stand-in is each file's own: a file's accounts are new there.
class ScenarioRuns : public ::testing::Test {
protected:
    static void SetUpTestSuite() { computer_ = new PrivateComputer; }
    static void TearDownTestSuite() {
        delete computer_;
        computer_ = nullptr;
    }
    void SetUp() override {
        if (computer_->xvnc.ready()) {
            std::ofstream(computer_->typedLog, std::ios::trunc).flush();
            computer_->pointerIntoXterm();
        }
    }
    static PrivateComputer* computer_;
    SkyfoldPeer cloud_;
    TempFolder folder_;
};

PrivateComputer* ScenarioRuns::computer_ = nullptr;

class ScenarioFile : public ScenarioRuns, public ::testing::WithParamInterface<std::string> {};

TEST_P(ScenarioFile, Plays) {
    // The test's own time (its watchdog's, from ctest) must hold the file's, or a file that
    // hangs the program would be reported as a hang of the test program instead.
    const double limit = timeLimitOf(std::filesystem::path(ZR_SOURCE_DIR) / "apps" / "scenarios" / GetParam());
    if (const char* watchdog = std::getenv("ZR_TEST_TIMEOUT"); watchdog && std::atof(watchdog) > 0) {
        ASSERT_LT(limit + kLaunchSeconds, std::atof(watchdog))
            << GetParam() << " may play " << limit << " s: give its test more time (tests/apps/CMakeLists.txt)";
    }
    ASSERT_TRUE(computer_->xvnc.ready()) << "Xvnc did not start";
    ASSERT_TRUE(cloud_.running()) << "the cloud stand-in did not start";
    const auto played = play(*computer_, cloud_, GetParam(), folder_.path / "home", folder_.path);
    EXPECT_EQ(played.result.exitCode, 0) << GetParam() << " (" << played.seconds << " s of its " << played.limit
                                         << " s; pictures in "
                                         << played.pictures << ")\n"
                                         << played.result.output;
    RecordProperty("seconds", std::to_string(played.seconds));
    RecordProperty("limit", std::to_string(played.limit));
    std::printf("[ %s ] played in %.1f s of its %.0f s\n", GetParam().c_str(), played.seconds, played.limit);
}

// A computer added through the editor is still in the connection list at the next launch,
// and connects from there with what was stored for it.
TEST_F(ScenarioRuns, AddedComputerIsListedAtTheNextLaunch) {
    ASSERT_TRUE(computer_->xvnc.ready()) << "Xvnc did not start";
    const auto home = folder_.path / "home";
    for (const char* file : {"add-computer.txt", "next-launch/saved-computer-listed.txt"}) {
        const auto played = play(*computer_, cloud_, file, home, folder_.path);
        ASSERT_EQ(played.result.exitCode, 0)
            << file << " (" << played.seconds << " s; pictures in " << played.pictures << ")\n"
            << played.result.output;
    }
}

// A profile folder copied into the home while the application was closed is sent up by the next
// pull on the profile list, and stays.
TEST_F(ScenarioRuns, ACopiedInProfileIsSyncedUpAndKept) {
    ASSERT_TRUE(computer_->xvnc.ready()) << "Xvnc did not start";
    ASSERT_TRUE(cloud_.running()) << "the cloud stand-in did not start";
    const auto home = folder_.path / "sync-home";
    for (const char* file : {"profile-sync.txt", "next-launch/copied-profile-synced.txt"}) {
        const auto played = play(*computer_, cloud_, file, home, folder_.path);
        ASSERT_EQ(played.result.exitCode, 0)
            << file << " (" << played.seconds << " s; pictures in " << played.pictures << ")\n"
            << played.result.output;
    }
    const auto account = cloud_.tokenFor("mary@example.test");
    EXPECT_TRUE(std::filesystem::exists(account.dir / "ZorvoRemote" / "Copied Profile" / "trackpad.plist"));
}

// A download cut by a quit: the next launch brings the file whole, and nothing partial reaches
// the cloud or stays on the phone. The file comes down at about 50 KB/s at first (the stand-in
// paces its first download), so the quit falls in the middle of it.
TEST_F(ScenarioRuns, ADownloadCutByAQuitIsNotSynced) {
    ASSERT_TRUE(computer_->xvnc.ready()) << "Xvnc did not start";
    ASSERT_TRUE(cloud_.running()) << "the cloud stand-in did not start";
    const auto home = folder_.path / "cut-home";
    auto played = play(*computer_, cloud_, "profile-sync.txt", home, folder_.path);
    ASSERT_EQ(played.result.exitCode, 0) << played.result.output;
    const auto cloudFolder = cloud_.tokenFor("mary@example.test").dir / "ZorvoRemote";
    std::string content(3'000'000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + (i * 7 + i / 991) % 26);
    std::ofstream(cloudFolder / "Presentation" / "slides.plist", std::ios::binary) << content;
    ASSERT_TRUE(cloud_.inject(platform::Value::dictionary(
        {{"prefix", "/0/files/skyfold/ZorvoRemote/Presentation/slides.plist"}, {"slow", 0.02}, {"count", 1}})));
    played = play(*computer_, cloud_, "next-launch/download-cut-by-a-quit.txt", home, folder_.path);
    ASSERT_EQ(played.result.exitCode, 0) << played.result.output;

    std::ifstream arrived(home / "Documents" / "Apps" / "Presentation" / "slides.plist", std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(arrived), {}) == content) << "whole";
    for (const auto& folder : {cloudFolder, home / "Documents" / "Apps"})
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
            EXPECT_EQ(e.path().filename().string().find("download"), std::string::npos) << e.path();
    std::error_code ec;
    EXPECT_TRUE(!std::filesystem::exists(home / "tmp" / "CloudDownloads") ||
                std::filesystem::is_empty(home / "tmp" / "CloudDownloads", ec))
        << "nothing of the cut download stays";
}

// A cloud file the service fails to send does not hold the others back: the pull that meets it
// names it once and brings the rest, a pull after the next launch says nothing of it again but
// asks for it (and brings what else is new), and the pull after the service mends brings it.
TEST_F(ScenarioRuns, ACloudFileThatCannotComeIsNamedOnceAndTheRestArrive) {
    ASSERT_TRUE(computer_->xvnc.ready()) << "Xvnc did not start";
    ASSERT_TRUE(cloud_.running()) << "the cloud stand-in did not start";
    const auto home = folder_.path / "failing-home";
    auto played = play(*computer_, cloud_, "profile-sync.txt", home, folder_.path);
    ASSERT_EQ(played.result.exitCode, 0) << played.result.output;
    const auto cloudFolder = cloud_.tokenFor("mary@example.test").dir / "ZorvoRemote";
    std::ofstream(cloudFolder / "Presentation" / "notes.plist") << "speaker notes";
    std::ofstream(cloudFolder / "Presentation" / "slides.plist") << "the slides";
    const std::string slides = "/0/files/skyfold/ZorvoRemote/Presentation/slides.plist";
    ASSERT_TRUE(cloud_.inject(platform::Value::dictionary({{"prefix", slides}, {"status", 503}, {"count", 2}})));
    played = play(*computer_, cloud_, "next-launch/cloud-file-named-once.txt", home, folder_.path);
    ASSERT_EQ(played.result.exitCode, 0) << played.result.output;
    std::ofstream(cloudFolder / "Presentation" / "later.plist") << "a later profile file";
    played = play(*computer_, cloud_, "next-launch/cloud-file-not-named-again.txt", home, folder_.path);
    ASSERT_EQ(played.result.exitCode, 0) << played.result.output;
    std::ifstream arrived(home / "Documents" / "Apps" / "Presentation" / "slides.plist");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(arrived), {}), "the slides");
}

// A folder move or a profile rename whose cloud answer the application never hears (a quit, the
// background): after the next launch, an edit and a pull, the cloud holds every profile in the
// folder the phone names, and a renamed profile once, under its new name.
TEST_F(ScenarioRuns, AMoveWhoseAnswerIsLostLosesNoProfileInTheCloud) {
    ASSERT_TRUE(computer_->xvnc.ready()) << "Xvnc did not start";
    ASSERT_TRUE(cloud_.running()) << "the cloud stand-in did not start";
    const struct Row {
        const char* file;
        const char* email;
        const char* folder;  // the cloud folder holding the profiles
        const char* renamed;  // the profile that was Presentation
        const char* edited;   // a profile file edited after the launch, and what it holds
        const char* text;
    } rows[] = {
        {"skyfold-folder-quit.txt", "sophie@example.test", "Quit Folder", "Presentation", "Presentation",
         "Impress Quit"},
        {"skyfold-folder-back-background.txt", "emilie@example.test", "Quick Bg", "Presentation", "Presentation",
         "Impress Background"},
        {"skyfold-profile-rename-quit.txt", "cartwright@example.test", "ZorvoRemote", "Slides", "Games", "Solitaire"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const auto home = folder_.path / std::filesystem::path(row.file).stem();
        const auto played = play(*computer_, cloud_, row.file, home, folder_.path);
        ASSERT_EQ(played.result.exitCode, 0) << played.result.output;
        const auto account = cloud_.tokenFor(row.email).dir;
        const auto cloudFolder = account / row.folder;
        for (const char* profile : {"Games", "Media Center", "Media Player", row.renamed, "Web Browser"})
            EXPECT_TRUE(std::filesystem::exists(cloudFolder / profile / "trackpad.plist")) << profile;
        std::ifstream edited(cloudFolder / row.edited / "trackpad.plist");
        EXPECT_NE(std::string(std::istreambuf_iterator<char>(edited), {}).find(row.text), std::string::npos);
        std::size_t folders = 0;
        for (const auto& e : std::filesystem::directory_iterator(account)) folders += e.is_directory();
        EXPECT_EQ(folders, 1u) << "the profiles are in one cloud folder";
        EXPECT_EQ(std::filesystem::exists(cloudFolder / "Presentation"), std::string(row.renamed) == "Presentation");
    }
}

// A folder move the cloud fails (a server fault) and one it refuses (a folder of that name
// exists) are each said, with the service's reason, and the folder in use stays.
TEST_F(ScenarioRuns, AFolderMoveThatFailsIsSaid) {
    ASSERT_TRUE(computer_->xvnc.ready()) << "Xvnc did not start";
    ASSERT_TRUE(cloud_.running()) << "the cloud stand-in did not start";
    const auto home = folder_.path / "move-failed-home";
    auto played = play(*computer_, cloud_, "profile-sync.txt", home, folder_.path);
    ASSERT_EQ(played.result.exitCode, 0) << played.result.output;
    const auto account = cloud_.tokenFor("mary@example.test").dir;
    std::filesystem::create_directories(account / "Taken");
    ASSERT_TRUE(cloud_.inject(platform::Value::dictionary({{"prefix", "/0/fileops/move"}, {"status", 503}, {"count", 1}})));
    played = play(*computer_, cloud_, "next-launch/skyfold-move-failed.txt", home, folder_.path);
    ASSERT_EQ(played.result.exitCode, 0) << played.result.output;
    EXPECT_TRUE(std::filesystem::exists(account / "ZorvoRemote" / "Presentation" / "trackpad.plist"));
    EXPECT_TRUE(std::filesystem::is_empty(account / "Taken"));
    EXPECT_FALSE(std::filesystem::exists(account / "Failing One"));
}

INSTANTIATE_TEST_SUITE_P(Files, ScenarioFile, ::testing::ValuesIn(scenarioFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = std::filesystem::path(info.param).stem().string();
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace zr::testing
