// RenderedButtonCache: the pictures of a pad surface's buttons kept on disk, so that a surface
// shown again is built from two small pictures per button instead of cutting or drawing them.
// Overlays (the trackpad screen) and control pads (ControlPadView) write and read the same
// layout:
//
//   Documents/Cache/<profile>/<surface>/   one folder per profile and surface
//       <n>_a, <n>_b                       PNG of button n at rest and pressed (no extension);
//                                          n is an overlay button's index, a pad button's tag
//       caching                            empty marker while a writer works on the folder
//       done                               empty marker once every rendering was written
//
// A folder is current while "done" exists and is not older than the surface's source file
// (the overlay's or pad's property list). Readers use renderings only while it is current.
//
// Writers. `beginWriting` takes the folder: a "caching" marker younger than 30 s means another
// writer is at work (no writer); an older one was abandoned, and the folder is deleted and
// started over. The marker is created exclusively, so of two writers started together only one
// proceeds. `finish` removes the marker and writes "done" only when that removal worked and
// every rendering that had a picture to write was written: a failed write leaves the folder
// without "done", and the next load starts over. A writer renders one source file (the pad's
// or overlay's property list); each of its steps on disk first checks, under the lock that
// profile deletion and renaming take to remove caches (profileCacheMutex), that the source is
// still there, so a writer whose profile went meanwhile neither recreates the folder nor
// writes into it.
//
// Names. The profile and surface names come from profile files; a name that is not one plain
// path component gives no cache at all (`forSurface` is empty), so nothing outside
// Documents/Cache is ever written or deleted.
//
// Threads: a RenderedButtonCache is a plain value of paths; its operations work on files only
// and may run on any thread (writers run off the main thread). `startWriterThread` runs a
// writer on a detached thread of its own counted among the home's writers
// (platform/HomeWriters.h): the home is not replaced, nor the program ended, under it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Value.h"
#include "ui/Geometry.h"

namespace zr::ui {
class UIImage;
}

namespace zr {

class RenderedButtonCache {
public:
    /// A "caching" marker younger than this belongs to a writer at work.
    static constexpr double kAbandonedAfterSeconds = 30;

    /// The folder "<cacheRoot>/<profile>/<surface>"; nothing when a name is not one plain path
    /// component. `cacheRoot` is Documents/Cache of the application's home.
    static std::optional<RenderedButtonCache> forSurface(const std::filesystem::path& cacheRoot,
                                                         std::string_view profile, std::string_view surface);
    /// The same under the current application home.
    static std::optional<RenderedButtonCache> forSurface(std::string_view profile, std::string_view surface);

    const std::filesystem::path& folder() const { return folder_; }
    /// "<n>_a" (at rest) or "<n>_b" (pressed).
    std::filesystem::path renderingPath(int number, bool pressed) const;
    std::filesystem::path cachingMarker() const { return folder_ / "caching"; }
    std::filesystem::path doneMarker() const { return folder_ / "done"; }

    // --- readers ---
    bool isDone() const;
    /// "done" exists and is not older than `source` (a missing source counts as older).
    bool isCurrentFor(const std::filesystem::path& source) const;
    /// "done" exists but `source` was saved after it.
    bool isStaleFor(const std::filesystem::path& source) const;
    /// Removes "done" (an overlay's stale renderings are then written over).
    void removeDone() const;
    /// Removes the whole folder (a pad's stale renderings).
    void removeFolder() const;

    // --- writers ---
    class Writer {
    public:
        /// Writes the PNG of `image` as rendering `number`; a null picture means the surface had
        /// none for that state (nothing written, and no failure). False when a write failed.
        bool write(int number, bool pressed, const ui::UIImage* image);
        /// Removes "caching"; writes "done" when that worked and no write failed. True when
        /// "done" was written.
        bool finish();
        bool failed() const { return failed_; }

    private:
        friend class RenderedButtonCache;
        Writer(std::filesystem::path folder, std::filesystem::path source)
            : folder_(std::move(folder)), source_(std::move(source)) {}
        std::filesystem::path folder_;
        std::filesystem::path source_;
        bool failed_ = false;
        bool finished_ = false;
    };

    /// Takes the folder for a writer of `source` at wall-clock time `now` (see the top of this
    /// file); nothing when `source` is gone, another writer is at work or the marker cannot be
    /// created.
    std::optional<Writer> beginWriting(platform::Date now, const std::filesystem::path& source) const;

    /// The cut of one button out of a surface's picture (`imageByCropping:toRect:`): `rect` in
    /// points, doubled in pixels when the screen and the picture are both of scale 2, used
    /// as pixels otherwise; the result is of scale 1. Null for no picture or nothing left.
    /// Any thread (pictures are immutable).
    static std::shared_ptr<ui::UIImage> cropPicture(const std::shared_ptr<ui::UIImage>& image, ui::CGRect rect,
                                                    double screenScale);

    /// Runs `writer` on a new detached thread (the overlays' writer), counted until it returns.
    static void startWriterThread(std::function<void()> writer, std::string name);
    /// Blocks until every writer of the home has returned (those of startWriterThread and the
    /// pads' queued runs). Never call it from a writer.
    static void waitForWriterThreads();

private:
    explicit RenderedButtonCache(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::filesystem::path folder_;
};

}  // namespace zr
