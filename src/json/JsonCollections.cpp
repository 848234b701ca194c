#include "json/JsonCollections.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <memory>
#include <new>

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
    if (capacity) attach(::operator new(storageBytes(capacity)));
}

JsonHashTable::JsonHashTable(void* storage, std::size_t capacity) : capacity_(capacity) {
    if (capacity) attach(storage);
}

void JsonHashTable::attach(void* storage) {
    // hash mod capacity by multiplication (no division per key).
    modMultiplier_ = capacity_ < (std::uint64_t{1} << 32) ? ~std::uint64_t{0} / capacity_ + 1 : 0;
    entry_ = static_cast<JsonHashTableEntry*>(storage);
    used_ = reinterpret_cast<std::uint8_t*>(entry_ + capacity_);
    std::memset(used_, 0, capacity_);
}

JsonHashTable::~JsonHashTable() {
    for (std::size_t i = 0; i < capacity_; ++i)
        if (used_[i]) entry_[i].~JsonHashTableEntry();
    if (owned_) ::operator delete(entry_);
}

void JsonHashTable::place(std::size_t slot, std::uint32_t hash, std::string&& key, platform::Value&& object) {
    new (&entry_[slot]) JsonHashTableEntry{hash, std::move(key), std::move(object)};
    used_[slot] = 1;
}

void JsonHashTable::vacate(std::size_t slot) {
    entry_[slot].~JsonHashTableEntry();
    used_[slot] = 0;
}

std::size_t JsonHashTable::slotOf(std::string_view key, std::uint32_t hash) const {
    if (capacity_ == 0) return capacity_;
    std::size_t slot = homeSlot(hash);
    for (std::size_t i = 0; i < capacity_; ++i) {
        if (!used_[slot]) return capacity_;
        const JsonHashTableEntry& e = entry_[slot];
        if (e.keyHash == hash && e.key == key) return slot;
        if (++slot == capacity_) slot = 0;
    }
    return capacity_;
}

const platform::Value* JsonHashTable::find(std::string_view key, std::uint32_t hash) const {
    const std::size_t slot = slotOf(key, hash);
    return slot < capacity_ ? &entry_[slot].object : nullptr;
}

bool JsonHashTable::add(std::uint32_t hash, std::string key, platform::Value object) {
    if (capacity_ == 0) return false;
    std::size_t slot = homeSlot(hash);
    for (std::size_t i = 0; i < capacity_; ++i) {
        if (!used_[slot]) {
            place(slot, hash, std::move(key), std::move(object));
            ++count_;
            return true;
        }
        JsonHashTableEntry& e = entry_[slot];
        if (e.keyHash == hash && e.key == key) {
            e.key = std::move(key);
            e.object = std::move(object);
            return true;
        }
        if (++slot == capacity_) slot = 0;
    }
    return false;
}

bool JsonHashTable::remove(std::string_view key) {
    std::size_t hole = slotOf(key, jsonStringHash(key));
    if (hole >= capacity_) return false;
    vacate(hole);
    --count_;
    // Backward shift: walk the rest of the run and move back every entry whose
    // home slot does not lie cyclically in (hole, slot], so that no empty slot
    // is left between any key and its home.
    std::size_t slot = hole;
    for (std::size_t step = 1; step < capacity_; ++step) {
        if (++slot == capacity_) slot = 0;
        if (!used_[slot]) break;
        JsonHashTableEntry& e = entry_[slot];
        const std::size_t home = homeSlot(e.keyHash);
        const bool homeInRange = hole <= slot ? (home > hole && home <= slot) : (home > hole || home <= slot);
        if (homeInRange) continue;
        place(hole, e.keyHash, std::move(e.key), std::move(e.object));
        vacate(slot);
        hole = slot;
    }
    return true;
}

void JsonHashTable::reserveForOneMore() {
    const std::size_t target = json_dictionary_capacity_for_count(count_ + 1);
    if (capacity_ >= target) return;
    JsonHashTable bigger(target);
    for (std::size_t i = 0; i < capacity_; ++i)
        if (used_[i]) bigger.add(entry_[i].keyHash, std::move(entry_[i].key), std::move(entry_[i].object));
    *this = std::move(bigger);
}

void JsonHashTable::clear() {
    for (std::size_t i = 0; i < capacity_; ++i)
        if (used_[i]) vacate(i);
    count_ = 0;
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
    table_.add(hash, std::string(key), std::move(v));
}

JsonArray::~JsonArray() { std::destroy_n(objects_, count_); }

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
        std::make_shared<JsonDictionary>(&kNoStorage, JsonCollectionKey{}, 0, nullptr, nullptr, 0, noValue);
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
        if (const auto* entry = table_->entryAt(nextObject_++)) return entry->key;
    }
    return std::nullopt;
}

platform::Value JsonDictionaryEnumerator::allObjects() {
    std::vector<platform::Value> keys;
    while (auto key = nextObject()) keys.emplace_back(std::move(*key));
    return platform::Value::array(std::move(keys));
}

}  // namespace zr
