/*
 * Assembles a value tree from a flat run of calls, with a stack of open collections in place of
 * recursion. A leaf or a closed collection goes into the innermost open one, or becomes the root
 * when none is open. A collection is counted against the value bound when it opens and a leaf when
 * it is added, so placing them counts nothing.
 */
#include "platform/PropertyListRead.h"

#include <algorithm>

namespace zr::platform {

PropertyListTree::Problem PropertyListTree::countValue() {
    if (++values_ > kPropertyListMaxValues) return "too many values";
    return std::nullopt;
}

PropertyListTree::Problem PropertyListTree::countBytes(std::uint64_t n) {
    // Compared by subtraction, since bytes_ + n could wrap for a huge n; a refused n leaves bytes_
    // unchanged.
    if (n > kPropertyListMaxBytes - std::min<std::uint64_t>(bytes_, kPropertyListMaxBytes))
        return "strings and data larger than the size bound";
    bytes_ += n;
    return std::nullopt;
}

PropertyListTree::Problem PropertyListTree::place(Value v) {
    if (open_.empty()) {
        if (root_) return "more than one top value";
        root_ = std::move(v);
        return std::nullopt;
    }
    Open& o = open_.back();
    if (!o.dictionary) {
        o.array->addObject(std::move(v));
        return std::nullopt;
    }
    if (!o.key) return "a dictionary value without its key";
    o.entries.emplace_back(std::move(*o.key), std::move(v));
    o.key.reset();
    return std::nullopt;
}

PropertyListTree::Problem PropertyListTree::openArray(std::uint64_t expected) { return open(false, expected); }

PropertyListTree::Problem PropertyListTree::openDictionary(std::uint64_t expected) { return open(true, expected); }

PropertyListTree::Problem PropertyListTree::open(bool dictionary, std::uint64_t expected) {
    if (auto p = countValue()) return p;
    // The top collection is level 0, as the writer counts.
    if (open_.size() > static_cast<std::size_t>(kPropertyListMaxDepth)) return "nested too deeply";
    if (open_.empty() && root_) return "more than one top value";
    // The key stays pending in the outer dictionary while this collection is open; place() takes
    // it on close.
    if (inDictionary() && !open_.back().key) return "a dictionary value without its key";
    // With a bound of 262144, a top array declaring 262000 values reserves them all; an array
    // opened directly inside it then finds 2 + 262000 spoken for and gets at most 142 slots. This
    // sets capacity only, so a collection can still grow past its room.
    const std::uint64_t spoken = values_ + reserved_;
    const std::uint64_t room = std::min(expected, spoken < kPropertyListMaxValues ? kPropertyListMaxValues - spoken : 0);
    Open o;
    o.dictionary = dictionary;
    o.reserved = room;
    reserved_ += room;
    if (dictionary) {
        o.entries.reserve(static_cast<std::size_t>(room));
    } else {
        o.array = std::make_shared<VectorArray>();
        o.array->items().reserve(static_cast<std::size_t>(room));
    }
    open_.push_back(std::move(o));
    return std::nullopt;
}

PropertyListTree::Problem PropertyListTree::key(std::string k) {
    if (!inDictionary()) return "a key outside a dictionary";
    if (open_.back().key) return "two keys in a row";
    open_.back().key = std::move(k);
    return std::nullopt;
}

void PropertyListTree::dropPendingKey() {
    if (inDictionary()) open_.back().key.reset();
}

PropertyListTree::Problem PropertyListTree::add(Value v) {
    if (auto p = countValue()) return p;
    return place(std::move(v));
}

PropertyListTree::Problem PropertyListTree::close() {
    if (open_.empty()) return "a collection closed that was not open";
    // Taken off the stack first, so that place() sees the enclosing collection as the innermost.
    Open o = std::move(open_.back());
    open_.pop_back();
    reserved_ -= o.reserved;
    if (!o.dictionary) return place(Value(std::move(o.array)));
    if (o.key) return "a key without its value";
    // The later of two equal keys wins, as it would set one after the other.
    return place(Value(std::make_shared<MapDictionary>(std::move(o.entries))));
}

}  // namespace zr::platform
