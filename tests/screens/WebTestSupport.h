// What the browser and bookmark tests share: the scripted web site (tests/peers/web_server.py)
// on loopback, over HTTP and TLS, started once per suite; a bundle whose Info.plist points the
// maker's site, support address and catalogue at that site (the build's bundle for everything
// else); the site's CA trusted by the URL loading; the Internet "reachable" unless a test says
// otherwise; and a wait that lets virtual time follow real time while pages arrive.
#pragma once

#include <net/route.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ScreensFixture.h"
#include "common/PythonPeer.h"
#include "common/RunawayBound.h"
#include "platform/Bundle.h"
#include "platform/NetworkFacts.h"
#include "platform/PropertyList.h"
#include "platform/URLConnection.h"
#include "screens/MakerSite.h"
#include "screens/WebViewController.h"
#include "ui/UIPasteboard.h"

namespace zr::testing {

/// The site: one listener per kind of /favicon.ico answer, and one over TLS.
class WebSite {
public:
    WebSite() : peer_("web_server.py", {}) {}
    bool running() const { return peer_.running(); }
    int port(const std::string& mode = "ico") const {
        return static_cast<int>(peer_.hello()["ports"][mode].intValue());
    }
    /// "http://127.0.0.1:PORT" + path, on the listener whose icon is of `mode`.
    std::string url(const std::string& path, const std::string& mode = "ico") const {
        return "http://127.0.0.1:" + std::to_string(port(mode)) + path;
    }
    std::string tlsUrl(const std::string& path) const {
        return "https://localhost:" + std::to_string(peer_.hello()["tls_port"].intValue()) + path;
    }
    std::string caFile() const { return peer_.hello()["ca"].stringValue(); }
    /// The paths asked for since the last call, as "PORT PATH" (waits up to `seconds` for the
    /// first one when none came yet).
    std::vector<std::string> requests(double seconds = 0.2) {
        std::vector<std::string> out;
        for (;;) {
            const platform::Value line = peer_.readJson(out.empty() ? seconds : 0.2);
            if (line.isNull()) return out;
            out.push_back(std::to_string(line["port"].intValue()) + " " + line["request"].stringValue());
        }
    }
    std::string logPath() const { return peer_.logPath(); }

private:
    PythonPeer peer_;
};

/// Network facts with or without a default route (the Internet reachable or not).
class InternetFacts final : public platform::NetworkFacts {
public:
    bool online = true;
    platform::Result<std::vector<platform::InterfaceAddress>> interfaces() const override {
        return std::vector<platform::InterfaceAddress>{};
    }
    platform::Result<std::vector<platform::Ipv4Route>> routes() const override {
        std::vector<platform::Ipv4Route> out;
        if (online) {
            platform::Ipv4Route route;
            route.interfaceName = "eth0";
            route.flags = RTF_UP | RTF_GATEWAY;
            route.gateway.s_addr = htonl(0x0a000001);
            out.push_back(route);
        }
        return out;
    }
    platform::Result<std::vector<platform::NeighbourEntry>> neighbours() const override {
        return std::vector<platform::NeighbourEntry>{};
    }
};

class WebTest : public ScreensTest {
protected:
    static void SetUpTestSuite() { site_ = new WebSite; }
    static void TearDownTestSuite() {
        delete site_;
        site_ = nullptr;
    }

    WebTest() : previousBundle_(platform::Bundle::mainBundle().bundlePath()) {
        platform::NetworkFacts::setShared(facts);
        auto settings = platform::URLLoadingSettings::current();
        previousLoading_ = settings;
        settings.caFile = site_->caFile();
        platform::URLLoadingSettings::setCurrent(settings);
        makeBundle();
        ui::UIPasteboard::generalPasteboard()->setItems({});
        site_->requests(0.01);
    }
    ~WebTest() override {
        world.closeScreens();
        platform::Bundle::setMainBundlePath(previousBundle_);
        platform::URLLoadingSettings::setCurrent(previousLoading_);
        platform::NetworkFacts::setShared(nullptr);
    }
    void SetUp() override { ASSERT_TRUE(site_->running()) << "the web site did not start: " << site_->logPath(); }

    /// The build's bundle, with the maker's addresses of the Info.plist on the test site.
    void makeBundle() {
        const std::filesystem::path from = previousBundle_;
        const std::filesystem::path to = world.folder.path() / "bundle";
        std::filesystem::create_directories(to);
        for (const auto& entry : std::filesystem::directory_iterator(from)) {
            if (entry.path().filename() != "Info.plist")
                std::filesystem::create_directory_symlink(entry.path(), to / entry.path().filename());
        }
        auto info = platform::Bundle(from.string()).infoDictionary().asDictionary()->mutableCopy();
        info->setObjectForKey(platform::Value(site_->url("")), kMakerSiteKey);
        info->setObjectForKey(platform::Value(site_->url("/apps")), kProfileCatalogueKey);
        info->setObjectForKey(platform::Value("help@zorvo.test"), kSupportMailAddressKey);
        ASSERT_TRUE(platform::writePropertyListFile(platform::Value(info), to / "Info.plist").ok());
        platform::Bundle::setMainBundlePath(to.string());
        ui::UIImage::clearImageCache();
    }

    /// Runs the main loop until `condition` holds, virtual time following real time; false
    /// after `seconds` (a load waits with waitForLoad below).
    bool waitFor(const std::function<bool()>& condition, double seconds = kRunawaySeconds) {
        for (double waited = 0; waited < seconds && !condition(); waited += 0.02) {
            platform::RunLoop::main().runUntil(condition, 0.02);
            if (!condition()) advance(0.02);
        }
        return condition();
    }
    /// Runs the main loop until a load has ended, however far a busy machine stretches it:
    /// reading the largest pages a site may send is this process's own work (over nine
    /// processor seconds in the address tree), so the bound counts the processor seconds used
    /// meanwhile, not real ones. A load that never ends uses next to none: the watchdog names it.
    bool waitForLoad(const std::function<bool()>& loaded) {
        const double start = processorSecondsUsed();
        while (!waitFor(loaded, 1.0))
            if (processorSecondsUsed() - start > kStepRunawaySeconds) return false;
        return true;
    }

    static WebSite* site_;
    std::shared_ptr<InternetFacts> facts = std::make_shared<InternetFacts>();

private:
    std::string previousBundle_;
    platform::URLLoadingSettings previousLoading_;
};

inline WebSite* WebTest::site_ = nullptr;

}  // namespace zr::testing
