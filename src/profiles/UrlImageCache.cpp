/*
 * Downloads pictures one at a time and keeps those that decode. getImage() answers from cacheData_
 * or queues the URL, fetchNextImage() takes the head of the queue, and the connection callbacks
 * collect the body until it is stored or downloadFailed() records the URL. Both outcomes pass
 * through endDownload(), which frees the single slot and starts the next queued URL. isFetching_
 * and connection_ describe that slot and have to change together.
 */
#include "profiles/UrlImageCache.h"

#include "platform/Check.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "platform/RunLoop.h"
#include "ui/ImageCodec.h"
#include "ui/UIApplication.h"

namespace zr {

double catalogueScreenScale() {
    // Compares only the start of the model name, so a longer name beginning with "iPad" counts
    // too.
    if (ui::UIDevice::currentDevice().model().rfind("iPad", 0) == 0) return 1.0;
    return ui::UIScreen::mainScreen().scale();
}


std::shared_ptr<UrlImageCache> UrlImageCache::create() { return std::make_shared<UrlImageCache>(Private{}); }

UrlImageCache::UrlImageCache(Private) : scale_(catalogueScreenScale()) {}

UrlImageCache::~UrlImageCache() {
    if (connection_) connection_->cancel();
}

std::shared_ptr<ui::UIImage> UrlImageCache::getImage(const std::string& url) {
    ZR_DCHECK_MAIN_THREAD();
    if (auto it = cacheData_.find(url); it != cacheData_.end()) return it->second;
    // A running URL has already left queued_, so it has to be recognised through the connection.
    const bool downloading = isFetching_ && connection_ && connection_->url == url;
    if (downloading || failed_.count(url) || queued_.count(url)) return nullptr;
    fetchFifo_.push_back(url);
    queued_.insert(url);
    if (!isFetching_) fetchNextImage();
    return nullptr;
}

std::shared_ptr<ui::UIImage> UrlImageCache::storedImage(const std::string& url) const {
    auto it = cacheData_.find(url);
    return it == cacheData_.end() ? nullptr : it->second;
}

void UrlImageCache::addImage(const UrlImageCacheRecord& record) {
    // Refusing a URL that is already stored also keeps it from entering cacheFifo_ twice;
    // pruneCache() relies on one entry per picture.
    if (!record.image || cacheData_.count(record.url)) return;
    cacheData_[record.url] = record.image;
    cacheFifo_.push_back(record.url);
}

void UrlImageCache::pruneCache() {
    // Drops by order of storing, not by last use: with 52 pictures and a bound of 50, the first
    // two stored go. A dropped URL can be downloaded again.
    while (cacheFifo_.size() > maxItems_) {
        cacheData_.erase(cacheFifo_.front());
        cacheFifo_.pop_front();
    }
}

// Expects that no download is running, because connection_ is replaced without a check; the
// callers in this class make sure of that.
void UrlImageCache::fetchNextImage() {
    ZR_DCHECK_MAIN_THREAD();
    // A URL that cannot even start a download is passed over, so one bad link never stops
    // the queue.
    while (!fetchFifo_.empty()) {
        const std::string url = fetchFifo_.front();
        fetchFifo_.pop_front();
        queued_.erase(url);
        platform::URLRequest request;
        request.url = url;
        request.timeoutInterval = kTimeoutSeconds;
        isFetching_ = true;
        // Zero lies outside 200 to 299, so a download that ends without any response counts as
        // failed.
        status_ = 0;
        // The delegate refers to the cache weakly, so a running download does not keep the cache
        // alive.
        connection_ = platform::MyURLConnection::connectionWithRequest(
            request, std::make_shared<platform::WeakMyURLConnectionDelegate<UrlImageCache>>(weak_from_this()));
        if (connection_) {
            connection_->url = url;
            connection_->data.clear();
            return;
        }
        failed_.insert(url);
        isFetching_ = false;
    }
}

// The order list and the map are emptied together. URLs that failed stay recorded, and a running
// download continues.
void UrlImageCache::clearCache() {
    cacheFifo_.clear();
    cacheData_.clear();
}

void UrlImageCache::connectionDidReceiveResponse(platform::MyURLConnection& connection,
                                                 const platform::URLResponse& response) {
    // A new response starts the body afresh. The announced length only allows an early refusal;
    // the bytes that really arrive are counted in connectionDidReceiveData().
    connection.data.clear();
    status_ = response.statusCode;
    if (response.expectedContentLength() > static_cast<std::int64_t>(kMaximumPictureBytes)) {
        connection.cancel();
        downloadFailed();
    }
}

void UrlImageCache::connectionDidReceiveData(platform::MyURLConnection& connection, const platform::Data& data) {
    // Tested before appending, so the buffer never grows past the limit; a body of exactly 4194304
    // bytes still passes.
    if (connection.data.size() + data.size() > kMaximumPictureBytes) {
        connection.cancel();
        downloadFailed();
        return;
    }
    connection.data.insert(connection.data.end(), data.begin(), data.end());
}

std::shared_ptr<ui::UIImage> UrlImageCache::pictureFromBody(const platform::Data& body) const {
    // The catalogue's pictures are icons and phone screenshots: a larger one is refused before
    // anything is allocated for it.
    const auto size = ui::imagePixelSize(body);
    if (!size || size->first > kMaximumPictureSide || size->second > kMaximumPictureSide) return nullptr;
    auto picture = ui::UIImage::imageWithData(body);
    if (!picture || !shouldResizeImage_) return picture;
    // Adding 0.5 before the cut rounds to the nearest pixel: 40 points at scale 2.0 give 80, and
    // 33.3 points give 67 instead of 66.
    const int width = static_cast<int>(imageWidth_ * scale_ + 0.5);
    const int height = static_cast<int>(imageHeight_ * scale_ + 0.5);
    if (width <= 0 || height <= 0) return nullptr;
    const double pictureScale = scale_ == 2.0 ? 2.0 : 1.0;
    if (picture->pixelWidth() != width || picture->pixelHeight() != height)
        return picture->imageResizedToPixels(width, height, pictureScale);
    // The pixels already fit and are only wrapped with the new scale: 80 pixels at scale 2.0 count
    // as 40 points.
    return ui::UIImage::imageWithCGImageScale(picture->cgImage(), pictureScale);
}

void UrlImageCache::connectionDidFinishLoading(platform::MyURLConnection& connection) {
    ZR_DCHECK_MAIN_THREAD();
    // An error page is no picture, even when it decodes as one.
    if (status_ >= 200 && status_ <= 299 && !connection.data.empty()) {
        if (auto picture = pictureFromBody(connection.data)) {
            auto record = std::make_shared<UrlImageCacheRecord>(UrlImageCacheRecord{connection.url, picture});
            addImage(*record);
            // Observers may ask for pictures (and so start the next download) meanwhile: the
            // download ends first.
            endDownload();
            platform::NotificationCenter::defaultCenter().postNotificationName(kUrlImageCacheUpdatedNotification,
                                                                               record);
            // Pruning waits until the observers have been told, so they can still fetch the new
            // picture even with a bound of zero.
            pruneCache();
            return;
        }
    }
    downloadFailed();
}

void UrlImageCache::connectionDidFailWithError(platform::MyURLConnection&, const platform::Error&) {
    ZR_DCHECK_MAIN_THREAD();
    downloadFailed();
}

void UrlImageCache::downloadFailed() {
    // The URL has to be read first, since endDownload() empties connection_.
    if (connection_) failed_.insert(connection_->url);
    endDownload();
}

void UrlImageCache::endDownload() {
    // Released on the next pass, not inside its own callback.
    if (connection_) platform::RunLoop::main().performInModes([keep = std::move(connection_)] {});
    // The slot is cleared before the next fetch; in the other order these lines would wipe the
    // state of the download just started.
    connection_.reset();
    isFetching_ = false;
    status_ = 0;
    if (!fetchFifo_.empty()) fetchNextImage();
}

}  // namespace zr
