/*
 * Keeps an ordered list of entries in memory and writes it back on request. The factories differ
 * in whether they set a path: with one, the list is loaded from that file and save() writes there;
 * without one, it lives in memory only. Edits set the modified flag that save() consults, while
 * loading leaves it clear.
 */
#include "core/FavoritesManager.h"

#include <filesystem>

#include "core/SettingsManager.h"
#include "core/StoreFiles.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"

namespace zr {

using platform::Value;

FavoritesManager FavoritesManager::init(const SettingsManager& settings) {
    const Value profile = settings.getValueForSetting("Profile");
    // A setting that is not a string counts as no profile, which gives an empty list without a
    // path.
    return forProfile(settings.documentsDirectory(),
                      profile.isString() ? std::optional(profile.stringValue()) : std::nullopt);
}

FavoritesManager FavoritesManager::forProfile(const std::string& documentsDirectory,
                                              const std::optional<std::string>& profileName) {
    FavoritesManager list;
    if (!profileName) return list;
    // The profile name comes from a setting that files and peers can fill:
    // only a plain folder name below Apps is read or written.
    auto folder = platform::safeJoin(std::filesystem::path(documentsDirectory) / "Apps", *profileName);
    // Returning before favePath_ is set is what keeps save() from writing anywhere.
    if (!folder) return list;
    list.favePath_ = (*folder / "macros.plist").string();
    list.readFile();
    return list;
}

FavoritesManager FavoritesManager::initMacros(std::string path) {
    FavoritesManager list;
    list.favePath_ = std::move(path);
    list.readFile();
    return list;
}

FavoritesManager FavoritesManager::initGestures(std::vector<Value> entries) {
    FavoritesManager list;
    list.faves_ = std::move(entries);
    return list;
}

// Needs favePath_ to be set, as it is dereferenced unchecked. Entries are appended directly and
// not through addObject(), so a freshly loaded list is unmodified.
void FavoritesManager::readFile() {
    auto stored = platform::readPropertyListFile(*favePath_);
    if (!stored) return;
    if (auto array = stored->asArray())
        for (const Value& entry : *array) faves_.push_back(entry);
}

// The reference points into the list, so an edit can invalidate it; copy the entry to keep it
// longer.
const Value& FavoritesManager::objectAtIndex(std::size_t index) const {
    return index < faves_.size() ? faves_[index] : Value::null();
}

void FavoritesManager::addObject(Value entry) {
    faves_.push_back(std::move(entry));
    isModified_ = true;
}

bool FavoritesManager::removeObjectAtIndex(std::size_t index) {
    if (index >= faves_.size()) return false;
    faves_.erase(faves_.begin() + static_cast<std::ptrdiff_t>(index));
    isModified_ = true;
    return true;
}

bool FavoritesManager::replaceObjectAtIndexWithObject(std::size_t index, Value entry) {
    if (index >= faves_.size()) return false;
    faves_[index] = std::move(entry);
    isModified_ = true;
    return true;
}

bool FavoritesManager::insertObjectAtIndex(Value entry, std::size_t index) {
    // An index equal to the count is allowed and appends: with three entries, 3 inserts at the end
    // and 4 is refused.
    if (index > faves_.size()) return false;
    faves_.insert(faves_.begin() + static_cast<std::ptrdiff_t>(index), std::move(entry));
    isModified_ = true;
    return true;
}

platform::Status FavoritesManager::save() {
    if (!isModified_) return {};
    if (favePath_) {
        platform::Status written = writePropertyList(*favePath_, Value::array(faves_));
        // The changes stay marked until they reach the file.
        if (!written) return written;
    }
    // Also reached without a path: the flag is cleared and success returned though nothing was
    // written.
    isModified_ = false;
    return {};
}

}  // namespace zr
