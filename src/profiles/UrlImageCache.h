// UrlImageCache: pictures by URL for the catalogue screens, loaded one at a time over the main
// run loop and kept in memory up to a bound. A screen asks for a picture on every redraw: the
// first request returns nothing and queues a download; once the picture has arrived the cache
// posts "UrlImageCacheUpdated" (object: the UrlImageCacheRecord) and the next request returns it.
// Pictures are scaled to a fixed size (the catalogue's icons) or kept at their own (screenshots).
//
// Bodies come from a web server: only a 2xx answer is decoded, a body over
// kMaximumPictureBytes is abandoned as it arrives, and only a PNG or JPEG picture whose header
// gives at most kMaximumPictureSide pixels a side is decoded. An empty, failed or undecodable download stores
// nothing and the queue goes on.
//
// A screen redraws on every picture that arrives and asks again for every one it lacks: a URL
// queued or downloading is not queued again, and a URL whose download failed (no answer, an
// error status, a body that is no picture or too large) is not fetched again for the cache's
// life, which is its screen's.
//
// A cache that goes away cancels its running download: no callback reaches it afterwards.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>

#include "platform/MyURLConnection.h"
#include "ui/UIImage.h"

namespace zr {

/// The object of "UrlImageCacheUpdated": the URL and the picture stored for it.
struct UrlImageCacheRecord {
    std::string url;
    std::shared_ptr<ui::UIImage> image;
};

class UrlImageCache : public std::enable_shared_from_this<UrlImageCache> {
    struct Private {};

public:
    /// The largest picture body accepted.
    static constexpr std::size_t kMaximumPictureBytes = 4u << 20;
    /// The widest and tallest picture accepted, in pixels (PNG and JPEG only).
    static constexpr std::uint32_t kMaximumPictureSide = 2048;
    /// A download that shows no sign of life this long fails.
    static constexpr double kTimeoutSeconds = 10.0;

    /// init: empty, resizing on, 40 x 40 points, at most 50 pictures, the screen's scale.
    static std::shared_ptr<UrlImageCache> create();
    explicit UrlImageCache(Private);
    ~UrlImageCache();
    UrlImageCache(const UrlImageCache&) = delete;
    UrlImageCache& operator=(const UrlImageCache&) = delete;

    /// The stored picture; without one the URL is queued (unless it is queued or downloading
    /// already, or failed before) and the next download starts unless one runs; null then.
    std::shared_ptr<ui::UIImage> getImage(const std::string& url);
    /// Stores the picture unless one is stored for the URL already (that one stays).
    void addImage(const UrlImageCacheRecord& record);
    /// Drops the oldest stored pictures beyond maxItems.
    void pruneCache();
    /// Starts downloading the first queued URL.
    void fetchNextImage();
    /// The stored picture, without queueing anything; null when none.
    std::shared_ptr<ui::UIImage> storedImage(const std::string& url) const;
    /// Forgets every stored picture; the queue stays.
    void clearCache();

    // --- properties ---
    bool shouldResizeImage() const { return shouldResizeImage_; }
    void setShouldResizeImage(bool resize) { shouldResizeImage_ = resize; }
    double imageHeight() const { return imageHeight_; }
    void setImageHeight(double height) { imageHeight_ = height; }
    double imageWidth() const { return imageWidth_; }
    void setImageWidth(double width) { imageWidth_ = width; }
    std::size_t maxItems() const { return maxItems_; }
    void setMaxItems(std::size_t items) { maxItems_ = items; }
    double scale() const { return scale_; }

    // --- state, for the screens' tests ---
    const std::deque<std::string>& cacheFifo() const { return cacheFifo_; }
    const std::deque<std::string>& fetchFifo() const { return fetchFifo_; }
    bool isFetching() const { return isFetching_; }
    /// Whether the URL's download failed: it is not fetched again.
    bool hasFailed(const std::string& url) const { return failed_.count(url) != 0; }

    // --- URL connection delegate operations ---
    void connectionDidReceiveResponse(platform::MyURLConnection& connection, const platform::URLResponse& response);
    void connectionDidReceiveData(platform::MyURLConnection& connection, const platform::Data& data);
    void connectionDidFinishLoading(platform::MyURLConnection& connection);
    void connectionDidFailWithError(platform::MyURLConnection& connection, const platform::Error& error);

private:
    std::shared_ptr<ui::UIImage> pictureFromBody(const platform::Data& body) const;
    void endDownload();
    /// The running download ends without a picture: its URL is not asked for again.
    void downloadFailed();

    std::deque<std::string> cacheFifo_;
    std::map<std::string, std::shared_ptr<ui::UIImage>> cacheData_;
    std::deque<std::string> fetchFifo_;
    /// The URLs in fetchFifo_, so that a screen asking again on every redraw costs a lookup,
    /// not a walk of the queue.
    std::unordered_set<std::string> queued_;
    std::unordered_set<std::string> failed_;
    bool isFetching_ = false;
    bool shouldResizeImage_ = true;
    double imageHeight_ = 40;
    double imageWidth_ = 40;
    std::size_t maxItems_ = 50;
    double scale_ = 1.0;
    std::shared_ptr<platform::MyURLConnection> connection_;
    int status_ = 0;
};

/// The pixel factor the catalogue screens use: 1.0 on an iPad, else the screen's scale.
double catalogueScreenScale();

}  // namespace zr
