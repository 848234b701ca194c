// The profile folders: Documents/Apps/<profile name>/ of the application's home, one folder
// per profile, with the profile's cache Documents/Cache/<profile name>/ beside them.
//
// ProfileFolder lists, reads, saves, renames and deletes profiles, reads and writes their files
// by name (trackpad.plist, pads, overlays, macro lists) and finds their icons. Every profile
// name from the user, a file or a peer passes the shared safe-name check before it becomes a
// path, so nothing outside Documents/Apps and Documents/Cache (but the global macro list,
// Documents/global.plist) is ever touched. Each change is reported to the installed
// LocalChangeReporter (the sync engine).
//
// Main thread only, like the screens that call it (the reporter is main-thread only too).
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ProfileFiles.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "platform/Value.h"

namespace zr::ui {
class UIImage;
}

namespace zr {

class SettingsManager;

inline constexpr const char* kTrackpadConfigFile = "trackpad.plist";
inline constexpr const char* kProfileMacrosFile = "macros.plist";
inline constexpr const char* kGlobalMacrosFile = "global.plist";
inline constexpr const char* kGesturePadFile = "gesturepad.plist";
inline constexpr const char* kBoxeePadFile = "boxeepad.plist";
inline constexpr const char* kDefaultGamePadFile = "gamepad.plist";

/// How a written profile file is handed to the sync engine.
enum class SyncReport {
    Queue,  ///< localFileModifiedPush(path, false): pushed with the next sync or resume() (the editors)
    Push,   ///< localFileModified(path): pushed at once when an account is linked (pads, macro lists)
};

/// Errors of the profile operations.
inline constexpr const char* kProfileFolderErrorDomain = "ZRProfileFolderErrorDomain";
enum ProfileFolderErrorCode : long {
    kProfileErrorUnsafeName = 1,     ///< not one plain path component (or hidden, for a new name)
    kProfileErrorNameConflict = 2,   ///< a profile of that name exists already
    kProfileErrorNoSuchProfile = 3,  ///< the profile to rename does not exist
    kProfileErrorMoveFailed = 4,     ///< the folder could not be moved (userInfo holds the cause)
    kProfileErrorUnsafePadName = 5,  ///< a pad, overlay or game pad name that cannot be a file of the profile
};

class ProfileFolder {
public:
    /// The profiles of the application whose home folder is `home`.
    explicit ProfileFolder(std::filesystem::path home);
    /// The profiles of the process-wide home (platform::AppHome::current()).
    static ProfileFolder current();

    /// "%@/Documents/Apps" over the home folder.
    std::filesystem::path profileRoot() const { return home_ / "Documents" / "Apps"; }
    /// "%@/Documents/Cache" over the home folder.
    std::filesystem::path cacheRoot() const { return home_ / "Documents" / "Cache"; }

    /// A profile name that may become a folder: one plain path component (so not "", "." or
    /// ".."). Every entry of Documents/Apps is one, stray hidden files too.
    static bool isValidProfileName(std::string_view name);
    /// A name a profile may be renamed to: valid, and not hidden.
    static bool isValidNewProfileName(std::string_view name);
    /// Documents/Apps/<name>; an error for a name that is not valid.
    platform::Result<std::filesystem::path> folderPath(std::string_view name) const;
    /// Documents/Cache/<name>.
    platform::Result<std::filesystem::path> cachePath(std::string_view name) const;
    /// A file of a profile: `file` is a name or a relative path without "..".
    platform::Result<std::filesystem::path> filePath(std::string_view name, std::string_view file) const;

    /// Every entry of Documents/Apps (stray files too), sorted with a localised,
    /// case-insensitive comparison. Empty when the folder is missing.
    std::vector<std::string> profileNames() const;
    bool profileExists(std::string_view name) const;

    /// The profile's "trackpad.plist" as read: a missing or unreadable file (or an invalid
    /// name) is an empty dictionary, as if every key were absent.
    platform::Value trackpadDictionary(std::string_view name) const;
    /// The same, read into its fields.
    TrackpadConfig trackpadConfig(std::string_view name) const;
    /// Writes `dictionary` whole as "trackpad.plist" when it differs from the file, atomically;
    /// a write is reported with localFileModifiedPush(path, false), queued for the next sync.
    /// An unreadable file is not replaced by an empty dictionary (see "Profile files" below).
    platform::Result<platform::WriteOutcome> saveTrackpadConfig(std::string_view name,
                                                                const platform::Value& dictionary) const;
    /// Writes `config` over the stored "trackpad.plist" (see "Profile files" below).
    platform::Result<platform::WriteOutcome> saveTrackpadConfig(std::string_view name, const TrackpadConfig& config,
                                                                SyncReport report = SyncReport::Queue) const;

    // --- Profile files ---
    // Readers are lenient: a missing or unreadable file, or a name that cannot be one, reads
    // as empty. Writers write over the file as stored (ProfileFiles.h), atomically, and only
    // when the content changes; a file is written, and reported to the sync engine as
    // `report` says, only then. A missing file is written even with empty content (a screen
    // that showed nothing saves it so). A file that exists but cannot be read is never written
    // over: empty content (what a screen read from it) leaves it alone, and other content goes
    // into a new file after the unreadable one has been moved aside to unreadableKeptPath()
    // (reported to the sync engine as the write is); when it cannot be moved, nothing is
    // written and the error says so. A profile name
    // that is not valid, a pad name that fails isSafePadName() or a profile without its folder
    // gives an error, and nothing is written anywhere. `profile` is a profile folder's name.

    /// A profile file that is there but cannot be read as the list (`arrayRoot`) or dictionary
    /// its format has: damaged, not a property list, or of another kind. Its readers read it
    /// as empty; the screen showing it says so.
    /// With `part`, a file that reads but whose `part` does not counts too (and is kept aside by
    /// the writers as an unreadable one is).
    static bool isUnreadable(const std::filesystem::path& path, bool arrayRoot, UnreadablePart part = nullptr);
    /// How many unreadable copies of one file are kept beside it; past that a save is refused.
    static constexpr int kMaxUnreadableKept = 100;
    /// Where an unreadable profile file is kept when a save replaces it: beside it, as
    /// "<stem> (unreadable).plist", numbered when that is taken ("<stem> (unreadable 2).plist");
    /// empty when kMaxUnreadableKept are taken.
    static std::filesystem::path unreadableKeptPath(const std::filesystem::path& path);

    /// "<padName>.plist" of a profile: a control pad's, an overlay's or a named game pad's file.
    platform::Result<std::filesystem::path> padFilePath(std::string_view profile, std::string_view padName) const;
    /// A game pad's file: "gamepad.plist" for an empty pad name, else padFilePath().
    platform::Result<std::filesystem::path> gamePadFilePath(std::string_view profile, std::string_view padName) const;
    /// "Documents/global.plist" of the home folder.
    std::filesystem::path globalMacrosPath() const { return home_ / "Documents" / kGlobalMacrosFile; }

    ControlPadFile controlPad(std::string_view profile, std::string_view padName) const;
    platform::Result<platform::WriteOutcome> saveControlPad(std::string_view profile, std::string_view padName,
                                                            const ControlPadFile& pad,
                                                            SyncReport report = SyncReport::Queue) const;
    OverlayFile overlay(std::string_view profile, std::string_view overlayName) const;
    platform::Result<platform::WriteOutcome> saveOverlay(std::string_view profile, std::string_view overlayName,
                                                         const OverlayFile& overlay,
                                                         SyncReport report = SyncReport::Push) const;
    GamePadFile gamePad(std::string_view profile, std::string_view padName) const;
    platform::Result<platform::WriteOutcome> saveGamePad(std::string_view profile, std::string_view padName,
                                                         const GamePadFile& pad,
                                                         SyncReport report = SyncReport::Queue) const;
    /// The profile's "macros.plist".
    std::vector<MacroRecord> profileMacros(std::string_view profile) const;
    platform::Result<platform::WriteOutcome> saveProfileMacros(std::string_view profile,
                                                               const std::vector<MacroRecord>& macros,
                                                               SyncReport report = SyncReport::Push) const;
    /// "global.plist" (globalMacrosPath()), shared by every profile.
    std::vector<MacroRecord> globalMacros() const;
    platform::Result<platform::WriteOutcome> saveGlobalMacros(const std::vector<MacroRecord>& macros,
                                                              SyncReport report = SyncReport::Push) const;
    GesturePadFile gesturePad(std::string_view profile) const;
    platform::Result<platform::WriteOutcome> saveGesturePad(std::string_view profile, const GesturePadFile& pad,
                                                            SyncReport report = SyncReport::Push) const;
    BoxeePadFile boxeePad(std::string_view profile) const;
    platform::Result<platform::WriteOutcome> saveBoxeePad(std::string_view profile, const BoxeePadFile& pad,
                                                          SyncReport report = SyncReport::Push) const;

    /// Deletes a profile: the sync engine is told first (localFolderDeleted), then the folder
    /// and its cache are removed (removal errors ignored), the name leaves the current
    /// computer's favourites and "Profile" is cleared when it names it. An invalid name is
    /// refused before anything happens.
    platform::Status deleteProfile(std::string_view name, SettingsManager* settings) const;

    /// Renames a profile. Refused (nothing changes) when the new name is invalid, is already a
    /// profile, or the old one does not exist. When the folder move fails both folders stay
    /// as they were and nothing is reported. After a move: the caches of both names are removed
    /// (their pictures would otherwise be taken for the wrong profile), the sync engine
    /// is told (localFolderMovedToPath), the favourites of the current computer and "Profile"
    /// follow the new name, and "ProfileRenamed" {"oldName", "newName"} is posted on `center`.
    platform::Status renameProfile(
        std::string_view oldName, std::string_view newName, SettingsManager* settings,
        platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter()) const;

    /// The profile list's icon: "icon.png" of the folder, else (with "ShowAllIcons" on)
    /// "no_icon.png" of the same folder; null when neither gives a picture.
    std::shared_ptr<ui::UIImage> profileIcon(std::string_view name, bool showAllIcons, double scale) const;

private:
    std::filesystem::path home_;
};

/// Held while a profile's cache folder is removed (deleting or renaming the profile) and by the
/// writers of rendered buttons around each step they take on disk, which first check that what
/// they render still exists: so a writer that outlives its profile's rename or deletion never
/// brings the removed cache folder back. Any thread; held only for short file operations.
std::mutex& profileCacheMutex();

/// Removes a favourite of the current computer; touches no file.
void removeFavorite(SettingsManager& settings, std::string_view name);

/// The scale pictures are loaded for: 1.0 on a device whose model begins "iPad" or whose
/// screen reports no scale, else the screen's scale.
double pictureScaleForDevice(std::string_view deviceModel, std::optional<double> screenScale);

/// `loadImage:`: when `scale` is exactly 2.0 and "<base>@2x.<ext>" exists beside `path`, that
/// file as a picture of scale 2.0 (null when it does not decode); otherwise `path` itself.
std::shared_ptr<ui::UIImage> loadImage(const std::string& path, double scale);

/// The launch macro "[%@,PAUSE:0.5];;%@;;[PAUSE:0.5,RETURN]" for a launcher chord and a
/// program name. The name comes from a profile, so step separators in it (";;", line breaks)
/// are replaced by blanks: it is typed as one text, never run as extra steps. Empty when
/// there is no program name (the profile list then shows no launch button).
std::string launchMacro(std::string_view launcherChord, std::string_view appName);

}  // namespace zr
