/*
 * Keeps records in two linked parts: a property list of record ids, and one secure-store item per
 * field, grouped under a service name made from the store name and the id. The constructor loads
 * the ids into a cached list, which the counting and listing methods answer from. Adding and
 * removing go through modifyIds, which rereads the file under a process-wide lock, changes ids and
 * items, then writes the list and refreshes the cache. Field reads go straight to the secure store
 * without consulting the list.
 */
#include "core/SecureDataManager.h"

#include <algorithm>
#include <filesystem>

#include "core/StoreFiles.h"
#include "platform/Files.h"
#include "platform/NamedMutex.h"
#include "platform/PropertyList.h"
#include "platform/SecureStore.h"
#include "platform/StringCompare.h"

namespace zr {

using platform::Value;

SecureDataManager::SecureDataManager(std::string documentsDirectory, std::string fileName)
    : documents_(std::move(documentsDirectory)), fileName_(std::move(fileName)) {
    auto path = platform::safeJoin(documents_, fileName_ + ".plist");
    if (!platform::isSafeName(fileName_) || !path) {
        loadError_ = platform::Error::withDescription(kSecureDataErrorDomain, 1,
                                                      "The store name \"" + fileName_ + "\" is not a file name.");
        return;
    }
    // storeLock builds its name from filePath_, so the path must be set before the lock is taken.
    // A rejected name returns above with the path still empty, which readIds and writeIds test
    // for.
    filePath_ = path->string();
    std::lock_guard lock(storeLock());
    auto ids = readIds();
    if (ids)
        entryIds_ = std::move(ids).value();
    else
        loadError_ = ids.error();
}

std::mutex& SecureDataManager::storeLock() const {
    // One lock per store name for the whole process: store objects are
    // opened on several threads and must not lose each other's ids.
    return platform::namedMutex("SecureDataManager.store:" + filePath_);
}

// Takes no lock itself: its callers already hold storeLock, and the mutex is not recursive. A
// store with no file yet is an empty list, while a file that exists but cannot be read is an
// error.
platform::Result<std::vector<std::string>> SecureDataManager::readIds() const {
    std::vector<std::string> ids;
    if (filePath_.empty() || !platform::fileExists(filePath_)) return ids;
    auto stored = platform::readPropertyListFile(filePath_);
    if (!stored) return stored.error();
    auto array = stored->asArray();
    if (!array)
        return platform::Error::withDescription(kSecureDataErrorDomain, 2,
                                                "The record list " + filePath_ + " is not a list.");
    for (const Value& id : *array)
        if (id.isString()) ids.emplace_back(*id.asString());
    return ids;
}

platform::Status SecureDataManager::writeIds(const std::vector<std::string>& ids) const {
    // The constructor sets loadError_ whenever it leaves the path empty, so there is a value to
    // dereference.
    if (filePath_.empty()) return *loadError_;
    return writePropertyList(filePath_, Value::array(std::vector<Value>(ids.begin(), ids.end())));
}

// The change runs while storeLock is held, so it must not call save or modifyIds, which would lock
// the same mutex again. It edits the list in place and returns the status of its secure-store
// work.
template <class Change>
platform::Status SecureDataManager::modifyIds(Change change) {
    std::lock_guard lock(storeLock());
    // Another store object may have written since this one read the list.
    auto current = readIds();
    std::vector<std::string> ids = current ? std::move(current).value() : entryIds_;
    platform::Status status = change(ids);
    platform::Status written = writeIds(ids);
    entryIds_ = std::move(ids);
    // The list is written even when the change fails. The change's failure takes precedence, and a
    // write error is returned only when the change succeeded.
    return status ? written : status;
}

platform::Status SecureDataManager::save() {
    std::lock_guard lock(storeLock());
    return writeIds(entryIds_);
}

std::size_t SecureDataManager::count() const { return entryIds_.size(); }

std::string SecureDataManager::idAtIndex(std::size_t index) const {
    return index < entryIds_.size() ? entryIds_[index] : std::string();
}

// Store "Connections" and id "7" give "Connections_7". Each field is an item of that service, with
// the field's name as its account.
std::string SecureDataManager::serviceForEntry(std::string_view storeName, std::string_view entryId) {
    std::string service(storeName);
    service += '_';
    service += entryId;
    return service;
}

namespace {

/// A secure-store status as an error (the platform's NSOSStatusErrorDomain).
platform::Error statusError(platform::OSStatus status, const std::string& what) {
    return platform::Error::withDescription(kOSStatusErrorDomain, status,
                                            what + " failed (status " + std::to_string(status) + ").");
}

}  // namespace

// The query names no account, so it covers all fields of the entry. Finding none counts as
// success, which lets a new id pass through the delete step of addKeychainEntryWithId.
platform::Status SecureDataManager::deleteItems(const std::string& entryId) const {
    const platform::OSStatus status =
        platform::SecureStore::defaultStore()->deleteItems(platform::genericPassword(serviceForEntry(fileName_, entryId)));
    if (status == platform::errSecSuccess || status == platform::errSecItemNotFound) return {};
    return statusError(status, "Deleting the record's fields");
}

platform::Status SecureDataManager::addItems(const Record& entry, const std::string& entryId) const {
    const std::string service = serviceForEntry(fileName_, entryId);
    auto store = platform::SecureStore::defaultStore();
    platform::Status result;
    for (const auto& [account, value] : entry) {
        const platform::OSStatus status =
            store->add(platform::SecureItem{platform::genericPassword(service, account), platform::dataFromString(value)});
        // The other fields are still stored; the first failure is reported.
        if (status != platform::errSecSuccess && result) result = statusError(status, "Storing the field \"" + account + "\"");
    }
    return result;
}

platform::Status SecureDataManager::deleteKeychainEntryWithId(const std::string& entryId) {
    return deleteItems(entryId);
}

platform::Status SecureDataManager::addKeychainEntryWithId(const Record& entry, const std::string& entryId) {
    // What the record holds now, put back when the new one cannot be stored whole: a failed
    // write never leaves a record half old, half new, or gone.
    auto store = platform::SecureStore::defaultStore();
    // Filled before anything is deleted. For an id with no stored fields it stays empty, and there
    // is nothing to put back.
    std::vector<platform::SecureItem> before;
    const platform::OSStatus found =
        store->copyAllMatching(platform::genericPassword(serviceForEntry(fileName_, entryId)), &before);
    if (found != platform::errSecSuccess && found != platform::errSecItemNotFound)
        return statusError(found, "Reading the record \"" + entryId + "\"");
    platform::Status deleted = deleteItems(entryId);
    if (!deleted) return deleted;
    platform::Status added = addItems(entry, entryId);
    if (!added) {
        // Clears the new fields that did get in, so they neither mix with the old ones nor clash
        // with them when those are added again.
        deleteItems(entryId);
        for (const auto& item : before) store->add(item);
    }
    return added;
}

std::optional<std::string> SecureDataManager::getKeychainValueForKeyWithEntryId(
    const std::string& key, const std::string& entryId, std::optional<platform::Error>* error) const {
    if (error) error->reset();
    platform::SecureItem item;
    const platform::OSStatus status = platform::SecureStore::defaultStore()->copyMatching(
        platform::genericPassword(serviceForEntry(fileName_, entryId), key), &item);
    if (status == platform::errSecSuccess) return platform::stringFromData(item.data);
    if (status == platform::errSecItemNotFound) return std::nullopt;  // never stored
    // Kept as the empty string for callers that only read; the error tells it
    // apart from an empty field.
    if (error) *error = statusError(status, "Reading the field \"" + key + "\"");
    return std::string();
}

platform::Status SecureDataManager::addEntryWithId(const Record& entry, const std::string& entryId) {
    return modifyIds([&](std::vector<std::string>& ids) -> platform::Status {
        const bool isNew = std::find(ids.begin(), ids.end(), entryId) == ids.end();
        // An id already listed keeps its place and is not listed twice; only its fields are
        // replaced.
        if (isNew) ids.push_back(entryId);
        platform::Status added = addKeychainEntryWithId(entry, entryId);
        // A record that could not be stored is not listed.
        if (!added && isNew) std::erase(ids, entryId);
        return added;
    });
}

std::optional<std::string> SecureDataManager::getValueForKeyWithEntryId(const std::string& key,
                                                                        const std::string& entryId,
                                                                        std::optional<platform::Error>* error) const {
    return getKeychainValueForKeyWithEntryId(key, entryId, error);
}

platform::Status SecureDataManager::removeEntryWithId(const std::string& entryId) {
    return modifyIds([&](std::vector<std::string>& ids) -> platform::Status {
        // Takes out every occurrence of the id, where removeEntryAtIndex takes out one.
        std::erase(ids, entryId);
        return deleteItems(entryId);
    });
}

platform::Status SecureDataManager::removeEntryAtIndex(std::size_t index) {
    if (index >= entryIds_.size())
        return platform::Error::withDescription(kSecureDataErrorDomain, 3, "No record at that index.");
    // Say this object holds A, B, C and index 1 names B. If another writer has removed A, the
    // fresh list is B, C and position 1 is C, so the search below finds B at position 0 and
    // removes that.
    const std::string entryId = entryIds_[index];
    return modifyIds([&](std::vector<std::string>& ids) -> platform::Status {
        // The index names a place in this object's list; when another writer
        // changed the file meanwhile, remove that id's first occurrence.
        if (index < ids.size() && ids[index] == entryId)
            ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(index));
        else if (auto it = std::find(ids.begin(), ids.end(), entryId); it != ids.end())
            ids.erase(it);
        return deleteItems(entryId);
    });
}

// A copy of the list as this object last read or changed it. Ids written through another store
// object appear only after this one's next add or remove.
std::vector<std::string> SecureDataManager::entries() const { return entryIds_; }

std::vector<std::string> SecureDataManager::sortedEntries() const {
    std::vector<std::string> sorted = entryIds_;
    // The sort is stable, so ids that compare equal, such as "Mac" and "mac", keep their list
    // order. Positions in the result are not indexes for idAtIndex or removeEntryAtIndex.
    std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return platform::localizedCaseInsensitiveCompare(a, b) < 0;
    });
    return sorted;
}

}  // namespace zr
