// The world the media-centre remote's tests run in: the screen's layouts, a profile folder,
// pad rows made by the gesture pad's stand-in hooks, the sync log, and the scripted media
// centre on loopback answering for the connected computer.
#pragma once

#include "pads/BoxeeSettingsViewController.h"
#include "pads/BoxeeViewController.h"
#include "pads/GesturePadFixture.h"
#include "pads/MediaCentrePeer.h"

namespace zr::testing {

class BoxeeScreenTest : public ::testing::Test {
public:
    static constexpr const char* kProfile = "Media Center";

    BoxeeScreenTest() {
        world.registrations.nib(BoxeeViewController::kLayoutName, buildBoxeeLayout);
        world.registrations.controller<BoxeeViewController>("BoxeeViewController");
        registerProfilesLayouts();
        ui::UIDevice::currentDevice().setMultitaskingSupported(true);
        std::filesystem::create_directories(folder());
        services->settingsStore->setCurrentProfile(std::string(kProfile));
        services->connection->address = "127.0.0.1";
        setLocalChangeReporter(sync);
        ControlPadHooks::install(hooks);
        root = std::make_shared<ui::UIViewController>();
        world.showRoot(root);
    }
    ~BoxeeScreenTest() override {
        world.closeScreens();
        ControlPadHooks::install(nullptr);
        setLocalChangeReporter({});
    }

    std::filesystem::path folder() const { return world.documents() / "Apps" / kProfile; }
    std::filesystem::path padFile() const { return folder() / kBoxeePadFile; }
    /// The bundle's pad with the port of the scripted media centre.
    void writePadWithPeerPort() {
        BoxeePadDocument doc(ProfileFolder::current(), kProfile, true);
        doc.pad().port = peer.port();
        ASSERT_TRUE(doc.writeBack());
        sync->log.clear();
    }
    /// The remote pushed over the root, as the delegate's `raiseBoxee` pushes it.
    std::shared_ptr<BoxeeViewController> open() {
        screen = std::dynamic_pointer_cast<BoxeeViewController>(screenNamed("BoxeeViewController"));
        EXPECT_TRUE(screen);
        if (!screen) return nullptr;
        nav->pushViewControllerAnimated(screen, false);
        world.drain();
        return screen;
    }
    /// Lets the media centre's replies in (real time; the virtual clock stands).
    void settle() {
        ASSERT_TRUE(platform::RunLoop::main().runUntil(
            [&] { return !screen || !screen->client() || screen->client()->requestsInFlight() == 0; }, 5.0));
        world.drain();
    }
    void advance(double seconds) {
        world.advance(seconds);
        settle();
    }
    std::vector<std::string> rowTitles() {
        std::vector<std::string> titles;
        if (auto row = screen->controlView())
            for (const auto& v : row->subviews())
                if (auto b = std::dynamic_pointer_cast<ui::UIButton>(v))
                    titles.push_back(b->currentTitle().value_or(""));
        return titles;
    }
    std::vector<std::string> sent() { return services->connection->texts(); }

    ScreenWorld world;
    std::shared_ptr<FakeAppServices>& services = world.services;
    std::shared_ptr<ui::UIWindow>& window = world.window;
    std::shared_ptr<ui::UINavigationController>& nav = world.nav;
    std::shared_ptr<SyncLog> sync = std::make_shared<SyncLog>();
    std::shared_ptr<RowHooks> hooks = std::make_shared<RowHooks>();
    MediaCentrePeer peer;
    std::shared_ptr<ui::UIViewController> root;
    std::shared_ptr<BoxeeViewController> screen;
};

}  // namespace zr::testing
