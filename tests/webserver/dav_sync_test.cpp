// WebDAV writes reach the sync engine: a profile copied in with cadaver goes
// up to the cloud (the stand-in service) instead of being deleted by the next
// sync, and what cadaver moves or removes follows in the cloud.
#include <signal.h>

#include <cstdlib>

#include "cloud/CloudSession.h"
#include "cloud/SkyfoldManager.h"
#include "cloud/cloud_test_util.h"
#include "common/SkyfoldPeer.h"
#include "core/LocalChangeReporter.h"
#include "platform/RunLoop.h"
#include "ui/UIApplication.h"
#include "webserver/DAVConnection.h"
#include "webserver_test_util.h"

namespace zr {
namespace {

using platform::Value;
namespace fs = std::filesystem;

class DAVSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The project installs cadaver (scripts/packages/webserver-dav.txt): a machine without it
        // is set up wrong, and this test fails rather than passing unseen.
        ASSERT_EQ(std::system("command -v cadaver >/dev/null"), 0) << "cadaver is not installed (scripts/install-deps)";
        ::signal(SIGPIPE, SIG_IGN);
        peer_ = std::make_unique<testing::SkyfoldPeer>();
        ASSERT_TRUE(peer_->running()) << "the stand-in service did not start";
        peer_->addAccount("dav@example.test");
        peer_->useForLoading();
        ui::UIApplication::resetForTesting();
        home_ = std::make_unique<test::ScopedAppHome>("zr-dav-sync");
        apps_ = home_->root() / "Documents" / "Apps";
        fs::create_directories(apps_);
        // The token and the folder come from the same account record, so session_ and cloud_ are
        // certain to speak of one account.
        const auto account = peer_->tokenFor("dav@example.test");
        session_ = peer_->signIn(account);
        CloudSession::setSharedSession(session_);
        cloud_ = account.dir / "ZorvoRemote";

        manager_ = SkyfoldManager::init();
        // The reporter is set before the server starts, so that no WebDAV write can happen while
        // there is nobody to report it to. The initial upload also settles first, which leaves
        // cadaver's changes as the only ones the tests wait for.
        setLocalChangeReporter(manager_);
        manager_->performInitialUpload();
        waitUntilSettled();

        server_ = HTTPServer::create(platform::ServicePublisher::inProcess());
        server_->setDocumentRoot(apps_.string());
        server_->setConnectionClass<DAVConnection>();
        ASSERT_TRUE(server_->start());
    }
    void TearDown() override {
        // The order matters: the server stops before the reporter is cleared and the manager
        // released, so no request is still writing then. The main loop is drained while the home
        // folder still exists, because tasks left in it may refer to files there.
        if (server_) server_->stop();
        setLocalChangeReporter({});
        manager_.reset();
        CloudSession::setSharedSession(nullptr);
        platform::URLLoadingSettings::setCurrent({});
        platform::RunLoop::main().drain();
        home_.reset();
    }

    /// Runs cadaver with `script` against the server, in a folder of local files.
    std::string cadaver(const std::string& script) {
        const fs::path work = home_->root() / "cadaver";
        fs::create_directories(work);
        std::ofstream(work / "script") << script << "quit\n";
        // HOME points at the work folder, which keeps the settings of whoever runs the tests out
        // of the session. The timeout ends a session that hangs after 30 seconds, and the output
        // file goes back to the caller for its failure messages.
        const std::string cmd = "cd '" + work.string() + "' && HOME='" + work.string() +
                                "' timeout 30 cadaver http://127.0.0.1:" + std::to_string(server_->listeningPort()) +
                                "/ < script > out 2>&1";
        (void)std::system(cmd.c_str());
        return test::readFile(work / "out");
    }
    /// Lets the reports posted by the server's queues arrive and the pushes they start end.
    void waitUntilSettled() {
        // One wait is not enough, since the queues may look empty just before a report arrives. An
        // ASSERT here leaves only this helper: the test is marked failed, but its caller goes on.
        auto& loop = platform::RunLoop::main();
        ASSERT_TRUE(loop.runUntil(
            [&] {
                return manager_->syncState() == SkyfoldManager::kSyncStateIdle &&
                       manager_->backgroundTask() == ui::kUIBackgroundTaskInvalid &&
                       manager_->localToCloudChanges().empty();
            },
            test::kRunawaySeconds));
        // The condition is never true, so the loop runs its whole 0.2 seconds and handles reports
        // that were still on their way. Pushes they start are caught by the second wait.
        loop.runUntil([] { return false; }, 0.2);
        ASSERT_TRUE(loop.runUntil(
            [&] {
                return manager_->backgroundTask() == ui::kUIBackgroundTaskInvalid &&
                       manager_->localToCloudChanges().empty();
            },
            test::kRunawaySeconds));
    }
    void syncToEnd() {
        manager_->sync();
        waitUntilSettled();
    }

    std::unique_ptr<testing::SkyfoldPeer> peer_;
    std::unique_ptr<test::ScopedAppHome> home_;
    fs::path apps_, cloud_;
    std::shared_ptr<CloudSession> session_;
    std::shared_ptr<SkyfoldManager> manager_;
    std::shared_ptr<HTTPServer> server_;
};

TEST_F(DAVSyncTest, ProfileCopiedInWithCadaverIsUploadedNotDeleted) {
    // This is the folder cadaver() changes into, so the script can name the files without a path.
    test::writeFile(home_->root() / "cadaver/trackpad.plist", "from the desktop");
    test::writeFile(home_->root() / "cadaver/notes.txt", "notes");
    std::string out = cadaver("mkcol Desk\nput trackpad.plist Desk/trackpad.plist\nput notes.txt notes.txt\n"
                              "copy notes.txt copy.txt\nmove copy.txt moved.txt\n");
    ASSERT_EQ(test::readFile(apps_ / "Desk/trackpad.plist"), "from the desktop") << out;
    // The pushes end before a full sync is asked for. The sync then compares both sides, and the
    // checks below show that it kept the new files.
    waitUntilSettled();
    syncToEnd();

    EXPECT_EQ(test::readFile(apps_ / "Desk/trackpad.plist"), "from the desktop");
    EXPECT_EQ(test::readFile(apps_ / "notes.txt"), "notes");
    EXPECT_EQ(test::readFile(apps_ / "moved.txt"), "notes");
    EXPECT_EQ(test::readFile(cloud_ / "Desk/trackpad.plist"), "from the desktop");
    EXPECT_EQ(test::readFile(cloud_ / "notes.txt"), "notes");
    EXPECT_EQ(test::readFile(cloud_ / "moved.txt"), "notes");
    // The copy existed only between two commands of the script, so the cloud must end with the
    // final name alone.
    EXPECT_FALSE(fs::exists(cloud_ / "copy.txt"));

    // A folder renamed and items removed over WebDAV follow in the cloud.
    out = cadaver("move Desk Desktop\nrm notes.txt\n");
    ASSERT_TRUE(fs::exists(apps_ / "Desktop/trackpad.plist")) << out;
    waitUntilSettled();
    // The renamed folder is awaited in the cloud itself, not only through the manager's state,
    // before the next sync is started.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return fs::exists(cloud_ / "Desktop"); },
                                                       test::kRunawaySeconds));
    syncToEnd();
    EXPECT_EQ(test::readFile(apps_ / "Desktop/trackpad.plist"), "from the desktop");
    EXPECT_EQ(test::readFile(cloud_ / "Desktop/trackpad.plist"), "from the desktop");
    // Both old names must be gone after a full sync as well: had the cloud kept them, the sync
    // could have brought them back to the local folder.
    EXPECT_FALSE(fs::exists(cloud_ / "Desk"));
    EXPECT_FALSE(fs::exists(cloud_ / "notes.txt"));
    EXPECT_FALSE(fs::exists(apps_ / "notes.txt"));
}

}  // namespace
}  // namespace zr
