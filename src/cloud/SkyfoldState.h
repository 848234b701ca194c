// What the sync engine keeps between launches and how it names items.
//
// A relative path names one item of the mirrored tree the same way on both
// sides: "" is the base folder itself, anything else begins with "/" and is
// made of plain components ("/Profile/trackpad.plist"). Paths that come from
// the cloud service or from the state file pass relativeCloudPath() or
// isValidRelativePath() before they are joined to a local folder, so nothing
// outside the profile folder is ever written or deleted.
//
// The state file (Documents/skyfold.plist) is an XML property list holding one
// dictionary; each key is written only when it has a value:
//   "cloudBasePath"        string
//   "localToCloudChanges"  array of relative paths (the push queue, in order)
//   "cloudToLocalChanges"  array of relative paths (the pull queue, in order)
//   "lastMetadata"         relative path -> {"modifiedDate": date,
//                          "revision": integer (64-bit), "isDirectory": boolean}
//   "lastSyncTime"         date
//   "setAside"             array of relative paths the service refused for good
//                          (kept locally, not pushed again until changed)
//   "refusedDownloads"     relative path -> record: cloud files too large to
//                          download, by the version refused
//   "deferredDownloads"    relative path -> record: cloud files that could not
//                          come at a sync (no room, a failed or cut transfer),
//                          by the version named; the next sync asks again
//   "initialSyncPending"   true while the first sync after linking has not
//                          started (it could not: the next sync runs it)
//   "pendingBaseMove"      {"from", "to"[, "then"]}: a move of the cloud folder
//                          asked for and not yet settled (written before the
//                          request goes out; "then": a further move asked for
//                          while it waited)
//   "pendingFolderMoves"   array of {"from", "to"} relative paths: profile
//                          folders renamed on the phone whose cloud move has
//                          not been answered (written before the request)
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/CloudRecords.h"
#include "platform/Error.h"
#include "platform/Value.h"

namespace zr {

/// The last known state of one cloud item.
struct CloudItemRecord {
    std::optional<platform::Date> modifiedDate;
    std::int64_t revision = 0;
    bool isDirectory = false;

    static CloudItemRecord fromMetadata(const CloudMetadata& metadata);
    /// {"modifiedDate", "revision", "isDirectory"} ("modifiedDate" only when known).
    platform::Value toValue() const;
    /// nullopt when `value` is not such a dictionary.
    static std::optional<CloudItemRecord> fromValue(const platform::Value& value);
    /// Whether `metadata` still describes the item this record was made from.
    bool matches(const CloudMetadata& metadata) const;

    friend bool operator==(const CloudItemRecord&, const CloudItemRecord&) = default;
};

using CloudItemRecords = std::map<std::string, CloudItemRecord>;

/// "" or "/" followed by plain components (no "", "." or ".." component, no NUL).
bool isValidRelativePath(std::string_view relative);

/// The relative path of an absolute local path below `base` (equal to `base`
/// gives ""); nullopt for anything else: a sibling that merely shares the
/// prefix ("<base>Old/x"), a path with "." or ".." components, another tree.
/// Trailing slashes are ignored.
std::optional<std::string> relativeLocalPath(std::string_view base, std::string_view path);

/// The relative path of a cloud path below the cloud folder `base`, compared
/// as the service compares paths (letter case does not matter); nullopt when
/// the path is not `base` itself or below "<base>/", or has "", "." or ".."
/// components.
std::optional<std::string> relativeCloudPath(std::string_view base, std::string_view path);

/// `base` joined with a relative path (NSString stringByAppendingPathComponent:).
std::string joinRelativePath(std::string_view base, std::string_view relative);

/// The relative path with its last component as the service stores an
/// uploaded file of that name (see CloudRestClient::wireFileName).
std::string wireRelativePath(std::string_view relative);

/// A move of the cloud folder asked for and not yet settled: from one absolute cloud folder to
/// another, and the folder asked for after it while it waited, if any.
struct PendingBaseMove {
    std::string from;
    std::string to;
    std::optional<std::string> then;

    friend bool operator==(const PendingBaseMove&, const PendingBaseMove&) = default;
};

/// A profile folder renamed on the phone whose cloud move has not been answered: relative paths.
struct PendingFolderMove {
    std::string from;
    std::string to;

    friend bool operator==(const PendingFolderMove&, const PendingFolderMove&) = default;
};

/// Whether `path` may be the cloud folder: absolute, not the account's root, plain components.
bool isValidCloudBasePath(std::string_view path);

/// Everything the engine keeps between launches.
struct SkyfoldState {
    std::optional<std::string> cloudBasePath;
    std::vector<std::string> localToCloudChanges;
    std::vector<std::string> cloudToLocalChanges;
    CloudItemRecords lastMetadata;
    std::optional<platform::Date> lastSyncTime;
    std::vector<std::string> setAside;
    bool initialSyncPending = false;
    CloudItemRecords refusedDownloads;
    CloudItemRecords deferredDownloads;
    std::optional<PendingBaseMove> pendingBaseMove;
    std::vector<PendingFolderMove> pendingFolderMoves;

    /// Reads a state file; a missing file gives an empty state. A file that
    /// cannot be read or parsed gives an error. Entries of the wrong type or
    /// with an unsafe relative path are skipped.
    static platform::Result<SkyfoldState> read(const std::filesystem::path& file);
    /// Moves an unreadable state file out of the way, beside it
    /// ("skyfold.plist.unreadable", then "-2", "-3"... when taken), so that
    /// the next save does not destroy what someone may still recover from it.
    /// Returns the new path.
    static platform::Result<std::filesystem::path> setAsideUnreadable(const std::filesystem::path& file);
    /// Writes the state file whole and atomically.
    platform::Status write(const std::filesystem::path& file) const;

    platform::Value toValue() const;
    static SkyfoldState fromValue(const platform::Value& value);
};

}  // namespace zr
