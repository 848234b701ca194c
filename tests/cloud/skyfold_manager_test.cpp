// The sync engine against the stand-in service with real folders: the first
// upload and the first download, a sync both ways, failures and the resume
// from the state file, hostile paths from the service, a profile added while
// a crawl runs, the move of the cloud folder and the state file itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "cloud/CloudRequest.h"
#include "cloud/CloudSession.h"
#include "cloud/SkyfoldManager.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/URL.h"
#include "platform/UserDefaults.h"
#include "ui/UIApplication.h"
#include "common/Loopback.h"
#include "common/ProcessFootprint.h"
#include "cloud_test_util.h"
#include "common/SkyfoldPeer.h"
#include "common/RunawayBound.h"

using namespace zr;
using zr::platform::Value;
namespace fs = std::filesystem;

namespace {

using test::readFile;
using test::writeFile;

class SkyfoldManagerTest : public zr::testing::SkyfoldSuite {
protected:
    static void SetUpTestSuite() { startPeer("sam@example.test"); }

    /// Offline: both hosts point at a loopback port where nothing listens. The function
    /// returned brings the service back.
    static std::function<void()> goOffline() {
        auto defaults = platform::UserDefaults::standardUserDefaults();
        const Value apiHost = defaults->objectForKey(kCloudAPIHostKey);
        const Value contentHost = defaults->objectForKey(kCloudContentHostKey);
        const std::string nowhere = "127.0.0.1:" + std::to_string(zr::testing::freeLoopbackPort());
        defaults->setObjectForKey(Value(nowhere), kCloudAPIHostKey);
        defaults->setObjectForKey(Value(nowhere), kCloudContentHostKey);
        return [defaults, apiHost, contentHost] {
            defaults->setObjectForKey(apiHost, kCloudAPIHostKey);
            defaults->setObjectForKey(contentHost, kCloudContentHostKey);
        };
    }

    void SetUp() override {
        peer_->useForLoading();
        peer_->command(Value::dictionary({{"cmd", "reset"}}));
        ui::UIApplication::resetForTesting();
        home_ = std::make_unique<test::ScopedAppHome>("zr-skyfold");
        apps_ = home_->root() / "Documents" / "Apps";
        fs::create_directories(apps_);
        const auto account = peer_->tokenFor("sam@example.test");
        session_ = peer_->signIn(account);
        CloudSession::setSharedSession(session_);
        account_ = account.dir.string();
        cloud_ = fs::path(account_) / "ZorvoRemote";
        observer_ = std::make_shared<int>(0);
        for (const char* name :
             {SkyfoldFileUploadedNotification, SkyfoldFileDownloadedNotification, SkyfoldFileDownloadingNotification,
              SkyfoldMetadataUpdatedNotification, SkyfoldFolderMovedNotification})
            platform::NotificationCenter::defaultCenter().addObserver(
                platform::Target(observer_), name, {}, [this](const platform::Notification& n) {
                    notes_.push_back(n.name + " " + n.userInfo.description());
                    if (n.userInfo["filesRemaining"].isInteger())
                        remaining_[n.name].push_back(n.userInfo["filesRemaining"].intValue());
                    if (onNote_) onNote_(n);
                });
        SkyfoldManager::setAlertHandler(
            [this](const std::string& title, const std::string& text) { alerts_.push_back(title + ": " + text); });
        manager_ = SkyfoldManager::init();
        peer_->command(Value::dictionary({{"cmd", "clear_log"}}));
    }
    void TearDown() override {
        manager_.reset();
        platform::NotificationCenter::defaultCenter().removeObserver(platform::Target(observer_));
        SkyfoldManager::setAlertHandler({});
        CloudSession::setSharedSession(nullptr);
        platform::URLLoadingSettings::setCurrent({});
        platform::RunLoop::main().drain();
        home_.reset();
        fs::remove_all(account_);
        fs::create_directories(account_);
    }

    /// Runs the main loop until the chain of steps that `start` began has ended.
    void runToEnd(const std::function<void()>& start) {
        start();
        ASSERT_TRUE(platform::RunLoop::main().runUntil(
            [&] { return manager_->backgroundTask() == ui::kUIBackgroundTaskInvalid; }, zr::testing::kRunawaySeconds))
            << "the engine is still in state " << manager_->syncState();
        platform::RunLoop::main().drain();
        EXPECT_EQ(manager_->syncState(), SkyfoldManager::kSyncStateIdle);
        EXPECT_FALSE(ui::UIApplication::sharedApplication().isNetworkActivityIndicatorVisible());
        EXPECT_EQ(ui::UIApplication::sharedApplication().openBackgroundTaskCount(), 0u);
    }

    Value log() { return peer_->command(Value::dictionary({{"cmd", "log"}}))["log"]; }
    /// The requests of the log as "METHOD what": a file operation's path, an upload's
    /// folder and file, or the URL path.
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        const Value l = log();
        for (std::size_t i = 0; i < l.count(); ++i) {
            const Value& r = l[i];
            std::string path = r["path"].stringValue();
            std::string what = path;
            if (path.rfind("/0/fileops/", 0) == 0) {
                what = path.substr(11) + " " + platform::percentUnescape(r["body"].stringValue()).value_or("");
                const auto p = what.find("path=");
                what = path.substr(11) + " " + what.substr(p + 5, what.find('&', p) - p - 5);
            } else if (path.rfind("/0/files/", 0) == 0 && r["method"].stringValue() == "POST") {
                const std::string body = r["body"].stringValue();
                const auto f = body.find("filename=\"");
                what = "upload " + path.substr(16) + " " + body.substr(f + 10, body.find('"', f + 10) - f - 10);
            }
            out.push_back(r["method"].stringValue() + " " + what);
        }
        return out;
    }
    bool inject(std::initializer_list<std::pair<std::string, Value>> fault) {
        return peer_->inject(Value::dictionary(fault));
    }
    /// Makes the stand-in see a new version of a cloud file (new content, later date).
    /// A new version written behind the stand-in's back keeps its revision, so only its date
    /// tells it apart, and the service's dates are whole seconds: it is dated 100 s past both
    /// now and the version it replaces, whose date may lie ahead of now from an earlier edit.
    void editInCloud(const std::string& relative, const std::string& content) {
        const auto before = platform::fileInfo(cloud_ / relative);
        writeFile(cloud_ / relative, content);
        double seconds = platform::fileInfo(cloud_ / relative)->modificationDate.secondsSinceReferenceDate;
        if (before) seconds = std::max(seconds, before->modificationDate.secondsSinceReferenceDate);
        platform::setModificationDate(cloud_ / relative, platform::Date{seconds + 100});
    }
    void writeProfiles() {
        writeFile(apps_ / "Alpha/trackpad.plist", "alpha trackpad");
        writeFile(apps_ / "Alpha/Pads/pad1.plist", "pad one");
        writeFile(apps_ / "Beta/b.plist", "beta");
        writeFile(apps_ / "top.txt", "top");
    }
    // A row of its own: nothing on the phone or in the cloud but the profiles, linked and sent up.
    void startAgainLinked() {
        fs::remove_all(apps_);
        fs::remove_all(cloud_);
        manager_ = SkyfoldManager::init();
        manager_->reset();
        alerts_.clear();
        writeProfiles();
        runToEnd([&] { manager_->performInitialUpload(); });
    }
    std::vector<std::string> notesNamed(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& n : notes_)
            if (n.rfind(name + " ", 0) == 0) out.push_back(n.substr(name.size() + 1));
        return out;
    }

    // Nothing in the engine waits: its only timed step (the next pull step) is due at once.
    platform::ScopedVirtualClock clock_;
    std::unique_ptr<test::ScopedAppHome> home_;
    fs::path apps_;
    std::string account_;
    fs::path cloud_;
    std::shared_ptr<CloudSession> session_;
    std::shared_ptr<SkyfoldManager> manager_;
    std::shared_ptr<int> observer_;
    std::vector<std::string> notes_;
    /// "filesRemaining" of each notification that carries it, by name.
    std::map<std::string, std::vector<std::int64_t>> remaining_;
    std::function<void(const platform::Notification&)> onNote_;
    std::vector<std::string> alerts_;
};


TEST(SkyfoldPaths, RelativeLocalPath) {
    const std::string base = "/home/u/Documents/Apps";
    const struct {
        const char* path;
        const char* relative;  // nullptr: refused
    } rows[] = {
        {"/home/u/Documents/Apps", ""},
        {"/home/u/Documents/Apps/", ""},
        {"/home/u/Documents/Apps/P/trackpad.plist", "/P/trackpad.plist"},
        {"/home/u/Documents/Apps/P/", "/P"},
        {"/home/u/Documents/AppsOld/x", nullptr},
        {"/home/u/Documents/Apps/../x", nullptr},
        {"/home/u/Documents/Apps/P/./x", nullptr},
        {"/home/u/Documents/Apps//x", nullptr},
        {"/home/u/Documents", nullptr},
        {"/elsewhere/x", nullptr},
    };
    for (const auto& row : rows) {
        const auto r = relativeLocalPath(base, row.path);
        if (row.relative) {
            EXPECT_EQ(r, std::optional<std::string>(row.relative)) << row.path;
        } else {
            EXPECT_EQ(r, std::nullopt) << row.path;
        }
    }
}

TEST(SkyfoldPaths, RelativeCloudPath) {
    const struct {
        const char* base;
        const char* path;
        const char* relative;
    } rows[] = {
        {"/ZorvoRemote", "/ZorvoRemote", ""},
        {"/ZorvoRemote", "/ZorvoRemote/P/a.plist", "/P/a.plist"},
        {"/ZorvoRemote", "/zorvoremote/P", "/P"},  // the service ignores letter case
        {"/ZorvoRemote", "/ZorvoRemote/", nullptr},
        {"/ZorvoRemote", "/ZorvoRemoteOld/x", nullptr},
        {"/ZorvoRemote", "/ZorvoRemote/../evil", nullptr},
        {"/ZorvoRemote", "/ZorvoRemote/P/../../evil", nullptr},
        {"/ZorvoRemote", "/ZorvoRemote/./P", nullptr},
        {"/ZorvoRemote", "/ZorvoRemote//P", nullptr},
        {"/ZorvoRemote", "/Other/y", nullptr},
        {"/ZorvoRemote", "", nullptr},
        {"/A/B", "/A/B/c", "/c"},
    };
    for (const auto& row : rows) {
        const auto r = relativeCloudPath(row.base, row.path);
        if (row.relative) {
            EXPECT_EQ(r, std::optional<std::string>(row.relative)) << row.path;
        } else {
            EXPECT_EQ(r, std::nullopt) << row.path;
        }
    }
    EXPECT_EQ(joinRelativePath("/ZorvoRemote", ""), "/ZorvoRemote");
    EXPECT_EQ(joinRelativePath("/ZorvoRemote/", "/P/x"), "/ZorvoRemote/P/x");
    EXPECT_EQ(wireRelativePath("/P;Q/a;b.txt"), "/P;Q/a-b.txt");
}

// --- The state file ---

TEST_F(SkyfoldManagerTest, StateFileRoundTripKeepsA40BitRevision) {
    const std::int64_t big = std::int64_t{1} << 40;
    SkyfoldState state;
    state.cloudBasePath = "/Profiles";
    state.localToCloudChanges = {"", "/P", "/P/a;b.plist"};
    state.cloudToLocalChanges = {"/Q/x.plist"};
    state.lastMetadata[""] = CloudItemRecord{platform::Date{300000000}, 7, true};
    state.lastMetadata["/P/a.plist"] = CloudItemRecord{platform::Date{300000001}, big, false};
    state.lastSyncTime = platform::Date{300000002};
    state.deferredDownloads["/Q/x.plist"] = CloudItemRecord{platform::Date{300000003}, 9, false};
    state.pendingBaseMove = PendingBaseMove{"/Profiles", "/Work", "/Home"};
    ASSERT_TRUE(state.write(SkyfoldManager::stateFilePath()));
    const std::string written = readFile(SkyfoldManager::stateFilePath());
    EXPECT_NE(written.find("<integer>1099511627776</integer>"), std::string::npos) << written;

    // A new engine reads it all, and saving gives the same bytes.
    manager_ = SkyfoldManager::init();
    EXPECT_EQ(manager_->cloudBasePath(), "/Profiles");
    EXPECT_EQ(manager_->localToCloudChanges(), state.localToCloudChanges);
    EXPECT_EQ(manager_->cloudToLocalChanges(), state.cloudToLocalChanges);
    EXPECT_EQ(manager_->lastMetadata(), state.lastMetadata);
    EXPECT_EQ(manager_->lastMetadata().at("/P/a.plist").revision, big);
    EXPECT_EQ(manager_->lastSyncTime(), state.lastSyncTime);
    EXPECT_EQ(manager_->deferredDownloads(), state.deferredDownloads);
    EXPECT_EQ(manager_->pendingBaseMove(), state.pendingBaseMove);
    manager_->save();
    EXPECT_EQ(readFile(SkyfoldManager::stateFilePath()), written);

    // After an unlink the records, queues and time are gone; the folder stays.
    manager_->reset();
    const auto after = platform::readPropertyListFile(SkyfoldManager::stateFilePath());
    ASSERT_TRUE(after);
    EXPECT_EQ((*after)["cloudBasePath"].stringValue(), "/Profiles");
    EXPECT_TRUE((*after)["lastSyncTime"].isNull());
    EXPECT_EQ((*after)["lastMetadata"].count(), 0u);
    EXPECT_EQ((*after)["localToCloudChanges"].count(), 0u);
    EXPECT_TRUE((*after)["pendingBaseMove"].isNull()) << "a move asked for under the account is not made";
}

TEST_F(SkyfoldManagerTest, DamagedStateFileEntriesAreSkipped) {
    const Value hostile = Value::dictionary(
        {{"cloudBasePath", "/ZorvoRemote"},
         {"localToCloudChanges", Value::array({"/ok.plist", "/../../evil", 42, "relative", "/a//b"})},
         {"cloudToLocalChanges", Value::array({"/x/../../y", "/fine"})},
         {"lastMetadata", Value::dictionary({{"/good", Value::dictionary({{"revision", 3}, {"isDirectory", false}})},
                                             {"/bad/..", Value::dictionary({{"revision", 3}})},
                                             {"/norevision", Value::dictionary({{"isDirectory", true}})}})},
         // Moves no engine could have asked for are dropped, never made.
         {"pendingBaseMove", Value::dictionary({{"from", "/ZorvoRemote"}, {"to", "/Profiles/../.."}})},
         {"pendingFolderMoves",
          Value::array({Value::dictionary({{"from", "/P/.."}, {"to", "/Q"}}),
                        Value::dictionary({{"from", ""}, {"to", "/Q"}}), Value::dictionary({{"from", "/P"}}), 7})}});
    ASSERT_TRUE(platform::writePropertyListFile(hostile, SkyfoldManager::stateFilePath()));
    manager_ = SkyfoldManager::init();
    EXPECT_EQ(manager_->localToCloudChanges(), std::vector<std::string>{"/ok.plist"});
    EXPECT_EQ(manager_->cloudToLocalChanges(), std::vector<std::string>{"/fine"});
    EXPECT_EQ(manager_->lastMetadata().size(), 1u);
    EXPECT_FALSE(manager_->pendingBaseMove());
    for (const char* to : {"/", "", "Profiles", "/a//b", "/a/", "/a/./b"}) {
        SkyfoldState state;
        state.pendingBaseMove = PendingBaseMove{"/ZorvoRemote", to, {}};
        EXPECT_FALSE(SkyfoldState::fromValue(state.toValue()).pendingBaseMove) << to;
    }

}

TEST_F(SkyfoldManagerTest, UnreadableStateFileIsSetAsideNotOverwritten) {
    const fs::path file = SkyfoldManager::stateFilePath();
    const fs::path aside = file.string() + ".unreadable";
    for (const char* damaged : {"<plist>not really", "<?xml version=\"1.0\"?><plist><array/></plist>"}) {
        SCOPED_TRACE(damaged);
        writeFile(file, damaged);
        manager_ = SkyfoldManager::init();
        EXPECT_TRUE(manager_->localToCloudChanges().empty());
        EXPECT_EQ(manager_->cloudBasePath(), "/ZorvoRemote");
        manager_->save();
        // What was there is kept beside the fresh file, a second damaged file beside the first.
        const fs::path kept = fs::exists(fs::path(aside.string() + "-2")) ? fs::path(aside.string() + "-2") : aside;
        EXPECT_EQ(readFile(kept), damaged);
        EXPECT_TRUE(platform::readPropertyListFile(file));
    }
    EXPECT_EQ(readFile(aside), "<plist>not really");
}

// --- Scenario 1: the first upload ---

TEST_F(SkyfoldManagerTest, InitialUploadCreatesTheFolderThenEveryItemInPreOrder) {
    writeProfiles();
    runToEnd([&] { manager_->performInitialUpload(); });

    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "POST create_folder /ZorvoRemote",
                           "GET /0/metadata/skyfold/ZorvoRemote",
                           "POST create_folder /ZorvoRemote/Alpha",
                           "GET /0/metadata/skyfold/ZorvoRemote/Alpha",
                           "POST create_folder /ZorvoRemote/Alpha/Pads",
                           "GET /0/metadata/skyfold/ZorvoRemote/Alpha/Pads",
                           "POST upload /ZorvoRemote/Alpha/Pads pad1.plist",
                           "GET /0/metadata/skyfold/ZorvoRemote/Alpha/Pads/pad1.plist",
                           "POST upload /ZorvoRemote/Alpha trackpad.plist",
                           "GET /0/metadata/skyfold/ZorvoRemote/Alpha/trackpad.plist",
                           "POST create_folder /ZorvoRemote/Beta",
                           "GET /0/metadata/skyfold/ZorvoRemote/Beta",
                           "POST upload /ZorvoRemote/Beta b.plist",
                           "GET /0/metadata/skyfold/ZorvoRemote/Beta/b.plist",
                           "POST upload /ZorvoRemote top.txt",
                           "GET /0/metadata/skyfold/ZorvoRemote/top.txt",
                       }));
    EXPECT_EQ(readFile(cloud_ / "Alpha/Pads/pad1.plist"), "pad one");
    EXPECT_EQ(readFile(cloud_ / "top.txt"), "top");

    // One record per item, the base folder under "".
    std::vector<std::string> keys;
    for (const auto& [k, r] : manager_->lastMetadata()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"", "/Alpha", "/Alpha/Pads", "/Alpha/Pads/pad1.plist",
                                              "/Alpha/trackpad.plist", "/Beta", "/Beta/b.plist", "/top.txt"}));
    EXPECT_TRUE(manager_->lastMetadata().at("").isDirectory);
    EXPECT_FALSE(manager_->lastMetadata().at("/top.txt").isDirectory);
    EXPECT_TRUE(manager_->lastMetadata().at("/top.txt").modifiedDate.has_value());

    EXPECT_EQ(remaining_[SkyfoldFileUploadedNotification], (std::vector<std::int64_t>{7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_FALSE(remaining_.count(SkyfoldFileDownloadedNotification));

    const auto state = platform::readPropertyListFile(SkyfoldManager::stateFilePath());
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["lastSyncTime"].asDate(), clock_->wallNow());
    EXPECT_EQ((*state)["localToCloudChanges"].count(), 0u);
    EXPECT_EQ((*state)["lastMetadata"].count(), 8u);

    // A sync right after finds nothing to do.
    peer_->command(Value::dictionary({{"cmd", "clear_log"}}));
    runToEnd([&] { manager_->sync(); });
    for (const auto& c : calls()) EXPECT_EQ(c.rfind("GET /0/metadata/", 0), 0u) << c;
    EXPECT_EQ(readFile(apps_ / "top.txt"), "top");
}

// --- Scenario 2: the first download ---

TEST_F(SkyfoldManagerTest, InitialDownloadMakesACopyAndKeepsLocalOnlyProfiles) {
    writeFile(cloud_ / "P1/a.plist", "cloud a");
    writeFile(cloud_ / "P1/Sub/b.plist", "cloud b");
    writeFile(cloud_ / "P2/c.txt", "cloud c");
    fs::create_directories(cloud_ / "Empty");
    writeFile(apps_ / "P1/a.plist", "stale local a");
    writeFile(apps_ / "Mine/only.plist", "only here");
    writeFile(apps_ / "loose.txt", "loose");
    // Whether the last sync date was set when each "nothing left" report came.
    std::vector<bool> dateSetAtEnd;
    onNote_ = [&](const platform::Notification& n) {
        if (n.name == SkyfoldFileDownloadedNotification && n.userInfo["filesRemaining"].intValue() < 1)
            dateSetAtEnd.push_back(manager_->lastSyncTime().has_value());
    };

    runToEnd([&] { manager_->performInitialDownload(); });
    EXPECT_EQ(dateSetAtEnd, std::vector<bool>{true});

    EXPECT_EQ(readFile(apps_ / "P1/a.plist"), "cloud a");
    EXPECT_EQ(readFile(apps_ / "P1/Sub/b.plist"), "cloud b");
    EXPECT_EQ(readFile(apps_ / "P2/c.txt"), "cloud c");
    EXPECT_TRUE(fs::is_directory(apps_ / "Empty"));
    // Local-only profiles survive the link and go up.
    EXPECT_EQ(readFile(apps_ / "Mine/only.plist"), "only here");
    EXPECT_EQ(readFile(cloud_ / "Mine/only.plist"), "only here");
    EXPECT_EQ(readFile(cloud_ / "loose.txt"), "loose");
    EXPECT_TRUE(manager_->localToCloudChanges().empty());
    EXPECT_TRUE(manager_->cloudToLocalChanges().empty());
    EXPECT_TRUE(manager_->lastMetadata().count("/Mine/only.plist"));
    EXPECT_TRUE(manager_->lastMetadata().count("/P1/Sub/b.plist"));

    // Three downloads counting the files still to come (not the folders still queued); the
    // last one leaves that to the final -1, which comes after the last sync date is set.
    // Then the local-only items go up.
    EXPECT_EQ(remaining_[SkyfoldFileDownloadedNotification], (std::vector<std::int64_t>{2, 1, -1}));
    EXPECT_EQ(remaining_[SkyfoldFileUploadedNotification].back(), 0);
    EXPECT_FALSE(notesNamed(SkyfoldMetadataUpdatedNotification).empty());
    EXPECT_TRUE(manager_->lastSyncTime().has_value());
}

// --- Scenario 3: a sync both ways ---

TEST_F(SkyfoldManagerTest, SyncPushesQueuedEditFirstThenPullsCloudChanges) {
    writeProfiles();
    runToEnd([&] { manager_->performInitialUpload(); });
    peer_->command(Value::dictionary({{"cmd", "clear_log"}}));

    writeFile(apps_ / "Alpha/trackpad.plist", "edited here");
    manager_->localFileModifiedPush((apps_ / "Alpha/trackpad.plist").string(), false);
    editInCloud("Beta/b.plist", "edited in the cloud");
    writeFile(cloud_ / "Gamma/new.plist", "new in the cloud");
    fs::remove(cloud_ / "top.txt");

    runToEnd([&] { manager_->sync(); });

    const auto c = calls();
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c.front(), "POST upload /ZorvoRemote/Alpha trackpad.plist");
    for (const auto& call : c)
        EXPECT_EQ(call.find("GET /0/files/skyfold/ZorvoRemote/Alpha/trackpad"), std::string::npos);
    EXPECT_EQ(readFile(cloud_ / "Alpha/trackpad.plist"), "edited here");
    EXPECT_EQ(readFile(apps_ / "Alpha/trackpad.plist"), "edited here");
    EXPECT_EQ(readFile(apps_ / "Beta/b.plist"), "edited in the cloud");
    EXPECT_EQ(readFile(apps_ / "Gamma/new.plist"), "new in the cloud");
    EXPECT_FALSE(fs::exists(apps_ / "top.txt"));
    EXPECT_FALSE(manager_->lastMetadata().count("/top.txt"));
    EXPECT_TRUE(manager_->localToCloudChanges().empty());

    // A local deletion that is reported removes the cloud copy and its record.
    fs::remove(apps_ / "Beta/b.plist");
    runToEnd([&] { manager_->localFileModified((apps_ / "Beta/b.plist").string()); });
    EXPECT_FALSE(fs::exists(cloud_ / "Beta/b.plist"));
    EXPECT_FALSE(manager_->lastMetadata().count("/Beta/b.plist"));
}

// --- Scenario 4: failures and the resume from the state file ---

TEST_F(SkyfoldManagerTest, RefusedUploadStaysQueuedAndANewEngineResumesIt) {
    writeProfiles();
    runToEnd([&] { manager_->performInitialUpload(); });

    writeFile(apps_ / "Beta/b.plist", "bigger than the quota");
    ASSERT_TRUE(inject({{"prefix", "/0/files/skyfold/ZorvoRemote"}, {"status", 507}, {"count", 1}}));
    runToEnd([&] { manager_->localFileModified((apps_ / "Beta/b.plist").string()); });
    EXPECT_EQ(manager_->localToCloudChanges(), std::vector<std::string>{"/Beta/b.plist"});
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0].rfind("Skyfold Error: ", 0), 0u) << alerts_[0];
    EXPECT_EQ(readFile(cloud_ / "Beta/b.plist"), "beta");

    // The state file holds the item; a new launch pushes it.
    manager_.reset();
    manager_ = SkyfoldManager::init();
    EXPECT_EQ(manager_->localToCloudChanges(), std::vector<std::string>{"/Beta/b.plist"});
    runToEnd([&] { manager_->resume(); });
    EXPECT_EQ(readFile(cloud_ / "Beta/b.plist"), "bigger than the quota");
    EXPECT_TRUE(manager_->localToCloudChanges().empty());
    EXPECT_TRUE(manager_->lastMetadata().count("/Beta/b.plist"));
}

TEST_F(SkyfoldManagerTest, EveryFailedStepReturnsToIdleWithItsItemQueued) {
    writeProfiles();
    runToEnd([&] { manager_->performInitialUpload(); });
    editInCloud("Beta/b.plist", "newer in the cloud");
    const auto recordsBefore = manager_->lastMetadata();

    // A failed listing changes nothing and the next sync works.
    ASSERT_TRUE(inject({{"prefix", "/0/metadata/skyfold/ZorvoRemote/Beta"}, {"status", 500}, {"count", 1}}));
    runToEnd([&] { manager_->sync(); });
    EXPECT_EQ(manager_->lastMetadata(), recordsBefore);
    EXPECT_TRUE(manager_->cloudToLocalChanges().empty());
    EXPECT_EQ(readFile(apps_ / "Beta/b.plist"), "beta");

    // A download the service fails is named, and the next sync asks for it again.
    ASSERT_TRUE(inject({{"prefix", "/0/files/skyfold/ZorvoRemote/Beta"}, {"status", 503}, {"count", 1}}));
    runToEnd([&] { manager_->sync(); });
    EXPECT_TRUE(manager_->deferredDownloads().count("/Beta/b.plist"));
    EXPECT_EQ(readFile(apps_ / "Beta/b.plist"), "beta");
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0].rfind("Skyfold Error: \"Beta/b.plist\" could not be downloaded from Skyfold: ", 0), 0u)
        << alerts_[0];
    EXPECT_NE(alerts_[0].find("503"), std::string::npos) << alerts_[0];
    alerts_.clear();
    // A connection lost under a download keeps the item for the next pull.
    ASSERT_TRUE(inject({{"prefix", "/0/files/skyfold/ZorvoRemote/Beta"}, {"cut_after", 5}, {"count", 1}}));
    runToEnd([&] { manager_->sync(); });
    // (Folders whose date moved as files went into them may be queued too.)
    const auto& pull = manager_->cloudToLocalChanges();
    EXPECT_NE(std::find(pull.begin(), pull.end(), "/Beta/b.plist"), pull.end());
    EXPECT_EQ(readFile(apps_ / "Beta/b.plist"), "beta");
    runToEnd([&] { manager_->resume(); });
    EXPECT_EQ(readFile(apps_ / "Beta/b.plist"), "newer in the cloud");
    EXPECT_TRUE(manager_->deferredDownloads().empty());

    // A failed confirmation keeps the upload queued.
    writeFile(apps_ / "top.txt", "top 2");
    ASSERT_TRUE(inject({{"prefix", "/0/metadata/skyfold/ZorvoRemote/top.txt"}, {"status", 500}, {"count", 1}}));
    runToEnd([&] { manager_->localFileModified((apps_ / "top.txt").string()); });
    EXPECT_EQ(manager_->localToCloudChanges(), std::vector<std::string>{"/top.txt"});
    runToEnd([&] { manager_->sync(); });
    EXPECT_TRUE(manager_->localToCloudChanges().empty());
    EXPECT_EQ(readFile(apps_ / "top.txt"), "top 2");
    EXPECT_TRUE(alerts_.empty());
}

// A service whose replies never end: a listing at wire speed, a download of a byte every 0.2 s
// (each byte restarts the idle limit; the rate floor ends it), and a download at wire speed
// with no length announced, past the bound of any file. Each fails at its bound through the
// sync's usual failure path: nothing recorded, no temporary file left, and the process's
// memory and descriptors end where they began. The trickled file is named and asked for
// again by the next sync; the file longer than any a device takes is named and that version is not
// asked for again, while a later one is.
TEST_F(SkyfoldManagerTest, EndlessRepliesFailAtTheirBoundsAndLeaveNothingBehind) {
    writeProfiles();
    runToEnd([&] { manager_->performInitialUpload(); });
    editInCloud("Beta/b.plist", "newer in the cloud");
    const auto recordsBefore = manager_->lastMetadata();
    auto temporaries = [&] {
        std::error_code ec;
        const fs::directory_iterator files(CloudRequest::downloadFolder(), ec);
        return ec ? 0 : static_cast<int>(std::distance(fs::begin(files), fs::end(files)));
    };
    zr::testing::FootprintWatch footprint;
    auto runSampling = [&](const std::function<void()>& start, double virtualSeconds = 0) {
        start();
        if (virtualSeconds > 0) {
            // Real time for the trickle to begin, then the request's clock moves on.
            ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return temporaries() > 0; }, zr::testing::kRunawaySeconds));
            platform::RunLoop::main().advance(virtualSeconds);
        }
        ASSERT_TRUE(platform::RunLoop::main().runUntil(
            [&] {
                footprint.sample();
                return manager_->backgroundTask() == ui::kUIBackgroundTaskInvalid;
            },
            60));
        platform::RunLoop::main().drain();
        EXPECT_EQ(manager_->syncState(), SkyfoldManager::kSyncStateIdle);
        EXPECT_FALSE(ui::UIApplication::sharedApplication().isNetworkActivityIndicatorVisible());
    };

    ASSERT_TRUE(inject({{"prefix", "/0/metadata/skyfold/ZorvoRemote/Beta"}, {"endless", "flood"}, {"count", 1}}));
    runSampling([&] { manager_->sync(); });
    EXPECT_EQ(manager_->lastMetadata(), recordsBefore) << "an endless listing changes nothing";
    EXPECT_TRUE(manager_->cloudToLocalChanges().empty());

    for (const char* how : {"trickle", "flood"}) {
        SCOPED_TRACE(how);
        const bool trickle = std::string(how) == "trickle";
        ASSERT_TRUE(
            inject({{"prefix", "/0/files/skyfold/ZorvoRemote/Beta"}, {"endless", how}, {"slow", 0.2}, {"count", 1}}));
        runSampling([&] { manager_->sync(); }, trickle ? CloudRequest::kRateWindow : 0);
        EXPECT_EQ(manager_->deferredDownloads().count("/Beta/b.plist") == 1, trickle)
            << "asked for again by the next sync only when it may yet arrive";
        EXPECT_EQ(manager_->refusedDownloads().count("/Beta/b.plist") == 1, !trickle);
        EXPECT_EQ(readFile(apps_ / "Beta/b.plist"), "beta");
        EXPECT_EQ(temporaries(), 0);
    }
    ASSERT_EQ(alerts_.size(), 2u);
    EXPECT_NE(alerts_[0].find("\"Beta/b.plist\" could not be downloaded from Skyfold: "), std::string::npos)
        << alerts_[0];
    EXPECT_EQ(alerts_[1], "Skyfold Error: \"Beta/b.plist\" is not downloaded from Skyfold: it is larger than the "
                          "64.0 MB a device takes from Skyfold. What this device has stays as it is.");
    alerts_.clear();
    platform::RunLoop::main().runUntil([] { return false; }, 0.3);  // the stand-in sees the hang-ups
    std::printf("[ endless replies ] descriptors %d -> peak %d -> %d; resident %.0f -> peak %.0f MiB\n",
                footprint.descriptorsAtStart, footprint.descriptorsPeak, zr::testing::openDescriptorsNow(),
                footprint.residentAtStart, footprint.residentPeak);
    EXPECT_LT(footprint.residentGrowth(), 48)
        << "MiB: a listing is kept to " << CloudRequest::kMaxReplyLength << " bytes; a download goes to its file";
    EXPECT_LE(zr::testing::openDescriptorsNow(), footprint.descriptorsAtStart + 2)
        << "connections kept for reuse at most";
    EXPECT_TRUE(alerts_.empty());

    // That version is not asked for again; the next one is.
    peer_->command(Value::dictionary({{"cmd", "clear_log"}}));
    runToEnd([&] { manager_->sync(); });
    for (const auto& c : calls()) EXPECT_EQ(c.find("GET /0/files/"), std::string::npos) << c;
    EXPECT_TRUE(alerts_.empty());
    editInCloud("Beta/b.plist", "mended in the cloud");
    runToEnd([&] { manager_->sync(); });
    EXPECT_EQ(readFile(apps_ / "Beta/b.plist"), "mended in the cloud") << "the service mended, the pull goes on";
    EXPECT_TRUE(manager_->refusedDownloads().empty());
}

// --- Slow links: a request ends by its pace, never by its total time ---

// The size of the download's body so far (-1: no download is under way). It is written outside
// the profile folder, and only a whole file reaches it.
static std::int64_t downloadedSoFar() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(CloudRequest::downloadFolder(), ec))
        return static_cast<std::int64_t>(e.file_size());
    return -1;
}

// A 7 MB profile file arriving steadily at about 130 kbit/s: 44 pieces of 162 500 bytes, ten
// seconds of the request's clock apiece, the stand-in sending each piece only when the test
// lets it go. It takes 440 s, far past what a fixed deadline of 300 s allowed, and arrives
// whole, with nobody told of anything.
TEST_F(SkyfoldManagerTest, ASlowSteadyDownloadFinishesHoweverLongItTakes) {
    std::string content(7'000'000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    writeFile(cloud_ / "Slow/seven.plist", content);
    constexpr std::int64_t kPiece = 162'500;  // ten seconds at 130 kbit/s
    ASSERT_TRUE(inject({{"prefix", "/0/files/skyfold/ZorvoRemote/Slow/seven.plist"}, {"paced", kPiece}, {"count", 1}}));
    auto& loop = platform::RunLoop::main();
    const auto started = clock_->now();
    manager_->performInitialDownload();
    const auto size = static_cast<std::int64_t>(content.size());
    for (std::int64_t arrived = kPiece; arrived < size + kPiece; arrived += kPiece) {
        peer_->command(Value::dictionary({{"cmd", "release"}, {"pieces", 1}}));
        ASSERT_TRUE(loop.runUntil(
            [&] {
                return arrived >= size ? fs::exists(apps_ / "Slow/seven.plist")
                                       : downloadedSoFar() == arrived;
            },
            zr::testing::kRunawaySeconds))
            << "at " << arrived << " bytes the download was " << downloadedSoFar();
        if (arrived < size) loop.advance(10);
    }
    runToEnd([] {});
    const double took = platform::secondsFromNanos(clock_->now() - started);
    std::printf("[ slow download ] %lld bytes over %.0f s of the request's clock\n", static_cast<long long>(size), took);
    EXPECT_GT(took, 300);
    EXPECT_EQ(readFile(apps_ / "Slow/seven.plist"), content);
    EXPECT_EQ(downloadedSoFar(), -1) << "no temporary file left";
    EXPECT_TRUE(manager_->cloudToLocalChanges().empty());
    EXPECT_TRUE(alerts_.empty());
}

// Beside it, a download that stops (its first piece, then silence) and one that trickles under
// the floor (100 bytes every 30 s, each piece in time for the idle limit): each ends on the
// request's clock and is named in the alert the person sees; once the service sends again, the
// next sync asks for it again and brings the file.
TEST_F(SkyfoldManagerTest, ASilentOrTricklingDownloadEndsAndIsNamed) {
    writeProfiles();
    runToEnd([&] { manager_->performInitialUpload(); });
    const struct {
        const char* what;
        int pieceEvery;  // seconds of the request's clock between pieces; 0: none comes
        double endsWithin;
        const char* why;
    } rows[] = {
        {"silent", 0, CloudRequest::kIdleTimeout, "Nothing arrived or left for 60 seconds."},
        {"trickling", 30, CloudRequest::kRateWindow, "Only 200 bytes moved in 60 seconds, fewer than 1024 a second."},
    };
    auto& loop = platform::RunLoop::main();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        alerts_.clear();
        editInCloud("Beta/b.plist", std::string(20000, 'n'));
        ASSERT_TRUE(inject({{"prefix", "/0/files/skyfold/ZorvoRemote/Beta/b.plist"}, {"paced", 100}, {"count", 1}}));
        manager_->sync();
        // The head and the first piece, then the pace of the row.
        std::int64_t arrived = 0;
        const auto nextPiece = [&] {
            peer_->command(Value::dictionary({{"cmd", "release"}, {"pieces", 1}}));
            arrived += 100;
            return loop.runUntil([&] { return downloadedSoFar() == arrived; }, zr::testing::kRunawaySeconds);
        };
        ASSERT_TRUE(nextPiece());
        const auto headAt = clock_->now();
        while (manager_->backgroundTask() != ui::kUIBackgroundTaskInvalid &&
               platform::secondsFromNanos(clock_->now() - headAt) < 600) {
            if (row.pieceEvery == 0) {
                loop.advance(1);
                continue;
            }
            loop.advance(row.pieceEvery);
            if (manager_->backgroundTask() != ui::kUIBackgroundTaskInvalid) ASSERT_TRUE(nextPiece());
        }
        const double endedAfter = platform::secondsFromNanos(clock_->now() - headAt);
        EXPECT_LE(endedAfter, row.endsWithin + 1);
        runToEnd([] {});
        ASSERT_EQ(alerts_.size(), 1u);
        EXPECT_EQ(alerts_[0], std::string("Skyfold Error: \"Beta/b.plist\" could not be downloaded from Skyfold: ") +
                                  row.why + " The next sync tries again.");
        EXPECT_EQ(readFile(apps_ / "Beta/b.plist"), "beta") << "what the device had stays";
        EXPECT_EQ(downloadedSoFar(), -1);
        EXPECT_TRUE(manager_->deferredDownloads().count("/Beta/b.plist"));
        peer_->command(Value::dictionary({{"cmd", "clear_injections"}}));
    }
    runToEnd([&] { manager_->sync(); });
    EXPECT_EQ(readFile(apps_ / "Beta/b.plist"), std::string(20000, 'n'));
}

// A file of 64 MiB, the largest synced, crawling in at 1.1 KB a second: it is named, with its
// length, the moment it is asked for, and then every second while bytes come, though its
// percent stays 0 for ten minutes; bytes that come within the second add no report.
TEST_F(SkyfoldManagerTest, AFileOnItsWayIsReportedAsItCrawlsIn) {
    const std::string content(CloudRequest::kMaxDownloadLength, 'c');
    writeFile(cloud_ / "Slow/film.plist", content);
    constexpr std::int64_t kPiece = 1126;  // a second of 1.1 KB/s
    ASSERT_TRUE(inject({{"prefix", "/0/files/skyfold/ZorvoRemote/Slow/film.plist"}, {"paced", kPiece}, {"count", 1}}));
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;  // {bytes, total}
    onNote_ = [&](const platform::Notification& n) {
        if (n.name != SkyfoldFileDownloadingNotification) return;
        EXPECT_EQ(n.userInfo["path"].stringValue(), "/Slow/film.plist");
        reports.emplace_back(n.userInfo["bytes"].intValue(), n.userInfo["total"].intValue());
    };
    auto& loop = platform::RunLoop::main();
    manager_->performInitialDownload();
    ASSERT_TRUE(loop.runUntil([&] { return !reports.empty(); }, zr::testing::kRunawaySeconds)) << "the file was never named";
    using Report = std::pair<std::int64_t, std::int64_t>;
    const std::int64_t total = content.size();
    EXPECT_EQ(reports, (std::vector<Report>{{0, total}})) << "named before a byte of it came";
    EXPECT_EQ(skyfoldDownloadText(Value::dictionary({{"path", "/Slow/film.plist"}, {"bytes", 0}, {"total", total}})),
              "film.plist, 0% (0 bytes of 64.0 MB)");
    for (int second = 1; second <= 3; ++second) {
        loop.advance(1);
        peer_->command(Value::dictionary({{"cmd", "release"}, {"pieces", 1}}));
        ASSERT_TRUE(loop.runUntil([&] { return reports.size() == static_cast<std::size_t>(second + 1); }, zr::testing::kRunawaySeconds))
            << "second " << second << ": " << reports.size() << " reports";
        EXPECT_EQ(reports.back(), Report(second * kPiece, total));
    }
    // A piece within the same second and the same percent: nothing new to say yet.
    peer_->command(Value::dictionary({{"cmd", "release"}, {"pieces", 1}}));
    ASSERT_TRUE(loop.runUntil([&] { return downloadedSoFar() == 4 * kPiece; }, zr::testing::kRunawaySeconds));
    loop.drain();
    EXPECT_EQ(reports.size(), 4u);
    // The rest comes at once: each percent is reported, the last at 100.
    peer_->command(Value::dictionary({{"cmd", "clear_injections"}}));
    runToEnd([] {});
    onNote_ = nullptr;
    EXPECT_EQ(reports.back(), Report(total, total));
    EXPECT_GE(reports.size(), 4u + 100u);
    EXPECT_TRUE(fs::file_size(apps_ / "Slow/film.plist") == content.size());
}

// The first sync after linking, to a cloud whose one file crawls in at 32 KiB every 30 s, just
// above the rate floor (a megabyte takes a quarter of an hour of the request's clock). The
// phone's own profiles do not wait behind it: they go up while its first pieces arrive, and so
// does a profile edited meanwhile; the file then arrives whole, and the strip's counts end in
// "Finished!" both ways.
TEST_F(SkyfoldManagerTest, UploadsGoUpWhileADownloadCrawls) {
    writeProfiles();
    std::string content(1 << 20, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + (i * 11 + i / 509) % 26);
    writeFile(cloud_ / "Slow/film.plist", content);
    constexpr std::int64_t kPiece = 32 << 10;
    constexpr double kEvery = 30;  // inside the idle limit
    static_assert(kPiece / kEvery > CloudRequest::kMinimumRate && kEvery < CloudRequest::kIdleTimeout);
    ASSERT_TRUE(inject({{"prefix", "/0/files/skyfold/ZorvoRemote/Slow/film.plist"}, {"paced", kPiece}, {"count", 1}}));
    auto& loop = platform::RunLoop::main();
    const auto inCloud = [&](const char* relative, const std::string& content) {
        return fs::exists(cloud_ / relative) && readFile(cloud_ / relative) == content;
    };
    const auto profilesUp = [&] {
        return inCloud("Alpha/trackpad.plist", "alpha trackpad") && inCloud("Alpha/Pads/pad1.plist", "pad one") &&
               inCloud("Beta/b.plist", "beta") && inCloud("top.txt", "top");
    };
    std::int64_t arrived = 0;
    const auto nextPiece = [&] {
        peer_->command(Value::dictionary({{"cmd", "release"}, {"pieces", 1}}));
        arrived = std::min<std::int64_t>(arrived + kPiece, static_cast<std::int64_t>(content.size()));
        return loop.runUntil(
            [&] { return arrived == static_cast<std::int64_t>(content.size()) || downloadedSoFar() == arrived; }, zr::testing::kRunawaySeconds);
    };

    const auto started = clock_->now();
    manager_->performInitialDownload();
    ASSERT_TRUE(nextPiece());
    ASSERT_TRUE(loop.runUntil([&] { return profilesUp() && !manager_->pushingAlongsidePull(); }, zr::testing::kRunawaySeconds))
        << "the profiles wait behind the download";
    std::printf("[ crawling download ] the profiles are up after %.0f s of the request's clock, %lld of %zu bytes "
                "of the download in\n",
                platform::secondsFromNanos(clock_->now() - started), static_cast<long long>(downloadedSoFar()),
                content.size());
    EXPECT_TRUE(manager_->localToCloudChanges().empty());
    EXPECT_EQ(manager_->syncState(), SkyfoldManager::kSyncStatePulling);
    EXPECT_EQ(downloadedSoFar(), kPiece) << "the download still crawls";

    // An edit while it crawls goes up too. (The request's clock moves only while no upload is
    // out, so that the pace measured is the download's alone.)
    loop.advance(kEvery);
    ASSERT_TRUE(nextPiece());
    writeFile(apps_ / "Beta/b.plist", "edited while the film came");
    manager_->localFileModified((apps_ / "Beta/b.plist").string());
    ASSERT_TRUE(loop.runUntil(
        [&] { return inCloud("Beta/b.plist", "edited while the film came") && !manager_->pushingAlongsidePull(); },
        30));
    EXPECT_EQ(downloadedSoFar(), 2 * kPiece);

    while (arrived < static_cast<std::int64_t>(content.size())) {
        loop.advance(kEvery);
        ASSERT_TRUE(nextPiece()) << "at " << arrived << " bytes the download was " << downloadedSoFar();
    }
    runToEnd([] {});
    EXPECT_TRUE(readFile(apps_ / "Slow/film.plist") == content);
    EXPECT_TRUE(inCloud("Beta/b.plist", "edited while the film came"));
    EXPECT_TRUE(inCloud("Alpha/Pads/pad1.plist", "pad one"));
    EXPECT_EQ(readFile(apps_ / "Beta/b.plist"), "edited while the film came");
    EXPECT_TRUE(manager_->localToCloudChanges().empty());
    EXPECT_TRUE(manager_->cloudToLocalChanges().empty());
    EXPECT_EQ(remaining_[SkyfoldFileDownloadedNotification].back(), -1);
    EXPECT_EQ(remaining_[SkyfoldFileUploadedNotification].back(), 0);
    EXPECT_TRUE(alerts_.empty());
}

// --- A quit in the middle of a download ---

// The application quits while a 2 MB file comes down, and is launched again. What a kill leaves
// of the body stays where it was written (kept here by a link of its own: dropping the engine,
// unlike a kill, removes it); an earlier version had left one in the profile folder, which a
// sync had sent up. The launch removes both before the first sync, and that sync brings the
// file whole: nothing partial is in the profile folder or goes up, and the earlier version's
// leftover goes from the cloud too.
TEST_F(SkyfoldManagerTest, ADownloadCutByAQuitNeverReachesTheSync) {
    writeProfiles();
    writeFile(apps_ / "Beta/.cloud-download-Xy12Ab", "half of an earlier download");
    runToEnd([&] { manager_->performInitialUpload(); });
    ASSERT_TRUE(fs::exists(cloud_ / "Beta/.cloud-download-Xy12Ab")) << "as an earlier version synced it";
    std::string content(2'000'000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + (i * 13 + i / 997) % 26);
    writeFile(cloud_ / "Slow/two.plist", content);
    constexpr std::int64_t kPiece = 100'000;
    ASSERT_TRUE(inject({{"prefix", "/0/files/skyfold/ZorvoRemote/Slow/two.plist"}, {"paced", kPiece}, {"count", 1}}));
    const auto filesIn = [](const fs::path& folder) {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(folder)) out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto before = filesIn(apps_);
    manager_->sync();
    auto& loop = platform::RunLoop::main();
    for (int piece = 1; piece <= 3; ++piece) {
        peer_->command(Value::dictionary({{"cmd", "release"}, {"pieces", 1}}));
        ASSERT_TRUE(loop.runUntil([&] { return downloadedSoFar() == piece * kPiece; }, zr::testing::kRunawaySeconds));
    }
    EXPECT_EQ(filesIn(apps_), before) << "the body is written outside the profile folder";
    const auto folder = CloudRequest::downloadFolder();
    const fs::path written = fs::directory_iterator(folder)->path();
    fs::create_hard_link(written, folder / "download-cut-by-a-kill");

    // The quit (the engine, held by its background task, goes with the application), and the
    // next launch on the same home.
    manager_.reset();
    ui::UIApplication::resetForTesting();
    peer_->command(Value::dictionary({{"cmd", "clear_injections"}}));
    loop.drain();
    ASSERT_EQ(fs::file_size(folder / "download-cut-by-a-kill"), static_cast<std::uintmax_t>(3 * kPiece));
    peer_->command(Value::dictionary({{"cmd", "clear_log"}}));
    SkyfoldManager::installAtLaunch();
    manager_ = SkyfoldManager::defaultManager();
    EXPECT_FALSE(fs::exists(folder)) << "removed before the first sync";
    EXPECT_FALSE(fs::exists(apps_ / "Beta/.cloud-download-Xy12Ab"));
    runToEnd([] {});  // the launch's resume sends up the leftover's deletion
    runToEnd([&] { manager_->sync(); });

    EXPECT_TRUE(readFile(apps_ / "Slow/two.plist") == content);
    for (const auto& c : calls()) EXPECT_EQ(c.find("upload"), std::string::npos) << c;
    for (const auto& e : fs::recursive_directory_iterator(cloud_))
        EXPECT_EQ(e.path().filename().string().find("download"), std::string::npos) << e.path();
    for (const auto& e : fs::recursive_directory_iterator(apps_))
        EXPECT_EQ(e.path().filename().string().find("download"), std::string::npos) << e.path();
    EXPECT_EQ(downloadedSoFar(), -1);
    EXPECT_TRUE(alerts_.empty());
    SkyfoldManager::saveShared();
    setLocalChangeReporter({});
}

// --- The disk's free-space reserve ---

// A cloud of two new files, one larger than the room the disk has beside the reserve every
// stored upload keeps (a disk of the test's own, so that other work on the machine cannot
// change the verdict). The other arrives; the large one is named once, saying why, what the
// device has stays, and the count shown never has it coming. A file the sync's own listing
// sized is not even asked for; one queued by an earlier run (its size unknown until its reply
// announces it) is refused at the reply's head. A second sync names nothing again; with room
// again, the next sync brings it.
TEST_F(SkyfoldManagerTest, ADownloadThatWouldBreakTheDiskReserveIsNamedOnceAndTheRestArrives) {
    writeProfiles();
    runToEnd([&] { manager_->performInitialUpload(); });
    editInCloud("Beta/b.plist", std::string(20'000, 'n'));
    writeFile(cloud_ / "Beta/small.plist", "small and new");
    const std::string named =
        "Skyfold Error: \"Beta/b.plist\" could not be downloaded from Skyfold: There is not enough room on this "
        "device: it takes 19.5 KB, and only 9.8 KB can be written while keeping 64.0 MB of the disk free. The next "
        "sync tries again.";
    const auto asked = [&](const std::string& relative) {
        const auto all = calls();
        return std::count(all.begin(), all.end(), "GET /0/files/skyfold/ZorvoRemote/" + relative);
    };
    {
        const test::ScopedDownloadRoom disk(10'000);
        for (const int run : {1, 2}) {
            SCOPED_TRACE(run == 1 ? "first sync" : "second sync");
            alerts_.clear();
            remaining_.clear();
            peer_->command(Value::dictionary({{"cmd", "clear_log"}}));
            runToEnd([&] { manager_->sync(); });
            EXPECT_EQ(alerts_, run == 1 ? std::vector<std::string>{named} : std::vector<std::string>{});
            EXPECT_EQ(readFile(apps_ / "Beta/small.plist"), "small and new");
            EXPECT_EQ(asked("Beta/small.plist"), run == 1 ? 1 : 0);
            EXPECT_EQ(asked("Beta/b.plist"), 0);
            EXPECT_EQ(readFile(apps_ / "Beta/b.plist"), "beta");
            EXPECT_EQ(downloadedSoFar(), -1);
            // The strip: one file still to come after the first arrived or the large one was
            // set aside, then the end of the pull; never the large one as still coming.
            const std::vector<std::int64_t> shown = run == 1 ? std::vector<std::int64_t>{1, -1}
                                                             : std::vector<std::int64_t>{-1};
            EXPECT_EQ(remaining_[SkyfoldFileDownloadedNotification], shown);
            EXPECT_TRUE(manager_->deferredDownloads().count("/Beta/b.plist"));
            EXPECT_TRUE(manager_->cloudToLocalChanges().empty());
        }

        // An earlier run left it queued and never named it: the next launch asks, and the
        // reply's head says how long it is.
        auto state = SkyfoldState::read(SkyfoldManager::stateFilePath());
        ASSERT_TRUE(state);
        state->cloudToLocalChanges = {"/Beta/b.plist"};
        state->deferredDownloads.clear();
        ASSERT_TRUE(state->write(SkyfoldManager::stateFilePath()));
        manager_ = SkyfoldManager::init();
        alerts_.clear();
        remaining_.clear();
        peer_->command(Value::dictionary({{"cmd", "clear_log"}}));
        runToEnd([&] { manager_->resume(); });
        EXPECT_EQ(alerts_, std::vector<std::string>{named});
        EXPECT_EQ(asked("Beta/b.plist"), 1);
        EXPECT_EQ(readFile(apps_ / "Beta/b.plist"), "beta");
        EXPECT_EQ(downloadedSoFar(), -1);
        EXPECT_EQ(remaining_[SkyfoldFileDownloadedNotification], std::vector<std::int64_t>{-1});
    }
    alerts_.clear();
    runToEnd([&] { manager_->sync(); });
    EXPECT_EQ(readFile(apps_ / "Beta/b.plist"), std::string(20'000, 'n'));
    EXPECT_TRUE(alerts_.empty());
    EXPECT_TRUE(manager_->deferredDownloads().empty());
}

// --- The size bound, the same both ways ---

// A profile file of 70 MB, larger than the 64 MB any device downloads. On the device that has
// it, it is not sent up: the alert names it and says why, it stays where it is, and later syncs
// neither send it nor say it again. On a device whose cloud holds such a file (put there by an
// earlier version), it is named once and never asked for, not at the next sync nor after a new
// launch, and the rest of the sync arrives; a smaller version of it later comes down.
TEST_F(SkyfoldManagerTest, AFileLargerThanAnyDeviceTakesIsNeitherSentNorAskedFor) {
    constexpr std::uintmax_t k70MB = std::uintmax_t{70} << 20;
    writeProfiles();
    writeFile(apps_ / "Alpha/video.plist", "");
    fs::resize_file(apps_ / "Alpha/video.plist", k70MB);
    runToEnd([&] { manager_->performInitialUpload(); });
    for (const auto& c : calls()) EXPECT_EQ(c.find("video.plist"), std::string::npos) << c;
    EXPECT_EQ(alerts_, std::vector<std::string>{
                           "Skyfold Error: \"Alpha/video.plist\" is not synced: at 70.0 MB it is larger than the "
                           "64.0 MB a device takes from Skyfold, so no other device could have it. It stays on this "
                           "device."});
    EXPECT_EQ(fs::file_size(apps_ / "Alpha/video.plist"), k70MB);
    EXPECT_FALSE(fs::exists(cloud_ / "Alpha/video.plist"));
    EXPECT_EQ(readFile(cloud_ / "Alpha/trackpad.plist"), "alpha trackpad") << "the rest went up";
    EXPECT_EQ(manager_->setAside(), std::vector<std::string>{"/Alpha/video.plist"});
    alerts_.clear();
    peer_->command(Value::dictionary({{"cmd", "clear_log"}}));
    runToEnd([&] { manager_->sync(); });
    for (const auto& c : calls()) EXPECT_EQ(c.find("video.plist"), std::string::npos) << c;
    EXPECT_TRUE(alerts_.empty());
    EXPECT_EQ(fs::file_size(apps_ / "Alpha/video.plist"), k70MB);

    // The other way: the cloud has one.
    writeFile(cloud_ / "Gamma/film.plist", "");
    fs::resize_file(cloud_ / "Gamma/film.plist", k70MB);
    writeFile(cloud_ / "Gamma/small.plist", "small");
    peer_->command(Value::dictionary({{"cmd", "clear_log"}}));
    runToEnd([&] { manager_->sync(); });
    EXPECT_EQ(alerts_, std::vector<std::string>{
                           "Skyfold Error: \"Gamma/film.plist\" is not downloaded from Skyfold: at 70.0 MB it is "
                           "larger than the 64.0 MB a device takes from Skyfold. What this device has stays as it "
                           "is."});
    for (const auto& c : calls()) EXPECT_EQ(c.find("GET /0/files/skyfold/ZorvoRemote/Gamma/film"), std::string::npos) << c;
    EXPECT_EQ(readFile(apps_ / "Gamma/small.plist"), "small");
    EXPECT_FALSE(fs::exists(apps_ / "Gamma/film.plist"));
    EXPECT_EQ(downloadedSoFar(), -1);
    EXPECT_TRUE(manager_->cloudToLocalChanges().empty());
    EXPECT_EQ(fs::file_size(cloud_ / "Gamma/film.plist"), k70MB) << "the cloud's copy is left alone";
    alerts_.clear();
    for (const bool relaunch : {false, true}) {
        SCOPED_TRACE(relaunch ? "after a new launch" : "the next sync");
        if (relaunch) manager_ = SkyfoldManager::init();
        peer_->command(Value::dictionary({{"cmd", "clear_log"}}));
        runToEnd([&] { manager_->sync(); });
        for (const auto& c : calls()) EXPECT_EQ(c.find("GET /0/files/"), std::string::npos) << c;
        EXPECT_TRUE(alerts_.empty());
        EXPECT_FALSE(fs::exists(apps_ / "Gamma/film.plist"));
    }
    editInCloud("Gamma/film.plist", "a smaller cut");
    runToEnd([&] { manager_->sync(); });
    EXPECT_EQ(readFile(apps_ / "Gamma/film.plist"), "a smaller cut");
    EXPECT_TRUE(manager_->refusedDownloads().empty());
    EXPECT_TRUE(alerts_.empty());
}

// A file one byte over the bound, either way: the alert shows its size and the bound apart.
TEST_F(SkyfoldManagerTest, AFileOneByteOverTheBoundReadsAsOver) {
    const auto over = static_cast<std::uintmax_t>(CloudRequest::kMaxDownloadLength) + 1;
    writeProfiles();
    writeFile(apps_ / "Alpha/over.plist", "");
    fs::resize_file(apps_ / "Alpha/over.plist", over);
    runToEnd([&] { manager_->performInitialUpload(); });
    writeFile(cloud_ / "Gamma/over.plist", "");
    fs::resize_file(cloud_ / "Gamma/over.plist", over);
    runToEnd([&] { manager_->sync(); });
    EXPECT_EQ(alerts_,
              (std::vector<std::string>{
                  "Skyfold Error: \"Alpha/over.plist\" is not synced: at 64.0 MB (67108865 bytes) it is larger than "
                  "the 64.0 MB (67108864 bytes) a device takes from Skyfold, so no other device could have it. It "
                  "stays on this device.",
                  "Skyfold Error: \"Gamma/over.plist\" is not downloaded from Skyfold: at 64.0 MB (67108865 bytes) "
                  "it is larger than the 64.0 MB (67108864 bytes) a device takes from Skyfold. What this device has "
                  "stays as it is."}));
    EXPECT_FALSE(fs::exists(cloud_ / "Alpha/over.plist"));
    EXPECT_FALSE(fs::exists(apps_ / "Gamma/over.plist"));
}

// Beside it, a file of exactly the bound goes up from this device, and a new version of that
// size, written in the cloud by another, comes down whole.
TEST_F(SkyfoldManagerTest, AFileOfTheLargestSizeGoesUpAndComesDown) {
    const auto largest = static_cast<std::size_t>(CloudRequest::kMaxDownloadLength);
    std::string content(largest, '\0');
    for (std::size_t i = 0; i < largest; i += 4096) content[i] = static_cast<char>('A' + (i / 4096) % 26);
    writeFile(apps_ / "Alpha/largest.plist", content);
    runToEnd([&] { manager_->performInitialUpload(); });
    EXPECT_TRUE(alerts_.empty());
    ASSERT_EQ(fs::file_size(cloud_ / "Alpha/largest.plist"), largest);
    EXPECT_TRUE(readFile(cloud_ / "Alpha/largest.plist") == content);

    for (std::size_t i = 1; i < largest; i += 4096) content[i] = 'z';
    editInCloud("Alpha/largest.plist", content);
    runToEnd([&] { manager_->sync(); });
    EXPECT_TRUE(alerts_.empty());
    EXPECT_TRUE(readFile(apps_ / "Alpha/largest.plist") == content);
    EXPECT_TRUE(manager_->refusedDownloads().empty());
}

TEST_F(SkyfoldManagerTest, ExistingCloudFolderIsSkippedWithoutRecord) {
    manager_->setCloudBasePath("/ZorvoRemote");
    fs::create_directories(cloud_ / "Gamma");
    // Only the base folder is queued, and it exists already: skipped, no record.
    runToEnd([&] { manager_->performInitialUpload(); });
    EXPECT_TRUE(manager_->lastMetadata().empty());
    writeFile(apps_ / "Gamma/g.plist", "g");
    runToEnd([&] { manager_->localFolderAdded((apps_ / "Gamma").string()); });
    EXPECT_FALSE(manager_->lastMetadata().count("/Gamma"));
    EXPECT_TRUE(manager_->lastMetadata().count("/Gamma/g.plist"));
    EXPECT_EQ(readFile(cloud_ / "Gamma/g.plist"), "g");
    EXPECT_TRUE(manager_->localToCloudChanges().empty());
}

// --- Scenario 5: safety ---

TEST_F(SkyfoldManagerTest, HostilePathsFromTheServiceTouchNothingOutsideTheProfileFolder) {
    const fs::path documents = home_->root() / "Documents";
    writeFile(documents / "evil.txt", "keep me");
    writeFile(documents / "AppsOld/x", "keep me too");
    writeFile(apps_ / "Mine/only.plist", "mine");
    writeFile(cloud_ / "ok.txt", "fine");
    fs::create_directories(cloud_ / "Mine");
    writeFile(cloud_ / "Mine/only.plist", "mine");
    runToEnd([&] { manager_->performInitialDownload(); });
    ASSERT_EQ(readFile(apps_ / "ok.txt"), "fine");

    const auto item = [](const std::string& path, bool dir, long long revision) {
        return Value::dictionary({{"path", path}, {"is_dir", dir}, {"revision", revision}, {"bytes", 4},
                                  {"modified", "Sat, 21 Aug 2010 22:31:20 +0000"}, {"is_deleted", false}});
    };
    const Value listing = Value::dictionary(
        {{"path", "/ZorvoRemote"},
         {"is_dir", true},
         {"revision", 1},
         {"contents", Value::array({item("/ZorvoRemote/../evil.txt", false, 99), item("/ZorvoRemoteOld/x", false, 99),
                                    item("/Other/y", false, 99), item("/ZorvoRemote/", true, 99),
                                    item("/ZorvoRemote/Mine/../../evil.txt", false, 99),
                                    item("/ZorvoRemote/./ok.txt", false, 99), item("/ZorvoRemote//ok.txt", false, 99),
                                    item("/ZorvoRemote/Mine", true, 1), item("/ZorvoRemote/ok.txt", false, 1)})}});
    ASSERT_TRUE(
        inject({{"prefix", "/0/metadata/skyfold/ZorvoRemote"}, {"status", 200}, {"body", listing}, {"count", 1}}));
    runToEnd([&] { manager_->sync(); });

    EXPECT_EQ(readFile(documents / "evil.txt"), "keep me");
    EXPECT_EQ(readFile(documents / "AppsOld/x"), "keep me too");
    EXPECT_TRUE(fs::exists(apps_));
    for (const auto& c : calls()) EXPECT_EQ(c.find("evil"), std::string::npos) << c;
    for (const auto& [k, r] : manager_->lastMetadata()) EXPECT_EQ(k.find(".."), std::string::npos) << k;
    // The listing no longer names /Mine/only.plist: the sync mirrors that, inside the folder.
    EXPECT_EQ(readFile(apps_ / "ok.txt"), "fine");

    // Local reports outside the folder are ignored.
    manager_->localFileModifiedPush((documents / "AppsOld/x").string(), false);
    manager_->localFileModifiedPush((apps_ / "../evil.txt").string(), false);
    EXPECT_TRUE(manager_->localToCloudChanges().empty());

    // A listing that is a file instead of a folder deletes nothing.
    ASSERT_TRUE(inject({{"prefix", "/0/metadata/skyfold/ZorvoRemote"},
                        {"status", 200},
                        {"body", item("/ZorvoRemote", false, 5)},
                        {"count", 1}}));
    runToEnd([&] { manager_->sync(); });
    EXPECT_EQ(readFile(apps_ / "ok.txt"), "fine");
}

TEST_F(SkyfoldManagerTest, ProfileAddedDuringACrawlSurvivesAndGoesUp) {
    writeFile(cloud_ / "P1/a.plist", "a");
    writeFile(cloud_ / "P2/b.plist", "b");
    runToEnd([&] { manager_->performInitialDownload(); });

    // The profile appears right after the base folder was listed, before its
    // local folders are compared (as an archive unpacked then would).
    bool added = false;
    onNote_ = [&](const platform::Notification& n) {
        if (added || n.name != SkyfoldMetadataUpdatedNotification) return;
        added = true;
        writeFile(apps_ / "Unpacked/trackpad.plist", "unpacked");
        writeFile(apps_ / "Unpacked/Pads/p.plist", "pad");
        manager_->localFolderAdded((apps_ / "Unpacked").string());
        writeFile(apps_ / "P1/new.plist", "reported file");
        manager_->localFileModified((apps_ / "P1/new.plist").string());
    };
    runToEnd([&] { manager_->sync(); });
    ASSERT_TRUE(added);
    EXPECT_EQ(readFile(apps_ / "Unpacked/trackpad.plist"), "unpacked");
    EXPECT_EQ(readFile(apps_ / "Unpacked/Pads/p.plist"), "pad");
    EXPECT_EQ(readFile(apps_ / "P1/new.plist"), "reported file");
    // ...and was pushed after the pull.
    EXPECT_EQ(readFile(cloud_ / "Unpacked/Pads/p.plist"), "pad");
    EXPECT_EQ(readFile(cloud_ / "P1/new.plist"), "reported file");
    EXPECT_TRUE(manager_->localToCloudChanges().empty());

    // An item never reported and never synced (copied in while the application was closed) is
    // not removed by the next sync: the cloud never had it, so it goes up.
    onNote_ = nullptr;
    writeFile(apps_ / "Stray/s.plist", "stray");
    runToEnd([&] { manager_->sync(); });
    EXPECT_EQ(readFile(apps_ / "Stray/s.plist"), "stray");
    EXPECT_EQ(readFile(cloud_ / "Stray/s.plist"), "stray");
    EXPECT_TRUE(fs::exists(apps_ / "Unpacked/trackpad.plist"));
    // Once synced, it goes when the cloud no longer has it (deleted from another device).
    fs::remove_all(cloud_ / "Stray");
    runToEnd([&] { manager_->sync(); });
    EXPECT_FALSE(fs::exists(apps_ / "Stray"));
}

TEST_F(SkyfoldManagerTest, ItemFlaggedDeletedInTheListingIsRemovedLocallyNotDownloaded) {
    writeFile(cloud_ / "gone.txt", "old");
    writeFile(cloud_ / "kept.txt", "kept");
    runToEnd([&] { manager_->performInitialDownload(); });
    ASSERT_EQ(readFile(apps_ / "gone.txt"), "old");
    // The listing flags gone.txt deleted and names kept.txt unchanged.
    const auto kept = manager_->lastMetadata().at("/kept.txt");
    const auto item = [](const std::string& path, bool deleted, std::int64_t revision, platform::Date modified) {
        return Value::dictionary({{"path", path}, {"is_dir", false}, {"revision", revision}, {"is_deleted", deleted},
                                  {"modified", CloudMetadata::stringFromDate(modified)}});
    };
    const Value listing = Value::dictionary(
        {{"path", "/ZorvoRemote"},
         {"is_dir", true},
         {"contents", Value::array({item("/ZorvoRemote/gone.txt", true, 1, platform::Date{0}),
                                    item("/ZorvoRemote/kept.txt", false, kept.revision, *kept.modifiedDate)})}});
    ASSERT_TRUE(
        inject({{"prefix", "/0/metadata/skyfold/ZorvoRemote"}, {"status", 200}, {"body", listing}, {"count", 1}}));
    peer_->command(Value::dictionary({{"cmd", "clear_log"}}));
    remaining_.clear();
    runToEnd([&] { manager_->sync(); });
    EXPECT_FALSE(fs::exists(apps_ / "gone.txt"));
    // A pull that only removes posts only its final count.
    EXPECT_EQ(remaining_[SkyfoldFileDownloadedNotification], std::vector<std::int64_t>{-1});
    EXPECT_FALSE(manager_->lastMetadata().count("/gone.txt"));
    EXPECT_EQ(readFile(apps_ / "kept.txt"), "kept");
    EXPECT_EQ(calls(), std::vector<std::string>{"GET /0/metadata/skyfold/ZorvoRemote"});
}

TEST_F(SkyfoldManagerTest, ResetDuringASyncCancelsItAndNothingComesBack) {
    writeProfiles();
    runToEnd([&] { manager_->performInitialUpload(); });
    editInCloud("top.txt", "newer");
    runToEnd([&] {
        manager_->sync();
        manager_->reset();
    });
    EXPECT_TRUE(manager_->lastMetadata().empty());
    EXPECT_TRUE(manager_->cloudToLocalChanges().empty());
    EXPECT_FALSE(manager_->lastSyncTime().has_value());
    EXPECT_EQ(readFile(apps_ / "top.txt"), "top");
    // The engine takes work again.
    runToEnd([&] { manager_->sync(); });
    EXPECT_EQ(readFile(apps_ / "top.txt"), "newer");
}

// The user unlinks while a download and an upload beside it are both out: the engine settles
// once both have answered, whichever comes first, and nothing of the cancelled sync counts as
// a finished one.
TEST_F(SkyfoldManagerTest, ResetWhileADownloadAndAnUploadAreOutSettlesOnceBothAnswer) {
    writeProfiles();
    constexpr std::int64_t kPiece = 32 << 10;
    writeFile(cloud_ / "Slow/film.plist", std::string(2 * kPiece, 'f'));
    ASSERT_TRUE(inject({{"prefix", "/0/files/skyfold/ZorvoRemote/Slow/film.plist"}, {"paced", kPiece}, {"count", 1}}));
    ASSERT_TRUE(inject({{"prefix", "/0/fileops/create_folder"}, {"delay", 1.0}, {"count", 1}}));
    auto& loop = platform::RunLoop::main();
    manager_->performInitialDownload();
    peer_->command(Value::dictionary({{"cmd", "release"}, {"pieces", 1}}));
    ASSERT_TRUE(loop.runUntil([&] { return downloadedSoFar() == kPiece && manager_->pushingAlongsidePull(); }, zr::testing::kRunawaySeconds));
    manager_->reset();
    EXPECT_EQ(manager_->syncState(), SkyfoldManager::kSyncStateCancelled);
    peer_->command(Value::dictionary({{"cmd", "release"}, {"pieces", 1}}));
    runToEnd([] {});
    EXPECT_FALSE(manager_->lastSyncTime().has_value());
    EXPECT_TRUE(manager_->localToCloudChanges().empty());
    EXPECT_TRUE(manager_->cloudToLocalChanges().empty());
    EXPECT_FALSE(manager_->pushingAlongsidePull());
    // The engine takes work again.
    runToEnd([&] { manager_->sync(); });
    EXPECT_TRUE(manager_->lastSyncTime().has_value());
}

TEST_F(SkyfoldManagerTest, EngineDroppedWhileSyncingRunsOnAndIsAdoptedAgainNotDuplicated) {
    writeFile(cloud_ / "P/a.plist", "a");
    manager_.reset();
    auto shared = SkyfoldManager::defaultManager();
    std::weak_ptr<SkyfoldManager> weak = shared;
    shared->performInitialDownload();
    shared.reset();
    SkyfoldManager::saveShared();
    ASSERT_FALSE(weak.expired());

    // The application comes back (or a screen reports a change) while the
    // dropped engine still syncs: that engine is handed out, no second one.
    auto again = SkyfoldManager::defaultManager();
    EXPECT_EQ(again, weak.lock());
    EXPECT_NE(again->syncState(), SkyfoldManager::kSyncStateIdle);
    writeFile(apps_ / "Mine/m.plist", "mine");
    again->localFileModifiedPush((apps_ / "Mine/m.plist").string(), false);
    again.reset();
    SkyfoldManager::saveShared();

    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return weak.expired(); }, zr::testing::kRunawaySeconds));
    EXPECT_EQ(readFile(apps_ / "P/a.plist"), "a");
    // The report made to the adopted engine went up with its sync.
    EXPECT_EQ(readFile(cloud_ / "Mine/m.plist"), "mine");
    // Once it is gone, the next engine comes from the file it saved.
    auto fresh = SkyfoldManager::defaultManager();
    EXPECT_TRUE(fresh->lastSyncTime().has_value());
    EXPECT_TRUE(fresh->lastMetadata().count("/P/a.plist"));
    EXPECT_TRUE(fresh->localToCloudChanges().empty());
    fresh.reset();
    SkyfoldManager::saveShared();
}

TEST_F(SkyfoldManagerTest, ItemRefusedForGoodIsSetAsideAndLaterSyncsGoOn) {
    writeProfiles();
    runToEnd([&] { manager_->performInitialUpload(); });

    // The service answers every upload into /Odd with 400; the other changes
    // queued with it, and the cloud edit, still go through.
    ASSERT_TRUE(inject({{"prefix", "/0/files/skyfold/ZorvoRemote/Odd"}, {"status", 400}, {"count", -1}}));
    writeFile(apps_ / "Odd/bad.plist", "refused");
    writeFile(apps_ / "Beta/b.plist", "beta 2");
    for (const char* item : {"Odd", "Odd/bad.plist", "Beta/b.plist"})
        manager_->localFileModifiedPush((apps_ / item).string(), false);
    editInCloud("top.txt", "top from the cloud");
    runToEnd([&] { manager_->sync(); });

    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0].rfind("Skyfold Error: \"Odd/bad.plist\"", 0), 0u) << alerts_[0];
    EXPECT_EQ(readFile(cloud_ / "Beta/b.plist"), "beta 2");
    EXPECT_EQ(readFile(apps_ / "top.txt"), "top from the cloud");
    EXPECT_TRUE(manager_->localToCloudChanges().empty());
    EXPECT_EQ(manager_->setAside(), std::vector<std::string>{"/Odd/bad.plist"});
    // The crawl that followed left the refused file alone.
    EXPECT_EQ(readFile(apps_ / "Odd/bad.plist"), "refused");

    // A later sync does not try it again and keeps it; a new launch knows it.
    peer_->command(Value::dictionary({{"cmd", "clear_log"}}));
    editInCloud("Alpha/trackpad.plist", "alpha from the cloud");
    manager_ = SkyfoldManager::init();
    runToEnd([&] { manager_->sync(); });
    for (const auto& c : calls()) EXPECT_EQ(c.find("Odd/bad"), std::string::npos) << c;
    EXPECT_EQ(readFile(apps_ / "Alpha/trackpad.plist"), "alpha from the cloud");
    EXPECT_EQ(readFile(apps_ / "Odd/bad.plist"), "refused");
    EXPECT_EQ(alerts_.size(), 1u);

    // Changed again, it is tried again.
    peer_->command(Value::dictionary({{"cmd", "clear_injections"}}));
    writeFile(apps_ / "Odd/bad.plist", "accepted now");
    runToEnd([&] { manager_->localFileModified((apps_ / "Odd/bad.plist").string()); });
    EXPECT_EQ(readFile(cloud_ / "Odd/bad.plist"), "accepted now");
    EXPECT_TRUE(manager_->setAside().empty());
}

TEST_F(SkyfoldManagerTest, ProfileDeletedOrRenamedOfflineIsQueuedAndDoneWhenBackOnline) {
    writeProfiles();
    writeFile(apps_ / "Gamma/g.plist", "gamma");
    runToEnd([&] { manager_->performInitialUpload(); });

    auto backOnline = goOffline();

    runToEnd([&] {
        manager_->localFolderDeleted((apps_ / "Beta").string());
        fs::remove_all(apps_ / "Beta");
    });
    fs::rename(apps_ / "Alpha", apps_ / "Omega");
    manager_->localFolderMovedToPath((apps_ / "Alpha").string(), (apps_ / "Omega").string());
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            const auto& q = manager_->localToCloudChanges();
            return manager_->backgroundTask() == ui::kUIBackgroundTaskInvalid &&
                   std::find(q.begin(), q.end(), "/Omega") != q.end();
        },
        zr::testing::kRunawaySeconds));
    const auto queued = manager_->localToCloudChanges();
    for (const char* item : {"/Beta", "/Alpha", "/Omega", "/Omega/trackpad.plist", "/Omega/Pads/pad1.plist"})
        EXPECT_NE(std::find(queued.begin(), queued.end(), item), queued.end()) << item;
    // A new launch still knows what is to be done.
    manager_ = SkyfoldManager::init();
    EXPECT_EQ(manager_->localToCloudChanges(), queued);

    // The service answers the deletion of another profile with a server fault.
    backOnline();
    ASSERT_TRUE(inject({{"prefix", "/0/fileops/delete"}, {"status", 503}, {"count", 1}}));
    runToEnd([&] {
        manager_->localFolderDeleted((apps_ / "Gamma").string());
        fs::remove_all(apps_ / "Gamma");
    });
    EXPECT_TRUE(fs::exists(cloud_ / "Beta/b.plist"));

    // Back online: the next sync does what was queued, and its crawl undoes none of it.
    runToEnd([&] { manager_->sync(); });
    EXPECT_TRUE(manager_->localToCloudChanges().empty());
    for (const char* gone : {"Beta", "Alpha", "Gamma"}) {
        EXPECT_FALSE(fs::exists(apps_ / gone)) << gone;
        EXPECT_FALSE(fs::exists(cloud_ / gone)) << gone;
    }
    EXPECT_EQ(readFile(apps_ / "Omega/trackpad.plist"), "alpha trackpad");
    EXPECT_EQ(readFile(apps_ / "Omega/Pads/pad1.plist"), "pad one");
    EXPECT_EQ(readFile(cloud_ / "Omega/Pads/pad1.plist"), "pad one");
    runToEnd([&] { manager_->sync(); });
    EXPECT_TRUE(fs::exists(apps_ / "Omega/trackpad.plist"));
    EXPECT_FALSE(fs::exists(apps_ / "Alpha"));
}

// --- Names, folders, linking ---

TEST_F(SkyfoldManagerTest, NameChangedOnTheWireIsConfirmedUnderTheWireName) {
    runToEnd([&] { manager_->performInitialUpload(); });
    writeFile(apps_ / "P/a;b.plist", "semicolon");
    runToEnd([&] { manager_->localFolderAdded((apps_ / "P").string()); });
    EXPECT_TRUE(manager_->localToCloudChanges().empty());
    EXPECT_EQ(readFile(cloud_ / "P/a-b.plist"), "semicolon");
    EXPECT_TRUE(manager_->lastMetadata().count("/P/a-b.plist"));

    runToEnd([&] { manager_->sync(); });
    EXPECT_EQ(readFile(apps_ / "P/a;b.plist"), "semicolon");
    EXPECT_FALSE(fs::exists(apps_ / "P/a-b.plist"));
}

TEST_F(SkyfoldManagerTest, BaseFolderMovesOnlyWhenTheServiceConfirms) {
    runToEnd([&] { manager_->performInitialUpload(); });
    fs::create_directories(fs::path(account_) / "Taken");

    manager_->moveBaseFolder("/Taken");  // exists: refused with 403
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !alerts_.empty(); }, zr::testing::kRunawaySeconds));
    EXPECT_EQ(manager_->cloudBasePath(), "/ZorvoRemote");
    EXPECT_TRUE(notesNamed(SkyfoldFolderMovedNotification).empty());

    manager_->moveBaseFolder("/Profiles");
    EXPECT_EQ(manager_->cloudBasePath(), "/ZorvoRemote");  // not before the answer
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return !notesNamed(SkyfoldFolderMovedNotification).empty(); }, zr::testing::kRunawaySeconds));
    EXPECT_EQ(manager_->cloudBasePath(), "/Profiles");
    EXPECT_TRUE(fs::is_directory(fs::path(account_) / "Profiles"));
    EXPECT_EQ(SkyfoldManager::init()->cloudBasePath(), "/Profiles");

    manager_->moveBaseFolder("/");
    manager_->moveBaseFolder("/a/../b");
    platform::RunLoop::main().drain();
    EXPECT_EQ(manager_->cloudBasePath(), "/Profiles");
}

// The cloud folder the engine works in is gone (moved or deleted on another device, or named
// wrongly in the state): whatever the next sync starts with, its absence is said once, nothing on
// the phone is deleted for it, and every profile goes up into it again - not a lone edit that
// would make it anew around itself.
TEST_F(SkyfoldManagerTest, AMissingCloudFolderIsSaidAndFilledAgainNeverTakenForDeletions) {
    const struct Row {
        const char* name;
        bool editFirst;  // a profile edited before the sync, else a sync alone
        bool flaggedDeleted;  // the listing says the folder was deleted, else a 404
    } rows[] = {
        {"an edit, then a pull", true, false},
        {"a pull", false, false},
        {"a pull, the folder listed as deleted", false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        startAgainLinked();
        fs::remove_all(cloud_);  // elsewhere
        if (row.flaggedDeleted)
            ASSERT_TRUE(inject({{"prefix", "/0/metadata/skyfold/ZorvoRemote"},
                                {"status", 200},
                                {"count", 1},
                                {"body", Value::dictionary({{"path", "/ZorvoRemote"},
                                                            {"is_dir", true},
                                                            {"is_deleted", true},
                                                            {"contents", Value::array({})}})}}));
        // A new launch.
        manager_ = SkyfoldManager::init();
        if (row.editFirst) {
            writeFile(apps_ / "Alpha/trackpad.plist", "alpha edited");
            manager_->localFileModifiedPush((apps_ / "Alpha/trackpad.plist").string(), false);
        }
        runToEnd([&] { manager_->sync(); });
        runToEnd([&] { manager_->sync(); });

        EXPECT_EQ(alerts_, std::vector<std::string>{
                               "Skyfold Error: The Skyfold folder \"/ZorvoRemote\" was not found: it may have been "
                               "moved or deleted on another device. The profiles on this device stay, and are sent "
                               "up to it again."});
        for (const char* item : {"Alpha/trackpad.plist", "Alpha/Pads/pad1.plist", "Beta/b.plist", "top.txt"}) {
            SCOPED_TRACE(item);
            EXPECT_TRUE(fs::exists(apps_ / item)) << "on the phone";
            EXPECT_EQ(readFile(cloud_ / item), readFile(apps_ / item)) << "in the cloud";
        }
        EXPECT_EQ(readFile(apps_ / "Alpha/trackpad.plist"), row.editFirst ? "alpha edited" : "alpha trackpad");
        EXPECT_TRUE(manager_->localToCloudChanges().empty());
    }
}

// A profile renamed on the phone whose cloud move is never answered (the run ends first): the
// cloud moved it, or failed to; the run saved its state at the quit, or was killed. After the next
// launch and a pull the profile is there once, under its new name, on the phone and in the cloud.
TEST_F(SkyfoldManagerTest, ARenamedProfileWhoseAnswerIsLostIsThereOnceAfterTheNextLaunch) {
    const struct Row {
        const char* name;
        int status;      // the cloud's answer to the move (0: it moves), held back
        bool savedAtQuit;  // else killed: only what the engine wrote as it went
    } rows[] = {
        {"moved, then a quit", 0, true},
        {"moved, then killed", 0, false},
        {"failed, then a quit", 503, true},
        {"failed, then killed", 503, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        startAgainLinked();
        peer_->command(Value::dictionary({{"cmd", "clear_log"}}));

        Value hold = Value::dictionary({{"prefix", "/0/fileops/move"}, {"paced", 1}, {"count", 1}});
        if (row.status)
            hold = Value::dictionary(
                {{"prefix", "/0/fileops/move"}, {"status", row.status}, {"paced", 1}, {"count", 1}});
        ASSERT_TRUE(peer_->inject(hold));
        fs::rename(apps_ / "Alpha", apps_ / "Omega");
        manager_->localFolderMovedToPath((apps_ / "Alpha").string(), (apps_ / "Omega").string());
        ASSERT_TRUE(platform::RunLoop::main().runUntil(
            [&] { return log().count() == 1; }, zr::testing::kRunawaySeconds));
        if (row.savedAtQuit) manager_->save();
        manager_.reset();  // the run ends before the answer
        peer_->command(Value::dictionary({{"cmd", "clear_injections"}}));

        manager_ = SkyfoldManager::init();
        runToEnd([&] { manager_->resume(); });
        runToEnd([&] { manager_->sync(); });
        EXPECT_FALSE(fs::exists(apps_ / "Alpha")) << "on the phone";
        EXPECT_FALSE(fs::exists(cloud_ / "Alpha")) << "in the cloud";
        for (const char* item : {"Omega/trackpad.plist", "Omega/Pads/pad1.plist"}) {
            EXPECT_TRUE(fs::exists(apps_ / item)) << item << " on the phone";
            EXPECT_EQ(readFile(cloud_ / item), readFile(apps_ / item)) << item << " in the cloud";
        }
        EXPECT_EQ(readFile(apps_ / "Omega/trackpad.plist"), "alpha trackpad");
        EXPECT_TRUE(manager_->localToCloudChanges().empty());
        EXPECT_TRUE(alerts_.empty()) << ::testing::PrintToString(alerts_);
    }
}

// A folder move asked for while a sync runs: the sync stops at its next step (nothing of it goes
// to the old folder after the move), the move goes out, and the sync runs again in the new folder.
TEST_F(SkyfoldManagerTest, ASyncUnderWayStopsForAFolderMoveAndRunsAgainAfterIt) {
    writeProfiles();
    runToEnd([&] { manager_->performInitialUpload(); });
    writeFile(cloud_ / "Beta/new.plist", "from the cloud");
    writeFile(apps_ / "Alpha/trackpad.plist", "alpha edited");
    manager_->localFileModifiedPush((apps_ / "Alpha/trackpad.plist").string(), false);
    peer_->command(Value::dictionary({{"cmd", "clear_log"}}));
    // The sync's first step: the edit's upload, whose answer waits.
    ASSERT_TRUE(inject({{"prefix", "/0/files/skyfold/ZorvoRemote/Alpha"}, {"paced", 1}, {"count", 1}}));
    manager_->sync();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return log().count() == 1; }, zr::testing::kRunawaySeconds));
    manager_->moveBaseFolder("/Elsewhere");
    const auto asked = platform::readPropertyListFile(SkyfoldManager::stateFilePath());
    ASSERT_TRUE(asked);
    EXPECT_EQ((*asked)["pendingBaseMove"].description(),
              Value::dictionary({{"from", "/ZorvoRemote"}, {"to", "/Elsewhere"}}).description())
        << "on disk before the request goes out";
    peer_->command(Value::dictionary({{"cmd", "clear_injections"}}));
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return manager_->cloudBasePath() == "/Elsewhere"; }, zr::testing::kRunawaySeconds));
    runToEnd([] {});

    const auto c = calls();
    const auto move = std::find(c.begin(), c.end(), "POST move /ZorvoRemote");
    ASSERT_NE(move, c.end()) << ::testing::PrintToString(c);
    for (auto it = move + 1; it != c.end(); ++it) EXPECT_EQ(it->find("ZorvoRemote"), std::string::npos) << *it;
    EXPECT_EQ(readFile(fs::path(account_) / "Elsewhere/Alpha/trackpad.plist"), "alpha edited");
    EXPECT_EQ(readFile(apps_ / "Beta/new.plist"), "from the cloud") << "the sync ran again after the move";
    const auto settled = platform::readPropertyListFile(SkyfoldManager::stateFilePath());
    ASSERT_TRUE(settled);
    EXPECT_TRUE((*settled)["pendingBaseMove"].isNull());
    EXPECT_EQ((*settled)["cloudBasePath"].stringValue(), "/Elsewhere");
    EXPECT_FALSE(fs::exists(cloud_));
    EXPECT_TRUE(alerts_.empty()) << ::testing::PrintToString(alerts_);
}

// A folder move asked for while the service cannot be reached is said once, the folder in use
// stays, and nothing syncs around it: the next sync that reaches the service makes the move first.
TEST_F(SkyfoldManagerTest, AFolderMoveAskedOfflineIsSaidAndMadeByTheNextSync) {
    writeProfiles();
    runToEnd([&] { manager_->performInitialUpload(); });
    auto backOnline = goOffline();

    runToEnd([&] { EXPECT_TRUE(manager_->moveBaseFolder("/Offline Move")); });
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0].rfind("Skyfold Error: The Skyfold folder could not be moved to \"/Offline Move\" now: ", 0), 0u)
        << alerts_[0];
    EXPECT_NE(alerts_[0].find("The move is made at the next sync; until then the profiles stay in \"/ZorvoRemote\"."),
              std::string::npos)
        << alerts_[0];
    EXPECT_EQ(manager_->cloudBasePath(), "/ZorvoRemote");
    writeFile(apps_ / "Beta/b.plist", "beta offline");
    manager_->localFileModifiedPush((apps_ / "Beta/b.plist").string(), false);
    runToEnd([&] { manager_->sync(); });  // still offline: tried again, not said again
    EXPECT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(manager_->localToCloudChanges(), std::vector<std::string>{"/Beta/b.plist"});

    backOnline();
    manager_ = SkyfoldManager::init();  // a new launch, too
    runToEnd([&] { manager_->sync(); });
    EXPECT_EQ(manager_->cloudBasePath(), "/Offline Move");
    EXPECT_EQ(readFile(fs::path(account_) / "Offline Move/Beta/b.plist"), "beta offline");
    EXPECT_EQ(readFile(fs::path(account_) / "Offline Move/Alpha/Pads/pad1.plist"), "pad one");
    EXPECT_FALSE(fs::exists(cloud_));
    EXPECT_EQ(readFile(apps_ / "top.txt"), "top");
    EXPECT_TRUE(manager_->localToCloudChanges().empty());
    EXPECT_EQ(alerts_.size(), 1u);
}

TEST_F(SkyfoldManagerTest, RenamedProfileMovesInTheCloudOrGoesUpWhenTheCloudNeverHadIt) {
    writeProfiles();
    runToEnd([&] { manager_->performInitialUpload(); });
    fs::rename(apps_ / "Alpha", apps_ / "Omega");
    manager_->localFolderMovedToPath((apps_ / "Alpha").string(), (apps_ / "Omega").string());
    EXPECT_TRUE(manager_->lastMetadata().count("/Omega/trackpad.plist"));
    EXPECT_FALSE(manager_->lastMetadata().count("/Alpha/trackpad.plist"));
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return !notesNamed(SkyfoldFolderMovedNotification).empty(); }, zr::testing::kRunawaySeconds));
    EXPECT_EQ(readFile(cloud_ / "Omega/trackpad.plist"), "alpha trackpad");

    // A folder the cloud does not know (404) is uploaded instead of being pruned later.
    writeFile(apps_ / "Fresh/f.plist", "fresh");
    fs::rename(apps_ / "Fresh", apps_ / "Renamed");
    manager_->localFolderMovedToPath((apps_ / "Fresh").string(), (apps_ / "Renamed").string());
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return fs::exists(cloud_ / "Renamed/f.plist"); }, zr::testing::kRunawaySeconds));
    runToEnd([&] { manager_->sync(); });
    EXPECT_EQ(readFile(apps_ / "Renamed/f.plist"), "fresh");
}

TEST_F(SkyfoldManagerTest, UnlinkedEngineOnlyQueues) {
    session_->unlink();
    writeFile(apps_ / "P/x.plist", "x");
    manager_->localFileModified((apps_ / "P/x.plist").string());
    manager_->localFolderAdded((apps_ / "P").string());
    manager_->sync();
    manager_->resume();
    EXPECT_TRUE(manager_->localToCloudChanges().empty());
    manager_->localFileModifiedPush((apps_ / "P/x.plist").string(), true);
    manager_->localFileModifiedPush((apps_ / "P/x.plist").string(), true);
    EXPECT_EQ(manager_->localToCloudChanges(), std::vector<std::string>{"/P/x.plist"});
    EXPECT_EQ(manager_->syncState(), SkyfoldManager::kSyncStateIdle);
    platform::RunLoop::main().drain();
    EXPECT_EQ(log().count(), 0u);
}

TEST_F(SkyfoldManagerTest, SharedReporterReachesTheEngineAgainAfterItWasSaved) {
    SkyfoldManager::installAtLaunch();
    ASSERT_TRUE(localChangeReporter());
    std::weak_ptr<SkyfoldManager> first = SkyfoldManager::defaultManager();
    SkyfoldManager::saveShared();
    platform::RunLoop::main().drain();  // the resume at launch held it until its step returned
    ASSERT_TRUE(first.expired());
    session_->unlink();
    writeFile(apps_ / "P/x.plist", "x");
    localChangeReporter()->localFileModifiedPush((apps_ / "P/x.plist").string(), false);
    auto second = SkyfoldManager::defaultManager();
    EXPECT_EQ(second->localToCloudChanges(), std::vector<std::string>{"/P/x.plist"});
    SkyfoldManager::saveShared();
    setLocalChangeReporter({});
}

}  // namespace
