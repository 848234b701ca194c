// Shared pieces of the core tests: an application home in a temporary
// folder, and recording stand-ins for the connection and the application.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/LocalChangeReporter.h"
#include "core/SettingsEnvironment.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"
#include "platform/TempDir.h"

namespace zr::testing {

// Builds the path from ZR_SOURCE_DIR, which the build defines, so fixtures are read straight from
// the source tree and need no copying. The path is only put together here; a wrong name shows up
// when the caller opens it.
inline std::filesystem::path fixturePath(const std::string& name) {
    return std::filesystem::path(ZR_SOURCE_DIR) / "tests" / "core" / "fixtures" / name;
}

/// Records what the settings store applies to the connection.
class FakeConnection : public SettingsConnection {
public:
    std::string host;
    // Each setter call appends an entry, so a test can check how often and in what order a setting
    // was applied, not just its last value. An empty vector means the store never touched that
    // setting.
    std::vector<bool> swapMouse23;
    std::vector<bool> sendUnicode;
    std::vector<double> pointerIntervals;
    std::vector<std::string> profilesSent;

    std::string hostName() const override { return host; }
    void setSwapMouse23(bool swap) override { swapMouse23.push_back(swap); }
    void setSendUnicode(bool on) override { sendUnicode.push_back(on); }
    void setPointerEventUpdateInterval(double seconds) override { pointerIntervals.push_back(seconds); }
    void sendProfile(const std::string& name) override { profilesSent.push_back(name); }
};

/// Records what the settings store does to the application and its screens.
class FakeEnvironment : public SettingsEnvironment {
public:
    bool multitasking = true;
    // Canned answer for padScreenOnNavigationStack(). popToRootViewController() and
    // pushPadScreen() leave it alone, so a test that needs the stack to change must set it itself.
    PadScreen openPad = PadScreen::None;
    std::vector<bool> idleTimerDisabled;
    std::vector<bool> proximity;
    int popsToRoot = 0;
    std::vector<std::pair<PadScreen, bool>> pushes;
    std::vector<std::pair<std::string, double>> imagesLoaded;

    bool isMultitaskingSupported() const override { return multitasking; }
    double imageScale() const override { return 2.0; }
    void setIdleTimerDisabled(bool on) override { idleTimerDisabled.push_back(on); }
    void setProximityMonitoringEnabled(bool on) override { proximity.push_back(on); }
    void popToRootViewController() override { ++popsToRoot; }
    PadScreen padScreenOnNavigationStack() const override { return openPad; }
    void pushPadScreen(PadScreen pad, bool animated) override { pushes.emplace_back(pad, animated); }
    // Records the request and hands back null, so code under test gets no picture and has to cope
    // without one.
    std::shared_ptr<ui::UIImage> loadImage(const std::string& path, double scale) override {
        imagesLoaded.emplace_back(path, scale);
        return nullptr;
    }
};

/// Records what the sync engine is told, and whether the folder was still there at the time.
class RecordingReporter : public LocalChangeReporter {
public:
    std::vector<std::string> calls;
    // Gets one entry per localFolderDeleted() call, in the same order as the "deleted" lines in
    // calls.
    std::vector<bool> existedWhenDeleted;

    void localFileModified(const std::string& path) override { calls.push_back("modified " + path); }
    void localFilesModified(const std::vector<std::string>& paths) override {
        calls.push_back("modified " + std::to_string(paths.size()) + " files");
    }
    void localFileModifiedPush(const std::string& path, bool push) override {
        calls.push_back(std::string(push ? "push " : "queue ") + path);
    }
    void localFolderAdded(const std::string& path) override { calls.push_back("added " + path); }
    void localFolderDeleted(const std::string& path) override {
        calls.push_back("deleted " + path);
        // Looks at the disk during the call itself, because afterwards nobody could tell whether
        // the report came before or after the folder was removed.
        existedWhenDeleted.push_back(platform::fileExists(path));
    }
    void localFolderMovedToPath(const std::string& from, const std::string& to) override {
        calls.push_back("moved " + from + " -> " + to);
    }
    void resume() override { calls.push_back("resume"); }
};

/// A temporary application home with its Documents folder.
class HomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against an
        // empty path.
        ASSERT_FALSE(tmp.path().empty());
        ASSERT_TRUE(platform::AppHome(tmp.path()).create().ok());
    }
    std::filesystem::path documents() const { return tmp.path() / "Documents"; }
    std::string docs() const { return documents().string(); }

    platform::Value readPlist(const std::filesystem::path& path) const {
        // A failed read is reported without stopping the test, and the caller then compares
        // against a default Value.
        auto v = platform::readPropertyListFile(path);
        EXPECT_TRUE(v.ok()) << path;
        return v.ok() ? *v : platform::Value();
    }
    /// Every regular file below the home root, relative to it.
    std::vector<std::string> allFiles() const {
        // Folders are left out, so a home holding nothing but empty folders gives an empty list.
        std::vector<std::string> files;
        for (auto& e : std::filesystem::recursive_directory_iterator(tmp.path()))
            if (e.is_regular_file()) files.push_back(std::filesystem::relative(e.path(), tmp.path()).string());
        // Directory iteration has no defined order; sorting lets tests compare the result with a
        // fixed list.
        std::sort(files.begin(), files.end());
        return files;
    }

    // GoogleTest builds a new fixture object for each test, so no two tests share a home.
    TempDir tmp;
};

}  // namespace zr::testing
