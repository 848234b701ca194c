// Files: the stand-in for NSFileManager, NSData's atomic writes and the
// application's home directory (NSHomeDirectory / NSSearchPathForDirectoriesInDomains).
//
// Every operation reports failures as a platform::Error in the POSIX domain
// (code = errno, description = "<what> <path>: <strerror>"); nothing throws.
// Names that come from outside (files, archives, peers, the user) must pass
// isSafeName() before they are joined to a directory; safeJoin() does both.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "platform/Error.h"
#include "platform/Value.h"

namespace zr::platform {

// ---- Untrusted names --------------------------------------------------------------

/// What an untrusted name may be.
enum class NameKind {
    /// One plain path component: no "/", not "", ".", "..", no NUL.
    Component,
    /// A relative path of one or more plain components joined by "/":
    /// no leading "/", no "." or ".." component, no empty component
    /// (so no "//" and no trailing "/"), no NUL.
    RelativePath,
};

/// The one check every untrusted name passes before it becomes part of a path.
bool isSafeName(std::string_view name, NameKind kind = NameKind::Component);

/// `base / name` when `name` is safe of the given kind; otherwise an error
/// (POSIX EINVAL) naming the refused name. Nothing is touched on disk.
Result<std::filesystem::path> safeJoin(const std::filesystem::path& base, std::string_view name,
                                       NameKind kind = NameKind::Component);

// ---- The application's home ---------------------------------------------------------

/// The application's sandbox: a root directory chosen by the caller with the
/// phone's layout below it:
///   <root>/Documents, <root>/Library, <root>/Library/Caches,
///   <root>/Library/Preferences, <root>/tmp.
/// A plain value; `create()` makes the directories.
class AppHome {
public:
    explicit AppHome(std::filesystem::path root);

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path documents() const { return root_ / "Documents"; }
    std::filesystem::path library() const { return root_ / "Library"; }
    std::filesystem::path caches() const { return root_ / "Library" / "Caches"; }
    std::filesystem::path preferences() const { return root_ / "Library" / "Preferences"; }
    std::filesystem::path tmp() const { return root_ / "tmp"; }

    /// Creates the root and every folder above (idempotent).
    Status create() const;

    /// The process-wide home (what NSHomeDirectory() answers). Until set, the
    /// folder "ZorvoRemote" in the user's data directory ($XDG_DATA_HOME, else
    /// ~/.local/share). Tests and the simulator set their own; setting one first
    /// waits for the writers still at work (platform/HomeWriters.h).
    static AppHome current();
    static void setCurrent(const AppHome& home);

private:
    std::filesystem::path root_;
};

// ---- Reading and writing whole files ------------------------------------------------

/// The whole content of a regular file.
Result<Data> readFile(const std::filesystem::path& path);

/// What an atomic write did.
enum class WriteOutcome { Written, Unchanged };

/// Writes `bytes` as the whole content of `path`, atomically: a temporary file
/// in the same folder is written, fsync'ed, given `mode`, and renamed over
/// `path`. A reader (or a crash, even a power loss) sees either the old or the
/// new content, never a mix. The folder itself is not synced, which keeps a
/// write to one fsync: after a power loss the old content may come back.
/// When `path` already holds exactly `bytes`, nothing is written (its
/// modification date is kept) and the result is Unchanged. The folder must exist.
Result<WriteOutcome> writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                         mode_t mode = 0644);
inline Result<WriteOutcome> writeFileAtomically(const std::filesystem::path& path, std::string_view text,
                                                mode_t mode = 0644) {
    return writeFileAtomically(
        path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), mode);
}

/// A folder no atomic write of this process goes into (writeFileAtomically and
/// createFileAtomically, and so every property list and profile file written):
/// one whose folder is this one or lies inside it, links followed, is refused
/// with EROFS. The program's bundle is what every home and run starts from: the
/// program refuses the bundle it finds, the test programs the build's, before
/// anything else runs (the build's painter, which makes the bundle, does not).
void refuseWritesInto(const std::filesystem::path& folder);

/// Like writeFileAtomically(), but creates `path` only when nothing is there:
/// the check and the creation are one atomic step (the temporary is hard-linked
/// into place), so of two concurrent creators exactly one succeeds and the
/// other gets EEXIST. The folder must exist.
Status createFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, mode_t mode = 0644);

// ---- File manager -----------------------------------------------------------------

/// Attributes of one item (NSFileManager attributesOfItemAtPath:).
struct FileInfo {
    /// Relative to the listed folder in listings; the given path in fileInfo().
    std::filesystem::path path;
    bool isDirectory = false;
    bool isSymlink = false;
    std::uintmax_t size = 0;
    Date modificationDate;
};

/// True when something (file, folder, symlink) is at `path`; symlinks are not followed.
bool fileExists(const std::filesystem::path& path);
bool isDirectory(const std::filesystem::path& path);

/// Attributes of the item itself (a symlink is not followed).
Result<FileInfo> fileInfo(const std::filesystem::path& path);
/// Sets the modification (and access) date of an item.
Status setModificationDate(const std::filesystem::path& path, Date date);

/// Creates `path` and any missing parents; an existing folder is success.
Status createDirectory(const std::filesystem::path& path, mode_t mode = 0755);

/// Removes a file, symlink or whole folder tree (symlinks are removed, never
/// followed). A missing item is an error (ENOENT), as with the platform.
Status removeItem(const std::filesystem::path& path);

/// Copies a file or whole folder tree to `to`, which must not exist yet
/// (EEXIST otherwise); its parent must exist. Symlinks are copied as
/// symlinks; modification dates of files are kept.
Status copyItem(const std::filesystem::path& from, const std::filesystem::path& to);

/// Moves (renames) an item; `to` must not exist. Falls back to copy + remove
/// across file systems.
Status moveItem(const std::filesystem::path& from, const std::filesystem::path& to);

/// The items of a folder: only its direct entries, or (recursive) every item
/// below it (NSFileManager subpathsAtPath:), folders before their contents.
/// Paths are relative to `folder`; entries are in byte order of their names
/// at each level. Symlinked folders are listed but not entered.
Result<std::vector<FileInfo>> listDirectory(const std::filesystem::path& folder, bool recursive = false);

/// The least diskUsage counts for one entry.
inline constexpr std::uint64_t kDiskUsageLeastEntryBytes = 4096;
/// The space a file or folder tree takes on disk: its allocated blocks, each entry counted as
/// at least kDiskUsageLeastEntryBytes (so that a crowd of empty files is not free). Links are not
/// followed; a missing item takes nothing; a tree with a folder that cannot be read takes the
/// largest number there is (a bound on usage never counts what it cannot see as free).
std::uint64_t diskUsage(const std::filesystem::path& path);
/// The bytes an unprivileged writer may still use on the file system holding `path`.
std::optional<std::uint64_t> availableSpace(const std::filesystem::path& path);
/// The same for a path that may not exist yet: the file system of the nearest existing folder
/// above it, where it would be made.
std::optional<std::uint64_t> availableSpaceWhereMade(const std::filesystem::path& path);

/// The free space the program always leaves on a disk when it stores what others send it (a
/// file uploaded from a browser, a file downloaded from the cloud): one such write that would
/// leave less is refused, so the device's own settings and profiles can still be saved.
inline constexpr std::uint64_t kFreeSpaceReserve = 64ull << 20;

}  // namespace zr::platform
