// Property-list values: the stand-in for Foundation's NSNull, NSNumber, NSString,
// NSData, NSDate, NSArray and NSDictionary (and their mutable variants).
//
// A `Value` is a small tagged value. Scalars are held by value; arrays and
// dictionaries are held through shared pointers to the abstract `Array` and
// `Dictionary` interfaces, so copies of a Value share one collection, as
// references to one NSArray would. Other libraries (the JSON codec) supply
// their own implementations of these interfaces.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace zr::platform {

/// Raw bytes (NSData).
using Data = std::vector<std::uint8_t>;

Data dataFromString(std::string_view s);
std::string stringFromData(const Data& d);

/// A point in time (NSDate), as seconds since the platform's reference date,
/// 2001-01-01 00:00:00 UTC, which is what property lists store.
struct Date {
    double secondsSinceReferenceDate = 0;

    static constexpr double kReferenceDateUnix = 978307200.0;  // 2001-01-01 in Unix time
    static Date fromUnix(double unixSeconds) { return Date{unixSeconds - kReferenceDateUnix}; }
    double unixTime() const { return secondsSinceReferenceDate + kReferenceDateUnix; }
    friend bool operator==(const Date&, const Date&) = default;
    friend auto operator<=>(const Date&, const Date&) = default;
};

class Value;
class Array;
class MutableArray;
class Dictionary;
class MutableDictionary;

/// Read access to an ordered sequence of values (NSArray).
class Array {
public:
    virtual ~Array() = default;
    virtual std::size_t count() const = 0;
    /// The value at `index`; a null value when out of range (never throws).
    virtual const Value& objectAtIndex(std::size_t index) const = 0;

    bool empty() const { return count() == 0; }
    const Value& operator[](std::size_t index) const { return objectAtIndex(index); }
    /// A mutable shallow copy in the default implementation.
    std::shared_ptr<MutableArray> mutableCopy() const;
    std::vector<Value> toVector() const;

    class const_iterator;
    const_iterator begin() const;
    const_iterator end() const;

    /// An owning handle on this array, for an implementation whose arrays are referred to by
    /// handles that own nothing (a parsed document's collections, which live and die together
    /// in one block: the handles inside it do not own it). Value asks for it when such a handle
    /// is copied out or handed out; null for every other implementation.
    virtual std::shared_ptr<const Array> ownerHandle() const { return nullptr; }
};

/// Write access (NSMutableArray).
class MutableArray : public Array {
public:
    virtual void addObject(Value v) = 0;
    /// Inserts before `index`; index == count appends. Out of range is ignored and returns false.
    virtual bool insertObjectAtIndex(Value v, std::size_t index) = 0;
    virtual bool removeObjectAtIndex(std::size_t index) = 0;
    virtual bool replaceObjectAtIndexWithObject(std::size_t index, Value v) = 0;
    virtual void removeAllObjects() = 0;
};

/// Read access to a string-keyed map (NSDictionary). Keys are UTF-8 strings;
/// the order of `keys()` is the implementation's (sorted in the default one).
class Dictionary {
public:
    virtual ~Dictionary() = default;
    virtual std::size_t count() const = 0;
    /// The value for `key`, or nullptr when absent.
    virtual const Value* find(std::string_view key) const = 0;
    /// Calls `fn(key, value)` for each entry in the implementation's order.
    virtual void forEach(const std::function<void(const std::string&, const Value&)>& fn) const = 0;

    bool empty() const { return count() == 0; }
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    /// The value for `key`, or a null value when absent.
    const Value& objectForKey(std::string_view key) const;
    const Value& operator[](std::string_view key) const { return objectForKey(key); }
    std::vector<std::string> keys() const;
    std::shared_ptr<MutableDictionary> mutableCopy() const;

    /// An owning handle on this dictionary (see Array::ownerHandle).
    virtual std::shared_ptr<const Dictionary> ownerHandle() const { return nullptr; }
};

/// Write access (NSMutableDictionary).
class MutableDictionary : public Dictionary {
public:
    virtual void setObjectForKey(Value v, std::string_view key) = 0;
    virtual bool removeObjectForKey(std::string_view key) = 0;
    virtual void removeAllObjects() = 0;
};

/// A number kept as the exact decimal text it was read from (a reader that must not round:
/// a 20-digit integer or a long fraction keeps every digit), with its nearest double.
struct DecimalNumber {
    std::string text;
    double value = 0;
};

class Value {
public:
    /// Integer covers the signed and the unsigned 64-bit range; Real covers doubles and
    /// decimal numbers.
    enum class Type { Null, Boolean, Integer, Real, String, Data, Date, Array, Dictionary };

    Value() = default;
    Value(std::nullptr_t) {}
    /// A copy of a collection handle that owns nothing (see Array::ownerHandle) owns its
    /// collection; a copy of an unowned string (see unownedString) owns a copy of its bytes.
    Value(const Value& other) : v_(other.v_) { ownCollection(); }
    Value(Value&&) noexcept = default;
    Value& operator=(const Value& other) {
        v_ = other.v_;
        ownCollection();
        return *this;
    }
    Value& operator=(Value&&) noexcept = default;
    Value(bool b) : v_(b) {}
    Value(int i) : v_(std::int64_t{i}) {}
    Value(unsigned i) : v_(std::int64_t{i}) {}
    Value(long i) : v_(std::int64_t{i}) {}
    Value(long long i) : v_(std::int64_t{i}) {}
    Value(unsigned long i) : Value(static_cast<unsigned long long>(i)) {}
    /// Values above the signed range are kept exactly as unsigned integers.
    Value(unsigned long long i) {
        if (i <= static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max()))
            v_ = static_cast<std::int64_t>(i);
        else
            v_ = Unsigned{static_cast<std::uint64_t>(i)};
    }
    Value(double d) : v_(d) {}
    Value(float d) : v_(double{d}) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::in_place_index<kStringIndex>, s.data(), s.size()) {}
    Value(const char* s) : v_(std::string(s ? s : "")) {}
    /// Any other pointer (a `const Value*` from Dictionary::find, say) would
    /// silently become a boolean; refuse it at compile time.
    template <class T>
    Value(const T*) = delete;
    Value(platform::Data d) : v_(std::move(d)) {}
    Value(platform::Date d) : v_(d) {}
    /// Wraps any implementation of the collection interfaces (a null pointer gives a null value).
    template <class A>
        requires std::is_base_of_v<platform::Array, std::remove_const_t<A>>
    Value(std::shared_ptr<A> a) : v_(collection<kArrayIndex, platform::Array>(std::move(a))) {}
    template <class D>
        requires std::is_base_of_v<platform::Dictionary, std::remove_const_t<D>>
    Value(std::shared_ptr<D> d) : v_(collection<kDictionaryIndex, platform::Dictionary>(std::move(d))) {}

    /// A string value that refers to `bytes` without owning them: for a tree of values that
    /// keeps its strings' bytes in memory of its own (a parsed document's), which must outlive
    /// the value and every collection that holds it. Copies of the value own a copy of the
    /// bytes, so only the value inside the tree, and what is moved from it, borrows them.
    /// The bytes are followed by a NUL, as a std::string's are.
    static Value unownedString(std::string_view bytes) {
        Value v;
        v.v_.emplace<kUnownedStringIndex>(UnownedString{bytes.data(), bytes.size()});
        return v;
    }

    /// A number from its decimal text (JSON number syntax). An integer that fits 64 bits,
    /// signed or unsigned, becomes an integer; any other number keeps its exact text.
    /// Empty when the text is not a number.
    static std::optional<Value> decimal(std::string_view text);

    /// A new default-implementation array / dictionary.
    static Value array(std::initializer_list<Value> items = {});
    static Value array(std::vector<Value> items);
    static Value dictionary(std::initializer_list<std::pair<std::string, Value>> items = {});

    Type type() const {
        static constexpr Type kTypes[] = {Type::Null,  Type::Boolean, Type::Integer, Type::Real,
                                          Type::String, Type::Data,  Type::Date,    Type::Array,
                                          Type::Dictionary, Type::Integer, Type::Real, Type::String};
        static_assert(std::size(kTypes) == std::variant_size_v<Variant>);
        return kTypes[v_.index()];
    }
    static const char* typeName(Type t);

    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Boolean; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    /// Integer, real or boolean (an NSNumber).
    bool isNumber() const { return isInteger() || isReal() || isBool(); }
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }

    // Strict typed access: empty when the value has another type.
    std::optional<bool> asBool() const;
    /// A signed integer (empty for an unsigned one above the signed range).
    std::optional<std::int64_t> asInteger() const;
    /// A non-negative integer of either kind as unsigned.
    std::optional<std::uint64_t> asUnsignedInteger() const;
    /// Whether this integer lies above the signed 64-bit range.
    bool isUnsignedInteger() const { return v_.index() == kUnsignedIndex; }
    /// The exact text of a decimal number, null for any other value.
    const std::string* decimalText() const;
    /// A number of any kind as a double.
    std::optional<double> asReal() const;
    /// The string's bytes (UTF-8), valid while this value lives unchanged; empty when the
    /// value is not a string.
    std::optional<std::string_view> asString() const {
        if (const auto* s = std::get_if<kStringIndex>(&v_)) return std::string_view(*s);
        if (const auto* u = std::get_if<kUnownedStringIndex>(&v_)) return std::string_view(u->data, u->size);
        return std::nullopt;
    }
    const platform::Data* asData() const { return std::get_if<platform::Data>(&v_); }
    std::optional<platform::Date> asDate() const;
    /// Shared handles to the collections (null when not a collection).
    std::shared_ptr<const platform::Array> asArray() const;
    std::shared_ptr<const platform::Dictionary> asDictionary() const;
    /// The collection as a mutable one, when its implementation is mutable.
    std::shared_ptr<platform::MutableArray> asMutableArray() const;
    std::shared_ptr<platform::MutableDictionary> asMutableDictionary() const;
    /// Borrowed views for hot read-only walks (a serializer, say): null when the value has
    /// another type (a signed integer only for integerPointer). Valid while this value lives
    /// unchanged; unlike asArray()/asDictionary() they take no reference on the collection.
    const std::int64_t* integerPointer() const { return std::get_if<std::int64_t>(&v_); }
    const double* doublePointer() const { return std::get_if<double>(&v_); }
    const bool* boolPointer() const { return std::get_if<bool>(&v_); }
    const platform::Array* arrayPointer() const {
        const auto* a = std::get_if<std::shared_ptr<const platform::Array>>(&v_);
        return a ? a->get() : nullptr;
    }
    const platform::Dictionary* dictionaryPointer() const {
        const auto* d = std::get_if<std::shared_ptr<const platform::Dictionary>>(&v_);
        return d ? d->get() : nullptr;
    }

    // Lenient conversions in the manner of NSNumber/NSString `intValue`,
    // `doubleValue`, `boolValue`: numbers convert, strings are parsed from
    // their start, anything else gives the fallback.
    std::int64_t intValue(std::int64_t fallback = 0) const;
    double doubleValue(double fallback = 0) const;
    bool boolValue(bool fallback = false) const;
    /// The string, or `fallback` when not a string.
    std::string stringValue(std::string_view fallback = {}) const;

    // Collection shortcuts that never fail: a missing key, an index out of
    // range or a non-collection gives a null value.
    const Value& operator[](std::string_view key) const;
    const Value& operator[](const char* key) const { return (*this)[std::string_view(key)]; }
    const Value& operator[](std::size_t index) const;
    const Value& operator[](int index) const { return index < 0 ? null() : (*this)[static_cast<std::size_t>(index)]; }
    /// Element count of an array or dictionary, string length in bytes, data length; else 0.
    std::size_t count() const;

    /// A deep copy whose every collection is a mutable default implementation.
    Value deepMutableCopy() const;

    /// Deep equality with NSNumber semantics: 1 == 1.0; booleans equal only booleans.
    friend bool operator==(const Value& a, const Value& b);
    friend bool operator!=(const Value& a, const Value& b) { return !(a == b); }

    /// A short human-readable form for diagnostics (not a serialisation).
    std::string description() const;

    static const Value& null();

    /// Whether destroying this value frees nothing: a scalar, a date, an unowned string, or a
    /// collection handle that owns nothing (a collection of such values needs no destructor run).
    bool ownsNothing() const {
        switch (v_.index()) {
            case kArrayIndex: return !std::get_if<kArrayIndex>(&v_)->use_count();
            case kDictionaryIndex: return !std::get_if<kDictionaryIndex>(&v_)->use_count();
            case kStringIndex:
            case kDataIndex:
            case kDecimalIndex: return false;
            default: return true;
        }
    }

private:
    struct Unsigned {
        std::uint64_t value;
    };
    struct UnownedString {
        const char* data;
        std::size_t size;
    };
    static constexpr std::size_t kStringIndex = 4;
    static constexpr std::size_t kDataIndex = 5;
    static constexpr std::size_t kArrayIndex = 7;
    static constexpr std::size_t kDictionaryIndex = 8;
    static constexpr std::size_t kUnsignedIndex = 9;
    static constexpr std::size_t kDecimalIndex = 10;
    static constexpr std::size_t kUnownedStringIndex = 11;
    using Variant = std::variant<std::monostate, bool, std::int64_t, double, std::string, platform::Data,
                                 platform::Date, std::shared_ptr<const platform::Array>,
                                 std::shared_ptr<const platform::Dictionary>, Unsigned, DecimalNumber,
                                 UnownedString>;
    // The collection alternative made in place (a null handle gives a null value).
    template <std::size_t I, class C, class P>
    static Variant collection(std::shared_ptr<P>&& p) {
        if (!p) return Variant();
        return Variant(std::in_place_index<I>, std::shared_ptr<const C>(std::move(p)));
    }
    // A collection handle that owns nothing (a null control block, a live object) becomes
    // one that owns, so that the copy keeps what it refers to alive; an unowned string becomes
    // a string of its own.
    void ownCollection() {
        const std::size_t i = v_.index();
        if (i == kUnownedStringIndex) {
            const UnownedString u = *std::get_if<kUnownedStringIndex>(&v_);
            v_.emplace<kStringIndex>(u.data, u.size);
        } else if (i == kArrayIndex) {
            auto& a = *std::get_if<kArrayIndex>(&v_);
            if (a && !a.use_count()) {
                if (auto owner = a->ownerHandle()) a = std::move(owner);
            }
        } else if (i == kDictionaryIndex) {
            auto& d = *std::get_if<kDictionaryIndex>(&v_);
            if (d && !d.use_count()) {
                if (auto owner = d->ownerHandle()) d = std::move(owner);
            }
        }
    }
    // The first nine alternatives are in the order of Type.
    Variant v_;
};

/// Default array: a vector of values.
class VectorArray final : public MutableArray {
public:
    VectorArray() = default;
    explicit VectorArray(std::vector<Value> items) : items_(std::move(items)) {}

    std::size_t count() const override { return items_.size(); }
    const Value& objectAtIndex(std::size_t index) const override;
    void addObject(Value v) override { items_.push_back(std::move(v)); }
    bool insertObjectAtIndex(Value v, std::size_t index) override;
    bool removeObjectAtIndex(std::size_t index) override;
    bool replaceObjectAtIndexWithObject(std::size_t index, Value v) override;
    void removeAllObjects() override { items_.clear(); }

    std::vector<Value>& items() { return items_; }
    const std::vector<Value>& items() const { return items_; }

private:
    std::vector<Value> items_;
};

/// Default dictionary: keys kept sorted (byte order), so files written from
/// the same content are byte-identical.
class MapDictionary final : public MutableDictionary {
public:
    MapDictionary() = default;
    /// The entries in any order; of equal keys the last one wins, as if set one after another.
    /// Linear when they come sorted, n log n otherwise (setting them one by one can be
    /// quadratic).
    explicit MapDictionary(std::vector<std::pair<std::string, Value>> entries);

    std::size_t count() const override { return entries_.size(); }
    const Value* find(std::string_view key) const override;
    void forEach(const std::function<void(const std::string&, const Value&)>& fn) const override;
    void setObjectForKey(Value v, std::string_view key) override;
    bool removeObjectForKey(std::string_view key) override;
    void removeAllObjects() override { entries_.clear(); }

private:
    // Sorted by key; a flat vector is smaller and faster than a node map for
    // the dozens of keys a record holds.
    std::vector<std::pair<std::string, Value>> entries_;
};

class Array::const_iterator {
public:
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    const_iterator(const Array* a, std::size_t i) : a_(a), i_(i) {}
    const Value& operator*() const { return a_->objectAtIndex(i_); }
    const_iterator& operator++() { ++i_; return *this; }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }
    bool operator!=(const const_iterator& o) const { return i_ != o.i_; }

private:
    const Array* a_;
    std::size_t i_;
};

inline Array::const_iterator Array::begin() const { return {this, 0}; }
inline Array::const_iterator Array::end() const { return {this, count()}; }

}  // namespace zr::platform
