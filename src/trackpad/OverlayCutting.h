// An overlay's file and pictures as both the trackpad screen and the profile editor read them,
// and the cutting of its layer pictures into per-button renderings (RenderedButtonCache) on a
// writer thread of its own.
//
// One cutting run per cache folder at a time: besides the "caching" marker (which guards
// against other processes and ages out after 30 s), the process keeps the folders it is
// cutting, so two loads in quick succession never let two of its threads fill one folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/ProfileFiles.h"
#include "trackpad/RenderedButtonCache.h"

namespace zr {

struct OverlaySource {
    std::filesystem::path folder;  // the profile folder
    std::filesystem::path file;    // the OverlayFile
    OverlayFile overlay;
};

/// The overlay `name` of `profile`; none when a name cannot be a path of the profile. A missing
/// or unreadable file reads as an overlay without buttons. Any thread.
std::optional<OverlaySource> readOverlaySource(const std::string& profile, const std::string& name);

/// A picture named by a profile file, in the profile folder; none for an empty name or one that
/// climbs out.
std::optional<std::filesystem::path> overlayPicturePath(const std::filesystem::path& folder, const std::string& name);

/// Starts a writer thread that cuts the overlay's layer pictures into its cache folder. The
/// overlay as read, the paths and the scale are copied; nothing happens when a run of this
/// process is already cutting that folder, when a name is unsafe, when another writer's marker
/// is fresh, or once the overlay's file is gone (its profile renamed or deleted).
void startOverlayCutting(OverlaySource source, const RenderedButtonCache& cache, double scale);
/// The same for the overlay `name` of `profile`, read here.
void startOverlayCutting(const std::string& profile, const std::string& name, double scale);

}  // namespace zr
