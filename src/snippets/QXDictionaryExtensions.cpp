/*
 * Typed reads and writes on property-list dictionaries, plus a loading chain that runs from file
 * to bytes to parsed list to deep mutable copy, where a failure at any step yields a
 * default-constructed Value.
 */
#include "snippets/QXDictionaryExtensions.h"

#include "platform/Files.h"
#include "platform/PropertyList.h"

namespace zr {

// Keeps only the low 16 bits: 65537 reads back as 1, and -1 as 65535.
std::uint16_t unsignedShortForKey(const platform::Value& dictionary, std::string_view key) {
    return static_cast<std::uint16_t>(dictionary[key].intValue());
}
// The result has 32 bits while setIntegerForKey accepts 64, so larger numbers do not survive a
// round trip.
std::int32_t integerForKey(const platform::Value& dictionary, std::string_view key) {
    return static_cast<std::int32_t>(dictionary[key].intValue());
}
bool boolForKey(const platform::Value& dictionary, std::string_view key) { return dictionary[key].boolValue(); }

void tryToRemoveObjectForKey(platform::MutableDictionary& dictionary, std::string_view key) {
    if (dictionary.find(key)) dictionary.removeObjectForKey(key);
}
void setIntegerForKey(platform::MutableDictionary& dictionary, std::int64_t value, std::string_view key) {
    dictionary.setObjectForKey(platform::Value(static_cast<long long>(value)), key);
}
void setBoolForKey(platform::MutableDictionary& dictionary, bool value, std::string_view key) {
    dictionary.setObjectForKey(platform::Value(value), key);
}

platform::Value QXNSDictionaryDeeplyMutableCopy(const platform::Value& dictionary) {
    if (!dictionary.isDictionary()) return {};
    return dictionary.deepMutableCopy();
}

// Unparsable data and a root that is not a dictionary, such as an array, give the same result, so
// callers cannot tell them apart.
platform::Value QXDeeplyMutableDictionaryWithData(std::span<const std::uint8_t> data) {
    auto parsed = platform::propertyListFromData(data);
    if (!parsed) return {};
    return QXNSDictionaryDeeplyMutableCopy(*parsed);
}

platform::Value QXDeeplyMutableDictionaryWithContentsOfFile(const std::filesystem::path& path) {
    auto data = platform::readFile(path);
    if (!data) return {};
    return QXDeeplyMutableDictionaryWithData(*data);
}

}  // namespace zr
