// Reading the stores' own property-list files.
#pragma once

#include <filesystem>
#include <optional>

#include <sys/types.h>

#include "platform/Error.h"
#include "platform/PropertyList.h"
#include "platform/Value.h"

namespace zr {

/// The dictionary stored at `path`, or nullopt when there is no file. A file
/// that exists but does not hold a readable property-list dictionary is moved
/// aside to "<name>.corrupt" ("<name>.corrupt-2", ... when taken) and also
/// gives nullopt: the caller starts afresh and the user's data stays on disk.
std::optional<platform::Value> readDictionaryFile(const std::filesystem::path& path);

/// Writes `value` as an XML property list, whole and atomically.
platform::Status writePropertyList(const std::filesystem::path& path, const platform::Value& value,
                                   mode_t mode = 0644);

}  // namespace zr
