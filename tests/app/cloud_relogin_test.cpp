// Signing in again when the cloud service refuses the stored authorisation, and a profile file
// too large to sync, as the person meets them: the application's own delegate, its sign-in
// screen and alerts, the sync engine, and the stand-in of the service on loopback over TLS, on
// the real clock.
#include <gtest/gtest.h>

#include <fstream>

#include "AppFixture.h"
#include "common/RenderFolder.h"
#include "cloud/SkyfoldManager.h"
#include "common/SkyfoldPeer.h"
#include "screens/CloudLoginController.h"
#include "ui/ViewRendering.h"
#include "ui/ViewFinder.h"
#include "common/RunawayBound.h"

namespace zr::testing {
namespace {

namespace fs = std::filesystem;
using platform::Value;

class CloudReloginTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(peer.running()) << "the stand-in service did not start";
        ASSERT_TRUE(peer.addAccount(kEmail));
        peer.useForLoading();
        // Linked at the last run: the saved token is the one the service will refuse.
        account = peer.tokenFor(kEmail);
        peer.signIn(account);
        world->registrations.controller<CloudLoginController>("CloudLoginController");
    }
    void TearDown() override {
        AppTest::TearDown();
        SkyfoldManager::saveShared();
        CloudSession::setSharedSession(nullptr);
        platform::URLLoadingSettings::setCurrent({});
    }
    bool waitFor(const std::function<bool()>& condition, double seconds = kRunawaySeconds) {
        return platform::RunLoop::main().runUntil(condition, seconds);
    }
    bool engineSettled() {
        return waitFor([] {
            auto engine = SkyfoldManager::defaultManager();
            return engine->syncState() == SkyfoldManager::kSyncStateIdle &&
                   engine->backgroundTask() == ui::kUIBackgroundTaskInvalid;
        });
    }
    /// How many sign-in screens are shown (one over another counts each).
    int signInsShown() const {
        int count = 0;
        for (auto shown = delegate->navigationController()->modalViewController(); shown;
             shown = shown->modalViewController()) {
            if (auto nav = std::dynamic_pointer_cast<ui::UINavigationController>(shown)) {
                for (const auto& screen : nav->viewControllers())
                    count += std::dynamic_pointer_cast<CloudLoginController>(screen) != nullptr;
            }
        }
        return count;
    }
    long refusedRequests() {
        long count = 0;
        const Value log = peer.command(Value::dictionary({{"cmd", "log"}}))["log"];
        for (std::size_t i = 0; i < log.count(); ++i) count += log[i]["status"].intValue() == 401;
        return count;
    }

    static constexpr const char* kEmail = "relogin@example.test";
    SkyfoldPeer peer;
    SkyfoldAccount account;
};

TEST_F(CloudReloginTest, ABurstOfRefusalsAsksOnceAndSigningInAgainLetsTheNextSyncFinish) {
    launch();
    platform::RunLoop::main().drain();
    ASSERT_TRUE(CloudSession::sharedSession()->isLinked());
    auto engine = SkyfoldManager::defaultManager();
    engine->performInitialUpload();
    ASSERT_TRUE(engineSettled());
    ASSERT_TRUE(fs::exists(account.dir / "ZorvoRemote" / "Default" / "trackpad.plist"));

    // The service forgets the token; a changed profile and a folder move then go out together.
    peer.command(Value::dictionary({{"cmd", "revoke_tokens"}}));
    peer.command(Value::dictionary({{"cmd", "clear_log"}}));
    const fs::path changed = documents() / "Apps" / "Default" / "notes.txt";
    std::ofstream(changed) << "written while the token was refused";
    engine->localFileModifiedPush(changed.string(), false);
    engine->sync();
    engine->moveBaseFolder("/Moved");
    ASSERT_TRUE(waitFor([&] { return refusedRequests() >= 2; }));
    ASSERT_TRUE(engineSettled());
    platform::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(signInsShown(), 1) << "one sign-in for the burst";
    auto login = std::dynamic_pointer_cast<CloudLoginController>(visible());
    ASSERT_TRUE(login) << "the sign-in is the screen the user sees";
    EXPECT_TRUE(CloudSession::sharedSession()->isLinked()) << "a refusal does not unlink";

    // Another refusal while it shows asks nothing more.
    engine->sync();
    ASSERT_TRUE(waitFor([&] { return refusedRequests() >= 3; }));
    ASSERT_TRUE(engineSettled());
    platform::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(signInsShown(), 1);

    // Signing in again, as the user does.
    auto& window = *delegate->window();
    login->tableView()->layoutIfNeeded();
    EXPECT_EQ(ui::tapText(window, "you@example.com"), "");
    login->emailField()->typeText(kEmail);
    login->emailField()->pressReturn();
    login->passwordField()->typeText("pw");
    platform::RunLoop::main().drain();
    EXPECT_EQ(ui::tapText(window, "Link"), "");
    ASSERT_TRUE(waitFor([&] { return signInsShown() == 0; }));
    EXPECT_NE(CloudSession::sharedSession()->credentialStore().accessToken(),
              std::optional<std::string>(account.token));

    // The sync goes on with the new token: the folder move the refusal stopped is made first (it
    // was asked for), and what the refusal stopped reaches the cloud there.
    ASSERT_TRUE(waitFor([&] { return fs::exists(account.dir / "Moved" / "Default" / "notes.txt"); }));
    ASSERT_TRUE(engineSettled());
    EXPECT_EQ(engine->cloudBasePath(), "/Moved");
    EXPECT_FALSE(fs::exists(account.dir / "ZorvoRemote"));
    EXPECT_TRUE(engine->localToCloudChanges().empty());
    // And the next sync finishes.
    engine->sync();
    ASSERT_TRUE(engineSettled());
    EXPECT_TRUE(engine->localToCloudChanges().empty());
    EXPECT_TRUE(fs::exists(account.dir / "Moved" / "Default" / "notes.txt"));
    EXPECT_TRUE(fs::exists(documents() / "Apps" / "Default" / "notes.txt"));
    EXPECT_EQ(signInsShown(), 0);
}

// A profile file of 70 MB, larger than any device downloads: the sync's alert names it and
// says why, over the screen the person was on; OK closes it, the file stays, and the next sync
// neither sends it nor brings the alert back.
class CloudSyncAlertTest : public CloudReloginTest {};

TEST_F(CloudSyncAlertTest, AFileTooLargeToSyncIsNamedOnceInTheAlert) {
    launch();
    platform::RunLoop::main().drain();
    const fs::path video = documents() / "Apps" / "Default" / "video.plist";
    std::ofstream(video).close();
    fs::resize_file(video, std::uintmax_t{70} << 20);
    auto engine = SkyfoldManager::defaultManager();
    engine->performInitialUpload();
    ASSERT_TRUE(engineSettled());
    ASSERT_EQ(alerts(), std::vector<std::string>{
                            "Skyfold Error|\"Default/video.plist\" is not synced: at 70.0 MB it is larger than the "
                            "64.0 MB a device takes from Skyfold, so no other device could have it. It stays on "
                            "this device."});
    ASSERT_TRUE(ui::saveViewToPNGFile(*delegate->window(),
                                      (renderFolder("zr-app-renders") / "alert-file-too-large.png").string())
                    .ok());
    EXPECT_EQ(ui::tapPanelButton(*delegate->window(), "OK"), "");
    platform::RunLoop::main().drain();
    EXPECT_TRUE(alerts().empty());
    EXPECT_TRUE(fs::exists(account.dir / "ZorvoRemote" / "Default" / "trackpad.plist")) << "the rest went up";
    EXPECT_FALSE(fs::exists(account.dir / "ZorvoRemote" / "Default" / "video.plist"));

    engine->sync();
    ASSERT_TRUE(engineSettled());
    platform::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_TRUE(alerts().empty());
    EXPECT_EQ(fs::file_size(video), std::uintmax_t{70} << 20);
    EXPECT_FALSE(fs::exists(account.dir / "ZorvoRemote" / "Default" / "video.plist"));
}

}  // namespace
}  // namespace zr::testing
