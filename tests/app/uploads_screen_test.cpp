// The upload screen in the screen world: its address label from the interfaces a test lists
// (the phone's en0 and en1, Linux names, none), the server's life across disappearing, the
// background and the foreground, and a picture of the screen for a person to look at.
#include <gtest/gtest.h>

#include "UploadsFixture.h"
#include "common/RenderFolder.h"
#include "common/ScreenWorld.h"
#include "ui/UIApplication.h"
#include "ui/ViewFinder.h"
#include "ui/ViewRendering.h"
#include "common/RunawayBound.h"

namespace zr::testing {
namespace {

using platform::RunLoop;

class UploadsScreen : public ::testing::Test {
protected:
    void SetUp() override { ui::UIDevice::currentDevice().setMultitaskingSupported(true); }
    void TearDown() override {
        world.closeScreens();
        screen.reset();
        network.reset();
    }
    /// The screen pushed over a plain root screen, on the interfaces listed.
    void show(std::vector<std::pair<std::string, std::string>> interfaces) {
        network.emplace(listedInterfaces(interfaces), platform::ServicePublisher::inProcess("zorvo-device"));
        registerUploadsLayout();
        world.showRoot(std::make_shared<ui::UIViewController>());
        screen = std::dynamic_pointer_cast<UploadsViewController>(
            ui::UIViewController::controllerNamed("UploadsViewController"));
        ASSERT_TRUE(screen);
        world.nav->pushViewControllerAnimated(screen, false);
        world.drain();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !label().empty(); }, kRunawaySeconds)) << "the label never changed";
    }
    std::string label() const { return screen && screen->displayInfo() ? screen->displayInfo()->text() : ""; }
    std::uint16_t port() const { return screen->httpServer()->listeningPort(); }

    ScreenWorld world;
    std::optional<ScopedUploadNetwork> network;
    std::shared_ptr<UploadsViewController> screen;
};

TEST_F(UploadsScreen, AddressLabelFromTheInterfaces) {
    using Interfaces = std::vector<std::pair<std::string, std::string>>;
    const struct {
        const char* name;
        Interfaces interfaces;
        std::string address;  // "" : no connection
    } cases[] = {
        {"phone Wi-Fi", {{"lo", "127.0.0.1"}, {"en0", "192.0.2.10"}, {"pdp_ip0", "198.51.100.7"}}, "192.0.2.10"},
        {"second Wi-Fi only", {{"lo", "127.0.0.1"}, {"en1", "192.0.2.11"}}, "192.0.2.11"},
        {"en0 before en1", {{"en1", "192.0.2.11"}, {"en0", "192.0.2.10"}}, "192.0.2.10"},
        {"en0 before wireless Linux names", {{"wlan0", "192.0.2.20"}, {"en0", "192.0.2.10"}}, "192.0.2.10"},
        {"Linux wired", {{"lo", "127.0.0.1"}, {"eth0", "192.0.2.30"}}, "192.0.2.30"},
        {"Linux wireless before wired", {{"eth0", "192.0.2.30"}, {"wlp2s0", "192.0.2.31"}}, "192.0.2.31"},
        {"a later entry of a name wins", {{"eth0", "192.0.2.1"}, {"eth0", "192.0.2.2"}}, "192.0.2.2"},
        {"loopback only", {{"lo", "127.0.0.1"}}, ""},
        {"loopback under another name", {{"lo0", "127.0.0.1"}}, ""},
        {"IPv6 only", {{"lo", "127.0.0.1"}, {"wlan0", ""}}, ""},
        {"no interfaces", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.interfaces);
        ASSERT_NE(port(), 0);
        EXPECT_EQ(label(),
                  c.address.empty() ? "Wifi: No Connection!\n" : "http://" + c.address + ":" + std::to_string(port()));
        // The server runs whatever the label says.
        EXPECT_TRUE(portListens(port()));
        EXPECT_EQ(ui::navigationTitle(*world.window), "Upload");
        TearDown();
    }
}

TEST_F(UploadsScreen, ServerRunsOnlyWhileTheScreenShowsInTheForeground) {
    // A partial upload, or a WebDAV body, left by a program that ended mid-upload goes when
    // the screen loads.
    const auto partial = platform::AppHome::current().tmp() / "Uploads";
    const auto spooled = platform::AppHome::current().tmp() / "DAV";
    writeBytes(partial / "upload-Ab12Cd", "half an archive");
    writeBytes(spooled / "zr-dav-Ab12Cd", "half a PUT");
    show({{"lo", "127.0.0.1"}, {"en0", "192.0.2.10"}});
    EXPECT_FALSE(std::filesystem::exists(partial / "upload-Ab12Cd"));
    EXPECT_FALSE(std::filesystem::exists(spooled / "zr-dav-Ab12Cd"));
    auto& app = ui::UIApplication::sharedApplication();
    const std::uint16_t first = port();
    EXPECT_TRUE(portListens(first));
    EXPECT_TRUE(thisProcessListensOn(first));

    app.simulateEnterBackground();
    world.drain();
    EXPECT_EQ(port(), 0);
    EXPECT_FALSE(thisProcessListensOn(first));

    app.simulateEnterForeground();
    world.drain();
    ASSERT_NE(port(), 0);
    EXPECT_TRUE(portListens(port()));
    EXPECT_EQ(label(), "http://192.0.2.10:" + std::to_string(port())) << "the label follows the new start";

    // Leaving the screen stops it, and a return to the foreground does not start it again.
    const std::uint16_t second = port();
    world.nav->popViewControllerAnimated(false);
    world.drain();
    EXPECT_EQ(screen->httpServer()->listeningPort(), 0);
    EXPECT_FALSE(thisProcessListensOn(second));
    app.simulateEnterBackground();
    app.simulateEnterForeground();
    world.drain();
    EXPECT_EQ(screen->httpServer()->listeningPort(), 0);

    // Shown again, it serves again.
    world.nav->pushViewControllerAnimated(screen, false);
    world.drain();
    EXPECT_NE(port(), 0);
    EXPECT_TRUE(portListens(port()));
}

TEST_F(UploadsScreen, Rendered) {
    show({{"lo", "127.0.0.1"}, {"en0", "192.168.1.23"}});
    const auto folder = renderFolder("zr-uploads");
    ASSERT_TRUE(ui::saveViewToPNGFile(*world.window, (folder / "uploads.png").string(), 2.0).ok());
    const auto frame = screen->displayInfo()->frame();
    EXPECT_GT(frame.size.width, 200);
    EXPECT_TRUE(ui::containsVisibleText(*world.window, "http://192.168.1.23:"));
    TearDown();
    show({{"lo", "127.0.0.1"}});
    ASSERT_TRUE(ui::saveViewToPNGFile(*world.window, (folder / "uploads-no-connection.png").string(), 2.0).ok());
}

}  // namespace
}  // namespace zr::testing
