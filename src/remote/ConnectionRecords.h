// The computers' records ("Connections" store: one record per computer, id = host name) as
// the connection reads and rewrites them. The application core implements it over its
// secure record store; the connection reaches it through its environment.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"

namespace zr {

class ConnectionRecords {
public:
    /// A record: field name -> string value.
    using Record = std::map<std::string, std::string>;

    virtual ~ConnectionRecords() = default;

    /// Field `key` of the record `entryId`; empty when it has none (or it cannot be read).
    virtual std::optional<std::string> getValueForKeyWithEntryId(const std::string& key,
                                                                 const std::string& entryId) = 0;

    /// Reads the fields `keys` of the record `entryId` (missing ones are left out), makes the
    /// new record from them with `build`, removes the record and adds the new one under the
    /// same id. The whole step is serialized with every other rewrite of the store, from any
    /// thread, so that no writer's record or id is lost.
    virtual platform::Status rewriteEntryWithId(const std::string& entryId, const std::vector<std::string>& keys,
                                                const std::function<Record(const Record& current)>& build) = 0;
};

}  // namespace zr
