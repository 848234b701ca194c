// Launch, first-run migration, the navigation bars, the cloud sign-in and the life-cycle
// steps (a real desktop, Xvnc, where the connection matters).
#include <gtest/gtest.h>

#include <array>

#include "AppFixture.h"
#include "cloud/CloudSession.h"
#include "common/RealServers.h"
#include "common/RenderFolder.h"
#include "platform/Clock.h"
#include "screens/CloudLoginPresentation.h"
#include "ui/CGContext.h"
#include "ui/ViewRendering.h"
#include "common/RunawayBound.h"

namespace zr::testing {
namespace {

using platform::Value;

// The tests prepare a Documents folder, a device or a stored version, then launch the app and read
// the outcome from the files, from freshly opened stores and from the delegate. What a launch
// should find has to be written before launch(). Tests that need several launches call TearDown()
// and SetUp() for each round, so that no round sees the state of the one before. Later steps such
// as background, termination and memory warnings are simulated through the application object, and
// drain() lets work queued on the main loop finish before a check.
class LaunchTest : public AppTest {};
// The sign-in as the delegate asks for it: presented over a screen in a navigation controller.
class FakeCloudLogin : public ui::UIViewController, public CloudLoginPresentation {
public:
    void setDelegate(std::weak_ptr<CloudLoginControllerDelegate>) override {}
    void presentFromController(const std::shared_ptr<ui::UIViewController>& from) override {
        // Wraps the sign-in in a navigation controller of its own, so that visible() finds this
        // object and the test can close it through navigationController().
        auto nav = ui::UINavigationController::initWithRootViewController(sharedController());
        from->presentModalViewControllerAnimated(nav, true);
    }
};

TEST_F(LaunchTest, FirstLaunchSeedsDocumentsDeletesCacheAndStoresTheVersion) {
    // Only a cache is laid down here and no profile under Apps. The launch then deletes the cache
    // and seeds the default files; the next test adds a profile and expects the opposite.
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
    // An empty array can be told from the seeded file by its count: seeding over it would leave
    // entries behind.
    writePlist(documents() / "global.plist", Value::array({}));
    launch();
    EXPECT_TRUE(platform::fileExists(documents() / "Cache"));
    // One profile of the user's is enough to keep the default profile from being added.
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
    // The rows lie on both sides of 3.3: 3.2.9 is older although it has more parts, and 3.3 itself
    // already keeps its computers.
    for (const Row& row :
         {Row{"3.2.9", false}, Row{"2.0", false}, Row{"3.3", true}, Row{"4.0", true}, Row{"4.1", true}}) {
        SCOPED_TRACE(row.stored);
        // The framework has already run SetUp() once, so each round first takes that state down.
        // The last SetUp() is matched by the framework's own TearDown().
        TearDown();
        SetUp();
        {
            // The block ends the settings and the store before the launch, which opens the same
            // files itself.
            auto settings = SettingsManager::create(documents().string(), nullptr);
            settings->setValueForSetting(row.stored, "AppVersion");
            ASSERT_TRUE(settings->saveSettings().ok());
            SecureDataManager store(documents().string(), kConnectionsStore);
            ASSERT_TRUE(store.addEntryWithId({{"hostname", "mac"}, {"password", "pw"}}, "mac").ok());
        }
        launch();
        SecureDataManager store(documents().string(), kConnectionsStore);
        EXPECT_EQ(store.count(), row.keeps ? 1u : 0u);
        // The password is asked for apart from the count, because it has to share the fate of its
        // entry.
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
    // Shadows follow the model and the call handler the system version, with the change between
    // 3.9 and 4.0. The second and fourth rows give opposite answers to the two questions, so one
    // cannot be derived from the other.
    for (const Row& row : {Row{"iPod2,1", "3.1", false, false}, Row{"iPhone1,2", "4.0", false, true},
                           Row{"iPhone3,1", "6.1", true, true}, Row{"iPod3,1", "3.9", true, false}}) {
        SCOPED_TRACE(row.model);
        TearDown();
        SetUp();
        // Set after SetUp() and before launch(), since the results are read from the delegate once
        // the launch has run.
        ui::UIDevice::currentDevice().setRawModel(row.model);
        ui::UIDevice::currentDevice().setSystemVersion(row.system);
        launch();
        EXPECT_EQ(delegate->showShadows(), row.shadows);
        EXPECT_EQ(delegate->usingCallEventHandler(), row.callHandler);
    }
}

TEST_F(LaunchTest, BackgroundWithoutStayConnectedKeepsOrClearsTheLastConnection) {
    // One desktop serves both rounds; only the app is set up again.
    XvncServer desktop;
    ASSERT_TRUE(desktop.ready());
    for (const bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "connected" : "not connected");
        TearDown();
        SetUp();
        launch();
        platform::RunLoop::main().drain();
        delegate->navigationController()->dismissModalViewControllerAnimated(false);
        ASSERT_FALSE(delegate->settings()->getValueForSetting("StayConnected").boolValue());
        auto conn = delegate->vncConnection();
        if (connected) {
            conn->connectToHostOnPort("127.0.0.1", desktop.port());
            ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return conn->isConnected(); }, kRunawaySeconds));
            // The connection is remembered separately from being connected, so this second wait
            // keeps the background step from coming too early.
            ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return delegate->lastConnection().isDictionary(); }, kRunawaySeconds));
        } else {
            // Without a connection a value is put in by hand, otherwise there would be nothing
            // whose clearing could be seen.
            delegate->setLastConnection(Value::dictionary({{"hostname", "h"}, {"address", platform::Data{1, 2}}}));
        }
        app().simulateEnterBackground();
        EXPECT_FALSE(conn->isConnected());
        // Connected: dropped, but remembered so that the return reconnects; else forgotten.
        EXPECT_EQ(delegate->lastConnection().isDictionary(), connected);
        EXPECT_TRUE(delegate->suspendTime().has_value());
        EXPECT_TRUE(platform::fileExists(documents() / "settings.plist"));
    }
}

TEST_F(LaunchTest, TerminationStoresTimeAndLastConnectionAndSavesTheKeyboardHistory) {
    // The clock is not advanced in this test, so the stored time can be compared with the present
    // one without a tolerance for elapsed time.
    platform::ScopedVirtualClock clock;
    launch();
    delegate->raiseKeyboard(2);
    platform::RunLoop::main().drain();
    ASSERT_TRUE(delegate->keyboardController());
    const Value last = Value::dictionary({{"hostname", "desk"}, {"address", platform::Data{16, 2, 0, 1}}});
    delegate->setLastConnection(last);
    app().simulateTerminate();
    // A new settings object reads the file again, which proves that termination saved the values
    // and did not just set them.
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
    // Leaving the keyboard's screen does not release the controller by itself; the second warning
    // does, now that the keyboard no longer shows.
    delegate->navigationController()->popToRootViewControllerAnimated(false);
    app().simulateMemoryWarning();
    EXPECT_FALSE(delegate->keyboardController());
}

TEST_F(LaunchTest, NavigationBarsDrawTheHeaderPictureAndATaggedBarTheDarkStrip) {
    launch();
    const auto header = ui::UIImage::imageNamed("bg-headerbar.png");
    ASSERT_TRUE(header) << "the build's bundle has the header picture";
    auto bar = delegate->navigationController()->navigationBar();
    const ui::CGSize size = bar->bounds().size;
    ASSERT_GT(size.width, 0);
    ASSERT_TRUE(ui::saveViewToPNGFile(*delegate->window(), (renderFolder("zr-app") / "launch-window.png").string()));

    // The picture stretched over the whole bar, as drawn by itself.
    auto expected = ui::CGContext::createBitmap(size);
    // The reference is drawn by the same image code into a bitmap of the bar's size, so the
    // comparison does not depend on the pixels of the picture itself.
    header->drawInRect(*expected, ui::CGRectMake(0, 0, size.width, size.height));
    const auto drawn = ui::renderViewToImage(*bar);
    ASSERT_TRUE(drawn);
    // Points away from the title: the left edge, top and bottom rows, and the right edge.
    const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
    // For a bar of 320 by 44 these points would be (2,1), (2,42) and (317,22).
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{2, 1}, {2, h - 2}, {w - 3, h / 2}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_EQ(drawn->cgImage()->pixelAt(x, y), expected->pixelAt(x, y));
    }

    // A bar tagged -1: black at alpha 0.5 over the upper half, 0.6 over the lower.
    bar->setTag(-1);
    const auto strip = ui::renderViewToImage(*bar);
    ASSERT_TRUE(strip);
    const auto top = strip->cgImage()->pixelAt(2, 1), bottom = strip->cgImage()->pixelAt(2, h - 2);
    // Alpha is stored in 0 to 255: 0.5 x 255 = 127.5 is rounded to 128, and 0.6 x 255 = 153. Both
    // rows are sampled near the left edge, away from the title.
    EXPECT_EQ((std::array<int, 4>{top.r, top.g, top.b, top.a}), (std::array<int, 4>{0, 0, 0, 128}));
    EXPECT_EQ((std::array<int, 4>{bottom.r, bottom.g, bottom.b, bottom.a}), (std::array<int, 4>{0, 0, 0, 153}));
    bar->setTag(0);
}

TEST_F(LaunchTest, SignInAfterAnAuthorisationFailureShowsOverTheVisibleScreenOnce) {
    ui::UIViewController::registerControllerNamed("CloudLoginController",
                                                  [] { return std::make_shared<FakeCloudLogin>(); });
    launch();
    platform::RunLoop::main().drain();  // the connect screen comes up first and stays
    ASSERT_EQ(listPresentations().size(), 1u);
    auto session = CloudSession::sharedSession();
    ASSERT_TRUE(session);
    delegate->sessionDidReceiveAuthorizationFailure(*session);
    platform::RunLoop::main().drain();
    EXPECT_TRUE(std::dynamic_pointer_cast<FakeCloudLogin>(visible()))
        << "the sign-in is the screen the user sees";
    // A burst of refusals asks once.
    const auto first = visible();
    delegate->sessionDidReceiveAuthorizationFailure(*session);
    delegate->sessionDidReceiveAuthorizationFailure(*session);
    platform::RunLoop::main().drain();
    // As each request would make a new object, the same pointer shows that no second sign-in was
    // put on top.
    EXPECT_EQ(visible(), first);
    // Closing it shows the connect screen again.
    first->navigationController()->dismissModalViewControllerAnimated(false);
    EXPECT_FALSE(std::dynamic_pointer_cast<FakeCloudLogin>(visible()));
}

TEST_F(LaunchTest, EveryUrlHandedOverGoesToTheDownload) {
    launch();
    // The link has a foreign scheme and is refused before any transfer. The alert shows that the
    // URL reached the download code, and false is handed back to the system.
    EXPECT_FALSE(app().simulateHandleOpenURL("http://example.invalid/p.zip"));
    EXPECT_EQ(alerts(), std::vector<std::string>{"Download Error|The URL was not a valid profile link."});
}

}  // namespace
}  // namespace zr::testing
