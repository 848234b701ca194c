// Pull-to-sync with the real sync engine, linked to the cloud service's stand-in
// (skyfold_server.py, TLS on loopback): a finger pulls the list down past the trigger, back,
// down again and lets go; the header shows the sync's progress and the new profile from the
// cloud is listed. A sync that ends without its final report (the service stops, the account
// was unlinked) still brings the header back. A deletion reaches the cloud copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ProfileListTestSupport.h"
#include "cloud/CloudSession.h"
#include "cloud/SkyfoldManager.h"
#include "common/RenderFolder.h"
#include "common/RunawayBound.h"
#include "common/SkyfoldPeer.h"
#include "core/LocalChangeReporter.h"
#include "platform/RunLoop.h"
#include "platform/URLConnection.h"
#include "profiles/PullToSyncHeaderView.h"
#include "ui/ViewRendering.h"

namespace zr::testing {
namespace {

namespace fs = std::filesystem;
using platform::Value;

constexpr const char* kSyncEmail = "pat@example.test";

class ProfileListSyncTest : public ProfileListTest {
public:
    static void SetUpTestSuite() {
        peer_ = new SkyfoldPeer();
        ASSERT_TRUE(peer_->running()) << "the stand-in service did not start";
        ASSERT_TRUE(peer_->addAccount(kSyncEmail));
    }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }

    ProfileListSyncTest() {
        setLocalChangeReporter(SkyfoldManager::sharedChangeReporter());
        linkTo(*peer_);
    }
    ~ProfileListSyncTest() override {
        list.reset();
        world.closeScreens();
        setLocalChangeReporter({});
        SkyfoldManager::saveShared();
        CloudSession::setSharedSession(nullptr);
        platform::URLLoadingSettings::setCurrent({});
        std::error_code ec;
        if (!cloud.empty()) fs::remove_all(cloud, ec);
    }

    /// Links the account of `service` and uploads the home's profiles to it, as a first link
    /// to an empty cloud folder does.
    void linkTo(SkyfoldPeer& service) {
        service.useForLoading();
        service.command(Value::dictionary({{"cmd", "reset"}}));
        const auto account = service.tokenFor(kSyncEmail);
        CloudSession::setSharedSession(service.signIn(account));
        cloud = account.dir / "ZorvoRemote";
        // An engine of its own for this account: the engine's clients keep the session they
        // were made with (and an engine still at work would be handed out again).
        ASSERT_TRUE(waitFor([&] { return engineIdle(); }));
        SkyfoldManager::saveShared();
        auto manager = SkyfoldManager::defaultManager();
        manager->reset();
        manager->performInitialUpload();
        ASSERT_TRUE(waitFor([&] { return engineIdle(); })) << "the first upload did not end";
        ASSERT_TRUE(fs::exists(cloud / "Web Browser" / "trackpad.plist"));
    }
    static bool engineIdle() {
        auto manager = SkyfoldManager::defaultManager();
        return manager->syncState() == SkyfoldManager::kSyncStateIdle &&
               manager->backgroundTask() == ui::kUIBackgroundTaskInvalid;
    }
    /// Lets virtual time follow real time while the engine talks to the service.
    bool waitFor(const std::function<bool()>& condition, double seconds = kRunawaySeconds) {
        for (double waited = 0; waited < seconds; waited += 0.02) {
            if (condition()) return true;
            platform::RunLoop::main().runUntil(condition, 0.02);
            advance(0.02);
        }
        return condition();
    }
    void writeCloudFile(const fs::path& relative, const std::string& content) {
        fs::create_directories((cloud / relative).parent_path());
        std::ofstream(cloud / relative, std::ios::binary) << content;
    }

    // --- the finger on the table ---
    static constexpr ui::CGFloat kFingerX = 160, kFingerStart = 200;
    void fingerDown() {
        fingerY = kFingerStart;
        world.window->sendTouchSteps({{0, ui::UITouchPhase::Began, ui::CGPointMake(kFingerX, fingerY)}});
    }
    /// Moves the finger in small steps, a frame apart, as a finger does.
    void fingerTo(ui::CGFloat y) {
        while (fingerY != y) {
            fingerY = y > fingerY ? std::min(y, fingerY + 10) : std::max(y, fingerY - 10);
            advance(1.0 / 60);
            world.window->sendTouchSteps({{0, ui::UITouchPhase::Moved, ui::CGPointMake(kFingerX, fingerY)}});
        }
    }
    void fingerUp() {
        advance(1.0 / 60);
        world.window->sendTouchSteps({{0, ui::UITouchPhase::Ended, ui::CGPointMake(kFingerX, fingerY)}});
    }
    PullToSyncHeaderView& header() { return *list->refreshHeaderView(); }
    std::string detail() { return header().detailLabel()->text(); }
    std::string status() { return header().statusLabel()->text(); }

    /// Pulls the list down past the trigger and lets go; the sync starts.
    void pullAndRelease() {
        fingerDown();
        fingerTo(kFingerStart + 160);
        fingerUp();
        ASSERT_EQ(table().contentInset().top, AppProfilesViewController::kSyncingInset);
        world.drain();  // the sync starts on the run loop's next pass
        ASSERT_TRUE(list->isSyncing());
    }
    void expectIdleHeader() {
        EXPECT_FALSE(list->isSyncing());
        EXPECT_EQ(status(), "Pull down to sync...");
        EXPECT_FALSE(header().isFlipped());
        EXPECT_FALSE(header().activityView()->isAnimating());
        EXPECT_FALSE(header().arrowImage()->isHidden());
        EXPECT_EQ(table().contentInset().top, 0);
    }

    static inline SkyfoldPeer* peer_ = nullptr;
    fs::path cloud;
    ui::CGFloat fingerY = 0;
};

TEST_F(ProfileListSyncTest, PullPastTheTriggerAndReleaseSyncsTheNewProfileIn) {
    // A profile of two files that another device put in the cloud.
    writeCloudFile("Slides Pro/trackpad.plist", R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                                                R"(<key>appname</key><string>Slides</string></dict></plist>)");
    writeCloudFile("Slides Pro/macros.plist",
                   R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array/></plist>)");
    present();
    tap("Installed");
    ASSERT_TRUE(list->refreshHeaderView()) << "a linked account gives the list its header";
    // Above the rows, its bottom edge on the first one, as tall as the table was at load.
    EXPECT_EQ(header().frame().origin.y + header().frame().size.height, 0);
    EXPECT_EQ(header().frame().size.width, 320);
    EXPECT_GE(header().frame().size.height, table().bounds().size.height);
    const std::string before = detail();
    EXPECT_EQ(before.rfind("Last Sync: ", 0), 0u) << before;

    // The finger's way: {finger y, content offset, status, arrow turned}.
    struct Step {
        ui::CGFloat finger;
        ui::CGFloat offset;
        const char* status;
        bool flipped;
    } steps[] = {
        {kFingerStart + 120, -60, "Pull down to sync...", false},
        {kFingerStart + 160, -80, "Release to sync...", true},
        {kFingerStart + 100, -50, "Pull down to sync...", false},
        {kFingerStart + 160, -80, "Release to sync...", true},
    };
    // What the header says at each of the engine's reports, read after the list handled it.
    std::vector<std::string> shown;
    auto observer = std::make_shared<int>(0);
    for (const char* name : {SkyfoldMetadataUpdatedNotification, SkyfoldFileDownloadedNotification})
        platform::NotificationCenter::defaultCenter().addObserver(
            platform::Target(observer), name, {}, [&](const platform::Notification&) { shown.push_back(detail()); });

    fingerDown();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.finger);
        fingerTo(step.finger);
        EXPECT_DOUBLE_EQ(table().contentOffset().y, step.offset);
        EXPECT_EQ(status(), step.status);
        EXPECT_EQ(header().isFlipped(), step.flipped);
    }
    fingerUp();
    EXPECT_EQ(table().contentInset().top, AppProfilesViewController::kSyncingInset);
    EXPECT_EQ(detail(), "Scanning Skyfold...");
    EXPECT_EQ(status(), "Syncing...");
    EXPECT_TRUE(header().activityView()->isAnimating());
    EXPECT_TRUE(header().arrowImage()->isHidden());
    advance(ui::UIScrollView::kBounceDuration);
    EXPECT_DOUBLE_EQ(table().contentOffset().y, -AppProfilesViewController::kSyncingInset) << "held open";

    ASSERT_TRUE(waitFor([&] { return !list->isSyncing(); })) << "the sync did not end; shown: " << shown.size();
    platform::NotificationCenter::defaultCenter().removeObserver(platform::Target(observer));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), "Scanning ZorvoRemote...");
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Scanning Slides Pro..."), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Updating: 1 files to go."), shown.end());
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "Updating: 2 files to go."), shown.end())
        << "two files: after the first, one is still to come";
    expectIdleHeader();
    // The date line says when the last sync was, in its own wording.
    EXPECT_EQ(detail().rfind("Last Sync: ", 0), 0u) << detail();
    EXPECT_TRUE(SkyfoldManager::defaultManager()->lastSyncTime().has_value());
    // The list is back at its top, the header out of sight.
    advance(1.0);
    EXPECT_DOUBLE_EQ(table().contentOffset().y, 0);
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"Games", "Media Center", "Media Player", "Presentation",
                                                     "Slides Pro", "Web Browser"}));
    EXPECT_TRUE(fs::exists(apps() / "Slides Pro" / "macros.plist"));
    EXPECT_EQ(ProfileFolder(world.home.root()).trackpadConfig("Slides Pro").appname, "Slides");
}

TEST_F(ProfileListSyncTest, ASyncThatEndsWithoutItsReportStillBringsTheHeaderBack) {
    enum class Case { ServiceStops, Unlinked, EngineBusy };
    struct Row {
        const char* name;
        Case what;
    } rows[] = {
        {"the service stops during the crawl", Case::ServiceStops},
        {"the account was unlinked before the release", Case::Unlinked},
        {"the engine was still pushing a change: the pull starts nothing", Case::EngineBusy},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A service of this case's own, which it may stop.
        auto own = std::make_unique<SkyfoldPeer>();
        ASSERT_TRUE(own->running());
        ASSERT_TRUE(own->addAccount(kSyncEmail));
        linkTo(*own);
        writeCloudFile("Slides Pro/trackpad.plist", "<plist version=\"1.0\"><dict/></plist>");
        present();
        tap("Installed");
        ASSERT_TRUE(list->refreshHeaderView());
        const std::string before = detail();
        auto observer = std::make_shared<int>(0);
        bool stopped = false;
        const auto edited = apps() / "Web Browser" / "macros.plist";
        switch (row.what) {
            case Case::ServiceStops:
                // The first folder listed, the service goes away.
                platform::NotificationCenter::defaultCenter().addObserver(platform::Target(observer),
                                                                          SkyfoldMetadataUpdatedNotification, {},
                                                                          [&](const platform::Notification&) {
                                                                              if (!stopped) own.reset();
                                                                              stopped = true;
                                                                          });
                break;
            case Case::Unlinked: CloudSession::sharedSession()->unlink(); break;
            case Case::EngineBusy:
                std::ofstream(edited) << "<plist version=\"1.0\"><array/></plist>";
                SkyfoldManager::defaultManager()->localFileModified(edited.string());
                ASSERT_EQ(SkyfoldManager::defaultManager()->syncState(), SkyfoldManager::kSyncStatePushing);
                break;
        }
        pullAndRelease();
        ASSERT_TRUE(waitFor([&] { return !list->isSyncing(); })) << "the header stays in the syncing state";
        platform::NotificationCenter::defaultCenter().removeObserver(platform::Target(observer));
        EXPECT_EQ(stopped, row.what == Case::ServiceStops);
        EXPECT_TRUE(engineIdle());
        expectIdleHeader();
        if (row.what == Case::EngineBusy) {
            // The push that kept the engine busy went through and set the date.
            EXPECT_EQ(detail().rfind("Last Sync: ", 0), 0u) << detail();
            std::ifstream in(cloud / "Web Browser" / "macros.plist");
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "<plist version=\"1.0\"><array/></plist>");
        } else {
            EXPECT_EQ(detail(), before) << "the last completed sync's date";
        }
        // Nothing came down, and the list shows what the phone holds.
        EXPECT_FALSE(fs::exists(apps() / "Slides Pro"));
        EXPECT_EQ(shownRows(), kDefaultProfiles);
        root->dismissModalViewControllerAnimated(false);
        world.drain();
        own.reset();
        cloud.clear();
    }
}

TEST_F(ProfileListSyncTest, AProfileFolderCopiedInButNeverSyncedGoesUpAndStays) {
    // Copied in while the application was not looking: nothing reported it to the engine.
    const auto copied = apps() / "Copied In";
    fs::create_directories(copied / "Pads");
    std::ofstream(copied / "trackpad.plist") << "<plist version=\"1.0\"><dict/></plist>";
    std::ofstream(copied / "Pads" / "pad.plist") << "<plist version=\"1.0\"><dict/></plist>";
    // A file the cloud had and another device deleted goes from here as before.
    std::ofstream(apps() / "Games" / "stale.plist") << "<plist version=\"1.0\"><dict/></plist>";
    SkyfoldManager::defaultManager()->localFileModified((apps() / "Games" / "stale.plist").string());
    ASSERT_TRUE(waitFor([&] { return engineIdle() && fs::exists(cloud / "Games" / "stale.plist"); }));
    fs::remove(cloud / "Games" / "stale.plist");

    present();
    tap("Installed");
    pullAndRelease();
    ASSERT_TRUE(waitFor([&] { return engineIdle() && !list->isSyncing(); })) << "the sync did not end";
    EXPECT_TRUE(fs::exists(copied / "trackpad.plist"));
    EXPECT_TRUE(fs::exists(copied / "Pads" / "pad.plist"));
    EXPECT_TRUE(fs::exists(cloud / "Copied In" / "trackpad.plist"));
    EXPECT_TRUE(fs::exists(cloud / "Copied In" / "Pads" / "pad.plist"));
    EXPECT_FALSE(fs::exists(apps() / "Games" / "stale.plist"));
    const auto rows = shownRows();
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Copied In"), rows.end());

    // The next sync finds the two sides alike: nothing moves.
    pullAndRelease();
    ASSERT_TRUE(waitFor([&] { return engineIdle() && !list->isSyncing(); })) << "the sync did not end";
    EXPECT_TRUE(fs::exists(copied / "Pads" / "pad.plist"));
    EXPECT_TRUE(fs::exists(cloud / "Copied In" / "Pads" / "pad.plist"));
}

// A large file crawling down from the cloud: the header names it, and how far it has come, as
// soon as it is asked for, and follows it piece by piece, instead of keeping the last folder
// scanned ("Scanning Films...") until the file is whole.
TEST_F(ProfileListSyncTest, AFileOnItsWayIsNamedWithHowFarItHasCome) {
    const std::string content(256 << 10, 'f');
    writeCloudFile("Films/film of the week, the long cut.plist", content);
    constexpr int kPiece = 16 << 10;
    // The service sends the file a piece at a time, each when the test lets it go.
    ASSERT_TRUE(peer_->inject(Value::dictionary(
        {{"prefix", "/0/files/skyfold/ZorvoRemote/Films/film%20of%20the%20week"}, {"paced", kPiece}, {"count", 1}})));
    const auto release = [&](int pieces) {
        peer_->command(Value::dictionary({{"cmd", "release"}, {"pieces", pieces}}));
    };
    present();
    tap("Installed");
    pullAndRelease();
    ASSERT_TRUE(waitFor([&] { return detail().rfind("Downloading: ", 0) == 0; }))
        << "the header still says " << detail();
    EXPECT_EQ(detail(), "Downloading: film of the week, the long cut.plist, 0% (0 bytes of 256.0 KB)");
    release(1);
    ASSERT_TRUE(waitFor(
        [&] { return detail() == "Downloading: film of the week, the long cut.plist, 6% (16.0 KB of 256.0 KB)"; }, 120))
        << detail();
    // A memory warning while it comes leaves the list (on screen) and its header as they are.
    ui::UIApplication::sharedApplication().simulateMemoryWarning();
    world.drain();
    release(1);
    ASSERT_TRUE(waitFor([&] {
        return detail() == "Downloading: film of the week, the long cut.plist, 12% (32.0 KB of 256.0 KB)";
    })) << detail();
    const auto path = renderFolder("zr-profile-list-renders") / "profile-list-downloading.png";
    ASSERT_TRUE(ui::saveViewToPNGFile(*world.window, path.string(), 2.0).ok()) << path;
    release(14);
    ASSERT_TRUE(waitFor([&] { return !list->isSyncing(); })) << "the sync did not end: " << detail();
    expectIdleHeader();
    EXPECT_EQ(detail().rfind("Last Sync: ", 0), 0u) << detail();
    std::ifstream in(apps() / "Films" / "film of the week, the long cut.plist", std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == content);
}

TEST_F(ProfileListSyncTest, RendersOfThePulledHeader) {
    present();
    const auto render = [&](const std::string& name) {
        const auto path = renderFolder("zr-profile-list-renders") / (name + ".png");
        ASSERT_TRUE(ui::saveViewToPNGFile(*world.window, path.string(), 2.0).ok()) << path;
    };
    fingerDown();
    fingerTo(kFingerStart + 100);
    render("profile-list-pulled");
    fingerTo(kFingerStart + 200);
    render("profile-list-release-to-sync");
    fingerUp();
    advance(ui::UIScrollView::kBounceDuration);
    render("profile-list-syncing");
    ASSERT_TRUE(waitFor([&] { return engineIdle() && !list->isSyncing(); }));
    advance(0.5);
    render("profile-list-synced");
}

TEST_F(ProfileListSyncTest, DeletingAnInstalledProfileDeletesItsCloudCopy) {
    present();
    tap("Installed");
    swipe("Games");
    advance(0.3);
    tap("Delete Games");
    tapSheet("Yes");
    advance(0.3);
    EXPECT_FALSE(fs::exists(apps() / "Games"));
    ASSERT_TRUE(waitFor([&] { return engineIdle() && !fs::exists(cloud / "Games"); }))
        << "the cloud copy is still there";
    EXPECT_TRUE(fs::exists(cloud / "Web Browser"));
}

}  // namespace
}  // namespace zr::testing
