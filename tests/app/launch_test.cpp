// Launch, first-run migration and the life-cycle steps that need no peer.
#include <gtest/gtest.h>

#include "AppFixture.h"
#include "platform/Clock.h"

namespace zr::testing {
namespace {

using platform::Value;

class LaunchTest : public AppTest {};

TEST_F(LaunchTest, FirstLaunchSeedsDocumentsDeletesCacheAndStoresTheVersion) {
    ASSERT_TRUE(platform::createDirectory(documents() / "Cache" / "Default").ok());
    SecureDataManager store(documents().string(), kConnectionsStore);
    ASSERT_TRUE(store.addEntryWithId({{"hostname", "old-mac"}, {"password", "x"}}, "old-mac").ok());
    launch();
    for (const char* name : {"global.plist", "bookmarks.plist", "Apps/Default/trackpad.plist"}) {
        EXPECT_TRUE(platform::fileExists(documents() / name)) << name;
    }
    EXPECT_FALSE(platform::fileExists(documents() / "Cache"));
    EXPECT_EQ(delegate->settings()->getValueForSetting("AppVersion").stringValue(), "4.1");
    // No stored version counts as older than 3.3: the saved computers go, secure items too.
    SecureDataManager after(documents().string(), kConnectionsStore);
    EXPECT_EQ(after.count(), 0u);
    EXPECT_FALSE(after.getValueForKeyWithEntryId("password", "old-mac").has_value());
    EXPECT_TRUE(delegate->usingCallEventHandler());
    EXPECT_TRUE(delegate->window()->isKeyWindow());
}

TEST_F(LaunchTest, ExistingAppsKeepTheirCacheAndTheirFiles) {
    writePlist(documents() / "Apps" / "Mine" / "trackpad.plist", Value::dictionary({{"appname", "Mine"}}));
    ASSERT_TRUE(platform::createDirectory(documents() / "Cache").ok());
    writePlist(documents() / "global.plist", Value::array({}));
    launch();
    EXPECT_TRUE(platform::fileExists(documents() / "Cache"));
    EXPECT_FALSE(platform::fileExists(documents() / "Apps" / "Default"));
    auto global = platform::readPropertyListFile(documents() / "global.plist");
    ASSERT_TRUE(global.ok());
    EXPECT_EQ(global->count(), 0u) << "an existing global.plist is not overwritten";
}

TEST_F(LaunchTest, UpgradeMigrationByStoredVersion) {
    struct Row {
        const char* stored;
        bool keeps;
    };
    for (const Row& row :
         {Row{"3.2.9", false}, Row{"2.0", false}, Row{"3.3", true}, Row{"4.0", true}, Row{"4.1", true}}) {
        SCOPED_TRACE(row.stored);
        TearDown();
        SetUp();
        {
            auto settings = SettingsManager::create(documents().string(), nullptr);
            settings->setValueForSetting(row.stored, "AppVersion");
            ASSERT_TRUE(settings->saveSettings().ok());
            SecureDataManager store(documents().string(), kConnectionsStore);
            ASSERT_TRUE(store.addEntryWithId({{"hostname", "mac"}, {"password", "pw"}}, "mac").ok());
        }
        launch();
        SecureDataManager store(documents().string(), kConnectionsStore);
        EXPECT_EQ(store.count(), row.keeps ? 1u : 0u);
        EXPECT_EQ(store.getValueForKeyWithEntryId("password", "mac").has_value(), row.keeps);
        EXPECT_EQ(delegate->settings()->getValueForSetting("AppVersion").stringValue(), "4.1");
    }
}

TEST_F(LaunchTest, ShadowsByDeviceModelAndCallHandlerBySystemVersion) {
    struct Row {
        const char* model;
        const char* system;
        bool shadows;
        bool callHandler;
    };
    for (const Row& row : {Row{"iPod2,1", "3.1", false, false}, Row{"iPhone1,2", "4.0", false, true},
                           Row{"iPhone3,1", "6.1", true, true}, Row{"iPod3,1", "3.9", true, false}}) {
        SCOPED_TRACE(row.model);
        TearDown();
        SetUp();
        ui::UIDevice::currentDevice().setRawModel(row.model);
        ui::UIDevice::currentDevice().setSystemVersion(row.system);
        launch();
        EXPECT_EQ(delegate->showShadows(), row.shadows);
        EXPECT_EQ(delegate->usingCallEventHandler(), row.callHandler);
    }
}

TEST_F(LaunchTest, BackgroundWithoutStayConnectedKeepsOrClearsTheLastConnection) {
    launch();
    // Not connected: the last connection is forgotten.
    delegate->setLastConnection(Value::dictionary({{"hostname", "h"}, {"address", platform::Data{1, 2}}}));
    app().simulateEnterBackground();
    EXPECT_TRUE(delegate->lastConnection().isNull());
    EXPECT_TRUE(delegate->suspendTime().has_value());
    EXPECT_TRUE(platform::fileExists(documents() / "settings.plist"));
}

TEST_F(LaunchTest, TerminationStoresTimeAndLastConnectionAndSavesTheKeyboardHistory) {
    platform::ScopedVirtualClock clock;
    launch();
    delegate->raiseKeyboard(2);
    platform::RunLoop::main().drain();
    ASSERT_TRUE(delegate->keyboardController());
    const Value last = Value::dictionary({{"hostname", "desk"}, {"address", platform::Data{16, 2, 0, 1}}});
    delegate->setLastConnection(last);
    app().simulateTerminate();
    auto stored = SettingsManager::create(documents().string(), nullptr);
    EXPECT_EQ(stored->getValueForSetting("LastConnection")["hostname"].stringValue(), "desk");
    auto when = stored->getValueForSetting("TerminateTime").asDate();
    ASSERT_TRUE(when.has_value());
    EXPECT_DOUBLE_EQ(when->secondsSinceReferenceDate, clock->wallNow().secondsSinceReferenceDate);
    EXPECT_EQ(screenLog().back(), "keyboard saveHistory");
}

TEST_F(LaunchTest, MemoryWarningDropsTheKeyboardUnlessItShows) {
    platform::ScopedVirtualClock clock;
    launch();
    platform::RunLoop::main().drain();  // the connect screen comes up first; close it
    ASSERT_EQ(listPresentations().size(), 1u);
    delegate->navigationController()->dismissModalViewControllerAnimated(false);
    delegate->raiseKeyboard(0);
    platform::RunLoop::main().drain();
    ASSERT_TRUE(delegate->keyboardController());
    app().simulateMemoryWarning();
    EXPECT_TRUE(delegate->keyboardController()) << "the keyboard shows";
    delegate->navigationController()->popToRootViewControllerAnimated(false);
    app().simulateMemoryWarning();
    EXPECT_FALSE(delegate->keyboardController());
}

TEST_F(LaunchTest, EveryUrlHandedOverGoesToTheDownload) {
    launch();
    EXPECT_FALSE(app().simulateHandleOpenURL("http://example.invalid/p.zip"));
    EXPECT_EQ(alerts(), std::vector<std::string>{"Download Error|The URL was not a valid profile link."});
}

}  // namespace
}  // namespace zr::testing
