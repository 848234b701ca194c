// The JSON parser: one buffer of UTF-8 bytes to a tree of values whose arrays
// and objects are the codec's own collections. Strict by default; four option
// bits relax it. Errors never throw: the first one is recorded with the byte
// index and line number, and the parse yields a null value.
//
// Entered only through JSONDecoder (JSONDecoder.h), which owns the parse state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/JsonUtf8.h"
#include "platform/Error.h"
#include "platform/Value.h"

namespace zr {

namespace detail {
class JsonTableShapes;
class JsonDocumentArena;
}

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
/// A string is a view of its bytes (in the input, or kept aside when it had
/// escapes); its std::string is made once, in the container.
class JsonPendingValue {
public:
    enum Kind : std::uint8_t { Null, True, False, Integer, Unsigned, Real, String, UnownedString, Array, Dictionary };

    JsonPendingValue() : kind_(Null), integer_(0) {}
    explicit JsonPendingValue(Kind k) : kind_(k), integer_(0) {}
    explicit JsonPendingValue(double d) : kind_(Real), real_(d) {}
    explicit JsonPendingValue(std::int64_t i) : kind_(Integer), integer_(i) {}
    /// From 2^63 to 2^64 - 1.
    explicit JsonPendingValue(std::uint64_t u) : kind_(Unsigned), integer_(static_cast<std::int64_t>(u)) {}
    explicit JsonPendingValue(std::string_view s) : kind_(String), string_{s.data(), s.size()} {}
    /// A string whose bytes live as long as the tree (in the parse's arena), NUL after them.
    JsonPendingValue(Kind unowned, std::string_view s) : kind_(unowned), string_{s.data(), s.size()} {}
    explicit JsonPendingValue(std::shared_ptr<const platform::Array> a) : kind_(Array), array_(std::move(a)) {}
    explicit JsonPendingValue(std::shared_ptr<const platform::Dictionary> d) : kind_(Dictionary), dictionary_(std::move(d)) {}
    JsonPendingValue(JsonPendingValue&& other) noexcept : kind_(other.kind_) {
        switch (kind_) {
            case String:
            case UnownedString: string_ = other.string_; break;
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
            case Array: array_.~shared_ptr(); break;
            case Dictionary: dictionary_.~shared_ptr(); break;
            default: break;
        }
    }

    /// The value, moved out; what is left needs no destruction.
    platform::Value take() {
        switch (kind_) {
            case True: return platform::Value(true);
            case False: return platform::Value(false);
            case Integer: return platform::Value(integer_);
            case Unsigned: return platform::Value(static_cast<unsigned long long>(integer_));
            case Real: return platform::Value(real_);
            case String: return platform::Value(std::string_view(string_.data, string_.size));
            case UnownedString: return platform::Value::unownedString(std::string_view(string_.data, string_.size));
            case Array: return platform::Value(std::move(array_));
            case Dictionary: return platform::Value(std::move(dictionary_));
            default: return platform::Value();
        }
    }

private:
    struct Bytes {
        const char* data;
        std::size_t size;
    };
    Kind kind_;
    union {
        std::int64_t integer_;
        double real_;
        Bytes string_;
        std::shared_ptr<const platform::Array> array_;
        std::shared_ptr<const platform::Dictionary> dictionary_;
    };
};

/// The values of every open array and object, one after another.
class JsonPendingStack {
public:
    JsonPendingStack() = default;
    JsonPendingStack(const JsonPendingStack&) = delete;
    JsonPendingStack& operator=(const JsonPendingStack&) = delete;
    ~JsonPendingStack() {
        truncate(0);
        ::operator delete(data_);
    }

    template <class... Args>
    void push(Args&&... args) {
        if (size_ == capacity_) grow();
        ::new (data_ + size_) JsonPendingValue(std::forward<Args>(args)...);
        ++size_;
    }
    std::size_t size() const { return size_; }
    JsonPendingValue* data() { return data_; }
    /// Destroys the values above `n`.
    void truncate(std::size_t n) {
        while (size_ > n) data_[--size_].~JsonPendingValue();
    }
    /// Forgets the values above `n`, every one of which was taken (a taken
    /// value holds nothing to release).
    void dropTaken(std::size_t n) { size_ = n; }

private:
    void grow() {
        const std::size_t capacity = capacity_ ? capacity_ * 2 : 1024;
        auto* data = static_cast<JsonPendingValue*>(::operator new(capacity * sizeof(JsonPendingValue)));
        for (std::size_t i = 0; i < size_; ++i) {
            ::new (data + i) JsonPendingValue(std::move(data_[i]));
            data_[i].~JsonPendingValue();
        }
        ::operator delete(data_);
        data_ = data;
        capacity_ = capacity;
    }
    JsonPendingValue* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

/// Bytes kept at addresses that do not move while the containers that refer to them are
/// open: a stack in chunks, given back to a mark as each container closes.
class JsonKeptBytes {
public:
    struct Mark {
        std::size_t chunk = 0;
        std::size_t used = 0;
    };
    Mark mark() const { return {current_, used_}; }
    void release(Mark m) {
        current_ = m.chunk;
        used_ = m.used;
    }
    std::string_view keep(std::string_view bytes) {
        if (chunks_.empty() || chunks_[current_].size - used_ < bytes.size()) advance(bytes.size());
        char* at = chunks_[current_].data.get() + used_;
        if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
        used_ += bytes.size();
        return {at, bytes.size()};
    }
    /// Forgets everything, keeping one chunk for the next parse.
    void clear() {
        release({});
        if (chunks_.size() > 1) chunks_.resize(1);
    }

private:
    static constexpr std::size_t kChunkBytes = 16 * 1024;
    struct Chunk {
        std::unique_ptr<char[]> data;
        std::size_t size;
    };
    void advance(std::size_t need) {
        std::size_t next = chunks_.empty() ? 0 : current_ + 1;
        while (next < chunks_.size() && chunks_[next].size < need) ++next;
        if (next == chunks_.size()) {
            const std::size_t size = std::max(need, kChunkBytes);
            // With bytes to spare after the last, so that every key kept here may be read
            // 16 bytes from its start (see jsonStringHashPadded).
            chunks_.push_back({std::make_unique_for_overwrite<char[]>(size + 16), size});
        }
        current_ = next;
        used_ = 0;
    }
    std::vector<Chunk> chunks_;
    std::size_t current_ = 0;
    std::size_t used_ = 0;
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
        // A string whose bytes stand in the input as they are: all ASCII, no escape.
        bool plain = false;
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
    JsonPendingStack objects;
    // Keys and string values are views into the input, or into escapedStrings
    // for strings with escapes (decoded into the token buffer, which the next
    // string reuses).
    std::vector<std::string_view> keys;
    std::vector<std::uint32_t> keyHashes;
    JsonKeptBytes escapedStrings;

    std::optional<platform::Error> error;
    // Where an immutable tree's strings are copied (none for mutable collections, whose
    // strings own their bytes).
    detail::JsonDocumentArena* arena = nullptr;
    bool mutableCollections = false;
    unsigned depth = 0;
    // Blanks that last followed a line break, by depth and preceding token
    // (a guess the white space skipping checks; see there).
    static constexpr unsigned kIndentGuesses = 64;
    std::uint8_t indentGuess[kIndentGuesses] = {};
    // The shapes of the objects parsed so far (made for the first document large enough to
    // gain by them).
    std::shared_ptr<detail::JsonTableShapes> shapes;
};

/// Parses `length` bytes; the tree, or a null value with the first error
/// handed out through `error` when given.
platform::Value JsonParseUTF8String(JsonParseState& state, bool mutableCollections, const std::uint8_t* bytes,
                                    std::size_t length, std::optional<platform::Error>* error);

}  // namespace zr
