#include "trackpad/OverlayCutting.h"

#include <mutex>
#include <set>

#include "core/ProfileFolder.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "trackpad/RenderedButtonCache.h"
#include "ui/UIImage.h"

namespace zr {

namespace {

/// The cache folders a writer thread of this process is filling.
struct Cutting {
    std::mutex mutex;
    std::set<std::filesystem::path> folders;  // guarded by mutex
};

Cutting& cutting() {
    static Cutting c;
    return c;
}

}  // namespace

std::optional<OverlaySource> readOverlaySource(const std::string& profile, const std::string& name) {
    if (!isSafePadName(name)) return std::nullopt;
    const auto folders = ProfileFolder::current();
    auto folder = folders.folderPath(profile);
    auto file = folders.padFilePath(profile, name);
    if (!folder.ok() || !file.ok()) return std::nullopt;
    OverlaySource source{*folder, *file, {}};
    if (auto raw = readProfilePropertyList(*file); raw.ok()) source.overlay = overlayFromValue(*raw);
    return source;
}

std::optional<std::filesystem::path> overlayPicturePath(const std::filesystem::path& folder, const std::string& name) {
    if (name.empty() || !platform::isSafeName(name, platform::NameKind::RelativePath)) return std::nullopt;
    return folder / name;
}

void startOverlayCutting(const std::string& profile, const std::string& name, double scale) {
    auto source = readOverlaySource(profile, name);
    const auto cache = RenderedButtonCache::forSurface(profile, name);
    if (source && cache) startOverlayCutting(std::move(*source), *cache, scale);
}

void startOverlayCutting(OverlaySource source, const RenderedButtonCache& cache, double scale) {
    const std::filesystem::path folder = cache.folder();
    {
        std::lock_guard lock(cutting().mutex);
        if (!cutting().folders.insert(folder).second) return;  // a run of ours is at it
    }
    // The thread gets copies only: it shares nothing with the screen that started it, and a
    // rename of the profile meanwhile leaves it without a source (it writes nothing more).
    RenderedButtonCache::startWriterThread(
        [source = std::move(source), cache, scale, folder] {
            if (auto writer = cache.beginWriting(platform::Clock::current().wallNow(), source.file)) {
                const auto normalPath = overlayPicturePath(source.folder, source.overlay.image);
                const auto pressedPath = overlayPicturePath(source.folder, source.overlay.imageHighlight);
                const auto normal = normalPath ? zr::loadImage(normalPath->string(), scale) : nullptr;
                const auto pressed = pressedPath ? zr::loadImage(pressedPath->string(), scale) : nullptr;
                const auto& buttons = source.overlay.buttons;
                for (std::size_t i = 0; i < std::min(buttons.size(), kMaxShownRecords); ++i) {
                    const ui::CGRect rect =
                        ui::CGRectMake(buttons[i].x, buttons[i].y, buttons[i].width, buttons[i].height);
                    const int n = static_cast<int>(i);
                    // Clipped to the picture; nothing left of it, no file.
                    writer->write(n, false, RenderedButtonCache::cropPicture(normal, rect, scale).get());
                    writer->write(n, true, RenderedButtonCache::cropPicture(pressed, rect, scale).get());
                }
                writer->finish();
            }  // else another writer is at work, or the overlay is gone
            std::lock_guard lock(cutting().mutex);
            cutting().folders.erase(folder);
        },
        "cacheOverlay");
}

}  // namespace zr
