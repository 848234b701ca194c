#include "json/JsonCollections.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/NoDestructor.h"

namespace zr {

namespace {

constexpr std::size_t kCapacities[] = {
    0,        3,        7,         13,        23,        41,        71,        127,       191,      251,
    383,      631,      1087,      1723,      2803,      4523,      7351,      11959,     19447,    31231,
    50683,    81919,    132607,    214519,    346607,    561109,    907759,    1468927,   2376191,  3845119,
    6221311,  10066421, 16287743,  26354171,  42641881,  68996069,  111638519, 180634607, 292272623, 472907251,
};

}  // namespace

std::size_t json_dictionary_capacity_for_count(std::size_t count) {
    // Most objects are small: floor(n × 1.33) for n ≤ 54 without floating point.
    if (count <= 54) {
        const std::size_t target = count * 133 / 100;
        return target == 0 ? 0 : target <= 3 ? 3 : target <= 7 ? 7 : target <= 13 ? 13 : target <= 23 ? 23
               : target <= 41 ? 41 : 71;
    }
    const auto target = static_cast<std::size_t>(std::floor(static_cast<double>(count) * 1.33));
    const auto* it = std::lower_bound(std::begin(kCapacities), std::end(kCapacities), target);
    if (it != std::end(kCapacities)) return *it;
    // Past the list: no table may be fuller than the pairs it must hold.
    return std::max(target, count) | 1;
}

namespace detail {

JsonHashTable::JsonHashTable(std::size_t capacity) : capacity_(capacity), owned_(true) {
    if (capacity) {
        attach(::operator new(storageBytes(capacity, capacity, 0)), capacity);
        std::memset(slots_, 0, capacity_ * sizeof(std::uint32_t));
    }
}

const char* JsonHashTable::copyKey(std::string_view key) {
    if (key.empty()) return nullptr;
    void* bytes = std::malloc(key.size());
    if (!bytes) throw std::bad_alloc();
    std::memcpy(bytes, key.data(), key.size());
    return static_cast<const char*>(bytes);
}

void JsonHashTable::keyTooLong() { throw std::length_error("JSON dictionary key too long"); }


JsonHashTable::~JsonHashTable() {
    destroyEntries();
    if (owned_) ::operator delete(entry_);
}

void JsonHashTable::destroyEntries() {
    if (owned_)
        for (std::size_t i = 0; i < count_; ++i) std::free(const_cast<char*>(entry_[i].keyData));
    std::destroy_n(entry_, count_);
}

std::size_t JsonHashTable::slotOf(std::string_view key, std::uint32_t hash) const {
    if (capacity_ == 0) return capacity_;
    std::size_t slot = homeSlot(hash);
    for (std::size_t i = 0; i < capacity_; ++i) {
        const std::uint32_t e = slots_[slot];
        if (e == 0) return capacity_;
        const JsonHashTableEntry& entry = entry_[e - 1];
        if (entry.keyHash == hash && entry.key() == key) return slot;
        if (++slot == capacity_) slot = 0;
    }
    return capacity_;
}

const platform::Value* JsonHashTable::find(std::string_view key, std::uint32_t hash) const {
    const std::size_t slot = slotOf(key, hash);
    return slot < capacity_ ? &entry_[slots_[slot] - 1].object : nullptr;
}

bool JsonHashTable::add(std::uint32_t hash, std::string_view key, platform::Value object) {
    // Owned tables have room for a pair per slot; supplied storage only for
    // the pairs it was made for, which never run out here because a full
    // table has no free slot.
    return emplace(hash, key, [&] { return std::move(object); });
}

bool JsonHashTable::remove(std::string_view key) {
    std::size_t hole = slotOf(key, jsonStringHash(key));
    if (hole >= capacity_) return false;
    const std::uint32_t position = slots_[hole] - 1;
    slots_[hole] = 0;
    inSlotOrder_ = false;
    // Backward shift: walk the rest of the run and move back every slot whose
    // home slot does not lie cyclically in (hole, slot], so that no empty slot
    // is left between any key and its home.
    std::size_t slot = hole;
    for (std::size_t step = 1; step < capacity_; ++step) {
        if (++slot == capacity_) slot = 0;
        const std::uint32_t e = slots_[slot];
        if (e == 0) break;
        const std::size_t home = homeSlot(entry_[e - 1].keyHash);
        const bool homeInRange = hole <= slot ? (home > hole && home <= slot) : (home > hole || home <= slot);
        if (homeInRange) continue;
        slots_[hole] = e;
        slots_[slot] = 0;
        hole = slot;
    }
    // Keep the pairs dense: the last one moves into the gap and its slot follows it.
    if (owned_) std::free(const_cast<char*>(entry_[position].keyData));
    const std::uint32_t last = static_cast<std::uint32_t>(count_ - 1);
    if (position != last) {
        std::size_t s = homeSlot(entry_[last].keyHash);
        while (slots_[s] != last + 1)
            if (++s == capacity_) s = 0;
        entry_[position] = std::move(entry_[last]);
        slots_[s] = position + 1;
    }
    entry_[last].~JsonHashTableEntry();
    --count_;
    return true;
}

void JsonHashTable::indexSlow() const {
    std::uint8_t state = kUnindexed;
    if (indexState_.compare_exchange_strong(state, kIndexing, std::memory_order_acquire)) {
        // The table is const to its readers, but its storage is not (its owner's block).
        const_cast<JsonHashTable*>(this)->placeInInputOrder();
        indexState_.store(kIndexed, std::memory_order_release);
        indexState_.notify_all();
        return;
    }
    // Another thread is setting the slots (a small table's take microseconds).
    while (state != kIndexed) {
        indexState_.wait(state, std::memory_order_acquire);
        state = indexState_.load(std::memory_order_acquire);
    }
}

void JsonHashTable::placeInInputOrder() {
    std::memset(slots_, 0, capacity_ * sizeof(std::uint32_t));
    // A pair whose key came again earlier gives its value to that one and is left out: its
    // key's data is null while its length is not, which no kept key's is.
    auto leftOut = [](const JsonHashTableEntry& entry) { return !entry.keyData && entry.keyLength; };
    bool repeated = false;
    for (std::size_t e = 0; e < count_; ++e) {
        JsonHashTableEntry& entry = entry_[e];
        entry.keyHash = paddedKeys_ ? jsonStringHashPadded(entry.key()) : jsonStringHash(entry.key());
        std::size_t slot = homeSlot(entry.keyHash);
        for (std::size_t probe = 0; probe < capacity_; ++probe) {
            const std::uint32_t k = slots_[slot];
            if (k == 0) {
                slots_[slot] = static_cast<std::uint32_t>(e + 1);
                break;
            }
            JsonHashTableEntry& first = entry_[k - 1];
            if (first.keyHash == entry.keyHash && first.key() == entry.key()) [[unlikely]] {
                first.object = std::move(entry.object);
                entry.keyData = nullptr;
                entry.keyLength = 1;
                repeated = true;
                break;
            }
            if (++slot == capacity_) slot = 0;
        }
    }
    if (repeated) {
        // The pairs kept close up, in order, and take their slots again (each key's first
        // occurrence, now alone, lands where it did).
        std::size_t kept = 0;
        for (std::size_t e = 0; e < count_; ++e) {
            if (leftOut(entry_[e])) continue;
            if (kept != e) entry_[kept] = std::move(entry_[e]);
            ++kept;
        }
        std::destroy(entry_ + kept, entry_ + count_);
        count_ = kept;
        std::memset(slots_, 0, capacity_ * sizeof(std::uint32_t));
        for (std::size_t e = 0; e < count_; ++e) {
            std::size_t slot = homeSlot(entry_[e].keyHash);
            while (slots_[slot] != 0)
                if (++slot == capacity_) slot = 0;
            slots_[slot] = static_cast<std::uint32_t>(e + 1);
        }
    }
    placeInSlotOrder();
}

void JsonHashTable::placeInSlotOrder() {
    // A table read once is mostly walked (written out, copied): with its pairs in slot order
    // the walk reads them in sequence, without the slots. They move once, here.
    constexpr std::size_t kOnStack = 64;
    std::uint32_t onStack[kOnStack];
    std::unique_ptr<std::uint32_t[]> onHeap;
    std::uint32_t* from = onStack;
    if (count_ > kOnStack) {
        onHeap = std::make_unique_for_overwrite<std::uint32_t[]>(count_);
        from = onHeap.get();
    }
    // from[r]: the pair that goes to position r (the r-th occupied slot's); the slots take
    // their new positions meanwhile.
    std::size_t r = 0;
    for (std::size_t slot = 0; slot < capacity_; ++slot)
        if (const std::uint32_t e = slots_[slot]) {
            from[r] = e - 1;
            slots_[slot] = static_cast<std::uint32_t>(++r);
        }
    // The permutation, one cycle at a time; a position done points at itself.
    for (std::size_t start = 0; start < count_; ++start) {
        if (from[start] == start) continue;
        JsonHashTableEntry held = std::move(entry_[start]);
        std::size_t at = start;
        while (from[at] != start) {
            const std::size_t next = from[at];
            entry_[at] = std::move(entry_[next]);
            from[at] = static_cast<std::uint32_t>(at);
            at = next;
        }
        entry_[at] = std::move(held);
        from[at] = static_cast<std::uint32_t>(at);
    }
    inSlotOrder_ = true;
}

void JsonHashTable::reserveForOneMore() {
    const std::size_t target = json_dictionary_capacity_for_count(count_ + 1);
    if (capacity_ >= target) return;
    JsonHashTable bigger(target);
    // The pairs move in slot order; their key bytes change hands, not places.
    for (std::size_t i = 0; i < capacity_; ++i)
        if (const std::uint32_t e = slots_[i]) {
            JsonHashTableEntry& entry = entry_[e - 1];
            std::size_t slot = bigger.homeSlot(entry.keyHash);
            while (bigger.slots_[slot] != 0)
                if (++slot == bigger.capacity_) slot = 0;
            ::new (&bigger.entry_[bigger.count_])
                JsonHashTableEntry{entry.keyHash, entry.keyLength, entry.keyData, std::move(entry.object)};
            bigger.slots_[slot] = static_cast<std::uint32_t>(++bigger.count_);
            entry.keyData = nullptr;
        }
    *this = std::move(bigger);
}

void JsonHashTable::clear() {
    destroyEntries();
    if (capacity_) std::memset(slots_, 0, capacity_ * sizeof(std::uint32_t));
    count_ = 0;
}

}  // namespace detail

namespace detail {

namespace {

// Chunks of the usual size that arenas gave back, for the next arena. Handed back to the
// allocator, a document's chunks are the top of its heap and go back to the system, and the
// next document takes a page fault on every page again: a document of two megabytes parsed
// between other work that allocates took five times as long. At most kKept chunks (3 MB)
// wait here, process-wide.
class JsonChunkPool {
public:
    static constexpr std::size_t kKept = 48;
    JsonChunkPool() { chunks_.reserve(kKept); }
    void* take() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (chunks_.empty()) return nullptr;
        void* chunk = chunks_.back();
        chunks_.pop_back();
        return chunk;
    }
    bool give(void* chunk) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (chunks_.size() == kKept) return false;
        chunks_.push_back(chunk);
        return true;
    }

private:
    std::mutex mutex_;
    std::vector<void*> chunks_;
};

JsonChunkPool& chunkPool() {
    static platform::NoDestructor<JsonChunkPool> pool;
    return *pool;
}

}  // namespace

JsonDocumentArena::~JsonDocumentArena() {
    for (platform::Array* array : arrays_) array->~Array();
    for (platform::Dictionary* dictionary : dictionaries_) dictionary->~Dictionary();
    while (chunks_) {
        Chunk* next = chunks_->next;
        if (chunks_->bytes != kChunkBytes || !chunkPool().give(chunks_)) std::free(chunks_);
        chunks_ = next;
    }
}

JsonDocumentArena::Chunk* JsonDocumentArena::newChunk(std::size_t bytes) {
    void* raw = bytes == kChunkBytes ? chunkPool().take() : nullptr;
    if (!raw) raw = std::malloc(bytes);
    if (!raw) throw std::bad_alloc();
    return ::new (raw) Chunk{chunks_, bytes};
}

void* JsonDocumentArena::allocateSlow(std::size_t bytes) {
    // A large block gets a chunk of its own: the rest of the current chunk
    // stays for the small ones.
    if (bytes > kChunkBytes / 4) {
        chunks_ = newChunk(kHeader + bytes);
        return reinterpret_cast<char*>(chunks_) + kHeader;
    }
    const std::size_t size = std::max(chunks_ ? kChunkBytes : firstChunkBytes_, kHeader + bytes);
    chunks_ = newChunk(size);
    next_ = reinterpret_cast<char*>(chunks_) + kHeader;
    end_ = reinterpret_cast<char*>(chunks_) + size;
    return allocate(bytes);
}

}  // namespace detail

bool JsonMutableArray::insertObjectAtIndex(platform::Value v, std::size_t index) {
    auto& objects = objects_;
    if (index > objects.size()) return false;
    objects.insert(objects.begin() + static_cast<std::ptrdiff_t>(index), std::move(v));
    return true;
}

bool JsonMutableArray::removeObjectAtIndex(std::size_t index) {
    auto& objects = objects_;
    if (index >= objects.size()) return false;
    objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

bool JsonMutableArray::replaceObjectAtIndexWithObject(std::size_t index, platform::Value v) {
    auto& objects = objects_;
    if (index >= objects.size()) return false;
    objects[index] = std::move(v);
    return true;
}

void JsonMutableDictionary::setObjectForKey(platform::Value v, std::string_view key) {
    const std::uint32_t hash = jsonStringHash(key);
    if (!table_.find(key, hash)) table_.reserveForOneMore();
    table_.add(hash, key, std::move(v));
}

JsonArray::~JsonArray() { std::destroy_n(objects_, count_); }

std::shared_ptr<const platform::Array> JsonArray::ownerHandle() const {
    if (arena_) return std::shared_ptr<const platform::Array>(arena_->shared_from_this(), this);
    return count_ == 0 ? detail::JsonCollectionFactory::emptyArray() : nullptr;
}

std::shared_ptr<const platform::Dictionary> JsonDictionary::ownerHandle() const {
    if (arena_) return std::shared_ptr<const platform::Dictionary>(arena_->shared_from_this(), this);
    return table_.size() == 0 ? detail::JsonCollectionFactory::emptyDictionary() : nullptr;
}

namespace detail {

namespace {
void* const kNoStorage = nullptr;
platform::Value noValue(std::size_t) { return platform::Value(); }
}  // namespace

std::shared_ptr<platform::Array> JsonCollectionFactory::emptyArray() {
    static const std::shared_ptr<platform::Array> empty =
        std::make_shared<JsonArray>(&kNoStorage, JsonCollectionKey{}, 0, noValue);
    return empty;
}

std::shared_ptr<platform::Dictionary> JsonCollectionFactory::emptyDictionary() {
    static const std::shared_ptr<platform::Dictionary> empty =
        std::make_shared<JsonDictionary>(&kNoStorage, JsonCollectionKey{}, 0, nullptr, nullptr, 0, noValue, true);
    return empty;
}

}  // namespace detail

std::shared_ptr<platform::Array> JsonArrayCreate(platform::Value* objects, std::size_t count, bool mutableCollection) {
    return JsonArrayCreateWith(count, mutableCollection, [objects](std::size_t i) { return std::move(objects[i]); });
}

std::shared_ptr<platform::Dictionary> JsonDictionaryCreate(const std::string_view* keys, const std::uint32_t* keyHashes,
                                                           platform::Value* objects, std::size_t count,
                                                           bool mutableCollection) {
    return JsonDictionaryCreateWith(keys, keyHashes, count, mutableCollection,
                                    [objects](std::size_t i) { return std::move(objects[i]); });
}

std::shared_ptr<JsonDictionaryEnumerator> JsonDictionaryEnumerator::initWithJsonDictionary(
    std::shared_ptr<const platform::Dictionary> dictionary) {
    const detail::JsonHashTable* table = nullptr;
    if (auto d = dynamic_cast<const JsonDictionary*>(dictionary.get()))
        table = &d->table();
    else if (auto m = dynamic_cast<const JsonMutableDictionary*>(dictionary.get()))
        table = &m->table();
    if (!table) return nullptr;
    return std::shared_ptr<JsonDictionaryEnumerator>(new JsonDictionaryEnumerator(std::move(dictionary), *table));
}

std::optional<std::string> JsonDictionaryEnumerator::nextObject() {
    while (nextObject_ < table_->capacity()) {
        if (const auto* entry = table_->entryAt(nextObject_++)) return std::string(entry->key());
    }
    return std::nullopt;
}

platform::Value JsonDictionaryEnumerator::allObjects() {
    std::vector<platform::Value> keys;
    while (auto key = nextObject()) keys.emplace_back(std::move(*key));
    return platform::Value::array(std::move(keys));
}

}  // namespace zr
