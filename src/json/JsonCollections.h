// The JSON codec's own collections: what the parser builds, readable by the
// rest of the program through the platform's Array and Dictionary interfaces.
//
// `JsonArray` is a plain array of values; `JsonDictionary` an open-addressing
// hash table (linear probing) whose enumeration order is slot order. The
// mutable forms add the MutableArray / MutableDictionary operations. They can
// only be made by `JsonArrayCreate` and `JsonDictionaryCreate`.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/Value.h"

namespace zr {

/// The hash of dictionary keys (eight bytes at a time). Parsed keys are
/// hashed once, by the parser, and the dictionaries take that hash over.
inline std::uint32_t jsonStringHash(std::string_view s) {
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = 1402737925u ^ (s.size() * k);
    const char* p = s.data();
    std::size_t n = s.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * k;
        h ^= h >> 29;
    }
    if (n > 0) {
        // The last 1-7 bytes as one little-endian word, from overlapping
        // loads (byte-wise copies into a word stall the load that follows).
        std::uint64_t w;
        if (n >= 4) {
            std::uint32_t a, b;
            std::memcpy(&a, p, 4);
            std::memcpy(&b, p + n - 4, 4);
            w = a | (std::uint64_t{b} << (8 * (n - 4)));
        } else {
            const auto* u = reinterpret_cast<const unsigned char*>(p);
            w = u[0] | (std::uint64_t{u[n / 2]} << (8 * (n / 2))) | (std::uint64_t{u[n - 1]} << (8 * (n - 1)));
        }
        h = (h ^ w) * k;
        h ^= h >> 29;
    }
    h *= k;
    return static_cast<std::uint32_t>(h >> 32);
}

/// jsonStringHash of a key whose memory may be read 16 bytes from its start however short it
/// is: a key of up to 16 bytes (most are) is hashed without a branch on its length, which
/// varies from key to key and so is mispredicted.
[[gnu::always_inline]] inline std::uint32_t jsonStringHashPadded(std::string_view s) {
    const std::size_t n = s.size();
    if (n > 16) return jsonStringHash(s);
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
    const std::uint64_t h0 = 1402737925u ^ (n * k);
    std::uint64_t w0, w1;
    std::memcpy(&w0, s.data(), 8);
    std::memcpy(&w1, s.data() + 8, 8);
    // jsonStringHash takes the last, partial word with its missing bytes zero.
    auto keep = [](std::uint64_t w, std::size_t bytes) {
        const std::uint64_t mask = (std::uint64_t{1} << (8 * (bytes & 7))) - 1;
        return w & (bytes >= 8 ? ~std::uint64_t{0} : mask);
    };
    w0 = keep(w0, n < 8 ? n : 8);
    w1 = keep(w1, n > 8 ? n - 8 : 0);
    std::uint64_t h1 = (h0 ^ w0) * k;
    h1 ^= h1 >> 29;
    std::uint64_t h2 = (h1 ^ w1) * k;
    h2 ^= h2 >> 29;
    std::uint64_t h = n > 8 ? h2 : n > 0 ? h1 : h0;
    h *= k;
    return static_cast<std::uint32_t>(h >> 32);
}

/// Slots of a table for `count` pairs: the smallest size of the fixed list not
/// below floor(count × 1.33). Beyond the list the target itself (made odd).
std::size_t json_dictionary_capacity_for_count(std::size_t count);

namespace detail {

struct JsonHashTableEntry {
    std::uint32_t keyHash;
    std::uint32_t keyLength;
    const char* keyData;
    platform::Value object;
    std::string_view key() const { return {keyData, keyLength}; }
};

/// Where the pairs of a table went, by the sequence of its keys' hashes. A document's
/// objects come in a few shapes (the same keys in the same order, object after object), and
/// where each key lands in a table of a given size follows from the hashes alone, unless two
/// keys share a hash (they might then be one key given twice): such shapes are not kept.
/// A table of a known shape takes its slots in one copy and its pairs in order, without
/// probing. Kept across the parses of one decoder; it depends on nothing but the hashes.
class JsonTableShapes {
public:
    /// Tables of fewer pairs are made quickly enough without; larger ones are rare.
    static constexpr std::size_t kMinPairs = 3, kMaxPairs = 48, kMaxSlots = 71;
    struct Shape {
        std::uint32_t count = 0;     // 0: no shape kept here
        std::uint32_t capacity = 0;  // slots
        std::uint32_t hashes[kMaxPairs];
        std::uint32_t slots[kMaxSlots];  // the table's slots: a pair's position plus one, 0 when free
        std::uint8_t order[kMaxPairs];   // the key index of the pair at each position
    };
    static_assert(kMaxPairs <= 255);

    /// The place for a shape of these hashes (kept, or to be kept); null when none is kept
    /// for tables of this size.
    Shape* at(const std::uint32_t* hashes, std::size_t count, std::size_t capacity) {
        if (count < kMinPairs || count > kMaxPairs || capacity > kMaxSlots) return nullptr;
        std::uint64_t h = count;
        for (std::size_t i = 0; i < count; ++i) h = (h ^ hashes[i]) * 0x9E3779B97F4A7C15ull;
        return &shapes_[h >> 58];
    }
    static bool matches(const Shape& shape, const std::uint32_t* hashes, std::size_t count, std::size_t capacity) {
        if (shape.count != count || shape.capacity != capacity) return false;
        // Few hashes: compared without a call or a branch per hash.
        std::uint32_t differ = 0;
        for (std::size_t i = 0; i < count; ++i) differ |= shape.hashes[i] ^ hashes[i];
        return differ == 0;
    }

private:
    Shape shapes_[64];
};

/// The shapes of the parse running on this thread (none outside a parse).
inline thread_local JsonTableShapes* tlShapes = nullptr;

/// The open-addressing table shared by JsonDictionary and JsonMutableDictionary.
/// The pairs are kept densely, one after another; the slots (linear probing)
/// hold their positions. A key's position lives in the first free slot at or
/// after its home slot (hash mod capacity); no empty slot ever separates a key
/// from its home, which removal keeps true by shifting the rest of the run
/// back. Storage is either owned (mutable dictionaries, which grow) or supplied
/// by the owner (parsed dictionaries keep it in the same block as themselves).
/// Dense pairs make a table half the size of one with a pair per slot, and
/// building and destroying it walks memory in order. The key bytes of a
/// parsed dictionary follow its pairs in the same block (no allocation per
/// key); a mutable table allocates each key.
class JsonHashTable {
public:
    /// Bytes past the key area that a padded key's copy may write (see setKeysArePadded).
    static constexpr std::size_t kKeySlack = 16;
    /// Bytes of storage a table of `capacity` slots for at most `entries`
    /// pairs whose keys have `keyBytes` bytes together needs.
    static constexpr std::size_t storageBytes(std::size_t capacity, std::size_t entries, std::size_t keyBytes) {
        return entries * sizeof(JsonHashTableEntry) + capacity * sizeof(std::uint32_t) + keyBytes + kKeySlack;
    }

    JsonHashTable() = default;
    explicit JsonHashTable(std::size_t capacity);
    /// Slots in `storage` (storageBytes(capacity, entries, keyBytes) bytes), not freed by the
    /// table, and left as they are: fillInSlotOrder must be the next call (it sets every slot).
    JsonHashTable(void* storage, std::size_t capacity, std::size_t entries) : capacity_(capacity) {
        if (capacity) attach(storage, entries);
    }
    JsonHashTable(JsonHashTable&& other) noexcept { swap(other); }
    JsonHashTable& operator=(JsonHashTable&& other) noexcept {
        JsonHashTable(std::move(other)).swap(*this);
        return *this;
    }
    JsonHashTable(const JsonHashTable&) = delete;
    JsonHashTable& operator=(const JsonHashTable&) = delete;
    ~JsonHashTable();

    std::size_t size() const { return count_; }
    std::size_t capacity() const { return capacity_; }
    const platform::Value* find(std::string_view key) const { return find(key, jsonStringHash(key)); }
    const platform::Value* find(std::string_view key, std::uint32_t hash) const;
    /// Adds or replaces (an equal key keeps its slot and takes the new key and
    /// value). Needs a free slot or an equal key; false when there is none.
    bool add(std::uint32_t hash, std::string_view key, platform::Value object);
    /// The same, the key's string and the value (`makeObject()`) made in
    /// place when a slot takes them.
    template <class MakeObject>
    bool emplace(std::uint32_t hash, std::string_view key, MakeObject&& makeObject);
    bool remove(std::string_view key);
    /// Fills an empty table with `count` pairs, keys[i] (hash hashes[i]) with
    /// `make(i)`, in the slots that adding them one by one would give (a
    /// repeated key keeps the first one's slot and takes the last value; every
    /// make(i) is called), but with the pairs laid out in slot order: a walk
    /// of the table then reads its pairs and key bytes in sequence.
    template <class Make>
    void fillInSlotOrder(const std::uint32_t* hashes, const std::string_view* keys, std::size_t count, Make&& make);
    /// Fills an empty table of supplied storage with `count` pairs, keys[i] with `make(i)`, in
    /// input order, unhashed and without slots: the first reader sets them (see index()). Most
    /// objects of a parsed document are never looked into, and those that are cost the same.
    template <class Make>
    void fillUnindexed(const std::string_view* keys, std::size_t count, Make&& make);
    /// Sets the slots of a table filled unindexed as adding its pairs one by one would (a
    /// repeated key keeps the first one's slot and takes the last value), and puts the pairs
    /// in slot order, once: the first reader does it, on whatever thread; any other meanwhile
    /// waits for it. Every read of a table that may be unindexed (size, lookups, walks) must
    /// come after it.
    void index() const {
        if (indexState_.load(std::memory_order_acquire) != kIndexed) [[unlikely]]
            indexSlow();
    }
    /// Whether every key is known to be ASCII without a byte JSON escapes
    /// (set by the maker of a table whose keys came so from a parse; a new
    /// key clears it), so that a writer can copy the keys as they are.
    bool keysArePlain() const { return plainKeys_; }
    void setKeysArePlain(bool plain) { plainKeys_ = plain; }
    /// Whether the memory of every key given to fill a table of supplied storage may be read
    /// 16 bytes from its start (a short key is then copied in one 16-byte move).
    void setKeysArePadded(bool padded) { paddedKeys_ = padded; }
    /// Whether destroying the pairs frees nothing (see platform::Value::ownsNothing).
    bool valuesOwnNothing() const {
        bool nothing = true;
        for (std::size_t e = 0; e < count_; ++e) nothing &= entry_[e].object.ownsNothing();
        return nothing;
    }
    /// Grows so that one more pair fits at the usual load.
    void reserveForOneMore();
    void clear();
    /// The entry in `slot`, null for a free slot or one past the table.
    const JsonHashTableEntry* entryAt(std::size_t slot) const {
        return slot < capacity_ && slots_[slot] ? &entry_[slots_[slot] - 1] : nullptr;
    }
    /// fn(key, object) for every pair, in slot order. The key is a
    /// std::string_view, or for a function that takes a std::string, a string
    /// reused from pair to pair (valid during the call).
    template <class Fn>
    void forEachEntry(Fn&& fn) const {
        if constexpr (std::is_invocable_v<Fn&, std::string_view, const platform::Value&>) {
            if (inSlotOrder_) {
                for (std::size_t e = 0; e < count_; ++e) fn(entry_[e].key(), entry_[e].object);
                return;
            }
            for (std::size_t i = 0; i < capacity_; ++i)
                if (const std::uint32_t e = slots_[i]) fn(entry_[e - 1].key(), entry_[e - 1].object);
        } else {
            std::string key;
            if (inSlotOrder_) {
                for (std::size_t e = 0; e < count_; ++e) {
                    key.assign(entry_[e].keyData, entry_[e].keyLength);
                    fn(static_cast<const std::string&>(key), entry_[e].object);
                }
                return;
            }
            for (std::size_t i = 0; i < capacity_; ++i)
                if (const std::uint32_t e = slots_[i]) {
                    key.assign(entry_[e - 1].keyData, entry_[e - 1].keyLength);
                    fn(static_cast<const std::string&>(key), entry_[e - 1].object);
                }
        }
    }

    /// The same for a walk that leaves the table alone (fn must not change
    /// it): the occupied slots of a stretch are gathered first without a
    /// branch, so the free slots, scattered as the hashes fall, cost no
    /// mispredicted jumps. `ahead(object)` is told of each object a few
    /// pairs before fn sees it (to start loading what it refers to).
    template <class Fn, class Ahead>
    void forEachEntryUnchanged(Fn&& fn, Ahead&& ahead) const {
        constexpr std::size_t kAhead = 4;
        constexpr std::size_t kStretch = 64;
        // Slot order visits the pairs out of memory order, which defeats the
        // hardware's prefetch: ask for the lines of a table's slots, pairs
        // and (parsed tables) key bytes at once, up to a few kilobytes.
        auto prefetch = [](const void* begin, const void* end) {
            const char* const from = static_cast<const char*>(begin);
            const auto bytes =
                std::min<std::size_t>(static_cast<std::size_t>(static_cast<const char*>(end) - from), 4096);
            for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(from + at);
        };
        if (inSlotOrder_) {
            // Pairs in sequence: the hardware's prefetch follows the walk.
            for (std::size_t e = 0; e < std::min(count_, kAhead); ++e) ahead(entry_[e].object);
            for (std::size_t e = 0; e < count_; ++e) {
                if (e + kAhead < count_) ahead(entry_[e + kAhead].object);
                fn(entry_[e].key(), entry_[e].object);
            }
            return;
        }
        prefetch(slots_, owned_ ? static_cast<const void*>(slots_ + capacity_) : keyArea_);
        prefetch(entry_, entry_ + count_);
        std::uint32_t live[kStretch];
        for (std::size_t from = 0; from < capacity_; from += kStretch) {
            const std::size_t to = std::min(capacity_, from + kStretch);
            std::size_t n = 0;
            for (std::size_t i = from; i < to; ++i) {
                live[n] = slots_[i];
                n += live[n] != 0;
            }
            for (std::size_t j = 0; j < n; ++j) {
                if (j + kAhead < n) ahead(entry_[live[j + kAhead] - 1].object);
                const JsonHashTableEntry& entry = entry_[live[j] - 1];
                fn(entry.key(), entry.object);
            }
        }
    }

private:
    void swap(JsonHashTable& other) noexcept {
        // Only tables that are indexed move (owned ones, which are always).
        const std::uint8_t state = indexState_.load(std::memory_order_relaxed);
        indexState_.store(other.indexState_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        other.indexState_.store(state, std::memory_order_relaxed);
        std::swap(entry_, other.entry_);
        std::swap(slots_, other.slots_);
        std::swap(modMultiplier_, other.modMultiplier_);
        std::swap(count_, other.count_);
        std::swap(capacity_, other.capacity_);
        std::swap(owned_, other.owned_);
        std::swap(keyArea_, other.keyArea_);
        std::swap(inSlotOrder_, other.inSlotOrder_);
        std::swap(plainKeys_, other.plainKeys_);
        std::swap(paddedKeys_, other.paddedKeys_);
    }
    // Where a new pair's key bytes go: the key area of supplied storage, a
    // heap copy for an owned table.
    const char* storeKey(std::string_view key) {
        if (owned_) return copyKey(key);
        char* at = keyArea_;
        if (paddedKeys_ && key.size() <= 16)
            std::memcpy(at, key.data(), 16);  // the bytes past the key are overwritten by the next, or slack
        else
            copyShort(at, key.data(), key.size());
        keyArea_ += key.size();
        return at;
    }
    // Keys are mostly short: two overlapping loads and stores copy them, where
    // a call to memcpy would cost more than the copy.
    static void copyShort(char* to, const char* from, std::size_t n) {
        if (n > 16) {
            std::memcpy(to, from, n);
        } else if (n >= 8) {
            std::uint64_t a, b;
            std::memcpy(&a, from, 8);
            std::memcpy(&b, from + n - 8, 8);
            std::memcpy(to, &a, 8);
            std::memcpy(to + n - 8, &b, 8);
        } else if (n >= 4) {
            std::uint32_t a, b;
            std::memcpy(&a, from, 4);
            std::memcpy(&b, from + n - 4, 4);
            std::memcpy(to, &a, 4);
            std::memcpy(to + n - 4, &b, 4);
        } else if (n > 0) {
            to[0] = from[0];
            to[n / 2] = from[n / 2];
            to[n - 1] = from[n - 1];
        }
    }
    static const char* copyKey(std::string_view key);
    void destroyEntries();
    static std::uint32_t keyLength(std::string_view key) {
        if (key.size() > std::numeric_limits<std::uint32_t>::max()) [[unlikely]]
            keyTooLong();
        return static_cast<std::uint32_t>(key.size());
    }
    [[noreturn]] static void keyTooLong();
    std::size_t slotOf(std::string_view key, std::uint32_t hash) const;
    // The multipliers of the small tables most objects get, worked out once: a division
    // costs more than the rest of a small table's making.
    static constexpr std::size_t kSmallCapacities = 72;
    static constexpr auto kSmallMultipliers = [] {
        struct Table {
            std::uint64_t m[kSmallCapacities];
        } t{};
        for (std::size_t c = 1; c < kSmallCapacities; ++c) t.m[c] = ~std::uint64_t{0} / c + 1;
        return t;
    }();
    void attach(void* storage, std::size_t entries) {
        // hash mod capacity by multiplication (no division per key).
        modMultiplier_ = capacity_ < kSmallCapacities         ? kSmallMultipliers.m[capacity_]
                         : capacity_ < (std::uint64_t{1} << 32) ? ~std::uint64_t{0} / capacity_ + 1
                                                                : 0;
        entry_ = static_cast<JsonHashTableEntry*>(storage);
        slots_ = reinterpret_cast<std::uint32_t*>(entry_ + entries);
        keyArea_ = reinterpret_cast<char*>(slots_ + capacity_);
    }
    std::size_t homeSlot(std::uint32_t hash) const {
        if (modMultiplier_ == 0) return hash % capacity_;
        const std::uint64_t low = modMultiplier_ * hash;
        return static_cast<std::size_t>((static_cast<unsigned __int128>(low) * capacity_) >> 64);
    }

    // entry_[0, count_) are live pairs; slots_[i] is 0 when free, else the
    // position of its pair plus one.
    JsonHashTableEntry* entry_ = nullptr;
    std::uint32_t* slots_ = nullptr;
    std::uint64_t modMultiplier_ = 0;
    std::size_t count_ = 0;
    std::size_t capacity_ = 0;
    bool owned_ = false;
    // entry_[i] sits in the i-th occupied slot (a filled table until its
    // first new key or removal): walks skip the slots. (Beside owned_, where
    // it costs the table no size.)
    bool inSlotOrder_ = false;
    bool plainKeys_ = false;
    bool paddedKeys_ = false;
    char* keyArea_ = nullptr;
    // Whether the slots and hashes are set: a table filled unindexed is kUnindexed until its
    // first reader, which makes it kIndexing while it sets them.
    enum : std::uint8_t { kUnindexed, kIndexing, kIndexed };
    mutable std::atomic<std::uint8_t> indexState_{kIndexed};
    [[gnu::noinline]] void indexSlow() const;
    void placeInInputOrder();
    void placeInSlotOrder();
};

}  // namespace detail

namespace detail {
struct JsonCollectionFactory;
class JsonDocumentArena;
}

/// A `make` (for JsonArrayCreateWith, JsonDictionaryCreateWith) that its caller knows to make
/// only values that own nothing (see platform::Value::ownsNothing) while a parse's arena is in
/// use: a collection in the arena then needs no look at its values to know that it needs no
/// destructor run. The parser's are (its strings and collections live in the arena).
template <class Make>
struct JsonMakesOwnNothing {
    static constexpr bool kOwnNothing = false;
};
template <class Make>
struct JsonOwningNothing {
    Make make;
    [[gnu::always_inline]] platform::Value operator()(std::size_t i) const { return make(i); }
};
template <class Make>
JsonOwningNothing(Make) -> JsonOwningNothing<Make>;
template <class Make>
struct JsonMakesOwnNothing<JsonOwningNothing<Make>> {
    static constexpr bool kOwnNothing = true;
};

/// Passkey: only the creation functions can make the collections.
class JsonCollectionKey {
    JsonCollectionKey() = default;
    friend struct detail::JsonCollectionFactory;
};

/// A parsed array: its values live in the same allocation as the object.
class JsonArray final : public platform::Array {
public:
    /// `count` values, `make(i)` for each index, built in the storage
    /// *storage points at.
    template <class Make>
    JsonArray(void* const* storage, JsonCollectionKey, std::size_t count, Make&& make)
        : objects_(static_cast<platform::Value*>(*storage)), count_(count) {
        for (std::size_t i = 0; i < count; ++i) ::new (objects_ + i) platform::Value(make(i));
    }
    /// The same in a parse's arena (see JsonDocumentArena), which runs the destructor only
    /// when a value needs it.
    template <class Make>
    JsonArray(void* const* storage, JsonCollectionKey key, std::size_t count, Make&& make,
              detail::JsonDocumentArena* arena);
    ~JsonArray() override;
    JsonArray(const JsonArray&) = delete;
    JsonArray& operator=(const JsonArray&) = delete;
    std::size_t count() const override { return count_; }
    const platform::Value& objectAtIndex(std::size_t index) const override {
        return index < count_ ? objects_[index] : platform::Value::null();
    }
    std::shared_ptr<const platform::Array> ownerHandle() const override;
    const platform::Value* data() const { return objects_; }

private:
    platform::Value* objects_;
    std::size_t count_;
    const detail::JsonDocumentArena* arena_ = nullptr;
};

class JsonMutableArray final : public platform::MutableArray {
public:
    JsonMutableArray(JsonCollectionKey, std::vector<platform::Value> objects) : objects_(std::move(objects)) {}
    std::size_t count() const override { return objects_.size(); }
    const platform::Value& objectAtIndex(std::size_t index) const override {
        return index < objects_.size() ? objects_[index] : platform::Value::null();
    }
    void addObject(platform::Value v) override { objects_.push_back(std::move(v)); }
    bool insertObjectAtIndex(platform::Value v, std::size_t index) override;
    bool removeObjectAtIndex(std::size_t index) override;
    bool replaceObjectAtIndexWithObject(std::size_t index, platform::Value v) override;
    void removeAllObjects() override { objects_.clear(); }

private:
    std::vector<platform::Value> objects_;
};

/// A parsed object: its hash table lives in the same allocation as the object.
class JsonDictionary final : public platform::Dictionary {
public:
    /// A table of `capacity` slots in the storage *storage points at, filled
    /// with `count` pairs: keys[i] (hash keyHashes[i]) and `make(i)`. Without
    /// hashes the table is filled unindexed (see JsonHashTable::fillUnindexed).
    template <class Make>
    JsonDictionary(void* const* storage, JsonCollectionKey, std::size_t capacity, const std::string_view* keys,
                   const std::uint32_t* keyHashes, std::size_t count, Make&& make, bool plainKeys,
                   bool paddedKeys = false)
        : table_(*storage, capacity, count) {
        table_.setKeysArePadded(paddedKeys);
        if (keyHashes)
            table_.fillInSlotOrder(keyHashes, keys, count, make);
        else
            table_.fillUnindexed(keys, count, make);
        table_.setKeysArePlain(plainKeys);
    }
    /// The same in a parse's arena (see JsonDocumentArena), whose keys are padded (see
    /// JsonHashTable::setKeysArePadded).
    template <class Make>
    JsonDictionary(void* const* storage, JsonCollectionKey key, std::size_t capacity, const std::string_view* keys,
                   const std::uint32_t* keyHashes, std::size_t count, Make&& make, bool plainKeys,
                   detail::JsonDocumentArena* arena);
    std::size_t count() const override {
        table_.index();  // a repeated key counts once
        return table_.size();
    }
    const platform::Value* find(std::string_view key) const override {
        table_.index();
        return table_.find(key);
    }
    std::shared_ptr<const platform::Dictionary> ownerHandle() const override;
    /// Slot order, not input order.
    void forEach(const std::function<void(const std::string&, const platform::Value&)>& fn) const override {
        table_.index();
        table_.forEachEntry(fn);
    }
    /// Slots of the table (for tests of its sizing).
    std::size_t capacity() const { return table_.capacity(); }
    /// The table, indexed.
    const detail::JsonHashTable& table() const {
        table_.index();
        return table_;
    }

private:
    detail::JsonHashTable table_;
    const detail::JsonDocumentArena* arena_ = nullptr;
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

/// The keys of a parsed dictionary (either form) in slot order, one at a time. It keeps the
/// dictionary alive; a change to a mutable dictionary while enumerating shows the slots as
/// they are then (no key is returned twice from an unchanged slot, none is read past the table).
class JsonDictionaryEnumerator {
public:
    /// `initWithJsonDictionary:`: null when `dictionary` is not a parsed dictionary.
    static std::shared_ptr<JsonDictionaryEnumerator> initWithJsonDictionary(
        std::shared_ptr<const platform::Dictionary> dictionary);
    /// The key of the next occupied slot; empty when none is left.
    std::optional<std::string> nextObject();
    /// The keys not yet returned, in slot order.
    platform::Value allObjects();

private:
    JsonDictionaryEnumerator(std::shared_ptr<const platform::Dictionary> collection,
                             const detail::JsonHashTable& table)
        : collection_(std::move(collection)), table_(&table) {}
    std::shared_ptr<const platform::Dictionary> collection_;
    const detail::JsonHashTable* table_;  // inside *collection_
    std::size_t nextObject_ = 0;
};

/// `keyEnumerator` of a parsed dictionary; null for any other dictionary.
inline std::shared_ptr<JsonDictionaryEnumerator> keyEnumerator(std::shared_ptr<const platform::Dictionary> d) {
    return JsonDictionaryEnumerator::initWithJsonDictionary(std::move(d));
}

namespace detail {

/// The memory of one parse's immutable collections. They are carved one after another out
/// of a few large chunks and live and die together: the handles a collection holds on the
/// collections in it own nothing (no reference count is touched while the tree is built or
/// torn down), and a handle that leaves the tree (a copy of a value, asArray(),
/// asDictionary(), the parse's result) owns the whole arena through its shared_ptr. When the
/// last such handle goes, on whatever thread, the arena runs the destructors of the
/// collections that hold something to free (strings) and frees its chunks. So a collection
/// kept from a document keeps the whole document's memory until it goes.
class JsonDocumentArena : public std::enable_shared_from_this<JsonDocumentArena> {
public:
    static constexpr std::size_t kChunkBytes = 64 * 1024;

    /// `expectedBytes` sizes the first chunk (small documents take a small one).
    explicit JsonDocumentArena(std::size_t expectedBytes)
        : firstChunkBytes_(std::clamp<std::size_t>(expectedBytes, 1024, kChunkBytes) / 8 * 8) {}
    ~JsonDocumentArena();
    JsonDocumentArena(const JsonDocumentArena&) = delete;
    JsonDocumentArena& operator=(const JsonDocumentArena&) = delete;

    /// `bytes` (8-aligned) that live as long as the arena.
    void* allocate(std::size_t bytes) {
        bytes = (bytes + 7) / 8 * 8;
        // After text the next free byte may be anywhere in a word (chunks end on a word).
        char* const at = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(next_) + 7) & ~std::uintptr_t{7});
        if (static_cast<std::size_t>(end_ - at) < bytes) return allocateSlow(bytes);
        next_ = at + bytes;
        return at;
    }
    /// `bytes` of text (no alignment) that live as long as the arena: a parse's strings. The
    /// 16 bytes from the start may be written however few are asked for (a short string is
    /// copied in one 16-byte move; what follows it overwrites the rest).
    char* allocateText(std::size_t bytes) {
        if (static_cast<std::size_t>(end_ - next_) < bytes + 16) [[unlikely]]
            return static_cast<char*>(allocateSlow((bytes + 16 + 7) / 8 * 8));
        char* const at = next_;
        next_ += bytes;
        return at;
    }
    /// The collection's destructor runs when the arena goes (it holds values that own memory).
    void destroyLater(platform::Array* array) { arrays_.push_back(array); }
    void destroyLater(platform::Dictionary* dictionary) { dictionaries_.push_back(dictionary); }

private:
    struct Chunk {
        Chunk* next;
        std::size_t bytes;
    };
    static constexpr std::size_t kHeader = (sizeof(Chunk) + 7) / 8 * 8;
    void* allocateSlow(std::size_t bytes);
    Chunk* newChunk(std::size_t bytes);

    char* next_ = nullptr;
    char* end_ = nullptr;
    Chunk* chunks_ = nullptr;
    std::size_t firstChunkBytes_;
    std::vector<platform::Array*> arrays_;
    std::vector<platform::Dictionary*> dictionaries_;
};

/// The arena of the parse running on this thread (none outside a parse).
inline thread_local JsonDocumentArena* tlArena = nullptr;

// Collections made outside a parse (and mutable ones) are shared objects of
// their own: the values take the same block, allocated with the extra bytes at
// its end, and the object is told where they start. The request travels in
// thread-local variables, so the allocator has no state and adds nothing to
// the control block.
inline thread_local std::size_t tlTrailingBytes = 0;
inline thread_local void* tlTrailing = nullptr;

template <class T>
struct TrailingAllocator {
    using value_type = T;
    TrailingAllocator() = default;
    template <class U>
    TrailingAllocator(const TrailingAllocator<U>&) {}

    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= 8);
        constexpr std::size_t align = 8;
        const std::size_t head = (sizeof(T) * n + align - 1) / align * align;
        void* block = ::operator new(head + tlTrailingBytes);
        tlTrailing = static_cast<char*>(block) + head;
        return static_cast<T*>(block);
    }
    void deallocate(T* p, std::size_t) { ::operator delete(p); }
    template <class U>
    bool operator==(const TrailingAllocator<U>&) const {
        return true;
    }
};

/// A handle on a collection that owns nothing (what the collections of a parse hold on each
/// other, and on the shared empty ones).
template <class T>
std::shared_ptr<T> jsonBorrowedHandle(T* collection) {
    return std::shared_ptr<T>(std::shared_ptr<T>(), collection);
}

struct JsonCollectionFactory {
    // Empty immutable collections cannot change, so every parse shares one of
    // each (many documents hold thousands of empty arrays).
    static std::shared_ptr<platform::Array> emptyArray();
    static std::shared_ptr<platform::Dictionary> emptyDictionary();
    static platform::Array* emptyArrayObject() {
        static platform::Array* const empty = emptyArray().get();
        return empty;
    }
    static platform::Dictionary* emptyDictionaryObject() {
        static platform::Dictionary* const empty = emptyDictionary().get();
        return empty;
    }

    template <class Make>
    static std::shared_ptr<platform::Array> array(std::size_t count, bool mutableCollection, Make&& make) {
        if (mutableCollection) {
            std::vector<platform::Value> objects;
            objects.reserve(count);
            for (std::size_t i = 0; i < count; ++i) objects.emplace_back(make(i));
            return std::make_shared<JsonMutableArray>(JsonCollectionKey{}, std::move(objects));
        }
        static_assert(alignof(platform::Value) <= 8 && sizeof(JsonArray) % 8 == 0);
        if (JsonDocumentArena* arena = tlArena) {
            if (count == 0) return jsonBorrowedHandle(emptyArrayObject());
            void* block = arena->allocate(sizeof(JsonArray) + count * sizeof(platform::Value));
            void* const storage = static_cast<char*>(block) + sizeof(JsonArray);
            return jsonBorrowedHandle<platform::Array>(
                ::new (block) JsonArray(&storage, JsonCollectionKey{}, count, make, arena));
        }
        if (count == 0) return emptyArray();
        tlTrailingBytes = count * sizeof(platform::Value);
        return std::allocate_shared<JsonArray>(TrailingAllocator<JsonArray>(), &tlTrailing, JsonCollectionKey{},
                                               count, make);
    }

    template <class Make>
    static std::shared_ptr<platform::Dictionary> dictionary(const std::string_view* keys,
                                                            const std::uint32_t* keyHashes, std::size_t count,
                                                            bool mutableCollection, Make&& make, bool plainKeys) {
        const std::size_t capacity = json_dictionary_capacity_for_count(count);
        if (mutableCollection) {
            std::vector<std::uint32_t> hashed;
            if (!keyHashes) {
                // A mutable table is filled indexed: it changes, which an unindexed one cannot.
                hashed.resize(count);
                for (std::size_t i = 0; i < count; ++i) hashed[i] = jsonStringHash(keys[i]);
                keyHashes = hashed.data();
            }
            JsonHashTable table(capacity);
            table.fillInSlotOrder(keyHashes, keys, count, make);
            table.setKeysArePlain(plainKeys);
            return std::make_shared<JsonMutableDictionary>(JsonCollectionKey{}, std::move(table));
        }
        static_assert(alignof(JsonHashTableEntry) <= 8 && sizeof(JsonDictionary) % 8 == 0);
        JsonDocumentArena* arena = tlArena;
        if (count == 0) return arena ? jsonBorrowedHandle(emptyDictionaryObject()) : emptyDictionary();
        std::size_t keyBytes = 0;
        for (std::size_t i = 0; i < count; ++i) keyBytes += keys[i].size();
        const std::size_t storageBytes = JsonHashTable::storageBytes(capacity, count, keyBytes);
        if (arena) {
            void* block = arena->allocate(sizeof(JsonDictionary) + storageBytes);
            void* const storage = static_cast<char*>(block) + sizeof(JsonDictionary);
            return jsonBorrowedHandle<platform::Dictionary>(::new (block) JsonDictionary(
                &storage, JsonCollectionKey{}, capacity, keys, keyHashes, count, make, plainKeys, arena));
        }
        tlTrailingBytes = storageBytes;
        return std::allocate_shared<JsonDictionary>(TrailingAllocator<JsonDictionary>(), &tlTrailing,
                                                    JsonCollectionKey{}, capacity, keys, keyHashes, count, make,
                                                    plainKeys);
    }
};

}  // namespace detail

template <class Make>
JsonArray::JsonArray(void* const* storage, JsonCollectionKey key, std::size_t count, Make&& make,
                     detail::JsonDocumentArena* arena)
    : JsonArray(storage, key, count, make) {
    arena_ = arena;
    if constexpr (JsonMakesOwnNothing<std::remove_cvref_t<Make>>::kOwnNothing) return;
    bool ownsNothing = true;
    for (std::size_t i = 0; i < count; ++i) ownsNothing &= objects_[i].ownsNothing();
    if (!ownsNothing) arena->destroyLater(this);
}

template <class Make>
JsonDictionary::JsonDictionary(void* const* storage, JsonCollectionKey key, std::size_t capacity,
                               const std::string_view* keys, const std::uint32_t* keyHashes, std::size_t count,
                               Make&& make, bool plainKeys, detail::JsonDocumentArena* arena)
    : JsonDictionary(storage, key, capacity, keys, keyHashes, count, make, plainKeys, true) {
    arena_ = arena;
    if constexpr (JsonMakesOwnNothing<std::remove_cvref_t<Make>>::kOwnNothing) return;
    if (!table_.valuesOwnNothing()) arena->destroyLater(this);
}

namespace detail {

template <class Make>
void JsonHashTable::fillInSlotOrder(const std::uint32_t* hashes, const std::string_view* keys, std::size_t count,
                                    Make&& make) {
    if (capacity_ == 0) return;
    if (count == 0) {
        std::memset(slots_, 0, capacity_ * sizeof(std::uint32_t));
        return;
    }
    JsonTableShapes::Shape* shape = nullptr;
    if (JsonTableShapes* shapes = tlShapes) {
        shape = shapes->at(hashes, count, capacity_);
        if (shape && JsonTableShapes::matches(*shape, hashes, count, capacity_)) {
            std::memcpy(slots_, shape->slots, capacity_ * sizeof(std::uint32_t));
            for (std::size_t e = 0; e < count; ++e) {
                const std::size_t i = shape->order[e];
                ::new (&entry_[e]) JsonHashTableEntry{hashes[i], keyLength(keys[i]), storeKey(keys[i]), make(i)};
                ++count_;
            }
            inSlotOrder_ = true;
            return;
        }
    }
    // Every other way fills in free slots.
    std::memset(slots_, 0, capacity_ * sizeof(std::uint32_t));
    // The key index of each pair, for the shape kept afterwards (none when two keys share a hash).
    std::uint8_t orderOfShape[JsonTableShapes::kMaxPairs];
    bool sharedHash = false;
    // A repeated key (rare): the pairs are added one by one instead.
    auto addOneByOne = [&] {
        std::memset(slots_, 0, capacity_ * sizeof(std::uint32_t));
        for (std::size_t j = 0; j < count; ++j) emplace(hashes[j], keys[j], [&] { return make(j); });
    };
    auto place = [&](std::size_t i, std::uint32_t& slot) __attribute__((always_inline)) {
        if (shape) orderOfShape[count_] = static_cast<std::uint8_t>(i);
        ::new (&entry_[count_]) JsonHashTableEntry{hashes[i], keyLength(keys[i]), storeKey(keys[i]), make(i)};
        slot = static_cast<std::uint32_t>(++count_);
    };
    // Keeps the shape of the table just filled.
    auto keepShape = [&] {
        if (!shape || sharedHash) return;
        shape->count = static_cast<std::uint32_t>(count);
        shape->capacity = static_cast<std::uint32_t>(capacity_);
        std::memcpy(shape->hashes, hashes, count * sizeof(std::uint32_t));
        std::memcpy(shape->slots, slots_, capacity_ * sizeof(std::uint32_t));
        std::memcpy(shape->order, orderOfShape, count);
    };
    if (count <= 2) {
        // The commonest objects, without the general machinery: the second
        // key moves on a slot when it meets the first one's home.
        std::size_t slot[2] = {homeSlot(hashes[0]), 0};
        if (count == 2) {
            slot[1] = homeSlot(hashes[1]);
            if (slot[1] == slot[0]) {
                if (hashes[1] == hashes[0] && keys[1] == keys[0]) [[unlikely]]
                    return addOneByOne();
                if (++slot[1] == capacity_) slot[1] = 0;
            }
        }
        const std::size_t first = count == 2 && slot[1] < slot[0];
        place(first, slots_[slot[first]]);
        if (count == 2) place(1 - first, slots_[slot[1 - first]]);
        inSlotOrder_ = true;
        return;
    }
    // Most objects are small: their keys' slots are kept here, and each
    // pair's place is its slot's rank among them.
    constexpr std::size_t kSmall = 16;
    std::uint32_t slotOfKey[kSmall];
    const bool small = count <= kSmall;
    // First each key takes its slot as adding them in turn would give it,
    // the slot holding the key's index (plus one) meanwhile.
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t slot = homeSlot(hashes[i]);
        for (std::size_t probe = 0; probe < capacity_; ++probe) {
            const std::uint32_t k = slots_[slot];
            if (k == 0) {
                slots_[slot] = static_cast<std::uint32_t>(i + 1);
                if (small) slotOfKey[i] = static_cast<std::uint32_t>(slot);
                break;
            }
            if (hashes[k - 1] == hashes[i]) [[unlikely]] {
                if (keys[k - 1] == keys[i]) return addOneByOne();
                sharedHash = true;
            }
            if (++slot == capacity_) slot = 0;
        }
    }
    if (small) {
        // Ranks by counting, without a branch; then the pairs in rank order.
        std::uint8_t keyAt[kSmall];
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t rank = 0;
            for (std::size_t j = 0; j < count; ++j) rank += slotOfKey[j] < slotOfKey[i];
            keyAt[rank] = static_cast<std::uint8_t>(i);
        }
        for (std::size_t r = 0; r < count; ++r) place(keyAt[r], slots_[slotOfKey[keyAt[r]]]);
    } else {
        // The occupied slots of a stretch gathered first without a branch
        // (they fall as the hashes do), then their pairs made.
        constexpr std::size_t kStretch = 64;
        std::uint32_t live[kStretch];
        for (std::size_t from = 0; from < capacity_; from += kStretch) {
            const std::size_t to = std::min(capacity_, from + kStretch);
            std::size_t n = 0;
            for (std::size_t slot = from; slot < to; ++slot) {
                live[n] = static_cast<std::uint32_t>(slot);
                n += slots_[slot] != 0;
            }
            for (std::size_t j = 0; j < n; ++j) {
                std::uint32_t& slot = slots_[live[j]];
                place(slot - 1, slot);
            }
        }
    }
    inSlotOrder_ = true;
    keepShape();
}

template <class Make>
void JsonHashTable::fillUnindexed(const std::string_view* keys, std::size_t count, Make&& make) {
    if (count == 0) {
        if (capacity_) std::memset(slots_, 0, capacity_ * sizeof(std::uint32_t));
        return;
    }
    for (std::size_t e = 0; e < count; ++e) {
        ::new (&entry_[e]) JsonHashTableEntry{0, keyLength(keys[e]), storeKey(keys[e]), make(e)};
        ++count_;
    }
    inSlotOrder_ = false;
    // The table is not yet seen by another thread: whatever hands it on orders this before.
    indexState_.store(kUnindexed, std::memory_order_relaxed);
}

template <class MakeObject>
bool JsonHashTable::emplace(std::uint32_t hash, std::string_view key, MakeObject&& makeObject) {
    if (capacity_ == 0) return false;
    std::size_t slot = homeSlot(hash);
    for (std::size_t i = 0; i < capacity_; ++i) {
        const std::uint32_t e = slots_[slot];
        if (e == 0) {
            ::new (&entry_[count_]) JsonHashTableEntry{hash, keyLength(key), storeKey(key), makeObject()};
            slots_[slot] = static_cast<std::uint32_t>(++count_);
            inSlotOrder_ = false;
            plainKeys_ = false;
            return true;
        }
        JsonHashTableEntry& entry = entry_[e - 1];
        if (entry.keyHash == hash && entry.key() == key) {
            // The equal key's bytes stay; the later value replaces the earlier.
            entry.object = makeObject();
            return true;
        }
        if (++slot == capacity_) slot = 0;
    }
    return false;
}

}  // namespace detail

/// A JsonArray (or JsonMutableArray) of `count` values, `make(i)` for each index.
template <class Make>
std::shared_ptr<platform::Array> JsonArrayCreateWith(std::size_t count, bool mutableCollection, Make&& make) {
    return detail::JsonCollectionFactory::array(count, mutableCollection, make);
}

/// A JsonDictionary (or JsonMutableDictionary) of `count` pairs, keys[i] with
/// `make(i)`, added in input order (a repeated key keeps the later value);
/// `keyHashes` are the keys' jsonStringHash values, or null: an immutable
/// dictionary then hashes its keys when first read (see JsonHashTable::fillUnindexed). `plainKeys` tells that
/// every key is ASCII and holds no byte JSON escapes (see keysArePlain).
template <class Make>
std::shared_ptr<platform::Dictionary> JsonDictionaryCreateWith(const std::string_view* keys,
                                                               const std::uint32_t* keyHashes, std::size_t count,
                                                               bool mutableCollection, Make&& make,
                                                               bool plainKeys = false) {
    return detail::JsonCollectionFactory::dictionary(keys, keyHashes, count, mutableCollection, make, plainKeys);
}

/// The same with values moved from `objects`.
std::shared_ptr<platform::Array> JsonArrayCreate(platform::Value* objects, std::size_t count, bool mutableCollection);
inline std::shared_ptr<platform::Array> JsonArrayCreate(std::vector<platform::Value> objects, bool mutableCollection) {
    return JsonArrayCreate(objects.data(), objects.size(), mutableCollection);
}
std::shared_ptr<platform::Dictionary> JsonDictionaryCreate(const std::string_view* keys, const std::uint32_t* keyHashes,
                                                           platform::Value* objects, std::size_t count,
                                                           bool mutableCollection);

}  // namespace zr
