// User defaults: the stand-in for NSUserDefaults.
//
// One preferences domain is one property-list file,
// <home>/Library/Preferences/<domain>.plist (mode 0600: it may hold tokens).
// Lookups search the persistent domain (what was set and saved), then the
// registration domain (registerDefaults, never saved). Changes are kept in
// memory and written by synchronize() (and when the object goes away); the
// file is written whole and atomically, and only when it changed.
// Values are copied in and out, so later changes to a caller's mutable
// collections do not reach the defaults, and the reverse.
// Thread-safe.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Value.h"

namespace zr::platform {

class UserDefaults {
public:
    /// The domain of the standard defaults.
    static constexpr const char* kApplicationDomain = "ZorvoRemote";

    /// The defaults of `domain` (a single safe name) in `home`.
    UserDefaults(const AppHome& home, std::string_view domain);
    /// The defaults kept in one given file.
    explicit UserDefaults(std::filesystem::path file);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    /// The application's defaults (domain kApplicationDomain in AppHome::current()),
    /// made on first use.
    static std::shared_ptr<UserDefaults> standardUserDefaults();
    /// Saves and forgets the standard defaults; the next use reads them again
    /// (for example after AppHome::setCurrent()).
    static void resetStandardUserDefaults();

    /// Adds the entries of a dictionary to the registration domain.
    void registerDefaults(const Value& dictionary);

    /// The value for `key`, or a null value.
    Value objectForKey(std::string_view key) const;
    /// Sets `value` for `key`; a null value removes the key. A value that has
    /// no property-list form (a null inside a collection) is refused and
    /// recorded in lastError().
    void setObjectForKey(Value value, std::string_view key);
    void removeObjectForKey(std::string_view key);

    // Typed getters in the platform's manner: absent or unconvertible gives
    // nullopt / false / 0.
    std::optional<std::string> stringForKey(std::string_view key) const;
    bool boolForKey(std::string_view key) const;
    std::int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;

    /// Writes pending changes (when there are any); when there are none, reads
    /// the file again so that changes saved by another object become visible.
    /// False when the file could not be written (the changes stay pending).
    bool synchronize();

    const std::filesystem::path& filePath() const { return file_; }
    /// Why the file could not be read or written last, if it could not.
    std::optional<Error> lastError() const;

private:
    void loadLocked();

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    // Guarded by mutex_:
    std::shared_ptr<MapDictionary> persistent_;
    std::shared_ptr<MapDictionary> registered_;
    bool dirty_ = false;
    bool loadedDamagedFile_ = false;
    std::optional<Error> lastError_;
};

}  // namespace zr::platform
