// The JSON parser: one buffer of UTF-8 bytes to a tree of values whose arrays
// and objects are the codec's own collections. Strict by default; four option
// bits relax it. Errors never throw: the first one is recorded with the byte
// index and line number, and the parse yields a null value.
//
// Entered only through JSONDecoder (JSONDecoder.h), which owns the parse state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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
    std::vector<platform::Value> objects;
    std::vector<std::string> keys;
    std::vector<std::uint32_t> keyHashes;

    std::optional<platform::Error> error;
    bool mutableCollections = false;
    unsigned depth = 0;
};

/// Parses `length` bytes; the tree, or a null value with the first error
/// handed out through `error` when given.
platform::Value JsonParseUTF8String(JsonParseState& state, bool mutableCollections, const std::uint8_t* bytes,
                                    std::size_t length, std::optional<platform::Error>* error);

}  // namespace zr
