/*
 * Reads and rewrites connection records by id through a SecureDataManager opened afresh for each
 * call, so no list of ids is held in between. A read is a single lookup. A rewrite collects the
 * current fields, lets the caller build a new record from them, then removes the old entry and
 * adds the new one under the same id.
 */
#include "core/SecureConnectionRecords.h"

#include <mutex>

#include "core/SecureDataManager.h"
#include "platform/NamedMutex.h"

namespace zr {

namespace {

std::mutex& rewriteLock(const std::string& documents) {
    return platform::namedMutex("SecureConnectionRecords.rewrite:" + documents);
}

}  // namespace

SecureConnectionRecords::SecureConnectionRecords(std::string documentsDirectory)
    : documents_(std::move(documentsDirectory)) {}

std::optional<std::string> SecureConnectionRecords::getValueForKeyWithEntryId(const std::string& key,
                                                                             const std::string& entryId) {
    std::optional<platform::Error> error;
    auto value = SecureDataManager(documents_, kConnectionsStore).getValueForKeyWithEntryId(key, entryId, &error);
    if (error) return std::nullopt;
    return value;
}

platform::Status SecureConnectionRecords::rewriteEntryWithId(const std::string& entryId,
                                                             const std::vector<std::string>& keys,
                                                             const std::function<Record(const Record& current)>& build) {
    std::lock_guard lock(rewriteLock(documents_));
    SecureDataManager store(documents_, kConnectionsStore);
    if (store.loadError()) return *store.loadError();
    Record current;
    // Only the fields named in keys reach build. The removal below deletes every field of the
    // record, so one missing from keys is not carried over.
    for (const std::string& key : keys) {
        std::optional<platform::Error> error;
        auto value = store.getValueForKeyWithEntryId(key, entryId, &error);
        // A field that cannot be read would be lost by the rewrite: leave the record alone.
        if (error) return *error;
        if (value) current[key] = *value;
    }
    // The rewrite lock is held here, so build must not start another rewrite for the same folder.
    const Record record = build(current);
    platform::Status removed = store.removeEntryWithId(entryId);
    if (!removed) return removed;
    return store.addEntryWithId(record, entryId);
}

}  // namespace zr
