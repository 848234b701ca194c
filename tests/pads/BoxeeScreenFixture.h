// The world the media-centre remote's tests run in: the pad screens' world (PadScreenFixture.h)
// with the remote's layout, a folder for the "Media Center" profile, that profile current, and
// the scripted media centre on loopback answering for the connected computer.
#pragma once

#include "pads/BoxeeSettingsViewController.h"
#include "pads/BoxeeViewController.h"
#include "pads/MediaCentrePeer.h"
#include "pads/PadScreenFixture.h"
#include "platform/RunLoop.h"

namespace zr::testing {

class BoxeeScreenTest : public PadScreenTest {
public:
    static constexpr const char* kProfile = "Media Center";

    BoxeeScreenTest() : PadScreenTest(kProfile) {
        world.registrations.nib(BoxeeViewController::kLayoutName, buildBoxeeLayout);
        world.registrations.controller<BoxeeViewController>("BoxeeViewController");
        std::filesystem::create_directories(folder());
        services->connection->address = "127.0.0.1";
    }
    // The screens leave while the media centre still answers.
    ~BoxeeScreenTest() override { closeScreens(); }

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
    std::vector<std::string> rowTitles() { return buttonTitles(screen->controlView()); }

    MediaCentrePeer peer;
    std::shared_ptr<BoxeeViewController> screen;
};

}  // namespace zr::testing
