// The catalogue against an entry built to hurt: a description of a megabyte and sixty
// screenshots of which every other one fails. The user opens it from the catalogue; the detail
// shows at once with the description cut to its box, each screenshot address the entry shows
// (the first kMaximumScreenshots) is asked of the loopback peer once however often the screen
// redraws, the rest never, a failed one is not asked again, and the process's descriptors and
// memory end where they began. Then an entry of 100 000 screenshot addresses in a catalogue of
// 3 MB: listed, opened and fed its pictures, each far within what such an entry once cost. A picture of the detail is
// written for a person to look at (into $ZR_RENDER_DIR, else <temp>/zr-catalogue-renders).
#include <cstdio>
#include <map>

#include "CatalogueFixture.h"
#include "profiles/CatalogueDocument.h"
#include "common/ProcessFootprint.h"
#include "common/RenderPicture.h"
#include "common/RunawayBound.h"
#include "ui/ViewRendering.h"

namespace zr::testing {
namespace {

using Detail = AppRepositoryDetailViewController;

constexpr int kScreenshots = 60;

std::string megabyteOfWords() {
    const std::string words = "a profile whose description goes on and on, ";
    std::string text;
    text.reserve((1u << 20) + words.size());
    while (text.size() < (1u << 20)) text += words;
    return text;
}

TEST_F(CatalogueTest, AHugeEntryOpensAtOnceAndAsksForEachScreenshotOnce) {
    ui::UIScreen::mainScreen().setScale(2.0);
    std::vector<platform::Value> shots;
    std::vector<std::string> paths;
    for (int i = 0; i < kScreenshots; ++i) {
        // Every other address answers 404.
        paths.push_back(i % 2 == 0 ? "/files/50x20.png?shot=" + std::to_string(i)
                                   : "/missing/shot-" + std::to_string(i) + ".png");
        shots.emplace_back(peer.url(paths.back()));
    }
    const std::string description = megabyteOfWords();
    peer.add(platform::Value::array({platform::Value::dictionary({
        {"app", platform::Value("Giant Entry")},
        {"featured", platform::Value(true)},
        {"company", platform::Value("Hostile Peer")},
        {"description", platform::Value(description)},
        {"screenshots", platform::Value::array(std::move(shots))},
    })}));
    auto browser = open();
    ASSERT_TRUE(browser);
    ASSERT_TRUE(iconsLoaded(browser->imageCache()));
    peer.clear();
    FootprintWatch footprint;

    // Tapping the row pushes the detail; its first frame is drawn at once.
    std::shared_ptr<Detail> detail;
    const double openSeconds = secondsTaken("giant entry opened", [&] {
        ASSERT_EQ(tapText(*world.window, "Giant Entry"), "");
        world.drain();
        detail = std::dynamic_pointer_cast<Detail>(world.nav->topViewController());
        ASSERT_TRUE(detail);
        ASSERT_TRUE(ui::renderViewToImage(*world.window, 2.0));
    });
    ASSERT_TRUE(detail);
    EXPECT_LT(openSeconds, kStepRunawaySeconds) << "the detail opens without laying out the whole megabyte";
    EXPECT_EQ(detail->appDetails().description.value_or("").size(), description.size()) << "nothing is lost";
    // What the row is given is a prefix of the text, far more than its box shows.
    const std::string shown = detail->infoRow(Detail::kInfoSection, 0).second;
    EXPECT_EQ(description.compare(0, shown.size(), shown), 0);
    EXPECT_GE(shown.size(), 1000u);
    const ui::CGFloat descriptionRow =
        detail->tableViewHeightForRowAtIndexPath(*detail->tableView(), {Detail::kInfoSection, 0}).value_or(-1);
    EXPECT_LE(descriptionRow, 100 + 5) << "cut to 100 points of text";
    EXPECT_GT(descriptionRow, 80);

    // Every arriving picture reloads the table, and the strip asks for every screenshot again;
    // the user also scrolls about. Each address still goes to the peer once.
    const auto settled = [&] {
        return waitFor([&] {
            world.drain();
            footprint.sample();
            return !detail->imageCache()->isFetching() && detail->imageCache()->fetchFifo().empty();
        });
    };
    ASSERT_TRUE(settled());
    for (int redraw = 0; redraw < 20; ++redraw) {
        detail->tableView()->setContentOffset(ui::CGPointMake(0, redraw % 2 ? 200 : 0));
        detail->tableView()->reloadData();
        ASSERT_TRUE(ui::renderViewToImage(*world.window, 1.0));
        footprint.sample();
    }
    ASSERT_TRUE(settled());
    detail->tableView()->setContentOffset(ui::CGPointMake(0, 0));

    std::map<std::string, int> asked;
    for (const auto& r : peer.requests()) ++asked[r];
    int total = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(asked[paths[i]], i < kMaximumScreenshots ? 1 : 0) << paths[i];
        total += asked[paths[i]];
    }
    std::size_t stored = 0, failed = 0;
    for (const auto& path : paths) {
        stored += detail->imageCache()->storedImage(peer.url(path)) != nullptr;
        failed += detail->imageCache()->hasFailed(peer.url(path));
    }
    std::printf("[ giant entry ] %d downloads for %d screenshots (%zu shown, %zu failed); "
                "descriptors %d -> peak %d -> %d; resident %.0f -> peak %.0f MiB\n",
                total, kScreenshots, stored, failed, footprint.descriptorsAtStart, footprint.descriptorsPeak,
                openDescriptorsNow(), footprint.residentAtStart, footprint.residentPeak);
    static_assert(kScreenshots > kMaximumScreenshots && kMaximumScreenshots % 2 == 0);
    EXPECT_EQ(total, static_cast<int>(kMaximumScreenshots));
    EXPECT_EQ(stored, kMaximumScreenshots / 2);
    EXPECT_EQ(failed, kMaximumScreenshots / 2);
    EXPECT_LE(footprint.descriptorsPeak - footprint.descriptorsAtStart, 4) << "one download at a time";
    EXPECT_LE(openDescriptorsNow(), footprint.descriptorsAtStart + 1);
    EXPECT_LT(footprint.residentGrowth(), 64) << "MiB";

    world.drain();
    writePicture(*world.window, "zr-catalogue-renders", "catalogue-detail-giant-entry");
}

// Reading such a catalogue once took 38 s, opening the entry 95 s and each arriving picture
// 46 s: arrays were walked by index, the cache searched its queue, and the strip asked for
// every address on every reload.
TEST_F(CatalogueTest, AnEntryOfAHundredThousandScreenshotsListsOpensAndFills) {
    const auto within = [](const char* what, auto&& step) {
        EXPECT_LT(secondsTaken(std::string("100 000 screenshots ") + what, step), kStepRunawaySeconds) << what;
    };
    peer.mode("many-screenshots");
    std::shared_ptr<AppRepositoryViewController> browser;
    within("listed", [&] { browser = open(); });
    ASSERT_TRUE(browser);
    peer.mode("catalogue");
    ASSERT_TRUE(iconsLoaded(browser->imageCache()));

    std::shared_ptr<Detail> detail;
    within("opened", [&] {
        ASSERT_EQ(tapText(*world.window, "Many Screenshots"), "");
        world.drain();
        detail = std::dynamic_pointer_cast<Detail>(world.nav->topViewController());
        ASSERT_TRUE(detail);
        ASSERT_TRUE(ui::renderViewToImage(*world.window, 1.0));
    });
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->appDetails().screenshots.size(), kMaximumScreenshots);
    // The three real pictures arrive one by one, each reloading the table.
    within("three pictures arrived", [&] {
        ASSERT_TRUE(waitFor([&] {
            world.drain();
            return !detail->imageCache()->isFetching() && detail->imageCache()->fetchFifo().empty();
        }));
    });
    EXPECT_EQ(detail->imageCache()->cacheFifo().size(), 3u);
    within("redrawn", [&] {
        detail->tableView()->reloadData();
        ASSERT_TRUE(ui::renderViewToImage(*world.window, 1.0));
    });
    detail->tableView()->setContentOffset(ui::CGPointMake(0, 200));
    writePicture(*world.window, "zr-catalogue-renders", "catalogue-detail-many-screenshots");
}

}  // namespace
}  // namespace zr::testing
