// The property-list readers behind propertyListFromData(): one for binary lists ("bplist00"),
// one for XML lists (a tokenizer of the property-list vocabulary). Both walk the document
// once, in order, with an explicit stack instead of recursion, and build the value tree
// through PropertyListTree,
// which holds the bounds every document is read under: nesting, values as expanded (a binary
// object referred to twice is built twice) and bytes of strings and data as expanded. A
// document that goes beyond a bound is refused as soon as it does; reading costs time and
// memory linear in what is built, so the bounds bound both. Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/PropertyList.h"
#include "platform/Value.h"

namespace zr::platform {

/// Collects the values of a document walked in order: leaves are added to the innermost open
/// collection, a dictionary's values each after their key. Every call returns why the
/// document is refused, or nothing.
class PropertyListTree {
public:
    using Problem = std::optional<std::string>;

    /// `expected`: how many values the collection says it holds (room is made for as many as
    /// the value bound leaves, no more).
    Problem openArray(std::uint64_t expected = 0);
    Problem openDictionary(std::uint64_t expected = 0);
    /// The key of the next value of the open dictionary.
    Problem key(std::string k);
    /// Forgets the key of the open dictionary that no value followed.
    void dropPendingKey();
    Problem add(Value v);
    /// Closes the innermost open collection and adds it to the one around it.
    Problem close();

    /// Counts `n` bytes of strings and data against the bound (before they are copied).
    Problem countBytes(std::uint64_t n);

    std::size_t openCount() const { return open_.size(); }
    bool inDictionary() const { return !open_.empty() && open_.back().dictionary; }
    bool complete() const { return open_.empty() && root_.has_value(); }
    Value take() { return std::move(*root_); }

private:
    struct Open {
        bool dictionary = false;
        std::shared_ptr<VectorArray> array;
        std::vector<std::pair<std::string, Value>> entries;
        std::optional<std::string> key;
        std::uint64_t reserved = 0;  // slots set aside for the count the document declared
    };
    Problem countValue();
    Problem place(Value v);
    Problem open(bool dictionary, std::uint64_t expected);

    std::vector<Open> open_;
    std::optional<Value> root_;
    std::uint64_t values_ = 0;
    std::uint64_t bytes_ = 0;
    // Slots the open collections set aside, together within the value bound: each collection
    // may declare a count near the bound, but only the values read can fill them.
    std::uint64_t reserved_ = 0;
};

/// Reads a document that begins "bplist00".
std::variant<Value, std::string> readBinaryPropertyList(std::span<const std::uint8_t> bytes);

/// Reads an XML property list (UTF-8 or UTF-16).
std::variant<Value, std::string> readXmlPropertyList(std::span<const std::uint8_t> bytes);

}  // namespace zr::platform
