// ControlPadView: the caching run (pictures drawn on the main thread, cut and written on the
// class queue) and the class image cache of icons and cached pictures.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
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

/// What a file is now (device, inode, size, modification and change times); nullopt when it is
/// not there. The change time is the system's own: a file written anew always has another one,
/// also when its modification time was set back and its inode number reused.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNanos = 0;
    std::int64_t changedNanos = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

std::optional<FileStamp> stampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    const auto nanos = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return FileStamp{st.st_dev, st.st_ino, st.st_size, nanos(st.st_mtim), nanos(st.st_ctim)};
}

/// Pictures by file path, oldest first out; reached from the main thread and the caching runs.
/// Each is kept with the stamp of the file it was read from, and found only while the file is
/// still that one: a profile restored, deleted, replaced (a download, an import) or renamed
/// over, or a pad cached anew, shows its files as they are now, never the pictures of before.
class ImageCache {
public:
    UIImagePtr find(const std::string& path) {
        const auto now = stampOf(path);
        std::lock_guard lock(mutex_);
        auto it = images_.find(path);
        if (it == images_.end()) return nullptr;
        if (now && it->second.stamp == *now) return it->second.image;
        images_.erase(it);
        order_.erase(std::find(order_.begin(), order_.end(), path));
        return nullptr;
    }
    /// Keeps `image`, read from the file as `stamp` found it, under `path` (the one already kept
    /// when another thread was first with the same file).
    UIImagePtr insert(const std::string& path, UIImagePtr image, std::optional<FileStamp> stamp) {
        std::lock_guard lock(mutex_);
        auto [it, inserted] = images_.emplace(path, Entry{image, stamp});
        if (!inserted) {
            if (it->second.stamp == stamp) return it->second.image;
            it->second = Entry{std::move(image), stamp};
            return it->second.image;
        }
        order_.push_back(path);
        if (order_.size() > ControlPadView::kMaxCachedImages) {
            images_.erase(order_.front());
            order_.pop_front();
        }
        return it->second.image;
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
    struct Entry {
        UIImagePtr image;
        std::optional<FileStamp> stamp;
    };
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> images_;  // guarded by mutex_
    std::deque<std::string> order_;                  // guarded by mutex_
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
    const auto stamp = stampOf(path);  // before reading: a file replaced meanwhile is read again
    auto image = loadImage(path);
    return image ? cache.insert(path, std::move(image), stamp) : nullptr;
}

UIImagePtr ControlPadView::loadCachedButtonImage(const std::string& path) const {
    if (!platform::fileExists(path)) return nullptr;
    auto& cache = imageCache();
    if (auto image = cache.find(path)) return image;
    const auto stamp = stampOf(path);
    auto image = loadImage(path);
    return image ? cache.insert(path, std::move(image), stamp) : nullptr;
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
