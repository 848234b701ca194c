/*
 * Keeps settings in two dictionaries under one mutex: persistent_, which is loaded from and saved
 * to a property list file, and registered_, which stays in memory and answers just for keys the
 * first lacks. Setting or removing a value alters persistent_ and, if something changed, raises
 * dirty_; synchronize() then writes the file, or reloads it when there is nothing to write. Values
 * are deep-copied on the way in and out, so callers cannot alter the store behind its lock.
 * Failures are left in lastError_, which a later success does not clear.
 */
#include "platform/UserDefaults.h"

#include <cerrno>

#include "platform/PropertyList.h"
#include "platform/SharedDefault.h"

namespace zr::platform {

namespace {

SharedDefault<UserDefaults>& standardSlot() {
    static SharedDefault<UserDefaults> defaults;
    return defaults;
}

}  // namespace

UserDefaults::UserDefaults(const AppHome& home, std::string_view domain)
    : persistent_(std::make_shared<MapDictionary>()), registered_(std::make_shared<MapDictionary>()) {
    auto file = safeJoin(home.preferences(), std::string(domain) + ".plist");
    if (!isSafeName(domain) || !file) {
        // No file: the defaults live in memory only and synchronize() fails.
        lastError_ = Error::withDescription(kPOSIXErrorDomain, EINVAL,
                                            "refused unsafe defaults domain \"" + std::string(domain) + "\"");
        return;
    }
    file_ = *file;
    std::lock_guard lock(mutex_);
    loadLocked();
}

UserDefaults::UserDefaults(std::filesystem::path file)
    : file_(std::move(file)), persistent_(std::make_shared<MapDictionary>()),
      registered_(std::make_shared<MapDictionary>()) {
    std::lock_guard lock(mutex_);
    loadLocked();
}

UserDefaults::~UserDefaults() { synchronize(); }

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults() {
    return standardSlot().get([] { return std::make_shared<UserDefaults>(AppHome::current(), kApplicationDomain); });
}

// Saves the old instance explicitly, because a caller still holding its shared pointer would put
// off the save in the destructor.
void UserDefaults::resetStandardUserDefaults() {
    if (auto old = standardSlot().take()) old->synchronize();
}

// The caller holds mutex_. persistent_ is replaced as a whole, and only once the file has proved
// to be a dictionary; every earlier return leaves the values in memory as they were.
void UserDefaults::loadLocked() {
    if (file_.empty()) return;
    auto v = readPropertyListFile(file_);
    if (!v) {
        if (v.error().domain == kPOSIXErrorDomain && v.error().code == ENOENT) return;  // nothing saved yet
        // Keep what was loaded before; the damaged file is kept aside at the next write.
        lastError_ = v.error();
        loadedDamagedFile_ = v.error().code == kPropertyListReadCorruptError;
        return;
    }
    auto dict = v->asMutableDictionary();
    auto map = std::dynamic_pointer_cast<MapDictionary>(dict);
    if (!map) {
        lastError_ = Error::withDescription(kCocoaErrorDomain, kPropertyListReadCorruptError,
                                            file_.string() + ": the defaults are not a dictionary");
        loadedDamagedFile_ = true;
        return;
    }
    persistent_ = std::move(map);
}

void UserDefaults::registerDefaults(const Value& dictionary) {
    auto d = dictionary.asDictionary();
    if (!d) return;
    std::lock_guard lock(mutex_);
    d->forEach([&](const std::string& k, const Value& v) { registered_->setObjectForKey(v.deepMutableCopy(), k); });
}

// A saved value hides a registered one: with 5 registered and 7 set, the result is 7, and after
// removeObjectForKey it is 5 again. A key in neither gives a null Value.
Value UserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    if (const Value* v = persistent_->find(key)) return v->deepMutableCopy();
    if (const Value* v = registered_->find(key)) return v->deepMutableCopy();
    return {};
}

void UserDefaults::setObjectForKey(Value value, std::string_view key) {
    if (value.isNull()) return removeObjectForKey(key);
    Value copy = value.deepMutableCopy();
    if (auto plist = dataFromPropertyList(copy); !plist) {
        // As the platform refuses a value that is not a property list.
        std::lock_guard lock(mutex_);
        lastError_ = plist.error();
        return;
    }
    std::lock_guard lock(mutex_);
    const Value* old = persistent_->find(key);
    // Storing the same value again leaves dirty_ alone and so causes no write. The type is
    // compared as well, so an equal value of another type still replaces the old one.
    if (old && *old == copy && old->type() == copy.type()) return;
    persistent_->setObjectForKey(std::move(copy), key);
    dirty_ = true;
}

void UserDefaults::removeObjectForKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (persistent_->removeObjectForKey(key)) dirty_ = true;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    Value v = objectForKey(key);
    if (auto s = v.asString()) return std::string(*s);
    return std::nullopt;
}

bool UserDefaults::boolForKey(std::string_view key) const { return objectForKey(key).boolValue(false); }

std::int64_t UserDefaults::integerForKey(std::string_view key) const { return objectForKey(key).intValue(0); }

double UserDefaults::doubleForKey(std::string_view key) const { return objectForKey(key).doubleValue(0); }

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    if (file_.empty()) return false;
    // With no unsaved changes the file is the newer side, so it is read again. Doing this while
    // dirty would replace persistent_ and lose those changes.
    if (!dirty_) {
        loadLocked();
        return true;
    }
    if (auto s = createDirectory(file_.parent_path()); !s) {
        lastError_ = s.error();
        return false;
    }
    if (loadedDamagedFile_) {
        // Never overwrite a file we could not read: keep it beside for inspection.
        std::filesystem::path aside = file_;
        // Appends to the whole name: a.plist becomes a.plist.damaged.
        aside += ".damaged";
        std::error_code ec;
        std::filesystem::rename(file_, aside, ec);
        loadedDamagedFile_ = false;
    }
    auto w = writePropertyListFile(Value(persistent_), file_, 0600);
    if (!w) {
        lastError_ = w.error();
        return false;
    }
    // Cleared only after a successful write, so that after a failure the next call tries to save
    // again.
    dirty_ = false;
    return true;
}

std::optional<Error> UserDefaults::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

}  // namespace zr::platform
