/*
 * Checks the arrays and dictionaries made for parsed JSON: table sizes, hashing, lookup, mutation,
 * enumeration and walking. The dictionary is a hash table with probing, and much of the testing is
 * about its slots: a full table must still end a search, a removal must not hide other keys, and
 * every way of walking must agree on the order. Dictionaries are built through one helper, with or
 * without hashes. Random tests use fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "json/JsonCollections.h"

using namespace zr;
using platform::Value;

namespace {

// Without hashes an immutable dictionary is made unindexed (its first reader sets its slots).
std::shared_ptr<platform::Dictionary> makeDictionary(std::vector<std::pair<std::string, Value>> pairs,
                                                     bool mutableCollection, bool hashed = true) {
    // The views point into the strings of pairs, which is a parameter by value and lives until the
    // call below has returned. The loop takes its elements by reference for the same reason: views
    // into a loop copy would dangle.
    std::vector<std::string_view> keys;
    std::vector<std::uint32_t> hashes;
    std::vector<Value> objects;
    for (auto& [k, v] : pairs) {
        hashes.push_back(jsonStringHash(k));
        keys.push_back(k);
        objects.push_back(v);
    }
    return JsonDictionaryCreate(keys.data(), hashed ? hashes.data() : nullptr, objects.data(), keys.size(),
                                mutableCollection);
}

}  // namespace

TEST(JsonCollections, CapacityListAtAboutOneThirdSpare) {
    // The rows sit on both sides of each step: 3 pairs fit in 3 slots, a fourth moves to 7. The
    // smallest table can therefore be completely full.
    const std::pair<std::size_t, std::size_t> rows[] = {
        {0, 0}, {1, 3}, {3, 3}, {4, 7}, {6, 7}, {7, 13}, {10, 13}, {11, 23}, {18, 23}, {19, 41}, {31, 41}, {32, 71},
        {54, 71},
    };
    for (auto [count, slots] : rows) EXPECT_EQ(json_dictionary_capacity_for_count(count), slots) << count;
    // Past the list the table still holds every pair.
    EXPECT_GE(json_dictionary_capacity_for_count(400000000), 532000000u);
}

// The parser hashes keys with the padded form; lookups hash the caller's key with the plain one.
TEST(JsonCollections, PaddedHashIsTheHashAtEveryLength) {
    std::mt19937 random(7);
    char bytes[64];
    for (int round = 0; round < 50; ++round) {
        for (char& b : bytes) b = static_cast<char>(random());
        for (std::size_t n = 0; n <= 24; ++n) {
            // The start moves through eight offsets to vary alignment. The longest key ends at
            // byte 7 + 24 = 31, so 33 random bytes of the buffer follow it. They give the padded
            // form room to read past the key, and they must not influence the hash.
            const std::string_view key(bytes + round % 8, n);
            EXPECT_EQ(jsonStringHashPadded(key), jsonStringHash(key)) << n;
        }
    }
}

TEST(JsonCollections, DictionaryLookupInSmallAndFullTables) {
    // A table without slots must answer a lookup without probing at all.
    auto empty = makeDictionary({}, false);
    EXPECT_EQ(empty->count(), 0u);
    EXPECT_EQ(empty->find("a"), nullptr);
    int visited = 0;
    empty->forEach([&](const std::string&, const Value&) { ++visited; });
    EXPECT_EQ(visited, 0);

    // Three pairs fill a table of three slots; a missing key still ends.
    auto full = makeDictionary({{"a", 1}, {"b", 2}, {"c", 3}}, false);
    // No slot is free here, so a search for an absent key cannot stop at an empty one and has to
    // end after one round of the table.
    EXPECT_EQ(dynamic_cast<const JsonDictionary&>(*full).capacity(), 3u);
    EXPECT_EQ(full->objectForKey("b"), Value(2));
    EXPECT_EQ(full->find("zz"), nullptr);
    EXPECT_EQ(full->keys().size(), 3u);

    // A repeated key keeps the later value and counts once.
    auto dup = makeDictionary({{"a", 1}, {"a", 2}}, false);
    EXPECT_EQ(dup->count(), 1u);
    EXPECT_EQ(dup->objectForKey("a"), Value(2));
}

TEST(JsonCollections, MutableArrayBounds) {
    // The cast doubles as the check for mutability: it succeeds here and must fail for the array
    // created with false at the end.
    auto a = std::dynamic_pointer_cast<platform::MutableArray>(JsonArrayCreate({1, 2, 3, 4, 5}, true));
    ASSERT_TRUE(a);
    // Reading at index == count answers null, whereas insertion accepts that same index.
    EXPECT_TRUE(a->objectAtIndex(5).isNull());
    EXPECT_TRUE(a->removeObjectAtIndex(0));
    EXPECT_EQ(Value(a), Value::array({2, 3, 4, 5}));
    EXPECT_TRUE(a->insertObjectAtIndex("end", 4));  // index == count appends
    // The array holds five elements after the append, so 5 would be the last index accepted for
    // insertion, and 6 would leave a gap.
    EXPECT_FALSE(a->insertObjectAtIndex("x", 6));   // count + 1 is refused
    // Replacing needs an existing element, so index == count is refused here.
    EXPECT_FALSE(a->replaceObjectAtIndexWithObject(5, 0));
    EXPECT_TRUE(a->replaceObjectAtIndexWithObject(0, "two"));
    EXPECT_EQ(Value(a), Value::array({"two", 3, 4, 5, "end"}));
    EXPECT_FALSE(std::dynamic_pointer_cast<platform::MutableArray>(JsonArrayCreate({1}, false)));
}

// Removal must not cut a probe run: every key left stays reachable.
TEST(JsonCollections, MutableDictionaryRemovalKeepsRunsReachable) {
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        auto d = std::dynamic_pointer_cast<platform::MutableDictionary>(makeDictionary({}, true));
        ASSERT_TRUE(d);
        std::map<std::string, int> model;
        // From 5 to 54 possible keys. With 400 operations, keys are set, replaced, removed and
        // added again many times, at different table sizes.
        const int keySpace = 5 + round;
        for (int op = 0; op < 400; ++op) {
            const std::string key = "k" + std::to_string(rng() % keySpace);
            if (rng() % 3 == 0) {
                // The return value must tell whether the key was there, which is what the model's
                // erase count says.
                EXPECT_EQ(d->removeObjectForKey(key), model.erase(key) == 1);
            } else {
                const int v = static_cast<int>(rng() % 1000);
                d->setObjectForKey(v, key);
                model[key] = v;
            }
            ASSERT_EQ(d->count(), model.size());
            // All remaining keys are looked up after every operation, so a broken probe run is
            // reported at the operation that caused it.
            for (auto& [k, v] : model) {
                const Value* found = d->find(k);
                ASSERT_NE(found, nullptr) << "round " << round << " op " << op << " lost " << k;
                ASSERT_EQ(*found, Value(v));
            }
        }
        d->removeAllObjects();
        EXPECT_EQ(d->count(), 0u);
        EXPECT_EQ(d->find("k1"), nullptr);
    }
}

TEST(JsonCollections, MutableCopiesArePlatformCollections) {
    auto d = makeDictionary({{"a", 1}}, false);
    // The copy is a different kind of collection from the source, and adding to it must leave the
    // source at one pair.
    auto copy = d->mutableCopy();
    copy->setObjectForKey(2, "b");
    EXPECT_EQ(d->count(), 1u);
    EXPECT_EQ(copy->count(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<platform::MapDictionary>(copy));
}

TEST(JsonCollections, KeyEnumeratorWalksTheSlotsOnceAndKeepsTheDictionary) {
    for (const bool mutableCollection : {false, true}) {
        std::vector<std::pair<std::string, Value>> pairs;
        for (int i = 0; i < 20; ++i) pairs.emplace_back("key" + std::to_string(i), i);
        // The dictionary is a temporary. The enumerator must keep it alive, or the calls below
        // would read freed memory.
        auto e = keyEnumerator(makeDictionary(pairs, mutableCollection));  // the only reference left
        ASSERT_TRUE(e);
        std::map<std::string, int> seen;
        for (int i = 0; i < 5; ++i) {
            auto key = e->nextObject();
            ASSERT_TRUE(key);
            ++seen[*key];
        }
        // Returns what is left after the five keys already taken, here 15, and uses up the
        // enumerator, so both later calls find nothing.
        const Value rest = e->allObjects();
        for (std::size_t i = 0; i < rest.count(); ++i) ++seen[rest[i].stringValue()];
        EXPECT_EQ(seen.size(), 20u) << mutableCollection;
        for (auto& [k, n] : seen) EXPECT_EQ(n, 1) << k;
        EXPECT_EQ(e->nextObject(), std::nullopt);
        EXPECT_EQ(e->allObjects().count(), 0u);
    }
    // Dictionaries without such a table have no slots to walk, and the answer is null.
    EXPECT_EQ(keyEnumerator(std::make_shared<platform::MapDictionary>()), nullptr);
}

// Walks read a filled table's pairs in sequence; they must still meet the
// pairs in slot order (what the key enumerator shows), before and after the
// table changes, whatever the size and with a repeated key among them; a table made
// unindexed must come out as one filled indexed, whichever read comes first.
TEST(JsonCollections, EveryWalkFollowsTheSlots) {
    // Serves as the reference order, since the key enumerator goes through the slots themselves.
    auto slotOrder = [](const std::shared_ptr<platform::Dictionary>& d) {
        std::vector<std::string> keys;
        auto e = keyEnumerator(d);
        while (auto key = e->nextObject()) keys.push_back(*key);
        return keys;
    };
    auto walks = [](const std::shared_ptr<platform::Dictionary>& d) {
        std::vector<std::string> viaForEach, viaTable;
        d->forEach([&](const std::string& k, const Value&) { viaForEach.push_back(k); });
        // Immutable and mutable dictionaries are separate types that both expose table(). Any
        // other kind would leave the pointer null, so this helper is just for the two made by
        // makeDictionary.
        const detail::JsonHashTable* table = nullptr;
        if (auto* j = dynamic_cast<const JsonDictionary*>(d.get())) table = &j->table();
        if (auto* m = dynamic_cast<const JsonMutableDictionary*>(d.get())) table = &m->table();
        table->forEachEntryUnchanged([&](std::string_view k, const Value&) { viaTable.emplace_back(k); },
                                     [](const Value&) {});
        EXPECT_EQ(viaForEach, viaTable);
        return viaForEach;
    };
    for (const std::size_t count : {1, 2, 3, 7, 16, 17, 40, 300}) {
        for (const bool repeated : {false, true}) {
            std::vector<std::pair<std::string, Value>> pairs;
            // 7919 and 1000 share no factor, so the keys are distinct for i below 1000, and they
            // come in scattered order: k0, k919, k838. The counts checked below rely on that.
            for (std::size_t i = 0; i < count; ++i) pairs.emplace_back("k" + std::to_string(i * 7919 % 1000), int(i));
            // Repeats the first key with the value -1, which must replace the 0 stored for it
            // without adding to the count.
            if (repeated) pairs.emplace_back(pairs.front().first, -1);
            const std::vector<std::string> indexedOrder = slotOrder(makeDictionary(pairs, false));
            // The three unindexed kinds differ in which read comes first: the count, a lookup or a
            // walk. Each has to set up the slots correctly by itself.
            enum Made { Indexed, UnindexedCounted, UnindexedLookedUp, UnindexedWalked, Mutable };
            for (const Made made : {Indexed, UnindexedCounted, UnindexedLookedUp, UnindexedWalked, Mutable}) {
                SCOPED_TRACE(testing::Message() << count << " pairs, repeated " << repeated << ", made " << made);
                auto d = makeDictionary(pairs, made == Mutable, made == Indexed || made == Mutable);
                // This lookup has to stay ahead of the count below, or it would no longer be the
                // first read.
                if (made == UnindexedLookedUp) {
                    EXPECT_EQ(d->objectForKey(pairs.back().first), pairs.back().second);
                }
                if (made == UnindexedWalked) EXPECT_EQ(walks(d), indexedOrder);
                ASSERT_EQ(d->count(), count);
                EXPECT_EQ(walks(d), slotOrder(d));
                EXPECT_EQ(slotOrder(d), indexedOrder);
                // With a repeated key, pair 0 no longer holds its own value, so the check starts
                // at pair 1 and the -1 is checked separately.
                for (std::size_t i = repeated ? 1 : 0; i < count; ++i)
                    EXPECT_EQ(d->objectForKey(pairs[i].first), Value(int(i)));
                if (repeated) {
                    EXPECT_EQ(d->objectForKey(pairs.front().first), Value(-1));
                }
                // The cast succeeds for the mutable kind alone, so the other kinds skip these
                // changes.
                if (auto m = std::dynamic_pointer_cast<platform::MutableDictionary>(d)) {
                    m->setObjectForKey(0, pairs.back().first);  // a new value in place
                    EXPECT_EQ(walks(d), slotOrder(d));
                    m->setObjectForKey(1, "new");
                    // One key added and one removed bring the count back to where it was. The key
                    // "new" cannot clash with the others, which are all k and a number.
                    EXPECT_TRUE(m->removeObjectForKey(pairs[count / 2].first));
                    EXPECT_EQ(walks(d), slotOrder(d));
                    EXPECT_EQ(d->count(), count);
                }
            }
        }
    }
}
