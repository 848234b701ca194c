/*
 * Implements a variant value (null, boolean, number, string, data, date, array, dictionary) and
 * the two collections behind it, a vector and a vector of pairs sorted by key. The as... getters
 * give a result only for fitting types, while the ...Value getters convert and take a fallback.
 * Lookups that find nothing return the one shared null, so they can be chained without checks.
 * Integers above the signed range and decimals with exact text are separate alternatives of the
 * variant, which is why many methods test for them before switching on type().
 */
#include "platform/Value.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace zr::platform {

Data dataFromString(std::string_view s) { return Data(s.begin(), s.end()); }
std::string stringFromData(const Data& d) { return std::string(d.begin(), d.end()); }

// ---- Array / Dictionary helpers ------------------------------------------------

std::shared_ptr<MutableArray> Array::mutableCopy() const {
    // Copies one level only; deepMutableCopy is the one that also rebuilds nested collections.
    return std::make_shared<VectorArray>(toVector());
}

// Uses only count() and objectAtIndex(), so it does not depend on how the array stores its items.
std::vector<Value> Array::toVector() const {
    std::vector<Value> out;
    out.reserve(count());
    for (std::size_t i = 0; i < count(); ++i) out.push_back(objectAtIndex(i));
    return out;
}

// A missing key and a stored null look the same here; find() tells them apart.
const Value& Dictionary::objectForKey(std::string_view key) const {
    const Value* v = find(key);
    return v ? *v : Value::null();
}

// The order is that of forEach, which for a MapDictionary is ascending by key.
std::vector<std::string> Dictionary::keys() const {
    std::vector<std::string> out;
    out.reserve(count());
    forEach([&](const std::string& k, const Value&) { out.push_back(k); });
    return out;
}

// The copy is a MapDictionary whatever the source is, and nested collections are not rebuilt.
std::shared_ptr<MutableDictionary> Dictionary::mutableCopy() const {
    auto d = std::make_shared<MapDictionary>();
    forEach([&](const std::string& k, const Value& v) { d->setObjectForKey(v, k); });
    return d;
}

// ---- VectorArray -------------------------------------------------------------------

const Value& VectorArray::objectAtIndex(std::size_t index) const {
    // Past the end gives the shared null. Otherwise the reference points into items_ and lasts
    // only until the array is changed.
    return index < items_.size() ? items_[index] : Value::null();
}

bool VectorArray::insertObjectAtIndex(Value v, std::size_t index) {
    // An index equal to the size is allowed and appends.
    if (index > items_.size()) return false;
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(v));
    return true;
}

bool VectorArray::removeObjectAtIndex(std::size_t index) {
    // Here an index equal to the size is refused, because erasing at end() is undefined.
    if (index >= items_.size()) return false;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

bool VectorArray::replaceObjectAtIndexWithObject(std::size_t index, Value v) {
    if (index >= items_.size()) return false;
    items_[index] = std::move(v);
    return true;
}

// ---- MapDictionary -----------------------------------------------------------------

namespace {
// Compares an entry with a bare key, so a binary search needs no temporary std::string or Value.
struct KeyLess {
    bool operator()(const std::pair<std::string, Value>& e, std::string_view k) const { return e.first < k; }
};
}  // namespace

// Takes entries in any order and with repeated keys, and sets up the rule the other methods rely
// on: entries_ is sorted by key and each key occurs once.
MapDictionary::MapDictionary(std::vector<std::pair<std::string, Value>> entries) : entries_(std::move(entries)) {
    // Looks at keys only, so that the stable sort keeps equal keys in the order given and the last
    // of them can win. Input that is already sorted skips the sort.
    const auto less = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(entries_.begin(), entries_.end(), less))
        std::stable_sort(entries_.begin(), entries_.end(), less);
    // Of a run of equal keys the last is kept, in the place of the first.
    auto out = entries_.begin();
    // out is one past the last entry kept. {b:1, a:2, b:3} is sorted to a:2, b:1, b:3; the third
    // entry then overwrites the value of the second, leaving a:2, b:3. The comparison of out with
    // it avoids moving an entry onto itself.
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (out != entries_.begin() && std::prev(out)->first == it->first)
            std::prev(out)->second = std::move(it->second);
        else if (out++ != it)
            *std::prev(out) = std::move(*it);
    }
    entries_.erase(out, entries_.end());
}

// Binary search, which relies on the sorted order. The pointer goes into entries_, so adding or
// removing a key makes it invalid.
const Value* MapDictionary::find(std::string_view key) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key, KeyLess{});
    return (it != entries_.end() && it->first == key) ? &it->second : nullptr;
}

// Visits in ascending key order. fn must not add or remove keys of this dictionary, since that
// would invalidate the running iteration.
void MapDictionary::forEach(const std::function<void(const std::string&, const Value&)>& fn) const {
    for (const auto& [k, v] : entries_) fn(k, v);
}

void MapDictionary::setObjectForKey(Value v, std::string_view key) {
    // The search gives either the entry itself or the place where the key belongs, so inserting
    // there keeps the order. A null value is stored like any other and does not remove the key.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key, KeyLess{});
    if (it != entries_.end() && it->first == key)
        it->second = std::move(v);
    else
        entries_.emplace(it, std::string(key), std::move(v));
}

bool MapDictionary::removeObjectForKey(std::string_view key) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key, KeyLess{});
    if (it == entries_.end() || it->first != key) return false;
    entries_.erase(it);
    return true;
}

// ---- Value -------------------------------------------------------------------------

Value Value::array(std::initializer_list<Value> items) {
    return Value(std::make_shared<VectorArray>(std::vector<Value>(items)));
}

Value Value::array(std::vector<Value> items) { return Value(std::make_shared<VectorArray>(std::move(items))); }

// When a key is repeated, the later item replaces the earlier one.
Value Value::dictionary(std::initializer_list<std::pair<std::string, Value>> items) {
    auto d = std::make_shared<MapDictionary>();
    for (const auto& [k, v] : items) d->setObjectForKey(v, k);
    return Value(std::move(d));
}

const Value& Value::null() {
    // One static object, so a reference to it does not depend on the life of any collection.
    static const Value n;
    return n;
}

const char* Value::typeName(Type t) {
    switch (t) {
        case Type::Null: return "null";
        case Type::Boolean: return "boolean";
        case Type::Integer: return "integer";
        case Type::Real: return "real";
        case Type::String: return "string";
        case Type::Data: return "data";
        case Type::Date: return "date";
        case Type::Array: return "array";
        case Type::Dictionary: return "dictionary";
    }
    return "?";
}

// Strict: an integer 1 gives nullopt here, while boolValue() converts it.
std::optional<bool> Value::asBool() const {
    if (auto b = std::get_if<bool>(&v_)) return *b;
    return std::nullopt;
}

// Integers held as Unsigned give nullopt here; asUnsignedInteger() covers them.
std::optional<std::int64_t> Value::asInteger() const {
    if (auto i = std::get_if<std::int64_t>(&v_)) return *i;
    return std::nullopt;
}

std::optional<std::uint64_t> Value::asUnsignedInteger() const {
    // A signed integer counts when it is not negative, so callers need not know which alternative
    // holds the number.
    if (auto i = std::get_if<std::int64_t>(&v_)) return *i >= 0 ? std::optional<std::uint64_t>(*i) : std::nullopt;
    if (auto u = std::get_if<Unsigned>(&v_)) return u->value;
    return std::nullopt;
}

// Null unless the number was kept as text. The pointer goes into this value and must not outlive
// it.
const std::string* Value::decimalText() const {
    auto d = std::get_if<DecimalNumber>(&v_);
    return d ? &d->text : nullptr;
}

// Checks the whole text against the grammar and then picks the first form that holds it: signed
// 64-bit, unsigned 64-bit, or the exact text with its nearest double. "42" becomes a signed
// integer, "18446744073709551615" an unsigned one, and "1.50" keeps its text beside 1.5. "+1",
// "01", "1." and the empty text give nullopt.
std::optional<Value> Value::decimal(std::string_view text) {
    // JSON number syntax: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    std::size_t i = 0;
    // Moves i past a run of digits and tells whether there was at least one.
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i > from;
    };
    if (i < text.size() && text[i] == '-') ++i;
    const std::size_t intStart = i;
    // digits() runs first, so text[intStart] is read only when a digit is there. "0" passes, "007"
    // does not.
    if (!digits() || (text[intStart] == '0' && i - intStart > 1)) return std::nullopt;
    bool integral = true;
    if (i < text.size() && text[i] == '.') {
        // A fraction or an exponent rules out the integer forms, so "1e2" is kept as a decimal and
        // not as the integer 100.
        ++i, integral = false;
        if (!digits()) return std::nullopt;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i, integral = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (!digits()) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (integral) {
        std::int64_t signedValue = 0;
        if (auto r = std::from_chars(first, last, signedValue); r.ec == std::errc() && r.ptr == last)
            return Value(signedValue);
        // Reached by integers that do not fit the signed type. from_chars takes no minus sign for
        // an unsigned type, so a negative number below the signed range goes on to the decimal
        // form.
        std::uint64_t unsignedValue = 0;
        if (auto r = std::from_chars(first, last, unsignedValue); r.ec == std::errc() && r.ptr == last)
            return Value(static_cast<unsigned long long>(unsignedValue));
    }
    DecimalNumber number{std::string(text), 0};
    // from_chars leaves the value untouched when it is out of range and does not say in which
    // direction, so the block below works that out.
    if (auto r = std::from_chars(first, last, number.value); r.ec == std::errc::result_out_of_range) {
        // Beyond the double range the nearest double is an infinity or a zero (the text stays
        // exact): which one, the decimal exponent of the first significant digit tells.
        const bool negative = text[0] == '-';
        std::string_view mantissa = text.substr(negative ? 1 : 0);
        std::int64_t exponent = 0;
        if (const std::size_t e = mantissa.find_first_of("eE"); e != std::string_view::npos) {
            std::string_view digitsOfExponent = mantissa.substr(e + 1);
            const bool negativeExponent = !digitsOfExponent.empty() && digitsOfExponent[0] == '-';
            if (!digitsOfExponent.empty() && (digitsOfExponent[0] == '-' || digitsOfExponent[0] == '+'))
                digitsOfExponent.remove_prefix(1);
            // The cap keeps a very long exponent from overflowing the sum; only its size and sign
            // matter here.
            for (char c : digitsOfExponent) exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
            if (negativeExponent) exponent = -exponent;
            // The exponent must be cut off before the point is looked for, or its characters would
            // count as integer digits.
            mantissa = mantissa.substr(0, e);
        }
        // Without a point, the integer part is the whole mantissa.
        const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
        const std::size_t firstSignificant = mantissa.find_first_not_of("0.");
        // Writes the mantissa as 0.d... times a power of ten and takes that power. "1" gives 1,
        // and "0.001" gives -(4 - 1 - 1) = -2.
        const std::int64_t position = firstSignificant == std::string_view::npos ? 0
                                      : firstSignificant < point
                                          ? static_cast<std::int64_t>(point - firstSignificant)
                                          : -static_cast<std::int64_t>(firstSignificant - point - 1);
        // The number is known to be out of range, so the sign of the sum is enough: "1e400" gives
        // 401 and infinity, "0.001e-400" gives -402 and zero.
        const double magnitude = position + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        number.value = negative ? -magnitude : magnitude;
    }
    Value v;
    v.v_ = std::move(number);
    return v;
}

// Covers numbers and booleans but not strings, which doubleValue() parses. Large integers may be
// rounded to the nearest double.
std::optional<double> Value::asReal() const {
    if (auto u = std::get_if<Unsigned>(&v_)) return static_cast<double>(u->value);
    if (auto d = std::get_if<DecimalNumber>(&v_)) return d->value;
    switch (type()) {
        case Type::Real: return std::get<double>(v_);
        case Type::Integer: return static_cast<double>(std::get<std::int64_t>(v_));
        case Type::Boolean: return std::get<bool>(v_) ? 1.0 : 0.0;
        default: return std::nullopt;
    }
}

std::optional<platform::Date> Value::asDate() const {
    if (auto d = std::get_if<platform::Date>(&v_)) return *d;
    return std::nullopt;
}

std::shared_ptr<const platform::Array> Value::asArray() const {
    if (auto a = std::get_if<std::shared_ptr<const platform::Array>>(&v_)) {
        // A non-null pointer with a use count of 0 owns nothing, so a copy of it would not keep
        // the array alive. The array is asked for an owning handle first, and the bare pointer is
        // returned only when it has none.
        if (*a && !a->use_count())
            if (auto owner = (*a)->ownerHandle()) return owner;
        return *a;
    }
    return nullptr;
}

std::shared_ptr<const platform::Dictionary> Value::asDictionary() const {
    if (auto d = std::get_if<std::shared_ptr<const platform::Dictionary>>(&v_)) {
        // The same test for a non-owning pointer as in asArray().
        if (*d && !d->use_count())
            if (auto owner = (*d)->ownerHandle()) return owner;
        return *d;
    }
    return nullptr;
}

// Null when this is no array or its class is not a MutableArray. Nothing is copied: a change made
// through the result shows in every value that shares the array.
std::shared_ptr<platform::MutableArray> Value::asMutableArray() const {
    auto a = asArray();
    return a ? std::const_pointer_cast<platform::MutableArray>(
                   std::dynamic_pointer_cast<const platform::MutableArray>(a))
             : nullptr;
}

// Shares the dictionary in the same way as asMutableArray(); use deepMutableCopy() first for an
// independent one.
std::shared_ptr<platform::MutableDictionary> Value::asMutableDictionary() const {
    auto d = asDictionary();
    return d ? std::const_pointer_cast<platform::MutableDictionary>(
                   std::dynamic_pointer_cast<const platform::MutableDictionary>(d))
             : nullptr;
}

namespace {

// Skips leading white space and returns the rest.
std::string_view trimLeft(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

// Reads an optional sign and the digits after it, and ignores what follows: " -12abc" gives -12
// and "abc" gives 0.
std::int64_t parseLeadingInteger(std::string_view s) {
    s = trimLeft(s);
    bool neg = false;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    // Accumulate as a negative number so that INT64_MIN is representable; clamp on overflow.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t acc = 0;
    bool overflow = false;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        int d = s[i] - '0';
        // True when acc * 10 - d would fall below the minimum. Division rounds towards zero, which
        // makes the limit exact: after 922337203685477580 a digit 8 still fits and a 9 does not.
        // Once overflow is set, the remaining digits no longer matter.
        if (acc < (kMin + d) / 10) {
            overflow = true;
            continue;
        }
        acc = acc * 10 - d;
    }
    if (overflow) return neg ? kMin : std::numeric_limits<std::int64_t>::max();
    if (neg) return acc;
    // "9223372036854775808" without a sign ends at the minimum, which cannot be negated.
    return acc == kMin ? std::numeric_limits<std::int64_t>::max() : -acc;
}

double parseLeadingDouble(std::string_view s) {
    // strtod needs a terminated string, which a string_view does not promise.
    std::string tmp(trimLeft(s));
    errno = 0;
    char* end = nullptr;
    double d = std::strtod(tmp.c_str(), &end);
    // No number at the start gives 0.
    if (end == tmp.c_str()) return 0;
    return d;
}

// NaN becomes 0. The largest int64 is not a double and rounds up to 2^63, so a result at the upper
// end still does not fit, and callers must test for it before they cast.
double clampToInt64(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9.2233720368547758e18) return static_cast<double>(std::numeric_limits<std::int64_t>::max());
    if (d <= -9.2233720368547758e18) return static_cast<double>(std::numeric_limits<std::int64_t>::min());
    return d;
}

}  // namespace

// Converts with saturation: too large gives the int64 maximum, too small the minimum, and
// fractions are cut, so -2.9 gives -2. The fallback serves types with no number in them; a string
// without digits gives 0 instead.
std::int64_t Value::intValue(std::int64_t fallback) const {
    if (isUnsignedInteger()) return std::numeric_limits<std::int64_t>::max();
    if (auto d = std::get_if<DecimalNumber>(&v_)) {
        const double c = clampToInt64(d->value);
        // Catches the 2^63 that clampToInt64() can return, whose cast would be undefined.
        if (c >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
        return static_cast<std::int64_t>(c);
    }
    switch (type()) {
        case Type::Integer: return std::get<std::int64_t>(v_);
        case Type::Boolean: return std::get<bool>(v_) ? 1 : 0;
        case Type::Real: {
            double d = clampToInt64(std::get<double>(v_));
            if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
            return static_cast<std::int64_t>(d);
        }
        case Type::String: return parseLeadingInteger(*asString());
        default: return fallback;
    }
}

double Value::doubleValue(double fallback) const {
    if (auto r = asReal()) return *r;
    // A string that does not start with a number gives 0, not the fallback.
    if (auto s = asString()) return parseLeadingDouble(*s);
    return fallback;
}

bool Value::boolValue(bool fallback) const {
    // Such an integer lies above the signed range, so it is not zero.
    if (isUnsignedInteger()) return true;
    if (auto d = std::get_if<DecimalNumber>(&v_)) return d->value != 0;
    switch (type()) {
        case Type::Boolean: return std::get<bool>(v_);
        case Type::Integer: return std::get<std::int64_t>(v_) != 0;
        case Type::Real: return std::get<double>(v_) != 0;
        case Type::String: {
            // As NSString: YES on a leading Y, y, T, t or a digit 1-9, after
            // white space, an optional sign and leading zeros.
            std::string_view s = trimLeft(*asString());
            std::size_t i = 0;
            if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
            while (i < s.size() && s[i] == '0') ++i;
            // An empty string or one of zeros only is false, and s[i] below is in range. "-0012"
            // reaches the 1 and is true, while "0.5" stops at the point and is false.
            if (i >= s.size()) return false;
            char c = s[i];
            return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
        }
        default: return fallback;
    }
}

// Numbers are not turned into text; anything but a string gives the fallback.
std::string Value::stringValue(std::string_view fallback) const {
    if (auto s = asString()) return std::string(*s);
    return std::string(fallback);
}

// A value that is no dictionary gives null, so v["a"]["b"] works even when "a" is missing. The
// reference found points into the dictionary.
const Value& Value::operator[](std::string_view key) const {
    if (auto d = std::get_if<std::shared_ptr<const platform::Dictionary>>(&v_)) return (*d)->objectForKey(key);
    return null();
}

const Value& Value::operator[](std::size_t index) const {
    if (auto a = std::get_if<std::shared_ptr<const platform::Array>>(&v_)) return (*a)->objectAtIndex(index);
    return null();
}

std::size_t Value::count() const {
    switch (type()) {
        case Type::Array: return std::get<std::shared_ptr<const platform::Array>>(v_)->count();
        case Type::Dictionary: return std::get<std::shared_ptr<const platform::Dictionary>>(v_)->count();
        // Counts UTF-8 bytes, not characters or UTF-16 units.
        case Type::String: return asString()->size();
        case Type::Data: return std::get<platform::Data>(v_).size();
        default: return 0;
    }
}

// Rebuilds arrays and dictionaries at every level as VectorArray and MapDictionary, so
// asMutableArray() and asMutableDictionary() work on nested parts and changes do not reach the
// original. The recursion goes as deep as the nesting.
Value Value::deepMutableCopy() const {
    if (auto a = asArray()) {
        auto out = std::make_shared<VectorArray>();
        out->items().reserve(a->count());
        for (std::size_t i = 0; i < a->count(); ++i) out->addObject(a->objectAtIndex(i).deepMutableCopy());
        return Value(std::move(out));
    }
    if (auto d = asDictionary()) {
        auto out = std::make_shared<MapDictionary>();
        d->forEach([&](const std::string& k, const Value& v) { out->setObjectForKey(v.deepMutableCopy(), k); });
        return Value(std::move(out));
    }
    return *this;
}

// Numbers compare by value across integer and real; otherwise the types must match, so true does
// not equal 1.
bool operator==(const Value& a, const Value& b) {
    using T = Value::Type;
    T ta = a.type(), tb = b.type();
    bool aNum = ta == T::Integer || ta == T::Real;
    bool bNum = tb == T::Integer || tb == T::Real;
    if (aNum && bNum) {
        if (a.isUnsignedInteger() || b.isUnsignedInteger()) {
            // Above the signed range only an unsigned integer of the same value, or a real
            // holding exactly that value, is equal.
            if (ta == T::Integer && tb == T::Integer) return a.asUnsignedInteger() == b.asUnsignedInteger();
            // One side is a real here, since two integers were settled above.
            const std::uint64_t u = a.isUnsignedInteger() ? *a.asUnsignedInteger() : *b.asUnsignedInteger();
            const double d = ta == T::Real ? *a.asReal() : *b.asReal();
            // The bounds are 2^63 and 2^64. They come before the cast, which is undefined outside
            // the unsigned range, and NaN fails them too.
            return d >= 9.2233720368547758e18 && d < 1.8446744073709552e19 && static_cast<std::uint64_t>(d) == u;
        }
        // Equal text settles it at once. Different texts are compared by their doubles below, so
        // "1.50" equals "1.5".
        if (const std::string *x = a.decimalText(), *y = b.decimalText(); x && y && *x == *y) return true;
        if (ta == T::Integer && tb == T::Integer) return *a.asInteger() == *b.asInteger();
        // Compare an integer with a real exactly: the real must be integral and equal.
        if (ta == T::Real && tb == T::Real) return *a.asReal() == *b.asReal();
        std::int64_t i = ta == T::Integer ? *a.asInteger() : *b.asInteger();
        double d = ta == T::Real ? *a.asReal() : *b.asReal();
        // Rejects whatever the cast below could not represent exactly. The real is turned into an
        // integer and not the reverse, because 9007199254740993 as a double rounds to
        // 9007199254740992 and would equal the wrong number.
        if (std::isnan(d) || d != std::floor(d) || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
            return false;
        return static_cast<std::int64_t>(d) == i;
    }
    if (ta != tb) return false;
    switch (ta) {
        case T::Null: return true;
        case T::Boolean: return *a.asBool() == *b.asBool();
        case T::String: return *a.asString() == *b.asString();
        case T::Data: return *a.asData() == *b.asData();
        case T::Date: return *a.asDate() == *b.asDate();
        case T::Array: {
            auto x = a.asArray(), y = b.asArray();
            // The same object needs no walk through its elements.
            if (x == y) return true;
            if (x->count() != y->count()) return false;
            for (std::size_t i = 0; i < x->count(); ++i)
                if (x->objectAtIndex(i) != y->objectAtIndex(i)) return false;
            return true;
        }
        case T::Dictionary: {
            auto x = a.asDictionary(), y = b.asDictionary();
            if (x == y) return true;
            // With equal counts and unique keys, finding each key of x in y is enough; y cannot
            // hold an extra one.
            if (x->count() != y->count()) return false;
            bool equal = true;
            x->forEach([&](const std::string& k, const Value& v) {
                // forEach cannot be stopped, so the remaining entries are passed over.
                if (!equal) return;
                // find() and not objectForKey(), so that a missing key does not equal a stored
                // null.
                const Value* other = y->find(k);
                if (!other || *other != v) equal = false;
            });
            return equal;
        }
        default: return false;
    }
}

// Builds readable text, not a format to parse back: strings are quoted without escaping, and data
// shows only its size.
std::string Value::description() const {
    if (auto u = std::get_if<Unsigned>(&v_)) return std::to_string(u->value);
    if (auto d = std::get_if<DecimalNumber>(&v_)) return d->text;
    switch (type()) {
        case Type::Null: return "null";
        case Type::Boolean: return std::get<bool>(v_) ? "true" : "false";
        case Type::Integer: return std::to_string(std::get<std::int64_t>(v_));
        case Type::Real: {
            char buf[32];
            // 17 significant digits identify a double uniquely, so 0.1 prints as
            // 0.10000000000000001. The longest result fits the buffer.
            std::snprintf(buf, sizeof buf, "%.17g", std::get<double>(v_));
            return buf;
        }
        case Type::String: return "\"" + std::string(*asString()) + "\"";
        case Type::Data: return "<" + std::to_string(std::get<platform::Data>(v_).size()) + " bytes>";
        case Type::Date: return "date(" + std::to_string(std::get<platform::Date>(v_).secondsSinceReferenceDate) + ")";
        case Type::Array: {
            std::string s = "(";
            auto a = asArray();
            for (std::size_t i = 0; i < a->count(); ++i) s += (i ? ", " : "") + a->objectAtIndex(i).description();
            return s + ")";
        }
        case Type::Dictionary: {
            std::string s = "{";
            bool first = true;
            asDictionary()->forEach([&](const std::string& k, const Value& v) {
                // Two entries give "{a = 1; b = 2}", in the order of forEach.
                s += (first ? "" : "; ") + k + " = " + v.description();
                first = false;
            });
            return s + "}";
        }
    }
    return {};
}

}  // namespace zr::platform
