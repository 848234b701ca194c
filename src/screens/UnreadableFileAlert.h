// What a screen says when a profile file it shows is there but cannot be read (damaged, not a
// property list, of another kind, or past the bounds every property list is read under): the
// screen shows it empty, and a person who then adds to it must know that the file is not lost.
// The alert names the file and where it is kept once a change is saved
// (ProfileFolder::unreadableKeptPath); it is said once per file and launch, not each time a
// screen opens on it again. And when a save cannot keep the file aside, the screen says at once
// that the change was not saved, as it does for a change that would make the file larger than
// the app can read again. Main thread only.
#pragma once

#include <filesystem>

#include "core/ProfileFiles.h"
#include "platform/Value.h"

namespace zr {

inline constexpr const char* kUnreadableFileTitle = "File Cannot Be Read";
inline constexpr const char* kChangeNotSavedTitle = "Change Not Saved";

/// True when the file at `path` is unreadable as the list (`arrayRoot`) or dictionary its
/// format has. The first time in this launch that this file (this path with this size and
/// date) is found so, an alert says it.
/// With `part`, a file that reads but whose `part` its reader cannot take (a pad file's modes)
/// is said too, the same once, naming what the screen shows in that part's place.
bool sayIfUnreadable(const std::filesystem::path& path, bool arrayRoot, UnreadablePart part = nullptr);

/// After a save of `content` to the file at `path` failed: when the content is more than a file
/// can hold and be read again (platform::propertyListPastReadBounds), or when the file is still
/// there unreadable (it could not be kept aside, as every name to keep it under is taken), an
/// alert says that the change shows but is not saved, and why; true when it was so. Said once for each content refused (a screen saves again at every appearance, which
/// must not say it again for the same change). Other failures (which leave no unreadable file
/// behind) say nothing.
bool sayIfNotKept(const std::filesystem::path& path, bool arrayRoot, const platform::Value& content,
                  UnreadablePart part = nullptr);

}  // namespace zr
