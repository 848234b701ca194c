// ControlPadView: the caching run (pictures drawn on the main thread, cut and written on the
// class queue) and the class image cache of icons and cached pictures.
#include <deque>
#include <mutex>
#include <unordered_map>

#include "core/ProfileFolder.h"
#include "platform/Bundle.h"
#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/HomeWriters.h"
#include "profiles/ControlPadView.h"
#include "ui/ViewRendering.h"

namespace zr {

using namespace ui;

namespace {

constexpr const char* kPadIconFolder = "Images/PadIcons";
constexpr int kCachedButtonCap = 2;

/// Pictures by file path, oldest first out; reached from the main thread and the caching runs.
class ImageCache {
public:
    UIImagePtr find(const std::string& path) {
        std::lock_guard lock(mutex_);
        auto it = images_.find(path);
        return it == images_.end() ? nullptr : it->second;
    }
    /// Keeps `image` under `path` (the one already kept when another thread was first).
    UIImagePtr insert(const std::string& path, UIImagePtr image) {
        std::lock_guard lock(mutex_);
        auto [it, inserted] = images_.emplace(path, std::move(image));
        if (!inserted) return it->second;
        order_.push_back(path);
        if (order_.size() > ControlPadView::kMaxCachedImages) {
            images_.erase(order_.front());
            order_.pop_front();
        }
        return it->second;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        images_.clear();
        order_.clear();
    }
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return images_.size();
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string, UIImagePtr> images_;  // guarded by mutex_
    std::deque<std::string> order_;                       // guarded by mutex_
};

ImageCache& imageCache() {
    static ImageCache* cache = new ImageCache;  // shared with caching runs until exit
    return *cache;
}

}  // namespace

// --- class-wide ---

platform::OperationQueue& ControlPadView::cachingQueue() {
    static platform::OperationQueue* queue = new platform::OperationQueue("ControlPadView caching");
    return *queue;
}

void ControlPadView::initCache() {
    (void)cachingQueue();
    (void)imageCache();
}

void ControlPadView::clearCache() { imageCache().clear(); }

std::size_t ControlPadView::cachedImageCount() { return imageCache().size(); }

// --- pictures ---

UIImagePtr ControlPadView::loadImage(const std::string& path) const { return zr::loadImage(path, scale_); }

UIImagePtr ControlPadView::loadButtonImage(const std::string& name) const {
    // Icon names come from profile files: a name that climbs out of its folder finds nothing.
    if (!platform::isSafeName(name, platform::NameKind::RelativePath)) return nullptr;
    const auto inProfile = ProfileFolder::current().filePath(profileName(), name);
    const std::string profilePath = inProfile.ok() ? inProfile->string() : std::string();
    const std::string bundlePath =
        (std::filesystem::path(platform::Bundle::mainBundle().resourcePath()) / kPadIconFolder / name).string();
    auto& cache = imageCache();
    if (!profilePath.empty())
        if (auto image = cache.find(profilePath)) return image;
    if (auto image = cache.find(bundlePath)) return image;
    std::string path;
    if (!profilePath.empty() && platform::fileExists(profilePath))
        path = profilePath;
    else if (platform::fileExists(bundlePath))
        path = bundlePath;
    else
        return nullptr;
    auto image = loadImage(path);
    return image ? cache.insert(path, std::move(image)) : nullptr;
}

UIImagePtr ControlPadView::loadCachedButtonImage(const std::string& path) const {
    if (!platform::fileExists(path)) return nullptr;
    auto& cache = imageCache();
    if (auto image = cache.find(path)) return image;
    auto image = loadImage(path);
    return image ? cache.insert(path, std::move(image)) : nullptr;
}

UIImagePtr ControlPadView::imageByCroppingToRect(const UIImagePtr& image, CGRect rect) const {
    return RenderedButtonCache::cropPicture(image, rect, scale_);
}

// --- the caching run ---

void ControlPadView::cacheControlPad() {
    ZR_DCHECK_MAIN_THREAD();
    const auto folder = cache();
    if (!folder || padFile_.empty()) return;
    const CGRect b = bounds();
    if (b.size.width <= 0 || b.size.height <= 0) return;

    // Drawn here, on the main thread, as the pad would show live: the background layer and an
    // off-screen container of live buttons; then again with every button pressed.
    auto root = UIView::create(b);
    root->setOpaque(false);
    root->addSubview(makeBackgroundLayer());
    auto container = UIView::create(b);
    styleLiveContainer(*container);
    addButtons(*container);
    root->addSubview(container);
    auto atRest = renderViewToImage(*root, scale_);
    auto pressed = UIImage::imageNamed("pad-bigbuttons-pressed.png");
    if (pressed) pressed = pressed->stretchableImageWithLeftCapWidthTopCapHeight(kCachedButtonCap, kCachedButtonCap);
    for (const auto& view : container->subviews())
        if (auto button = std::dynamic_pointer_cast<UIButton>(view))
            button->setBackgroundImageForState(pressed, UIControlStateNormal);
    auto down = renderViewToImage(*root, scale_);
    if (!atRest || !down) return;

    // Cut, encoded and written on the class queue, from the pictures and paths taken here; a
    // writer of the home from now until the run has ended.
    cachingQueue().addOperationWithBlock([folder = *folder, source = padFile_, cells = cachedLayout(buttons_, b.size),
                                          atRest, down, scale = scale_,
                                          token = platform::HomeWriters::begin()]() mutable {
        if (auto writer = folder.beginWriting(platform::Clock::current().wallNow(), source)) {
            for (const Cell& cell : cells) {
                writer->write(cell.tag, false, RenderedButtonCache::cropPicture(atRest, cell.frame, scale).get());
                writer->write(cell.tag, true, RenderedButtonCache::cropPicture(down, cell.frame, scale).get());
            }
            writer->finish();
        }  // else another run is at work on the folder, or the pad is gone
        token.reset();
    });
}

}  // namespace zr
