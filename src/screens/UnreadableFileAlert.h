// What a screen says when a profile file it shows is there but cannot be read (damaged, not a
// property list, or of another kind): the screen shows it empty, and a person who then adds to
// it must know that the file is not lost. The alert names the file and where it is kept once a
// change is saved (ProfileFolder::unreadableKeptPath). Main thread only.
#pragma once

#include <filesystem>

namespace zr {

inline constexpr const char* kUnreadableFileTitle = "File Cannot Be Read";

/// Says so in an alert when the file at `path` is unreadable as the list (`arrayRoot`) or
/// dictionary its format has; true when it said so.
bool sayIfUnreadable(const std::filesystem::path& path, bool arrayRoot);

}  // namespace zr
