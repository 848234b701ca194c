#include "screens/UnreadableFileAlert.h"

#include "core/ProfileFolder.h"
#include "platform/Utf8.h"
#include "screens/AppServices.h"

namespace zr {

bool sayIfUnreadable(const std::filesystem::path& path, bool arrayRoot) {
    if (!ProfileFolder::isUnreadable(path, arrayRoot)) return false;
    const std::string name = platform::quotedExcerpt(path.filename().string());
    const std::string folder = platform::quotedExcerpt(path.parent_path().filename().string());
    const std::filesystem::path kept = ProfileFolder::unreadableKeptPath(path);
    std::string message = "\"" + name + "\" in \"" + folder + "\" cannot be read; it may be damaged. ";
    if (kept.empty()) {
        message += "Changes made here cannot be saved until it is moved away.";
    } else {
        message += "It is kept: a change saved here goes into a new \"" + name + "\", and the old file stays beside it as \"" +
                   platform::quotedExcerpt(kept.filename().string()) + "\".";
    }
    showDelegateAlert(kUnreadableFileTitle, message);
    return true;
}

}  // namespace zr
