// The JSON parser: one buffer of UTF-8 bytes to a tree of values whose arrays
// and objects are the codec's own collections. Strict by default; four option
// bits relax it. Errors never throw: the first one is recorded with the byte
// index and line number, and the parse yields a null value.
//
// Entered only through JSONDecoder (JSONDecoder.h), which owns the parse state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/JsonUtf8.h"
#include "platform/Error.h"
#include "platform/Value.h"

namespace zr {

using JsonParseOptionFlags = unsigned;
inline constexpr JsonParseOptionFlags JsonParseOptionNone = 0;
/// "//" to the end of the line and "/* ... */" count as white space.
inline constexpr JsonParseOptionFlags JsonParseOptionAllowComments = 1;
/// U+0085, U+2028 and U+2029 also end a line (for the line count).
inline constexpr JsonParseOptionFlags JsonParseOptionUnicodeLineEnds = 2;
/// Ill-formed UTF-8 and illegal escaped code points become U+FFFD instead of an error.
inline constexpr JsonParseOptionFlags JsonParseOptionReplaceBadUnicode = 4;
/// Text after the top-level value is not an error.
inline constexpr JsonParseOptionFlags JsonParseOptionAllowTrailingText = 8;
inline constexpr JsonParseOptionFlags JsonParseOptionValidFlags = 15;

/// A parsed value waiting on the object stack for its container: a small
/// tagged union that moves into the container's Value without a variant visit.
class JsonPendingValue {
public:
    enum Kind : std::uint8_t { Null, True, False, Integer, Unsigned, Real, String, Array, Dictionary };

    JsonPendingValue() : kind_(Null), integer_(0) {}
    explicit JsonPendingValue(Kind k) : kind_(k), integer_(0) {}
    explicit JsonPendingValue(double d) : kind_(Real), real_(d) {}
    explicit JsonPendingValue(std::int64_t i) : kind_(Integer), integer_(i) {}
    /// From 2^63 to 2^64 - 1.
    explicit JsonPendingValue(std::uint64_t u) : kind_(Unsigned), integer_(static_cast<std::int64_t>(u)) {}
    explicit JsonPendingValue(std::string s) : kind_(String), string_(std::move(s)) {}
    explicit JsonPendingValue(std::shared_ptr<const platform::Array> a) : kind_(Array), array_(std::move(a)) {}
    explicit JsonPendingValue(std::shared_ptr<const platform::Dictionary> d) : kind_(Dictionary), dictionary_(std::move(d)) {}
    JsonPendingValue(JsonPendingValue&& other) noexcept : kind_(other.kind_) {
        switch (kind_) {
            case String: ::new (&string_) std::string(std::move(other.string_)); break;
            case Array: ::new (&array_) std::shared_ptr<const platform::Array>(std::move(other.array_)); break;
            case Dictionary:
                ::new (&dictionary_) std::shared_ptr<const platform::Dictionary>(std::move(other.dictionary_));
                break;
            case Real: real_ = other.real_; break;
            default: integer_ = other.integer_; break;
        }
    }
    JsonPendingValue(const JsonPendingValue&) = delete;
    JsonPendingValue& operator=(const JsonPendingValue&) = delete;
    JsonPendingValue& operator=(JsonPendingValue&&) = delete;
    ~JsonPendingValue() {
        switch (kind_) {
            case String: string_.~basic_string(); break;
            case Array: array_.~shared_ptr(); break;
            case Dictionary: dictionary_.~shared_ptr(); break;
            default: break;
        }
    }

    /// The value, moved out.
    platform::Value take() {
        switch (kind_) {
            case True: return platform::Value(true);
            case False: return platform::Value(false);
            case Integer: return platform::Value(integer_);
            case Unsigned: return platform::Value(static_cast<unsigned long long>(integer_));
            case Real: return platform::Value(real_);
            case String: return platform::Value(std::move(string_));
            case Array: return platform::Value(std::move(array_));
            case Dictionary: return platform::Value(std::move(dictionary_));
            default: return platform::Value();
        }
    }

private:
    Kind kind_;
    union {
        std::int64_t integer_;
        double real_;
        std::string string_;
        std::shared_ptr<const platform::Array> array_;
        std::shared_ptr<const platform::Dictionary> dictionary_;
    };
};

/// The parser's state; one per decoder. Nothing of a parse is kept after it
/// but the scratch storage (token buffer area, object stack capacity).
struct JsonParseState {
    explicit JsonParseState(JsonParseOptionFlags options) : parseOptions(options) {}

    JsonParseOptionFlags parseOptions = 0;
    // The input (never copied or changed), the next unread byte and the line.
    const std::uint8_t* input = nullptr;
    std::uint32_t length = 0;
    std::uint32_t atIndex = 0;
    std::uint32_t lineNumber = 1;

    // The current token.
    struct Token {
        const std::uint8_t* raw = nullptr;
        std::uint32_t rawLength = 0;
        int kind = 0;
        // Decoded string content (into the input or the token buffer).
        const std::uint8_t* bytes = nullptr;
        std::size_t size = 0;
        std::uint32_t valueKind = 0;
        union {
            std::int64_t i;
            std::uint64_t u;
            double d;
        } number{};
    } token;
    JsonManagedBuffer tokenBuffer{4096};
    std::size_t tokenBufferUsed = 0;

    // Values (and keys with their hashes) of every open array and object, one
    // after another; each open container remembers where its items start.
    std::vector<JsonPendingValue> objects;
    // Keys are views into the input, or into escapedKeys for keys with escapes.
    std::vector<std::string_view> keys;
    std::vector<std::uint32_t> keyHashes;
    std::deque<std::string> escapedKeys;

    std::optional<platform::Error> error;
    bool mutableCollections = false;
    unsigned depth = 0;
};

/// Parses `length` bytes; the tree, or a null value with the first error
/// handed out through `error` when given.
platform::Value JsonParseUTF8String(JsonParseState& state, bool mutableCollections, const std::uint8_t* bytes,
                                    std::size_t length, std::optional<platform::Error>* error);

}  // namespace zr
