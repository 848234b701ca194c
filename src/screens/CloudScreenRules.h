// The rules of the cloud screens that do not depend on a window: what the folder field makes of
// what was typed, which first sync a linked account starts, what the status strip says for each
// of the sync engine's notifications, and which message a refused sign-in or account creation
// shows. Plain functions, so that the tables of cases run without a screen.
#pragma once

#include <optional>
#include <string>

#include "cloud/CloudRecords.h"
#include "platform/Error.h"
#include "platform/Value.h"

namespace zr {

/// What the folder field does with the text typed into it.
struct CloudFolderEdit {
    enum class Kind {
        /// Move the cloud folder to `path`.
        Move,
        /// The text names the folder in use: nothing to do.
        Unchanged,
        /// The text names no folder the profiles may live in; the field shows the folder in use again.
        Refused
    };
    Kind kind = Kind::Refused;
    /// The folder as the engine takes it: begins with "/", no trailing "/".
    std::string path;
};

/// The folder the field's `text` names, given the folder in use `current`: a name without a
/// leading "/" gets one ("Profiles" -> "/Profiles"), trailing slashes go. Refused: nothing or only
/// "/" (the account's root would be mirrored into the profile folder, and the engine would
/// delete every local profile it does not find there), an empty, "." or ".." component, a NUL.
CloudFolderEdit cloudFolderFromFieldText(const std::string& text, const std::string& current);

/// What the first sync after a sign-in does, decided by the reply for the cloud folder.
enum class InitialSync {
    /// The folder exists: the profiles come from the cloud.
    Download,
    /// The folder is missing (or was deleted): the profiles go up.
    Upload,
    /// Something else has the folder's name (a file): nothing starts.
    Nothing,
    /// The folder could not be read (offline, refused, a server fault): nothing starts, the error
    /// is shown. A hiccup must never be taken for a missing folder, which would overwrite the
    /// cloud copy with the local one.
    Error
};
InitialSync initialSyncForMetadata(const CloudMetadata& folder);
InitialSync initialSyncForError(const platform::Error& error);

/// The status strip's text for one of the sync engine's notifications ("SkyfoldFileUploaded",
/// "SkyfoldFileDownloaded", "SkyfoldFileDownloading", "SkyfoldMetadataUpdated",
/// "SkyfoldFolderMoved"); nullopt for any other.
std::optional<std::string> skyfoldStripMessage(const std::string& notification, const platform::Value& userInfo);

/// The alert text for a refused sign-in or account creation: "There was an error connecting to
/// Skyfold." when the service could not be reached; else the service's own text (the error's
/// "error" when it is a text; when it is a dictionary, the text under its first key in sorted
/// order, so that the same answer always shows the same message); else `unknown`.
std::string cloudErrorMessage(const platform::Error& error, const std::string& unknown);

}  // namespace zr
