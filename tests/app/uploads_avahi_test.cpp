// The upload screen announces its server on the local network while it shows: a private
// avahi-daemon in a network namespace this test makes (loopback only) must list "_http._tcp."
// with the listening port while the screen is up, and no longer once it has gone. Skipped, with
// the reason, where a namespace or the daemon cannot start.
#include <gtest/gtest.h>

#include <thread>

#include "UploadsFixture.h"
#include "common/AvahiNamespace.h"
#include "common/ScreenWorld.h"
#include "common/RunawayBound.h"

namespace zr::testing {
namespace {

using platform::RunLoop;

class UploadsPublished : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = avahi.start("zrupl")) GTEST_SKIP() << *why;
        ui::UIDevice::currentDevice().setMultitaskingSupported(true);
        network.emplace(listedInterfaces({{"lo", "127.0.0.1"}}), platform::ServicePublisher::avahi());
        registerUploadsLayout();
    }
    void TearDown() override {
        world.closeScreens();
        screen.reset();
        network.reset();
        avahi.stop();
    }
    /// Browses until `seen` says yes about the listing, which it must (bounded only against a
    /// runaway); the last listing.
    std::string browseUntil(const std::function<bool(const std::string&)>& seen) {
        std::string listing;
        pollUntil([&] {
            listing = avahi.browse("_http._tcp");
            return seen(listing);
        });
        return listing;
    }

    ScreenWorld world;
    AvahiNamespace avahi;
    std::optional<ScopedUploadNetwork> network;
    std::shared_ptr<UploadsViewController> screen;
};

TEST_F(UploadsPublished, ServiceListedWhileTheScreenShows) {
    world.showRoot(std::make_shared<ui::UIViewController>());
    screen = std::dynamic_pointer_cast<UploadsViewController>(
        ui::UIViewController::controllerNamed("UploadsViewController"));
    ASSERT_TRUE(screen);
    world.nav->pushViewControllerAnimated(screen, false);
    world.drain();
    const std::string port = std::to_string(screen->httpServer()->listeningPort());
    ASSERT_NE(port, "0");
    const auto listed = [&](const std::string& listing) {
        return listing.find("=;lo;IPv4;") != std::string::npos && listing.find(";" + port + ";") != std::string::npos;
    };
    const std::string shown = browseUntil(listed);
    EXPECT_TRUE(listed(shown)) << shown;
    EXPECT_NE(shown.find(";Web Site;local;"), std::string::npos) << "type _http._tcp in domain local: " << shown;

    world.nav->popViewControllerAnimated(false);
    world.drain();
    const std::string gone = browseUntil([&](const std::string& listing) { return !listed(listing); });
    EXPECT_FALSE(listed(gone)) << gone;
}

}  // namespace
}  // namespace zr::testing
