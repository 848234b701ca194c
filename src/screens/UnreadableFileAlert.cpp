#include "screens/UnreadableFileAlert.h"

#include <map>
#include <set>
#include <string>
#include <tuple>

#include "core/ProfileFolder.h"
#include "platform/Check.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"
#include "platform/Utf8.h"
#include "screens/AppServices.h"

namespace zr {

namespace {

/// "NAME" in "FOLDER": how the alerts name a file.
std::string named(const std::filesystem::path& path) {
    return "\"" + platform::quotedExcerpt(path.filename().string()) + "\" in \"" +
           platform::quotedExcerpt(path.parent_path().filename().string()) + "\"";
}

/// The unreadable files said in this launch, each as it was then: a file that is replaced by
/// another (of another size or date) is a new one, and is said again.
// Both live as long as the process: a screen that saves as it is destroyed, late in the exit,
// still finds them.
using SaidFile = std::tuple<std::string, std::uintmax_t, double>;
std::set<SaidFile>& saidFiles() {
    static auto* said = new std::set<SaidFile>;
    return *said;
}

/// The content whose save was last refused, by path.
std::map<std::string, platform::Value>& refusedContents() {
    static auto* refused = new std::map<std::string, platform::Value>;
    return *refused;
}

}  // namespace

bool sayIfUnreadable(const std::filesystem::path& path, bool arrayRoot, UnreadablePart part) {
    ZR_DCHECK_MAIN_THREAD();
    if (!ProfileFolder::isUnreadable(path, arrayRoot, part)) return false;
    // Only a part of it, when the rest reads.
    const bool partOnly = !ProfileFolder::isUnreadable(path, arrayRoot);
    const auto info = platform::fileInfo(path);
    const SaidFile file{path.string(), info.ok() ? info->size : 0,
                        info.ok() ? info->modificationDate.secondsSinceReferenceDate : 0};
    if (!saidFiles().insert(file).second) return true;
    const std::string name = platform::quotedExcerpt(path.filename().string());
    const std::filesystem::path kept = ProfileFolder::unreadableKeptPath(path);
    std::string message = partOnly ? named(path) + " holds modes that cannot be read; the pad shows its default modes. "
                                   : named(path) + " cannot be read; it may be damaged. ";
    if (kept.empty()) {
        message += "Changes made here cannot be saved until it is moved away.";
    } else {
        message += "It is kept: a change saved here goes into a new \"" + name + "\"" +
                   (partOnly ? " with the file's other settings" : "") + ", and the old file stays beside it as \"" +
                   platform::quotedExcerpt(kept.filename().string()) + "\".";
    }
    showDelegateAlert(kUnreadableFileTitle, message);
    return true;
}

namespace {

/// Whether this content's refusal at `path` is said already (and notes it as said).
bool saidBefore(const std::filesystem::path& path, const platform::Value& content) {
    auto [refused, first] = refusedContents().try_emplace(path.string(), content);
    if (first) return false;
    if (refused->second == content) return true;
    refused->second = content;
    return false;
}

}  // namespace

bool sayIfNotKept(const std::filesystem::path& path, bool arrayRoot, const platform::Value& content,
                  UnreadablePart part) {
    ZR_DCHECK_MAIN_THREAD();
    if (auto why = platform::propertyListPastReadBounds(content)) {
        if (saidBefore(path, content)) return true;
        // Only the macro lists are lists at their root.
        std::string message = arrayRoot ? "The list holds the most macros a file can. With this change "
                                        : named(path) + " holds the most a file can. With this change ";
        message += arrayRoot ? named(path) : std::string("it");
        message += " would hold " + *why + ", and could not be read again. The change shows here but is not saved";
        message += arrayRoot ? "; delete some macros to save the list." : "; remove some of it to save the file.";
        showDelegateAlert(kChangeNotSavedTitle, message);
        return true;
    }
    if (!ProfileFolder::isUnreadable(path, arrayRoot, part)) return false;
    if (saidBefore(path, content)) return true;
    const std::string stem = platform::quotedExcerpt(path.stem().string());
    const std::string extension = platform::quotedExcerpt(path.extension().string());
    std::string message = named(path) +
                          (ProfileFolder::isUnreadable(path, arrayRoot) ? " cannot be read" : " holds modes that cannot be read") +
                          ", and it cannot be kept aside";
    if (ProfileFolder::unreadableKeptPath(path).empty()) {
        message += ": every name to keep it under, \"" + stem + " (unreadable)" + extension + "\" to \"" + stem +
                   " (unreadable " + std::to_string(ProfileFolder::kMaxUnreadableKept) + ")" + extension +
                   "\", is taken. The change shows here but is not saved; it is saved once some of those files are "
                   "moved away.";
    } else {
        message += ". The change shows here but is not saved.";
    }
    showDelegateAlert(kChangeNotSavedTitle, message);
    return true;
}

}  // namespace zr
