// A named store of records of string fields whose contents never lie in
// plain files: only the list of record ids is a property list
// (Documents/<store>.plist); every field of a record is one generic-password
// item of the secure item store, service "<store>_<id>", account = field name.
//
// Store objects are cheap and short-lived; several may be open on one store
// at once (the screens on the main thread, the connection on its queue).
// Every change takes the store's process-wide lock and re-reads the id list
// first, so concurrent writers never lose each other's ids.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "platform/Value.h"

namespace zr {

/// Store names used by the application.
inline constexpr const char* kConnectionsStore = "Connections";
inline constexpr const char* kLoginsStore = "Logins";

/// The error domain of the record store's own failures (bad store name, unreadable id list).
inline constexpr const char* kSecureDataErrorDomain = "SecureDataManagerErrorDomain";
/// The error domain of secure-store statuses (NSOSStatusErrorDomain); the code is the status.
inline constexpr const char* kOSStatusErrorDomain = "NSOSStatusErrorDomain";

class SecureDataManager {
public:
    /// A record: field name -> string value.
    using Record = std::map<std::string, std::string>;

    /// Opens the store `fileName` ("Connections", "Logins") of the Documents
    /// folder `documentsDirectory`; its ids are read from the id list when
    /// it exists (`initWithFileName:`).
    SecureDataManager(std::string documentsDirectory, std::string fileName);

    /// Writes the id list atomically.
    platform::Status save();

    std::size_t count() const;
    /// The id at `index`; empty when out of range.
    std::string idAtIndex(std::size_t index) const;

    /// Deletes every secure item of the record.
    platform::Status deleteKeychainEntryWithId(const std::string& entryId);
    /// Replaces the record's secure items by one per field.
    platform::Status addKeychainEntryWithId(const Record& entry, const std::string& entryId);
    /// A field's value: nullopt when it was never stored, the empty string
    /// when the secure store failed otherwise (the failure goes to `error`).
    std::optional<std::string> getKeychainValueForKeyWithEntryId(const std::string& key, const std::string& entryId,
                                                                 std::optional<platform::Error>* error = nullptr) const;

    /// Adds or replaces a whole record: fields missing from `entry` are gone.
    platform::Status addEntryWithId(const Record& entry, const std::string& entryId);
    /// Same as getKeychainValueForKeyWithEntryId.
    std::optional<std::string> getValueForKeyWithEntryId(const std::string& key, const std::string& entryId,
                                                         std::optional<platform::Error>* error = nullptr) const;
    /// Removes every occurrence of the id and the record's items; writes the id list.
    platform::Status removeEntryWithId(const std::string& entryId);
    /// Removes the id at `index` and its record's items; writes the id list.
    platform::Status removeEntryAtIndex(std::size_t index);

    /// The ids in stored order.
    std::vector<std::string> entries() const;
    /// The ids sorted case-insensitively (Unicode simple case folding).
    std::vector<std::string> sortedEntries() const;

    const std::vector<std::string>& entryIds() const { return entryIds_; }
    void setEntryIds(std::vector<std::string> ids) { entryIds_ = std::move(ids); }
    const std::string& fileName() const { return fileName_; }
    const std::string& filePath() const { return filePath_; }
    /// Why the id list could not be read when the store was opened, if it could not.
    const std::optional<platform::Error>& loadError() const { return loadError_; }

    /// The secure store's service of a record: "<store>_<id>".
    static std::string serviceForEntry(std::string_view storeName, std::string_view entryId);

private:
    std::mutex& storeLock() const;
    platform::Result<std::vector<std::string>> readIds() const;
    platform::Status writeIds(const std::vector<std::string>& ids) const;
    platform::Status deleteItems(const std::string& entryId) const;
    platform::Status addItems(const Record& entry, const std::string& entryId) const;
    /// Under the store lock: re-reads the list, applies `change`, writes it, keeps it.
    template <class Change>
    platform::Status modifyIds(Change change);

    std::string documents_;
    std::string fileName_;
    std::string filePath_;
    std::vector<std::string> entryIds_;
    std::optional<platform::Error> loadError_;
};

}  // namespace zr
