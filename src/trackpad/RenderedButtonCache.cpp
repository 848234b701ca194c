/*
 * Maps a profile and surface to a folder, decides from file dates alone whether its renderings can
 * be used, and carries out the writer's sequence: beginWriting claims the folder, write adds one
 * PNG at a time, finish trades the "caching" marker for "done". Cache objects hold only a path, so
 * separate ones meet through the marker files and the profile cache mutex, which a writer takes
 * anew for each step on disk.
 */
#include "trackpad/RenderedButtonCache.h"

#include <cmath>
#include <mutex>

#include "core/ProfileFolder.h"
#include "platform/Files.h"
#include "platform/HomeWriters.h"
#include "ui/UIImage.h"

namespace zr {

namespace {

// A missing file yields a default Date that compares like a real one, so callers must look at
// `exists` before using the result.
platform::Date modificationDate(const std::filesystem::path& path, bool& exists) {
    auto info = platform::fileInfo(path);
    exists = info.ok();
    return exists ? info->modificationDate : platform::Date{};
}

}  // namespace

std::optional<RenderedButtonCache> RenderedButtonCache::forSurface(const std::filesystem::path& cacheRoot,
                                                                   std::string_view profile, std::string_view surface) {
    // Checked before the join: a path's operator/ drops the left side when the right one is
    // absolute, and ".." would climb out of the root.
    if (!platform::isSafeName(profile) || !platform::isSafeName(surface)) return std::nullopt;
    return RenderedButtonCache(cacheRoot / std::string(profile) / std::string(surface));
}

std::optional<RenderedButtonCache> RenderedButtonCache::forSurface(std::string_view profile, std::string_view surface) {
    return forSurface(platform::AppHome::current().documents() / "Cache", profile, surface);
}

std::filesystem::path RenderedButtonCache::renderingPath(int number, bool pressed) const {
    return folder_ / (std::to_string(number) + (pressed ? "_b" : "_a"));
}

bool RenderedButtonCache::isDone() const { return platform::fileExists(doneMarker()); }

bool RenderedButtonCache::isCurrentFor(const std::filesystem::path& source) const {
    bool done = false, hasSource = false;
    const auto doneDate = modificationDate(doneMarker(), done);
    const auto sourceDate = modificationDate(source, hasSource);
    // Equal dates count as current: a source saved at second 100 is covered by a "done" of 100,
    // but not by one of 99.
    return done && hasSource && !(doneDate < sourceDate);
}

bool RenderedButtonCache::isStaleFor(const std::filesystem::path& source) const {
    // A folder without "done" is unfinished, neither current nor stale. With "done" present, a
    // source that has gone makes it stale.
    return isDone() && !isCurrentFor(source);
}

void RenderedButtonCache::removeDone() const { (void)platform::removeItem(doneMarker()); }

void RenderedButtonCache::removeFolder() const { (void)platform::removeItem(folder_); }

std::optional<RenderedButtonCache::Writer> RenderedButtonCache::beginWriting(
    platform::Date now, const std::filesystem::path& source) const {
    // Held until the return, so that a rename or deletion cannot fall between the source check and
    // the creation of the folder.
    std::lock_guard lock(profileCacheMutex());
    // A profile renamed or deleted since the writer was started gets no folder back.
    if (!platform::fileExists(source)) return std::nullopt;
    bool marked = false;
    const auto started = modificationDate(cachingMarker(), marked);
    if (marked) {
        // A marker 12 s old turns this writer away; one 45 s old has its whole folder deleted,
        // half-written renderings included.
        const double age = now.secondsSinceReferenceDate - started.secondsSinceReferenceDate;
        if (age < kAbandonedAfterSeconds) return std::nullopt;  // a writer is at work
        // Abandoned (or undated): start over.
        removeFolder();
    }
    if (!platform::createDirectory(folder_).ok()) return std::nullopt;
    // Created exclusively: of two writers that both found no marker, one goes on.
    if (!platform::createFileAtomically(cachingMarker(), {}).ok()) return std::nullopt;
    return Writer(folder_, source);
}

bool RenderedButtonCache::Writer::write(int number, bool pressed, const ui::UIImage* image) {
    if (!image) return true;
    // Encoded before the lock, which is held only for the file operation.
    const platform::Data png = ui::UIImagePNGRepresentation(*image);
    std::lock_guard lock(profileCacheMutex());
    const bool ok =
        !png.empty() && platform::fileExists(source_) &&
        platform::writeFileAtomically(RenderedButtonCache(folder_).renderingPath(number, pressed), png).ok();
    // Sticky: if only 2_b fails, later writes still go ahead, but finish will withhold "done".
    if (!ok) failed_ = true;
    return ok;
}

bool RenderedButtonCache::Writer::finish() {
    // A second call must not touch the disk: by then the "caching" marker could belong to another
    // writer.
    if (finished_) return false;
    finished_ = true;
    std::lock_guard lock(profileCacheMutex());
    // The removal stands first in the condition so that it happens even after a failed write; a
    // marker left behind would hold off the next writer for 30 s.
    if (!platform::removeItem(RenderedButtonCache(folder_).cachingMarker()).ok() || failed_ ||
        !platform::fileExists(source_))
        return false;
    return platform::writeFileAtomically(RenderedButtonCache(folder_).doneMarker(), std::string_view()).ok();
}

std::shared_ptr<ui::UIImage> RenderedButtonCache::cropPicture(const std::shared_ptr<ui::UIImage>& image,
                                                              ui::CGRect rect, double screenScale) {
    if (!image) return nullptr;
    // With both scales 2, the rectangle (10, 20, 30, 40) becomes (20, 40, 60, 80); in the other
    // cases it stays as given.
    if (screenScale == 2.0 && image->scale() == 2.0)
        rect = ui::CGRectMake(rect.origin.x * 2, rect.origin.y * 2, rect.size.width * 2, rect.size.height * 2);
    // The rectangle is in the bitmap's pixels now; the cut-out is a picture of scale 1.
    auto pixels = ui::UIImage::imageWithCGImageScale(image->cgImage(), 1.0);
    return pixels ? pixels->imageByCroppingToRect(rect) : nullptr;
}

void RenderedButtonCache::startWriterThread(std::function<void()> writer, std::string name) {
    platform::HomeWriters::detachNewThread(std::move(writer), std::move(name));
}

void RenderedButtonCache::waitForWriterThreads() { platform::HomeWriters::waitUntilDone(); }

}  // namespace zr
