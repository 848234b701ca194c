// The document walk: arrays and objects, each built straight from the values
// its items left on the object stack. Tokens, strings, numbers and errors are
// in files of their own (see JsonParserCore.h).
#include "json/JsonParser.h"

#include <limits>

#include "json/JsonCollections.h"
#include "json/JsonParseStrings.h"

namespace zr {

namespace detail {

using platform::Value;

[[gnu::always_inline]] inline JsonParser::FastValue JsonParser::takeFastValue(int c, const char* objectError) {
    if (c == '"') {
        if (!takeString()) return FastValue::Failed;
        pushString();
        return FastValue::Taken;
    }
    if (c == '-' || static_cast<unsigned>(c - '0') < 10) return pushNumber() ? FastValue::Taken : FastValue::Failed;
    if (c == '{') {
        if (pushDictionary()) return FastValue::Taken;
        error(objectError);
        return FastValue::Failed;
    }
    return FastValue::NotFast;
}

bool JsonParser::parseArray(std::shared_ptr<const platform::Array>& out) {
    if (!enterContainer()) return false;
    const std::size_t start = s_.objects.size();
    const JsonKeptBytes::Mark escapedStart = s_.escapedStrings.mark();
    unsigned state = kAcceptValue | kAcceptEnd;
    bool made = false;
    while (remaining()) {
        // Fast paths for the common bytes: the same outcome as the general
        // tokenizer below, without its dispatch.
        const int c = peek();
        if (c == ',' && (state & kAcceptComma)) {
            ++s_.atIndex;
            state = kAcceptValue;
            continue;
        }
        if (state & kAcceptValue) {
            const FastValue taken = takeFastValue(c, "Internal error: Object == NULL");
            if (taken == FastValue::Failed) break;
            if (taken == FastValue::Taken) {
                state = kAcceptComma | kAcceptEnd;
                continue;
            }
        }
        int kind;
        if (c == ']') {
            ++s_.atIndex;
            kind = kTokenArrayEnd;
        } else {
            if (!nextToken()) break;
            kind = s_.token.kind;
        }
        if (isValueToken(kind)) {
            if (!(state & kAcceptValue)) {
                error("Unexpected value.");
                break;
            }
            if (!pushValueForToken()) {
                error("Internal error: Object == NULL");
                break;
            }
            state = kAcceptComma | kAcceptEnd;
        } else if (kind == kTokenArrayEnd) {
            if (!(state & kAcceptEnd)) {
                error("Unexpected ']'.");
            } else {
                JsonPendingValue* items = s_.objects.data() + start;
                // (In a parse's arena every value owns nothing: see JsonOwningNothing.)
                out = JsonArrayCreateWith(s_.objects.size() - start, s_.mutableCollections,
                                          JsonOwningNothing{[items](std::size_t i) { return items[i].take(); }});
                made = true;
            }
            break;
        } else if (kind == kTokenComma) {
            if (!(state & kAcceptComma)) {
                error("Unexpected ','.");
                break;
            }
            state = kAcceptValue;
        } else {
            errorExpected(state, "a value", "a comma", "a ']'");
            break;
        }
    }
    if (made)
        s_.objects.dropTaken(start);
    else
        s_.objects.truncate(start);
    s_.escapedStrings.release(escapedStart);
    --s_.depth;
    return made;
}

bool JsonParser::parseDictionary(std::shared_ptr<const platform::Dictionary>& out) {
    if (!enterContainer()) return false;
    const std::size_t start = s_.objects.size();
    const std::size_t keyStart = s_.keys.size();
    const JsonKeptBytes::Mark escapedStart = s_.escapedStrings.mark();
    unsigned state = kAcceptValue | kAcceptEnd;
    bool made = false;
    bool plainKeys = true;
    while (remaining()) {
        // Fast paths: a comma after a value, and a key where one is due, as the general
        // tokenizer would take them.
        const int first = peek();
        if (first == ',' && (state & kAcceptComma)) {
            ++s_.atIndex;
            state = kAcceptValue;
            continue;
        }
        if (first == '"' && (state & kAcceptValue)) {
            if (!takeString()) break;
        } else {
            if (!nextToken()) break;
            const int kind = s_.token.kind;
            if (kind == kTokenComma) {
                if (!(state & kAcceptComma)) {
                    error("Unexpected ','.");
                    break;
                }
                state = kAcceptValue;
                continue;
            }
            if (kind == kTokenObjectEnd) {
                if (!(state & kAcceptEnd)) {
                    error("Unexpected '}'.");
                } else {
                    JsonPendingValue* items = s_.objects.data() + start;
                    out = JsonDictionaryCreateWith(
                        s_.keys.data() + keyStart, s_.mutableCollections ? s_.keyHashes.data() + keyStart : nullptr,
                        s_.objects.size() - start, s_.mutableCollections,
                        JsonOwningNothing{[items](std::size_t i) { return items[i].take(); }}, plainKeys);
                    made = true;
                }
                break;
            }
            if (kind != kTokenString) {
                errorExpected(state, "a \"STRING\"", "a comma", "a '}'");
                break;
            }
            if (!(state & kAcceptValue)) {
                error("Unexpected string.");
                break;
            }
        }
        // A key is kept as a view until its dictionary is built (the
        // dictionary makes the string), and hashed once, here.
        // Every key's memory may be read 16 bytes from its start (a key in the last 16 bytes
        // of the input is kept aside as one with escapes is), so that it is hashed and copied
        // without branches on its length.
        std::string_view key = stableStringView();
        if (s_.token.bytes == s_.token.raw + 1 && s_.input + s_.length - s_.token.bytes < 16) [[unlikely]]
            key = s_.escapedStrings.keep(key);
        plainKeys &= s_.token.plain;
        s_.keys.push_back(key);
        // Only a mutable table is made hashed; an immutable one hashes its keys when first read.
        if (s_.mutableCollections) s_.keyHashes.push_back(jsonStringHashPadded(key));

        if (peek() == ':') {
            ++s_.atIndex;
        } else if (!nextToken() || s_.token.kind != kTokenSeparator) {
            error("Expected ':'.");
            break;
        }
        const int c = peek();
        const FastValue taken = takeFastValue(c, "Internal error: Object == NULL.");
        if (taken == FastValue::Failed) break;
        if (taken == FastValue::Taken || takeEmptyArrayOrLiteral(c)) {
            state = kAcceptComma | kAcceptEnd;
            continue;
        }
        if (!nextToken()) break;
        const int kind = s_.token.kind;
        if (!isValueToken(kind)) {
            errorExpected(state, "a value", "a comma", "a '}'");
            break;
        }
        if (!pushValueForToken()) {
            error("Internal error: Object == NULL.");
            break;
        }
        state = kAcceptComma | kAcceptEnd;
    }
    // A pair whose value never came leaves a key without an object.
    if (made)
        s_.objects.dropTaken(start);
    else
        s_.objects.truncate(start);
    s_.keys.resize(keyStart);
    if (s_.mutableCollections) s_.keyHashes.resize(keyStart);
    s_.escapedStrings.release(escapedStart);
    --s_.depth;
    return made;
}

Value JsonParser::parseIt() {
    Value result;
    bool made = false;
    if (remaining() && nextToken()) {
        const int kind = s_.token.kind;
        if (kind == kTokenArrayBegin) {
            std::shared_ptr<const platform::Array> array;
            made = parseArray(array);
            result = Value(std::move(array));
        } else if (kind == kTokenObjectBegin) {
            std::shared_ptr<const platform::Dictionary> dictionary;
            made = parseDictionary(dictionary);
            result = Value(std::move(dictionary));
        } else {
            error("Expected either '[' or '{'.");
        }
    }
    if (!made) {
        if (s_.atIndex == s_.length) error("Reached the end of the buffer.");
        error("Unable to parse JSON.");
        return Value();
    }
    if (remaining()) {
        skipWhitespace();
        if (remaining() && !(s_.parseOptions & JsonParseOptionAllowTrailingText)) {
            error("A valid JSON object was parsed but there were additional non-white-space characters remaining.");
            return Value();
        }
    }
    return result;
}

}  // namespace detail

using platform::Value;

Value JsonParseUTF8String(JsonParseState& state, bool mutableCollections, const std::uint8_t* bytes, std::size_t length,
                          std::optional<platform::Error>* error) {
    state.error.reset();
    state.atIndex = 0;
    state.lineNumber = 1;
    state.depth = 0;
    state.mutableCollections = mutableCollections;
    Value result;
    if (length > std::numeric_limits<std::uint32_t>::max()) {
        // Indexes and line numbers are 32-bit; larger input is refused, not wrapped.
        state.error = platform::Error(
            kJsonErrorDomain, -1,
            Value::dictionary({{platform::kLocalizedDescriptionKey,
                                Value("The JSON text is too large: at most 4294967295 bytes can be parsed.")},
                               {JsonAtIndexKey, Value(std::int64_t{0})},
                               {JsonLineNumberKey, Value(std::int64_t{1})}}));
    } else {
        state.input = bytes;
        state.length = static_cast<std::uint32_t>(length);
        std::uint8_t tokenArea[2048];
        state.tokenBuffer.setToStackBuffer(tokenArea, sizeof tokenArea);
        state.tokenBufferUsed = 0;
        // Shapes serve tables filled indexed: a mutable parse's (an immutable one's wait for a reader).
        if (!state.shapes && mutableCollections && length >= 16 * 1024)
            state.shapes = std::make_shared<detail::JsonTableShapes>();
        detail::JsonTableShapes* const outerShapes = detail::tlShapes;
        detail::tlShapes = state.shapes.get();
        struct RestoreShapes {
            detail::JsonTableShapes* outer;
            ~RestoreShapes() { detail::tlShapes = outer; }
        } restoreShapes{outerShapes};
        if (mutableCollections) {
            result = detail::JsonParser(state).parseIt();
        } else {
            // The collections of this parse share a few large blocks, which the
            // result owns (see JsonDocumentArena); a failed parse frees them here.
            auto arena = std::make_shared<detail::JsonDocumentArena>(length * 2);
            detail::JsonDocumentArena* const outer = detail::tlArena;
            detail::tlArena = arena.get();
            state.arena = arena.get();
            struct Restore {
                detail::JsonDocumentArena* outer;
                JsonParseState& state;
                ~Restore() {
                    detail::tlArena = outer;
                    state.arena = nullptr;
                }
            } restore{outer, state};
            const Value borrowed = detail::JsonParser(state).parseIt();
            result = borrowed;  // a copy: it owns the arena
        }
        state.tokenBuffer.release();
    }
    if (error && state.error) *error = std::move(state.error);
    state.objects.truncate(0);
    state.keys.clear();
    state.keyHashes.clear();
    state.escapedStrings.clear();
    state.input = nullptr;
    state.length = 0;
    state.atIndex = 0;
    state.lineNumber = 1;
    state.error.reset();
    state.mutableCollections = false;
    return result;
}

}  // namespace zr