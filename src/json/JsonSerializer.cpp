#include "json/JsonSerializer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <typeinfo>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/JsonCollections.h"
#include "json/JsonNumberText.h"
#include "json/JsonUtf8.h"
#include "platform/Hex.h"

namespace zr {

namespace {

using platform::Value;

// Bytes written as they are inside a string: everything but the control
// characters, '"', '\\' and (checked as UTF-8, escaped when ASCII only) the
// bytes from 0x80 up.
constexpr auto kPlainByte = [] {
    struct Table { bool plain[256]; } t{};
    for (int b = 0x20; b < 0x80; ++b) t.plain[b] = true;
    t.plain[static_cast<unsigned char>('"')] = false;
    t.plain[static_cast<unsigned char>('\\')] = false;
    return t;
}();

constexpr const char* kHex = platform::kHexDigitsLower;

// Bytes a string may add to the output beyond its own length without a new
// room check: the two quotes and a margin. (Block copies store only bytes
// of the string itself, each at or before its final place.)
constexpr std::size_t kStringSlack = 2 + 32;

// Whether a word holds a byte that is not plain. Of the bytes the test
// flags only the lowest is certain (borrows run upwards), but a word without
// such a byte has no flag at all.
template <class Word>
inline Word specialBytes(Word x) {
    constexpr Word kOnes = static_cast<Word>(0x0101010101010101ull), kHigh = static_cast<Word>(0x8080808080808080ull);
    const Word quote = x ^ (kOnes * '"'), backslash = x ^ (kOnes * '\\');
    return (((x - kOnes * 0x20) & ~x) | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | x) & kHigh;
}

// Copies the last n bytes before `end` (Word size <= n <= 2 × Word size) as
// two words that may overlap, when none of them is special.
template <class Word>
inline bool copyShortPlain(const std::uint8_t*& p, const std::uint8_t* end, std::uint8_t*& o) {
    const auto n = static_cast<std::size_t>(end - p);
    Word a, b;
    std::memcpy(&a, p, sizeof a);
    std::memcpy(&b, end - sizeof b, sizeof b);
    if (specialBytes(a) | specialBytes(b)) return false;
    std::memcpy(o, &a, sizeof a);
    std::memcpy(o + n - sizeof b, &b, sizeof b);
    p = end;
    o += n;
    return true;
}

// Copies n bytes from p to o in a few word moves that may overlap, reading
// and writing nothing outside the two ranges.
inline void copyBytes(std::uint8_t* o, const std::uint8_t* p, std::size_t n) {
    auto move = [&](auto word, std::size_t from) {
        std::memcpy(&word, p + from, sizeof word);
        std::memcpy(o + from, &word, sizeof word);
    };
    if (n >= 16) {
        std::uint64_t w[2];
        for (std::size_t i = 0; i + 16 < n; i += 16) {
            std::memcpy(w, p + i, 16);
            std::memcpy(o + i, w, 16);
        }
        std::memcpy(w, p + n - 16, 16);
        std::memcpy(o + n - 16, w, 16);
    } else if (n >= 8) {
        move(std::uint64_t{}, 0);
        move(std::uint64_t{}, n - 8);
    } else if (n >= 4) {
        move(std::uint32_t{}, 0);
        move(std::uint32_t{}, n - 4);
    } else if (n > 0) {
        o[0] = p[0];
        o[n / 2] = p[n / 2];
        o[n - 1] = p[n - 1];
    }
}

// Copies plain bytes from p to o until the first byte that is not plain (or
// the end) and advances both. Blocks are stored whole before they are
// tested, so o needs room for end - p + 16 bytes.
inline void copyPlainBytes(const std::uint8_t*& p, const std::uint8_t* end, std::uint8_t*& o) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), x);
        // A signed compare below 0x20 takes the bytes from 0x80 up as well.
        const __m128i special = _mm_or_si128(_mm_cmplt_epi8(x, space),
                                             _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        if (mask != 0) {
            const unsigned n = static_cast<unsigned>(__builtin_ctz(mask));
            p += n;
            o += n;
            return;
        }
        p += 16;
        o += 16;
    }
#endif
    while (end - p >= 8) {
        std::uint64_t x;
        std::memcpy(&x, p, 8);
        std::memcpy(o, &x, 8);
        if (const std::uint64_t special = specialBytes(x); special != 0) {
            const auto n = static_cast<std::size_t>(__builtin_ctzll(special) / 8);
            p += n;
            o += n;
            return;
        }
        p += 8;
        o += 8;
    }
    // The short rest (most keys and many values are short strings) in one
    // or two words when it is all plain, else byte by byte.
    if (end - p >= 4 && copyShortPlain<std::uint32_t>(p, end, o)) return;
    while (p < end && kPlainByte.plain[*p]) *o++ = *p++;
}

// Length of the well-formed UTF-8 sequence at p (whose first byte is 0x80
// or above), or 0 when it is not one: the bytes isValidUTF8Sequence accepts.
inline std::size_t utf8SequenceLength(const std::uint8_t* p, const std::uint8_t* end) {
    const std::uint8_t b0 = p[0];
    const auto avail = static_cast<std::size_t>(end - p);
    auto continuation = [](std::uint8_t b) { return (b & 0xC0) == 0x80; };
    if (b0 < 0xC2) return 0;
    if (b0 < 0xE0) return avail >= 2 && continuation(p[1]) ? 2 : 0;
    if (b0 < 0xF0) {
        if (avail < 3) return 0;
        const std::uint8_t lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
        return p[1] >= lo && p[1] <= hi && continuation(p[2]) ? 3 : 0;
    }
    if (b0 < 0xF5) {
        if (avail < 4) return 0;
        const std::uint8_t lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
        return p[1] >= lo && p[1] <= hi && continuation(p[2]) && continuation(p[3]) ? 4 : 0;
    }
    return 0;
}

// Starts loading a collection's object and the first lines of its storage
// a few members before its turn: the parsed collections lie apart from the
// values that refer to them, and the walk would otherwise wait for each.
inline void prefetchCollection(const Value& v) {
    const void* p = v.dictionaryPointer();
    if (!p) p = v.arrayPointer();
    if (p) {
        // The codec's collections keep their values after themselves: the
        // first lines hold a small collection whole. (Addresses as integers:
        // the lines may lie past the object itself.)
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        for (std::uintptr_t line = 0; line < 4; ++line)
            __builtin_prefetch(reinterpret_cast<const void*>(at + 64 * line));
    }
}

// One encode in progress: the output buffer (a stack area first), the
// options and the first error.
class EncodeState {
public:
    EncodeState(JsonSerializeOptionFlags options, JsonEncodeOptionType encodeOption)
        : out_(32768), options_(options), encodeOption_(encodeOption) {
        out_.setToStackBuffer(stackArea_, sizeof stackArea_);
    }

    bool addAtom(const Value& object);
    bool writeString(std::string_view s);

    const std::optional<std::string>& error() const { return error_; }
    bool fail(std::string message) {
        if (!error_) error_ = std::move(message);
        return false;
    }
    const std::uint8_t* bytes() const { return out_.bytes(); }
    std::size_t size() const { return atIndex_; }

private:
    // At least `extra` bytes free after atIndex_. Growth doubles, so that a
    // long output is moved a few times, not once per block.
    bool room(std::size_t extra) {
        if (atIndex_ + extra <= out_.capacity()) [[likely]]
            return true;
        return grow(extra);
    }
    bool grow(std::size_t extra);
    void put(char c) { out_.bytes()[atIndex_++] = static_cast<std::uint8_t>(c); }
    void put(const char* s, std::size_t n) {
        std::memcpy(out_.bytes() + atIndex_, s, n);
        atIndex_ += n;
    }
    bool write(const char* s, std::size_t n) {
        if (!room(n + 4)) return false;
        put(s, n);
        return true;
    }
    // One structural character; `depthChange` is -1 for a closing bracket,
    // +1 for an opening one, 0 for a comma or colon.
    bool write1(char c, int depthChange) {
        if (!(options_ & JsonSerializeOptionPretty)) [[likely]] {
            if (!room(4)) return false;
            put(c);
            return true;
        }
        return write1Pretty(c, depthChange);
    }
    bool write1Pretty(char c, int depthChange);
    void prettyWhiteSpace() {
        put('\n');
        std::memset(out_.bytes() + atIndex_, ' ', 2 * depth_);
        atIndex_ += 2 * depth_;
    }
    bool writeEscapes(const std::uint8_t*& p, const std::uint8_t* end);
    // A key known to need no escape, in quotes, and in compact output its
    // colon: copied as it stands, without the checks of writeString.
    bool writePlainKey(std::string_view key) {
        const bool compact = !(options_ & JsonSerializeOptionPretty);
        if (!room(key.size() + 4)) return false;
        std::uint8_t* o = out_.bytes() + atIndex_;
        *o++ = '"';
        copyBytes(o, reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
        o += key.size();
        *o++ = '"';
        if (compact) *o++ = ':';
        atIndex_ = static_cast<std::size_t>(o - out_.bytes());
        return compact || write1(':', 0);
    }
    bool writeNumber(const Value& object);
    bool writeArray(const platform::Array& array);
    bool writeDictionary(const platform::Dictionary& dictionary);
    bool enter() {
        if (++nesting_ > kJsonMaxDepth) return fail(jsonDepthMessage());
        return true;
    }

    std::uint8_t stackArea_[4096];
    JsonManagedBuffer out_;
    std::size_t atIndex_ = 0;
    JsonSerializeOptionFlags options_;
    JsonEncodeOptionType encodeOption_;
    std::size_t depth_ = 0;    // pretty-printing level
    unsigned nesting_ = 0;     // collections open, against the depth limit
    std::optional<std::string> error_;
};

bool EncodeState::grow(std::size_t extra) {
    const std::size_t needed = atIndex_ + extra + 1024;
    if (!out_.resize(std::max(needed, 2 * out_.capacity()))) return fail("Unable to resize temporary buffer.");
    return true;
}

bool EncodeState::write1Pretty(char c, int depthChange) {
    if (!room(2 * depth_ + 18)) return false;
    depth_ = static_cast<std::size_t>(static_cast<long>(depth_) + depthChange);
    if (c == ':') {
        put(": ", 2);
    } else if (depthChange < 0) {
        prettyWhiteSpace();
        put(c);
    } else {
        put(c);
        prettyWhiteSpace();
    }
    return true;
}

bool EncodeState::writeString(std::string_view s) {
    const bool quotes = !(encodeOption_ & JsonEncodeOptionStringObjTrimQuotes);
    const bool asciiOnly = options_ & JsonSerializeOptionAsciiOnly;
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto* const end = p + s.size();
    // Room for the text as it stands; an escape makes more room for itself.
    if (!room(s.size() + kStringSlack)) return false;
    std::uint8_t* o = out_.bytes() + atIndex_;
    if (quotes) *o++ = '"';
    for (;;) {
        copyPlainBytes(p, end, o);
        if (p == end) break;
        if (*p >= 0x80 && !asciiOnly) {
            // Multi-byte characters come in runs (words of a script other
            // than Latin): copy them here, checked, until the next ASCII byte.
            do {
                const std::size_t n = utf8SequenceLength(p, end);
                if (n == 0) return fail("An error occurred converting the contents of a NSString to UTF8.");
                o[0] = p[0];
                o[1] = p[1];
                if (n > 2) o[2] = p[2];
                if (n > 3) o[3] = p[3];
                o += n;
                p += n;
            } while (p < end && *p >= 0x80);
            continue;
        }
        atIndex_ = static_cast<std::size_t>(o - out_.bytes());
        if (!writeEscapes(p, end)) return false;
        o = out_.bytes() + atIndex_;
    }
    if (quotes) *o++ = '"';
    atIndex_ = static_cast<std::size_t>(o - out_.bytes());
    return true;
}

// Escapes the byte (or, ASCII only, the character) at p and advances p;
// leaves room for the rest of the string as writeString expects.
bool EncodeState::writeEscapes(const std::uint8_t*& p, const std::uint8_t* end) {
    if (!room(static_cast<std::size_t>(end - p) + kStringSlack + 12)) return false;
    const std::uint8_t b = *p;
    if (b >= 0x80) {  // ASCII only: \uXXXX, or a surrogate pair above U+FFFF
        const std::uint8_t* next = p;
        std::uint32_t cp = 0;
        if (ConvertSingleCodePointInUTF8(p, end, &next, &cp) != conversionOK) return fail("Error converting UTF8.");
        auto hex4 = [this](std::uint32_t u) {
            const char e[6] = {'\\', 'u', kHex[(u >> 12) & 15], kHex[(u >> 8) & 15], kHex[(u >> 4) & 15], kHex[u & 15]};
            put(e, 6);
        };
        if (cp > 0xFFFF) {
            hex4((cp >> 10) + 0xD7C0);
            hex4(0xDC00 | (cp & 0x3FF));
        } else {
            hex4(cp);
        }
        p = next;
        return true;
    }
    switch (b) {
        case '\b': put("\\b", 2); break;
        case '\t': put("\\t", 2); break;
        case '\n': put("\\n", 2); break;
        case '\f': put("\\f", 2); break;
        case '\r': put("\\r", 2); break;
        case '"': put("\\\"", 2); break;
        case '\\': put("\\\\", 2); break;
        default: {  // other control characters, NUL included
            const char e[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 15]};
            put(e, 6);
            break;
        }
    }
    ++p;
    return true;
}

bool EncodeState::writeNumber(const Value& object) {
    // Integers and doubles are formatted straight into the output.
    if (!room(kJsonDouble17Room)) return false;
    char* const at = reinterpret_cast<char*>(out_.bytes() + atIndex_);
    char* end;
    if (const std::int64_t* i = object.integerPointer()) {
        end = jsonFormatInt64(at, *i);
    } else if (const double* real = object.doublePointer()) {
        const double d = *real;
        if (!std::isfinite(d)) return fail("Floating point values must be finite.  JSON does not support NaN or Infinity.");
        // "%.17g" in the C locale whatever the process locale is.
        end = jsonFormatDouble17(at, d);
    } else if (object.isUnsignedInteger()) {
        end = jsonFormatUInt64(at, *object.asUnsignedInteger());
    } else {
        // The one other number: a decimal kept as its exact text.
        const std::string* decimal = object.decimalText();
        return write(decimal->data(), decimal->size());
    }
    atIndex_ += static_cast<std::size_t>(end - at);
    return true;
}

bool EncodeState::writeArray(const platform::Array& array) {
    if (!enter() || !write1('[', +1)) return false;
    auto members = [&](const Value* items, std::size_t n) {
        constexpr std::size_t kAhead = 4;
        for (std::size_t i = 0; i < std::min(n, kAhead); ++i) prefetchCollection(items[i]);
        for (std::size_t i = 0; i < n; ++i) {
            if (i + kAhead < n) prefetchCollection(items[i + kAhead]);
            if ((i != 0 && !write1(',', 0)) || !addAtom(items[i])) return false;
        }
        return true;
    };
    // The codec's own arrays and the platform's default one are walked
    // directly, others through the interface.
    const std::type_info& type = typeid(array);
    if (type == typeid(JsonArray)) {
        const auto& json = static_cast<const JsonArray&>(array);
        if (!members(json.data(), json.count())) return false;
    } else if (type == typeid(platform::VectorArray)) {
        const auto& items = static_cast<const platform::VectorArray&>(array).items();
        if (!members(items.data(), items.size())) return false;
    } else {
        for (std::size_t i = 0, n = array.count(); i < n; ++i)
            if ((i != 0 && !write1(',', 0)) || !addAtom(array.objectAtIndex(i))) return false;
    }
    --nesting_;
    return write1(']', -1);
}

bool EncodeState::writeDictionary(const platform::Dictionary& dictionary) {
    if (!enter() || !write1('{', +1)) return false;
    bool ok = true;
    bool first = true;
    // Members in the dictionary's own order, never sorted.
    auto member = [&](std::string_view key, const Value& value) {
        if (!ok) return;
        ok = (first || write1(',', 0)) && writeString(key) && write1(':', 0) && addAtom(value);
        first = false;
    };
    // The keys of a parsed object are mostly plain: the parser says so, and
    // they are copied without a look (unless the quotes are to go).
    auto plainMember = [&](std::string_view key, const Value& value) {
        if (!ok) return;
        ok = (first || write1(',', 0)) && writePlainKey(key) && addAtom(value);
        first = false;
    };
    auto walk = [&](const detail::JsonHashTable& table) {
        if (table.keysArePlain() && !(encodeOption_ & JsonEncodeOptionStringObjTrimQuotes))
            table.forEachEntryUnchanged(plainMember, prefetchCollection);
        else
            table.forEachEntryUnchanged(member, prefetchCollection);
    };
    const std::type_info& type = typeid(dictionary);
    if (type == typeid(JsonDictionary))
        walk(static_cast<const JsonDictionary&>(dictionary).table());
    else if (type == typeid(JsonMutableDictionary))
        walk(static_cast<const JsonMutableDictionary&>(dictionary).table());
    else
        dictionary.forEach(member);
    if (!ok) return false;
    --nesting_;
    return write1('}', -1);
}

bool EncodeState::addAtom(const Value& object) {
    // Borrowed views throughout: a shared handle on each collection would
    // cost two atomic reference-count updates, and documents hold thousands.
    switch (object.type()) {
        case Value::Type::String: return writeString(*object.asString());
        case Value::Type::Integer:
        case Value::Type::Real: return writeNumber(object);
        case Value::Type::Boolean: return *object.boolPointer() ? write("true", 4) : write("false", 5);
        case Value::Type::Null: return write("null", 4);
        case Value::Type::Array: return writeArray(*object.arrayPointer());
        case Value::Type::Dictionary: return writeDictionary(*object.dictionaryPointer());
        default: break;
    }
    return fail(std::string("Unable to serialize object class ") + Value::typeName(object.type()) + ".");
}

// One encode of `object`: the result `make(state)` builds from the text,
// or an empty R with the first error handed out.
template <class R, class Make>
R encode(const Value& object, JsonSerializeOptionFlags options, JsonEncodeOptionType encodeOption,
         std::optional<platform::Error>* error, Make&& make) {
    if (error) error->reset();
    EncodeState state(options, encodeOption);
    R result{};
    if ((encodeOption & JsonEncodeOptionCollectionObj) && !object.isArray() && !object.isDictionary()) {
        state.fail(std::string("Unable to serialize object class ") + Value::typeName(object.type()) +
                   ", expected a NSArray or NSDictionary.");
    } else if ((encodeOption & JsonEncodeOptionStringObj) && !object.isString()) {
        state.fail(std::string("Unable to serialize object class ") + Value::typeName(object.type()) +
                   ", expected a NSString.");
    } else if (state.addAtom(object)) {
        result = make(state);
    }
    if (state.error()) {
        if (error) *error = jsonError(*state.error());
        return R{};
    }
    return result;
}

}  // namespace

Value JsonSerializer::serializeObjectOptionsEncodeOptionError(const Value& object, JsonSerializeOptionFlags options,
                                                              JsonEncodeOptionType encodeOption,
                                                              std::optional<platform::Error>* error) {
    JsonSerializer serializer;
    return serializer.serializeObject(object, options, encodeOption, error);
}

Value JsonSerializer::serializeObject(const Value& object, JsonSerializeOptionFlags options,
                                      JsonEncodeOptionType encodeOption, std::optional<platform::Error>* error) {
    if (busy_) throw std::logic_error("Invalid parameter not satisfying: encodeState == NULL");
    if ((encodeOption & JsonEncodeOptionCollectionObj) &&
        (encodeOption & (JsonEncodeOptionStringObj | JsonEncodeOptionStringObjTrimQuotes)))
        throw std::logic_error(
            "Invalid parameter not satisfying: ((encodeOption & JsonEncodeOptionCollectionObj) != 0) && "
            "((encodeOption & (JsonEncodeOptionStringObj | JsonEncodeOptionStringObjTrimQuotes)) == 0)");
    busy_ = true;
    Value result = encode<Value>(object, options, encodeOption, error, [&](EncodeState& state) {
        const auto* bytes = state.bytes();
        switch (encodeOption & JsonEncodeOptionAsTypeMask) {
            case JsonEncodeOptionOutputData: return Value(platform::Data(bytes, bytes + state.size()));
            case JsonEncodeOptionOutputString:
                return Value(std::string(reinterpret_cast<const char*>(bytes), state.size()));
            default: state.fail("Unknown encode as type."); return Value();
        }
    });
    busy_ = false;
    return result;
}

namespace {

// The entry points build their result type straight from the text (the
// class-level call would wrap it in a value first, one more copy).
template <class T>
std::optional<T> encodeAs(const Value& object, JsonSerializeOptionFlags options, JsonEncodeOptionType kind,
                          std::optional<platform::Error>* error) {
    constexpr bool data = std::is_same_v<T, platform::Data>;
    const JsonEncodeOptionType encodeOption = kind | (data ? JsonEncodeOptionOutputData : JsonEncodeOptionOutputString);
    return encode<std::optional<T>>(object, options, encodeOption, error, [](EncodeState& state) {
        const auto* bytes = state.bytes();
        if constexpr (data)
            return std::optional<T>(std::in_place, bytes, bytes + state.size());
        else
            return std::optional<T>(std::in_place, reinterpret_cast<const char*>(bytes), state.size());
    });
}

JsonEncodeOptionType receiverKind(const Value& receiver) {
    return receiver.isString() ? JsonEncodeOptionStringObj : JsonEncodeOptionCollectionObj;
}

JsonEncodeOptionType stringKind(bool includeQuotes) {
    return JsonEncodeOptionStringObj | (includeQuotes ? 0 : JsonEncodeOptionStringObjTrimQuotes);
}

}  // namespace

std::optional<platform::Data> JSONData(const Value& receiver) {
    return encodeAs<platform::Data>(receiver, 0, receiverKind(receiver), nullptr);
}

std::optional<std::string> JSONString(const Value& receiver) {
    return encodeAs<std::string>(receiver, 0, receiverKind(receiver), nullptr);
}

std::optional<platform::Data> JSONDataWithOptionsError(const Value& collection, JsonSerializeOptionFlags options,
                                                       std::optional<platform::Error>* error) {
    return encodeAs<platform::Data>(collection, options, JsonEncodeOptionCollectionObj, error);
}

std::optional<std::string> JSONStringWithOptionsError(const Value& collection, JsonSerializeOptionFlags options,
                                                      std::optional<platform::Error>* error) {
    return encodeAs<std::string>(collection, options, JsonEncodeOptionCollectionObj, error);
}

std::optional<platform::Data> JSONDataWithOptionsIncludeQuotesError(const Value& string,
                                                                    JsonSerializeOptionFlags options,
                                                                    bool includeQuotes,
                                                                    std::optional<platform::Error>* error) {
    return encodeAs<platform::Data>(string, options, stringKind(includeQuotes), error);
}

std::optional<std::string> JSONStringWithOptionsIncludeQuotesError(const Value& string,
                                                                   JsonSerializeOptionFlags options,
                                                                   bool includeQuotes,
                                                                   std::optional<platform::Error>* error) {
    return encodeAs<std::string>(string, options, stringKind(includeQuotes), error);
}

}  // namespace zr
