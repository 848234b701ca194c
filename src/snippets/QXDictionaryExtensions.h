// Typed getters, setters and deeply mutable copies for property-list
// dictionaries (platform::Value), as the snippet classes read and write
// their settings and records.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "platform/Value.h"

namespace zr {

// The value's unsignedShortValue / intValue / boolValue; 0 or false when absent.
std::uint16_t unsignedShortForKey(const platform::Value& dictionary, std::string_view key);
std::int32_t integerForKey(const platform::Value& dictionary, std::string_view key);
bool boolForKey(const platform::Value& dictionary, std::string_view key);

// Removes the key only when present.
void tryToRemoveObjectForKey(platform::MutableDictionary& dictionary, std::string_view key);
void setIntegerForKey(platform::MutableDictionary& dictionary, std::int64_t value, std::string_view key);
void setBoolForKey(platform::MutableDictionary& dictionary, bool value, std::string_view key);

// A copy whose every container is mutable and independent of the original;
// a null Value when the input is not a dictionary.
platform::Value QXNSDictionaryDeeplyMutableCopy(const platform::Value& dictionary);
// The same from property-list data (XML or binary) and from a file; null
// when unreadable or not a dictionary.
platform::Value QXDeeplyMutableDictionaryWithData(std::span<const std::uint8_t> data);
platform::Value QXDeeplyMutableDictionaryWithContentsOfFile(const std::filesystem::path& path);

}  // namespace zr
