/*
 * Swaps the profile folder for a fresh copy by way of two hidden folders beside it, one for the
 * incoming copy and one for the outgoing profiles. The old profiles are deleted only after the new
 * ones are in place, so a failed move can be undone. Each deletion reported to the sync engine is
 * followed by a matching addition if the swap is undone.
 */
#include "core/DefaultProfiles.h"

#include <string>
#include <vector>

#include "core/LocalChangeReporter.h"
#include "platform/Check.h"
#include "platform/Files.h"

namespace zr {

namespace {

/// The profile folders directly below `root` (stray files are not profiles to report).
std::vector<std::filesystem::path> profileFolders(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> folders;
    auto entries = platform::listDirectory(root);
    // A folder that cannot be listed counts as having no profiles, so nothing is reported for it.
    if (!entries.ok()) return folders;
    for (const auto& entry : *entries)
        if (entry.isDirectory) folders.push_back(root / entry.path);
    return folders;
}

/// A hidden name beside Documents/Apps, cleared of what an interrupted restore left there.
std::filesystem::path besideApps(const ProfileFolder& profiles, const char* what) {
    const auto path = profiles.profileRoot().parent_path() / (std::string(".") + what + "-Apps");
    if (platform::fileExists(path)) (void)platform::removeItem(path);
    return path;
}

}  // namespace

platform::Status restoreDefaultProfiles(const ProfileFolder& profiles, const std::filesystem::path& bundleApps) {
    ZR_DCHECK_MAIN_THREAD();
    const auto apps = profiles.profileRoot();
    const auto staging = besideApps(profiles, "restoring");
    // Apps has not been touched yet. Anything a failed copy leaves behind is cleared by
    // besideApps() at the next restore.
    if (auto copied = platform::copyItem(bundleApps, staging); !copied.ok()) return copied;

    auto reporter = localChangeReporter();
    // Listed before the move, because both the deletion reports and a later undo need the old
    // paths.
    const auto oldFolders = profileFolders(apps);
    // Stays empty when there was no Apps folder, which tells the later steps that there is nothing
    // to put back or remove.
    std::filesystem::path replaced;
    if (platform::fileExists(apps)) {
        // The engine is told while the folders still exist, as when one profile is deleted.
        if (reporter)
            for (const auto& folder : oldFolders) reporter->localFolderDeleted(folder.string());
        replaced = besideApps(profiles, "replaced");
        if (auto moved = platform::moveItem(apps, replaced); !moved.ok()) {
            if (reporter)
                for (const auto& folder : oldFolders) reporter->localFolderAdded(folder.string());
            (void)platform::removeItem(staging);
            return moved;
        }
    }
    if (auto moved = platform::moveItem(staging, apps); !moved.ok()) {
        if (!replaced.empty()) {
            (void)platform::moveItem(replaced, apps);
            if (reporter)
                for (const auto& folder : oldFolders) reporter->localFolderAdded(folder.string());
        }
        (void)platform::removeItem(staging);
        return moved;
    }
    if (!replaced.empty()) (void)platform::removeItem(replaced);
    if (platform::fileExists(profiles.cacheRoot())) (void)platform::removeItem(profiles.cacheRoot());
    // Listed anew, since the shipped folders need not be the old ones.
    if (reporter)
        for (const auto& folder : profileFolders(apps)) reporter->localFolderAdded(folder.string());
    return {};
}

}  // namespace zr
