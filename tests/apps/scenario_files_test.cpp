// Every scenario in apps/scenarios, played by the program against a private computer of its
// own: one test case per file, so that they run side by side. A file states in its first lines
// what it needs before launch (Scenario.h), so every file is played the same way.
//
// ZR_SCENARIO_PICTURES=DIR keeps the pictures (DIR/<file>/...) for a person to look at.
#include <cstdlib>
#include <sstream>

#include "apps/AppsFixture.h"

namespace zr::testing {
namespace {

// Each file must play within this (its waits included).
constexpr double kScenarioSeconds = 20;

std::vector<std::string> scenarioFiles() {
    std::vector<std::string> out;
    std::stringstream names(ZR_SCENARIO_FILES);  // "demo.txt,add-computer.txt" (CMake, when configured)
    for (std::string name; std::getline(names, name, ',');) {
        if (!name.empty()) out.push_back(name);
    }
    return out;
}

class ScenarioFile : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() { computer_ = new PrivateComputer; }
    static void TearDownTestSuite() {
        delete computer_;
        computer_ = nullptr;
    }
    static PrivateComputer* computer_;
    TempFolder folder_;
};

PrivateComputer* ScenarioFile::computer_ = nullptr;

TEST_P(ScenarioFile, Plays) {
    ASSERT_TRUE(computer_->xvnc.ready()) << "Xvnc did not start";
    computer_->pointerIntoXterm();
    const std::filesystem::path file = std::filesystem::path(ZR_SOURCE_DIR) / "apps" / "scenarios" / GetParam();
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    auto pictures = folder_.path / "pictures";
    if (const char* keep = std::getenv("ZR_SCENARIO_PICTURES"); keep && *keep) {
        pictures = std::filesystem::absolute(keep) / file.stem();
    }
    std::vector<std::string> args = {
        "--home", (folder_.path / "home").string(), "--scenario", file.string(), "--pictures", pictures.string()};
    const auto options = computer_->programOptions();
    args.insert(args.end(), options.begin(), options.end());
    const auto started = std::chrono::steady_clock::now();
    const auto r = runProgram(args, {}, folder_.path / "output.txt", kScenarioSeconds);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(r.exitCode, 0) << GetParam() << " (" << took << " s; pictures in " << pictures << ")\n" << r.output;
    RecordProperty("seconds", std::to_string(took));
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
