// The JSON codec's own collections: what the parser builds, readable by the
// rest of the program through the platform's Array and Dictionary interfaces.
//
// `JsonArray` is a plain array of values; `JsonDictionary` an open-addressing
// hash table (linear probing) whose enumeration order is slot order. The
// mutable forms add the MutableArray / MutableDictionary operations. They can
// only be made by `JsonArrayCreate` and `JsonDictionaryCreate`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"

namespace zr {

/// The hash the parser computes for every string while it scans it, and that
/// the dictionaries use for their keys (so parsed keys are never hashed twice).
inline constexpr std::uint32_t kJsonHashSeed = 1402737925u;
inline std::uint32_t jsonStringHash(std::string_view s) {
    std::uint32_t h = kJsonHashSeed;
    for (unsigned char c : s) h = h * 33u + c;
    return h;
}

/// Slots of a table for `count` pairs: the smallest size of the fixed list not
/// below floor(count × 1.33). Beyond the list the target itself (made odd).
std::size_t json_dictionary_capacity_for_count(std::size_t count);

namespace detail {

/// The storage shared by JsonArray and JsonMutableArray.
class JsonArrayStore {
public:
    explicit JsonArrayStore(std::vector<platform::Value> objects) : objects_(std::move(objects)) {}
    std::size_t size() const { return objects_.size(); }
    const platform::Value& at(std::size_t index) const {
        return index < objects_.size() ? objects_[index] : platform::Value::null();
    }
    std::vector<platform::Value>& objects() { return objects_; }
    const std::vector<platform::Value>& objects() const { return objects_; }

private:
    std::vector<platform::Value> objects_;
};

struct JsonHashTableEntry {
    std::uint32_t keyHash = 0;
    bool used = false;
    std::string key;
    platform::Value object;
};

/// The open-addressing table shared by JsonDictionary and JsonMutableDictionary.
/// A key lives in the first free slot at or after its home slot (hash mod
/// capacity); no empty slot ever separates a key from its home, which removal
/// keeps true by shifting the rest of the run back.
class JsonHashTable {
public:
    JsonHashTable() = default;
    explicit JsonHashTable(std::size_t capacity);

    std::size_t size() const { return count_; }
    std::size_t capacity() const { return capacity_; }
    const platform::Value* find(std::string_view key) const { return find(key, jsonStringHash(key)); }
    const platform::Value* find(std::string_view key, std::uint32_t hash) const;
    /// Adds or replaces (an equal key keeps its slot and takes the new key and
    /// value). Needs a free slot or an equal key; false when there is none.
    bool add(std::uint32_t hash, std::string key, platform::Value object);
    bool remove(std::string_view key);
    /// Grows so that one more pair fits at the usual load.
    void reserveForOneMore();
    void clear();
    template <class Fn>
    void forEachEntry(Fn&& fn) const {
        for (std::size_t i = 0; i < capacity_; ++i)
            if (entry_[i].used) fn(entry_[i].key, entry_[i].object);
    }

private:
    std::size_t slotOf(std::string_view key, std::uint32_t hash) const;

    std::unique_ptr<JsonHashTableEntry[]> entry_;
    std::size_t count_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace detail

/// Passkey: only the creation functions can make the collections.
class JsonCollectionKey {
    JsonCollectionKey() = default;
    friend std::shared_ptr<platform::Array> JsonArrayCreate(std::vector<platform::Value>, bool);
    friend std::shared_ptr<platform::Dictionary> JsonDictionaryCreate(std::string*, const std::uint32_t*,
                                                                      platform::Value*, std::size_t, bool);
};

class JsonArray final : public platform::Array {
public:
    JsonArray(JsonCollectionKey, std::vector<platform::Value> objects) : store_(std::move(objects)) {}
    std::size_t count() const override { return store_.size(); }
    const platform::Value& objectAtIndex(std::size_t index) const override { return store_.at(index); }

private:
    detail::JsonArrayStore store_;
};

class JsonMutableArray final : public platform::MutableArray {
public:
    JsonMutableArray(JsonCollectionKey, std::vector<platform::Value> objects) : store_(std::move(objects)) {}
    std::size_t count() const override { return store_.size(); }
    const platform::Value& objectAtIndex(std::size_t index) const override { return store_.at(index); }
    void addObject(platform::Value v) override { store_.objects().push_back(std::move(v)); }
    bool insertObjectAtIndex(platform::Value v, std::size_t index) override;
    bool removeObjectAtIndex(std::size_t index) override;
    bool replaceObjectAtIndexWithObject(std::size_t index, platform::Value v) override;
    void removeAllObjects() override { store_.objects().clear(); }

private:
    detail::JsonArrayStore store_;
};

class JsonDictionary final : public platform::Dictionary {
public:
    JsonDictionary(JsonCollectionKey, detail::JsonHashTable table) : table_(std::move(table)) {}
    std::size_t count() const override { return table_.size(); }
    const platform::Value* find(std::string_view key) const override { return table_.find(key); }
    /// Slot order, not input order.
    void forEach(const std::function<void(const std::string&, const platform::Value&)>& fn) const override {
        table_.forEachEntry(fn);
    }
    /// Slots of the table (for tests of its sizing).
    std::size_t capacity() const { return table_.capacity(); }
    const detail::JsonHashTable& table() const { return table_; }

private:
    detail::JsonHashTable table_;
};

class JsonMutableDictionary final : public platform::MutableDictionary {
public:
    JsonMutableDictionary(JsonCollectionKey, detail::JsonHashTable table) : table_(std::move(table)) {}
    std::size_t count() const override { return table_.size(); }
    const platform::Value* find(std::string_view key) const override { return table_.find(key); }
    void forEach(const std::function<void(const std::string&, const platform::Value&)>& fn) const override {
        table_.forEachEntry(fn);
    }
    void setObjectForKey(platform::Value v, std::string_view key) override;
    bool removeObjectForKey(std::string_view key) override { return table_.remove(key); }
    void removeAllObjects() override { table_.clear(); }
    std::size_t capacity() const { return table_.capacity(); }
    const detail::JsonHashTable& table() const { return table_; }

private:
    detail::JsonHashTable table_;
};

/// A JsonArray (or JsonMutableArray) holding `objects`.
std::shared_ptr<platform::Array> JsonArrayCreate(std::vector<platform::Value> objects, bool mutableCollection);

/// A JsonDictionary (or JsonMutableDictionary) of `count` pairs, added in input
/// order (a repeated key keeps the later value). Keys and objects are moved
/// from; `keyHashes` are the keys' jsonStringHash values.
std::shared_ptr<platform::Dictionary> JsonDictionaryCreate(std::string* keys, const std::uint32_t* keyHashes,
                                                           platform::Value* objects, std::size_t count,
                                                           bool mutableCollection);

}  // namespace zr
