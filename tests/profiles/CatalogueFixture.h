// The catalogue screens' world: the loopback catalogue peer (tests/peers/catalogue_server.py,
// started once for the test program and serving the bundle's default profiles), the catalogue
// address pointed at it, and the catalogue opened as the profile list opens it: pushed by its
// registered name over a plain root screen.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/PythonPeer.h"
#include "common/RealServers.h"
#include "common/ScreenWorld.h"
#include "common/TableRows.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "profiles/AppRepositoryDetailViewController.h"
#include "profiles/AppRepositoryViewController.h"
#include "profiles/CatalogueAddress.h"
#include "profiles/ProfilesLayouts.h"
#include "screens/ScreenPresentation.h"
#include "ui/CGContext.h"
#include "ui/ImageCodec.h"
#include "ui/UIApplication.h"
#include "ui/ViewFinder.h"
#include "ui/image_fixtures.h"
#include "common/RunawayBound.h"

namespace zr::testing {

/// A PNG of `width` x `height` pixels, one colour.
inline void writePicture(const std::filesystem::path& path, int width, int height) {
    auto context = ui::CGContext::createBitmapPixels(width, height);
    context->setRGBFillColor(0.2, 0.5, 0.8, 1);
    context->fillRect(ui::CGRectMake(0, 0, width, height));
    auto png = ui::encodePNG(*context->makeImage());
    ASSERT_TRUE(png.ok());
    ASSERT_TRUE(platform::writeFileAtomically(path, std::span<const std::uint8_t>(png->data(), png->size())).ok());
}

/// The catalogue peer with its own pictures beside the bundle's ("/files/64x64.png",
/// "/files/50x20.png", "/files/4000x10.png", "/files/48x48.jpg", "/files/3000x8.jpg",
/// "/files/garbage.png"). One for the whole test program.
class CataloguePeer {
public:
    static CataloguePeer& shared() {
        static CataloguePeer peer;
        return peer;
    }
    PythonPeer& peer() { return *peer_; }
    bool running() const { return peer_->running(); }
    std::string base() const { return peer_->hello()["base"].stringValue(); }
    std::string url(const std::string& path) const { return base() + path; }
    void mode(const std::string& m) { peer_->command(platform::Value::dictionary({{"mode", platform::Value(m)}})); }
    void add(platform::Value entries) { peer_->command(platform::Value::dictionary({{"add", std::move(entries)}})); }
    std::vector<std::string> requests() {
        std::vector<std::string> out;
        const platform::Value answer =
            peer_->command(platform::Value::dictionary({{"requests", platform::Value(true)}}));
        for (std::size_t i = 0; i < answer["requests"].count(); ++i) out.push_back(answer["requests"][i].stringValue());
        return out;
    }
    void clear() { peer_->command(platform::Value::dictionary({{"clear", platform::Value(true)}})); }

private:
    CataloguePeer() {
        writePicture(files_.path / "64x64.png", 64, 64);
        writePicture(files_.path / "50x20.png", 50, 20);
        writePicture(files_.path / "4000x10.png", 4000, 10);
        for (auto [name, width] : {std::pair{"48x48.jpg", 48}, std::pair{"3000x8.jpg", 3000}}) {
            const auto jpeg =
                ui::testing::jpegBytes(*ui::testing::solidBitmap(width, width == 48 ? 48 : 8, {0.8, 0.3, 0.1}));
            EXPECT_TRUE(platform::writeFileAtomically(files_.path / name, std::span<const std::uint8_t>(jpeg)).ok());
        }
        std::ofstream(files_.path / "garbage.png") << "these bytes are no picture";
        peer_ = std::make_unique<PythonPeer>(
            "catalogue_server.py", std::vector<std::string>{"--bundle", platform::Bundle::mainBundle().resourcePath(),
                                                            "--files", files_.path.string()});
    }
    TempFolder files_;
    std::unique_ptr<PythonPeer> peer_;
};

class CatalogueTest : public ::testing::Test {
public:
    CatalogueTest() {
        registerProfilesLayouts();
        ui::UIScreen::mainScreen().setScale(1.0);
        ui::UIDevice::currentDevice().setModel("iPhone");
        peer.mode("catalogue");
        peer.clear();
        setCatalogueBaseURLOverride(peer.base());
        root = std::make_shared<ui::UIViewController>();
        world.showRoot(root);
    }
    ~CatalogueTest() override {
        world.closeScreens();
        setCatalogueBaseURLOverride(std::nullopt);
        ui::UIScreen::mainScreen().setScale(1.0);
        ui::UIDevice::currentDevice().setModel("iPhone");
    }

    /// Lets real sockets answer while the virtual clock stands still: until `done`, which must
    /// come (bounded only against a runaway).
    bool waitFor(const std::function<bool()>& done) { return platform::RunLoop::main().runUntil(done, kRunawaySeconds); }

    /// Opens the catalogue as the profile list does ("Add Profiles"): made by its registered
    /// name and pushed; waits for its fetch to end.
    std::shared_ptr<AppRepositoryViewController> open() {
        auto screen = std::dynamic_pointer_cast<AppRepositoryViewController>(
            screenNamed(AppRepositoryViewController::kLayoutName));
        EXPECT_TRUE(screen) << "no catalogue registered";
        if (!screen) return nullptr;
        world.nav->pushViewControllerAnimated(screen, false);
        world.drain();
        EXPECT_TRUE(waitFor([&] { return !screen->isFetching(); })) << "the fetch did not end";
        return screen;
    }
    /// Until no icon is queued or loading.
    bool iconsLoaded(const std::shared_ptr<UrlImageCache>& cache) {
        return waitFor([&] {
            platform::RunLoop::main().drain();
            return !cache->isFetching() && cache->fetchFifo().empty();
        });
    }
    static std::vector<std::string> names(const std::vector<CatalogueEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.app.value_or("(none)"));
        return out;
    }
    std::vector<std::string> rows(ui::UITableView& table) { return rowTexts(table, 0); }

    ScreenWorld world;
    std::shared_ptr<FakeAppServices>& services = world.services;
    CataloguePeer& peer = CataloguePeer::shared();
    std::shared_ptr<ui::UIViewController> root;
};

}  // namespace zr::testing
