// "Restore Default Profiles" on a home with a custom profile, the current profile set, a
// rendered-button cache and the user's other files: "Yes" puts back the bundle's profiles and
// nothing else, "No" changes nothing, a copy that fails keeps the user's profiles, and with an
// account linked the next sync keeps the restored profiles and drops the custom one.
#include <sys/stat.h>
#include <fstream>
#include <map>

#include "SettingsFixture.h"
#include "cloud/CloudSession.h"
#include "cloud/SkyfoldManager.h"
#include "common/NotificationRecorder.h"
#include "common/SkyfoldPeer.h"
#include "core/LocalChangeReporter.h"
#include "core/SettingsManager.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "ui/ViewFinder.h"

namespace zr::testing {
namespace {

namespace fs = std::filesystem;

/// Every file below `root` with a digest of its content (short enough for a failure message),
/// by relative path; folders as "<dir>".
std::map<std::string, std::string> treeOf(const fs::path& root) {
    std::map<std::string, std::string> out;
    if (!fs::exists(root)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        if (entry.is_directory()) {
            out[relative] = "<dir>";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string content(std::istreambuf_iterator<char>(in), {});
            out[relative] =
                std::to_string(content.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(content));
        }
    }
    return out;
}

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

class SettingsResetTest : public SettingsTest {
protected:
    SettingsResetTest() {
        const auto docs = home.documents();
        fs::copy(bundleApps(), docs / "Apps", fs::copy_options::recursive);
        writeText(docs / "Apps" / "My Custom" / "trackpad.plist", "<plist/>");
        writeText(docs / "Cache" / "Presentation" / "Keys" / "0_a", "rendered");
        writeText(docs / "global.plist", "global macros");
        writeText(docs / "bookmarks.plist", "bookmarks");
        writeText(docs / "keyboard_history.plist", "history");
        app->settings()->setValueForSetting(platform::Value("My Custom"), "Profile");
    }
    static fs::path bundleApps() { return fs::path(platform::Bundle::mainBundle().resourcePath()) / "Apps"; }
    /// What the reset must leave alone.
    std::map<std::string, std::string> userFiles() const {
        std::map<std::string, std::string> out;
        for (const char* name : {"global.plist", "bookmarks.plist", "keyboard_history.plist"})
            out[name] = treeOf(home.documents())[name];  // digests
        return out;
    }
    /// Entries of Documents other than the ones the test made (leftovers of the restore).
    std::vector<std::string> strayEntries() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(home.documents())) {
            const std::string name = e.path().filename().string();
            if (name != "Apps" && name != "Cache" && name.find(".plist") == std::string::npos) out.push_back(name);
        }
        return out;
    }
    /// Taps the row and answers the alert.
    void restore(const std::string& answer) {
        EXPECT_EQ(tap("Restore Default Profiles"), "");
        auto alert = ui::UIAlertPanel::topAlertView();
        ASSERT_TRUE(alert);
        EXPECT_EQ(ui::panelTexts(*alert), (std::vector<std::string>{"Confirm Restore", restoreMessage, "No", "Yes"}));
        EXPECT_EQ(ui::tapPanelButton(*window, answer), "");
        drain();
    }

    NotificationRecorder notes{"ProfileAdded"};
    /// What the alert says it removes.
    std::string restoreMessage =
        "This will delete any custom profiles you may have added. Are you sure you want to do this?";
};

TEST_F(SettingsResetTest, YesPutsBackTheBundlesProfilesAndNothingElse) {
    const auto before = userFiles();
    auto screen = open();
    restore("Yes");
    EXPECT_EQ(treeOf(home.documents() / "Apps"), treeOf(bundleApps()));
    EXPECT_FALSE(fs::exists(home.documents() / "Cache"));
    EXPECT_EQ(app->settings()->currentProfile(), std::nullopt);
    EXPECT_EQ(notes.count("ProfileAdded"), 1);
    EXPECT_EQ(userFiles(), before);
    EXPECT_EQ(strayEntries(), std::vector<std::string>{});
    EXPECT_FALSE(screen->tableView()->indexPathForSelectedRow()) << "the row is deselected";
}

TEST_F(SettingsResetTest, NoChangesNothing) {
    const auto apps = treeOf(home.documents() / "Apps");
    const auto cache = treeOf(home.documents() / "Cache");
    open();
    restore("No");
    EXPECT_EQ(treeOf(home.documents() / "Apps"), apps);
    EXPECT_EQ(treeOf(home.documents() / "Cache"), cache);
    EXPECT_EQ(app->settings()->currentProfile(), "My Custom");
    EXPECT_EQ(notes.count("ProfileAdded"), 0);
}

// A bundle whose profiles cannot be copied whole (a special file among them, which a copy
// refuses) stands for a disk that fills up half-way: the user's profiles stay.
TEST_F(SettingsResetTest, ACopyThatFailsKeepsTheUsersProfiles) {
    const fs::path bundle = world.folder.path() / "bundle";
    fs::create_directories(bundle);
    fs::copy(bundleApps(), bundle / "Apps", fs::copy_options::recursive);
    ASSERT_EQ(::mkfifo((bundle / "Apps" / "Presentation" / "zz-fifo").c_str(), 0644), 0);
    const std::string realBundle = platform::Bundle::mainBundle().bundlePath();
    platform::Bundle::setMainBundlePath(bundle.string());
    const auto apps = treeOf(home.documents() / "Apps");
    open();
    restore("Yes");
    platform::Bundle::setMainBundlePath(realBundle);
    EXPECT_EQ(treeOf(home.documents() / "Apps"), apps);
    EXPECT_EQ(app->settings()->currentProfile(), "My Custom");
    EXPECT_EQ(notes.count("ProfileAdded"), 0);
    EXPECT_EQ(strayEntries(), std::vector<std::string>{}) << "no half copy is left behind";
}

// --- with an account linked ---

class SettingsResetSyncTest : public SettingsResetTest {
protected:
    static void SetUpTestSuite() {
        peer_ = new SkyfoldPeer();
        if (peer_->running()) peer_->addAccount("reset@example.test");
    }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }
    SettingsResetSyncTest() {
        peer_->useForLoading();
        peer_->command(platform::Value::dictionary({{"cmd", "reset"}}));
        const auto account = peer_->tokenFor("reset@example.test");
        CloudSession::setSharedSession(peer_->signIn(account));
        cloud_ = account.dir / "ZorvoRemote";
        manager_ = SkyfoldManager::init();
        setLocalChangeReporter(manager_);
        // The account loses them too, and the alert says so.
        restoreMessage =
            "This will delete any custom profiles you may have added, here and in your Skyfold account. "
            "Are you sure you want to do this?";
    }
    ~SettingsResetSyncTest() override {
        setLocalChangeReporter({});
        manager_.reset();
        CloudSession::setSharedSession(nullptr);
        platform::URLLoadingSettings::setCurrent({});
        drain();
    }
    /// Runs the main loop until the engine's chain of steps has ended.
    void runToEnd(const std::function<void()>& start = {}) {
        if (start) start();
        ASSERT_TRUE(platform::RunLoop::main().runUntil(
            [&] { return manager_->backgroundTask() == ui::kUIBackgroundTaskInvalid; }, 30))
            << "the engine is still in state " << manager_->syncState();
        drain();
    }

    static inline SkyfoldPeer* peer_ = nullptr;
    std::shared_ptr<SkyfoldManager> manager_;
    fs::path cloud_;
};

TEST_F(SettingsResetSyncTest, TheNextSyncKeepsTheRestoredProfiles) {
    ASSERT_TRUE(peer_->running()) << "the stand-in service did not start";
    runToEnd([&] { manager_->performInitialUpload(); });
    ASSERT_TRUE(fs::exists(cloud_ / "My Custom" / "trackpad.plist")) << "the custom profile is in the cloud";

    open();
    restore("Yes");
    runToEnd();
    runToEnd([&] { manager_->sync(); });

    EXPECT_EQ(treeOf(home.documents() / "Apps"), treeOf(bundleApps())) << "the sync kept the restored profiles";
    EXPECT_EQ(treeOf(cloud_), treeOf(bundleApps())) << "and the cloud holds them, without the custom one";
}

}  // namespace
}  // namespace zr::testing
