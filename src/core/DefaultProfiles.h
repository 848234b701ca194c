// Putting the installed profiles back to those the application ships with: Documents/Apps is
// replaced by a copy of the bundle's "Apps" folder and the rendered-button cache goes.
//
// The copy is made beside Documents/Apps first and swapped in only once it is whole, so a copy
// that fails (a full disk, an unreadable bundle) leaves the user's profiles as they were. The
// sync engine hears of every profile folder that goes and of every one that comes, as it does
// when a single profile is deleted or imported; otherwise its next sync would take the fresh
// folders for stale copies and prune them. Main thread only (the sync engine is).
#pragma once

#include <filesystem>

#include "core/ProfileFolder.h"
#include "platform/Error.h"

namespace zr {

/// Replaces the profiles of `profiles` with a copy of `bundleApps` and removes the cache. An
/// error (with nothing changed) when the copy or the swap fails.
platform::Status restoreDefaultProfiles(const ProfileFolder& profiles, const std::filesystem::path& bundleApps);

}  // namespace zr
