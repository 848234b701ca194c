// The program's entry: the application object and the delegate by their registered names,
// run through UIApplicationMain with a scripted device host over a test bundle.
#include <gtest/gtest.h>

#include "AppFixture.h"
#include "common/RenderFolder.h"
#include "app/MyUIApplication.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "profiles/ControlPadViewHooks.h"
#include "ui/DeviceHost.h"
#include "ui/TextDrawing.h"
#include "ui/UIApplicationMain.h"
#include "ui/ViewRendering.h"

namespace zr::testing {
namespace {

// The user opens the program, looks at it, leaves it and comes back, then quits.
class ScriptedHost : public ui::HeadlessDeviceHost {
public:
    int runMainLoop(ui::UIApplication& app) override {
        // The first screen as it comes up, before the connect screen covers it.
        delegate = std::dynamic_pointer_cast<ZorvoRemoteAppDelegate>(app.delegate());
        if (delegate) {
            const auto folder = renderFolder("zr-app-renders");
            rendered = ui::saveViewToPNGFile(*delegate->window(), (folder / "program-start.png").string()).ok();
        }
        platform::RunLoop::main().advance(0.5);
        principal = dynamic_cast<MyUIApplication*>(&app) != nullptr;
        app.simulateEnterBackground();
        app.simulateEnterForeground();
        platform::RunLoop::main().advance(0.5);
        return 0;
    }
    std::shared_ptr<ZorvoRemoteAppDelegate> delegate;
    bool principal = false;
    bool rendered = false;
};

class EntryTest : public AppTest {
protected:
    void TearDown() override {
        // The program's application object lives on (the platform keeps it); its delegate must not.
        ui::UIApplication::sharedApplication().setRetainedDelegate(nullptr);
        if (host && host->delegate) {
            delegate = host->delegate;
            host->delegate.reset();
        }
        std::weak_ptr<ZorvoRemoteAppDelegate> weak = delegate;
        AppTest::TearDown();
        EXPECT_TRUE(weak.expired()) << "use_count " << weak.use_count();
        ui::resetApplicationRegistryForTesting();
        platform::Bundle::setMainBundlePath(ZR_SOURCE_DIR "/no-bundle");
        ui::setTextMeasurer({});
    }
    platform::ScopedVirtualClock clock;
    std::shared_ptr<ScriptedHost> host = std::make_shared<ScriptedHost>();
};

TEST_F(EntryTest, MainRunsTheApplicationClassAndTheDelegateOverTheMainBundle) {
    ui::resetApplicationRegistryForTesting();
    registerApplicationClasses();
    registerFakeScreens(world->registrations);  // the connection screens' stand-ins log what the delegate asks
    platform::Bundle::setMainBundlePath(bundle.string());
    ui::setDeviceHost(host);
    char arg0[] = "zorvoremote";
    char* argv[] = {arg0, nullptr};
    EXPECT_EQ(ui::UIApplicationMain(1, argv, "MyUIApplication", "ZorvoRemoteAppDelegate"), 0);
    EXPECT_TRUE(host->principal);
    EXPECT_TRUE(host->rendered);
    ASSERT_TRUE(host->delegate);
    // Launched: seeded from the bundle, the connect screen raised; ended: the time stored.
    EXPECT_TRUE(platform::fileExists(documents() / "Apps" / "Default" / "trackpad.plist"));
    EXPECT_EQ(listPresentations().size(), 1u);
    // The trackpad screen, built before the pad views, reaches them through the hooks.
    EXPECT_TRUE(std::dynamic_pointer_cast<ControlPadViewHooks>(ControlPadHooks::shared()));
    auto stored = SettingsManager::create(documents().string(), nullptr);
    EXPECT_EQ(stored->getValueForSetting("AppVersion").stringValue(), "4.1");
    EXPECT_TRUE(stored->getValueForSetting("TerminateTime").asDate().has_value());
}

}  // namespace
}  // namespace zr::testing
