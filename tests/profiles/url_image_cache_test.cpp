// The URL image cache against the loopback catalogue peer: one download at a time, the first
// picture of a URL kept, the oldest dropped beyond the bound, sizes at the screen's scale, a
// queue that survives clearing and bodies that are no picture, and a cache that goes away
// while it downloads.
#include "CatalogueFixture.h"
#include "common/NotificationRecorder.h"
#include "platform/NotificationNames.h"

namespace zr::testing {
namespace {

class UrlImageCacheTest : public CatalogueTest {
public:
    std::size_t requestsOf(const std::string& path) {
        std::size_t n = 0;
        for (const auto& r : peer.requests()) n += r == path;
        return n;
    }
    std::shared_ptr<UrlImageCache> cache = UrlImageCache::create();
};

TEST_F(UrlImageCacheTest, AURLAskedAgainWhileItLoadsIsFetchedOnce) {
    NotificationRecorder notes{kUrlImageCacheUpdatedNotification};
    const std::string url = peer.url("/files/64x64.png");
    const std::string queued = peer.url("/files/50x20.png");
    EXPECT_FALSE(cache->getImage(url));
    EXPECT_TRUE(cache->isFetching());
    EXPECT_FALSE(cache->getImage(queued));
    // Every redraw asks again for what is missing: neither the running nor the queued one
    // is queued a second time.
    for (int redraw = 0; redraw < 5; ++redraw) {
        EXPECT_FALSE(cache->getImage(url));
        EXPECT_FALSE(cache->getImage(queued));
    }
    EXPECT_EQ(cache->fetchFifo(), std::deque<std::string>{queued});
    ASSERT_TRUE(notes.waitFor(kUrlImageCacheUpdatedNotification, 1));
    auto record = notes.posted().at(0).object.as<UrlImageCacheRecord>();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->url, url);
    const auto first = record->image;
    ASSERT_TRUE(iconsLoaded(cache));
    EXPECT_EQ(requestsOf("/files/64x64.png"), 1u);
    EXPECT_EQ(requestsOf("/files/50x20.png"), 1u);
    EXPECT_EQ(cache->getImage(url), first);
    EXPECT_EQ(cache->cacheFifo(), (std::deque<std::string>{url, queued}));
}

TEST_F(UrlImageCacheTest, BeyondItsBoundTheOldestPictureGoesAndIsFetchedAgain) {
    cache->setMaxItems(100);
    std::vector<std::string> urls;
    for (int i = 1; i <= 101; ++i) urls.push_back(peer.url("/bundle/Apps/Games/icon.png?n=" + std::to_string(i)));
    for (const auto& url : urls) EXPECT_FALSE(cache->getImage(url));
    ASSERT_TRUE(iconsLoaded(cache));
    EXPECT_EQ(cache->cacheFifo().size(), 100u);
    EXPECT_EQ(cache->cacheFifo().front(), urls[1]);
    EXPECT_TRUE(cache->getImage(urls[100]));
    EXPECT_TRUE(cache->getImage(urls[1]));
    EXPECT_FALSE(cache->getImage(urls[0])) << "the first-loaded icon is gone";
    ASSERT_TRUE(iconsLoaded(cache));
    EXPECT_EQ(requestsOf("/bundle/Apps/Games/icon.png?n=1"), 2u);
    EXPECT_TRUE(cache->getImage(urls[0]));
}

TEST_F(UrlImageCacheTest, PicturesAreSizedForTheScreen) {
    struct Row {
        const char* name;
        const char* model;
        double scale;
        bool resize;
        const char* file;
        int pixelWidth, pixelHeight;
        double pictureScale;
        ui::CGSize points;
    };
    const Row table[] = {
        {"right size on scale 2: kept as is", "iPhone", 2.0, true, "/files/64x64.png", 64, 64, 2.0, {32, 32}},
        {"other size on scale 2: redrawn", "iPhone", 2.0, true, "/files/50x20.png", 64, 64, 2.0, {32, 32}},
        {"scale 1: redrawn smaller", "iPhone", 1.0, true, "/files/64x64.png", 32, 32, 1.0, {32, 32}},
        {"an iPad counts as scale 1", "iPad", 2.0, true, "/files/64x64.png", 32, 32, 1.0, {32, 32}},
        {"resizing off: its own size", "iPhone", 2.0, false, "/files/50x20.png", 50, 20, 1.0, {50, 20}},
        {"a JPEG", "iPhone", 1.0, false, "/files/48x48.jpg", 48, 48, 1.0, {48, 48}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        ui::UIDevice::currentDevice().setModel(row.model);
        ui::UIScreen::mainScreen().setScale(row.scale);
        auto sized = UrlImageCache::create();
        sized->setImageWidth(32);
        sized->setImageHeight(32);
        sized->setShouldResizeImage(row.resize);
        const std::string url = peer.url(row.file);
        sized->getImage(url);
        ASSERT_TRUE(iconsLoaded(sized));
        auto picture = sized->getImage(url);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->pixelWidth(), row.pixelWidth);
        EXPECT_EQ(picture->pixelHeight(), row.pixelHeight);
        EXPECT_EQ(picture->scale(), row.pictureScale);
        EXPECT_EQ(picture->size(), row.points);
    }
}

TEST_F(UrlImageCacheTest, ClearingKeepsTheQueueAndBadBodiesAdvanceIt) {
    NotificationRecorder notes{kUrlImageCacheUpdatedNotification};
    peer.mode("oversized");
    const std::vector<std::string> bad = {
        peer.url("/empty"),
        peer.url("/files/garbage.png"),
        peer.url("/status/404/files/64x64.png"),  // a picture, but with an error status
        peer.url("/profiles.plist"),              // over the bound for a picture
        peer.url("/files/4000x10.png"),           // wider than a catalogue's picture
        peer.url("/files/3000x8.jpg"),            // the same as a JPEG
        "http://127.0.0.1:1/refused.png",
    };
    for (const auto& url : bad) cache->getImage(url);
    const std::string good = peer.url("/files/50x20.png");
    cache->getImage(good);
    EXPECT_EQ(cache->fetchFifo().size(), bad.size());
    cache->clearCache();
    EXPECT_EQ(cache->fetchFifo().size(), bad.size()) << "clearing keeps what is queued";
    ASSERT_TRUE(iconsLoaded(cache));
    EXPECT_EQ(cache->cacheFifo(), std::deque<std::string>{good});
    EXPECT_EQ(notes.count(kUrlImageCacheUpdatedNotification), 1);
    for (const auto& url : bad) EXPECT_FALSE(cache->storedImage(url)) << url;
    // A URL that failed is not fetched again for the cache's life, however often it is asked.
    const auto before = peer.requests().size();
    for (const auto& url : bad) {
        EXPECT_TRUE(cache->hasFailed(url)) << url;
        EXPECT_FALSE(cache->getImage(url)) << url;
    }
    EXPECT_TRUE(cache->fetchFifo().empty());
    EXPECT_FALSE(cache->isFetching());
    EXPECT_EQ(peer.requests().size(), before);
}

TEST_F(UrlImageCacheTest, ACacheThatGoesAwayCancelsItsDownload) {
    peer.mode("stall");
    std::weak_ptr<UrlImageCache> gone = cache;
    cache->getImage(peer.url("/profiles.plist"));
    ASSERT_TRUE(waitFor([&] { return requestsOf("/profiles.plist") == 1; }));
    cache.reset();
    EXPECT_TRUE(gone.expired()) << "its download keeps it alive";
    world.advance(11);
}

}  // namespace
}  // namespace zr::testing
