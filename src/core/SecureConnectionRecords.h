// The computers' records as the connection sees them, over the "Connections" secure record
// store of a Documents folder.
#pragma once

#include <string>

#include "remote/ConnectionRecords.h"

namespace zr {

class SecureConnectionRecords final : public ConnectionRecords {
public:
    explicit SecureConnectionRecords(std::string documentsDirectory);

    std::optional<std::string> getValueForKeyWithEntryId(const std::string& key, const std::string& entryId) override;
    /// Runs under a process-wide lock of the store's folder, so rewrites from the main
    /// thread and from the connection's queue follow each other; the record store's own
    /// per-store lock keeps every other writer's ids.
    platform::Status rewriteEntryWithId(const std::string& entryId, const std::vector<std::string>& keys,
                                        const std::function<Record(const Record& current)>& build) override;

private:
    std::string documents_;
};

}  // namespace zr
